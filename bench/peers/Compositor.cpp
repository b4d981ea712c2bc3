/*
 * Composes a looping animation one frame at a time on a single picture that carries over between
 * frames. Reset sizes it, then each frame takes one Begin followed by its Row calls, and Restart
 * precedes a new loop. A frame's disposal waits until the next Begin, so the finished frame stays
 * readable in between.
 */
#include "bench/peers/Compositor.h"

#include <algorithm>
#include <cstring>

namespace anigif::peers {

Compositor::Compositor(uint32_t background) : background_(background | 0xFF000000u) {}

void Compositor::Reset(int width, int height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    pixels_.assign(static_cast<std::size_t>(width_) * height_, background_);
    // Without this, the next Begin would dispose a rectangle clipped to the former size.
    started_ = false;
}

void Compositor::Restart() {
    std::fill(pixels_.begin(), pixels_.end(), background_);
    started_ = false;
}

void Compositor::Dispose() {
    if (!started_) return;
    const std::size_t w = static_cast<std::size_t>(rect_.x1 - rect_.x0);
    if (disposal_ == DISPOSE_BACKGROUND) {
        for (int y = rect_.y0; y < rect_.y1; ++y) std::fill_n(At(rect_.x0, y), w, background_);
    } else if (disposal_ == DISPOSE_PREVIOUS) {
        const uint32_t* in = saved_.data();
        for (int y = rect_.y0; y < rect_.y1; ++y, in += w) std::memcpy(At(rect_.x0, y), in, w * 4);
    }
}

void Compositor::Begin(const GifImageDesc& desc, const GraphicsControlBlock& control, const ColorMapObject* map) {
    // Must come first: it reads the previous frame's rectangle, disposal and saved pixels, all
    // replaced below.
    Dispose();
    started_ = true;
    desc_ = desc;
    disposal_ = control.DisposalMode;
    // Clipping both edges keeps the copies inside the picture: on a width of 64, Left 60 and Width
    // 10 give columns 60 to 63.
    rect_ = Rect{std::clamp(desc.Left, 0, width_), std::clamp(desc.Top, 0, height_),
                 std::clamp(desc.Left + desc.Width, 0, width_), std::clamp(desc.Top + desc.Height, 0, height_)};
    if (disposal_ == DISPOSE_PREVIOUS) {
        const std::size_t w = static_cast<std::size_t>(rect_.x1 - rect_.x0);
        saved_.resize(w * static_cast<std::size_t>(rect_.y1 - rect_.y0));
        uint32_t* out = saved_.data();
        for (int y = rect_.y0; y < rect_.y1; ++y, out += w) std::memcpy(out, At(rect_.x0, y), w * 4);
    }
    // Each index once through the table.
    const int count = map ? map->ColorCount : 0;
    for (int c = 0; c < 256; ++c) {
        // giflib's -1 for no transparency matches no index, so every one draws.
        draws_[c] = c != control.TransparentColor;
        const GifColorType col = c < count ? map->Colors[c] : GifColorType{0, 0, 0};
        colour_[c] = 0xFF000000u | (static_cast<uint32_t>(col.Red) << 16) | (static_cast<uint32_t>(col.Green) << 8) |
                     col.Blue;
    }
}

void Compositor::Row(int y, const GifPixelType* indices) {
    const int row = desc_.Top + y;
    if (row < rect_.y0 || row >= rect_.y1) return;
    const GifPixelType* src = indices + (rect_.x0 - desc_.Left);
    uint32_t* dst = At(rect_.x0, row);
    for (int x = rect_.x0; x < rect_.x1; ++x, ++src, ++dst)
        if (draws_[*src]) *dst = colour_[*src];
}

}  // namespace anigif::peers
