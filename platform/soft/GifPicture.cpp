// The picture loader: a single-image GIF decoded by giflib from memory, kept
// as colour indices with its colour table, and drawn opaque into a DC.

#include <gif_lib.h>

#include <algorithm>
#include <cmath>

#include "platform/Picture.h"
#include "platform/soft/SoftGdi.h"

namespace platform {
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

class GifPicture final : public Picture {
public:
    GifPicture(int32_t width, int32_t height, std::vector<uint8_t> indices, std::vector<uint32_t> palette,
               std::vector<uint8_t> data)
        : width_(width), height_(height), indices_(std::move(indices)), palette_(std::move(palette)),
          data_(std::move(data)) {}

    int32_t Width() const override { return PixelsToHimetric(width_); }
    int32_t Height() const override { return PixelsToHimetric(height_); }
    int32_t PixelWidth() const override { return width_; }
    int32_t PixelHeight() const override { return height_; }
    const std::vector<uint8_t>& GifData() const override { return data_; }
    const std::vector<uint8_t>& Indices() const override { return indices_; }
    const std::vector<uint32_t>& Palette() const override { return palette_; }

    void Render(HDC dc, int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t xSrc, int32_t ySrc, int32_t cxSrc,
                int32_t cySrc) const override;

private:
    int32_t width_, height_;
    std::vector<uint8_t> indices_;
    std::vector<uint32_t> palette_;
    std::vector<uint8_t> data_;
};

// Pixel positions along one axis of a render: destination pixel d0 + i takes
// source pixel map[i], or nothing where map[i] is -1.
struct RenderAxis {
    int32_t d0 = 0;
    std::vector<int32_t> map;
};

// Destination run (d, extent) over source pixels s0 .. s1 (fractional, s1 < s0
// reads backwards); clipped to a target of dDim pixels and a source of sDim.
RenderAxis MapAxis(int64_t d, int64_t extent, double s0, double s1, int32_t dDim, int32_t sDim) {
    if (extent < 0) {
        d += extent;
        extent = -extent;
        std::swap(s0, s1);
    }
    RenderAxis a;
    const int64_t lo = std::max<int64_t>(d, 0), hi = std::min<int64_t>(d + extent, dDim);
    if (lo >= hi) return a;
    a.d0 = static_cast<int32_t>(lo);
    a.map.resize(static_cast<std::size_t>(hi - lo));
    const double scale = (s1 - s0) / static_cast<double>(extent);
    for (int64_t p = lo; p < hi; ++p) {
        const double u = s0 + (static_cast<double>(p - d) + 0.5) * scale;
        const double f = std::floor(u);
        a.map[static_cast<std::size_t>(p - lo)] = f >= 0 && f < sDim ? static_cast<int32_t>(f) : -1;
    }
    return a;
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
    const RenderAxis ax = MapAxis(x, cx, left * width_ / w, right * width_ / w, dib->width, width_);
    const RenderAxis ay = MapAxis(y, cy, top * height_ / h, bottom * height_ / h, dib->height, height_);
    if (ax.map.empty() || ay.map.empty()) return;

    // What each colour index becomes in the target: its own entry of an 8-bit
    // table, white or black against the DC's background colour for 1 bit,
    // the colour for 24 and 32 bits. Indices past the table draw black.
    uint32_t value[256];
    const uint32_t bk = soft::PixelFromColorref(d->bkColour);
    for (std::size_t i = 0; i < 256; ++i) {
        const uint32_t c = i < palette_.size() ? palette_[i] : 0;
        const uint32_t pixel = (c & 0x00FFFFFF) | soft::kOpaque;
        switch (dib->bpp) {
            case 1: value[i] = pixel == bk; break;
            case 8: value[i] = soft::NearestIndex(*dib, pixel); break;
            default: value[i] = pixel; break;
        }
    }

    for (std::size_t j = 0; j < ay.map.size(); ++j) {
        if (ay.map[j] < 0) continue;
        const uint8_t* src = indices_.data() + static_cast<std::size_t>(ay.map[j]) * static_cast<std::size_t>(width_);
        uint8_t* row = dib->Row(ay.d0 + static_cast<int32_t>(j));
        for (std::size_t i = 0; i < ax.map.size(); ++i) {
            if (ax.map[i] < 0) continue;
            const uint32_t v = value[src[ax.map[i]]];
            const int32_t px = ax.d0 + static_cast<int32_t>(i);
            switch (dib->bpp) {
                case 1: {
                    const uint8_t bit = static_cast<uint8_t>(0x80 >> (px & 7));
                    row[px >> 3] = v ? (row[px >> 3] | bit) : (row[px >> 3] & ~bit);
                    break;
                }
                case 8: row[px] = static_cast<uint8_t>(v); break;
                case 24:
                    row[3 * px] = static_cast<uint8_t>(v);
                    row[3 * px + 1] = static_cast<uint8_t>(v >> 8);
                    row[3 * px + 2] = static_cast<uint8_t>(v >> 16);
                    break;
                default: std::memcpy(row + 4 * px, &v, 4); break;
            }
        }
    }
}

// Reads the first image's rows straight into place, so that rows decoded
// before a read error or a damaged code survive. Interlaced images arrive in
// four passes and land on their own rows.
void ReadRows(GifFileType* gif, uint8_t* indices, int32_t width, int32_t height, bool interlaced) {
    static constexpr int32_t kStart[4] = {0, 4, 2, 1};
    static constexpr int32_t kStep[4] = {8, 8, 4, 2};
    const int passes = interlaced ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int32_t start = interlaced ? kStart[pass] : 0;
        const int32_t step = interlaced ? kStep[pass] : 1;
        for (int32_t row = start; row < height; row += step) {
            if (DGifGetLine(gif, indices + static_cast<std::size_t>(row) * width, width) == GIF_ERROR) return;
        }
    }
}

}  // namespace

PicturePtr LoadPictureFromBytes(const uint8_t* bytes, std::size_t count) {
    if (!bytes || count == 0) return nullptr;
    MemoryStream stream{bytes, count, 0};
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
    const int32_t width = desc.Width, height = desc.Height;
    if (width <= 0 || height <= 0) return nullptr;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (pixels > kMaxDibPixels) return nullptr;

    std::vector<uint32_t> palette;
    if (const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap) {
        palette.reserve(static_cast<std::size_t>(map->ColorCount));
        for (int i = 0; i < map->ColorCount; ++i) {
            const GifColorType& c = map->Colors[i];
            palette.push_back((uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue);
        }
    }
    std::vector<uint8_t> indices(pixels, 0);
    ReadRows(gif.get(), indices.data(), width, height, desc.Interlace);
    return std::make_shared<GifPicture>(width, height, std::move(indices), std::move(palette),
                                        std::vector<uint8_t>(bytes, bytes + count));
}

}  // namespace platform
