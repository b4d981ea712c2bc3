// Every raster operation between every pair of formats, plain, mirrored,
// stretched (nearest pixel) and clipped, checked against a reference worked
// out here from the pixel rules:
//   8-bit source      through its colour table
//   1 bit -> colour   0 -> destination DC's text colour, 1 -> its background colour
//   colour -> 1 bit   1 exactly where the colour equals the source DC's background colour
//   -> 8 bit          the equal entry of the destination table, lowest first, else the nearest
//   32-bit target     reserved byte: 0xFF under SRCCOPY and SRCPAINT, kept under SRCAND

#include <gtest/gtest.h>

#include <climits>
#include <tuple>

#include "tests/platform_soft/TestDib.h"

namespace anigif::softtest {
namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

struct Geometry {
    const char* name;
    bool stretchCall;  // StretchBlt, else BitBlt
    int x, y, cx, cy;
    int xs, ys, cxs, cys;
    bool srcTopDown, dstTopDown;
};

// Source 11 x 9, destination 12 x 10.
const Geometry kGeometries[] = {
    {"Plain", false, 1, 2, 5, 4, 2, 1, 5, 4, false, false},
    {"PlainTopDown", false, 1, 2, 5, 4, 2, 1, 5, 4, true, true},
    {"MirrorX", true, 1, 2, 5, 4, 6, 1, -5, 4, false, false},
    {"MirrorY", true, 1, 2, 5, 4, 2, 4, 5, -4, false, true},
    {"MirrorXY", true, 1, 2, 5, 4, 6, 4, -5, -4, true, false},
    {"Enlarge", true, 0, 0, 11, 9, 1, 1, 4, 3, false, false},
    {"Shrink", true, 2, 1, 3, 2, 0, 0, 10, 7, false, false},
    {"EnlargeMirrored", true, 0, 0, 12, 10, 9, 7, -5, -4, true, false},
    {"ShrinkMirrorX", true, 0, 3, 4, 6, 10, 0, -11, 9, false, false},
    {"ClippedBoth", false, -2, -1, 8, 6, 7, 5, 8, 6, false, true},
    {"ClippedMirror", true, 8, 6, 6, 6, 3, 2, -6, 6, false, false},
};

struct Op {
    const char* name;
    uint32_t rop;
};
void PrintTo(const Geometry& g, std::ostream* os) { *os << g.name; }
void PrintTo(const Op& o, std::ostream* os) { *os << o.name; }

const Op kOps[] = {{"Copy", SRCCOPY}, {"And", SRCAND}, {"Or", SRCPAINT}};

std::vector<uint32_t> SourceTable() {
    Lcg g(7);
    std::vector<uint32_t> t(256);
    for (int i = 0; i < 256; ++i) t[i] = i % 4 == 0 ? kWhite : g.Next() & 0xFFFFFF;
    return t;
}

// Another table, with a few of the source's colours (one of them twice) and random ones elsewhere.
std::vector<uint32_t> DestTable(const std::vector<uint32_t>& src) {
    Lcg g(11);
    std::vector<uint32_t> t(256);
    for (int i = 0; i < 256; ++i) t[i] = g.Next() & 0xFFFFFF;
    t[40] = src[1];
    t[41] = src[1];
    t[50] = src[2];
    t[60] = kWhite;
    t[61] = 0;
    return t;
}

int Nearest(const std::vector<uint32_t>& table, uint32_t rgb) {
    int best = 0;
    long bestD = LONG_MAX;
    for (int i = 0; i < static_cast<int>(table.size()); ++i) {
        const long dr = long((table[i] >> 16) & 0xFF) - long((rgb >> 16) & 0xFF);
        const long dg = long((table[i] >> 8) & 0xFF) - long((rgb >> 8) & 0xFF);
        const long db = long(table[i] & 0xFF) - long(rgb & 0xFF);
        const long d = dr * dr + dg * dg + db * db;
        if (d < bestD) bestD = d, best = i;
    }
    return best;
}

uint32_t RandomValue(Lcg& g, int bpp) {
    switch (bpp) {
        case 1: return g.Next() & 1;
        case 8: return g.Next() & 0xFF;
        case 24: return g.Next() % 3 == 0 ? kWhite : g.Next() & 0xFFFFFF;
        default: return (g.Next() % 3 == 0 ? kWhite : g.Next() & 0xFFFFFF) | ((g.Next() & 0xFF) << 24);
    }
}

// The reference mapping: destination pixel i of a run of dn takes sample
// floor((i + 0.5) * n / dn), counted from the source origin in its direction.
int SourceOf(int i, int dn, int origin, int extent) {
    const int n = extent < 0 ? -extent : extent;
    const int k = (2 * i + 1) * n / (2 * dn);
    return extent < 0 ? origin - k : origin + k;
}

using Param = std::tuple<Op, int, int, Geometry>;

class RasterTable : public testing::TestWithParam<Param> {};

TEST_P(RasterTable, MatchesReference) {
    const auto& [op, srcBpp, dstBpp, geo] = GetParam();
    const std::vector<uint32_t> srcTable = SourceTable();
    const std::vector<uint32_t> dstTable = DestTable(srcTable);
    const std::vector<uint32_t> mono = {0, kWhite};
    TestDib src(11, 9, srcBpp, geo.srcTopDown, srcBpp == 8 ? srcTable : srcBpp == 1 ? mono : std::vector<uint32_t>{});
    TestDib dst(12, 10, dstBpp, geo.dstTopDown, dstBpp == 8 ? dstTable : dstBpp == 1 ? mono : std::vector<uint32_t>{});
    ASSERT_NE(src.bitmap, 0u);
    ASSERT_NE(dst.bitmap, 0u);

    Lcg g(1234 + srcBpp * 7 + dstBpp);
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x) src.Set(x, y, RandomValue(g, srcBpp));
    std::vector<uint32_t> before(static_cast<std::size_t>(dst.w * dst.h));
    for (int y = 0; y < dst.h; ++y)
        for (int x = 0; x < dst.w; ++x) {
            dst.Set(x, y, RandomValue(g, dstBpp));
            before[y * dst.w + x] = dst.Get(x, y);
        }

    SetStretchBltMode(dst.dc, COLORONCOLOR);
    const bool ok = geo.stretchCall ? StretchBlt(dst.dc, geo.x, geo.y, geo.cx, geo.cy, src.dc, geo.xs, geo.ys,
                                                 geo.cxs, geo.cys, op.rop)
                                    : BitBlt(dst.dc, geo.x, geo.y, geo.cx, geo.cy, src.dc, geo.xs, geo.ys, op.rop);
    ASSERT_TRUE(ok);

    int mismatches = 0;
    for (int dy = 0; dy < dst.h; ++dy) {
        for (int dx = 0; dx < dst.w; ++dx) {
            const uint32_t old = before[dy * dst.w + dx];
            uint32_t want = old;
            const int i = dx - geo.x, j = dy - geo.y;
            if (i >= 0 && i < geo.cx && j >= 0 && j < geo.cy) {
                const int sx = SourceOf(i, geo.cx, geo.xs, geo.cxs);
                const int sy = SourceOf(j, geo.cy, geo.ys, geo.cys);
                if (sx >= 0 && sx < src.w && sy >= 0 && sy < src.h) {
                    const uint32_t sv = src.Get(sx, sy);
                    uint32_t rgb = 0;
                    switch (srcBpp) {
                        case 1: rgb = sv ? kWhite : 0; break;  // default background white, text black
                        case 8: rgb = srcTable[sv]; break;
                        default: rgb = sv & 0xFFFFFF; break;
                    }
                    uint32_t v = 0;
                    switch (dstBpp) {
                        case 1: v = srcBpp == 1 ? sv : rgb == kWhite; break;
                        case 8: v = static_cast<uint32_t>(Nearest(dstTable, rgb)); break;
                        case 24: v = rgb; break;
                        default: v = rgb | 0xFF000000u; break;
                    }
                    want = op.rop == SRCCOPY ? v : op.rop == SRCAND ? (old & v) : (old | v);
                }
            }
            const uint32_t got = dst.Get(dx, dy);
            if (got != want && mismatches++ == 0)
                ADD_FAILURE() << "first mismatch at (" << dx << ", " << dy << "): got 0x" << std::hex << got
                              << ", want 0x" << want;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

std::string CaseName(const testing::TestParamInfo<Param>& info) {
    const auto& [op, s, d, geo] = info.param;
    return std::string(op.name) + "_" + std::to_string(s) + "to" + std::to_string(d) + "_" + geo.name;
}

INSTANTIATE_TEST_SUITE_P(AllFormats, RasterTable,
                         testing::Combine(testing::ValuesIn(kOps), testing::Values(1, 8, 24, 32),
                                          testing::Values(1, 8, 24, 32), testing::ValuesIn(kGeometries)),
                         CaseName);

}  // namespace
}  // namespace anigif::softtest
