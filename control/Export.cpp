// The frame on show, handed back as a picture: its indices are copied from
// the frame store and encoded as a one-image GIF89a stream (with the frame's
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

// The encoded stream of one frame from its rows laid out bottom-up, as the
// encoder reads them (`stride` bytes apart, the frame's last row first);
// empty when the frame or its table cannot be read. An export never disturbs
// the control, so every failure here is simply no stream.
std::vector<uint8_t> EncodeBottomUpRows(const std::vector<uint8_t>& rows, int32_t stride, const FrameRecord& rec,
                                        const int32_t* colourTable) {
    FrameRecord inRows = rec;
    inRows.position = 0;
    return EncodeFrameStream(PixelView{rows.data(), stride, std::max(rec.height, 0)}, inRows, colourTable);
}

}  // namespace

std::vector<uint8_t> ucAniGIF::EncodeFrame(int32_t frameIndex) const {
    try {
        const FrameRecord& rec = FrameTable(frameIndex);
        const int32_t* colourTable = colourTables.Column(rec.palette);  // entries 0..256 of one table
        const FrameReach& reach = frameReach(frameIndex);
        const bool inStore = reach.band >= 0 && (!decodeOnShow || slotFrame == frameIndex);
        // A frame without area encodes as the store gives it, from rows that
        // hold nothing; at least one row, so that there is memory.
        const int32_t w = std::max(rec.width, 0), h = std::max(rec.height, 0);
        const int32_t stride = RowBytes(8, std::max(w, 1));
        std::vector<uint8_t> rows(static_cast<std::size_t>(stride) * static_cast<std::size_t>(std::max(h, 1)), 0);
        auto out = [&](int32_t y) { return rows.data() + static_cast<std::size_t>(h - 1 - y) * stride; };  // bottom-up
        if (inStore) {
            const StoreBand& band = frameStrip.bands.at(static_cast<std::size_t>(reach.band));
            if (band.bits == nullptr || rec.position < 0 || static_cast<int64_t>(rec.position) + h > band.rows ||
                w > band.width)
                return {};
            for (int32_t y = 0; y < h; ++y) std::copy_n(band.Row(rec.position + y), w, out(y));
            return EncodeBottomUpRows(rows, stride, rec, colourTable);
        }
        // The slot holds another frame: this one is decoded aside, mirrored
        // as it would be.
        const auto [offset, length] = decodeOnShow ? frameStreamSpans.at(static_cast<std::size_t>(frameIndex - 1))
                                                   : std::pair<std::size_t, std::size_t>{0, 0};
        const platform::PicturePtr picture =
            length > 0 ? platform::LoadPictureFromBytes(frameStreams.data() + offset, length) : nullptr;
        if (picture && picture->PixelWidth() == w && picture->PixelHeight() == h) {
            const std::vector<uint8_t>& indices = picture->Indices();
            const int32_t style = reach.style;
            for (int32_t y = 0; y < h; ++y) {
                const int32_t sy = (style & kMirrorVertical) ? h - 1 - y : y;
                const uint8_t* in = indices.data() + static_cast<std::size_t>(sy) * w;
                if (style & kMirrorHorizontal)
                    std::reverse_copy(in, in + w, out(y));
                else
                    std::copy_n(in, w, out(y));
            }
        }
        return EncodeBottomUpRows(rows, stride, rec, colourTable);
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
