#pragma once
// Writes the indexed frames as the viewer's animated GIF: GIF89a, one global
// table, an endless NETSCAPE2.0 loop, every frame 100 ms with disposal 0.
// Frame 1 covers the whole screen; every later frame only the smallest
// rectangle in which it differs from the picture already shown, with the
// unchanged pixels inside that rectangle left transparent. The image data is
// compressed by the project's own LZW encoder.

#include <cstdint>
#include <vector>

#include "tools/conicgen/Quantise.h"

namespace anigif::conicgen {

constexpr int kFrameDelay = 10;  // hundredths of a second

struct FrameRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
    bool operator==(const FrameRect&) const = default;
};

// The smallest rectangle holding every pixel in which cur differs from prev
// (both top row first, width x height); empty when they are equal.
FrameRect ChangedRect(const std::vector<uint8_t>& prev, const std::vector<uint8_t>& cur, int width, int height);

struct EncodedAnimation {
    std::vector<uint8_t> bytes;     // the stream from "GIF89a" through the trailer
    std::vector<FrameRect> rects;   // one per frame, in stream order
};

// Throws std::runtime_error when a frame uses the transparent index as a
// colour or a later frame does not differ from the one before it (an empty
// rectangle cannot be written as a frame).
EncodedAnimation EncodeAnimation(const IndexedAnimation& animation);

}  // namespace anigif::conicgen
