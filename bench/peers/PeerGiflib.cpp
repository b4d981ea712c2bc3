// giflib decodes every image at once (DGifSlurp); a plain compositor then
// lays each frame over the previous ones on a canvas of the logical screen,
// as RGBA with binary alpha, honouring disposal and transparency.

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "bench/peers/Peers.h"
#include "tests/support/GiflibMemory.h"

namespace anigif::peers {

void PresentRgba(const uint8_t* rgba, int width, int height, std::size_t stride, int channels, uint8_t* surface,
                 int surfaceWidth, int surfaceHeight) {
    const uint8_t bgB = kBackground & 0xFF, bgG = (kBackground >> 8) & 0xFF, bgR = (kBackground >> 16) & 0xFF;
    const int w = std::min(width, surfaceWidth), h = std::min(height, surfaceHeight);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = rgba + static_cast<std::size_t>(y) * stride;
        uint8_t* d = surface + static_cast<std::size_t>(y) * surfaceWidth * 4;
        for (int x = 0; x < w; ++x, s += channels, d += 4) {
            const bool opaque = channels == 3 || s[3] != 0;
            d[0] = opaque ? s[2] : bgB;
            d[1] = opaque ? s[1] : bgG;
            d[2] = opaque ? s[0] : bgR;
            d[3] = 0xFF;
        }
    }
}

namespace {

class GiflibPeer final : public Peer {
public:
    explicit GiflibPeer(const Input& input)
        : input_(input), surface_(static_cast<std::size_t>(input.screenWidth) * input.screenHeight * 4, 0) {}
    ~GiflibPeer() override { Close(); }

    bool Load(bool) override {
        Close();
        cursor_ = support::GiflibMemoryInput(input_.bytes, input_.size);
        int error = 0;
        gif_ = DGifOpen(&cursor_, &support::GiflibReadFromMemory, &error);
        if (!gif_ || DGifSlurp(gif_) == GIF_ERROR || gif_->ImageCount < 1) return false;
        width_ = gif_->SWidth;
        height_ = gif_->SHeight;
        canvas_.assign(static_cast<std::size_t>(width_) * height_ * 4, 0);
        controls_.resize(static_cast<std::size_t>(gif_->ImageCount));
        for (int i = 0; i < gif_->ImageCount; ++i) {
            GraphicsControlBlock& g = controls_[static_cast<std::size_t>(i)];
            if (DGifSavedExtensionToGCB(gif_, i, &g) == GIF_ERROR) g = GraphicsControlBlock{0, false, 0, NO_TRANSPARENT_COLOR};
        }
        current_ = -1;
        return ComposeNext();
    }

    bool ComposeNext() override {
        if (!gif_) return false;
        if (current_ >= 0) Dispose(current_);
        current_ = current_ + 1 >= gif_->ImageCount ? 0 : current_ + 1;
        if (current_ == 0) std::fill(canvas_.begin(), canvas_.end(), uint8_t{0});  // a loop starts empty
        Draw(current_);
        return true;
    }

    void Present() override {
        PresentRgba(canvas_.data(), width_, height_, static_cast<std::size_t>(width_) * 4, 4, surface_.data(),
                    input_.screenWidth, input_.screenHeight);
    }

    bool PlayNext() override {
        if (!ComposeNext()) return false;
        Present();
        return true;
    }

    const uint8_t* SurfaceBits() const override { return surface_.data(); }
    int SurfaceWidth() const override { return input_.screenWidth; }
    int SurfaceHeight() const override { return input_.screenHeight; }
    std::size_t SurfaceStride() const override { return static_cast<std::size_t>(input_.screenWidth) * 4; }

private:
    struct Rect {
        int x0, y0, x1, y1;  // clipped to the canvas, right and bottom excluded
    };
    Rect Clip(const GifImageDesc& d) const {
        return Rect{std::clamp(d.Left, 0, width_), std::clamp(d.Top, 0, height_),
                    std::clamp(d.Left + d.Width, 0, width_), std::clamp(d.Top + d.Height, 0, height_)};
    }

    void Draw(int i) {
        const SavedImage& image = gif_->SavedImages[i];
        const GifImageDesc& d = image.ImageDesc;
        const GraphicsControlBlock& g = controls_[static_cast<std::size_t>(i)];
        const Rect r = Clip(d);
        if (g.DisposalMode == DISPOSE_PREVIOUS) {
            // What the frame covers comes back after it has been shown.
            saved_.resize(static_cast<std::size_t>(r.x1 - r.x0) * (r.y1 - r.y0) * 4);
            uint8_t* out = saved_.data();
            for (int y = r.y0; y < r.y1; ++y, out += (r.x1 - r.x0) * 4)
                std::memcpy(out, Pixel(r.x0, y), static_cast<std::size_t>(r.x1 - r.x0) * 4);
        }
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif_->SColorMap;
        if (!map || !image.RasterBits) return;
        // Each index once through the table: its colour, or nothing for the
        // transparent index and for indices past the table.
        uint32_t lut[256];
        bool draws[256];
        for (int c = 0; c < 256; ++c) {
            draws[c] = c < map->ColorCount && c != g.TransparentColor;
            const GifColorType col = c < map->ColorCount ? map->Colors[c] : GifColorType{0, 0, 0};
            const uint8_t px[4] = {col.Red, col.Green, col.Blue, 0xFF};
            std::memcpy(&lut[c], px, 4);
        }
        for (int y = r.y0; y < r.y1; ++y) {
            const uint8_t* src = image.RasterBits + static_cast<std::size_t>(y - d.Top) * d.Width + (r.x0 - d.Left);
            uint8_t* dst = Pixel(r.x0, y);
            for (int x = r.x0; x < r.x1; ++x, ++src, dst += 4)
                if (draws[*src]) std::memcpy(dst, &lut[*src], 4);
        }
    }

    void Dispose(int i) {
        const GraphicsControlBlock& g = controls_[static_cast<std::size_t>(i)];
        const Rect r = Clip(gif_->SavedImages[i].ImageDesc);
        if (g.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = r.y0; y < r.y1; ++y) std::memset(Pixel(r.x0, y), 0, static_cast<std::size_t>(r.x1 - r.x0) * 4);
        } else if (g.DisposalMode == DISPOSE_PREVIOUS) {
            const uint8_t* in = saved_.data();
            for (int y = r.y0; y < r.y1; ++y, in += (r.x1 - r.x0) * 4)
                std::memcpy(Pixel(r.x0, y), in, static_cast<std::size_t>(r.x1 - r.x0) * 4);
        }
    }

    uint8_t* Pixel(int x, int y) { return canvas_.data() + (static_cast<std::size_t>(y) * width_ + x) * 4; }

    void Close() {
        if (gif_) {
            int error = 0;
            DGifCloseFile(gif_, &error);
            gif_ = nullptr;
        }
    }

    Input input_;
    support::GiflibMemoryInput cursor_{nullptr, 0};
    GifFileType* gif_ = nullptr;
    int width_ = 0, height_ = 0;
    int current_ = -1;
    std::vector<GraphicsControlBlock> controls_;
    std::vector<uint8_t> canvas_;  // RGBA
    std::vector<uint8_t> saved_;   // the area under a restore-to-previous frame
    std::vector<uint8_t> surface_;
};

}  // namespace

std::unique_ptr<Peer> MakeGiflibPeer(const Input& input) { return std::make_unique<GiflibPeer>(input); }

}  // namespace anigif::peers
