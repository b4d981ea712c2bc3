#pragma once
// The measuring side of the comparison: one player, one file, one process.
// It prints its figures as key=value lines on standard output.

#include <string>

namespace peers {

struct ChildOptions {
    std::string kind;   // a name of PeerNames()
    std::string file;
    int screenWidth = 0, screenHeight = 0, frames = 0;  // as giflib reads the file
    double minTime = 0.1;   // seconds per repetition, at least
    int repetitions = 5;
    unsigned timeLimitSeconds = 180;
    std::string only;  // a filter on the benchmarks' names (first_frame, all_frames, playback); empty: all
};

int RunChild(const ChildOptions& options, int argc, char** argv);

}  // namespace peers
