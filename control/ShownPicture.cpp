#include "control/ShownPicture.h"

#include <cstring>
#include <exception>

#include "control/ucAniGIF.h"

namespace anigif {

namespace {

// A 32-bit top-down DIB section in a memory DC of its own, for as long as the
// picture is taken from it.
class ScratchSurface {
public:
    ScratchSurface(int32_t width, int32_t height) {
        platform::BITMAPINFO info{};
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biBitCount = 32;
        const platform::HDC screen = platform::GetDC(0);
        dc_ = platform::CreateCompatibleDC(screen);
        void* bits = nullptr;
        bitmap_ = platform::CreateDIBSection(screen, &info, platform::DIB_RGB_COLORS, &bits, 0, 0);
        platform::ReleaseDC(0, screen);
        bits_ = bitmap_ != 0 ? static_cast<const uint32_t*>(bits) : nullptr;
        old_ = platform::SelectObject(dc_, bitmap_);
    }
    ~ScratchSurface() {
        platform::SelectObject(dc_, old_);
        if (bitmap_ != 0) platform::DeleteObject(bitmap_);
        platform::DeleteDC(dc_);
    }
    ScratchSurface(const ScratchSurface&) = delete;
    ScratchSurface& operator=(const ScratchSurface&) = delete;
    platform::HDC dc() const { return dc_; }
    const uint32_t* bits() const { return bits_; }

private:
    platform::HDC dc_ = 0;
    platform::HBITMAP bitmap_ = 0;
    platform::HGDIOBJ old_ = 0;
    const uint32_t* bits_ = nullptr;
};

}  // namespace

ShownPicture ComposeShownPicture(ucAniGIF& player) {
    ShownPicture picture;
    const int32_t k = player.CurrentFrameIndex();
    if (k == 0) return picture;
    try {
        const int32_t width = player.imageInfo.width, height = player.ImageHeight();
        if (width <= 0 || height <= 0) return picture;
        picture.width = width;
        picture.height = height;
        picture.argb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        // Unscaled, every pixel is fully transparent or fully opaque, so the
        // premultiplied pixels are the straight ones.
        if (player.canvas.bits != nullptr) {
            player.ComposeTo(k, nullptr);
            std::memcpy(picture.argb.data(), player.canvas.bits, picture.argb.size() * 4);
            return picture;
        }
        // Without a canvas the frame on show is drawn alone, as a paint draws it.
        const ScratchSurface scratch(width, height);
        if (scratch.bits() == nullptr) return {};
        const FrameRecord& f = player.FrameTable(k);
        player.BlitFrame(k, scratch.dc(), false, platform::RECT{f.left, f.top, f.left + f.width, f.top + f.height});
        std::memcpy(picture.argb.data(), scratch.bits(), picture.argb.size() * 4);
    } catch (const std::exception&) {
        return {};
    }
    return picture;
}

}  // namespace anigif
