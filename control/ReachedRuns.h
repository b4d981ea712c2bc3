#pragma once
// Where a stored frame holds its own pixels: all of it when its decoder
// reached every pixel, otherwise the runs of rows and columns it reached.
// The other pixels of its place in the store are never written for it, so
// drawing and exporting read only these.

#include <algorithm>
#include <cstdint>

#include "control/ucAniGIF.h"
#include "gif/LzwDecoder.h"

namespace anigif {

inline bool Complete(const FrameRecord& f, const FrameReach& reach) {
    return reach.pixels >= static_cast<uint64_t>(f.width) * static_cast<uint64_t>(f.height);
}

// Rows [y0, y1), columns [x0, x1) of the frame as the store holds it
// (mirrored when the frame is) that reached the same columns.
struct ReachedRun {
    int32_t y0, y1, x0, x1;
};

// fn(run) for each run, top to bottom; rows that reached nothing are left out.
template <typename Fn>
void ForEachReachedRun(const FrameRecord& f, const FrameReach& reach, Fn&& fn) {
    const bool flipX = reach.style & kMirrorHorizontal, flipY = reach.style & kMirrorVertical;
    const uint64_t w = static_cast<uint64_t>(f.width);
    ReachedRun run{0, 0, 0, 0};
    for (int32_t y = 0; y < f.height; ++y) {
        const int32_t decodedRow = flipY ? f.height - 1 - y : y;
        const uint64_t first = static_cast<uint64_t>(StreamRow(decodedRow, f.height, reach.interlaced)) * w;
        const auto columns = static_cast<int32_t>(reach.pixels > first ? std::min(reach.pixels - first, w) : 0);
        const int32_t x0 = flipX ? f.width - columns : 0;
        const int32_t x1 = flipX ? f.width : columns;
        if (run.y1 == y && run.x0 == x0 && run.x1 == x1 && run.y1 > run.y0) {
            run.y1 = y + 1;
            continue;
        }
        if (run.y1 > run.y0 && run.x1 > run.x0) fn(run);
        run = ReachedRun{y, y + 1, x0, x1};
    }
    if (run.y1 > run.y0 && run.x1 > run.x0) fn(run);
}

}  // namespace anigif
