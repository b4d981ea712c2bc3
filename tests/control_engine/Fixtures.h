#pragma once
// The animations the engine's tests play, each named for what it exercises.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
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

// ---- Image data written by hand, for frames cut short ----

// Offsets of each image's LZW minimum code size byte, found by walking the blocks.
inline std::vector<std::size_t> CodeSizeOffsets(const std::vector<uint8_t>& b) {
    std::vector<std::size_t> out;
    std::size_t p = 13;
    if (b[10] & 0x80) p += 3u << ((b[10] & 7) + 1);
    auto skipSubBlocks = [&] {
        while (b[p] != 0) p += b[p] + 1u;
        ++p;
    };
    while (p < b.size() && b[p] != 0x3B) {
        if (b[p] == 0x21) {
            p += 2;
            skipSubBlocks();
        } else if (b[p] == 0x2C) {
            const uint8_t packed = b[p + 9];
            p += 10;
            if (packed & 0x80) p += 3u << ((packed & 7) + 1);
            out.push_back(p);
            ++p;
            skipSubBlocks();
        } else {
            ++p;
        }
    }
    return out;
}

// The indices of a frame in the order its stream holds them: row by row, or
// pass by pass (rows 0, 8, ...; 4, 12, ...; 2, 6, ...; 1, 3, ...) when interlaced.
inline std::vector<uint8_t> StreamOrderIndices(const FramePlan& f) {
    std::vector<int> rows;
    if (f.interlaced) {
        const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = starts[pass]; y < f.height; y += steps[pass]) rows.push_back(y);
    } else {
        for (int y = 0; y < f.height; ++y) rows.push_back(y);
    }
    std::vector<uint8_t> out;
    for (int y : rows)
        out.insert(out.end(), f.indices.begin() + static_cast<long>(y) * f.width,
                   f.indices.begin() + static_cast<long>(y + 1) * f.width);
    return out;
}

// LZW image data in which every index is a code of its own: minimum code size
// 8, 9-bit codes (a clear code before every 100 indices keeps them 9 bits
// wide in every decoder), the first `pixels` indices of `indices`, then the
// end code when `endCode`. Sub-blocks of `blockSize` bytes; the data stops
// after `keepBytes` of them when keepBytes >= 0 (no terminator then: the
// stream is cut there). `reached` receives how many indices a decoder can
// read whole from what is kept.
inline std::vector<uint8_t> LiteralImageData(const std::vector<uint8_t>& indices, long pixels, bool endCode,
                                             int blockSize, long keepBytes, long& reached) {
    std::vector<int> codes;
    std::vector<long> literalEnds;  // bit position after each index's code
    for (long i = 0; i < pixels; ++i) {
        if (i % 100 == 0) codes.push_back(256);
        codes.push_back(indices[static_cast<std::size_t>(i)]);
        literalEnds.push_back(static_cast<long>(codes.size()) * 9);
    }
    if (endCode) codes.push_back(257);
    std::vector<uint8_t> packed;
    uint32_t acc = 0;
    int bits = 0;
    for (int c : codes) {
        acc |= static_cast<uint32_t>(c) << bits;
        for (bits += 9; bits >= 8; bits -= 8, acc >>= 8) packed.push_back(static_cast<uint8_t>(acc));
    }
    if (bits > 0) packed.push_back(static_cast<uint8_t>(acc));
    const bool cut = keepBytes >= 0 && keepBytes < static_cast<long>(packed.size());
    if (cut) packed.resize(static_cast<std::size_t>(keepBytes));
    reached = 0;
    for (long end : literalEnds) reached += end <= static_cast<long>(packed.size()) * 8;
    std::vector<uint8_t> out{0x08};
    for (std::size_t at = 0; at < packed.size(); at += static_cast<std::size_t>(blockSize)) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(blockSize), packed.size() - at);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), packed.begin() + static_cast<long>(at), packed.begin() + static_cast<long>(at + n));
    }
    if (!cut) out.push_back(0x00);
    return out;
}

// The stream with image `frame` (1-based)'s data replaced; with `endsStream`
// the stream ends with that data (cut short, the rest of the file missing).
inline std::vector<uint8_t> WithImageData(const std::vector<uint8_t>& gif, int frame, const std::vector<uint8_t>& data,
                                          bool endsStream) {
    const std::vector<std::size_t> offsets = CodeSizeOffsets(gif);
    if (frame < 1 || static_cast<std::size_t>(frame) > offsets.size()) throw std::out_of_range("no such image");
    std::size_t p = offsets[static_cast<std::size_t>(frame - 1)] + 1;
    while (gif[p] != 0) p += gif[p] + 1u;
    ++p;  // past the terminator
    std::vector<uint8_t> out(gif.begin(), gif.begin() + static_cast<long>(offsets[static_cast<std::size_t>(frame - 1)]));
    out.insert(out.end(), data.begin(), data.end());
    if (!endsStream) out.insert(out.end(), gif.begin() + static_cast<long>(p), gif.end());
    return out;
}

}  // namespace anigif::enginetest
