#pragma once
// Pixel access and the geometry of one blit, shared by the plain and the
// HALFTONE blit paths.
//
// Colour destinations (24 and 32 bits) work on 32-bit pixel values (blue,
// green, red, reserved). Every source pixel is taken with the reserved byte
// 0xFF, so into a 32-bit target SRCCOPY writes 0xFF there, SRCAND keeps the
// target's byte and SRCPAINT sets it to 0xFF: AND and OR apply to all four
// bytes with the source's reserved byte counted as 0xFF.

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/soft/SoftGdi.h"

namespace anigif::platform::soft {

enum class Rop : uint8_t { Copy, And, Or };

// Rows of a source, addressed by logical row (0 = top) and by column minus
// xShift. Either the bitmap itself or a private copy of the rows a blit
// reads, when source and destination are the same bitmap.
struct SourceRows {
    const uint8_t* first = nullptr;  // row y0
    std::ptrdiff_t step = 0;         // bytes from row y to row y + 1
    int32_t y0 = 0;
    int32_t xShift = 0;
    const uint8_t* Row(int32_t y) const { return first + (y - y0) * step; }
};

template <int SB>
inline uint32_t FetchColour(const uint8_t* s, int32_t x, const uint32_t* lut) {
    if constexpr (SB == 1) {
        return lut[(s[x >> 3] >> (7 - (x & 7))) & 1];
    } else if constexpr (SB == 8) {
        return lut[s[x]];
    } else if constexpr (SB == 24) {
        const uint8_t* p = s + 3 * x;
        return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | kOpaque;
    } else {
        uint32_t v;
        std::memcpy(&v, s + 4 * x, 4);
        return v | kOpaque;
    }
}

template <int DB, Rop R>
inline void StoreColour(uint8_t* d, uint32_t c) {
    if constexpr (DB == 24) {
        const uint8_t b = static_cast<uint8_t>(c), g = static_cast<uint8_t>(c >> 8),
                      r = static_cast<uint8_t>(c >> 16);
        if constexpr (R == Rop::Copy) {
            d[0] = b, d[1] = g, d[2] = r;
        } else if constexpr (R == Rop::And) {
            d[0] &= b, d[1] &= g, d[2] &= r;
        } else {
            d[0] |= b, d[1] |= g, d[2] |= r;
        }
    } else {
        uint32_t v;
        if constexpr (R == Rop::Copy) {
            v = c;
        } else {
            std::memcpy(&v, d, 4);
            v = R == Rop::And ? (v & c) : (v | c);
        }
        std::memcpy(d, &v, 4);
    }
}

// One axis of a blit after normalisation: destination pixels d0 .. d0+dn-1
// take source samples 0 .. n-1, sample k being source pixel o + dir*k.
// Destination pixel i (0-based in the run) samples floor((i + 0.5) * n / dn).
struct Axis {
    int32_t d0 = 0;
    int64_t dn = 0;
    int64_t o = 0;
    int dir = 1;
    int64_t n = 0;
    // Destination run [lo, hi) whose samples fall inside both bitmaps.
    int64_t lo = 0, hi = 0;
    // Samples whose pixels lie inside the source bitmap.
    int64_t kmin = 0, kmax = -1;

    int64_t Sample(int64_t i) const {
        if (n == dn) return i;  // the common unstretched axis, without the wide division
        return static_cast<int64_t>((static_cast<__int128>(2 * i + 1) * n) / (2 * static_cast<__int128>(dn)));
    }
    int64_t Pixel(int64_t k) const { return o + dir * k; }
    bool Stretched() const { return n != dn; }
};

// The colours of a 1 or 8-bit source as a colour destination draws them:
// 32-bit pixels, and for an 8-bit source the same colours as four planes of
// bytes (blue, green, red, reserved), in which byte permutes look up 64
// indices at once. The rows VectorRow and VectorOverRow choose for 8-bit
// sources are handed `colours` of such a table, planes filled wherever the
// wide rows run (HaveWideRows), the only rows that read them.
struct ColourTable {
    uint32_t colours[256];
    alignas(64) uint8_t planes[4][256];
    void FillPlanes() {
        for (int i = 0; i < 256; ++i)
            for (int p = 0; p < 4; ++p) planes[p][i] = static_cast<uint8_t>(colours[i] >> (8 * p));
    }
};
// The table whose colours these are (colours is its first member).
inline const ColourTable& TableOf(const uint32_t* colours) { return *reinterpret_cast<const ColourTable*>(colours); }

// One destination row of a colour blit: count pixels from source column sx0
// on (a forward walk) or from the columns xmap lists, through lut for 1 and
// 8-bit sources.
using ColourRowFn = void (*)(uint8_t* d, const uint8_t* s, int32_t count, int32_t sx0, const int32_t* xmap,
                             const uint32_t* lut);

// Forward, unstretched rows in SSE4.1 for the blits every paint is made of
// (8-bit into 24 and 32 bits, 24, 32 and 1-bit into 32 bits), or null when
// there is no such row or the processor lacks the instructions.
ColourRowFn VectorRow(int srcBpp, int dstBpp, Rop rop);

// The same rows where AVX-512 with byte permutes (VBMI) is there: 8-bit into
// 32 bits, plain and keyed; null otherwise.
ColourRowFn WideRow(int srcBpp, int dstBpp, Rop rop);
bool HaveWideRows();
// Tests set this false to run the SSE4.1 rows on a machine that has the wide ones.
void AllowWideRows(bool allowed);

// Scratch storage reused across calls so the blits allocate nothing once warm.
template <typename T>
T* Scratch(std::vector<T>& v, std::size_t n) {
    if (v.size() < n) v.resize(n);
    return v.data();
}

// The HALFTONE path for colour destinations: area averaging where an axis
// shrinks, bilinear where it grows, the exact pixels where it keeps its size.
void HalftoneBlit(const Dib& dst, const Axis& ax, const Axis& ay, const SourceRows& src, int srcBpp,
                  const uint32_t* lut, Rop rop);

// ---- Alpha blending ----------------------------------------------------------
//
// Sources are read as premultiplied 32-bit pixels (blue, green, red, alpha):
// 8-bit ones through a table of such pixels, 32-bit ones as they are (or with
// alpha 255 when the blend ignores their alpha), 1 and 24-bit ones opaque.
// Each lands over the destination: per channel d = s + d * (255 - sa) / 255,
// rounded, the source first scaled by a constant alpha (255 leaves it).

// A premultiplied pixel scaled by a constant alpha c / 255, rounded per channel.
inline uint32_t ScaleAlpha(uint32_t p, uint32_t c) {
    if (c == 255) return p;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t v = ((p >> shift) & 0xFF) * c + 128;
        out |= ((v + (v >> 8)) >> 8) << shift;
    }
    return out;
}

// x / 255 rounded to nearest, exact for 0 <= x <= 255 * 255.
inline uint32_t Div255(uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// A premultiplied source pixel over a destination pixel, DB bits (24 or 32).
template <int DB>
inline void StoreOver(uint8_t* d, uint32_t s) {
    const uint32_t keep = 255 - (s >> 24);
    constexpr int channels = DB / 8;
    if (keep == 0) {
        std::memcpy(d, &s, channels);
        return;
    }
    if (keep == 255 && (s & (DB == 32 ? 0xFFFFFFFFu : 0x00FFFFFFu)) == 0) return;
    for (int k = 0; k < channels; ++k) {
        const uint32_t v = ((s >> (8 * k)) & 0xFF) + Div255(d[k] * keep);
        d[k] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
}

template <int SB>
inline uint32_t FetchPremultiplied(const uint8_t* s, int32_t x, const uint32_t* lut, bool pixelAlpha) {
    if constexpr (SB == 32) {
        uint32_t v;
        std::memcpy(&v, s + 4 * x, 4);
        return pixelAlpha ? v : v | kOpaque;
    } else {
        return FetchColour<SB>(s, x, lut);  // the table already carries alpha; 24 bits are opaque
    }
}

// What an alpha blend reads its source through.
struct OverSource {
    // The premultiplied colours of a 1 or 8-bit source, scaled by the
    // constant alpha already (table.colours; the planes for an 8-bit one).
    ColourTable table;
    uint32_t constantAlpha = 255;  // scales 24 and 32-bit sources
    // An 8-bit source whose table is opaque throughout but for at most one
    // entry of transparent black (a GIF frame's table): that entry (-1 for
    // none); its rows are a choice per pixel, not a blend. kMixedTable else.
    static constexpr int32_t kMixedTable = -2;
    int32_t keyIndex = kMixedTable;
};

// One destination row of an alpha blend, the same walk as ColourRowFn.
using OverRowFn = void (*)(uint8_t* d, const uint8_t* s, int32_t count, int32_t sx0, const int32_t* xmap,
                           const OverSource& src);

// Forward, unstretched rows of 8 and 32-bit sources over 32-bit destinations
// without a constant alpha, in SSE4.1; null when there is no such row or the
// processor lacks the instructions. pixelAlpha: a 32-bit source's own alpha
// counts (otherwise it is opaque). keyed: an 8-bit source with a keyIndex.
OverRowFn VectorOverRow(int srcBpp, int dstBpp, bool pixelAlpha, bool keyed);
// The keyed 8-bit row and the 32-bit row over 32 bits with AVX-512; null
// without it.
OverRowFn WideOverRow(int srcBpp, int dstBpp, bool pixelAlpha, bool keyed);

// The HALFTONE path of an alpha blend: the premultiplied source filtered as
// HalftoneBlit filters colours, alpha as a fourth channel, then laid over the
// destination. constantAlpha scales the filtered source.
void HalftoneAlphaBlit(const Dib& dst, const Axis& ax, const Axis& ay, const SourceRows& src, int srcBpp,
                       const uint32_t* lut, bool pixelAlpha, uint32_t constantAlpha);

}  // namespace anigif::platform::soft
