#pragma once
// The LZW decoder's references: giflib decoding one image's data exactly as
// it sits in a stream (how many pixels it delivers, and which), a packer that
// writes any sequence of codes at the widths a decoder reads them with, a
// plain LZW encoder over it, and a walk over a GIF's images.

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "tests/support/GiflibMemory.h"

namespace anigif::test {

using Bytes = std::vector<uint8_t>;

// What giflib makes of one image's data (code size byte and sub-blocks), as
// pixels in stream order.
struct GiflibPixels {
    bool opened = false;       // giflib took the image descriptor and the code size
    std::size_t delivered = 0;  // pixels it wrote before it stopped (all of them when complete)
    Bytes pixels;               // width * height; only the first `delivered` are giflib's
};

namespace detail {
// A one-image GIF around the data: no colour tables, not interlaced, so that
// giflib hands the pixels over in stream order.
inline Bytes Wrap(const uint8_t* data, std::size_t size, int width, int height) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a', uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8),
               0, 0, 0};
    const Bytes desc = {0x2C, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), 0};
    b.insert(b.end(), desc.begin(), desc.end());
    b.insert(b.end(), data, data + size);
    return b;
}
// giflib's pixels with every pixel set to `fill` beforehand.
inline bool GiflibRun(const Bytes& gifBytes, int width, int height, uint8_t fill, Bytes& pixels) {
    support::GiflibMemoryInput reader(gifBytes);
    int error = 0;
    GifFileType* gif = support::OpenGiflibFromMemory(reader, &error);
    if (!gif) return false;
    GifRecordType type;
    const bool opened = DGifGetRecordType(gif, &type) == GIF_OK && type == IMAGE_DESC_RECORD_TYPE &&
                        DGifGetImageDesc(gif) == GIF_OK;
    pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
    if (opened) DGifGetLine(gif, pixels.data(), width * height);
    DGifCloseFile(gif, &error);
    return opened;
}
}  // namespace detail

// The pixels giflib delivers: a pixel it wrote comes out the same over two
// different fills, one it did not write differs.
inline GiflibPixels GiflibDecode(const uint8_t* data, std::size_t size, int width, int height) {
    GiflibPixels g;
    const Bytes gifBytes = detail::Wrap(data, size, width, height);
    Bytes other;
    g.opened = detail::GiflibRun(gifBytes, width, height, 0x00, g.pixels);
    if (!g.opened) return g;
    detail::GiflibRun(gifBytes, width, height, 0xFF, other);
    while (g.delivered < g.pixels.size() && g.pixels[g.delivered] == other[g.delivered]) ++g.delivered;
    return g;
}

// The data with its last sub-block dropped when the bytes cut it short:
// what giflib, which reads whole sub-blocks only, has to work with.
inline std::size_t WholeBlocks(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t pos = 1;
    while (pos < size) {
        const std::size_t n = data[pos];
        if (pos + 1 + n > size) return pos;
        pos += 1 + n;
        if (n == 0) break;
    }
    return pos;
}

// Codes written least significant bit first at the widths giflib reads them
// with: minSize + 1 after a clear, one more each time the count of codes read
// since the clear passes a power of two, at most 12. Framed in sub-blocks of
// `blockSize` bytes with a terminator.
inline Bytes PackCodes(int minSize, const std::vector<int>& codes, int blockSize = 255, bool terminate = true) {
    const unsigned clear = 1u << minSize;
    int width = minSize + 1;
    unsigned running = clear + 2, limit = 1u << width;
    Bytes payload;
    uint64_t acc = 0;
    int nbits = 0;
    for (int code : codes) {
        acc |= static_cast<uint64_t>(code) << nbits;
        nbits += width;
        for (; nbits >= 8; nbits -= 8, acc >>= 8) payload.push_back(static_cast<uint8_t>(acc));
        if (static_cast<unsigned>(code) == clear) {
            width = minSize + 1;
            running = clear + 2;
            limit = 1u << width;
        } else if (running < 4097 && ++running > limit && width < 12) {
            limit <<= 1;
            ++width;
        }
    }
    if (nbits > 0) payload.push_back(static_cast<uint8_t>(acc));
    Bytes out = {static_cast<uint8_t>(minSize)};
    for (std::size_t i = 0; i < payload.size(); i += static_cast<std::size_t>(blockSize)) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(blockSize), payload.size() - i);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), payload.begin() + static_cast<long>(i), payload.begin() + static_cast<long>(i + n));
    }
    if (terminate) out.push_back(0);
    return out;
}

// Plain LZW codes for `indices` (each below 1 << minSize): a clear first, the
// longest match each time, an end code last. When the table fills it either
// starts over with a clear or, with deferClear, goes on with the full table.
inline std::vector<int> EncodeCodes(int minSize, const Bytes& indices, bool deferClear = false) {
    const int clear = 1 << minSize;
    std::vector<int> codes = {clear};
    std::map<std::pair<int, int>, int> table;
    int next = clear + 2, w = -1;
    for (uint8_t c : indices) {
        if (w < 0) {
            w = c;
            continue;
        }
        const auto hit = table.find({w, c});
        if (hit != table.end()) {
            w = hit->second;
            continue;
        }
        codes.push_back(w);
        if (next < 4096) {
            table[{w, c}] = next++;
        } else if (!deferClear) {
            codes.push_back(clear);
            table.clear();
            next = clear + 2;
        }
        w = c;
    }
    if (w >= 0) codes.push_back(w);
    codes.push_back(clear + 1);
    return codes;
}

// One image of a GIF: its size, interlacing and data (code size byte and
// sub-blocks, up to the end of the bytes when they cut it).
struct ImageData {
    int width = 0, height = 0;
    bool interlaced = false;
    std::size_t offset = 0, size = 0;
};

// Every image the bytes hold, as far as the blocks can be followed.
inline std::vector<ImageData> Images(const Bytes& gif) {
    std::vector<ImageData> images;
    std::size_t pos = 13;
    if (gif.size() < pos) return images;
    if (gif[10] & 0x80) pos += 3u * (2u << (gif[10] & 7));
    auto skipBlocks = [&] {
        while (pos < gif.size() && gif[pos] != 0) pos += 1u + gif[pos];
        ++pos;
    };
    while (pos < gif.size()) {
        const uint8_t kind = gif[pos++];
        if (kind == 0x21) {
            ++pos;
            skipBlocks();
        } else if (kind == 0x2C) {
            if (pos + 9 > gif.size()) break;
            ImageData im;
            im.width = gif[pos + 4] | gif[pos + 5] << 8;
            im.height = gif[pos + 6] | gif[pos + 7] << 8;
            const uint8_t flags = gif[pos + 8];
            im.interlaced = flags & 0x40;
            pos += 9;
            if (flags & 0x80) pos += 3u * (2u << (flags & 7));
            if (pos >= gif.size()) break;
            im.offset = pos;
            ++pos;
            skipBlocks();
            im.size = std::min(pos, gif.size()) - im.offset;
            images.push_back(im);
        } else {
            break;
        }
    }
    return images;
}

}  // namespace anigif::test
