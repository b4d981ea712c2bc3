// anigif: command-line access to the player's GIF layer and control.
// main reads the tool's own options (--help, --version), then hands the words
// after the subcommand's name to it (Command.h).

#include <getopt.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tools/anigif/Command.h"

namespace {

using anigif::tool::Command;

// Every subcommand, sorted by name as the usage text lists them.
constexpr Command kCommands[] = {
    {"export", "FILE OUT.gif [--frame N]", "write the GIF the player hands back for frame N (default 1)",
     anigif::tool::RunExport},
    {"frames", "FILE OUTDIR [--mirror M] [--stretch S] [--size WxH]",
     "play FILE and write every frame shown as a PNG, with frames.json", anigif::tool::RunFrames},
    {"info", "FILE", "print the frames the parser finds, as one JSON object", anigif::tool::RunInfo},
};

void PrintUsage(std::ostream& out) {
    out << "usage: anigif COMMAND [ARGS...]\n       anigif --help | --version\n\ncommands:\n";
    std::size_t width = 0;
    for (const auto& c : kCommands) width = std::max(width, std::strlen(c.name) + 1 + std::strlen(c.arguments));
    for (const auto& c : kCommands) {
        std::string head = std::string(c.name) + " " + c.arguments;
        head.resize(width, ' ');
        out << "  " << head << "  " << c.summary << "\n";
    }
    out << "\nFILE - reads standard input, OUT.gif - writes standard output. Options take their value\n"
           "as --opt value or --opt=value; COMMAND --help shows one command's usage and the values\n"
           "its options take (--stretch and --mirror by name or by the player's code).\n"
           "\nexit status: 0 done, 1 the input is not an animation the player shows, 2 usage or read error\n";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace anigif::tool;
    // GIF bytes go through the standard streams unbuffered by C stdio.
    std::ios::sync_with_stdio(false);

    // The tool's own options stop at the first word that is not one ('+'),
    // so the subcommand's options stay its own.
    const option options[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    int c = 0;
    while ((c = getopt_long(argc, argv, "+h", options, nullptr)) != -1) {
        if (c == 'h') {
            PrintUsage(std::cout);
            return kExitOk;
        }
        if (c == 'V') {
            std::cout << "anigif " << ANIGIF_VERSION << "\n";
            return kExitOk;
        }
        std::cerr << "anigif: unknown option " << argv[optind - 1] << "\n";
        PrintUsage(std::cerr);
        return kExitTrouble;
    }
    if (optind >= argc) {
        PrintUsage(std::cerr);
        return kExitTrouble;
    }
    const std::string name = argv[optind];
    if (name == "help") {
        PrintUsage(std::cout);
        return kExitOk;
    }
    for (const auto& command : kCommands) {
        if (name != command.name) continue;
        const std::vector<std::string> args(argv + optind + 1, argv + argc);
        return command.run(args, std::cin, std::cout, std::cerr);
    }
    std::cerr << "anigif: unknown command '" << name << "'\n";
    PrintUsage(std::cerr);
    return kExitTrouble;
}
