#pragma once
// Subcommands of the `anigif` tool. Each one lives in a source file of its own
// named <Name>Command.cpp with one entry point, Run<Name>, declared below; the
// table of commands in main.cpp names them all.
//
// `args` are the words after the subcommand's name (Arguments.h splits them).
// A command reads "-" from `in`, writes its result to `out`, its diagnostics
// (a line starting with "anigif <name>: ", then perhaps the usage line) to
// `err`, and returns the process's exit status.

#include <cstdint>
#include <iosfwd>
#include <optional>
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
    int (*run)(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);
};

// The operand that stands for standard input or standard output.
inline constexpr const char* kStandardStream = "-";

// The subcommands' entry points.
int RunExport(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);
int RunFrames(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);
int RunInfo(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

// Where a command's argument handling ends before its work: with --help the
// usage line goes to `out` (exit status 0); with a problem, "anigif <command>:
// <problem>" and the usage line go to `err` (2). Nothing when neither holds.
std::optional<int> EarlyExit(const char* command, const char* usage, bool help, const std::string& problem,
                             std::ostream& out, std::ostream& err);

// Reads a whole regular file into `bytes`. Anything else (missing, a directory,
// a device or pipe that might never end, a file too large for the player's
// 32-bit positions) gives false and a reason in `error`.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// Reads a stream to its end into `bytes`; false, with a reason, when it breaks
// or holds more than the player's 32-bit positions reach.
bool ReadWholeStream(std::istream& in, std::vector<uint8_t>& bytes, std::string& error);

// A command's input: the file at `path`, or all of `in` when the path is "-".
// On failure the command's diagnostic line ("anigif <command>: cannot read
// <path>: <reason>") goes to err.
bool ReadInput(const char* command, const std::string& path, std::istream& in, std::vector<uint8_t>& bytes,
               std::ostream& err);

// How a command names its input or output in messages: the path, or
// "standard input" / "standard output" for "-".
std::string InputName(const std::string& path);
std::string OutputName(const std::string& path);

}  // namespace anigif::tool
