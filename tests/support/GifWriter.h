#pragma once
// GIF fixtures described as plans and written with giflib's encoder into
// memory, so that what the tests feed the player does not depend on the code
// under test: frames with their rectangles, indices, local tables, graphic
// control extensions, interlacing and an optional loop count.

#include <gif_lib.h>

#include <cstdint>
#include <vector>

namespace anigif::support {

struct FramePlan {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> indices;      // width * height, rows top to bottom; may reach past the table
    std::vector<uint32_t> localTable;  // 0x00RRGGBB; empty: the frame uses the global table
    bool gce = true;                   // write a graphic control extension
    int disposal = 0;
    int delayCs = 0;                   // hundredths of a second
    int transIndex = -1;               // -1: opaque
    bool interlaced = false;           // rows written in the four interlace passes
};

struct GifPlan {
    int screenWidth = 0;                // 0: the frames' extent
    int screenHeight = 0;
    std::vector<uint32_t> globalTable;  // empty: no global table
    int loops = -1;                     // -1: no NETSCAPE2.0 block
    std::vector<FramePlan> frames;
};

// A GIF89a stream. Tables are padded with black to a power of two (at least
// 2), as the format requires. The graphic control extension's transparent
// index byte is 0 for an opaque frame. Throws when giflib refuses the plan.
std::vector<uint8_t> WriteGif(const GifPlan& plan);

// A giflib colour map of a 0x00RRGGBB table, padded with black to a power of
// two (at least 2); null for an empty table. The caller frees it.
ColorMapObject* MakeColourMap(const std::vector<uint32_t>& table);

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

// A table of n distinct colours that are easy to tell apart, never the
// engine tests' background colour 0xFF00FF.
std::vector<uint32_t> DistinctTable(int n, uint32_t seed = 0);

// A table of `count` colours (i * 0x0B1A27 + salt), distinct for count <= 256.
std::vector<uint32_t> Table(int count, uint32_t salt);

// Indices (x * 7 + y * 3 + salt) % colours: every row and column differs, so a
// shifted or flipped copy never matches by chance.
std::vector<uint8_t> Pattern(int width, int height, int colours, int salt);

}  // namespace anigif::support
