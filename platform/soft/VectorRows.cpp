// The row loops of a plain paint in SSE4.1, chosen at run time: eight or
// sixteen pixels per step, the same values as the scalar rows in Blit.cpp;
// and the rows of the alpha blends a paint is made of.
//
// 24-bit pixels are spread to 32 bits with one byte shuffle per four pixels;
// table colours are packed from 32 to 24 bits the other way round. AND and OR
// work on whole 16-byte blocks of the destination, which hold whole pixels
// only, so no block is read back before the previous one is stored.

#include "platform/soft/Raster.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ANIGIF_VECTOR_ROWS 1
#endif

namespace anigif::platform::soft {

#if ANIGIF_VECTOR_ROWS
namespace {

#define VECTOR_TARGET __attribute__((target("sse4.1")))

template <Rop R>
VECTOR_TARGET inline void Put(uint8_t* d, __m128i v) {
    auto* out = reinterpret_cast<__m128i*>(d);
    if constexpr (R == Rop::And) v = _mm_and_si128(_mm_loadu_si128(out), v);
    if constexpr (R == Rop::Or) v = _mm_or_si128(_mm_loadu_si128(out), v);
    _mm_storeu_si128(out, v);
}

// Four table colours as one block of 32-bit pixels.
VECTOR_TARGET inline __m128i Colours(const uint8_t* s, const uint32_t* lut) {
    return _mm_setr_epi32(static_cast<int>(lut[s[0]]), static_cast<int>(lut[s[1]]), static_cast<int>(lut[s[2]]),
                          static_cast<int>(lut[s[3]]));
}

template <Rop R>
VECTOR_TARGET void Row24To32(uint8_t* d, const uint8_t* s, int32_t count, int32_t sx0, const int32_t*,
                             const uint32_t*) {
    s += 3 * sx0;
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(kOpaque));
    int32_t i = 0;
    for (; i + 16 <= count; i += 16, s += 48, d += 64) {
        // 48 source bytes, read as exactly three blocks.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        Put<R>(d, _mm_or_si128(_mm_shuffle_epi8(a, spread), opaque));
        Put<R>(d + 16, _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread), opaque));
        Put<R>(d + 32, _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread), opaque));
        Put<R>(d + 48, _mm_or_si128(_mm_shuffle_epi8(_mm_srli_si128(c, 4), spread), opaque));
    }
    for (; i < count; ++i, s += 3, d += 4) StoreColour<32, R>(d, FetchColour<24>(s, 0, nullptr));
}

template <Rop R>
VECTOR_TARGET void Row8To32(uint8_t* d, const uint8_t* s, int32_t count, int32_t sx0, const int32_t*,
                            const uint32_t* lut) {
    s += sx0;
    int32_t i = 0;
    for (; i + 16 <= count; i += 16, s += 16, d += 64) {
        for (int k = 0; k < 4; ++k) Put<R>(d + 16 * k, Colours(s + 4 * k, lut));
    }
    // Narrow frames are mostly the tail: it too goes four pixels a step.
    for (; i + 4 <= count; i += 4, s += 4, d += 16) Put<R>(d, Colours(s, lut));
    for (; i < count; ++i, ++s, d += 4) StoreColour<32, R>(d, lut[*s]);
}

template <Rop R>
VECTOR_TARGET void Row8To24(uint8_t* d, const uint8_t* s, int32_t count, int32_t sx0, const int32_t*,
                            const uint32_t* lut) {
    s += sx0;
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int32_t i = 0;
    for (; i + 16 <= count; i += 16, s += 16, d += 48) {
        // Four blocks of four pixels, twelve bytes each, laid end to end as
        // three blocks of sixteen bytes.
        const __m128i q0 = _mm_shuffle_epi8(Colours(s, lut), pack);
        const __m128i q1 = _mm_shuffle_epi8(Colours(s + 4, lut), pack);
        const __m128i q2 = _mm_shuffle_epi8(Colours(s + 8, lut), pack);
        const __m128i q3 = _mm_shuffle_epi8(Colours(s + 12, lut), pack);
        Put<R>(d, _mm_or_si128(q0, _mm_slli_si128(q1, 12)));
        Put<R>(d + 16, _mm_or_si128(_mm_srli_si128(q1, 4), _mm_slli_si128(q2, 8)));
        Put<R>(d + 32, _mm_or_si128(_mm_srli_si128(q2, 8), _mm_slli_si128(q3, 4)));
    }
    for (; i < count; ++i, ++s, d += 3) StoreColour<24, R>(d, lut[*s]);
}

// A 1-bit row (the mask, when a paint presents it) into 32 bits: each source
// byte picks between the two table colours for eight pixels.
template <Rop R>
VECTOR_TARGET void Row1To32(uint8_t* d, const uint8_t* s, int32_t count, int32_t sx0, const int32_t*,
                            const uint32_t* lut) {
    int32_t i = 0;
    for (; i < count && ((sx0 + i) & 7) != 0; ++i) StoreColour<32, R>(d + 4 * i, FetchColour<1>(s, sx0 + i, lut));
    const __m128i off = _mm_set1_epi32(static_cast<int>(lut[0])), on = _mm_set1_epi32(static_cast<int>(lut[1]));
    const __m128i high = _mm_setr_epi32(0x80, 0x40, 0x20, 0x10), low = _mm_setr_epi32(0x08, 0x04, 0x02, 0x01);
    for (; i + 8 <= count; i += 8) {
        const __m128i byte = _mm_set1_epi32(s[(sx0 + i) >> 3]);
        const __m128i first = _mm_cmpeq_epi32(_mm_and_si128(byte, high), high);
        const __m128i second = _mm_cmpeq_epi32(_mm_and_si128(byte, low), low);
        Put<R>(d + 4 * i, _mm_blendv_epi8(off, on, first));
        Put<R>(d + 4 * i + 16, _mm_blendv_epi8(off, on, second));
    }
    for (; i < count; ++i) StoreColour<32, R>(d + 4 * i, FetchColour<1>(s, sx0 + i, lut));
}

// 32-bit rows into 32-bit ones (a canvas presented where it is all opaque):
// whole blocks, the reserved byte set as for every source pixel.
template <Rop R>
VECTOR_TARGET void Row32To32(uint8_t* d, const uint8_t* s, int32_t count, int32_t sx0, const int32_t*,
                             const uint32_t*) {
    s += 4 * sx0;
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(kOpaque));
    int32_t i = 0;
    for (; i + 8 <= count; i += 8, s += 32, d += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        Put<R>(d, _mm_or_si128(a, opaque));
        Put<R>(d + 16, _mm_or_si128(b, opaque));
    }
    for (; i < count; ++i, s += 4, d += 4) StoreColour<32, R>(d, FetchColour<32>(s, 0, nullptr));
}

template <Rop R>
ColourRowFn Pick(int srcBpp, int dstBpp) {
    if (srcBpp == 32 && dstBpp == 32) return &Row32To32<R>;
    if (srcBpp == 1 && dstBpp == 32) return &Row1To32<R>;
    if (srcBpp == 24 && dstBpp == 32) return &Row24To32<R>;
    if (srcBpp == 8 && dstBpp == 32) return &Row8To32<R>;
    if (srcBpp == 8 && dstBpp == 24) return &Row8To24<R>;
    return nullptr;
}

bool HaveSse41() {
    static const bool have = __builtin_cpu_supports("sse4.1");
    return have;
}

// Four premultiplied source pixels over four destination pixels: each
// channel d = s + d * (255 - sa) / 255, rounded as Div255 rounds
// ((x + 128) * 257 >> 16 is the same for every x up to 255 * 255), the sum
// saturated. A block wholly opaque is a plain store; one wholly transparent
// and black leaves the destination as it is.
VECTOR_TARGET inline void Over4(uint8_t* d, __m128i src) {
    auto* out = reinterpret_cast<__m128i*>(d);
    const __m128i ones = _mm_set1_epi32(-1);
    const __m128i alpha = _mm_shuffle_epi8(src, _mm_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15));
    if (_mm_test_all_ones(_mm_cmpeq_epi8(alpha, ones))) {
        _mm_storeu_si128(out, src);
        return;
    }
    if (_mm_testz_si128(src, src)) return;
    const __m128i dst = _mm_loadu_si128(out);
    const __m128i keep = _mm_xor_si128(alpha, ones);  // 255 - alpha, per byte
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi16(128), scale = _mm_set1_epi16(257);
    __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(dst, zero), _mm_unpacklo_epi8(keep, zero));
    __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(dst, zero), _mm_unpackhi_epi8(keep, zero));
    lo = _mm_mulhi_epu16(_mm_add_epi16(lo, round), scale);
    hi = _mm_mulhi_epu16(_mm_add_epi16(hi, round), scale);
    _mm_storeu_si128(out, _mm_adds_epu8(_mm_packus_epi16(lo, hi), src));
}

// Sixteen pixels at a time where they are one index (the runs of a frame's
// transparent index above all, which leave the destination alone), four at
// a time elsewhere.
VECTOR_TARGET void Over8To32(uint8_t* d, const uint8_t* s, int32_t count, int32_t sx0, const int32_t*,
                             const OverSource& src) {
    const uint32_t* lut = src.table.colours;
    s += sx0;
    int32_t i = 0;
    for (; i + 16 <= count; i += 16, s += 16, d += 64) {
        const __m128i indices = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(indices, _mm_set1_epi8(static_cast<char>(s[0])))) == 0xFFFF) {
            const uint32_t c = lut[s[0]];
            if (c == 0) continue;
            const __m128i block = _mm_set1_epi32(static_cast<int>(c));
            for (int k = 0; k < 4; ++k) Over4(d + 16 * k, block);
            continue;
        }
        for (int k = 0; k < 4; ++k) Over4(d + 16 * k, Colours(s + 4 * k, lut));
    }
    for (; i + 4 <= count; i += 4, s += 4, d += 16) Over4(d, Colours(s, lut));
    for (; i < count; ++i, ++s, d += 4) StoreOver<32>(d, lut[*s]);
}

// A frame's table: opaque colours and one transparent entry. Each pixel is
// either its colour or the destination as it was, so sixteen indices are
// compared with that entry at once: all of them it leaves the destination
// alone, none of them is a plain conversion, and only a mix takes a choice
// per pixel.
VECTOR_TARGET void Keyed8To32(uint8_t* d, const uint8_t* s, int32_t count, int32_t sx0, const int32_t*,
                              const OverSource& src) {
    const uint32_t* lut = src.table.colours;
    s += sx0;
    // No transparent entry: every index is compared with one that never comes.
    const bool any = src.keyIndex >= 0;
    const __m128i key = _mm_set1_epi8(static_cast<char>(any ? src.keyIndex : 0));
    const __m128i key32 = _mm_set1_epi32(any ? src.keyIndex : 0);
    int32_t i = 0;
    for (; i + 16 <= count; i += 16, s += 16, d += 64) {
        const __m128i hits = any ? _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), key)
                                 : _mm_setzero_si128();
        const int mask = _mm_movemask_epi8(hits);
        if (mask == 0xFFFF) continue;
        for (int k = 0; k < 4; ++k) {
            auto* out = reinterpret_cast<__m128i*>(d + 16 * k);
            const int part = (mask >> (4 * k)) & 0xF;
            if (part == 0xF) continue;
            const __m128i colours = Colours(s + 4 * k, lut);
            if (part == 0) {
                _mm_storeu_si128(out, colours);
                continue;
            }
            int32_t four;
            std::memcpy(&four, s + 4 * k, 4);
            const __m128i keep = _mm_cmpeq_epi32(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four)), key32);
            _mm_storeu_si128(out, _mm_blendv_epi8(colours, _mm_loadu_si128(out), keep));
        }
    }
    for (; i < count; ++i, ++s, d += 4) StoreOver<32>(d, lut[*s]);
}

template <bool PixelAlpha>
VECTOR_TARGET void Over32To32(uint8_t* d, const uint8_t* s, int32_t count, int32_t sx0, const int32_t*,
                              const OverSource&) {
    s += 4 * sx0;
    const __m128i opaque = _mm_set1_epi32(PixelAlpha ? 0 : static_cast<int>(kOpaque));
    int32_t i = 0;
    for (; i + 4 <= count; i += 4, s += 16, d += 16)
        Over4(d, _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), opaque));
    for (; i < count; ++i, s += 4, d += 4) StoreOver<32>(d, FetchPremultiplied<32>(s, 0, nullptr, PixelAlpha));
}

}  // namespace

OverRowFn VectorOverRow(int srcBpp, int dstBpp, bool pixelAlpha, bool keyed) {
    if (!HaveSse41() || dstBpp != 32) return nullptr;
    if (srcBpp == 8) return keyed ? &Keyed8To32 : &Over8To32;
    if (srcBpp == 32) return pixelAlpha ? &Over32To32<true> : &Over32To32<false>;
    return nullptr;
}

ColourRowFn VectorRow(int srcBpp, int dstBpp, Rop rop) {
    if (!HaveSse41()) return nullptr;
    switch (rop) {
        case Rop::Copy: return Pick<Rop::Copy>(srcBpp, dstBpp);
        case Rop::And: return Pick<Rop::And>(srcBpp, dstBpp);
        default: return Pick<Rop::Or>(srcBpp, dstBpp);
    }
}

#else

ColourRowFn VectorRow(int, int, Rop) { return nullptr; }
OverRowFn VectorOverRow(int, int, bool, bool) { return nullptr; }

#endif

}  // namespace anigif::platform::soft
