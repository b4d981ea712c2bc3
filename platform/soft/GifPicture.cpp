// The picture loader: a single-image GIF decoded from memory by the project's
// LZW decoder, kept as colour indices with its colour table, and drawn opaque
// into a DC.
//
// The image's pixels are decoded when they are first needed. The frame builder
// loads every frame and draws it once, at its own size, into an 8-bit strip
// whose colours are the index ramp; that first draw decodes straight into the
// strip's rows, and the picture never holds its pixels. Asking for Indices()
// later decodes the kept bytes again.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "gif/LzwDecoder.h"
#include "platform/Picture.h"
#include "platform/soft/SoftGdi.h"

namespace anigif::platform {
namespace {

// What the stream says of its first image, as far as the bytes go.
struct ImageLayout {
    int32_t width = 0, height = 0;
    bool interlaced = false;
    std::size_t colours = 0, colourTable = 0;  // entry count and offset of the table the image uses
    std::size_t data = 0;                      // offset of the LZW code size byte
};

// Walks the header, the logical screen, its table and any extensions (by
// their sub-blocks) to the first image descriptor and its table. Nothing when
// the stream is refused: not a GIF, no image, a record cut short or unknown,
// an empty or oversized image, or a code size no decoder reads (12 or more).
std::optional<ImageLayout> FindImage(const uint8_t* b, std::size_t n) {
    if (n < 13 || std::memcmp(b, "GIF", 3) != 0) return std::nullopt;
    ImageLayout im;
    std::size_t pos = 13;
    if (b[10] & 0x80) {
        im.colours = std::size_t{2} << (b[10] & 7);
        im.colourTable = pos;
        pos += 3 * im.colours;
    }
    for (;;) {
        if (pos >= n) return std::nullopt;
        const uint8_t kind = b[pos++];
        if (kind == 0x2C) break;
        if (kind != 0x21 || pos >= n) return std::nullopt;  // the trailer (no image) or an unknown record
        ++pos;  // the extension's label
        for (;;) {
            if (pos >= n) return std::nullopt;
            const std::size_t length = b[pos++];
            if (length == 0) break;
            if (length > n - pos) return std::nullopt;
            pos += length;
        }
    }
    if (n - pos < 9) return std::nullopt;
    im.width = b[pos + 4] | b[pos + 5] << 8;
    im.height = b[pos + 6] | b[pos + 7] << 8;
    const uint8_t flags = b[pos + 8];
    im.interlaced = flags & 0x40;
    pos += 9;
    if (flags & 0x80) {
        im.colours = std::size_t{2} << (flags & 7);
        im.colourTable = pos;
        pos += 3 * im.colours;
    }
    if (pos > n || im.colourTable + 3 * im.colours > n) return std::nullopt;
    if (pos == n || b[pos] >= 12) return std::nullopt;
    im.data = pos;
    if (im.width == 0 || im.height == 0) return std::nullopt;
    if (static_cast<std::size_t>(im.width) * static_cast<std::size_t>(im.height) > kMaxDibPixels) return std::nullopt;
    return im;
}

// Interlaced rows in stream order: pass p holds rows start[p], start[p] + step[p], ...
constexpr int32_t kInterlaceStart[4] = {0, 4, 2, 1};
constexpr int32_t kInterlaceStep[4] = {8, 8, 4, 2};

// The largest image decoded through a run of its own before it goes to its
// rows (a 2560 x 1440 frame fits); larger ones decode straight into them,
// so that no thread keeps more than this for it.
constexpr uint64_t kRunPixels = uint64_t{1} << 22;

// One decoder (and its code table) per thread, made on first use.
anigif::LzwDecoder& ThreadDecoder() {
    thread_local std::unique_ptr<anigif::LzwDecoder> decoder;
    if (!decoder) decoder = std::make_unique<anigif::LzwDecoder>();
    return *decoder;
}

class GifPicture final : public Picture {
public:
    // Owns a copy of the stream.
    GifPicture(std::vector<uint8_t> data, const ImageLayout& im)
        : GifPicture(data.data(), data.size(), im, false) {
        owned_ = std::move(data);  // the same storage, moved
    }
    // Reads the caller's stream in place.
    GifPicture(const uint8_t* bytes, std::size_t size, const ImageLayout& im, bool lent = true)
        : width_(im.width), height_(im.height), interlaced_(im.interlaced), dataOffset_(im.data),
          colours_(im.colours), colourTable_(im.colourTable), bytes_(bytes), size_(size), lent_(lent) {}

    int32_t Width() const override { return PixelsToHimetric(width_); }
    int32_t Height() const override { return PixelsToHimetric(height_); }
    int32_t PixelWidth() const override { return width_; }
    int32_t PixelHeight() const override { return height_; }
    const std::vector<uint8_t>& GifData() const override {
        std::lock_guard lock(decodeMutex_);
        // Lent bytes stay where they are (and are still read from there):
        // the copy is made only for a caller that wants the stream itself.
        if (lent_ && owned_.size() != size_) owned_.assign(bytes_, bytes_ + size_);
        return owned_;
    }
    const std::vector<uint8_t>& Indices() const override {
        std::lock_guard lock(decodeMutex_);
        DecodeIndices();
        return indices_;
    }
    const std::vector<uint32_t>& Palette() const override {
        std::lock_guard lock(decodeMutex_);
        if (palette_.size() != colours_) {
            palette_.reserve(colours_);
            for (std::size_t i = 0; i < colours_; ++i) palette_.push_back(Colour(i));
        }
        return palette_;
    }
    bool Interlaced() const override { return interlaced_; }
    uint64_t DecodedPixels() const override {
        std::lock_guard lock(decodeMutex_);
        if (!reached_) DecodeIndices();
        return *reached_;
    }

    void Render(HDC dc, int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t xSrc, int32_t ySrc, int32_t cxSrc,
                int32_t cySrc) const override;

private:
    // Entry i of the image's table, 0x00RRGGBB; the table is read from the
    // stream when a colour is wanted, never copied for a picture only drawn.
    uint32_t Colour(std::size_t i) const {
        const uint8_t* c = bytes_ + colourTable_ + 3 * i;
        return (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2];
    }

    // Decodes the image once into rows (row 0 at `rows`, the next `stride`
    // bytes on). Pixels no code reached are 0, or with `clearUnreached` false
    // are left alone in the rows after the one the data stopped in: a frame
    // store reads only the pixels a frame reached, so an image whose data
    // stops early costs what it carries, not its size.
    // Indices at or past `colours` are written as 0.
    void DecodeInto(uint8_t* rows, std::ptrdiff_t stride, bool clearUnreached, uint32_t colours) const {
        const anigif::LzwResult r =
            ThreadDecoder().Decode(bytes_ + dataOffset_, size_ - dataOffset_,
                                   {rows, stride, width_, height_, interlaced_, clearUnreached, colours});
        reached_ = r.pixels;
    }

    // Rows that cannot run on as one in the target (bottom-up, padded or
    // interlaced, as in the frame store) decode faster as one run of their
    // own, hot in the cache, then copied to their rows: a string is then
    // never cut at a row's end, and the target is written in whole rows.
    // Only the pixels a code reached are copied, as a direct decode with
    // `clearUnreached` false writes them.
    void DecodeThroughRun(uint8_t* top, std::ptrdiff_t stride, uint32_t colours) const {
        thread_local std::vector<uint8_t> run;
        const std::size_t width = static_cast<std::size_t>(width_);
        const std::size_t pixels = width * static_cast<std::size_t>(height_);
        if (run.size() < pixels) run.resize(pixels);
        const anigif::LzwResult r = ThreadDecoder().Decode(bytes_ + dataOffset_, size_ - dataOffset_,
                                                           {run.data(), width_, width_, height_, false, false, colours});
        reached_ = r.pixels;
        const uint64_t rows = r.pixels / width, rest = r.pixels % width;
        // Stream row s lands on image row `row`: in pass order when interlaced.
        // Rows of 16 to 32 pixels (small frames) go as two overlapping blocks,
        // not through a call per row.
        const bool twoBlocks = width >= 16 && width <= 32;
        const uint8_t* from = run.data();
        uint64_t s = 0;
        for (int pass = 0; pass < (interlaced_ ? 4 : 1) && s <= rows; ++pass) {
            const int32_t start = interlaced_ ? kInterlaceStart[pass] : 0, step = interlaced_ ? kInterlaceStep[pass] : 1;
            int32_t row = start;
            for (; row < height_ && s < rows; row += step, ++s, from += width) {
                uint8_t* to = top + stride * row;
                if (twoBlocks) {
                    std::memcpy(to, from, 16);
                    std::memcpy(to + width - 16, from + width - 16, 16);
                } else {
                    std::memcpy(to, from, width);
                }
            }
            if (s == rows && row < height_) {
                // The row the data stopped in: only the pixels it reached.
                if (rest > 0) std::memcpy(top + stride * row, from, static_cast<std::size_t>(rest));
                ++s;
            }
        }
    }

    void DecodeIndices() const {
        if (decoded_) return;
        decoded_ = true;
        indices_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
        DecodeInto(indices_.data(), width_, true, 256);
    }

    const int32_t width_, height_;
    const bool interlaced_;
    const std::size_t dataOffset_;
    const std::size_t colours_, colourTable_;
    // The stream: the picture's own copy, or the bytes lent to it.
    mutable std::vector<uint8_t> owned_;
    const uint8_t* const bytes_;
    const std::size_t size_;
    const bool lent_;
    // Guards everything made on demand: the indices, whether they are made,
    // the count, the table, the copy of lent bytes.
    mutable std::mutex decodeMutex_;
    mutable std::vector<uint32_t> palette_;
    mutable std::vector<uint8_t> indices_;
    mutable bool decoded_ = false;
    mutable std::optional<uint64_t> reached_;  // known after the first decode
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
// reads backwards); clipped to the target pixels [dLo, dHi) and a source of sDim.
RenderAxis MapAxis(std::vector<int32_t>& scratch, int64_t d, int64_t extent, double s0, double s1, int32_t dLo,
                   int32_t dHi, int32_t sDim) {
    if (extent < 0) {
        d += extent;
        extent = -extent;
        std::swap(s0, s1);
    }
    RenderAxis a;
    const int64_t lo = std::max<int64_t>(d, dLo), hi = std::min<int64_t>(d + extent, dHi);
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

    const soft::DrawWindow window = soft::WindowOf(*d, *dib);
    // The whole picture, upright at its own size, inside what may be drawn:
    // the frame builder's draw, which needs no pixel maps.
    const bool whole = cx == width_ && cy == height_ && xSrc == 0 && cxSrc == Width() && ySrc == Height() &&
                       cySrc == -Height() && x >= window.x0 && int64_t{x} + cx <= window.x1 && y >= window.y0 &&
                       int64_t{y} + cy <= window.y1;

    // What each colour index becomes in the target: its own entry of an 8-bit
    // table, white or black against the DC's background colour for 1 bit,
    // the colour for 24 and 32 bits. Indices past the table draw black.
    const uint32_t bk = soft::PixelFromColorref(d->bkColour);
    // Only the indices the decoder can deliver need land on themselves: the
    // literals below the clear code, and index 2, which damaged data can
    // produce with code sizes 0 and 1; code sizes past 8 reach every index.
    // A frame whose code size matches its table, as encoders write it, then
    // decodes straight into an index-ramp target, with no pass over its pixels.
    // So does a frame whose code size is larger than its table when the
    // indices past the table draw as entry 0 (their black, through the ramp):
    // the decoder writes them as 0 itself.
    const std::size_t codeSize = bytes_[dataOffset_];
    const std::size_t delivered = std::size_t{1} << std::clamp<std::size_t>(codeSize, 2, 8);
    const std::size_t colours = std::min<std::size_t>(colours_, 256);
    // An 8-bit target's lookups are kept from one render to the next while
    // its table holds the same colours and so does the picture: the frame
    // builder draws frame after frame through the same ramp table (in every
    // band of the store), each frame's colours the same ramp, and indexing a
    // table costs more than a small frame's decode.
    struct KeptLookups {
        bool made = false;
        RGBQUAD table[256];
        std::size_t colours = 0;
        uint8_t colourBytes[768];  // the picture's table as the stream holds it
        std::size_t delivered = 0;
        uint32_t value[256];
        bool identity = false, pastTableAsZero = false;
    };
    thread_local KeptLookups kept;
    uint32_t own[256];
    const uint32_t* value = own;
    bool identity = true, pastTableAsZero = true;
    const bool eightBit = dib->bpp == 8;
    const uint8_t* colourBytes = bytes_ + colourTable_;
    if (eightBit && kept.made && kept.delivered == delivered && kept.colours == colours_ &&
        std::memcmp(kept.colourBytes, colourBytes, 3 * colours_) == 0 &&
        std::memcmp(kept.table, dib->table, sizeof kept.table) == 0) {
        value = kept.value;
        identity = kept.identity;
        pastTableAsZero = kept.pastTableAsZero;
    } else {
        std::optional<soft::TableIndex> entries;
        if (eightBit) entries.emplace(*dib);
        for (std::size_t i = 0; i < 256; ++i) {
            const uint32_t c = i < colours_ ? Colour(i) : 0;
            const uint32_t pixel = (c & 0x00FFFFFF) | soft::kOpaque;
            switch (dib->bpp) {
                case 1: own[i] = pixel == bk; break;
                case 8: own[i] = entries->Find(pixel); break;
                default: own[i] = pixel; break;
            }
            identity = identity && (i >= delivered || own[i] == i);
            pastTableAsZero = pastTableAsZero && (i >= delivered || own[i] == (i < colours ? i : 0));
        }
        if (eightBit) {
            kept.made = true;
            std::copy_n(dib->table, 256, kept.table);
            kept.colours = colours_;
            std::copy_n(colourBytes, 3 * colours_, kept.colourBytes);
            kept.delivered = delivered;
            std::copy_n(own, 256, kept.value);
            kept.identity = identity;
            kept.pastTableAsZero = pastTableAsZero;
        }
    }

    std::lock_guard decodeLock(decodeMutex_);
    // The frame builder's case: an 8-bit target drawn at the picture's own
    // size. When every colour lands on its own index, as through the index
    // ramp, a picture not decoded yet decodes straight into the target's
    // rows, and of an image cut short only the pixels it reached are
    // written; otherwise whole rows at a time from the indices.
    if (eightBit && whole && (identity || pastTableAsZero) && !decoded_) {
        uint8_t* top = dib->Row(y) + x;
        const std::ptrdiff_t stride =
            dib->bottomUp ? -static_cast<std::ptrdiff_t>(dib->stride) : static_cast<std::ptrdiff_t>(dib->stride);
        const uint32_t mapped = identity ? 256 : static_cast<uint32_t>(colours);
        const bool oneRun = !interlaced_ && stride == width_;
        if (!oneRun && static_cast<uint64_t>(width_) * static_cast<uint64_t>(height_) <= kRunPixels)
            DecodeThroughRun(top, stride, mapped);
        else
            DecodeInto(top, stride, false, mapped);
        return;
    }
    const double w = Width(), h = Height();
    const double left = xSrc, right = left + cxSrc, top = h - ySrc, bottom = top - cySrc;
    const RenderAxis ax = MapAxis(tMapX, x, cx, left * width_ / w, right * width_ / w, window.x0, window.x1, width_);
    const RenderAxis ay = MapAxis(tMapY, y, cy, top * height_ / h, bottom * height_ / h, window.y0, window.y1, height_);
    if (ax.size == 0 || ay.size == 0) return;
    if (eightBit && ax.Consecutive()) {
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
    const std::optional<ImageLayout> image = FindImage(bytes, count);
    if (!image) return nullptr;
    return std::make_shared<GifPicture>(std::vector<uint8_t>(bytes, bytes + count), *image);
}

PicturePtr LendPictureBytes(const uint8_t* bytes, std::size_t count) {
    if (!bytes || count == 0) return nullptr;
    const std::optional<ImageLayout> image = FindImage(bytes, count);
    if (!image) return nullptr;
    return std::make_shared<GifPicture>(bytes, count, *image);
}

}  // namespace anigif::platform
