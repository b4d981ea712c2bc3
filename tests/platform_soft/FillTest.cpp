// FillRect and Rectangle: edges, clipping, the colour each format stores, and
// the outline drawn with the DC's pen.

#include <gtest/gtest.h>

#include "tests/platform_soft/TestDib.h"

namespace anigif::softtest {
namespace {

// Paints into small DIBs through FillRect and Rectangle and compares what the DIB then holds with
// a drawn picture or with stored pixel values. Each test makes its own TestDib, hands its dc to
// the call under test, and reads back through Picture, which turns pixels into characters with a
// function such as this one, or through Get. Brushes go straight to FillRect, while pens must
// first be selected into the DC; the earlier pen is put back before the new one is deleted,
// because a selected pen refuses deletion.
char Dot(uint32_t v) { return v ? '#' : '.'; }

TEST(FillRect, ExcludesTheRightAndBottomEdges) {
    TestDib mask(8, 5, 1, false, {0, 0xFFFFFF});
    RECT r;
    ASSERT_TRUE(SetRect(&r, 2, 1, 6, 4));
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.bottom, 4);
    ASSERT_NE(FillRect(mask.dc, &r, GetStockObject(WHITE_BRUSH)), 0);
    EXPECT_EQ(mask.Picture(Dot),
              "........\n"
              "..####..\n"
              "..####..\n"
              "..####..\n"
              "........\n");
    // A rectangle one unit wide and high covers the single pixel (3, 2), as right 4 and bottom 3
    // are excluded.
    SetRect(&r, 3, 2, 4, 3);
    FillRect(mask.dc, &r, GetStockObject(BLACK_BRUSH));
    EXPECT_EQ(mask.Picture(Dot),
              "........\n"
              "..####..\n"
              "..#.##..\n"
              "..####..\n"
              "........\n");
}

TEST(FillRect, ClipsToTheBitmapAndIgnoresEmptyRectangles) {
    TestDib mask(5, 3, 1, true, {0, 0xFFFFFF});
    // Reaches past three sides of the 5x3 bitmap. After clipping, columns 0 and 1 of rows 0 to 2
    // remain.
    RECT r{-3, -2, 2, 9};
    FillRect(mask.dc, &r, GetStockObject(WHITE_BRUSH));
    r = RECT{4, 0, 4, 3};  // empty: right == left
    FillRect(mask.dc, &r, GetStockObject(WHITE_BRUSH));
    // If the corners were swapped into order, this would paint pixel (3, 1); the picture below
    // shows it stays clear.
    r = RECT{4, 2, 3, 1};  // inverted
    FillRect(mask.dc, &r, GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(mask.Picture(Dot), "##...\n##...\n##...\n");
}

TEST(FillRect, EachFormatStoresTheBrushColour) {
    HBRUSH brush = CreateSolidBrush(Ref(0x336699));
    RECT all{0, 0, 2, 1};
    TestDib c24(2, 1, 24), c32(2, 1, 32);
    FillRect(c24.dc, &all, brush);
    FillRect(c32.dc, &all, brush);
    EXPECT_EQ(c24.Get(1, 0), 0x336699u);
    // The 32-bit format stores 0xFF in the top byte beside the colour, while the 24-bit pixel
    // above reads back without one.
    EXPECT_EQ(c32.Get(1, 0), 0xFF336699u);
    std::vector<uint32_t> table(256, 0x000000);
    // Entries 7 and 8 are equal and entry 9 differs by one in blue, so the lookup must find an
    // exact match and stop at the first.
    table[7] = 0x336699;
    table[8] = 0x336699;
    table[9] = 0x336698;
    TestDib c8(2, 1, 8, false, table);
    FillRect(c8.dc, &all, brush);
    EXPECT_EQ(c8.Get(0, 0), 7u) << "the first equal entry";
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_EQ(FillRect(c8.dc, &all, brush), 0) << "deleted brush";
}

// 32-bit rows are filled several pixels to a store: every span, whatever its
// length and start, covers exactly its own pixels.
TEST(FillRect, ThirtyTwoBitSpansOfEveryLengthStopAtTheirEdges) {
    const HBRUSH brush = CreateSolidBrush(Ref(0x336699));
    // Four starts give every pixel position within a 16-byte group. The furthest span ends at 3 +
    // 37 = 40, which leaves eight columns of the 48 to show a store that runs too far.
    for (int left = 0; left < 4; ++left) {
        for (int width = 1; width <= 37; ++width) {
            TestDib d(48, 2, 32, true);
            RECT r{left, 1, left + width, 2};
            ASSERT_NE(FillRect(d.dc, &r, brush), 0);
            for (int x = 0; x < 48; ++x) {
                const bool inside = x >= left && x < left + width;
                EXPECT_EQ(d.Get(x, 1), inside ? 0xFF336699u : 0u) << "left " << left << ", width " << width << ", x " << x;
                EXPECT_EQ(d.Get(x, 0), 0u);
            }
        }
    }
    DeleteObject(brush);
}

TEST(Rectangle, SolidOutlineCoversLeftToRightMinusOne) {
    TestDib d(8, 5, 1, false, {0, 0xFFFFFF});
    HPEN pen = CreatePen(PS_SOLID, 1, Ref(0xFFFFFF));
    HGDIOBJ old = SelectObject(d.dc, pen);
    // The outline lies on columns 1 and 6 and rows 1 and 3, and the pixels inside it stay 0.
    ASSERT_TRUE(Rectangle(d.dc, 1, 1, 7, 4));
    EXPECT_EQ(d.Picture(Dot),
              "........\n"
              ".######.\n"
              ".#....#.\n"
              ".######.\n"
              "........\n");
    SelectObject(d.dc, old);
    DeleteObject(pen);
}

TEST(Rectangle, DottedPenRunsThreeOnThreeOffAroundTheOutline) {
    // Clockwise from the top-left corner: 8 along the top, 4 down the right,
    // 7 back along the bottom, 3 up the left.
    TestDib d(10, 7, 24);
    HPEN pen = CreatePen(PS_DOT, 1, Ref(0xFFFFFF));
    HGDIOBJ old = SelectObject(d.dc, pen);
    // The pattern is not restarted at corners: the run beginning at (7, 1) takes (8, 1) and then
    // turns down to (8, 2). After three off, (7, 5) to (5, 5) are on, then (1, 5) to (1, 3), and
    // the 22nd and last pixel, (1, 2), is off.
    ASSERT_TRUE(Rectangle(d.dc, 1, 1, 9, 6));
    EXPECT_EQ(d.Picture(Dot),
              "..........\n"
              ".###...##.\n"
              "........#.\n"
              ".#........\n"
              ".#........\n"
              ".#...###..\n"
              "..........\n");
    SelectObject(d.dc, old);
    DeleteObject(pen);
}

TEST(Rectangle, SystemColourPenAndClipping) {
    // The designer outline: dotted, window-frame colour (black), over the whole surface and beyond it.
    TestDib d(4, 3, 32, true);
    // A white ground is needed for the black pen to show up.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) d.Set(x, y, 0xFFFFFFFF);
    HPEN pen = CreatePen(PS_SOLID, 1, 0x80000006);
    HGDIOBJ old = SelectObject(d.dc, pen);
    // The left edge at -1 and the bottom edge at 8 fall outside the bitmap, so what remains is the
    // top edge over columns 0 to 2 and the right edge in column 2.
    ASSERT_TRUE(Rectangle(d.dc, -1, 0, 3, 9));
    EXPECT_EQ(d.Picture([](uint32_t v) { return v == 0xFF000000u ? '#' : '.'; }),
              "###.\n"
              "..#.\n"
              "..#.\n");
    SelectObject(d.dc, old);
    DeleteObject(pen);
}

}  // namespace
}  // namespace anigif::softtest
