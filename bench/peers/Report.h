#pragma once
// The comparison's results: a markdown table per file with each player's
// figures and this player's figure as a ratio of each peer's, whether each
// player's frames match giflib's, the targets beside their ratios, and the
// same as JSON.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace anigif::peers {

// What one child printed, key=value.
using Figures = std::map<std::string, std::string>;

struct FileResult {
    std::string name;         // as the report names it
    std::string description;  // where it comes from
    int width = 0, height = 0, frames = 0;
    std::size_t bytes = 0;
    std::uint64_t pixels = 0;  // of every image's own rectangle
    std::map<std::string, Figures> byPeer;  // kind -> figures
    int manyPlayers = 0;  // not a file: that many players of the animation in one window
};

struct RunInfo {
    std::string date;     // local time, ISO 8601
    std::string command;  // how the run was started
    std::string machine;  // CPU model and count
    double minTime = 0;
    int repetitions = 0;
    int shownFrames = 0;     // per repetition of the shown playback (0: not measured)
    int shownDelayCs = 0;    // every frame's delay in the shown playback
    std::string shownPlatform;
    double manySeconds = 0;  // of playback per repetition of the many players
    std::vector<std::string> notes;  // about the inputs (skipped corpus files, stand-ins)
};

std::string MarkdownReport(const RunInfo& run, const std::vector<FileResult>& files);
std::string JsonReport(const RunInfo& run, const std::vector<FileResult>& files);

}  // namespace anigif::peers
