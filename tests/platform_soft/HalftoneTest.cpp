// HALFTONE stretching: averaged when shrinking, interpolated when enlarging,
// exact where a footprint is of one colour, and AND/OR passes that stay exact
// where the mask is uniform.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/platform_soft/TestDib.h"

namespace anigif::softtest {
namespace {

int Channel(uint32_t c, int k) { return static_cast<int>((c >> (8 * k)) & 0xFF); }

void ExpectNear(uint32_t got, uint32_t want, int tolerance, const std::string& where) {
    for (int k = 0; k < 3; ++k)
        EXPECT_LE(std::abs(Channel(got, k) - Channel(want, k)), tolerance)
            << where << " channel " << k << ": got 0x" << std::hex << got << ", want 0x" << want;
}

void Grey(TestDib& d, int x, int y, int v) { d.Set(x, y, static_cast<uint32_t>(v * 0x010101)); }

bool Halftone(TestDib& dst, int x, int y, int cx, int cy, TestDib& src, int xs, int ys, int cxs, int cys,
              uint32_t rop = SRCCOPY) {
    SetStretchBltMode(dst.dc, HALFTONE);
    return StretchBlt(dst.dc, x, y, cx, cy, src.dc, xs, ys, cxs, cys, rop);
}

TEST(Halftone, ShrinkAveragesTheCoveredPixels) {
    // 6 x 2 -> 2 x 1: each target pixel covers 3 x 2 source pixels.
    TestDib src(6, 2, 24);
    const int values[2][6] = {{0, 30, 60, 200, 200, 200}, {90, 120, 150, 100, 100, 100}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) Grey(src, x, y, values[y][x]);
    TestDib dst(2, 1, 24);
    ASSERT_TRUE(Halftone(dst, 0, 0, 2, 1, src, 0, 0, 6, 2));
    ExpectNear(dst.Get(0, 0), 75 * 0x010101, 1, "left");
    ExpectNear(dst.Get(1, 0), 150 * 0x010101, 1, "right");
}

TEST(Halftone, ShrinkByAFractionWeighsPartialPixels) {
    // 3 -> 2: target 0 covers source [0, 1.5), target 1 covers [1.5, 3).
    TestDib src(3, 1, 24);
    Grey(src, 0, 0, 0), Grey(src, 1, 0, 90), Grey(src, 2, 0, 180);
    TestDib dst(2, 1, 24);
    ASSERT_TRUE(Halftone(dst, 0, 0, 2, 1, src, 0, 0, 3, 1));
    ExpectNear(dst.Get(0, 0), 30 * 0x010101, 1, "left");   // (2 x 0 + 1 x 90) / 3
    ExpectNear(dst.Get(1, 0), 150 * 0x010101, 1, "right");  // (1 x 90 + 2 x 180) / 3
}

TEST(Halftone, EnlargeInterpolatesBetweenNeighbours) {
    // 2 -> 4 pixel centres at source -0.25, 0.25, 0.75, 1.25 (edges held).
    TestDib src(2, 1, 24);
    Grey(src, 0, 0, 0), Grey(src, 1, 0, 100);
    TestDib dst(4, 1, 24);
    ASSERT_TRUE(Halftone(dst, 0, 0, 4, 1, src, 0, 0, 2, 1));
    const int want[4] = {0, 25, 75, 100};
    for (int x = 0; x < 4; ++x) ExpectNear(dst.Get(x, 0), want[x] * 0x010101u, 1, "x " + std::to_string(x));
}

struct Ratio {
    int sw, sh, dw, dh;
};

void PrintTo(const Ratio& r, std::ostream* os) { *os << r.sw << "x" << r.sh << "->" << r.dw << "x" << r.dh; }

class UniformColour : public testing::TestWithParam<Ratio> {};

TEST_P(UniformColour, ComesBackExactly) {
    const Ratio r = GetParam();
    TestDib src(r.sw, r.sh, 24);
    for (int y = 0; y < r.sh; ++y)
        for (int x = 0; x < r.sw; ++x) src.Set(x, y, 0xC86432);
    TestDib dst(r.dw, r.dh, 32);
    ASSERT_TRUE(Halftone(dst, 0, 0, r.dw, r.dh, src, 0, 0, r.sw, r.sh));
    int wrong = 0;
    for (int y = 0; y < r.dh; ++y)
        for (int x = 0; x < r.dw; ++x) wrong += dst.Get(x, y) != 0xFFC86432u;
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Ratios, UniformColour,
                         testing::Values(Ratio{528, 304, 264, 152}, Ratio{528, 304, 1056, 608}, Ratio{7, 5, 3, 2},
                                         Ratio{3, 2, 7, 5}, Ratio{10, 3, 4, 9}, Ratio{1, 1, 13, 1},
                                         Ratio{97, 1, 1, 1}, Ratio{16401, 1, 1, 1}, Ratio{1, 16401, 1, 1},
                                         Ratio{300, 20000, 300, 1}));

// Shrinks far steeper than the filter's weight resolution (1/16384 of a
// pixel), enlargements from a single pixel, and both at once, into 1-pixel
// targets too. The source is split into halves on each axis (0 or 120 added
// per axis), so a target's colour is the share of its footprint that lies in
// the upper halves; along an axis that grows the source is one pixel wide,
// so no interpolation enters.
// An ordinary stretched draw runs first on the same thread, as in a player
// that has painted before.
class ExtremeRatio : public testing::TestWithParam<Ratio> {};

// The part of target i's footprint that lies in the upper half of n source pixels.
double UpperShare(int i, int n, int dn) {
    if (n == dn) return 2 * i < n ? 0.0 : 1.0;  // an axis that keeps its size takes the pixel itself
    if (n < dn) return 0.0;                      // only one-pixel sources grow here
    const double from = static_cast<double>(i) * n / dn, to = static_cast<double>(i + 1) * n / dn;
    const double half = (n + 1) / 2;  // pixels 0 .. ceil(n / 2) - 1 are the lower half
    return std::max(0.0, to - std::max(from, half)) / (to - from);
}

TEST_P(ExtremeRatio, EveryTargetPixelIsTheAverageOfItsFootprint) {
    const Ratio r = GetParam();
    {
        TestDib small(7, 5, 24), smaller(3, 2, 24);
        ASSERT_TRUE(Halftone(smaller, 0, 0, 3, 2, small, 0, 0, 7, 5));
    }
    TestDib src(r.sw, r.sh, 24);
    for (int y = 0; y < r.sh; ++y)
        for (int x = 0; x < r.sw; ++x) Grey(src, x, y, (2 * x < r.sw ? 0 : 120) + (2 * y < r.sh ? 0 : 120));
    TestDib dst(r.dw, r.dh, 32);
    for (int y = 0; y < r.dh; ++y)
        for (int x = 0; x < r.dw; ++x) dst.Set(x, y, 0x00123456);  // no grey: shows a pixel left unwritten
    ASSERT_TRUE(Halftone(dst, 0, 0, r.dw, r.dh, src, 0, 0, r.sw, r.sh));
    int wrong = 0;
    for (int y = 0; y < r.dh; ++y) {
        for (int x = 0; x < r.dw; ++x) {
            const double want = 120 * (UpperShare(x, r.sw, r.dw) + UpperShare(y, r.sh, r.dh));
            const uint32_t got = dst.Get(x, y);
            bool near = true;
            for (int k = 0; k < 3; ++k) near = near && std::abs(Channel(got, k) - want) <= 2;
            if (!near && wrong++ < 3) ADD_FAILURE() << "(" << x << ", " << y << "): got 0x" << std::hex << got;
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Ratios, ExtremeRatio,
                         testing::Values(Ratio{16401, 1, 1, 1}, Ratio{1, 16401, 1, 1}, Ratio{40000, 2, 3, 1},
                                         Ratio{2, 40000, 1, 3}, Ratio{20000, 300, 2, 2}, Ratio{300, 20000, 300, 1},
                                         Ratio{16401, 1, 1, 300}, Ratio{1, 1, 16384, 1}, Ratio{1, 1, 1, 16384},
                                         Ratio{1, 2, 16384, 1}, Ratio{1, 65535, 16384, 16},
                                         Ratio{1, 65535, 1920, 1080}, Ratio{65535, 1, 16, 16384}));

// The same footprints through the alpha blend, the way a canvas is presented:
// one column of 65535 rows, its lower half transparent and its upper half
// opaque grey, shrunk tall and spread wide over opaque black. Every target
// pixel is the grey times the share of its footprint in the upper half.
class ExtremeRatioBlend : public testing::TestWithParam<Ratio> {};

TEST_P(ExtremeRatioBlend, EveryTargetPixelIsTheAverageOfItsFootprint) {
    const Ratio r = GetParam();
    TestDib src(r.sw, r.sh, 32, true);
    for (int y = 0; y < r.sh; ++y)
        for (int x = 0; x < r.sw; ++x) src.Set(x, y, 2 * y < r.sh ? 0 : 0xFF787878u);
    TestDib dst(r.dw, r.dh, 32, true);
    for (int y = 0; y < r.dh; ++y)
        for (int x = 0; x < r.dw; ++x) dst.Set(x, y, 0xFF000000u);
    SetStretchBltMode(dst.dc, HALFTONE);
    ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, r.dw, r.dh, src.dc, 0, 0, r.sw, r.sh, {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}));
    int wrong = 0;
    for (int y = 0; y < r.dh; ++y) {
        const double want = 120 * UpperShare(y, r.sh, r.dh);
        for (int x = 0; x < r.dw; ++x) {
            const uint32_t got = dst.Get(x, y);
            bool near = (got >> 24) == 0xFF;
            for (int k = 0; k < 3; ++k) near = near && std::abs(Channel(got, k) - want) <= 2;
            if (!near && wrong++ < 3) ADD_FAILURE() << "(" << x << ", " << y << "): got 0x" << std::hex << got;
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Ratios, ExtremeRatioBlend,
                         testing::Values(Ratio{1, 65535, 16384, 16}, Ratio{1, 65535, 1920, 1080}, Ratio{1, 300, 500, 7},
                                         Ratio{1, 20, 40, 20}));

TEST(Halftone, SameSizeIsAnExactCopyMirrorsIncluded) {
    TestDib src(5, 4, 24);
    Lcg g(3);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) src.Set(x, y, g.Next() & 0xFFFFFF);
    TestDib dst(5, 4, 24);
    ASSERT_TRUE(Halftone(dst, 0, 0, 5, 4, src, 4, 3, -5, -4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(dst.Get(x, y), src.Get(4 - x, 3 - y));
}

TEST(Halftone, MirroredStretchIsTheStretchMirrored) {
    TestDib src(9, 3, 24);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 9; ++x) src.Set(x, y, static_cast<uint32_t>((x * 28) | (y * 100) << 8));
    for (const int dw : {4, 20}) {
        TestDib plain(dw, 3, 24), mirrored(dw, 3, 24);
        ASSERT_TRUE(Halftone(plain, 0, 0, dw, 3, src, 0, 0, 9, 3));
        ASSERT_TRUE(Halftone(mirrored, 0, 0, dw, 3, src, 8, 0, -9, 3));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < dw; ++x)
                ExpectNear(mirrored.Get(x, y), plain.Get(dw - 1 - x, y), 1,
                           "width " + std::to_string(dw) + " x " + std::to_string(x));
    }
}

TEST(Halftone, ClippedDrawMatchesTheSameDrawUnclipped) {
    TestDib src(16, 12, 24);
    Lcg g(5);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) src.Set(x, y, g.Next() & 0xFFFFFF);
    TestDib whole(40, 30, 24), part(20, 15, 24);
    ASSERT_TRUE(Halftone(whole, 0, 0, 40, 30, src, 0, 0, 16, 12));
    ASSERT_TRUE(Halftone(part, -10, -5, 40, 30, src, 0, 0, 16, 12));
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(part.Get(x, y), whole.Get(x + 10, y + 5)) << x << "," << y;
}

// The masked two-pass draw, stretched: a mask whose left half is opaque (black)
// and right half transparent (white), and a canvas of one colour where opaque
// and black where transparent.
class MaskedStretch : public testing::TestWithParam<int> {};

TEST_P(MaskedStretch, UniformPlacesStayExact) {
    const int dw = GetParam();
    TestDib mask(16, 4, 1, false, {0, 0xFFFFFF});
    TestDib canvas(16, 4, 24);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) {
            mask.Set(x, y, x >= 8);
            canvas.Set(x, y, x < 8 ? 0x3366CC : 0);
        }
    TestDib target(dw, 2, 32);
    Lcg g(9);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < dw; ++x) target.Set(x, y, g.Next() | 0xFF000000u);
    TestDib before(dw, 2, 32);
    BitBlt(before.dc, 0, 0, dw, 2, target.dc, 0, 0, SRCCOPY);

    ASSERT_TRUE(Halftone(target, 0, 0, dw, 2, mask, 0, 0, 16, 4, SRCAND));
    ASSERT_TRUE(Halftone(target, 0, 0, dw, 2, canvas, 0, 0, 16, 4, SRCPAINT));
    // A target pixel's footprint lies wholly left of source column 8 when its
    // right edge maps before 7 (one pixel of slack for the interpolation taps),
    // wholly right of it when its left edge maps after 9.
    for (int x = 0; x < dw; ++x) {
        const double left = x * 16.0 / dw, right = (x + 1) * 16.0 / dw;
        for (int y = 0; y < 2; ++y) {
            if (right <= 7) {
                EXPECT_EQ(target.Get(x, y), 0xFF3366CCu) << "opaque x " << x;
            }
            if (left >= 9) {
                EXPECT_EQ(target.Get(x, y), before.Get(x, y)) << "transparent x " << x;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, MaskedStretch, testing::Values(6, 8, 11, 32, 40));

TEST(Halftone, UnmaskedTwoPassEqualsACopy) {
    // Without a mask the player draws the canvas with AND and then OR: the result must be the filtered canvas.
    TestDib canvas(12, 7, 24);
    Lcg g(21);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 12; ++x) canvas.Set(x, y, g.Next() & 0xFFFFFF);
    for (const Ratio r : {Ratio{12, 7, 5, 3}, Ratio{12, 7, 30, 16}}) {
        TestDib copy(r.dw, r.dh, 32), twoPass(r.dw, r.dh, 32);
        for (int y = 0; y < r.dh; ++y)
            for (int x = 0; x < r.dw; ++x) twoPass.Set(x, y, g.Next());
        ASSERT_TRUE(Halftone(copy, 0, 0, r.dw, r.dh, canvas, 0, 0, 12, 7));
        ASSERT_TRUE(Halftone(twoPass, 0, 0, r.dw, r.dh, canvas, 0, 0, 12, 7, SRCAND));
        ASSERT_TRUE(Halftone(twoPass, 0, 0, r.dw, r.dh, canvas, 0, 0, 12, 7, SRCPAINT));
        for (int y = 0; y < r.dh; ++y)
            for (int x = 0; x < r.dw; ++x) ASSERT_EQ(twoPass.Get(x, y), copy.Get(x, y)) << x << "," << y;
    }
}

TEST(Halftone, IndexAndBitTargetsTakeTheNearestPixel) {
    // Averaging indices or bits would make colours that are not in the picture.
    TestDib strip(4, 1, 8, false, std::vector<uint32_t>(256, 0));
    for (int x = 0; x < 4; ++x) strip.Set(x, 0, static_cast<uint32_t>(10 + 50 * x));
    TestDib wide(8, 1, 8, false, std::vector<uint32_t>(256, 0));
    ASSERT_TRUE(Halftone(wide, 0, 0, 8, 1, strip, 0, 0, 4, 1));
    for (int x = 0; x < 8; ++x) EXPECT_EQ(wide.Get(x, 0), static_cast<uint32_t>(10 + 50 * (x / 2)));
}

TEST(Halftone, EightBitSourceGoesThroughItsTable) {
    TestDib strip(2, 1, 8, false, {0x000000, 0xFFFFFF});
    strip.Set(0, 0, 0), strip.Set(1, 0, 1);
    TestDib dst(1, 1, 24);
    ASSERT_TRUE(Halftone(dst, 0, 0, 1, 1, strip, 0, 0, 2, 1));
    ExpectNear(dst.Get(0, 0), 0x808080, 1, "average of black and white");
}

}  // namespace
}  // namespace anigif::softtest
