#pragma once
// The tally of a player's pictures against the reference's, frame by frame,
// printed as key=value lines for the report.

#include <cstdio>
#include <string>

namespace anigif::peers {

struct FrameCheck {
    int checked = 0;
    int differing = 0;
    std::string frames;  // the first differing frames, "3,7,12,1 (loop 2)"
    std::string worstFrame;
    double worstShare = 0;  // of the picture's pixels, in the worst frame

    // `nextLoop`: the frame is shown again after the last one (frame 1 of
    // the second loop, where a player must start from the background).
    void Add(int frame, long differingPixels, long pixels, bool nextLoop = false) {
        ++checked;
        if (differingPixels == 0) return;
        const std::string name = std::to_string(frame) + (nextLoop ? " (loop 2)" : "");
        if (++differing <= 12) {
            if (!frames.empty()) frames += ',';
            frames += name;
        }
        const double share = pixels > 0 ? static_cast<double>(differingPixels) / static_cast<double>(pixels) : 1.0;
        if (share > worstShare) {
            worstShare = share;
            worstFrame = name;
        }
    }

    void Print(const std::string& prefix) const {
        std::printf("%sframes=%d\n%sdiffering=%d\n", prefix.c_str(), checked, prefix.c_str(), differing);
        if (differing == 0) return;
        std::printf("%slist=%s\n%sworst_frame=%s\n%sworst_share=%.6g\n", prefix.c_str(), frames.c_str(), prefix.c_str(),
                    worstFrame.c_str(), prefix.c_str(), worstShare);
    }
};

}  // namespace anigif::peers
