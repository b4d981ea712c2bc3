#pragma once
// Small animated GIFs for the tests, written with giflib's encoder so that the
// fixtures do not depend on the code under test, and read back with its decoder.

#include <cstdint>
#include <vector>

namespace anigif::fixture {

struct Frame {
    int left = 0, top = 0, width = 1, height = 1;
    std::vector<uint8_t> indices;      // row-major, top row first, width x height
    std::vector<uint32_t> localTable;  // 0x00RRGGBB; empty: the frame uses the global table
    bool gce = true;                   // write a graphic control extension
    int delayCs = 10;                  // hundredths of a second
    int disposal = 0;
    int transIndex = -1;               // -1: not transparent
};

struct Gif {
    int screenWidth = 1, screenHeight = 1;
    std::vector<uint32_t> globalTable;  // empty: no global table
    int loops = -1;                     // -1: no NETSCAPE2.0 block
    std::vector<Frame> frames;
};

// Tables are padded with black to a power of two, as the format requires.
std::vector<uint8_t> Write(const Gif& gif);

// One decoded image of a stream, as giflib sees it.
struct Decoded {
    int width = 0, height = 0, left = 0, top = 0;
    std::vector<uint8_t> indices;
    std::vector<uint32_t> table;  // the table the image uses (local, else global), 0x00RRGGBB
    int transIndex = -1;
};
// Every image of the stream; empty when giflib refuses it.
std::vector<Decoded> Read(const std::vector<uint8_t>& bytes);

// A frame of the given size with indices (x * 7 + y * 3 + salt) % colours: every
// row and column differs, so a shifted or flipped copy never matches by chance.
std::vector<uint8_t> Pattern(int width, int height, int colours, int salt);

// A table of `count` distinct colours.
std::vector<uint32_t> Table(int count, uint32_t salt);

}  // namespace anigif::fixture
