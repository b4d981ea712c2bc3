// HALFTONE stretching into 24 and 32-bit bitmaps.
//
// Separable resampling in fixed point: along an axis that shrinks, each target
// pixel averages the source pixels its footprint covers, weighted by the
// covered fraction; along an axis that grows, it interpolates linearly between
// the two nearest source pixels; an axis that keeps its size takes the pixels
// as they are. The weights of one target pixel add up to exactly 1, so a
// footprint of one colour gives that colour back exactly. SRCAND and SRCPAINT
// combine the filtered source with the target bit by bit: a footprint that is
// all white under AND, or all black under OR, leaves the target untouched, and
// an all-black AND footprint clears it, so masked two-pass draws stay exact
// wherever the mask is uniform. Mixed footprints at a mask's edge blend in the
// filtered grey.

#include <algorithm>

#include "platform/soft/Raster.h"

namespace platform::soft {
namespace {

constexpr int kWeightBits = 14;
constexpr int32_t kOne = 1 << kWeightBits;
// Horizontal results keep 8 fraction bits: 255 << 8 fits in 16 bits.
constexpr int kKeepShift = kWeightBits - 8;

// Taps of every target pixel along one axis: pixels and weights of target i are
// entries first[i] .. first[i+1]-1.
struct Taps {
    std::vector<int32_t> first, pixel, weight;
    void Clear() {
        first.clear();
        pixel.clear();
        weight.clear();
    }
};

void Push(Taps& t, const Axis& a, int64_t k, int32_t w, int32_t shift, std::size_t begin) {
    if (w <= 0) return;
    k = std::clamp(k, a.kmin, a.kmax);
    const int32_t p = static_cast<int32_t>(a.Pixel(k) - shift);
    if (t.pixel.size() > begin && t.pixel.back() == p) {
        t.weight.back() += w;
    } else {
        t.pixel.push_back(p);
        t.weight.push_back(w);
    }
}

void BuildTaps(const Axis& a, int32_t shift, Taps& t) {
    t.Clear();
    for (int64_t i = a.lo; i < a.hi; ++i) {
        const std::size_t begin = t.pixel.size();
        t.first.push_back(static_cast<int32_t>(begin));
        if (a.n == a.dn) {
            Push(t, a, i, kOne, shift, begin);
        } else if (a.n > a.dn) {
            // Target i covers [i*n, (i+1)*n) and sample k covers [k*dn, (k+1)*dn), in units of 1/dn.
            const int64_t a0 = i * a.n, a1 = (i + 1) * a.n;
            int32_t sum = 0;
            for (int64_t k = a0 / a.dn; k * a.dn < a1; ++k) {
                const int64_t overlap = std::min((k + 1) * a.dn, a1) - std::max(k * a.dn, a0);
                const auto w = static_cast<int32_t>(overlap * kOne / a.n);
                sum += w;
                Push(t, a, k, w, shift, begin);
            }
            // Rounding leftovers go to the heaviest tap, so the weights add up to one exactly.
            auto heaviest = std::max_element(t.weight.begin() + static_cast<std::ptrdiff_t>(begin), t.weight.end());
            *heaviest += kOne - sum;
        } else {
            // Centre of target i in sample space: ((2i+1) n - dn) / (2 dn).
            const int64_t num = (2 * i + 1) * a.n - a.dn, den = 2 * a.dn;
            const int64_t k0 = num >= 0 ? num / den : -((-num + den - 1) / den);
            const int64_t rem = num - k0 * den;
            const auto w1 = static_cast<int32_t>((rem * kOne + den / 2) / den);
            Push(t, a, k0, kOne - w1, shift, begin);
            Push(t, a, k0 + 1, w1, shift, begin);
        }
    }
    t.first.push_back(static_cast<int32_t>(t.pixel.size()));
}

using FetchRowFn = void (*)(uint32_t* out, const uint8_t* s, int32_t x0, int32_t n, const uint32_t* lut);

template <int SB>
void FetchRow(uint32_t* out, const uint8_t* s, int32_t x0, int32_t n, const uint32_t* lut) {
    for (int32_t i = 0; i < n; ++i) out[i] = FetchColour<SB>(s, x0 + i, lut);
}

using StoreRowFn = void (*)(uint8_t* d, const uint32_t* colours, int32_t n);

template <int DB, Rop R>
void StoreRow(uint8_t* d, const uint32_t* colours, int32_t n) {
    for (int32_t i = 0; i < n; ++i) StoreColour<DB, R>(d + i * (DB / 8), colours[i]);
}

template <int DB>
StoreRowFn PickStore(Rop r) {
    switch (r) {
        case Rop::Copy: return &StoreRow<DB, Rop::Copy>;
        case Rop::And: return &StoreRow<DB, Rop::And>;
        default: return &StoreRow<DB, Rop::Or>;
    }
}

thread_local Taps tH, tV;
thread_local std::vector<uint32_t> tSource, tColours, tAccumulator;
thread_local std::vector<uint16_t> tFiltered;

}  // namespace

void HalftoneBlit(const Dib& dst, const Axis& ax, const Axis& ay, const SourceRows& src, int srcBpp,
                  const uint32_t* lut, Rop rop) {
    BuildTaps(ax, src.xShift, tH);
    BuildTaps(ay, 0, tV);
    const auto count = static_cast<int32_t>(ax.hi - ax.lo);
    const auto values = static_cast<std::size_t>(count) * 3;

    const auto [minPixel, maxPixel] = std::minmax_element(tH.pixel.begin(), tH.pixel.end());
    const int32_t x0 = *minPixel;
    const int32_t span = *maxPixel - x0 + 1;

    FetchRowFn fetch = srcBpp == 1 ? &FetchRow<1> : srcBpp == 8 ? &FetchRow<8> : srcBpp == 24 ? &FetchRow<24>
                                                                                               : &FetchRow<32>;
    StoreRowFn store = dst.bpp == 24 ? PickStore<24>(rop) : PickStore<32>(rop);

    uint32_t* source = Scratch(tSource, static_cast<std::size_t>(span));
    uint32_t* colours = Scratch(tColours, static_cast<std::size_t>(count));
    uint32_t* acc = Scratch(tAccumulator, values);
    // Two horizontally filtered rows, by parity of the source row: adjacent
    // target rows share at most their boundary rows, which stay cached.
    uint16_t* filtered = Scratch(tFiltered, values * 2);
    int64_t cachedRow[2] = {INT64_MIN, INT64_MIN};

    const int32_t* hFirst = tH.first.data();
    const int32_t* hPixel = tH.pixel.data();
    const int32_t* hWeight = tH.weight.data();

    auto filteredRow = [&](int32_t y) -> const uint16_t* {
        const int slot = y & 1;
        uint16_t* out = filtered + static_cast<std::size_t>(slot) * values;
        if (cachedRow[slot] == y) return out;
        cachedRow[slot] = y;
        fetch(source, src.Row(y), x0, span, lut);
        for (int32_t i = 0; i < count; ++i) {
            uint32_t b = 0, g = 0, r = 0;
            for (int32_t t = hFirst[i]; t < hFirst[i + 1]; ++t) {
                const uint32_t c = source[hPixel[t] - x0];
                const auto w = static_cast<uint32_t>(hWeight[t]);
                b += w * (c & 0xFF);
                g += w * ((c >> 8) & 0xFF);
                r += w * ((c >> 16) & 0xFF);
            }
            constexpr uint32_t half = 1u << (kKeepShift - 1);
            out[3 * i] = static_cast<uint16_t>((b + half) >> kKeepShift);
            out[3 * i + 1] = static_cast<uint16_t>((g + half) >> kKeepShift);
            out[3 * i + 2] = static_cast<uint16_t>((r + half) >> kKeepShift);
        }
        return out;
    };

    const int dstBytes = dst.bpp / 8;
    const auto dx = static_cast<int32_t>(ax.d0 + ax.lo);
    for (int64_t j = 0; j < ay.hi - ay.lo; ++j) {
        std::fill_n(acc, values, 0u);
        for (int32_t t = tV.first[j]; t < tV.first[j + 1]; ++t) {
            const uint16_t* h = filteredRow(tV.pixel[t]);
            const auto w = static_cast<uint32_t>(tV.weight[t]);
            for (std::size_t v = 0; v < values; ++v) acc[v] += w * h[v];
        }
        constexpr uint32_t half = 1u << (kWeightBits + 8 - 1);
        constexpr int shift = kWeightBits + 8;
        for (int32_t i = 0; i < count; ++i) {
            colours[i] = ((acc[3 * i] + half) >> shift) | (((acc[3 * i + 1] + half) >> shift) << 8) |
                         (((acc[3 * i + 2] + half) >> shift) << 16) | kOpaque;
        }
        store(dst.Row(static_cast<int32_t>(ay.d0 + ay.lo + j)) + dx * dstBytes, colours, count);
    }
}

}  // namespace platform::soft
