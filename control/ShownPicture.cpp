/*
 * Rebuilds the picture on show as 32-bit pixels in memory, working from the stored colour indices
 * and colour tables and not from the canvas's own pixels. The strip's layout is read first; then
 * the frames are drawn in order into one buffer, each one's disposal applied before the next is
 * drawn. With a canvas, each call replays from frame 1, so the cost grows with the frame number.
 * The player is only read, and a failure gives an empty picture.
 */
#include "control/ShownPicture.h"

#include <algorithm>
#include <exception>

#include "control/ucAniGIF.h"

namespace anigif {

namespace {

// One frame's colour indices as the strip holds them: rows bottom-up, the
// frame's columns from its position in the strip.
struct StripView {
    const uint8_t* bits = nullptr;
    int32_t stride = 0;
    int32_t height = 0;
    // Row 0 is the last row in memory: with a height of 10, y = 0 reads memory row 9. Nothing is
    // range-checked here.
    uint8_t at(const FrameRecord& f, int32_t x, int32_t y) const {
        return bits[static_cast<std::size_t>(height - 1 - y) * stride + static_cast<std::size_t>(f.position + x)];
    }
};

bool ReadStrip(const StripSurface& strip, StripView& view) {
    if (strip.dc == 0 || strip.bitmap == 0 || strip.bits == nullptr) return false;
    platform::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(platform::BITMAPINFOHEADER);
    // With no pixel buffer and a zero bit count, GetDIBits only fills in the header, which gives
    // the bitmap's real size and depth. The pixels are then read in place, so the view must not
    // outlive the strip.
    if (platform::GetDIBits(strip.dc, strip.bitmap, 0, 0, nullptr, &info, platform::DIB_RGB_COLORS) == 0) return false;
    if (info.bmiHeader.biBitCount != 8 || info.bmiHeader.biWidth <= 0 || info.bmiHeader.biHeight <= 0) return false;
    view.bits = strip.bits;
    view.stride = RowBytes(8, info.bmiHeader.biWidth);
    view.height = info.bmiHeader.biHeight;
    return true;
}

// Draws frame f's opaque pixels into the picture (the frame lies inside the
// picture and the strip, as the builder places it).
void DrawFrame(ShownPicture& picture, const StripView& strip, const ColourTables& tables, const FrameRecord& f) {
    // Entry 256 of a palette's column serves as its colour count; the clamp keeps lookups within
    // entries 0 to 255.
    const int32_t count = std::clamp(tables(256, f.palette), 0, 256);
    const int32_t* colours = tables.Column(f.palette);
    for (int32_t y = 0; y < f.height; ++y) {
        uint32_t* row = picture.argb.data() + static_cast<std::size_t>(f.top + y) * picture.width + f.left;
        for (int32_t x = 0; x < f.width; ++x) {
            const uint8_t index = strip.at(f, x, y);
            if (f.transparent == 1 && index == f.transIndex) continue;
            // An index at or past the count becomes opaque black instead of reading an unused
            // entry.
            const uint32_t rgb = index < count ? static_cast<uint32_t>(colours[index]) & 0x00FFFFFFu : 0u;
            row[x] = 0xFF000000u | rgb;
        }
    }
}

void FillRect(ShownPicture& picture, const FrameRecord& f, uint32_t value) {
    for (int32_t y = 0; y < f.height; ++y) {
        uint32_t* row = picture.argb.data() + static_cast<std::size_t>(f.top + y) * picture.width + f.left;
        std::fill(row, row + f.width, value);
    }
}

// The drawing loops write through raw row pointers without checks, so this must hold before a
// frame is drawn, filled or saved. Zero-sized frames pass and draw nothing.
bool InsidePicture(const ShownPicture& picture, const FrameRecord& f) {
    return f.left >= 0 && f.top >= 0 && f.width >= 0 && f.height >= 0 && f.left + f.width <= picture.width &&
           f.top + f.height <= picture.height;
}

}  // namespace

ShownPicture ComposeShownPicture(const ucAniGIF& player) {
    ShownPicture picture;
    const int32_t k = player.CurrentFrameIndex();
    if (k == 0) return picture;
    try {
        StripView strip;
        if (!ReadStrip(player.frameStrip, strip)) return picture;
        const auto& frames = player.FrameTable;
        const ColourTables& tables = player.colourTables;
        picture.width = player.imageInfo.width;
        // Resize holds the height negative while it calls the host, so the sign is dropped here.
        picture.height = std::abs(player.imageInfo.height);
        const CanvasSurface& canvas = player.canvas;
        // A canvas without a mask starts black and opaque; otherwise the
        // picture starts empty.
        const uint32_t empty = canvas.bitmap != 0 && canvas.maskBitmap == 0 ? 0xFF000000u : 0u;
        picture.argb.assign(static_cast<std::size_t>(picture.width) * picture.height, empty);

        // Without a canvas the player shows the frame alone.
        const int32_t first = canvas.bitmap != 0 ? 1 : k;
        std::vector<uint32_t> saved;
        for (int32_t i = first; i <= k; ++i) {
            const FrameRecord& f = frames(i);
            if (!InsidePicture(picture, f)) return {};
            // The pixels must be saved before the frame covers them. If k = 3 and frame 2 has
            // disposal 3, frame 3 lands on the picture frame 1 left.
            if (i < k && f.disposal == 3) {
                saved.clear();
                for (int32_t y = 0; y < f.height; ++y) {
                    const uint32_t* row = picture.argb.data() + static_cast<std::size_t>(f.top + y) * picture.width + f.left;
                    saved.insert(saved.end(), row, row + f.width);
                }
            }
            DrawFrame(picture, strip, tables, f);
            // The frame on show keeps its pixels; its disposal belongs to the step to the next
            // frame.
            if (i == k) break;
            if (f.disposal == 2) {
                FillRect(picture, f, empty);
            } else if (f.disposal == 3) {
                for (int32_t y = 0; y < f.height; ++y) {
                    std::copy_n(saved.data() + static_cast<std::size_t>(y) * f.width, f.width,
                                picture.argb.data() + static_cast<std::size_t>(f.top + y) * picture.width + f.left);
                }
            }
        }
    } catch (const std::exception&) {
        // A half-composed picture is dropped, not returned.
        return {};
    }
    return picture;
}

}  // namespace anigif
