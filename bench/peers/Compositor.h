#pragma once
// The plain compositor of the giflib player: each frame laid over the
// previous ones on a 32-bit picture of the logical screen (rows top-down;
// blue, green, red, 0xFF), over the background colour, honouring disposal
// 0/1 (keep), 2 (back to the background) and 3 (back to what was there
// before the frame) and the frame's transparent index. An index past the
// frame's colour table paints black.
//
// Fed row by row, so that a frame can be composed straight from a row
// decoder, in whatever order an interlaced frame delivers its rows. Fed with
// giflib's DGifSlurp output it is the reference every player's pictures are
// checked against.

#include <gif_lib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace anigif::peers {

class Compositor {
public:
    explicit Compositor(uint32_t background);

    // A picture of width x height of the background alone, as a player
    // makes it once the stream has told it the size.
    void Reset(int width, int height);
    // A loop starts from the background alone.
    void Restart();
    // The frame's place, control block and colour table (local, or the
    // global one; null: every index paints black). Applies the disposal of
    // the frame before and saves what a restore-to-previous frame covers.
    void Begin(const GifImageDesc& desc, const GraphicsControlBlock& control, const ColorMapObject* map);
    // Row `y` of the frame (0 = its top row), `desc.Width` indices.
    void Row(int y, const GifPixelType* indices);

    const uint32_t* Pixels() const { return pixels_.data(); }
    uint32_t* Pixels() { return pixels_.data(); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    std::size_t Stride() const { return static_cast<std::size_t>(width_) * 4; }

private:
    struct Rect {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // clipped to the picture, right and bottom excluded
    };
    void Dispose();
    uint32_t* At(int x, int y) { return pixels_.data() + static_cast<std::size_t>(y) * width_ + x; }

    int width_ = 0, height_ = 0;
    uint32_t background_;
    std::vector<uint32_t> pixels_;
    std::vector<uint32_t> saved_;  // under a restore-to-previous frame

    // The frame being drawn, and what its disposal will do.
    GifImageDesc desc_{};
    Rect rect_;
    int disposal_ = DISPOSAL_UNSPECIFIED;
    bool started_ = false;
    uint32_t colour_[256];
    bool draws_[256];
};

}  // namespace anigif::peers
