#include "tools/conicgen/AnimationWriter.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "gif/GifEncoder.h"

namespace anigif::conicgen {
namespace {

void PutU16(std::vector<uint8_t>& out, int v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void PutBytes(std::vector<uint8_t>& out, const char* text) {
    for (const char* p = text; *p; ++p) out.push_back(static_cast<uint8_t>(*p));
}

// The rectangle's pixels as the encoder reads them: bottom-up memory rows, so
// image row y of the rectangle is memory row height - 1 - y. Pixels equal to
// the previous frame become the transparent index.
std::vector<uint8_t> RectanglePixels(const std::vector<uint8_t>* prev, const std::vector<uint8_t>& cur, int width,
                                     const FrameRect& r) {
    std::vector<uint8_t> pixels(static_cast<std::size_t>(r.width) * r.height);
    for (int y = 0; y < r.height; ++y) {
        uint8_t* row = pixels.data() + static_cast<std::size_t>(r.height - 1 - y) * r.width;
        const std::size_t src = static_cast<std::size_t>(r.top + y) * width + r.left;
        for (int x = 0; x < r.width; ++x) {
            const uint8_t c = cur[src + x];
            row[x] = (prev && (*prev)[src + x] == c) ? kTransparentIndex : c;
        }
    }
    return pixels;
}

}  // namespace

FrameRect ChangedRect(const std::vector<uint8_t>& prev, const std::vector<uint8_t>& cur, int width, int height) {
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const uint8_t* a = prev.data() + static_cast<std::size_t>(y) * width;
        const uint8_t* b = cur.data() + static_cast<std::size_t>(y) * width;
        int x0 = 0;
        while (x0 < width && a[x0] == b[x0]) ++x0;
        if (x0 == width) continue;
        int x1 = width - 1;
        while (a[x1] == b[x1]) --x1;
        left = std::min(left, x0);
        right = std::max(right, x1);
        top = std::min(top, y);
        bottom = y;
    }
    if (right < 0) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

EncodedAnimation EncodeAnimation(const IndexedAnimation& animation) {
    const int w = animation.width, h = animation.height;
    if (animation.frames.empty()) throw std::runtime_error("no frames to encode");
    for (std::size_t f = 0; f < animation.frames.size(); ++f) {
        const auto& frame = animation.frames[f];
        if (frame.size() != static_cast<std::size_t>(w) * h) throw std::runtime_error("frame of the wrong size");
        if (std::find(frame.begin(), frame.end(), kTransparentIndex) != frame.end())
            throw std::runtime_error("frame " + std::to_string(f + 1) + " uses the transparent index as a colour");
    }

    EncodedAnimation out;
    std::vector<uint8_t>& s = out.bytes;
    PutBytes(s, "GIF89a");
    // Logical screen: global table of 256 entries, 8-bit colour resolution,
    // sorted (most used first), background 0, square pixels.
    PutU16(s, w);
    PutU16(s, h);
    s.push_back(0xFF);
    s.push_back(0);
    s.push_back(0);
    for (uint32_t c : animation.palette) {
        s.push_back(static_cast<uint8_t>(c >> 16));
        s.push_back(static_cast<uint8_t>(c >> 8));
        s.push_back(static_cast<uint8_t>(c));
    }
    // NETSCAPE2.0 application extension: loop forever.
    s.insert(s.end(), {0x21, 0xFF, 0x0B});
    PutBytes(s, "NETSCAPE2.0");
    s.insert(s.end(), {0x03, 0x01, 0x00, 0x00, 0x00});

    for (std::size_t f = 0; f < animation.frames.size(); ++f) {
        const std::vector<uint8_t>* prev = f == 0 ? nullptr : &animation.frames[f - 1];
        const FrameRect r = prev ? ChangedRect(*prev, animation.frames[f], w, h) : FrameRect{0, 0, w, h};
        if (r.Empty()) throw std::runtime_error("frame " + std::to_string(f + 1) + " does not differ from the one before");
        out.rects.push_back(r);

        // Graphic control extension: disposal 0 (draw over what is shown),
        // no user input, the transparent flag on every frame but the first.
        s.insert(s.end(), {0x21, 0xF9, 0x04, static_cast<uint8_t>(prev ? 0x01 : 0x00)});
        PutU16(s, kFrameDelay);
        s.push_back(prev ? kTransparentIndex : 0);
        s.push_back(0x00);

        // Image descriptor: no local table, not interlaced.
        s.push_back(0x2C);
        PutU16(s, r.left);
        PutU16(s, r.top);
        PutU16(s, r.width);
        PutU16(s, r.height);
        s.push_back(0x00);
        s.push_back(8);  // LZW minimum code size

        const std::vector<uint8_t> pixels = RectanglePixels(prev, animation.frames[f], w, r);
        const anigif::PixelView view{pixels.data(), r.width, r.height};
        const std::vector<uint8_t> data = anigif::CompressIndices(view, 0, r.width, r.height);
        s.insert(s.end(), data.begin(), data.end());
    }
    s.push_back(0x3B);
    return out;
}

}  // namespace anigif::conicgen
