#pragma once
// Subcommands of the `anigif` tool. Each one lives in a source file of its own
// named <Name>Command.cpp with one entry point, Run<Name>, declared below; the
// table of commands in main.cpp names them all.
//
// `args` are the words after the subcommand's name. A command writes its result
// to `out`, its diagnostics (one line each, starting with "anigif <name>: ") to
// `err`, and returns the process's exit status.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace anigif::tool {

// Exit statuses shared by the subcommands.
constexpr int kExitOk = 0;
constexpr int kExitRejected = 1;  // the input was read but is not an animation the player shows
constexpr int kExitTrouble = 2;   // usage error, or the input could not be read

struct Command {
    const char* name;
    const char* arguments;  // as shown in the usage text, e.g. "FILE"
    const char* summary;    // one line
    int (*run)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
};

// The subcommands' entry points.
int RunExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunFrames(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RunInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Reads a whole regular file into `bytes`. Anything else (missing, a directory,
// a device or pipe that might never end, a file too large for the player's
// 32-bit positions) gives false and a reason in `error`.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// ReadWholeFile for a command's input: on failure, the command's diagnostic
// line ("anigif <command>: cannot read <path>: <reason>") goes to err.
bool ReadInputFile(const char* command, const std::string& path, std::vector<uint8_t>& bytes, std::ostream& err);

}  // namespace anigif::tool
