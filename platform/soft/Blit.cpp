// BitBlt and StretchBlt: SRCCOPY, SRCAND and SRCPAINT between 1, 8, 24 and
// 32-bit bitmaps, mirrored by negative extents, clipped to both bitmaps and
// the destination's clip rectangle; AlphaBlend over 24 and 32-bit ones.
//
// Coordinates are logical, y = 0 being the top row, whatever the row order in
// memory. Conversions between formats:
//   8-bit source      its colour table as it is at the moment of the blit
//   colour -> 1 bit   1 (white) exactly where the source colour equals the
//                     source DC's background colour, 0 elsewhere
//   1 bit -> colour   0 gives the destination DC's text colour, 1 its
//                     background colour
//   -> 8 bit          indices are copied when both bitmaps have the same colour
//                     table; otherwise each colour takes the equal entry of the
//                     destination's table (lowest first), or the nearest
//   1 bit -> 1 bit    the bits themselves
// AND and OR apply to the destination's stored values (bits, indices, bytes).

#include <algorithm>

#include "platform/soft/Raster.h"

namespace anigif::platform {
namespace soft {
namespace {

enum class Walk : uint8_t { Forward, Backward, Mapped };

bool ParseRop(uint32_t rop, Rop& out) {
    switch (rop) {
        case SRCCOPY: out = Rop::Copy; return true;
        case SRCAND: out = Rop::And; return true;
        case SRCPAINT: out = Rop::Or; return true;
        default: return false;
    }
}

// First i in [lo, hi) for which pred holds, pred being false then true along the range.
template <typename Pred>
int64_t FirstTrue(int64_t lo, int64_t hi, Pred pred) {
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (pred(mid)) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// Builds one axis whose destination pixels lie in [dLo, dHi) (the bitmap, or
// its clip rectangle); false when nothing of it survives clipping. Clipping
// never moves a sample: a clipped blit draws exactly the pixels of the whole
// blit that lie inside the clip.
bool MakeAxis(Axis& a, int64_t d0, int64_t dn, int64_t o, int64_t sn, int64_t dLo, int64_t dHi, int64_t sDim) {
    if (dn < 0) {  // a mirrored destination is a mirrored source read the other way
        d0 = d0 + dn + 1;
        dn = -dn;
        o = o + sn - (sn > 0 ? 1 : -1);
        sn = -sn;
    }
    a.d0 = static_cast<int32_t>(d0);
    a.dn = dn;
    a.o = o;
    a.dir = sn > 0 ? 1 : -1;
    a.n = sn > 0 ? sn : -sn;
    if (a.dir > 0) {
        a.kmin = std::max<int64_t>(0, -o);
        a.kmax = std::min<int64_t>(a.n - 1, sDim - 1 - o);
    } else {
        a.kmin = std::max<int64_t>(0, o - sDim + 1);
        a.kmax = std::min<int64_t>(a.n - 1, o);
    }
    if (a.kmin > a.kmax) return false;
    int64_t lo = std::max<int64_t>(0, dLo - d0);
    int64_t hi = std::min<int64_t>(dn, dHi - d0);
    if (lo >= hi) return false;
    // Samples grow with i, so the valid run is one interval.
    lo = FirstTrue(lo, hi, [&](int64_t i) { return a.Sample(i) >= a.kmin; });
    hi = FirstTrue(lo, hi, [&](int64_t i) { return a.Sample(i) > a.kmax; });
    a.lo = lo;
    a.hi = hi;
    return lo < hi;
}

// ---- colour destinations ---------------------------------------------------

// The source column of target column i: walking forward or backward from
// sx0, or looked up in the column map.
template <Walk W>
inline int32_t SourceColumn(int32_t i, int32_t sx0, const int32_t* xmap) {
    if constexpr (W == Walk::Forward) return sx0 + i;
    else if constexpr (W == Walk::Backward) return sx0 - i;
    else return xmap[i];
}

template <int SB, int DB, Rop R, Walk W>
void ColourRow(uint8_t* d, const uint8_t* s, int32_t count, int32_t sx0, const int32_t* xmap,
               const uint32_t* lut) {
    constexpr int bytes = DB / 8;
    for (int32_t i = 0; i < count; ++i)
        StoreColour<DB, R>(d + i * bytes, FetchColour<SB>(s, SourceColumn<W>(i, sx0, xmap), lut));
}

// The unmirrored, unstretched copies the player runs every frame get plain
// loops the compiler can keep tight.
template <int DB>
void Copy8Row(uint8_t* d, const uint8_t* s, int32_t count, int32_t sx0, const int32_t*, const uint32_t* lut) {
    s += sx0;
    if constexpr (DB == 32) {
        auto* out = reinterpret_cast<uint32_t*>(d);
        if (reinterpret_cast<uintptr_t>(d) % 4 == 0) {
            for (int32_t i = 0; i < count; ++i) out[i] = lut[s[i]];
            return;
        }
    }
    // 24 bits: four-byte stores, each overwriting the previous pixel's spare byte; the last pixel takes three.
    for (int32_t i = 0; i + 1 < count; ++i) std::memcpy(d + i * (DB / 8), &lut[s[i]], 4);
    if (count > 0) StoreColour<DB, Rop::Copy>(d + (count - 1) * (DB / 8), lut[s[count - 1]]);
}

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// 24-bit rows into 32-bit ones, four pixels from three whole words at a time:
// the present of the canvas, every paint.
template <Rop R>
void Forward24To32Row(uint8_t* d, const uint8_t* s, int32_t count, int32_t sx0, const int32_t*, const uint32_t*) {
    s += 3 * sx0;
    int32_t i = 0;
    for (; i + 4 <= count; i += 4, s += 12, d += 16) {
        const uint32_t w0 = Load32(s), w1 = Load32(s + 4), w2 = Load32(s + 8);
        // Each pixel's fourth byte belongs to the next pixel; the opaque
        // reserved byte replaces it.
        const uint32_t c[4] = {w0 | kOpaque, (w0 >> 24) | (w1 << 8) | kOpaque, (w1 >> 16) | (w2 << 16) | kOpaque,
                               (w2 >> 8) | kOpaque};
        for (int k = 0; k < 4; ++k) StoreColour<32, R>(d + 4 * k, c[k]);
    }
    for (; i < count; ++i, s += 3, d += 4) StoreColour<32, R>(d, FetchColour<24>(s, 0, nullptr));
}

// The unmirrored, unstretched walk moves whole words: a 24-bit pixel read as
// four bytes carries the next pixel's first byte, which the colour ignores
// (the last pixel of the run is read as three); a 24-bit SRCCOPY store of four
// bytes is overwritten by the next pixel.
template <int SB, int DB, Rop R>
void ForwardRow(uint8_t* d, const uint8_t* s, int32_t count, int32_t sx0, const int32_t*, const uint32_t* lut) {
    if (count <= 0) return;
    const int32_t last = count - 1;
    int32_t i = 0;
    if constexpr (DB == 24 && R != Rop::Copy) {
        // Read-modify-write of overlapping words would stall on store forwarding:
        // four pixels are three whole words instead.
        for (; i + 4 <= count; i += 4) {
            const uint32_t c0 = FetchColour<SB>(s, sx0 + i, lut), c1 = FetchColour<SB>(s, sx0 + i + 1, lut);
            const uint32_t c2 = FetchColour<SB>(s, sx0 + i + 2, lut), c3 = FetchColour<SB>(s, sx0 + i + 3, lut);
            const uint32_t w[3] = {(c0 & 0xFFFFFFu) | (c1 << 24), ((c1 >> 8) & 0xFFFFu) | (c2 << 16),
                                   ((c2 >> 16) & 0xFFu) | (c3 << 8)};
            for (int k = 0; k < 3; ++k) {
                uint8_t* p = d + 3 * i + 4 * k;
                const uint32_t v = R == Rop::And ? (Load32(p) & w[k]) : (Load32(p) | w[k]);
                std::memcpy(p, &v, 4);
            }
        }
        for (; i < count; ++i) StoreColour<24, R>(d + 3 * i, FetchColour<SB>(s, sx0 + i, lut));
        return;
    }
    for (; i < last; ++i) {
        const uint32_t c = SB == 24 ? Load32(s + 3 * (sx0 + i)) | kOpaque : FetchColour<SB>(s, sx0 + i, lut);
        if constexpr (DB == 24) {
            std::memcpy(d + 3 * i, &c, 4);
        } else {
            StoreColour<32, R>(d + 4 * i, c);
        }
    }
    StoreColour<DB, R>(d + last * (DB / 8), FetchColour<SB>(s, sx0 + last, lut));
}

template <int SB, int DB, Rop R>
ColourRowFn PickWalk(Walk w) {
    switch (w) {
        case Walk::Forward: return &ForwardRow<SB, DB, R>;
        case Walk::Backward: return &ColourRow<SB, DB, R, Walk::Backward>;
        default: return &ColourRow<SB, DB, R, Walk::Mapped>;
    }
}

template <int SB, int DB>
ColourRowFn PickRop(Rop r, Walk w) {
    if (w == Walk::Forward) {
        if (const ColourRowFn wide = WideRow(SB, DB, r)) return wide;
        if (const ColourRowFn vector = VectorRow(SB, DB, r)) return vector;
    }
    if (r == Rop::Copy && w == Walk::Forward) {
        if constexpr (SB == 8) return &Copy8Row<DB>;
    }
    if constexpr (SB == 24 && DB == 32) {
        if (w == Walk::Forward) {
            switch (r) {
                case Rop::Copy: return &Forward24To32Row<Rop::Copy>;
                case Rop::And: return &Forward24To32Row<Rop::And>;
                default: return &Forward24To32Row<Rop::Or>;
            }
        }
    }
    switch (r) {
        case Rop::Copy: return PickWalk<SB, DB, Rop::Copy>(w);
        case Rop::And: return PickWalk<SB, DB, Rop::And>(w);
        default: return PickWalk<SB, DB, Rop::Or>(w);
    }
}

template <int DB>
ColourRowFn PickSource(int sb, Rop r, Walk w) {
    switch (sb) {
        case 1: return PickRop<1, DB>(r, w);
        case 8: return PickRop<8, DB>(r, w);
        case 24: return PickRop<24, DB>(r, w);
        default: return PickRop<32, DB>(r, w);
    }
}

// ---- 8-bit and 1-bit destinations -------------------------------------------

// Nearest-entry lookups of colour sources into an 8-bit table, remembered per blit.
class NearestCache {
public:
    explicit NearestCache(const Dib& dib) : dib_(dib) { std::fill(std::begin(keys_), std::end(keys_), 0u); }
    uint8_t Find(uint32_t pixel) {
        const uint32_t key = pixel | kOpaque;  // never 0, so 0 marks an empty slot
        const uint32_t slot = ((key * 0x9E3779B1u) >> 20) & (kSlots - 1);
        if (keys_[slot] != key) {
            keys_[slot] = key;
            values_[slot] = NearestIndex(dib_, key);
        }
        return values_[slot];
    }

private:
    static constexpr uint32_t kSlots = 4096;
    const Dib& dib_;
    uint32_t keys_[kSlots];
    uint8_t values_[kSlots] = {};
};

inline uint32_t RawBit(const uint8_t* s, int32_t x) { return (s[x >> 3] >> (7 - (x & 7))) & 1; }

// Source row -> destination values (indices or bits), one per destination pixel.
template <int SB>
void ConvertRow(uint8_t* out, const uint8_t* s, const int32_t* xmap, int32_t count, const uint8_t* lut,
                NearestCache* cache, uint32_t bkPixel) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t x = xmap[i];
        if constexpr (SB == 1) {
            out[i] = lut[RawBit(s, x)];
        } else if constexpr (SB == 8) {
            out[i] = lut[s[x]];
        } else {
            const uint32_t c = FetchColour<SB>(s, x, nullptr);
            out[i] = cache ? cache->Find(c) : static_cast<uint8_t>(c == bkPixel);
        }
    }
}

void ApplyIndexRow(uint8_t* d, const uint8_t* v, int32_t count, Rop r) {
    switch (r) {
        case Rop::Copy: std::memcpy(d, v, static_cast<std::size_t>(count)); break;
        case Rop::And: for (int32_t i = 0; i < count; ++i) d[i] &= v[i]; break;
        case Rop::Or: for (int32_t i = 0; i < count; ++i) d[i] |= v[i]; break;
    }
}

// v holds 0 or 1 per pixel. Whole destination bytes take eight values at once.
void ApplyBitRow(uint8_t* d, int32_t dx, const uint8_t* v, int32_t count, Rop r) {
    auto single = [&](int32_t i) {
        const int32_t x = dx + i;
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        uint8_t& byte = d[x >> 3];
        const bool on = v[i] != 0;
        switch (r) {
            case Rop::Copy: byte = on ? (byte | bit) : (byte & ~bit); break;
            case Rop::And: if (!on) byte &= ~bit; break;
            case Rop::Or: if (on) byte |= bit; break;
        }
    };
    int32_t i = 0;
    for (; i < count && ((dx + i) & 7) != 0; ++i) single(i);
    for (; i + 8 <= count; i += 8) {
        // Eight 0/1 bytes into one, the first value in the top bit: each byte
        // k lands on bit 56 + 7 - k of the product, with no carries between them.
        uint64_t eight;
        std::memcpy(&eight, v + i, 8);
        const auto bits = static_cast<uint8_t>((eight * 0x8040201008040201ull) >> 56);
        uint8_t& byte = d[(dx + i) >> 3];
        switch (r) {
            case Rop::Copy: byte = bits; break;
            case Rop::And: byte &= bits; break;
            case Rop::Or: byte |= bits; break;
        }
    }
    for (; i < count; ++i) single(i);
}

// Indices s[0 .. count - 1] through a 0/1 table into the bits of d from bit
// dx on; whole destination bytes are assembled from eight table bits at once.
template <Rop R>
void IndexBitsRow(uint8_t* d, int32_t dx, const uint8_t* s, int32_t count, const uint8_t* lut) {
    auto combine = [](uint8_t& byte, uint8_t bits, uint8_t keep) {
        // keep: the bits of the byte outside the run.
        if constexpr (R == Rop::Copy) byte = static_cast<uint8_t>((byte & keep) | (bits & ~keep));
        else if constexpr (R == Rop::And) byte &= static_cast<uint8_t>(bits | keep);
        else byte |= static_cast<uint8_t>(bits & ~keep);
    };
    int32_t i = 0;
    // A first byte that the run enters part way.
    if ((dx & 7) != 0) {
        const int32_t first = dx & 7;
        const int32_t n = std::min(count, 8 - first);
        uint8_t bits = 0;
        for (int32_t k = 0; k < n; ++k) bits |= static_cast<uint8_t>(lut[s[k]] << (7 - first - k));
        const auto run = static_cast<uint8_t>((0xFF >> first) & (0xFF << (8 - first - n)));
        combine(d[dx >> 3], bits, static_cast<uint8_t>(~run));
        i = n;
    }
    for (; i + 8 <= count; i += 8) {
        const uint8_t* p = s + i;
        const auto bits = static_cast<uint8_t>((lut[p[0]] << 7) | (lut[p[1]] << 6) | (lut[p[2]] << 5) | (lut[p[3]] << 4) |
                                               (lut[p[4]] << 3) | (lut[p[5]] << 2) | (lut[p[6]] << 1) | lut[p[7]]);
        combine(d[(dx + i) >> 3], bits, 0);
    }
    if (i < count) {
        // A last byte that the run leaves part way.
        const int32_t n = count - i;
        uint8_t bits = 0;
        for (int32_t k = 0; k < n; ++k) bits |= static_cast<uint8_t>(lut[s[i + k]] << (7 - k));
        combine(d[(dx + i) >> 3], bits, static_cast<uint8_t>(0xFF >> n));
    }
}

using IndexBitsFn = void (*)(uint8_t*, int32_t, const uint8_t*, int32_t, const uint8_t*);

// 8-bit source row into an 8-bit destination run: from column sx0 on, or
// from the columns xmap lists when there is one.
template <Rop R>
void IndexRow(uint8_t* d, const uint8_t* s, int32_t sx0, const int32_t* xmap, int32_t count, const uint8_t* lut) {
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t v = lut[s[xmap ? xmap[i] : sx0 + i]];
        if constexpr (R == Rop::Copy) d[i] = v;
        else if constexpr (R == Rop::And) d[i] &= v;
        else d[i] |= v;
    }
}

thread_local std::vector<uint8_t> tCopy;
thread_local std::vector<int32_t> tXmap;
thread_local std::vector<uint8_t> tValues;

// The rows a blit reads: the source bitmap itself, or a copy of the rows and
// columns it reads when it writes the bitmap it reads.
SourceRows ReadRows(const Dib& S, const Dib& D, const Axis& ax, const Axis& ay) {
    SourceRows rows;
    if (&S == &D) {
        const int64_t px0 = std::min(ax.Pixel(ax.kmin), ax.Pixel(ax.kmax));
        const int64_t px1 = std::max(ax.Pixel(ax.kmin), ax.Pixel(ax.kmax));
        const int64_t py0 = std::min(ay.Pixel(ay.kmin), ay.Pixel(ay.kmax));
        const int64_t py1 = std::max(ay.Pixel(ay.kmin), ay.Pixel(ay.kmax));
        const std::size_t byte0 = static_cast<std::size_t>(px0 * S.bpp / 8);
        const std::size_t byte1 = static_cast<std::size_t>(((px1 + 1) * S.bpp + 7) / 8);
        const std::size_t width = byte1 - byte0;
        const std::size_t count = static_cast<std::size_t>(py1 - py0 + 1);
        uint8_t* copy = Scratch(tCopy, width * count);
        for (std::size_t i = 0; i < count; ++i)
            std::memcpy(copy + i * width, S.Row(static_cast<int32_t>(py0 + i)) + byte0, width);
        rows.first = copy;
        rows.step = static_cast<std::ptrdiff_t>(width);
        rows.y0 = static_cast<int32_t>(py0);
        rows.xShift = static_cast<int32_t>(byte0 * 8 / S.bpp);
    } else {
        rows.first = S.Row(0);
        rows.step = S.bottomUp ? -static_cast<std::ptrdiff_t>(S.stride) : static_cast<std::ptrdiff_t>(S.stride);
    }
    return rows;
}

// The colours of a 1 or 8-bit source as a colour destination draws them.
void FillColourLut(uint32_t* lut, const Dc& dd, const Dib& S) {
    if (S.bpp == 1) {
        lut[0] = PixelFromColorref(dd.textColour);
        lut[1] = PixelFromColorref(dd.bkColour);
    } else if (S.bpp == 8) {
        for (int i = 0; i < 256; ++i) lut[i] = PixelFromQuad(S.table[i]);
    }
}

// The colours of an 8-bit source's table, planes and all, kept from one blit
// to the next while the table holds the same colours (a frame drawn frame
// after frame through one table converts it once). The planes are woven only
// where the wide rows read them: elsewhere no row does, and a first paint
// has no work to spare.
const ColourTable& ColoursOf(const Dib& S) {
    struct Kept {
        uint64_t version = 0;
        bool planes = false;
        ColourTable table;
    };
    thread_local Kept kept;
    if (kept.version == 0 || kept.version != S.tableVersion) {
        for (int i = 0; i < 256; ++i) kept.table.colours[i] = PixelFromQuad(S.table[i]);
        kept.version = S.tableVersion;
        kept.planes = false;
    }
    if (!kept.planes && HaveWideRows()) {
        kept.table.FillPlanes();
        kept.planes = true;
    }
    return kept.table;
}

// The destination run of one row and the source columns it reads.
struct Columns {
    int32_t count = 0;           // destination pixels
    int32_t dx = 0;              // first destination column
    int32_t sx0 = 0;             // first source column, for a forward walk
    Walk walk = Walk::Forward;
    bool forwardIndices = false;  // an 8-bit source read forward: no column map needed
    const int32_t* xmap = nullptr;
};

Columns MapColumns(const Axis& ax, const SourceRows& rows, int srcBpp, int dstBpp) {
    Columns c;
    c.count = static_cast<int32_t>(ax.hi - ax.lo);
    c.dx = static_cast<int32_t>(ax.d0 + ax.lo);
    c.walk = ax.Stretched() ? Walk::Mapped : (ax.dir > 0 ? Walk::Forward : Walk::Backward);
    c.forwardIndices = c.walk == Walk::Forward && srcBpp == 8;
    if (c.walk == Walk::Mapped || (dstBpp <= 8 && !c.forwardIndices)) {
        int32_t* xmap = Scratch(tXmap, static_cast<std::size_t>(c.count));
        for (int32_t i = 0; i < c.count; ++i)
            xmap[i] = static_cast<int32_t>(ax.Pixel(ax.Sample(ax.lo + i)) - rows.xShift);
        c.xmap = xmap;
    }
    c.sx0 = static_cast<int32_t>(ax.Pixel(ax.lo) - rows.xShift);
    return c;
}

// How many rows ahead an alpha blend asks for its source: a frame's rows are
// read once a loop, from memory, and a row takes less time to draw than
// memory takes to answer.
constexpr int64_t kPrefetchRows = 1;

// Asks for the source bytes destination row j reads (a forward walk from
// column sx0), so that they arrive while the row before is drawn.
void PrefetchRow(const SourceRows& rows, const Axis& ay, int64_t j, int32_t sx0, int bpp, std::size_t bytes) {
    const uint8_t* first = rows.Row(static_cast<int32_t>(ay.Pixel(ay.Sample(j)))) + static_cast<std::ptrdiff_t>(sx0) * bpp / 8;
    for (std::size_t off = 0; off < bytes; off += 64) __builtin_prefetch(first + off);
}

// 24 and 32-bit destinations: one row function for the whole blit.
void ColourBlit(const Dib& D, const Dib& S, const Axis& ay, const SourceRows& rows, const Columns& c,
                const uint32_t* colourLut, Rop r) {
    const ColourRowFn row = D.bpp == 24 ? PickSource<24>(S.bpp, r, c.walk) : PickSource<32>(S.bpp, r, c.walk);
    const int bytes = D.bpp / 8;
    for (int64_t j = ay.lo; j < ay.hi; ++j) {
        const int32_t sy = static_cast<int32_t>(ay.Pixel(ay.Sample(j)));
        row(D.Row(static_cast<int32_t>(ay.d0 + j)) + c.dx * bytes, rows.Row(sy), c.count, c.sx0, c.xmap, colourLut);
    }
}

// What each source value becomes in an 8-bit or 1-bit destination: an index
// of the destination's table, or a bit (1 where the source shows its DC's
// background colour). 24 and 32-bit sources into 8 bits go through the cache.
void FillIndexLut(uint8_t* lut, std::unique_ptr<NearestCache>& cache, const Dc& dd, const Dib& D, const Dib& S,
                  uint32_t bkPixel) {
    if (D.bpp == 8) {
        if (S.bpp == 1) {
            lut[0] = NearestIndex(D, PixelFromColorref(dd.textColour));
            lut[1] = NearestIndex(D, PixelFromColorref(dd.bkColour));
        } else if (S.bpp == 8) {
            const bool sameTable = &S == &D || std::memcmp(S.table, D.table, sizeof S.table) == 0;
            if (sameTable) {
                for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint8_t>(i);
            } else {
                const TableIndex entries(D);
                for (int i = 0; i < 256; ++i) lut[i] = entries.Find(PixelFromQuad(S.table[i]));
            }
        } else {
            cache = std::make_unique<NearestCache>(D);
        }
    } else {
        if (S.bpp == 1) {
            lut[0] = 0, lut[1] = 1;
        } else if (S.bpp == 8) {
            for (int i = 0; i < 256; ++i) lut[i] = PixelFromQuad(S.table[i]) == bkPixel;
        }
    }
}

// 8-bit and 1-bit destinations: convert each row, then combine it with the
// destination, or for the two common cases go straight through the table.
void IndexBlit(const Dib& D, const Dib& S, const Axis& ay, const SourceRows& rows, const Columns& c,
               const uint8_t* lut, NearestCache* cache, uint32_t bkPixel, Rop r) {
    if (c.forwardIndices && D.bpp == 1) {
        // The mask print of every paint with a mask: indices through the table, eight bits at a time.
        const IndexBitsFn bitsRow = r == Rop::Copy ? &IndexBitsRow<Rop::Copy>
                                    : r == Rop::And ? &IndexBitsRow<Rop::And>
                                                    : &IndexBitsRow<Rop::Or>;
        for (int64_t j = ay.lo; j < ay.hi; ++j)
            bitsRow(D.Row(static_cast<int32_t>(ay.d0 + j)), c.dx,
                    rows.Row(static_cast<int32_t>(ay.Pixel(ay.Sample(j)))) + c.sx0, c.count, lut);
        return;
    }
    if (S.bpp == 8 && D.bpp == 8) {
        // Indices into indices (a mirror flips the strip this way): straight
        // through the table into the row, without a row of values between.
        for (int64_t j = ay.lo; j < ay.hi; ++j) {
            const uint8_t* s = rows.Row(static_cast<int32_t>(ay.Pixel(ay.Sample(j))));
            uint8_t* d = D.Row(static_cast<int32_t>(ay.d0 + j)) + c.dx;
            switch (r) {
                case Rop::Copy: IndexRow<Rop::Copy>(d, s, c.sx0, c.xmap, c.count, lut); break;
                case Rop::And: IndexRow<Rop::And>(d, s, c.sx0, c.xmap, c.count, lut); break;
                case Rop::Or: IndexRow<Rop::Or>(d, s, c.sx0, c.xmap, c.count, lut); break;
            }
        }
        return;
    }
    uint8_t* values = Scratch(tValues, static_cast<std::size_t>(c.count));
    for (int64_t j = ay.lo; j < ay.hi; ++j) {
        const uint8_t* s = rows.Row(static_cast<int32_t>(ay.Pixel(ay.Sample(j))));
        switch (S.bpp) {
            case 1: ConvertRow<1>(values, s, c.xmap, c.count, lut, nullptr, bkPixel); break;
            case 8: ConvertRow<8>(values, s, c.xmap, c.count, lut, nullptr, bkPixel); break;
            case 24: ConvertRow<24>(values, s, c.xmap, c.count, lut, cache, bkPixel); break;
            default: ConvertRow<32>(values, s, c.xmap, c.count, lut, cache, bkPixel); break;
        }
        uint8_t* d = D.Row(static_cast<int32_t>(ay.d0 + j));
        if (D.bpp == 8) ApplyIndexRow(d + c.dx, values, c.count, r);
        else ApplyBitRow(d, c.dx, values, c.count, r);
    }
}

// Every blit: resolve the handles, clip both axes, then the HALFTONE path, the
// colour path or the index path.
bool DoBlit(HDC dst, int x, int y, int cx, int cy, HDC src, int xs, int ys, int cxs, int cys, uint32_t rop,
            bool mayStretch) {
    HandleTable& t = Table();
    std::lock_guard lock(t.Mutex());
    const Dc* dd = t.GetDc(dst);
    const Dc* sd = t.GetDc(src);
    Rop r;
    if (!dd || !sd || !ParseRop(rop, r)) return false;
    const Dib* D = t.Surface(*dd);
    const Dib* S = t.Surface(*sd);
    if (!D || !S) return false;
    if (cx == 0 || cy == 0 || cxs == 0 || cys == 0) return true;

    const DrawWindow window = WindowOf(*dd, *D);
    Axis ax, ay;
    if (!MakeAxis(ax, x, cx, xs, cxs, window.x0, window.x1, S->width) ||
        !MakeAxis(ay, y, cy, ys, cys, window.y0, window.y1, S->height))
        return true;
    const SourceRows rows = ReadRows(*S, *D, ax, ay);

    if (D->bpp >= 24) {
        ColourTable table;
        const uint32_t* colourLut = table.colours;
        if (S->bpp == 8) {
            colourLut = ColoursOf(*S).colours;
        } else {
            FillColourLut(table.colours, *dd, *S);
        }
        if (mayStretch && dd->stretchMode == HALFTONE && (ax.Stretched() || ay.Stretched())) {
            HalftoneBlit(*D, ax, ay, rows, S->bpp, colourLut, r);
            return true;
        }
        ColourBlit(*D, *S, ay, rows, MapColumns(ax, rows, S->bpp, D->bpp), colourLut, r);
        return true;
    }

    uint8_t lut[256];
    std::unique_ptr<NearestCache> cache;
    const uint32_t bkPixel = PixelFromColorref(sd->bkColour);
    FillIndexLut(lut, cache, *dd, *D, *S, bkPixel);
    IndexBlit(*D, *S, ay, rows, MapColumns(ax, rows, S->bpp, D->bpp), lut, cache.get(), bkPixel, r);
    return true;
}

// ---- alpha blends ------------------------------------------------------------

template <int SB, int DB, Walk W, bool PA>
void OverRow(uint8_t* d, const uint8_t* s, int32_t count, int32_t sx0, const int32_t* xmap, const OverSource& src) {
    constexpr int bytes = DB / 8;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t p = FetchPremultiplied<SB>(s, SourceColumn<W>(i, sx0, xmap), src.table.colours, PA);
        if constexpr (SB >= 24) p = ScaleAlpha(p, src.constantAlpha);
        StoreOver<DB>(d + i * bytes, p);
    }
}

template <int SB, int DB, bool PA>
OverRowFn PickOverWalk(Walk w) {
    switch (w) {
        case Walk::Forward: return &OverRow<SB, DB, Walk::Forward, PA>;
        case Walk::Backward: return &OverRow<SB, DB, Walk::Backward, PA>;
        default: return &OverRow<SB, DB, Walk::Mapped, PA>;
    }
}

template <int DB>
OverRowFn PickOver(int sb, Walk w, bool pixelAlpha, const OverSource& src) {
    if (w == Walk::Forward && (src.constantAlpha == 255 || sb <= 8)) {
        const bool keyed = sb == 8 && src.keyIndex != OverSource::kMixedTable;
        if (const OverRowFn wide = WideOverRow(sb, DB, pixelAlpha, keyed)) return wide;
        if (const OverRowFn vector = VectorOverRow(sb, DB, pixelAlpha, keyed)) return vector;
    }
    switch (sb) {
        case 1: return PickOverWalk<1, DB, false>(w);
        case 8: return PickOverWalk<8, DB, false>(w);
        case 24: return PickOverWalk<24, DB, false>(w);
        default: return pixelAlpha ? PickOverWalk<32, DB, true>(w) : PickOverWalk<32, DB, false>(w);
    }
}

// The premultiplied colours of a 1 or 8-bit source, scaled by the constant
// alpha: an 8-bit table's reserved bytes are its alpha when the blend says
// so, otherwise every entry is opaque. An 8-bit table that is opaque but for
// one transparent black entry is noted as keyed by that entry.
void FillOverSource(OverSource& out, const Dc& dd, const Dib& S, bool pixelAlpha, uint32_t constantAlpha) {
    out.constantAlpha = constantAlpha;
    out.keyIndex = OverSource::kMixedTable;
    if (S.bpp == 1) {
        out.table.colours[0] = ScaleAlpha(PixelFromColorref(dd.textColour), constantAlpha);
        out.table.colours[1] = ScaleAlpha(PixelFromColorref(dd.bkColour), constantAlpha);
    } else if (S.bpp == 8) {
        int32_t key = -1;
        bool keyed = constantAlpha == 255;
        for (int i = 0; i < 256; ++i) {
            const RGBQUAD& q = S.table[i];
            const uint32_t colour = q.rgbBlue | (uint32_t{q.rgbGreen} << 8) | (uint32_t{q.rgbRed} << 16);
            const uint32_t p = ScaleAlpha(colour | (pixelAlpha ? uint32_t{q.rgbReserved} << 24 : kOpaque), constantAlpha);
            out.table.colours[i] = p;
            if ((p >> 24) == 255) continue;
            if (p != 0 || key >= 0) keyed = false;
            key = i;
        }
        if (keyed) out.keyIndex = key;
        if (HaveWideRows()) out.table.FillPlanes();
    }
}

bool DoAlphaBlend(HDC dst, int x, int y, int cx, int cy, HDC src, int xs, int ys, int cxs, int cys,
                  const BLENDFUNCTION& blend) {
    HandleTable& t = Table();
    std::lock_guard lock(t.Mutex());
    const Dc* dd = t.GetDc(dst);
    const Dc* sd = t.GetDc(src);
    if (!dd || !sd || blend.BlendOp != AC_SRC_OVER) return false;
    const Dib* D = t.Surface(*dd);
    const Dib* S = t.Surface(*sd);
    if (!D || !S || D->bpp < 24) return false;
    if (cx == 0 || cy == 0 || cxs == 0 || cys == 0 || blend.SourceConstantAlpha == 0) return true;

    const DrawWindow window = WindowOf(*dd, *D);
    Axis ax, ay;
    if (!MakeAxis(ax, x, cx, xs, cxs, window.x0, window.x1, S->width) ||
        !MakeAxis(ay, y, cy, ys, cys, window.y0, window.y1, S->height))
        return true;
    const SourceRows rows = ReadRows(*S, *D, ax, ay);
    const bool pixelAlpha = (blend.AlphaFormat & AC_SRC_ALPHA) != 0;
    const uint32_t constantAlpha = blend.SourceConstantAlpha;
    // An 8-bit source's lookups are kept while its table and the blend stay.
    struct Kept {
        uint64_t version = 0;
        bool pixelAlpha = false;
        uint32_t constantAlpha = 0;
        OverSource source;
    };
    thread_local Kept kept;
    OverSource fresh;
    const OverSource* chosen = &fresh;
    if (S->bpp == 8 && S->tableVersion != 0) {
        if (kept.version != S->tableVersion || kept.pixelAlpha != pixelAlpha || kept.constantAlpha != constantAlpha) {
            FillOverSource(kept.source, *dd, *S, pixelAlpha, constantAlpha);
            kept.version = S->tableVersion;
            kept.pixelAlpha = pixelAlpha;
            kept.constantAlpha = constantAlpha;
        }
        chosen = &kept.source;
    } else {
        FillOverSource(fresh, *dd, *S, pixelAlpha, constantAlpha);
    }
    const OverSource& source = *chosen;

    if (dd->stretchMode == HALFTONE && (ax.Stretched() || ay.Stretched())) {
        HalftoneAlphaBlit(*D, ax, ay, rows, S->bpp, source.table.colours, pixelAlpha && S->bpp == 32,
                          S->bpp <= 8 ? 255 : constantAlpha);
        return true;
    }
    const Columns c = MapColumns(ax, rows, S->bpp, D->bpp);
    const OverRowFn row = D->bpp == 24 ? PickOver<24>(S->bpp, c.walk, pixelAlpha, source)
                                       : PickOver<32>(S->bpp, c.walk, pixelAlpha, source);
    const int bytes = D->bpp / 8;
    // The next source row is asked for while this one is drawn: a frame's
    // rows are read once a loop, from memory rather than from the caches.
    const std::size_t rowBytes = static_cast<std::size_t>(c.count) * static_cast<std::size_t>(S->bpp) / 8;
    for (int64_t j = ay.lo; j < ay.hi; ++j) {
        const int32_t sy = static_cast<int32_t>(ay.Pixel(ay.Sample(j)));
        if (j + kPrefetchRows < ay.hi && c.walk == Walk::Forward) PrefetchRow(rows, ay, j + kPrefetchRows, c.sx0, S->bpp, rowBytes);
        row(D->Row(static_cast<int32_t>(ay.d0 + j)) + c.dx * bytes, rows.Row(sy), c.count, c.sx0, c.xmap, source);
    }
    return true;
}

}  // namespace
}  // namespace soft

bool BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, uint32_t rop) {
    if (cx < 0 || cy < 0) return false;
    return soft::DoBlit(dst, x, y, cx, cy, src, x1, y1, cx, cy, rop, false);
}

bool StretchBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int xSrc, int ySrc, int cxSrc, int cySrc,
                uint32_t rop) {
    return soft::DoBlit(dst, x, y, cx, cy, src, xSrc, ySrc, cxSrc, cySrc, rop, true);
}

bool AlphaBlend(HDC dst, int x, int y, int cx, int cy, HDC src, int xSrc, int ySrc, int cxSrc, int cySrc,
                BLENDFUNCTION blend) {
    return soft::DoAlphaBlend(dst, x, y, cx, cy, src, xSrc, ySrc, cxSrc, cySrc, blend);
}

}  // namespace anigif::platform
