#pragma once
// The animations the engine's tests play, each named for what it exercises.

#include <cstdint>
#include <vector>

#include "tests/support/GifWriter.h"

namespace anigif::enginetest {

using support::DistinctTable;
using support::FramePlan;
using support::GifPlan;
using support::MakeFrame;
using support::WriteGif;

// Index pattern that differs from pixel to pixel and from frame to frame,
// within the first `colours` indices and never hitting `avoid`.
inline auto Pattern(int seed, int colours, int avoid = -1) {
    return [=](int x, int y) {
        int v = (x * 7 + y * 13 + seed * 5) % colours;
        if (v == avoid) v = (v + 1) % colours;
        return static_cast<uint8_t>(v);
    };
}

// Like the viewer's animation, in small: frame 1 opaque and full size, the
// later frames transparent sub-rectangles (index 144), all disposal 0.
inline GifPlan ViewerLike(int frames = 5, int delayCs = 10) {
    GifPlan g;
    g.globalTable = DistinctTable(256);
    g.loops = 0;
    FramePlan first = MakeFrame(0, 0, 24, 16, Pattern(0, 200));
    first.delayCs = delayCs;
    g.frames.push_back(first);
    for (int k = 2; k <= frames; ++k) {
        FramePlan f = MakeFrame(2 + k % 3, 1 + k % 2, 15, 11, [k](int x, int y) {
            return static_cast<uint8_t>(((x + y + k) % 3 == 0) ? 144 : (x * 3 + y * 5 + k * 11) % 140);
        });
        f.transIndex = 144;
        f.delayCs = delayCs;
        g.frames.push_back(f);
    }
    return g;
}

// Three opaque frames of one size with the given delays (hundredths).
inline GifPlan Plain(std::vector<int> delaysCs, int loops = -1, int width = 6, int height = 4) {
    GifPlan g;
    g.globalTable = DistinctTable(16);
    g.loops = loops;
    for (std::size_t k = 0; k < delaysCs.size(); ++k) {
        FramePlan f = MakeFrame(0, 0, width, height, Pattern(static_cast<int>(k), 16));
        f.delayCs = delaysCs[k];
        g.frames.push_back(f);
    }
    return g;
}

inline GifPlan SingleFrame(int width = 5, int height = 3) {
    GifPlan g;
    g.globalTable = DistinctTable(8);
    g.frames.push_back(MakeFrame(0, 0, width, height, Pattern(1, 8)));
    return g;
}

}  // namespace anigif::enginetest
