// giflib with the plain compositor, two ways:
//   streamed  record by record (DGifGetRecordType, DGifGetImageDesc,
//             DGifGetLine), each frame decoded when it is composed and its
//             rows laid on the canvas as they come: the fastest way giflib
//             has to frame 1, and the first-frame figure;
//   slurped   DGifSlurp decodes every image first, the frames are composed
//             from the decoded rasters: the all-frames and playback figures,
//             and the reference whose pictures every player is checked
//             against.
// The canvas is the 32-bit picture itself, made when the stream has given
// its size; presenting copies it to the surface.

#include <gif_lib.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "bench/peers/Compositor.h"
#include "bench/peers/Peers.h"
#include "tests/support/GiflibMemory.h"

namespace anigif::peers {

void PresentRgba(const uint8_t* rgba, int width, int height, std::size_t stride, int channels, uint8_t* surface,
                 int surfaceWidth, int surfaceHeight) {
    const uint8_t bgB = kBackground & 0xFF, bgG = (kBackground >> 8) & 0xFF, bgR = (kBackground >> 16) & 0xFF;
    const int w = std::min(width, surfaceWidth), h = std::min(height, surfaceHeight);
    if constexpr (std::endian::native == std::endian::little) {
        if (channels == 4) {
            // Whole pixels as words, without a branch, so that the loop runs
            // in vector steps: presenting is the host's work, not the
            // decoder's, and must not weigh on a peer's figures.
            const uint32_t background = 0xFF000000u | kBackground;
            for (int y = 0; y < h; ++y) {
                const uint8_t* s = rgba + static_cast<std::size_t>(y) * stride;
                uint8_t* d = surface + static_cast<std::size_t>(y) * surfaceWidth * 4;
                for (int x = 0; x < w; ++x) {
                    uint32_t v;
                    std::memcpy(&v, s + 4 * x, 4);
                    const uint32_t bgr = 0xFF000000u | ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
                    const uint32_t out = (v >> 24) != 0 ? bgr : background;
                    std::memcpy(d + 4 * x, &out, 4);
                }
            }
            return;
        }
    }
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

// Where the rows of an interlaced frame go: four passes over the rows.
constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};

constexpr GraphicsControlBlock kNoControl{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};

class GiflibPeer final : public OwnSurfacePeer {
public:
    explicit GiflibPeer(const Input& input) : OwnSurfacePeer(input), canvas_(kBackground) {}
    ~GiflibPeer() override { Close(); }

    bool Load(bool everything) override {
        streamed_ = !everything;
        if (!Open()) return false;
        canvas_.Reset(gif_->SWidth, gif_->SHeight);
        if (streamed_) return StreamNext();
        if (DGifSlurp(gif_) == GIF_ERROR || gif_->ImageCount < 1) return false;
        controls_.resize(static_cast<std::size_t>(gif_->ImageCount));
        for (int i = 0; i < gif_->ImageCount; ++i)
            if (DGifSavedExtensionToGCB(gif_, i, &controls_[static_cast<std::size_t>(i)]) == GIF_ERROR)
                controls_[static_cast<std::size_t>(i)] = kNoControl;
        current_ = -1;
        return SlurpedNext();
    }

    bool ComposeNext() override {
        if (!gif_) return false;
        return streamed_ ? StreamNext() : SlurpedNext();
    }

    void Present() override {
        // The canvas has the logical screen's size, as the surface has.
        if (!surface_.empty() && canvas_.Stride() * canvas_.Height() == surface_.size())
            std::memcpy(surface_.data(), canvas_.Pixels(), surface_.size());
    }

    bool PlayNext() override {
        if (!ComposeNext()) return false;
        Present();
        return true;
    }

    bool CanBuild() const override { return true; }
    // giflib's decode of every image, nothing composed.
    bool Build() override { return Open() && DGifSlurp(gif_) != GIF_ERROR && gif_->ImageCount >= 1; }

private:
    bool Open() {
        Close();
        cursor_ = support::GiflibMemoryInput(input_.bytes, input_.size);
        int error = 0;
        gif_ = DGifOpen(&cursor_, &support::GiflibReadFromMemory, &error);
        return gif_ != nullptr;
    }

    void Close() {
        if (gif_) {
            int error = 0;
            DGifCloseFile(gif_, &error);
            gif_ = nullptr;
        }
    }

    bool SlurpedNext() {
        current_ = current_ + 1 >= gif_->ImageCount ? 0 : current_ + 1;
        if (current_ == 0) canvas_.Restart();
        const SavedImage& image = gif_->SavedImages[current_];
        const GifImageDesc& d = image.ImageDesc;
        canvas_.Begin(d, controls_[static_cast<std::size_t>(current_)], d.ColorMap ? d.ColorMap : gif_->SColorMap);
        if (!image.RasterBits) return true;
        for (int y = 0; y < d.Height; ++y) canvas_.Row(y, image.RasterBits + static_cast<std::size_t>(y) * d.Width);
        return true;
    }

    // Reads records up to the next image and composes it row by row; at the
    // end of the stream it starts again from the top.
    bool StreamNext() {
        GraphicsControlBlock control = kNoControl;
        bool rewound = false;
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return false;
            if (type == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) return false;
                if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
                    DGifExtensionToGCB(block[0], block + 1, &control);
                while (block)
                    if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return false;
            } else if (type == IMAGE_DESC_RECORD_TYPE) {
                if (DGifGetImageDesc(gif_) == GIF_ERROR) return false;
                return ComposeStreamedImage(control);
            } else if (type == TERMINATE_RECORD_TYPE && !rewound) {
                rewound = true;  // a stream without an image must not spin
                if (!Open()) return false;
                canvas_.Restart();
            } else {
                return false;
            }
        }
    }

    bool ComposeStreamedImage(const GraphicsControlBlock& control) {
        const GifImageDesc d = gif_->Image;
        canvas_.Begin(d, control, d.ColorMap ? d.ColorMap : gif_->SColorMap);
        if (d.Width <= 0 || d.Height <= 0) {
            // No rows to read, but the image's data blocks are still ahead.
            int codeSize = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(gif_, &codeSize, &block) == GIF_ERROR) return false;
            while (block)
                if (DGifGetCodeNext(gif_, &block) == GIF_ERROR) return false;
            return true;
        }
        row_.resize(static_cast<std::size_t>(d.Width));
        auto line = [&](int y) {
            if (DGifGetLine(gif_, row_.data(), d.Width) == GIF_ERROR) return false;
            canvas_.Row(y, row_.data());
            return true;
        };
        if (d.Interlace) {
            for (int pass = 0; pass < 4; ++pass)
                for (int y = kPassStart[pass]; y < d.Height; y += kPassStep[pass])
                    if (!line(y)) return false;
        } else {
            for (int y = 0; y < d.Height; ++y)
                if (!line(y)) return false;
        }
        return true;
    }

    support::GiflibMemoryInput cursor_{nullptr, 0};
    GifFileType* gif_ = nullptr;
    bool streamed_ = false;
    int current_ = -1;  // slurped: the image composed last
    std::vector<GraphicsControlBlock> controls_;
    std::vector<GifPixelType> row_;
    Compositor canvas_;
};

}  // namespace

std::unique_ptr<Peer> MakeGiflibPeer(const Input& input) { return std::make_unique<GiflibPeer>(input); }

}  // namespace anigif::peers
