// The frame on show, handed back as a picture: its indices are encoded
// straight from the frame store as a one-image GIF89a stream (with the frame's
// own colour table and transparent index, already mirrored when the control
// is) and loaded through the same picture loader the frame builder uses.
//
// The encoder works in storage of its own, so an export between the two build
// passes leaves the loader's scratch buffers exactly as the pending pass needs them.

#include <algorithm>
#include <exception>

#include "control/ucAniGIF.h"
#include "gif/GifEncoder.h"

namespace anigif {

namespace {

// The encoded stream of one frame as the store holds it; empty when the frame,
// its table or the store's memory cannot be read. An export never disturbs
// the control, so every failure here is simply no stream.
std::vector<uint8_t> EncodeStoredFrame(const uint8_t* bits, int32_t stride, int32_t storeRows, const FrameRecord& rec,
                                       const int32_t* colourTable) {
    // The store is bottom-up: the frame's rows, store rows position ..
    // position + height - 1, are the bottom-up view that starts at its last row.
    if (bits == nullptr || stride <= 0 || rec.position < 0 || rec.height < 0 ||
        static_cast<int64_t>(rec.position) + rec.height > storeRows)
        return {};
    const std::size_t bottom = static_cast<std::size_t>(storeRows - rec.position - rec.height);
    const PixelView view{bits + bottom * static_cast<std::size_t>(stride), stride, rec.height};
    FrameRecord inView = rec;
    inView.position = 0;
    return EncodeFrameStream(view, inView, colourTable);
}

}  // namespace

std::vector<uint8_t> ucAniGIF::EncodeFrame(int32_t frameIndex) const {
    try {
        const FrameRecord& rec = FrameTable(frameIndex);
        const int32_t* colourTable = colourTables.Column(rec.palette);  // entries 0..256 of one table
        const FrameReach& reach = frameReach(frameIndex);
        const bool inStore = reach.band >= 0 && (!decodeOnShow || slotFrame == frameIndex);
        if (!inStore) {
            // The slot holds another frame: this one is decoded aside, into
            // rows laid out as the store lays them, mirrored as it would be.
            const auto [offset, length] = decodeOnShow ? frameStreamSpans.at(static_cast<std::size_t>(frameIndex - 1))
                                                       : std::pair<std::size_t, std::size_t>{0, 0};
            const platform::PicturePtr picture =
                length > 0 ? platform::LoadPictureFromBytes(frameStreams.data() + offset, length) : nullptr;
            // A frame without area encodes as the store gives it, from rows
            // that hold nothing; at least one row, so that there is memory.
            const int32_t w = std::max(rec.width, 0), h = std::max(rec.height, 0);
            const int32_t stride = RowBytes(8, std::max(w, 1));
            std::vector<uint8_t> rows(static_cast<std::size_t>(stride) * static_cast<std::size_t>(std::max(h, 1)), 0);
            if (picture && picture->PixelWidth() == w && picture->PixelHeight() == h) {
                const std::vector<uint8_t>& indices = picture->Indices();
                const int32_t style = frameReach(frameIndex).style;
                for (int32_t y = 0; y < h; ++y) {
                    const int32_t sy = (style & kMirrorVertical) ? h - 1 - y : y;
                    uint8_t* out = rows.data() + static_cast<std::size_t>(h - 1 - y) * stride;  // bottom-up
                    const uint8_t* in = indices.data() + static_cast<std::size_t>(sy) * w;
                    if (style & kMirrorHorizontal)
                        std::reverse_copy(in, in + w, out);
                    else
                        std::copy_n(in, w, out);
                }
            }
            FrameRecord inRows = rec;
            inRows.position = 0;
            return EncodeStoredFrame(rows.data(), stride, h, inRows, colourTable);
        }
        const StoreBand& band = frameStrip.bands.at(static_cast<std::size_t>(reach.band));
        return EncodeStoredFrame(band.bits, band.stride, band.rows, rec, colourTable);
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<uint8_t> ucAniGIF::ExportCurrentFrameBytes() const {
    if (currentFrame == 0) return {};
    return EncodeFrame(currentFrame);
}

platform::PicturePtr ucAniGIF::ExportCurrentFrame(const int32_t& frameIndex) const {
    const std::vector<uint8_t> stream = EncodeFrame(frameIndex);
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
