#pragma once
// Inputs the fuzz targets of the player take on. A 64 KiB stream can declare
// frames of 65535 x 65535 pixels; the player handles them (the drawing
// services refuse surfaces beyond their bound and the load fails cleanly), but
// merely allocating and painting surfaces of gigabytes would make the fuzzer
// report memory and time limits instead of faults. The parser's view of the
// stream decides, before the player sees it.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gif/GifParser.h"

namespace anigif::fuzzbudget {

inline constexpr int64_t kMaxStripPixels = int64_t{1} << 22;   // the frames side by side
inline constexpr int64_t kMaxCanvasPixels = int64_t{1} << 20;  // the composed image
inline constexpr int64_t kMaxPaintedPixels = int64_t{1} << 22; // frames x image, over all the paints

struct Budget {
    bool take = false;     // small enough to load at all
    int32_t paintFrames = 0;  // how many frames may be painted
    int64_t imageWidth = 0, imageHeight = 0;
};

inline Budget Assess(const std::vector<uint8_t>& gif) {
    Budget b;
    if (gif.empty()) {
        b.take = true;
        return b;
    }
    anigif::GifState probe;
    probe.GifBytes.Assign(1, gif);
    anigif::BuildPowersOfTwo(probe);
    const int32_t n = anigif::ParseGif(probe);
    int64_t stripWidth = 0, tallest = 0;
    for (int32_t i = 1; i <= n; ++i) {
        stripWidth += probe.FrameTable(i).width;
        tallest = std::max<int64_t>(tallest, probe.FrameTable(i).height);
    }
    b.imageWidth = probe.imageInfo.width;
    b.imageHeight = probe.imageInfo.height;
    const int64_t canvas = b.imageWidth * b.imageHeight;
    b.take = stripWidth * tallest <= kMaxStripPixels && canvas <= kMaxCanvasPixels;
    b.paintFrames = static_cast<int32_t>(std::min<int64_t>(n, kMaxPaintedPixels / std::max<int64_t>(canvas, 1)));
    return b;
}

// The same budget for paints into a surface of width x height pixels. A
// stretched paint filters along one axis and then along the other, so a tall,
// thin image fitted to a wide surface costs the surface's width times the
// image's height, more than either picture holds. Besides the frames it
// steps through, a run paints a few times more (the load, a refresh, the
// mirror change), which must fit too.
inline Budget ForSurface(Budget b, int64_t width, int64_t height) {
    constexpr int64_t kOtherPaints = 3;
    const int64_t cost = std::max({b.imageWidth * b.imageHeight, width * height, width * b.imageHeight,
                                   height * b.imageWidth, int64_t{1}});
    if (cost * kOtherPaints > kMaxPaintedPixels) b.take = false;
    b.paintFrames = static_cast<int32_t>(std::min<int64_t>(b.paintFrames, kMaxPaintedPixels / cost));
    return b;
}

}  // namespace anigif::fuzzbudget
