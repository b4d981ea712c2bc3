/*
 * Decoding runs a byte buffer through giflib and copies what it finds into plain structs, so
 * results outlive the library's handle. Encoding goes the other way, turning a list of frame
 * descriptions into a finished stream held in a vector. Both directions reach memory through
 * callbacks that find their buffer in giflib's UserData pointer. Failure shows as ok being false
 * with an error code when decoding, and as an empty vector when encoding.
 */
#pragma once
// giflib as the independent reference: decoding from memory (DGifOpen +
// DGifSlurp) and writing multi-frame fixtures with its own encoder.

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace anigif::test {

struct GiflibImage {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::vector<uint8_t> indices;  // display order, width x height
    std::vector<uint8_t> colours;  // RGB triplets of the map the image uses; empty when none
    // When false, gcb keeps its zeroed defaults and says nothing about the stream.
    bool hasGcb = false;
    GraphicsControlBlock gcb{};
};

struct GiflibResult {
    bool ok = false;
    int error = 0;
    int screenWidth = 0, screenHeight = 0;
    std::vector<GiflibImage> images;
};

namespace detail {
// Borrows the bytes, which must stay alive until the handle is closed; pos never passes size.
struct MemoryReader {
    const uint8_t* data;
    std::size_t size;
    std::size_t pos;
};
// Returns fewer bytes than asked at the end of the data, which giflib takes as a read failure.
// With size 10, pos 8 and n 5, it copies 2 and returns 2.
inline int ReadFromMemory(GifFileType* gif, GifByteType* buf, int n) {
    auto* r = static_cast<MemoryReader*>(gif->UserData);
    const std::size_t left = r->size - r->pos;
    const std::size_t take = static_cast<std::size_t>(n) < left ? static_cast<std::size_t>(n) : left;
    // An empty input may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (take) std::memcpy(buf, r->data + r->pos, take);
    r->pos += take;
    return static_cast<int>(take);
}
inline int WriteToVector(GifFileType* gif, const GifByteType* buf, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), buf, buf + n);
    return n;
}
}  // namespace detail

// A stream that fails partway yields no images, even if some frames were decoded before the fault.
inline GiflibResult DecodeWithGiflib(const uint8_t* data, std::size_t size) {
    GiflibResult result;
    detail::MemoryReader reader{data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, detail::ReadFromMemory, &error);
    if (!gif) {
        result.error = error;
        return result;
    }
    if (DGifSlurp(gif) == GIF_OK) {
        result.ok = true;
        result.screenWidth = gif->SWidth;
        result.screenHeight = gif->SHeight;
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& s = gif->SavedImages[i];
            GiflibImage img;
            img.left = s.ImageDesc.Left;
            img.top = s.ImageDesc.Top;
            img.width = s.ImageDesc.Width;
            img.height = s.ImageDesc.Height;
            img.interlaced = s.ImageDesc.Interlace;
            // Widened before multiplying, since 65535 x 65535 does not fit in a 32-bit int.
            const std::size_t pixels = static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height);
            if (s.RasterBits) img.indices.assign(s.RasterBits, s.RasterBits + pixels);
            // An image's own map takes precedence over the global one.
            const ColorMapObject* map = s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap : gif->SColorMap;
            if (map) {
                for (int c = 0; c < map->ColorCount; ++c) {
                    img.colours.insert(img.colours.end(),
                                       {map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue});
                }
            }
            img.hasGcb = DGifSavedExtensionToGCB(gif, i, &img.gcb) == GIF_OK;
            result.images.push_back(std::move(img));
        }
    } else {
        // Must be read before the close below, which frees the handle.
        result.error = gif->Error;
    }
    DGifCloseFile(gif, &error);
    return result;
}

inline GiflibResult DecodeWithGiflib(const std::vector<uint8_t>& bytes) {
    return DecodeWithGiflib(bytes.data(), bytes.size());
}

// One frame for EncodeWithGiflib.
struct GiflibFrame {
    int left = 0, top = 0, width = 1, height = 1;
    std::vector<uint8_t> indices;   // width x height
    // giflib makes maps only for powers of two; for other sizes it returns null and the image
    // falls back to the global map.
    int localColours = 0;           // 0: use the global map; otherwise a local map of this size (2..256)
    bool withGcb = true;
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    bool interlaced = false;
};

// A GIF89a stream with a 256-colour global map, written by giflib.
inline std::vector<uint8_t> EncodeWithGiflib(int screenWidth, int screenHeight, const std::vector<GiflibFrame>& frames) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, detail::WriteToVector, &error);
    if (!gif) return {};
    EGifSetGifVersion(gif, true);
    std::vector<GifColorType> colours(256);
    // The blue value wraps modulo 256: entry 40 is (40, 215, 24), as 280 - 256 = 24. Local maps
    // reuse the first entries of this table.
    for (int i = 0; i < 256; ++i) colours[static_cast<std::size_t>(i)] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
    ColorMapObject* global = GifMakeMapObject(256, colours.data());
    bool ok = EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, 0, global) == GIF_OK;
    for (const GiflibFrame& f : frames) {
        if (!ok) break;
        if (f.withGcb) {
            GifByteType ext[4];
            EGifGCBToExtension(&f.gcb, ext);
            ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK;
        }
        ColorMapObject* local = f.localColours ? GifMakeMapObject(f.localColours, colours.data()) : nullptr;
        // giflib 5.2 forgets, without freeing it, the previous image's local map
        // when the next image has none; free it here.
        if (!local && gif->Image.ColorMap) {
            GifFreeMapObject(gif->Image.ColorMap);
            gif->Image.ColorMap = nullptr;
        }
        ok = ok && EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local) == GIF_OK;
        // Interlaced images are written in pass order.
        static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        std::vector<uint8_t> row;
        const int passes = f.interlaced ? 4 : 1;
        for (int pass = 0; ok && pass < passes; ++pass) {
            const int y0 = f.interlaced ? kStart[pass] : 0, dy = f.interlaced ? kStep[pass] : 1;
            for (int y = y0; ok && y < f.height; y += dy) {
                // EGifPutLine takes a mutable line and may mask its pixels, so it gets a copy of
                // the const frame's row.
                row.assign(f.indices.begin() + y * f.width, f.indices.begin() + (y + 1) * f.width);
                ok = EGifPutLine(gif, row.data(), f.width) == GIF_OK;
            }
        }
        // giflib keeps its own copy of the map, so this one is released whether or not the writes
        // succeeded.
        if (local) GifFreeMapObject(local);
    }
    // The close comes first in the expression so that it runs even after an earlier failure; it
    // also writes the trailer.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(global);
    return ok ? out : std::vector<uint8_t>{};
}

}  // namespace anigif::test
