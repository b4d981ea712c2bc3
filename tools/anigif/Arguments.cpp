#include "tools/anigif/Arguments.h"

#include <getopt.h>

#include <charconv>

namespace anigif::tool {

Arguments ParseArguments(const std::vector<std::string>& words, std::initializer_list<const char*> optionNames,
                         const OptionHandler& take) {
    constexpr int kOperand = 1;     // what getopt_long returns for an operand with a leading '-' in optstring
    constexpr int kFirstOption = 256;  // option keys, clear of every character
    std::vector<option> options;
    int key = kFirstOption;
    for (const char* name : optionNames) options.push_back({name, required_argument, nullptr, key++});
    options.push_back({"help", no_argument, nullptr, 'h'});
    options.push_back({nullptr, 0, nullptr, 0});

    // getopt_long reorders the pointers it is given, so it gets its own array
    // over copies of the words.
    std::vector<std::string> copies = words;
    std::vector<char*> argv;
    static char program[] = "anigif";
    argv.push_back(program);
    for (std::string& w : copies) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size()) - 1;

    Arguments result;
    // '-' first: operands come back in place (kOperand), so their order is
    // kept and options after them still count; ':' next: a missing value is
    // told apart from an unknown option. Diagnostics are the command's own.
    optind = 0;  // a fresh scan in glibc, also after an earlier parse
    opterr = 0;
    int c = 0;
    while ((c = getopt_long(argc, argv.data(), "-:h", options.data(), nullptr)) != -1) {
        if (c == kOperand) {
            result.operands.emplace_back(optarg);
        } else if (c == 'h') {
            result.help = true;
        } else if (c >= kFirstOption) {
            const std::string name = options[static_cast<std::size_t>(c - kFirstOption)].name;
            result.problem = take(name, optarg);
            if (!result.problem.empty()) return result;
        } else if (c == ':') {
            const std::string name = optopt >= kFirstOption
                                         ? options[static_cast<std::size_t>(optopt - kFirstOption)].name
                                         : std::string(1, static_cast<char>(optopt));
            result.problem = "--" + name + " needs a value";
            return result;
        } else {
            // Unknown, ambiguous, or given a value it does not take. A long
            // option is named by the word getopt_long stepped over, a short
            // one (perhaps inside a cluster such as -xy) by its letter.
            const std::string last = argv[optind - 1];
            const std::string word =
                last.rfind("--", 0) == 0 ? last : std::string("-") + static_cast<char>(optopt);
            result.problem = "unknown option " + word;
            return result;
        }
    }
    for (int i = optind; i < argc; ++i) result.operands.emplace_back(argv[i]);
    return result;
}

bool ParseWholeNumber(const std::string& text, int low, int high, int& value) {
    const char* end = text.data() + text.size();
    int parsed = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
    if (text.empty() || ec != std::errc{} || ptr != end || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

}  // namespace anigif::tool
