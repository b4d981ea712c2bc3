#pragma once
// An independent model of what the player must show: composes the frames of a
// GifPlan the plain way (one RGBA pixel array, transparency as alpha 0) and
// hands back the picture after each frame. It shares no code with the player.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/support/GifWriter.h"

namespace anigif::enginetest {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;  // rows top to bottom
    Rgba at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

class ReferenceCompositor {
public:
    explicit ReferenceCompositor(const support::GifPlan& plan) : plan_(plan) {
        for (const support::FramePlan& f : plan.frames) {
            width_ = std::max(width_, f.left + f.width);
            height_ = std::max(height_, f.top + f.height);
        }
        canvas_.width = width_;
        canvas_.height = height_;
        canvas_.pixels.assign(static_cast<std::size_t>(width_) * height_, Rgba{});
    }

    int width() const { return width_; }
    int height() const { return height_; }

    // Shows frame k (1-based) after the frames before it in the same loop were
    // shown in order; frame 1 starts a new loop on an empty canvas.
    Picture Show(int k) {
        const support::FramePlan& f = plan_.frames[static_cast<std::size_t>(k - 1)];
        if (k == 1) canvas_.pixels.assign(canvas_.pixels.size(), Rgba{});
        const Picture before = canvas_;
        const std::vector<uint32_t>& table = f.localTable.empty() ? plan_.globalTable : f.localTable;
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x) {
                const int index = f.indices[static_cast<std::size_t>(y) * f.width + x];
                if (index == f.transIndex) continue;
                // An index past the table's colours shows black.
                const uint32_t c = static_cast<std::size_t>(index) < table.size()
                                       ? table[static_cast<std::size_t>(index)]
                                       : 0;
                Rgba& p = canvas_.pixels[static_cast<std::size_t>(f.top + y) * width_ + f.left + x];
                p = Rgba{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c), 255};
            }
        }
        const Picture shown = canvas_;
        if (f.disposal == 2) {
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x)
                    canvas_.pixels[static_cast<std::size_t>(f.top + y) * width_ + f.left + x] = Rgba{};
        } else if (f.disposal == 3) {
            canvas_ = before;  // for frame 1: the empty canvas it was drawn on
        }
        return shown;
    }

private:
    support::GifPlan plan_;
    int width_ = 0;
    int height_ = 0;
    Picture canvas_;
};

// Mirror of a picture: bit 0 left to right, bit 1 top to bottom.
inline Picture Mirror(const Picture& p, int style) {
    Picture out = p;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const int sx = (style & 1) ? p.width - 1 - x : x;
            const int sy = (style & 2) ? p.height - 1 - y : y;
            out.pixels[static_cast<std::size_t>(y) * p.width + x] = p.at(sx, sy);
        }
    return out;
}

}  // namespace anigif::enginetest
