// The rows that turn colour indices into 32-bit pixels, 64 indices at a time,
// where the processor has AVX-512 with byte permutes (VBMI), chosen at run
// time: a frame drawn opaque into the canvas or a surface, and a frame drawn
// through a table with one transparent entry (the frame's own) over it; and
// the copy of an opaque canvas to a surface, sixteen pixels at a time.
//
// The table is looked up as four planes of 256 bytes, each held in four
// registers: two two-register byte permutes take the low seven bits of each
// index, its top bit picks between them. The four planes are then woven into
// pixels (blue, green, red, reserved); the weave works inside 128-bit lanes,
// so a last shuffle puts the pixels of each lane back in order.

#include "platform/soft/Raster.h"

#include <atomic>

#if defined(__x86_64__)
#include <immintrin.h>
#define ANIGIF_WIDE_ROWS 1
#endif

namespace anigif::platform::soft {

#if ANIGIF_WIDE_ROWS
namespace {

#define WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))

struct Planes {
    __m512i p[4][4];  // plane, quarter of the table
};

WIDE_TARGET inline void LoadPlanes(Planes& t, const ColourTable& table) {
    for (int plane = 0; plane < 4; ++plane)
        for (int q = 0; q < 4; ++q) t.p[plane][q] = _mm512_load_si512(table.planes[plane] + 64 * q);
}

// The pixels of 64 indices, in four registers of sixteen, in order.
WIDE_TARGET inline void Lookup64(const Planes& t, __m512i indices, __m512i out[4]) {
    const __mmask64 high = _mm512_movepi8_mask(indices);
    __m512i plane[4];
    for (int p = 0; p < 4; ++p) {
        const __m512i low = _mm512_permutex2var_epi8(t.p[p][0], indices, t.p[p][1]);
        const __m512i top = _mm512_permutex2var_epi8(t.p[p][2], indices, t.p[p][3]);
        plane[p] = _mm512_mask_blend_epi8(high, low, top);
    }
    const __m512i bgLow = _mm512_unpacklo_epi8(plane[0], plane[1]), bgHigh = _mm512_unpackhi_epi8(plane[0], plane[1]);
    const __m512i raLow = _mm512_unpacklo_epi8(plane[2], plane[3]), raHigh = _mm512_unpackhi_epi8(plane[2], plane[3]);
    // Lane l of x0 holds pixels 16l .. 16l+3, of x1 16l+4 .., of x2 16l+8 .., of x3 16l+12 ...
    const __m512i x0 = _mm512_unpacklo_epi16(bgLow, raLow), x1 = _mm512_unpackhi_epi16(bgLow, raLow);
    const __m512i x2 = _mm512_unpacklo_epi16(bgHigh, raHigh), x3 = _mm512_unpackhi_epi16(bgHigh, raHigh);
    // Pairs of lanes first (a: lanes 0 and 1 of x0 and x1 in turn, b: lanes 2
    // and 3), then each output's four lanes from two pairs.
    const __m512i evenLanes = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
    const __m512i oddLanes = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
    const __m512i lowHalves = _mm512_setr_epi64(0, 1, 2, 3, 8, 9, 10, 11);
    const __m512i highHalves = _mm512_setr_epi64(4, 5, 6, 7, 12, 13, 14, 15);
    const __m512i a = _mm512_permutex2var_epi64(x0, evenLanes, x1), b = _mm512_permutex2var_epi64(x0, oddLanes, x1);
    const __m512i c = _mm512_permutex2var_epi64(x2, evenLanes, x3), d = _mm512_permutex2var_epi64(x2, oddLanes, x3);
    out[0] = _mm512_permutex2var_epi64(a, lowHalves, c);
    out[1] = _mm512_permutex2var_epi64(a, highHalves, c);
    out[2] = _mm512_permutex2var_epi64(b, lowHalves, d);
    out[3] = _mm512_permutex2var_epi64(b, highHalves, d);
}

// The pixels of the last, short block of a row: a mask of its first n.
WIDE_TARGET inline __mmask64 FirstOf(int32_t n) { return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1; }

WIDE_TARGET void Copy8To32(uint8_t* d, const uint8_t* s, int32_t count, int32_t sx0, const int32_t*,
                           const uint32_t* lut) {
    Planes t;
    LoadPlanes(t, TableOf(lut));
    s += sx0;
    for (int32_t i = 0; i < count; i += 64, s += 64, d += 256) {
        // A short last block reads and writes only its own pixels.
        const __mmask64 inRow = FirstOf(count - i);
        __m512i pixels[4];
        Lookup64(t, _mm512_maskz_loadu_epi8(inRow, s), pixels);
        for (int k = 0; k < 4; ++k)
            _mm512_mask_storeu_epi32(d + 64 * k, static_cast<__mmask16>(inRow >> (16 * k)), pixels[k]);
    }
}

// A canvas presented: sixteen pixels a block, the reserved byte set as for
// every source pixel.
WIDE_TARGET void Copy32To32(uint8_t* d, const uint8_t* s, int32_t count, int32_t sx0, const int32_t*,
                            const uint32_t*) {
    s += 4 * sx0;
    const __m512i opaque = _mm512_set1_epi32(static_cast<int>(kOpaque));
    for (int32_t i = 0; i < count; i += 16, s += 64, d += 64) {
        const __mmask16 inRow = count - i >= 16 ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << (count - i)) - 1);
        _mm512_mask_storeu_epi32(d, inRow, _mm512_or_si512(_mm512_maskz_loadu_epi32(inRow, s), opaque));
    }
}

// A pixel of the table's transparent entry leaves the destination as it is
// (the store skips it); every other pixel is its opaque colour.
WIDE_TARGET void Keyed8To32(uint8_t* d, const uint8_t* s, int32_t count, int32_t sx0, const int32_t*,
                            const OverSource& src) {
    Planes t;
    LoadPlanes(t, src.table);
    s += sx0;
    const bool any = src.keyIndex >= 0;
    const __m512i key = _mm512_set1_epi8(static_cast<char>(any ? src.keyIndex : 0));
    for (int32_t i = 0; i < count; i += 64, s += 64, d += 256) {
        const __mmask64 inRow = FirstOf(count - i);
        const __m512i indices = _mm512_maskz_loadu_epi8(inRow, s);
        const __mmask64 shown = any ? inRow & ~_mm512_cmpeq_epi8_mask(indices, key) : inRow;
        if (shown == 0) continue;
        __m512i pixels[4];
        Lookup64(t, indices, pixels);
        for (int k = 0; k < 4; ++k)
            _mm512_mask_storeu_epi32(d + 64 * k, static_cast<__mmask16>(shown >> (16 * k)), pixels[k]);
    }
}

// A canvas with transparent places presented: composed unscaled, its pixels
// are transparent black or opaque, and sixteen such are laid over the
// destination by one masked store; a block holding anything else (the
// blend of a halftone) takes the rule pixel by pixel.
template <bool PixelAlpha>
WIDE_TARGET void Over32To32(uint8_t* d, const uint8_t* s, int32_t count, int32_t sx0, const int32_t*,
                            const OverSource&) {
    s += 4 * sx0;
    const __m512i opaque = _mm512_set1_epi32(static_cast<int>(kOpaque));
    for (int32_t i = 0; i < count; i += 16, s += 64, d += 64) {
        const int32_t n = count - i >= 16 ? 16 : count - i;
        const __mmask16 inRow = n == 16 ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << n) - 1);
        __m512i src = _mm512_maskz_loadu_epi32(inRow, s);
        if (!PixelAlpha) src = _mm512_or_si512(src, opaque);
        const __mmask16 full = _mm512_mask_cmpeq_epu32_mask(inRow, _mm512_and_si512(src, opaque), opaque);
        const __mmask16 empty = _mm512_mask_cmpeq_epi32_mask(inRow, src, _mm512_setzero_si512());
        if ((full | empty) == inRow) {
            _mm512_mask_storeu_epi32(d, full, src);
            continue;
        }
        for (int32_t k = 0; k < n; ++k) StoreOver<32>(d + 4 * k, FetchPremultiplied<32>(s, k, nullptr, PixelAlpha));
    }
}

}  // namespace

namespace {
std::atomic<bool> gWideRowsAllowed{true};
}  // namespace

bool HaveWideRows() {
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vbmi");
    return have && gWideRowsAllowed.load(std::memory_order_relaxed);
}

void AllowWideRows(bool allowed) { gWideRowsAllowed.store(allowed, std::memory_order_relaxed); }

ColourRowFn WideRow(int srcBpp, int dstBpp, Rop rop) {
    if (!HaveWideRows() || dstBpp != 32 || rop != Rop::Copy) return nullptr;
    if (srcBpp == 8) return &Copy8To32;
    if (srcBpp == 32) return &Copy32To32;
    return nullptr;
}

OverRowFn WideOverRow(int srcBpp, int dstBpp, bool pixelAlpha, bool keyed) {
    if (!HaveWideRows() || dstBpp != 32) return nullptr;
    if (srcBpp == 8 && keyed) return &Keyed8To32;
    if (srcBpp == 32) return pixelAlpha ? &Over32To32<true> : &Over32To32<false>;
    return nullptr;
}

#else

bool HaveWideRows() { return false; }
void AllowWideRows(bool) {}
ColourRowFn WideRow(int, int, Rop) { return nullptr; }
OverRowFn WideOverRow(int, int, bool, bool) { return nullptr; }

#endif

}  // namespace anigif::platform::soft
