#pragma once
// The measuring side of the comparison, in processes of its own. It prints
// its figures as key=value lines on standard output.
//
// Memory: one player on one file per process, so that the high-water mark
// is that player's alone. Times: every player on one file in one process,
// their repetitions shuffled together, so that whatever else the machine
// runs meanwhile falls on all of them alike.

#include <string>
#include <vector>

namespace anigif::peers {

struct ChildOptions {
    std::vector<std::string> kinds;  // names of PeerNames(); one for a memory run
    std::string file;
    int screenWidth = 0, screenHeight = 0, frames = 0;  // as giflib reads the file
    double minTime = 0.1;   // seconds per repetition, at least
    int repetitions = 5;
    std::string only;       // a filter on the benchmarks' names; empty: all
};

// Peak memory and the pictures of frames 1 and n, for options.kinds[0].
int RunMemoryChild(const ChildOptions& options, int argc, char** argv);
// The three timings of every player in options.kinds, keys prefixed "kind.".
int RunTimingChild(const ChildOptions& options, int argc, char** argv);

}  // namespace anigif::peers
