// The draws the player makes, with literal expected pixels: colour tables
// swapped between blits, frames flipped in place inside the strip, the mask
// printed from the strip, and the two-pass transparent draw.

#include <gtest/gtest.h>

#include "tests/platform_soft/TestDib.h"

namespace anigif::softtest {
namespace {

// Values come back as the pixel format stores them: an index from an 8-bit strip, 0 or 1 from a
// mask, 0xAARRGGBB from a 32-bit surface. Row 0 is the top one whatever the memory order.
std::vector<uint32_t> Row(const TestDib& d, int y) {
    std::vector<uint32_t> r;
    for (int x = 0; x < d.w; ++x) r.push_back(d.Get(x, y));
    return r;
}

// Replaces the entries from index 0 on. The assertion returns from this helper alone, so a test
// that calls it runs on after a failure.
void LoadTable(HDC dc, const std::vector<uint32_t>& colours) {
    std::vector<RGBQUAD> q;
    for (uint32_t c : colours) q.push_back(Quad(c));
    ASSERT_EQ(SetDIBColorTable(dc, 0, static_cast<uint32_t>(q.size()), q.data()), q.size());
}

TEST(ColourTable, EachBlitUsesTheTableLoadedBeforeIt) {
    TestDib strip(4, 1, 8);
    // Pixel x holds index x, so a copied row reads out table entries 0 to 3 in order.
    for (int x = 0; x < 4; ++x) strip.Set(x, 0, static_cast<uint32_t>(x));
    TestDib canvas(4, 1, 24);

    LoadTable(strip.dc, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF});
    BitBlt(canvas.dc, 0, 0, 4, 1, strip.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(Row(canvas, 0), (std::vector<uint32_t>{0x000000, 0xFF0000, 0x00FF00, 0x0000FF}));

    LoadTable(strip.dc, {0x101010, 0x202020, 0x303030, 0x404040});
    BitBlt(canvas.dc, 0, 0, 4, 1, strip.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(Row(canvas, 0), (std::vector<uint32_t>{0x101010, 0x202020, 0x303030, 0x404040}));

    // Loading fewer entries than the table holds keeps the rest.
    const RGBQUAD one = Quad(0xABCDEF);
    SetDIBColorTable(strip.dc, 2, 1, &one);
    BitBlt(canvas.dc, 0, 0, 4, 1, strip.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(Row(canvas, 0), (std::vector<uint32_t>{0x101010, 0x202020, 0xABCDEF, 0x404040}));
}

// A bottom-up strip 12 x 3 whose every table entry is black, so only copying
// the indices themselves can keep the frames intact.
class StripFlip : public testing::Test {
protected:
    StripFlip() : strip(12, 3, 8, false, std::vector<uint32_t>(256, 0)) {
        // The value names the pixel's origin: 23 is column 3 of row 2. No value repeats within a
        // row or a column, so a misplaced pixel shows.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 12; ++x) strip.Set(x, y, static_cast<uint32_t>(10 * y + x));
    }
    TestDib strip;
};

TEST_F(StripFlip, LeftToRightInPlace) {
    // Frame at position 4, width 5, height 3: StretchBlt(dc, p, 0, w, h, dc, p + w - 1, 0, -w, h).
    ASSERT_TRUE(StretchBlt(strip.dc, 4, 0, 5, 3, strip.dc, 8, 0, -5, 3, SRCCOPY));
    // Target columns 4 to 8 read columns 8 to 4 of the same row. Column 4 is overwritten, yet
    // column 8 must receive its old value 4, so the draw must not read back pixels it has already
    // written.
    EXPECT_EQ(Row(strip, 0), (std::vector<uint32_t>{0, 1, 2, 3, 8, 7, 6, 5, 4, 9, 10, 11}));
    EXPECT_EQ(Row(strip, 2), (std::vector<uint32_t>{20, 21, 22, 23, 28, 27, 26, 25, 24, 29, 30, 31}));
}

TEST_F(StripFlip, TopToBottomInPlaceForAFrameShorterThanTheStrip) {
    // Frame at position 4, width 5, height 2: source y h - 1, height -h.
    ASSERT_TRUE(StretchBlt(strip.dc, 4, 0, 5, 2, strip.dc, 4, 1, 5, -2, SRCCOPY));
    // Rows 0 and 1 trade their columns 4 to 8. Row 2 lies below the frame and has to stay; a flip
    // worked out from the strip's height of 3 would disturb it.
    EXPECT_EQ(Row(strip, 0), (std::vector<uint32_t>{0, 1, 2, 3, 14, 15, 16, 17, 18, 9, 10, 11}));
    EXPECT_EQ(Row(strip, 1), (std::vector<uint32_t>{10, 11, 12, 13, 4, 5, 6, 7, 8, 19, 20, 21}));
    EXPECT_EQ(Row(strip, 2), (std::vector<uint32_t>{20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}));
}

TEST_F(StripFlip, BothWaysTwiceGivesTheStripBack) {
    // Column x reads 6 - x and row y reads 2 - y, so pixel (0, 0) gets 26 from (6, 2). The mapping
    // is its own inverse, which is why the same call restores the strip.
    ASSERT_TRUE(StretchBlt(strip.dc, 0, 0, 7, 3, strip.dc, 6, 2, -7, -3, SRCCOPY));
    EXPECT_EQ(Row(strip, 0), (std::vector<uint32_t>{26, 25, 24, 23, 22, 21, 20, 7, 8, 9, 10, 11}));
    ASSERT_TRUE(StretchBlt(strip.dc, 0, 0, 7, 3, strip.dc, 6, 2, -7, -3, SRCCOPY));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(strip.Get(x, y), static_cast<uint32_t>(10 * y + x));
}

TEST(CanvasFlip, MaskOfOddWidthFlipsInPlace) {
    // 13 columns: the second byte of each row holds 5 pixels and 3 padding bits.
    TestDib mask(13, 2, 1, false, {0, 0xFFFFFF});
    const char* rows[2] = {"##..#....#.#.", ".#...##....##"};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 13; ++x) mask.Set(x, y, rows[y][x] == '#');
    // Target (x, y) reads (12 - x, 1 - y), so the first expected line is the second row read
    // backwards. Because of the padding, merely reversing bytes and bits would leave the picture
    // three columns off.
    ASSERT_TRUE(StretchBlt(mask.dc, 0, 0, 13, 2, mask.dc, 12, 1, -13, -2, SRCCOPY));
    EXPECT_EQ(mask.Picture([](uint32_t v) { return v ? '#' : '.'; }), "##....##...#.\n.#.#....#..##\n");
}

// Frame 4 x 2 at strip position 1, indices 1 (red), 2 (transparent), 3 (blue).
class TransparentFrame : public testing::Test {
protected:
    TransparentFrame() : strip(6, 2, 8), target(4, 2, 24) {
        const uint32_t frame[2][4] = {{1, 2, 2, 3}, {2, 1, 3, 2}};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) strip.Set(1 + x, y, frame[y][x]);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) target.Set(x, y, 0x808080);
    }
    TestDib strip, target;
    // The two tables work as a pair. Under SRCAND white keeps the target and black clears it;
    // under SRCPAINT black keeps the target and the cleared pixels take the frame's colour.
    const std::vector<uint32_t> maskColours{0, 0, 0xFFFFFF, 0};     // transparent index white
    const std::vector<uint32_t> realColours{0, 0xFF0000, 0, 0x0000FF};  // transparent index black
};

TEST_F(TransparentFrame, MaskPrintTurnsTheTransparentIndexWhite) {
    TestDib mask(4, 2, 1, false, {0, 0xFFFFFF});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) mask.Set(x, y, 1);
    LoadTable(strip.dc, maskColours);
    // A mask pixel gets 1 where the looked-up colour equals the strip DC's background, white by
    // default. The mask starts as all ones, so SRCAND leaves just that result: indices 1 2 2 3
    // give B W W B.
    ASSERT_TRUE(BitBlt(mask.dc, 0, 0, 4, 2, strip.dc, 1, 0, SRCAND));
    EXPECT_EQ(mask.Picture([](uint32_t v) { return v ? 'W' : 'B'; }), "BWWB\nWBBW\n");

    // An opaque frame prints black over its whole rectangle.
    LoadTable(strip.dc, {0, 0, 0, 0});
    ASSERT_TRUE(BitBlt(mask.dc, 1, 0, 2, 2, strip.dc, 1, 0, SRCCOPY));
    EXPECT_EQ(mask.Picture([](uint32_t v) { return v ? 'W' : 'B'; }), "BBBB\nWBBW\n");
}

TEST_F(TransparentFrame, TwoPassDrawKeepsTheTargetWhereTransparent) {
    LoadTable(strip.dc, maskColours);
    // The AND pass has to come first: 0x808080 & 0xFFFFFF stays grey and & 0 gives black. Run
    // after the colour pass, it would wipe the frame's own pixels.
    ASSERT_TRUE(BitBlt(target.dc, 0, 0, 4, 2, strip.dc, 1, 0, SRCAND));
    EXPECT_EQ(Row(target, 0), (std::vector<uint32_t>{0, 0x808080, 0x808080, 0}));
    LoadTable(strip.dc, realColours);
    ASSERT_TRUE(BitBlt(target.dc, 0, 0, 4, 2, strip.dc, 1, 0, SRCPAINT));
    EXPECT_EQ(Row(target, 0), (std::vector<uint32_t>{0xFF0000, 0x808080, 0x808080, 0x0000FF}));
    EXPECT_EQ(Row(target, 1), (std::vector<uint32_t>{0x808080, 0xFF0000, 0x0000FF, 0x808080}));
}

TEST_F(TransparentFrame, CanvasWithMaskPresentsOntoA32BitSurface) {
    // Canvas: the frame drawn over black; mask: white where transparent.
    TestDib canvas(4, 2, 24);
    TestDib mask(4, 2, 1, false, {0, 0xFFFFFF});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) mask.Set(x, y, 1);
    LoadTable(strip.dc, maskColours);
    BitBlt(mask.dc, 0, 0, 4, 2, strip.dc, 1, 0, SRCAND);
    LoadTable(strip.dc, realColours);
    BitBlt(canvas.dc, 0, 0, 4, 2, strip.dc, 1, 0, SRCCOPY);

    TestDib surface(4, 2, 32, true);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) surface.Set(x, y, 0x00C0C0C0);
    // Mask bit 1 expands to the surface DC's background colour and 0 to its text colour, white and
    // black by default. SRCAND keeps the reserved byte at 0 and the SRCPAINT after it sets 0xFF,
    // hence 0xFFC0C0C0 where the surface shows through.
    ASSERT_TRUE(BitBlt(surface.dc, 0, 0, 4, 2, mask.dc, 0, 0, SRCAND));
    ASSERT_TRUE(BitBlt(surface.dc, 0, 0, 4, 2, canvas.dc, 0, 0, SRCPAINT));
    EXPECT_EQ(Row(surface, 0), (std::vector<uint32_t>{0xFFFF0000, 0xFFC0C0C0, 0xFFC0C0C0, 0xFF0000FF}));
    EXPECT_EQ(Row(surface, 1), (std::vector<uint32_t>{0xFFC0C0C0, 0xFFFF0000, 0xFF0000FF, 0xFFC0C0C0}));
}

TEST(MonoConversion, FollowsTheBackgroundAndTextColours) {
    TestDib colour(3, 1, 24);
    colour.Set(0, 0, 0xFF0000);
    colour.Set(1, 0, 0xFFFFFF);
    colour.Set(2, 0, 0xFE0000);
    TestDib mono(3, 1, 1, false, {0, 0xFFFFFF});
    SetBkColor(colour.dc, Ref(0xFF0000));  // the source DC's background decides
    SetBkColor(mono.dc, Ref(0x00FF00));    // the target's does not
    // The match is exact: 0xFE0000 is one step from the background and still gives 0.
    BitBlt(mono.dc, 0, 0, 3, 1, colour.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(Row(mono, 0), (std::vector<uint32_t>{1, 0, 0}));

    SetTextColor(colour.dc, Ref(0x123456));
    SetBkColor(colour.dc, Ref(0xABCDEF));
    // In this direction the target DC's colours count: bit 1 gives its background 0xABCDEF, bit 0
    // its text colour 0x123456.
    BitBlt(colour.dc, 0, 0, 3, 1, mono.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(Row(colour, 0), (std::vector<uint32_t>{0xABCDEF, 0x123456, 0x123456}));
}

TEST(EightBitTargets, SameTableCopiesIndicesOtherTablesMatchColours) {
    std::vector<uint32_t> table(256, 0);
    table[5] = 0x00FF00;
    TestDib a(3, 1, 8, false, table);
    TestDib b(3, 1, 8, false, table);
    a.Set(0, 0, 5), a.Set(1, 0, 7), a.Set(2, 0, 9);  // 7 and 9 are black like 0
    // Matching by colour here would turn 7 and 9 into 0, the lowest black entry.
    BitBlt(b.dc, 0, 0, 3, 1, a.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(Row(b, 0), (std::vector<uint32_t>{5, 7, 9}));

    std::vector<uint32_t> other(256, 0x777777);
    other[3] = 0x00FF00;
    other[4] = 0x00FF00;
    other[6] = 0x000000;
    other[8] = 0x010101;
    TestDib c(3, 1, 8, false, other);
    // Green stands at 3 and 4 and the lower one wins; 7 and 9 are both black and meet at 6.
    BitBlt(c.dc, 0, 0, 3, 1, a.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(Row(c, 0), (std::vector<uint32_t>{3, 6, 6})) << "lowest equal entry";
    a.Set(0, 0, 1);
    // Index 1 becomes 0x020202, which no entry of c has. Entry 8 is 1 away in each channel, a
    // squared distance of 3, against 12 for the black at 6.
    LoadTable(a.dc, {0, 0x020202});
    BitBlt(c.dc, 0, 0, 1, 1, a.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(c.Get(0, 0), 8u) << "nearest entry when none is equal";
}

// FALSE marks a call that cannot be carried out (an unsupported operation, a DC that is null or
// has no surface); TRUE also covers a valid call that touches no pixels.
TEST(BlitArguments, RefusedOrEmptyDrawsLeaveTheTargetAlone) {
    TestDib src(2, 2, 24), dst(2, 2, 24);
    src.Set(0, 0, 0x112233);
    EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 2, 2, src.dc, 0, 0, 0x00660046)) << "SRCINVERT is not offered";
    EXPECT_FALSE(BitBlt(0, 0, 0, 2, 2, src.dc, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 2, 2, 0, 0, 0, SRCCOPY));
    HDC screen = GetDC(0);
    EXPECT_FALSE(BitBlt(screen, 0, 0, 2, 2, src.dc, 0, 0, SRCCOPY)) << "the screen DC has no surface here";
    ReleaseDC(0, screen);
    EXPECT_TRUE(StretchBlt(dst.dc, 0, 0, 0, 2, src.dc, 0, 0, 2, 2, SRCCOPY));
    EXPECT_TRUE(StretchBlt(dst.dc, 0, 0, 2, 2, src.dc, 0, 0, 2, 0, SRCCOPY));
    EXPECT_TRUE(BitBlt(dst.dc, 5, 5, 2, 2, src.dc, 0, 0, SRCCOPY)) << "wholly outside: nothing to do";
    EXPECT_EQ(dst.Get(0, 0), 0u);
}

}  // namespace
}  // namespace anigif::softtest
