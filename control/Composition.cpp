// Turning colour indices into pictures: BlitFrame draws one frame of the strip
// or the whole canvas anywhere, plain or stretched, with transparency;
// UpdateCanvas keeps the canvas and its mask in the state the next frame is
// drawn over (new loop, save and restore for disposal 3, mask print, clear for
// disposal 2).
//
// Invariant of canvas and mask: where the mask is white (transparent) the
// canvas is black, so presenting can AND the mask and OR the canvas.

#include <algorithm>
#include <bit>
#include <cstring>

#include "control/ucAniGIF.h"
#include "base/Checked.h"

namespace anigif {

static_assert(std::endian::native == std::endian::little,
              "colour tables are handed to the strip in the memory layout of RGBQUAD");

int32_t RowBytes(uint8_t bitsPerPixel, int32_t width) {
    return (Add32(Mul32(bitsPerPixel, width), 31) & ~31) / 8;
}

namespace {

// Colour count of a table, entry 256; never more than the strip's table holds.
int32_t TableCount(const ColourTables& tables, int32_t table) {
    return std::clamp(tables(256, table), 0, 256);
}

}  // namespace

void ucAniGIF::LoadStripColours(const int32_t* colours, int32_t count) {
    // 0x00RRGGBB in memory is blue, green, red, 0: an RGBQUAD. Copied, not
    // reinterpreted, and on the stack: no allocation on the paint path.
    // The whole table is replaced: entries past the count are black, so an
    // index the frame's table lacks shows black, never an entry of the ramp
    // or of the table loaded before.
    platform::RGBQUAD quads[256] = {};
    const int32_t c = std::clamp(count, 0, 256);
    std::memcpy(quads, colours, static_cast<std::size_t>(c) * sizeof(platform::RGBQUAD));
    platform::SetDIBColorTable(frameStrip.dc, 0, 256, quads);
}

// destRect is a rectangle (left, top, right, bottom); its width and height are
// the destination extents of the blit.
void ucAniGIF::BlitFrame(int32_t frameIndex, platform::HDC targetDc, bool stretch, const platform::RECT& destRect) {
    const int32_t x = destRect.left;
    const int32_t y = destRect.top;
    const int32_t w = Sub32(destRect.right, destRect.left);
    const int32_t h = Sub32(destRect.bottom, destRect.top);
    if (w < 1 || h < 1) return;

    const FrameRecord& f = FrameTable(frameIndex < 0 ? -static_cast<long>(frameIndex) : frameIndex);
    int oldMode = 0;
    platform::POINT oldOrigin{0, 0};
    if (stretch) {
        oldMode = platform::SetStretchBltMode(targetDc, platform::HALFTONE);
        platform::SetBrushOrgEx(targetDc, 0, 0, &oldOrigin);
    }
    auto pass = [&](platform::HDC src, int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint32_t rop) {
        if (stretch)
            platform::StretchBlt(targetDc, x, y, w, h, src, sx, sy, sw, sh, rop);
        else
            platform::BitBlt(targetDc, x, y, w, h, src, sx, sy, rop);
    };

    platform::HDC src;
    int32_t sx = 0, sw = 0, sh = 0;
    uint32_t rop;
    if (frameIndex < 0) {
        src = canvas.dc;
        sw = imageInfo.width;
        sh = ImageHeight();
        if (canvas.maskBitmap != 0) {
            // Mask AND, then canvas OR.
            platform::SelectObject(canvas.dc, canvas.maskBitmap);
            pass(canvas.dc, 0, 0, sw, sh, platform::SRCAND);
            platform::SelectObject(canvas.dc, canvas.bitmap);
            rop = platform::SRCPAINT;
        } else {
            // Without a mask the AND pass would draw the canvas itself, and
            // AND then OR of the same pixels leave exactly those pixels, bit
            // for bit, stretched or not: one copy gives the same picture at
            // half the cost of every paint.
            rop = platform::SRCCOPY;
        }
    } else {
        src = frameStrip.dc;
        sx = f.position;
        sw = f.width;
        sh = f.height;
        const int32_t c = TableCount(colourTables, f.palette);
        if (f.transparent == 1) {
            // The strip through black and white (transparent index white)
            // clears the places the frame covers ...
            maskColours(f.transIndex) = 0xFFFFFF;
            LoadStripColours(maskColours.At(0), c);
            maskColours(f.transIndex) = 0;
            pass(src, sx, 0, sw, sh, platform::SRCAND);
            // ... and its real colours, transparent index black, fill them in.
            int32_t& entry = colourTables(f.transIndex, f.palette);
            const int32_t saved = entry;
            entry = 0;
            LoadStripColours(colourTables.Column(f.palette), c);
            entry = saved;
            activePalette = -1;
            rop = platform::SRCPAINT;
        } else {
            if (f.palette != activePalette) {
                LoadStripColours(colourTables.Column(f.palette), c);
                activePalette = f.palette;
            }
            rop = platform::SRCCOPY;
        }
    }
    pass(src, sx, 0, sw, sh, rop);
    if (stretch) {
        platform::SetStretchBltMode(targetDc, oldMode);
        platform::SetBrushOrgEx(targetDc, oldOrigin.x, oldOrigin.y, nullptr);
    }
}

void ucAniGIF::UpdateCanvas(int32_t frameNumber, bool afterShow, std::vector<uint8_t>& maskSave,
                            std::vector<uint8_t>& canvasSave) {
    const FrameRecord& f = FrameTable(frameNumber);
    const int32_t W = imageInfo.width;
    const int32_t H = ImageHeight();
    const bool hasMask = canvas.maskBitmap != 0 && canvas.maskBits != nullptr;
    const int32_t canvasStride = RowBytes(24, W);
    const int32_t maskStride = RowBytes(1, W);
    // Frames lie inside the image by construction (its size is their largest
    // right and bottom edge), so every row and byte below is inside the buffers.
    const bool hasArea = f.width > 0 && f.height > 0;
    const int32_t rowBytes = 3 * f.width;
    const int32_t maskFirst = f.left / 8;
    const int32_t maskCount = hasArea ? (f.left + f.width - 1) / 8 - maskFirst + 1 : 0;
    auto canvasRow = [&](int32_t imageRow) { return canvas.bits + static_cast<std::size_t>(H - 1 - imageRow) * canvasStride; };
    auto maskRow = [&](int32_t imageRow) { return canvas.maskBits + static_cast<std::size_t>(H - 1 - imageRow) * maskStride; };

    if (!afterShow) {
        if (frameNumber == 1) {
            std::memset(canvas.bits, 0, static_cast<std::size_t>(H) * canvasStride);
            if (hasMask) std::memset(canvas.maskBits, 0xFF, static_cast<std::size_t>(H) * maskStride);
        }
        if (f.disposal == kDisposalPrevious && hasArea) {
            // Appended row by row: the saves are written once, never zeroed first.
            canvasSave.clear();
            canvasSave.reserve(static_cast<std::size_t>(rowBytes) * f.height);
            for (int32_t i = 0; i < f.height; ++i) {
                const uint8_t* row = canvasRow(f.top + i) + 3 * f.left;
                canvasSave.insert(canvasSave.end(), row, row + rowBytes);
            }
            if (hasMask) {
                maskSave.clear();
                maskSave.reserve(static_cast<std::size_t>(maskCount) * f.height);
                for (int32_t i = 0; i < f.height; ++i) {
                    const uint8_t* row = maskRow(f.top + i) + maskFirst;
                    maskSave.insert(maskSave.end(), row, row + maskCount);
                }
            }
        }
        if (hasMask) {
            platform::SelectObject(canvas.dc, canvas.maskBitmap);
            const int32_t c = TableCount(colourTables, f.palette);
            uint32_t rop = platform::SRCCOPY;
            if (f.transparent == 1) {
                // Opaque pixels print black, transparent ones white: AND keeps
                // the mask as it was under the frame's holes.
                maskColours(f.transIndex) = 0xFFFFFF;
                LoadStripColours(maskColours.At(0), c);
                maskColours(f.transIndex) = 0;
                rop = platform::SRCAND;
            } else {
                LoadStripColours(maskColours.At(0), c);
            }
            platform::BitBlt(canvas.dc, f.left, f.top, f.width, f.height, frameStrip.dc, f.position, 0, rop);
            platform::SelectObject(canvas.dc, canvas.bitmap);
            activePalette = -1;
        }
        return;
    }

    if (f.disposal == kDisposalBackground) {
        platform::RECT r;
        platform::SetRect(&r, f.left, f.top, f.left + f.width, f.top + f.height);
        platform::FillRect(canvas.dc, &r, platform::GetStockObject(platform::BLACK_BRUSH));
        if (hasMask) {
            platform::SelectObject(canvas.dc, canvas.maskBitmap);
            platform::FillRect(canvas.dc, &r, platform::GetStockObject(platform::WHITE_BRUSH));
            platform::SelectObject(canvas.dc, canvas.bitmap);
        }
    } else if (f.disposal == kDisposalPrevious && hasArea) {
        // Only what this paint saved can be put back.
        if (canvasSave.size() < static_cast<std::size_t>(rowBytes) * f.height) return;
        if (hasMask && maskSave.size() < static_cast<std::size_t>(maskCount) * f.height) return;
        for (int32_t i = 0; i < f.height; ++i)
            std::memcpy(canvasRow(f.top + i) + 3 * f.left,
                        canvasSave.data() + static_cast<std::size_t>(i) * rowBytes, rowBytes);
        if (hasMask) {
            for (int32_t i = 0; i < f.height; ++i)
                std::memcpy(maskRow(f.top + i) + maskFirst,
                            maskSave.data() + static_cast<std::size_t>(i) * maskCount, maskCount);
        }
    }
}

}  // namespace anigif
