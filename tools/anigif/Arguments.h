#pragma once
// The words after a subcommand's name, split into options and operands by
// glibc's getopt_long, so every command takes its options the same way:
//   --name value  and  --name=value   (and any unambiguous prefix of the name)
//   -h, --help                        the command's usage, on standard output
//   --                                ends the options; what follows is an operand
//   -                                 an operand (standard input or output)
// Options may come before, between or after the operands, whatever
// POSIXLY_CORRECT says.

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace anigif::tool {

struct Arguments {
    bool help = false;                  // -h or --help was given
    std::string problem;                // empty, or what is wrong (for "anigif <command>: <problem>")
    std::vector<std::string> operands;  // in the order given
};

// Every option of a command takes a value. `take` receives the option's name
// (without the dashes) and its value; it returns an empty string to accept
// it, or what is wrong with it, which ends the parse.
using OptionHandler = std::function<std::string(const std::string& name, const std::string& value)>;

Arguments ParseArguments(const std::vector<std::string>& words, std::initializer_list<const char*> optionNames,
                         const OptionHandler& take);

// A whole decimal number in [low, high]; false for anything else.
bool ParseWholeNumber(const std::string& text, int low, int high, int& value);

}  // namespace anigif::tool
