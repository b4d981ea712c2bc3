#pragma once
// Small GIF fixtures for the player's tests, written with giflib's encoder into
// memory: frames with their rectangles, indices, local tables, graphic control
// extensions and an optional loop count.

#include <cstdint>
#include <vector>

namespace enginetest {

struct FramePlan {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> indices;     // width * height, rows top to bottom; may reach past the table
    std::vector<uint32_t> localTable; // 0x00RRGGBB, 2..256 entries (power of two); empty: global table
    bool gce = true;                  // write a graphic control extension
    int disposal = 0;
    int delayCs = 0;                  // hundredths of a second
    int transIndex = -1;              // -1: opaque
};

struct GifPlan {
    int screenWidth = 0;              // 0: the frames' extent
    int screenHeight = 0;
    std::vector<uint32_t> globalTable; // empty: no global table
    int loops = -1;                   // -1: no NETSCAPE2.0 block
    std::vector<FramePlan> frames;
};

std::vector<uint8_t> WriteGif(const GifPlan& plan);

// A frame filled by a function of its own coordinates.
template <typename F>
FramePlan MakeFrame(int left, int top, int width, int height, F indexAt) {
    FramePlan f;
    f.left = left;
    f.top = top;
    f.width = width;
    f.height = height;
    f.indices.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) f.indices[static_cast<std::size_t>(y) * width + x] = indexAt(x, y);
    return f;
}

// A table of n distinct colours that are easy to tell apart.
std::vector<uint32_t> DistinctTable(int n, uint32_t seed = 0);

}  // namespace enginetest
