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

namespace anigif::platform::soft {
namespace {

constexpr int kWeightBits = 14;
constexpr int32_t kOne = 1 << kWeightBits;
// Horizontal results keep 8 fraction bits: 255 << 8 fits in 16 bits.
constexpr int kKeepShift = kWeightBits - 8;
// Vertical taps up to which the filtered rows of a target are kept for the next one.
constexpr int kMaxKeptRows = 64;

// Taps of every target pixel along one axis, padded to the same count k:
// target i reads pixels pixel[i*k .. i*k+k-1] with the matching weights
// (padding taps weigh 0 and repeat a real pixel).
struct Taps {
    int k = 1;
    std::vector<int32_t> pixel, weight;
    // Unpadded lists while building.
    std::vector<int32_t> first, rawPixel, rawWeight;
};

void Push(Taps& t, const Axis& a, int64_t k, int32_t w, int32_t shift, std::size_t begin) {
    if (w <= 0) return;
    k = std::clamp(k, a.kmin, a.kmax);
    const int32_t p = static_cast<int32_t>(a.Pixel(k) - shift);
    if (t.rawPixel.size() > begin && t.rawPixel.back() == p) {
        t.rawWeight.back() += w;
    } else {
        t.rawPixel.push_back(p);
        t.rawWeight.push_back(w);
    }
}

void BuildTaps(const Axis& a, int32_t shift, Taps& t) {
    t.first.clear();
    t.rawPixel.clear();
    t.rawWeight.clear();
    for (int64_t i = a.lo; i < a.hi; ++i) {
        const std::size_t begin = t.rawPixel.size();
        t.first.push_back(static_cast<int32_t>(begin));
        if (a.n == a.dn) {
            Push(t, a, i, kOne, shift, begin);
        } else if (a.n > a.dn) {
            // Target i covers [i*n, (i+1)*n) and sample k covers [k*dn, (k+1)*dn), in units of 1/dn.
            // A sample weighs the rounded share of the footprint covered up to its end, less the
            // share up to its start. The shares telescope, so the weights add up to one exactly
            // however far the footprint reaches; past kOne samples per target most of them round
            // to nothing, and the ones that carry weight are spread evenly across the footprint.
            const int64_t a0 = i * a.n, a1 = (i + 1) * a.n;
            int32_t before = 0;
            for (int64_t k = a0 / a.dn; k * a.dn < a1; ++k) {
                const int64_t covered = std::min((k + 1) * a.dn, a1) - a0;
                const auto upTo = static_cast<int32_t>((covered * kOne + a.n / 2) / a.n);
                Push(t, a, k, upTo - before, shift, begin);
                before = upTo;
            }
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
    const std::size_t n = t.first.size();
    t.first.push_back(static_cast<int32_t>(t.rawPixel.size()));
    t.k = 1;
    for (std::size_t i = 0; i < n; ++i) t.k = std::max(t.k, t.first[i + 1] - t.first[i]);
    t.pixel.assign(n * static_cast<std::size_t>(t.k), 0);
    t.weight.assign(n * static_cast<std::size_t>(t.k), 0);
    for (std::size_t i = 0; i < n; ++i) {
        for (int j = 0; j < t.k; ++j) {
            const int32_t from = std::min(t.first[i] + j, t.first[i + 1] - 1);
            t.pixel[i * t.k + j] = t.rawPixel[from];
            t.weight[i * t.k + j] = t.first[i] + j < t.first[i + 1] ? t.rawWeight[from] : 0;
        }
    }
}

// Horizontal pass over one source row: 3 channels per target pixel with 8
// fraction bits. src points at pixel x0 of the row, ps bytes per pixel (blue,
// green, red first); K is the tap count when known at compile time.
template <int K, int PS>
void FilterRow(uint16_t* __restrict out, const uint8_t* __restrict src, const int32_t* __restrict pixel,
               const int32_t* __restrict weight, int32_t count, int k) {
    const int taps = K > 0 ? K : k;
    constexpr uint32_t half = 1u << (kKeepShift - 1);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t b = half, g = half, r = half;
        for (int t = 0; t < taps; ++t) {
            const uint8_t* p = src + pixel[i * taps + t] * PS;
            const auto w = static_cast<uint32_t>(weight[i * taps + t]);
            b += w * p[0];
            g += w * p[1];
            r += w * p[2];
        }
        out[3 * i] = static_cast<uint16_t>(b >> kKeepShift);
        out[3 * i + 1] = static_cast<uint16_t>(g >> kKeepShift);
        out[3 * i + 2] = static_cast<uint16_t>(r >> kKeepShift);
    }
}

using FilterRowFn = void (*)(uint16_t*, const uint8_t*, const int32_t*, const int32_t*, int32_t, int);

template <int PS>
FilterRowFn PickFilter(int k) {
    switch (k) {
        case 1: return &FilterRow<1, PS>;
        case 2: return &FilterRow<2, PS>;
        case 3: return &FilterRow<3, PS>;
        default: return &FilterRow<0, PS>;
    }
}

// One filtered row weighed into the vertical sums; the first row starts them.
inline void AddRow(uint32_t* __restrict acc, const uint16_t* __restrict h, int32_t weight, std::size_t values,
                   bool first) {
    const auto w = static_cast<uint32_t>(weight);
    if (first) {
        for (std::size_t v = 0; v < values; ++v) acc[v] = w * h[v];
    } else if (w != 0) {
        for (std::size_t v = 0; v < values; ++v) acc[v] += w * h[v];
    }
}

// The vertical sums rounded back to 8 bits per channel and combined with the target row.
template <int DB, Rop R>
void StoreRow(uint8_t* __restrict d, const uint32_t* __restrict acc, int32_t count) {
    constexpr uint32_t half = 1u << (kWeightBits + 8 - 1);
    constexpr int shift = kWeightBits + 8;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t c = ((acc[3 * i] + half) >> shift) | (((acc[3 * i + 1] + half) >> shift) << 8) |
                           (((acc[3 * i + 2] + half) >> shift) << 16) | kOpaque;
        StoreColour<DB, R>(d + i * (DB / 8), c);
    }
}

// Vertical pass: the weighted sum of the filtered rows, rounded back to 8 bits
// per channel and combined with the target row.
template <int DB, Rop R>
void FinishRow(uint8_t* __restrict d, uint32_t* __restrict acc, const uint16_t* const* rows,
               const int32_t* weight, int taps, int32_t count) {
    constexpr uint32_t half = 1u << (kWeightBits + 8 - 1);
    constexpr int shift = kWeightBits + 8;
    if (taps <= 2) {
        // One or two rows (same size or bilinear): blend straight into the target.
        const uint16_t* __restrict h0 = rows[0];
        const uint16_t* __restrict h1 = taps == 2 ? rows[1] : rows[0];
        const auto w0 = static_cast<uint32_t>(weight[0]);
        const auto w1 = taps == 2 ? static_cast<uint32_t>(weight[1]) : 0u;
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t b = (w0 * h0[3 * i] + w1 * h1[3 * i] + half) >> shift;
            const uint32_t g = (w0 * h0[3 * i + 1] + w1 * h1[3 * i + 1] + half) >> shift;
            const uint32_t r = (w0 * h0[3 * i + 2] + w1 * h1[3 * i + 2] + half) >> shift;
            StoreColour<DB, R>(d + i * (DB / 8), b | (g << 8) | (r << 16) | kOpaque);
        }
        return;
    }
    const std::size_t values = static_cast<std::size_t>(count) * 3;
    for (int t = 0; t < taps; ++t) AddRow(acc, rows[t], weight[t], values, t == 0);
    StoreRow<DB, R>(d, acc, count);
}

using FinishRowFn = void (*)(uint8_t*, uint32_t*, const uint16_t* const*, const int32_t*, int, int32_t);
using StoreRowFn = void (*)(uint8_t*, const uint32_t*, int32_t);

template <int DB>
FinishRowFn PickFinish(Rop r) {
    switch (r) {
        case Rop::Copy: return &FinishRow<DB, Rop::Copy>;
        case Rop::And: return &FinishRow<DB, Rop::And>;
        default: return &FinishRow<DB, Rop::Or>;
    }
}

template <int DB>
StoreRowFn PickStore(Rop r) {
    switch (r) {
        case Rop::Copy: return &StoreRow<DB, Rop::Copy>;
        case Rop::And: return &StoreRow<DB, Rop::And>;
        default: return &StoreRow<DB, Rop::Or>;
    }
}

template <int SB>
void FetchRow(uint32_t* out, const uint8_t* s, int32_t x0, int32_t n, const uint32_t* lut) {
    for (int32_t i = 0; i < n; ++i) out[i] = FetchColour<SB>(s, x0 + i, lut);
}

thread_local Taps tH, tV;
thread_local std::vector<uint32_t> tSource, tAccumulator;
thread_local std::vector<uint16_t> tFiltered;
thread_local std::vector<int64_t> tCached;

// Horizontal taps relative to the leftmost pixel any of them reads; the
// span of source pixels they read from there.
int32_t RebaseTaps(Taps& taps, int32_t& span) {
    const int32_t x0 = *std::min_element(taps.pixel.begin(), taps.pixel.end());
    span = *std::max_element(taps.pixel.begin(), taps.pixel.end()) - x0 + 1;
    for (int32_t& p : taps.pixel) p -= x0;
    return x0;
}

// Horizontally filtered rows, one slot per vertical tap (by row modulo the
// slot count): the rows of neighbouring targets overlap, and each source
// row is filtered once while the targets walk down. With one slot each row
// is filtered for the target that asks, and only a row two targets share is
// filtered twice.
class FilteredRows {
public:
    FilteredRows(std::size_t values, int slots)
        : values_(values), slots_(slots), filtered_(Scratch(tFiltered, values * static_cast<std::size_t>(slots))) {
        tCached.assign(static_cast<std::size_t>(slots), INT64_MIN);
        cached_ = tCached.data();
    }
    // Row y filtered, by fill(out, y) unless its slot holds it already.
    template <class Fill>
    const uint16_t* Get(int32_t y, Fill&& fill) {
        const auto slot = static_cast<std::size_t>(y % slots_);
        uint16_t* out = filtered_ + slot * values_;
        if (cached_[slot] != y) {
            cached_[slot] = y;
            fill(out, y);
        }
        return out;
    }

private:
    std::size_t values_;
    int slots_;
    uint16_t* filtered_;
    int64_t* cached_ = nullptr;
};

// Taps of one target pixel along an axis, as its ratio gives them.
double TapsAlong(const Axis& a) {
    if (a.n == a.dn) return 1;
    if (a.n < a.dn) return 2;
    return std::min(static_cast<double>(a.n) / static_cast<double>(a.dn) + 1, static_cast<double>(kOne));
}

// The filter is separable, so either axis may go first. Rows first costs,
// per target pixel, the source rows filtered for its row times the
// horizontal taps, plus the vertical taps; columns first costs the vertical
// taps times the source pixels per target pixel, plus the horizontal taps.
// Rows first, the usual order, unless columns first is clearly cheaper: a
// narrow source shrunk tall into a wide target (one column of 65535 rows
// across 16384 pixels) costs a few taps per target pixel instead of
// thousands. Chosen from the ratios alone, so a clipped draw takes the same
// order, and the same pixels, as the whole one.
bool ColumnsFirst(const Axis& ax, const Axis& ay, int keptRows) {
    const double kx = TapsAlong(ax), ky = TapsAlong(ay);
    const double rowsPerTarget = ky <= keptRows ? static_cast<double>(ay.n) / static_cast<double>(ay.dn) : ky;
    const double rowsFirst = rowsPerTarget * kx + ky;
    const double columnsFirst = ky * static_cast<double>(ax.n) / static_cast<double>(ax.dn) + kx;
    return 4 * columnsFirst < rowsFirst;
}

thread_local std::vector<uint32_t> tColumnSums;
thread_local std::vector<uint16_t> tColumns;

// Columns first: for each target row the weighted sum of its vertical taps'
// source rows over the span the horizontal taps read (C channels of 8 bits,
// from fetch(row, colours) as 32-bit pixels), kept with 8 fraction bits like
// a horizontally filtered row; then the horizontal taps over those sums give
// the same sums rows first gives, handed to store(j, sums) for target row j.
template <int C, class Fetch, class Store>
void ColumnsFirstBlit(const Axis& ay, int32_t count, int32_t span, uint32_t* colours, Fetch&& fetch,
                      Store&& store) {
    const auto spanValues = static_cast<std::size_t>(span) * C;
    const auto values = static_cast<std::size_t>(count) * C;
    uint32_t* sums = Scratch(tColumnSums, spanValues);
    uint16_t* columns = Scratch(tColumns, spanValues);
    uint32_t* acc = Scratch(tAccumulator, values);
    constexpr uint32_t half = 1u << (kKeepShift - 1);
    for (int64_t j = 0; j < ay.hi - ay.lo; ++j) {
        const int32_t* pixel = tV.pixel.data() + j * tV.k;
        const int32_t* weight = tV.weight.data() + j * tV.k;
        std::fill_n(sums, spanValues, half);
        for (int t = 0; t < tV.k; ++t) {
            const auto w = static_cast<uint32_t>(weight[t]);
            if (w == 0) continue;  // padding
            fetch(pixel[t], colours);
            for (int32_t x = 0; x < span; ++x)
                for (int c = 0; c < C; ++c) sums[x * C + c] += w * ((colours[x] >> (8 * c)) & 0xFF);
        }
        for (std::size_t v = 0; v < spanValues; ++v) columns[v] = static_cast<uint16_t>(sums[v] >> kKeepShift);
        for (int32_t i = 0; i < count; ++i) {
            uint32_t a[C] = {};
            for (int t = 0; t < tH.k; ++t) {
                const uint16_t* column = columns + static_cast<std::size_t>(tH.pixel[i * tH.k + t]) * C;
                const auto w = static_cast<uint32_t>(tH.weight[i * tH.k + t]);
                for (int c = 0; c < C; ++c) a[c] += w * column[c];
            }
            for (int c = 0; c < C; ++c) acc[i * C + c] = a[c];
        }
        store(j, acc);
    }
}

}  // namespace

void HalftoneBlit(const Dib& dst, const Axis& ax, const Axis& ay, const SourceRows& src, int srcBpp,
                  const uint32_t* lut, Rop rop) {
    BuildTaps(ax, src.xShift, tH);
    BuildTaps(ay, 0, tV);
    const auto count = static_cast<int32_t>(ax.hi - ax.lo);
    const auto values = static_cast<std::size_t>(count) * 3;

    int32_t span = 0;
    const int32_t x0 = RebaseTaps(tH, span);

    // 24 and 32-bit rows are filtered in place; 1 and 8-bit rows are turned into colours first.
    const int dstBytes = dst.bpp / 8;
    const auto dx = static_cast<int32_t>(ax.d0 + ax.lo);
    const StoreRowFn store = dst.bpp == 24 ? PickStore<24>(rop) : PickStore<32>(rop);
    auto targetRow = [&](int64_t j) { return dst.Row(static_cast<int32_t>(ay.d0 + ay.lo + j)) + dx * dstBytes; };
    if (ColumnsFirst(ax, ay, kMaxKeptRows)) {
        uint32_t* colours = Scratch(tSource, static_cast<std::size_t>(span));
        auto fetch = [&](int32_t row, uint32_t* out) {
            const uint8_t* bytes = src.Row(row);
            switch (srcBpp) {
                case 1: FetchRow<1>(out, bytes, x0, span, lut); break;
                case 8: FetchRow<8>(out, bytes, x0, span, lut); break;
                case 24: FetchRow<24>(out, bytes, x0, span, lut); break;
                default: FetchRow<32>(out, bytes, x0, span, lut); break;
            }
        };
        ColumnsFirstBlit<3>(ay, count, span, colours, fetch,
                            [&](int64_t j, const uint32_t* acc) { store(targetRow(j), acc, count); });
        return;
    }

    const bool direct = srcBpp >= 24;
    const int ps = srcBpp == 24 ? 3 : 4;
    const FilterRowFn filter = ps == 3 ? PickFilter<3>(tH.k) : PickFilter<4>(tH.k);
    const FinishRowFn finish = dst.bpp == 24 ? PickFinish<24>(rop) : PickFinish<32>(rop);
    uint32_t* converted = direct ? nullptr : Scratch(tSource, static_cast<std::size_t>(span));
    uint32_t* acc = Scratch(tAccumulator, values);
    // A steep vertical shrink has more taps than is worth keeping rows for
    // (thousands of rows of a wide target would take gigabytes).
    const bool keepRows = tV.k <= kMaxKeptRows;
    FilteredRows cache(values, keepRows ? tV.k + 1 : 1);
    auto filteredRow = [&](int32_t y) {
        return cache.Get(y, [&](uint16_t* out, int32_t row) {
            const uint8_t* bytes = src.Row(row);
            if (direct) {
                filter(out, bytes + static_cast<std::ptrdiff_t>(x0) * ps, tH.pixel.data(), tH.weight.data(), count,
                       tH.k);
            } else {
                if (srcBpp == 1) FetchRow<1>(converted, bytes, x0, span, lut);
                else FetchRow<8>(converted, bytes, x0, span, lut);
                filter(out, reinterpret_cast<const uint8_t*>(converted), tH.pixel.data(), tH.weight.data(), count,
                       tH.k);
            }
        });
    };

    const uint16_t* rows[kMaxKeptRows];
    for (int64_t j = 0; j < ay.hi - ay.lo; ++j) {
        const int32_t* pixel = tV.pixel.data() + j * tV.k;
        const int32_t* weight = tV.weight.data() + j * tV.k;
        uint8_t* target = targetRow(j);
        if (keepRows) {
            for (int t = 0; t < tV.k; ++t) rows[t] = filteredRow(pixel[t]);
            finish(target, acc, rows, weight, tV.k, count);
        } else {
            for (int t = 0; t < tV.k; ++t) AddRow(acc, filteredRow(pixel[t]), weight[t], values, t == 0);
            store(target, acc, count);
        }
    }
}

// ---- The alpha blend's HALFTONE path ----------------------------------------
//
// The same taps, over premultiplied pixels with alpha as a fourth channel:
// filtering premultiplied values keeps every target pixel a proper mix (an
// opaque colour next to a transparent place fades, it does not darken), and
// a footprint of one pixel value gives that value back exactly.

namespace {

// Targets whose vertical taps reach past this many rows filter each row for
// themselves instead of keeping the filtered rows for their neighbours.
constexpr int kAlphaKeptRows = 64;

template <int K>
void FilterRow4(uint16_t* __restrict out, const uint32_t* __restrict src, const int32_t* __restrict pixel,
                const int32_t* __restrict weight, int32_t count, int k) {
    const int taps = K > 0 ? K : k;
    constexpr uint32_t half = 1u << (kKeepShift - 1);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t c[4] = {half, half, half, half};
        for (int t = 0; t < taps; ++t) {
            const uint32_t p = src[pixel[i * taps + t]];
            const auto w = static_cast<uint32_t>(weight[i * taps + t]);
            for (int ch = 0; ch < 4; ++ch) c[ch] += w * ((p >> (8 * ch)) & 0xFF);
        }
        for (int ch = 0; ch < 4; ++ch) out[4 * i + ch] = static_cast<uint16_t>(c[ch] >> kKeepShift);
    }
}

using FilterRow4Fn = void (*)(uint16_t*, const uint32_t*, const int32_t*, const int32_t*, int32_t, int);

FilterRow4Fn PickFilter4(int k) {
    switch (k) {
        case 1: return &FilterRow4<1>;
        case 2: return &FilterRow4<2>;
        case 3: return &FilterRow4<3>;
        default: return &FilterRow4<0>;
    }
}

// The vertical sums rounded back to 8 bits per channel, scaled by the
// constant alpha and laid over the target row.
template <int DB>
void OverRowFromSums(uint8_t* __restrict d, const uint32_t* __restrict acc, int32_t count, uint32_t constantAlpha) {
    constexpr uint32_t half = 1u << (kWeightBits + 8 - 1);
    constexpr int shift = kWeightBits + 8;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t v[4];
        for (int ch = 0; ch < 4; ++ch) v[ch] = (acc[4 * i + ch] + half) >> shift;
        // Rounding may leave a colour a step above its alpha; a premultiplied
        // colour never is.
        for (int ch = 0; ch < 3; ++ch) v[ch] = std::min(v[ch], v[3]);
        const uint32_t p = v[0] | (v[1] << 8) | (v[2] << 16) | (v[3] << 24);
        StoreOver<DB>(d + i * (DB / 8), ScaleAlpha(p, constantAlpha));
    }
}

void AddRow4(uint32_t* __restrict acc, const uint16_t* __restrict h, int32_t weight, std::size_t values, bool first) {
    const auto w = static_cast<uint32_t>(weight);
    if (first) {
        for (std::size_t v = 0; v < values; ++v) acc[v] = w * h[v];
    } else if (w != 0) {
        for (std::size_t v = 0; v < values; ++v) acc[v] += w * h[v];
    }
}

template <int SB>
void FetchPremultipliedRow(uint32_t* out, const uint8_t* s, int32_t x0, int32_t n, const uint32_t* lut,
                           bool pixelAlpha) {
    for (int32_t i = 0; i < n; ++i) out[i] = FetchPremultiplied<SB>(s, x0 + i, lut, pixelAlpha);
}

}  // namespace

void HalftoneAlphaBlit(const Dib& dst, const Axis& ax, const Axis& ay, const SourceRows& src, int srcBpp,
                       const uint32_t* lut, bool pixelAlpha, uint32_t constantAlpha) {
    BuildTaps(ax, src.xShift, tH);
    BuildTaps(ay, 0, tV);
    const auto count = static_cast<int32_t>(ax.hi - ax.lo);
    const auto values = static_cast<std::size_t>(count) * 4;

    int32_t span = 0;
    const int32_t x0 = RebaseTaps(tH, span);

    uint32_t* converted = Scratch(tSource, static_cast<std::size_t>(span));
    auto fetch = [&](int32_t row, uint32_t* out) {
        const uint8_t* bytes = src.Row(row);
        switch (srcBpp) {
            case 1: FetchPremultipliedRow<1>(out, bytes, x0, span, lut, false); break;
            case 8: FetchPremultipliedRow<8>(out, bytes, x0, span, lut, false); break;
            case 24: FetchPremultipliedRow<24>(out, bytes, x0, span, lut, false); break;
            default: FetchPremultipliedRow<32>(out, bytes, x0, span, lut, pixelAlpha); break;
        }
    };
    const int dstBytes = dst.bpp / 8;
    const auto dx = static_cast<int32_t>(ax.d0 + ax.lo);
    auto over = [&](int64_t j, const uint32_t* acc) {
        uint8_t* target = dst.Row(static_cast<int32_t>(ay.d0 + ay.lo + j)) + dx * dstBytes;
        if (dst.bpp == 24) OverRowFromSums<24>(target, acc, count, constantAlpha);
        else OverRowFromSums<32>(target, acc, count, constantAlpha);
    };
    if (ColumnsFirst(ax, ay, kAlphaKeptRows)) {
        ColumnsFirstBlit<4>(ay, count, span, converted, fetch, over);
        return;
    }

    const FilterRow4Fn filter = PickFilter4(tH.k);
    uint32_t* acc = Scratch(tAccumulator, values);
    FilteredRows cache(values, tV.k <= kAlphaKeptRows ? tV.k + 1 : 1);
    auto filteredRow = [&](int32_t y) {
        return cache.Get(y, [&](uint16_t* out, int32_t row) {
            fetch(row, converted);
            filter(out, converted, tH.pixel.data(), tH.weight.data(), count, tH.k);
        });
    };
    for (int64_t j = 0; j < ay.hi - ay.lo; ++j) {
        const int32_t* pixel = tV.pixel.data() + j * tV.k;
        const int32_t* weight = tV.weight.data() + j * tV.k;
        for (int t = 0; t < tV.k; ++t) AddRow4(acc, filteredRow(pixel[t]), weight[t], values, t == 0);
        over(j, acc);
    }
}

}  // namespace anigif::platform::soft
