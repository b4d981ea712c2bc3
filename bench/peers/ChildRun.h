#pragma once
// The measuring side of the comparison, in processes of its own. It prints
// its figures as key=value lines on standard output.
//
// Memory: one player on one file per process, so that the high-water mark
// is that player's alone. Times: every player on one file in one process,
// their repetitions shuffled together, so that whatever else the machine
// runs meanwhile falls on all of them alike.

#include <cstdint>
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
    // Shown playback.
    std::string platform = "offscreen";  // Qt's platform plug-in
    int delayCs = 2;                     // every frame's delay, in hundredths of a second
    int shownFrames = 25;                // per repetition
    // Many players in one window.
    int manyPlayers = 100;
    double manySeconds = 2;              // of playback per repetition
    // The UI stall: seconds of playback after each load.
    double stallSeconds = 1.5;
};

// The file whose load and playback the UI stall is measured on.
inline constexpr const char* kStallFile = "hd720.gif";

// The many players' animation: 64 x 48, 4 full opaque frames of 50 ms, looping.
inline constexpr int kManyWidth = 64, kManyHeight = 48, kManyFrames = 4;
// The many players' figure: process CPU seconds over this many seconds of playback.
inline constexpr double kManyPerSeconds = 5;
std::vector<uint8_t> MakeManyLoop();

// Runs Qt's event loop for this long.
void Spin(double seconds);
double Median(std::vector<double> values);

// Peak memory of options.kinds[0].
int RunMemoryChild(const ChildOptions& options, int argc, char** argv);
// Every frame of options.kinds[0] against giflib's composition, keys "check_".
int RunCheckChild(const ChildOptions& options, int argc, char** argv);
// The timings of every player in options.kinds, keys prefixed "kind.".
int RunTimingChild(const ChildOptions& options, int argc, char** argv);
// CPU per displayed frame of every player in options.kinds that has a shown
// form, in a shown widget playing through Qt's event loop; its pictures
// checked on the way. Keys "kind.shown_".
int RunShownChild(const ChildOptions& options, int argc, char** argv);
// Process CPU of options.manyPlayers players of each kind in options.kinds,
// all playing in one shown window, a kind at a time. Keys "kind.many_".
int RunManyChild(const ChildOptions& options, int argc, char** argv);
// The longest event-loop gap while each player in options.kinds that has a
// shown form loads options.file and plays it, in a shown window. Keys
// "kind.stall_".
int RunStallChild(const ChildOptions& options, int argc, char** argv);

}  // namespace anigif::peers
