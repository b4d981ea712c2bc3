/*
 * Turns the text of a test description into a SuiteTest. ParseIni sorts trimmed lines into
 * sections, and ReadSuiteTest takes the [config] values, then follows the frames list to one
 * section per frame.
 */
#include "tests/conformance/SuiteConf.h"

#include <sstream>

namespace anigif::conformance {

namespace {

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Drops empty items, so "a, ,b" gives a and b.
std::vector<std::string> SplitList(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ',')) {
        item = Trim(item);
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

// Text without a leading number, or one too large for int, gives 0.
int ToInt(const std::string& s) {
    try {
        return std::stoi(s);
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

Ini ParseIni(const std::string& text) {
    Ini ini;
    std::string section;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        // Splits at the first '=', so a value may contain more of them; a repeated key keeps its
        // last value.
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        ini[section][Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
    }
    return ini;
}

std::optional<SuiteTest> ReadSuiteTest(const std::string& name, const std::string& text) {
    Ini ini = ParseIni(text);
    auto& config = ini["config"];
    if (config["input"].empty()) return std::nullopt;
    SuiteTest t;
    t.name = name;
    t.input = config["input"];
    t.width = ToInt(config["width"]);
    t.height = ToInt(config["height"]);
    t.loopCount = config["loop-count"];
    t.forceAnimation = config["force-animation"] == "yes";
    for (const std::string& f : SplitList(config["frames"])) {
        // A missing section or key is inserted empty, so a listed frame without its section still
        // counts. Map insertion leaves the config reference valid.
        auto& section = ini[f];
        SuiteFrame frame;
        frame.pixels = section["pixels"];
        // An absent delay stays unset, distinct from a delay of 0.
        if (!section["delay"].empty()) frame.delay = ToInt(section["delay"]);
        t.frames.push_back(frame);
    }
    return t;
}

}  // namespace anigif::conformance
