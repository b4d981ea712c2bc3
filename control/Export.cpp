// The frame on show, handed back as a picture: its indices are encoded
// straight from the frame strip as a one-image GIF89a stream (with the frame's
// own colour table and transparent index, already mirrored when the control
// is) and loaded through the same picture loader the frame builder uses.
//
// The encoder works in storage of its own, so an export between the two build
// passes leaves the loader's scratch buffers exactly as the pending pass needs them.

#include <exception>

#include "control/ucAniGIF.h"
#include "gif/GifEncoder.h"

namespace anigif {

namespace {

// The encoded stream of one frame as the strip holds it; empty when the frame,
// its table or the strip's memory cannot be read. An export never disturbs the
// control, so every failure here is simply no stream.
std::vector<uint8_t> EncodeStripFrame(const StripSurface& strip, const BoundedArray<FrameRecord>& frames,
                                      const ColourTables& tables, int32_t frameIndex) {
    try {
        const FrameRecord& rec = frames(frameIndex);
        const int32_t* colourTable = tables.Column(rec.palette);  // entries 0..256 of one table

        platform::BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(platform::BITMAPINFOHEADER);
        if (platform::GetDIBits(strip.dc, strip.bitmap, 0, 0, nullptr, &info, platform::DIB_RGB_COLORS) == 0)
            return {};
        const int32_t stripWidth = info.bmiHeader.biWidth;
        const int32_t stripHeight = info.bmiHeader.biHeight;
        // Only the 8-bit bottom-up strip the builder makes is read; the encoder
        // refuses a frame whose rectangle does not lie inside it.
        if (strip.bits == nullptr || info.bmiHeader.biBitCount != 8 || stripWidth <= 0 || stripHeight <= 0)
            return {};
        const PixelView view{strip.bits, RowBytes(8, stripWidth), stripHeight};
        return EncodeFrameStream(view, rec, colourTable);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

std::vector<uint8_t> ucAniGIF::ExportCurrentFrameBytes() const {
    if (currentFrame == 0) return {};
    return EncodeStripFrame(frameStrip, FrameTable, colourTables, currentFrame);
}

platform::PicturePtr ucAniGIF::ExportCurrentFrame(const int32_t& frameIndex) const {
    const std::vector<uint8_t> stream = EncodeStripFrame(frameStrip, FrameTable, colourTables, frameIndex);
    if (stream.empty()) return nullptr;
    try {
        return platform::LoadPictureFromBytes(stream.data(), stream.size());
    } catch (const std::exception&) {
        return nullptr;
    }
}

platform::PicturePtr ucAniGIF::AnimatedGIF() {
    // Nothing loaded: nothing to encode.
    if (currentFrame == 0) return nullptr;
    return ExportCurrentFrame(currentFrame);
}

}  // namespace anigif
