// AlphaBlend against the rule worked out pixel by pixel here (premultiplied
// source over the destination, d = s + d * (255 - a) / 255 rounded), for 8 and
// 32-bit sources into 24 and 32 bits, plain, mirrored, stretched and HALFTONE;
// and the clip rectangle of a DC, which every drawing call honours without
// moving a single sample of what it draws.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

#include "tests/platform_soft/TestDib.h"

namespace anigif::softtest {
namespace {

constexpr BLENDFUNCTION kPerPixel{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};

// One channel of a premultiplied source over a destination channel.
uint32_t OverChannel(uint32_t s, uint32_t d, uint32_t alpha) {
    const uint32_t v = s + static_cast<uint32_t>(std::lround(d * (255.0 - alpha) / 255.0));
    return std::min(v, 255u);
}

// A premultiplied pixel (0xAARRGGBB) over a destination pixel of dstBpp bits.
uint32_t Over(uint32_t s, uint32_t d, int dstBpp) {
    const uint32_t a = s >> 24;
    uint32_t out = 0;
    for (int k = 0; k < (dstBpp == 32 ? 4 : 3); ++k)
        out |= OverChannel((s >> (8 * k)) & 0xFF, (d >> (8 * k)) & 0xFF, a) << (8 * k);
    return out;
}

// A premultiplied pixel: colour channels no larger than its alpha; alpha
// mostly 0 or 255, as pictures have it, sometimes in between.
uint32_t Premultiplied(Lcg& g) {
    const uint32_t pick = g.Next() % 4;
    const uint32_t a = pick == 0 ? 0 : pick == 1 ? g.Next() & 0xFF : 255;
    uint32_t p = a << 24;
    for (int k = 0; k < 3; ++k) p |= (a == 0 ? 0 : g.Next() % (a + 1)) << (8 * k);
    return p;
}

struct Walk {
    const char* name;
    int dstWidth;    // destination extent; the source run is kRun wide
    bool mirrored;   // negative source extent
};
void PrintTo(const Walk& w, std::ostream* os) { *os << w.name; }
constexpr int kRun = 37;  // across several four-pixel blocks and a tail

// The source: its bits, and for 8 bits what its table holds.
enum class Table { Mixed, Frame, Opaque };
struct Source {
    const char* name;
    int bpp;
    Table table;  // Mixed: any alphas; Frame: opaque but index 250; Opaque: all opaque
};
void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

using BlendParam = std::tuple<Walk, Source, int, bool>;  // walk, source, destination bits, wide rows

class BlendRule : public testing::TestWithParam<BlendParam> {};

// Every destination pixel is the source pixel its centre samples, over what
// was there; the pixels beside the run are left alone.
TEST_P(BlendRule, EveryPixelIsTheSampledSourceOverTheDestination) {
    const auto& [walk, source, dstBpp, wide] = GetParam();
    const RowWidth width(wide);
    const int srcBpp = source.bpp;
    Lcg g(7 + srcBpp * 3 + dstBpp + walk.dstWidth + static_cast<int>(source.table));
    std::vector<uint32_t> table(256);
    std::vector<uint8_t> alphas(256);
    for (int i = 0; i < 256; ++i) {
        const uint32_t p = source.table == Table::Mixed ? Premultiplied(g) : 0xFF000000u | (g.Next() & 0xFFFFFF);
        table[i] = p & 0xFFFFFF;
        alphas[i] = static_cast<uint8_t>(p >> 24);
    }
    // The runs of row 1: a transparent index, an opaque one, one half covering
    // (opaque too in a frame's table).
    if (source.table != Table::Opaque) table[250] = 0, alphas[250] = 0;
    table[251] = 0x3366CC, alphas[251] = 255;
    if (source.table == Table::Mixed) table[252] = 0x402010, alphas[252] = 128;
    constexpr int kH = 3;
    TestDib src(kRun + 4, kH, srcBpp, false, srcBpp == 8 ? table : std::vector<uint32_t>{});
    if (srcBpp == 8) {
        std::vector<RGBQUAD> quads(256);
        for (int i = 0; i < 256; ++i) quads[i] = RGBQUAD{static_cast<uint8_t>(table[i]), static_cast<uint8_t>(table[i] >> 8),
                                                          static_cast<uint8_t>(table[i] >> 16), alphas[i]};
        ASSERT_EQ(SetDIBColorTable(src.dc, 0, 256, quads.data()), 256u);
    }
    TestDib dst(walk.dstWidth + 6, kH, dstBpp, true);
    SetStretchBltMode(dst.dc, COLORONCOLOR);
    for (int y = 0; y < kH; ++y) {
        // Row 1 holds runs of one value, as a frame's transparent places are.
        static constexpr uint32_t runs8[3] = {250, 251, 252}, runs32[3] = {0, 0xFF3366CC, 0x80402010};
        const uint32_t* runs = srcBpp == 8 ? runs8 : runs32;
        for (int x = 0; x < src.w; ++x) {
            const uint32_t v = y != 1 ? (srcBpp == 8 ? g.Next() & 0xFF : Premultiplied(g)) : runs[x / 17];
            src.Set(x, y, v);
        }
        for (int x = 0; x < dst.w; ++x) dst.Set(x, y, dstBpp == 32 ? g.Next() : g.Next() & 0xFFFFFF);
    }
    std::vector<uint32_t> before;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < dst.w; ++x) before.push_back(dst.Get(x, y));

    const int sx = walk.mirrored ? 2 + kRun - 1 : 2;
    ASSERT_TRUE(AlphaBlend(dst.dc, 3, 0, walk.dstWidth, kH, src.dc, sx, 0, walk.mirrored ? -kRun : kRun, kH, kPerPixel));

    int wrong = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < dst.w; ++x) {
            const uint32_t old = before[static_cast<std::size_t>(y) * dst.w + x];
            uint32_t want = old;
            const int i = x - 3;
            if (i >= 0 && i < walk.dstWidth) {
                const int k = static_cast<int>((2 * i + 1) * int64_t{kRun} / (2 * int64_t{walk.dstWidth}));
                const uint32_t v = src.Get(walk.mirrored ? sx - k : sx + k, y);
                const uint32_t s = srcBpp == 8 ? table[v] | uint32_t{alphas[v]} << 24 : v;
                want = Over(s, old, dstBpp);
            }
            if (dst.Get(x, y) != want && wrong++ < 3)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << dst.Get(x, y) << " want " << want;
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(AlphaBlend, BlendRule,
                         testing::Combine(testing::Values(Walk{"plain", kRun, false}, Walk{"mirrored", kRun, true},
                                                          Walk{"enlarged", 61, false}, Walk{"shrunk", 23, false}),
                                          testing::Values(Source{"8", 8, Table::Mixed},
                                                          Source{"8_frame_table", 8, Table::Frame},
                                                          Source{"8_opaque_table", 8, Table::Opaque},
                                                          Source{"32", 32, Table::Mixed}),
                                          testing::Values(24, 32), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name + "_into_" +
                                    std::to_string(std::get<2>(info.param)) + (std::get<3>(info.param) ? "" : "_sse");
                         });

// The constant alpha scales the whole source; without AC_SRC_ALPHA a 32-bit
// source is opaque whatever its fourth byte.
TEST(AlphaBlend, ConstantAlphaAndOpaqueSources) {
    TestDib src(2, 1, 32, true);
    src.Set(0, 0, 0xFFC08040);  // opaque
    src.Set(1, 0, 0x00000000);  // transparent
    TestDib dst(2, 1, 32, true);
    dst.Set(0, 0, 0xFF204060);
    dst.Set(1, 0, 0xFF204060);
    BLENDFUNCTION half = kPerPixel;
    half.SourceConstantAlpha = 128;
    ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, half));
    // 0xC0 * 128 / 255 = 96 (rounded), over 0x20 * 127 / 255 = 16: 112.
    EXPECT_EQ(dst.Get(0, 0) & 0xFF0000, 0x700000u);
    EXPECT_EQ(dst.Get(1, 0), 0xFF204060u) << "transparent stays transparent at any constant alpha";

    BLENDFUNCTION opaque = kPerPixel;
    opaque.AlphaFormat = 0;
    ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, opaque));
    EXPECT_EQ(dst.Get(1, 0), 0xFF000000u) << "the fourth byte ignored: an opaque black pixel";
}

// What a blit looks up in an 8-bit source's table is what the table holds
// at that blit: a changed table is read again, an unchanged one may be kept.
TEST(AlphaBlend, LookupsFollowTheColourTable) {
    TestDib src(70, 1, 8, true);
    for (int x = 0; x < 70; ++x) src.Set(x, 0, x % 3);
    TestDib dst(70, 1, 32, true);
    for (int round = 0; round < 3; ++round) {
        const RGBQUAD table[3] = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{uint8_t(10 * round), 20, 30, 255},
                                  RGBQUAD{40, uint8_t(50 + round), 60, 255}};
        ASSERT_EQ(SetDIBColorTable(src.dc, 0, 3, table), 3u);
        for (int pass = 0; pass < 2; ++pass) {
            for (int x = 0; x < 70; ++x) dst.Set(x, 0, 0xFF112233);
            ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 70, 1, src.dc, 0, 0, 70, 1, kPerPixel));
            EXPECT_EQ(dst.Get(0, 0), 0xFF112233u) << "round " << round;
            EXPECT_EQ(dst.Get(67, 0), 0xFF1E1400u | uint32_t(10 * round)) << "round " << round;
            ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 70, 1, src.dc, 0, 0, SRCCOPY));
            EXPECT_EQ(dst.Get(67, 0), 0xFF1E1400u | uint32_t(10 * round)) << "round " << round;
            EXPECT_EQ(dst.Get(68, 0), 0xFF3C0028u | (uint32_t(50 + round) << 8)) << "round " << round;
        }
    }
}

TEST(AlphaBlend, OnlyColourDestinationsAndTheOverOperation) {
    TestDib src(2, 2, 32);
    TestDib indexed(2, 2, 8);
    EXPECT_FALSE(AlphaBlend(indexed.dc, 0, 0, 2, 2, src.dc, 0, 0, 2, 2, kPerPixel));
    TestDib colour(2, 2, 24);
    BLENDFUNCTION other = kPerPixel;
    other.BlendOp = 1;
    EXPECT_FALSE(AlphaBlend(colour.dc, 0, 0, 2, 2, src.dc, 0, 0, 2, 2, other));
    EXPECT_TRUE(AlphaBlend(colour.dc, 0, 0, 0, 2, src.dc, 0, 0, 2, 2, kPerPixel)) << "nothing to draw is no failure";
}

// HALFTONE: a footprint of one premultiplied value gives it back exactly, so
// wholly transparent places leave the destination as it was and wholly opaque
// ones are the filtered colour; a mixed footprint fades towards the
// destination instead of darkening.
TEST(AlphaBlend, HalftoneKeepsUniformPlacesExactAndFadesEdges) {
    TestDib src(8, 4, 32, true);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) src.Set(x, y, x < 4 ? 0xFFCC3311 : 0);  // opaque left half, transparent right half
    TestDib dst(12, 6, 32, true);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) dst.Set(x, y, 0xFFFFFFFF);
    SetStretchBltMode(dst.dc, HALFTONE);
    // Shrunk to 3 x 2 at (0, 0): pixel 1 straddles the edge (columns 2.67 .. 5.33).
    ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 3, 2, src.dc, 0, 0, 8, 4, kPerPixel));
    EXPECT_EQ(dst.Get(0, 0), 0xFFCC3311u);
    EXPECT_EQ(dst.Get(2, 1), 0xFFFFFFFFu);
    const uint32_t edge = dst.Get(1, 0);
    const int red = (edge >> 16) & 0xFF, green = (edge >> 8) & 0xFF;
    EXPECT_NEAR(red, (0xCC + 0xFF) / 2, 2) << std::hex << edge;
    EXPECT_NEAR(green, (0x33 + 0xFF) / 2, 2) << std::hex << edge;
    // Enlarged to 12 x 6: far from the edge the colours are exact too.
    ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 12, 6, src.dc, 0, 0, 8, 4, kPerPixel));
    EXPECT_EQ(dst.Get(0, 3), 0xFFCC3311u);
    EXPECT_EQ(dst.Get(11, 3), 0xFFFFFFFFu);
}

// ---- Clip rectangles ----

TEST(Clip, IntersectSelectAndBox) {
    TestDib d(10, 8, 32, true);
    RECT box{};
    EXPECT_EQ(GetClipBox(d.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 10);
    EXPECT_EQ(box.bottom, 8);
    EXPECT_EQ(IntersectClipRect(d.dc, 2, 1, 20, 5), SIMPLEREGION);
    EXPECT_EQ(IntersectClipRect(d.dc, 0, 3, 6, 9), SIMPLEREGION);
    ASSERT_EQ(GetClipBox(d.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.top, 3);
    EXPECT_EQ(box.right, 6);
    EXPECT_EQ(box.bottom, 5);
    EXPECT_EQ(IntersectClipRect(d.dc, 7, 0, 9, 9), NULLREGION) << "nothing left to draw on";
    EXPECT_EQ(SelectClipRgn(d.dc, 0), SIMPLEREGION);
    ASSERT_EQ(GetClipBox(d.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.right - box.left, 10) << "unclipped again";
    EXPECT_EQ(SelectClipRgn(d.dc, 0x1234), ERROR_REGION) << "only the null region";
}

struct Draw {
    const char* name;
    std::function<void(TestDib& dst, TestDib& src)> run;
};
void PrintTo(const Draw& d, std::ostream* os) { *os << d.name; }

class ClipDraw : public testing::TestWithParam<Draw> {};

// Drawn under a clip, a call changes exactly the pixels inside the clip, and
// those as the same call without a clip does.
TEST_P(ClipDraw, DrawsTheUnclippedPixelsInsideTheClipOnly) {
    Lcg g(31);
    TestDib src(13, 9, 32, true);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x) src.Set(x, y, (x + y) % 3 == 0 ? 0 : 0xFF000000u | (g.Next() & 0xFFFFFF));
    TestDib whole(20, 16, 32, true);
    TestDib clipped(20, 16, 32, true);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) {
            const uint32_t v = 0xFF000000u | (g.Next() & 0xFFFFFF);
            whole.Set(x, y, v);
            clipped.Set(x, y, v);
        }
    std::vector<uint32_t> before;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) before.push_back(clipped.Get(x, y));
    SetStretchBltMode(whole.dc, HALFTONE);
    SetStretchBltMode(clipped.dc, HALFTONE);
    GetParam().run(whole, src);
    IntersectClipRect(clipped.dc, 4, 3, 11, 12);
    GetParam().run(clipped, src);
    int wrong = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 4 && x < 11 && y >= 3 && y < 12;
            const uint32_t want = inside ? whole.Get(x, y) : before[static_cast<std::size_t>(y) * 20 + x];
            wrong += clipped.Get(x, y) != want;
        }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Clip, ClipDraw,
    testing::Values(
        Draw{"bitblt", [](TestDib& d, TestDib& s) { BitBlt(d.dc, 1, 2, 13, 9, s.dc, 0, 0, SRCCOPY); }},
        Draw{"halftone_enlarge", [](TestDib& d, TestDib& s) { StretchBlt(d.dc, 0, 0, 19, 15, s.dc, 0, 0, 13, 9, SRCCOPY); }},
        Draw{"halftone_shrink_mirrored",
             [](TestDib& d, TestDib& s) { StretchBlt(d.dc, 2, 1, 9, 13, s.dc, 12, 8, -13, -9, SRCPAINT); }},
        Draw{"alpha_blend", [](TestDib& d, TestDib& s) { AlphaBlend(d.dc, 1, 2, 13, 9, s.dc, 0, 0, 13, 9, kPerPixel); }},
        Draw{"alpha_blend_halftone",
             [](TestDib& d, TestDib& s) { AlphaBlend(d.dc, 0, 1, 17, 14, s.dc, 0, 0, 13, 9, kPerPixel); }},
        Draw{"fill", [](TestDib& d, TestDib&) {
                 RECT r{2, 2, 18, 14};
                 HBRUSH b = CreateSolidBrush(0x00336699);
                 FillRect(d.dc, &r, b);
                 DeleteObject(b);
             }},
        Draw{"outline", [](TestDib& d, TestDib&) { Rectangle(d.dc, 3, 2, 15, 14); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace anigif::softtest
