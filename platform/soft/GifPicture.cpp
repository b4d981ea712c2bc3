// The picture loader: a single-image GIF decoded by giflib from memory, kept
// as colour indices with its colour table, and drawn opaque into a DC.
//
// The image's pixels are decoded when they are first needed. The frame builder
// loads every frame and draws it once, at its own size, into an 8-bit strip
// whose colours are the index ramp; that first draw decodes straight into the
// strip's rows, and the picture never holds its pixels. Asking for Indices()
// later decodes the kept bytes again.

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

#include "platform/Picture.h"
#include "platform/soft/SoftGdi.h"

namespace anigif::platform {
namespace {

struct MemoryStream {
    const uint8_t* bytes;
    std::size_t count;
    std::size_t pos;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int wanted) {
    auto* s = static_cast<MemoryStream*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(wanted, 0)), s->count - s->pos);
    std::memcpy(out, s->bytes + s->pos, n);
    s->pos += n;
    return static_cast<int>(n);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// The decoder left at the first image's pixel data, or nothing when the stream
// is refused: no image, a damaged record before it, or an empty or oversized one.
std::unique_ptr<GifFileType, GifCloser> OpenImage(MemoryStream& stream) {
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&stream, &ReadFromMemory, &error));
    if (!gif) return nullptr;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return nullptr;
        if (type == TERMINATE_RECORD_TYPE) return nullptr;  // no image in the stream
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return nullptr;
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return nullptr;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return nullptr;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return nullptr;
        break;
    }
    const GifImageDesc& desc = gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0) return nullptr;
    if (static_cast<std::size_t>(desc.Width) * static_cast<std::size_t>(desc.Height) > kMaxDibPixels) return nullptr;
    return gif;
}

// Reads the first image's rows straight into place, so that rows decoded
// before a read error or a damaged code survive. Interlaced images arrive in
// four passes and land on their own rows; a plain image is one run of pixels,
// read in one call (the decoder carries its state across calls, so this gives
// the same pixels, up to the same point on an error, as reading row by row).
void ReadRows(GifFileType* gif, uint8_t* indices, int32_t width, int32_t height, bool interlaced) {
    static constexpr int32_t kStart[4] = {0, 4, 2, 1};
    static constexpr int32_t kStep[4] = {8, 8, 4, 2};
    // The pixel bound keeps a whole image's pixel count within an int.
    static_assert(kMaxDibPixels <= static_cast<std::size_t>(std::numeric_limits<int>::max()));
    if (!interlaced) {
        DGifGetLine(gif, indices, width * height);
        return;
    }
    for (int pass = 0; pass < 4; ++pass) {
        for (int32_t row = kStart[pass]; row < height; row += kStep[pass]) {
            if (DGifGetLine(gif, indices + static_cast<std::size_t>(row) * width, width) == GIF_ERROR) return;
        }
    }
}

class GifPicture final : public Picture {
public:
    explicit GifPicture(std::vector<uint8_t> data) : data_(std::move(data)) {}

    // Reads the stream up to the image's pixels; false when it is refused.
    bool Open() {
        pending_ = OpenImage(stream_);
        if (!pending_) return false;
        const GifImageDesc& desc = pending_->Image;
        width_ = desc.Width;
        height_ = desc.Height;
        interlaced_ = desc.Interlace;
        if (const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : pending_->SColorMap) {
            palette_.reserve(static_cast<std::size_t>(map->ColorCount));
            for (int i = 0; i < map->ColorCount; ++i) {
                const GifColorType& c = map->Colors[i];
                palette_.push_back((uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue);
            }
        }
        return true;
    }

    int32_t Width() const override { return PixelsToHimetric(width_); }
    int32_t Height() const override { return PixelsToHimetric(height_); }
    int32_t PixelWidth() const override { return width_; }
    int32_t PixelHeight() const override { return height_; }
    const std::vector<uint8_t>& GifData() const override { return data_; }
    const std::vector<uint8_t>& Indices() const override {
        std::lock_guard lock(decodeMutex_);
        DecodeIndices();
        return indices_;
    }
    const std::vector<uint32_t>& Palette() const override { return palette_; }

    void Render(HDC dc, int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t xSrc, int32_t ySrc, int32_t cxSrc,
                int32_t cySrc) const override;

private:
    // The decoder positioned at the pixels: the one Open left, else a new one
    // over the kept bytes.
    std::unique_ptr<GifFileType, GifCloser> TakeDecoder() const {
        if (pending_) return std::move(pending_);
        stream_.pos = 0;
        return OpenImage(stream_);
    }

    // Pixels that no code reached stay 0.
    void DecodeIndices() const {
        if (decoded_) return;
        decoded_ = true;
        indices_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
        if (const auto gif = TakeDecoder()) ReadRows(gif.get(), indices_.data(), width_, height_, interlaced_);
    }

    // The image's rows decoded into rows[0 .. height - 1] of a target (row r
    // at row(r)), each taking its pixels' indices as they are. Rows past a
    // read error or a damaged code get index 0, as in DecodeIndices.
    template <typename RowAt>
    void DecodeRowsInto(RowAt row) const {
        int32_t r = 0;
        if (const auto gif = TakeDecoder()) {
            for (; r < height_; ++r) {
                if (DGifGetLine(gif.get(), row(r), width_) == GIF_ERROR) {
                    RedoStoppedRow(r, row(r));
                    ++r;
                    break;
                }
            }
        }
        for (; r < height_; ++r) std::memset(row(r), 0, static_cast<std::size_t>(width_));
    }

    // The decoder stopped inside row `stopped`, at a place it does not tell.
    // Decoding is deterministic, so a second decoder over the same bytes
    // stops at the same place: the row is decoded again into a zeroed copy,
    // which is then the row. Only damaged streams come here.
    void RedoStoppedRow(int32_t stopped, uint8_t* out) const {
        std::vector<uint8_t> line(static_cast<std::size_t>(width_), 0);
        stream_.pos = 0;
        if (const auto gif = OpenImage(stream_)) {
            for (int32_t r = 0; r < stopped; ++r) DGifGetLine(gif.get(), line.data(), width_);
            std::fill(line.begin(), line.end(), 0);
            DGifGetLine(gif.get(), line.data(), width_);
        }
        std::memcpy(out, line.data(), line.size());
    }

    int32_t width_ = 0, height_ = 0;
    bool interlaced_ = false;
    std::vector<uint32_t> palette_;
    const std::vector<uint8_t> data_;
    mutable MemoryStream stream_{data_.data(), data_.size(), 0};
    // Guards the lazy decode: the decoder, the indices and whether they are made.
    mutable std::mutex decodeMutex_;
    mutable std::unique_ptr<GifFileType, GifCloser> pending_;
    mutable std::vector<uint8_t> indices_;
    mutable bool decoded_ = false;
};

// Pixel positions along one axis of a render: destination pixel d0 + i takes
// source pixel map[i], or nothing where map[i] is -1. The maps live in
// per-thread scratch, so rendering allocates nothing once warm.
struct RenderAxis {
    int32_t d0 = 0;
    const int32_t* map = nullptr;
    std::size_t size = 0;
    // Every destination pixel takes source pixel map[0] + i: a plain run.
    bool Consecutive() const {
        if (size == 0 || map[0] < 0) return false;
        for (std::size_t i = 1; i < size; ++i)
            if (map[i] != map[0] + static_cast<int32_t>(i)) return false;
        return true;
    }
};

// Destination run (d, extent) over source pixels s0 .. s1 (fractional, s1 < s0
// reads backwards); clipped to a target of dDim pixels and a source of sDim.
RenderAxis MapAxis(std::vector<int32_t>& scratch, int64_t d, int64_t extent, double s0, double s1, int32_t dDim,
                   int32_t sDim) {
    if (extent < 0) {
        d += extent;
        extent = -extent;
        std::swap(s0, s1);
    }
    RenderAxis a;
    const int64_t lo = std::max<int64_t>(d, 0), hi = std::min<int64_t>(d + extent, dDim);
    if (lo >= hi) return a;
    a.d0 = static_cast<int32_t>(lo);
    a.size = static_cast<std::size_t>(hi - lo);
    if (scratch.size() < a.size) scratch.resize(a.size);
    int32_t* map = scratch.data();
    const double scale = (s1 - s0) / static_cast<double>(extent);
    if (scale == 1.0 && s0 == std::floor(s0) && std::abs(s0) < 0x1p31) {
        // One source pixel per destination pixel from a whole pixel on: the
        // sums below come out exactly as s0 + (p - d), without the rounding.
        const int64_t first = static_cast<int64_t>(s0) - d;
        for (int64_t p = lo; p < hi; ++p) {
            const int64_t f = first + p;
            map[p - lo] = f >= 0 && f < sDim ? static_cast<int32_t>(f) : -1;
        }
        a.map = map;
        return a;
    }
    for (int64_t p = lo; p < hi; ++p) {
        const double u = s0 + (static_cast<double>(p - d) + 0.5) * scale;
        const double f = std::floor(u);
        map[p - lo] = f >= 0 && f < sDim ? static_cast<int32_t>(f) : -1;
    }
    a.map = map;
    return a;
}

thread_local std::vector<int32_t> tMapX, tMapY;

// One destination row of a render, the value of a colour index already
// resolved for the target's format (value[i]).
template <int BPP>
void RenderRow(uint8_t* row, const uint8_t* src, const RenderAxis& ax, const uint32_t* value) {
    for (std::size_t i = 0; i < ax.size; ++i) {
        if (ax.map[i] < 0) continue;
        const uint32_t v = value[src[ax.map[i]]];
        const int32_t px = ax.d0 + static_cast<int32_t>(i);
        if constexpr (BPP == 1) {
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (px & 7));
            row[px >> 3] = v ? (row[px >> 3] | bit) : (row[px >> 3] & ~bit);
        } else if constexpr (BPP == 8) {
            row[px] = static_cast<uint8_t>(v);
        } else if constexpr (BPP == 24) {
            row[3 * px] = static_cast<uint8_t>(v);
            row[3 * px + 1] = static_cast<uint8_t>(v >> 8);
            row[3 * px + 2] = static_cast<uint8_t>(v >> 16);
        } else {
            std::memcpy(row + 4 * px, &v, 4);
        }
    }
}

template <int BPP>
void RenderRows(const soft::Dib& dib, const uint8_t* indices, int32_t width, const RenderAxis& ax,
                const RenderAxis& ay, const uint32_t* value) {
    for (std::size_t j = 0; j < ay.size; ++j) {
        if (ay.map[j] < 0) continue;
        const uint8_t* src = indices + static_cast<std::size_t>(ay.map[j]) * static_cast<std::size_t>(width);
        RenderRow<BPP>(dib.Row(ay.d0 + static_cast<int32_t>(j)), src, ax, value);
    }
}

// Source HIMETRIC coordinates grow rightwards and upwards from the picture's
// bottom-left corner, so (0, Height, Width, -Height) reads the rows from the
// top down and draws the picture upright.
void GifPicture::Render(HDC dc, int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t xSrc, int32_t ySrc,
                        int32_t cxSrc, int32_t cySrc) const {
    if (cx == 0 || cy == 0 || cxSrc == 0 || cySrc == 0) return;
    auto& t = soft::Table();
    std::lock_guard lock(t.Mutex());
    const soft::Dc* d = t.GetDc(dc);
    const soft::Dib* dib = d ? t.Surface(*d) : nullptr;
    if (!dib) return;

    const double w = Width(), h = Height();
    const double left = xSrc, right = left + cxSrc, top = h - ySrc, bottom = top - cySrc;
    const RenderAxis ax = MapAxis(tMapX, x, cx, left * width_ / w, right * width_ / w, dib->width, width_);
    const RenderAxis ay = MapAxis(tMapY, y, cy, top * height_ / h, bottom * height_ / h, dib->height, height_);
    if (ax.size == 0 || ay.size == 0) return;

    // What each colour index becomes in the target: its own entry of an 8-bit
    // table, white or black against the DC's background colour for 1 bit,
    // the colour for 24 and 32 bits. Indices past the table draw black.
    uint32_t value[256];
    const uint32_t bk = soft::PixelFromColorref(d->bkColour);
    const std::optional<soft::TableIndex> entries =
        dib->bpp == 8 ? std::optional<soft::TableIndex>(std::in_place, *dib) : std::nullopt;
    bool identity = true;
    for (std::size_t i = 0; i < 256; ++i) {
        const uint32_t c = i < palette_.size() ? palette_[i] : 0;
        const uint32_t pixel = (c & 0x00FFFFFF) | soft::kOpaque;
        switch (dib->bpp) {
            case 1: value[i] = pixel == bk; break;
            case 8: value[i] = entries->Find(pixel); break;
            default: value[i] = pixel; break;
        }
        identity = identity && value[i] == i;
    }

    std::lock_guard decodeLock(decodeMutex_);
    if (dib->bpp == 8 && ax.Consecutive()) {
        // The frame builder's case: an 8-bit target drawn at the picture's own
        // size. When every colour lands on its own index, as through the index
        // ramp, a picture not decoded yet decodes straight into the target's
        // rows; otherwise whole rows at a time from the indices.
        if (identity && !decoded_ && !interlaced_ && ax.map[0] == 0 && ax.size == static_cast<std::size_t>(width_) &&
            ay.Consecutive() && ay.map[0] == 0 && ay.size == static_cast<std::size_t>(height_)) {
            DecodeRowsInto([&](int32_t r) { return dib->Row(ay.d0 + r) + ax.d0; });
            return;
        }
        DecodeIndices();
        const uint8_t* indices = indices_.data() + ax.map[0];
        for (std::size_t j = 0; j < ay.size; ++j) {
            if (ay.map[j] < 0) continue;
            const uint8_t* src = indices + static_cast<std::size_t>(ay.map[j]) * static_cast<std::size_t>(width_);
            uint8_t* row = dib->Row(ay.d0 + static_cast<int32_t>(j)) + ax.d0;
            if (identity) {
                std::memcpy(row, src, ax.size);
            } else {
                for (std::size_t i = 0; i < ax.size; ++i) row[i] = static_cast<uint8_t>(value[src[i]]);
            }
        }
        return;
    }
    DecodeIndices();
    switch (dib->bpp) {
        case 1: RenderRows<1>(*dib, indices_.data(), width_, ax, ay, value); break;
        case 8: RenderRows<8>(*dib, indices_.data(), width_, ax, ay, value); break;
        case 24: RenderRows<24>(*dib, indices_.data(), width_, ax, ay, value); break;
        default: RenderRows<32>(*dib, indices_.data(), width_, ax, ay, value); break;
    }
}

}  // namespace

PicturePtr LoadPictureFromBytes(const uint8_t* bytes, std::size_t count) {
    if (!bytes || count == 0) return nullptr;
    auto picture = std::make_shared<GifPicture>(std::vector<uint8_t>(bytes, bytes + count));
    if (!picture->Open()) return nullptr;
    return picture;
}

}  // namespace anigif::platform
