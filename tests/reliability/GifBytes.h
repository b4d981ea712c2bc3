#pragma once
// GIF streams written block by block, for fixtures whose every byte matters
// (hostile sizes with a few bytes of image data) and for the generated
// animations the load cycles play when no corpus is at hand.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "gif/GifEncoder.h"

namespace anigif::reliability {

using Bytes = std::vector<uint8_t>;

inline void Put(Bytes& b, std::initializer_list<uint8_t> bytes) { b.insert(b.end(), bytes); }
inline void Word(Bytes& b, int v) { Put(b, {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF)}); }

// "GIF89a", the logical screen, and a global table of 2^bits grey levels
// (bits 1..8; 0 writes no table).
inline void Header(Bytes& b, int screenWidth, int screenHeight, int tableBits) {
    Put(b, {'G', 'I', 'F', '8', '9', 'a'});
    Word(b, screenWidth);
    Word(b, screenHeight);
    Put(b, {static_cast<uint8_t>(tableBits > 0 ? 0x80 | 0x70 | (tableBits - 1) : 0x00), 0x00, 0x00});
    const int entries = tableBits > 0 ? 1 << tableBits : 0;
    for (int i = 0; i < entries; ++i) {
        const auto grey = static_cast<uint8_t>(entries > 1 ? i * 255 / (entries - 1) : 0);
        Put(b, {grey, grey, grey});
    }
}

// NETSCAPE2.0 application extension: loop count (0 loops for ever).
inline void LoopExtension(Bytes& b, int loops) {
    Put(b, {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01});
    Word(b, loops);
    Put(b, {0x00});
}

// Graphic control extension: disposal, delay in hundredths, transparent index (-1: none).
inline void ControlExtension(Bytes& b, int disposal, int delayCs, int transIndex) {
    Put(b, {0x21, 0xF9, 0x04,
            static_cast<uint8_t>(((disposal & 7) << 2) | (transIndex >= 0 ? 1 : 0))});
    Word(b, delayCs);
    Put(b, {static_cast<uint8_t>(transIndex >= 0 ? transIndex : 0), 0x00});
}

// Image descriptor without a local table (the global one applies).
inline void Descriptor(Bytes& b, int left, int top, int width, int height) {
    Put(b, {0x2C});
    Word(b, left);
    Word(b, top);
    Word(b, width);
    Word(b, height);
    Put(b, {0x00});
}

// The smallest image data there is: code size 2, one sub-block of two bytes
// holding the 3-bit codes clear (4), index 0, end (5), then the terminator.
// For a frame of more than one pixel the data runs out early.
inline void OnePixelData(Bytes& b) { Put(b, {0x02, 0x02, 0x44, 0x01, 0x00}); }

inline void Trailer(Bytes& b) { Put(b, {0x3B}); }

// Real image data for a width x height frame whose pixel (x, y) is indexAt(x, y),
// compressed by the project's encoder (code size 8).
template <typename F>
void ImageData(Bytes& b, int width, int height, F indexAt) {
    const int stride = (width + 3) / 4 * 4;
    std::vector<uint8_t> bits(static_cast<std::size_t>(stride) * height);
    for (int y = 0; y < height; ++y)  // bottom-up: image row y is memory row height-1-y
        for (int x = 0; x < width; ++x)
            bits[static_cast<std::size_t>(height - 1 - y) * stride + x] = static_cast<uint8_t>(indexAt(x, y));
    Put(b, {0x08});
    const Bytes data = anigif::CompressIndices({bits.data(), stride, height}, 0, width, height);
    b.insert(b.end(), data.begin(), data.end());
}

}  // namespace anigif::reliability
