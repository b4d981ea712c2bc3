#pragma once
// Small GIF streams that declare enormous work: frames whose strip is beyond
// the drawing services' bound or the player's pixel budget, a frame of the
// largest size the format can state, thousands of frames, canvases past the
// budget made by single pixels far apart, and a strip and a canvas that each
// fit but not together. Each stream is a few bytes per frame: one pixel of
// image data, whatever size the descriptor claims.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/reliability/GifBytes.h"

namespace anigif::reliability {

enum class Outcome { Refused, Loads, Either };

struct HostileGif {
    std::string name;
    Outcome expected;
    bool heavy;  // gigabytes of canvas and seconds per paint: only in the large local runs
    Bytes bytes;
};

// n frames of width x height at the origin, each with a control extension
// (disposal none, 1/100 s) and one pixel of data; loops times round (-1: no loop block).
inline Bytes SameFrames(int n, int width, int height, int loops) {
    Bytes b;
    Header(b, width, height, 1);  // two grey levels are all one pixel needs
    if (loops >= 0) LoopExtension(b, loops);
    for (int i = 0; i < n; ++i) {
        ControlExtension(b, 0, 1, -1);
        Descriptor(b, 0, 0, width, height);
        OnePixelData(b);
    }
    Trailer(b);
    return b;
}

// A one-pixel frame at the origin and another at (x, y): an image of
// (x + 1) x (y + 1) pixels that holds two pixels.
inline Bytes TwoPixelsApart(int x, int y) {
    Bytes b;
    Header(b, 1, 1, 1);
    ControlExtension(b, 0, 1, -1);
    Descriptor(b, 0, 0, 1, 1);
    OnePixelData(b);
    ControlExtension(b, 0, 1, -1);
    Descriptor(b, x, y, 1, 1);
    OnePixelData(b);
    Trailer(b);
    return b;
}

// n frames of 4 x 4 whose image data is nothing but `clears` clear codes:
// code size 2, so 3-bit clears (100 100 100 ... = bytes 24 49 92 over and
// over), in full sub-blocks and a last shorter one. No code reaches a pixel.
inline Bytes ClearFloodFrames(int n, int clears) {
    Bytes pattern;
    for (int k = 0; k < clears / 8; ++k) Put(pattern, {0x24, 0x49, 0x92});  // eight clears in three bytes
    Bytes b;
    Header(b, 4, 4, 2);
    for (int i = 0; i < n; ++i) {
        ControlExtension(b, 0, 10, -1);
        Descriptor(b, 0, 0, 4, 4);
        Put(b, {0x02});  // minimum code size 2: clear 4, 3-bit codes
        for (std::size_t at = 0; at < pattern.size(); at += 255) {
            const std::size_t length = std::min<std::size_t>(255, pattern.size() - at);
            b.push_back(static_cast<uint8_t>(length));
            b.insert(b.end(), pattern.begin() + static_cast<long>(at), pattern.begin() + static_cast<long>(at + length));
        }
        Put(b, {0x00});
    }
    Trailer(b);
    return b;
}

inline std::vector<HostileGif> MakeHostileGifs() {
    std::vector<HostileGif> gifs;
    // 32767 frames of 65535 x 1 = 2,147,385,345 pixels, 4 times the pixel budget: the
    // frames are decoded one at a time as they are shown, into one row.
    gifs.push_back({"strip of 32767 frames of 65535 x 1", Outcome::Loads, false, SameFrames(32767, 65535, 1, -1)});
    // 20 x 65535 x 820 = 1,074,774,000 pixels, twice the budget: decoded on show as well,
    // one frame and the canvas held at a time.
    gifs.push_back({"strip of 20 frames of 65535 x 820", Outcome::Loads, false, SameFrames(20, 65535, 820, -1)});
    gifs.push_back({"one frame of 65535 x 65535", Outcome::Refused, false, SameFrames(1, 65535, 65535, -1)});
    // Canvas and mask beyond the bound, strip of two pixels: loads without a canvas.
    gifs.push_back({"two pixels 65535 apart", Outcome::Loads, false, TwoPixelsApart(65534, 65534)});
    gifs.push_back({"32767 one-pixel frames", Outcome::Loads, false, SameFrames(32767, 1, 1, 1)});
    // One frame more than a 16-bit count holds.
    gifs.push_back({"32768 one-pixel frames", Outcome::Either, false, SameFrames(32768, 1, 1, 1)});
    // 32768 x 32767 = 1,073,709,056 pixels, 32 KiB under the pixel bound: its 3 GiB canvas is
    // past the budget, and the frames are drawn without one.
    gifs.push_back({"two pixels 32767 apart", Outcome::Loads, false, TwoPixelsApart(32767, 32766)});
    // A 32000 x 1 frame and a 1 x 32000 one: 64,000 pixels, held as each frame's own
    // rectangle (160 KB with the 1-pixel rows padded), drawn without the 4 GB canvas.
    {
        Bytes b;
        Header(b, 1, 1, 1);
        Descriptor(b, 0, 0, 32000, 1);
        OnePixelData(b);
        Descriptor(b, 0, 0, 1, 32000);
        OnePixelData(b);
        Trailer(b);
        gifs.push_back({"frames of 32000 x 1 and 1 x 32000", Outcome::Loads, false, std::move(b)});
    }
    // Ten frames of 16000 x 6700 and a pixel at (18000, 18000): store and canvas each past the
    // budget, about 2.4 GB together. One frame (107 MB) fits: the frames are decoded as they are
    // shown and drawn without a canvas.
    {
        Bytes b = SameFrames(10, 16000, 6700, -1);
        b.pop_back();  // the trailer
        ControlExtension(b, 0, 1, -1);
        Descriptor(b, 18000, 18000, 1, 1);
        OnePixelData(b);
        Trailer(b);
        gifs.push_back({"strip and canvas of 1 GB each", Outcome::Loads, false, std::move(b)});
    }
    // 44 bytes: two frames of 16384 x 16384 without a byte of image data. A strip of exactly
    // the budget; the canvas does not fit beside it. Every paint shrinks 268 million pixels.
    {
        Bytes b;
        Header(b, 1, 1, 1);
        for (int k = 0; k < 2; ++k) {
            Descriptor(b, 0, 0, 16384, 16384);
            Put(b, {0x02, 0x00});  // code size 2, the terminator at once
        }
        Trailer(b);
        gifs.push_back({"44-byte bomb of two 16384 x 16384 frames", Outcome::Loads, true, std::move(b)});
    }
    // A million clear codes per frame, 1.9 MB in all: decoding costs what reading them costs.
    // No code reaches a pixel, so nothing would show: the load fails (ImageMagick finds no image either).
    gifs.push_back({"5 frames full of clear codes", Outcome::Refused, false, ClearFloodFrames(5, 1000000)});
    return gifs;
}

// Made once per process: some of them are megabytes.
inline const std::vector<HostileGif>& HostileGifs() {
    static const std::vector<HostileGif> gifs = MakeHostileGifs();
    return gifs;
}

}  // namespace anigif::reliability
