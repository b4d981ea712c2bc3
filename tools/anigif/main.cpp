// anigif: command-line access to the player's GIF layer and control.
// main holds the table of subcommands and dispatches to them (Command.h).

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
    out << "usage: anigif COMMAND [ARGS...]\n\ncommands:\n";
    std::size_t width = 0;
    for (const auto& c : kCommands) width = std::max(width, std::strlen(c.name) + 1 + std::strlen(c.arguments));
    for (const auto& c : kCommands) {
        std::string head = std::string(c.name) + " " + c.arguments;
        head.resize(width, ' ');
        out << "  " << head << "  " << c.summary << "\n";
    }
    out << "\nexit status: 0 done, 1 the input is not an animation the player shows, 2 usage or read error\n";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace anigif::tool;
    if (argc < 2) {
        PrintUsage(std::cerr);
        return kExitTrouble;
    }
    const std::string name = argv[1];
    if (name == "help" || name == "--help" || name == "-h") {
        PrintUsage(std::cout);
        return kExitOk;
    }
    for (const auto& c : kCommands) {
        if (name != c.name) continue;
        const std::vector<std::string> args(argv + 2, argv + argc);
        return c.run(args, std::cout, std::cerr);
    }
    std::cerr << "anigif: unknown command '" << name << "'\n";
    PrintUsage(std::cerr);
    return kExitTrouble;
}
