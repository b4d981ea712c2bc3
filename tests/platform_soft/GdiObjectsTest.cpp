// Objects and their bookkeeping: DIB sections, DCs, selection, deletion,
// colour tables, header queries and the per-DC settings.

#include <gtest/gtest.h>

#include "tests/platform_soft/TestDib.h"

namespace anigif::softtest {
namespace {

// Exercises the life of GDI objects: what creation accepts, how selection ties a bitmap or pen to
// a DC, when deletion is refused, and what queries report. Most tests fill a BITMAPINFO here,
// create a section from it, select that into a memory DC, and check it through a blit, a colour
// table or GetDIBits. A selected bitmap cannot be deleted, so tests keep the handle SelectObject
// returns and select it again, or delete the DC, before deleting their own. Fields not set here
// stay zero, so the colour table is black until a test fills it. Tests that watch for leftovers
// compare GdiObjectCounts before and after.
BITMAPINFO Header(int32_t width, int32_t height, uint16_t bpp) {
    BITMAPINFO info{};
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biBitCount = bpp;
    return info;
}

// Compares each kind separately, so one DC too many cannot be hidden by one bitmap too few.
bool SameCounts(const GdiCounts& a, const GdiCounts& b) {
    return a.dcs == b.dcs && a.bitmaps == b.bitmaps && a.others == b.others;
}

// The stride is the expected number of bytes per row, written out by hand so that the test does
// not repeat the rounding it checks.
struct DibCase {
    int32_t width, height;
    uint16_t bpp;
    std::size_t stride;
};

// Rows are padded to 4 bytes: 11 pixels of 1 bit fit 2 bytes -> 4, 5 of 24 bits take 15 -> 16.
class DibLayout : public testing::TestWithParam<DibCase> {};

// googletest finds this overload by argument-dependent lookup and uses it to show the parameter in
// failure messages, for example 11x3x1.
void PrintTo(const DibCase& c, std::ostream* os) { *os << c.width << "x" << c.height << "x" << c.bpp; }

TEST_P(DibLayout, PaddedZeroedRowsInTheRequestedOrder) {
    const DibCase c = GetParam();
    // A positive height asks for bottom-up rows and a negative one for top-down, so each size runs
    // through both orders.
    for (int32_t sign : {1, -1}) {
        BITMAPINFO info = Header(c.width, sign * c.height, c.bpp);
        info.bmiColors[255] = Quad(0xFFFFFF);  // the 8-bit probe pattern below is index 255
        void* bits = nullptr;
        HBITMAP bmp = CreateDIBSection(0, &info, DIB_RGB_COLORS, &bits, 0, 0);
        ASSERT_NE(bmp, 0u);
        ASSERT_NE(bits, nullptr);
        const auto* bytes = static_cast<const uint8_t*>(bits);
        // The stride counts the padding too, so the bytes at the end of each row must also be
        // zero.
        for (std::size_t i = 0; i < c.stride * c.height; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;

        // The header query gives the size back as created, positive height for bottom-up rows.
        HDC dc = CreateCompatibleDC(0);
        BITMAPINFO query{};
        query.bmiHeader.biSize = 40;
        // A null buffer and a zero biBitCount ask for the header alone, so no scan lines are
        // requested.
        EXPECT_NE(GetDIBits(dc, bmp, 0, 0, nullptr, &query, DIB_RGB_COLORS), 0);
        EXPECT_EQ(query.bmiHeader.biWidth, c.width);
        EXPECT_EQ(query.bmiHeader.biHeight, sign * c.height);
        EXPECT_EQ(query.bmiHeader.biBitCount, c.bpp);
        EXPECT_EQ(query.bmiHeader.biSizeImage, c.stride * c.height);

        // Writing the first memory row and reading the picture back shows which logical row it is.
        HGDIOBJ old = SelectObject(dc, bmp);
        // Fills one stride from the lowest address. For 5x4 at 8 bits, that is row 3 when
        // bottom-up and row 0 when top-down; the other rows keep their zeros and must read black.
        std::memset(bits, 0xFF, c.stride);
        TestDib probe(c.width, c.height, 32, true);
        BitBlt(probe.dc, 0, 0, c.width, c.height, dc, 0, 0, SRCCOPY);
        const int firstMemoryRow = sign > 0 ? c.height - 1 : 0;
        for (int32_t y = 0; y < c.height; ++y) {
            // The blit into the 32-bit probe sets the top byte to 0xFF, so even zeroed 32-bit
            // source pixels read back as 0xFF000000.
            const uint32_t want = y == firstMemoryRow ? 0xFFFFFFFFu : 0xFF000000u;
            EXPECT_EQ(probe.Get(0, y), want) << "row " << y << " sign " << sign;
            // The last column matters where a row spills into another byte: pixel 32 of the
            // 33-wide, 1-bit case sits in the fifth byte.
            EXPECT_EQ(probe.Get(c.width - 1, y), want) << "row " << y << " sign " << sign;
        }
        SelectObject(dc, old);
        DeleteDC(dc);
        EXPECT_TRUE(DeleteObject(bmp));
    }
}

// The strides follow from rounding up to 4: 33 bits need 5 bytes and get 8, a single 8-bit pixel
// gets 4, while 528 pixels of 24 bits take 1584 bytes, already a multiple of 4, and get no
// padding.
INSTANTIATE_TEST_SUITE_P(Formats, DibLayout,
                         testing::Values(DibCase{11, 3, 1, 4}, DibCase{33, 2, 1, 8}, DibCase{5, 4, 8, 8},
                                         DibCase{1, 1, 8, 4}, DibCase{5, 3, 24, 16}, DibCase{528, 2, 24, 1584},
                                         DibCase{3, 2, 32, 12}));

// The sizes sit on different sides of the limits. 32768 x 32769 is one row past the pixel bound;
// 65536 x 65536 is 2^32 pixels, a product that would wrap to 0 in 32 bits; 32768 x 32767 passes
// the pixel bound but needs three bytes for each pixel. Size arithmetic must therefore be wide
// enough, and bytes must be limited as well as pixels.
TEST(CreateDIBSection, RefusesWhatItCannotHold) {
    struct Bad {
        BITMAPINFO info;
        const char* why;
    } cases[] = {
        {Header(0, 5, 8), "zero width"},
        {Header(5, 0, 8), "zero height"},
        {Header(-5, 5, 8), "negative width"},
        {Header(5, 5, 16), "unsupported depth"},
        {Header(32768, 32769, 8), "more than kMaxDibPixels pixels"},
        {Header(INT32_MAX, INT32_MAX, 32), "byte count far beyond memory"},
        {Header(65536, -65536, 1), "more pixels than the bound, top-down"},
        {Header(32768, 32767, 24), "within the pixel bound, but 3 GiB of pixel memory"},
    };
    const GdiCounts before = GdiObjectCounts();
    for (auto& c : cases) {
        // Starts as a non-null value so that the check below proves a refusal writes null, rather
        // than leaving the variable alone.
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_EQ(CreateDIBSection(0, &c.info, DIB_RGB_COLORS, &bits, 0, 0), 0u) << c.why;
        EXPECT_EQ(bits, nullptr) << c.why;
    }
    BITMAPINFO ok = Header(4, 4, 8);
    EXPECT_EQ(CreateDIBSection(0, &ok, 1, nullptr, 0, 0), 0u) << "palette-index colours are not offered";
    EXPECT_EQ(CreateDIBSection(0, nullptr, DIB_RGB_COLORS, nullptr, 0, 0), 0u);
    // A refused creation must leave no half-made object in the counts.
    EXPECT_TRUE(SameCounts(GdiObjectCounts(), before));
}

// Read with the refusal of 32768 x 32769 above, this fixes the bound as inclusive.
TEST(CreateDIBSection, LargestAllowedSizeIsGranted) {
    // Exactly kMaxDibPixels pixels of 1 bit: 128 MiB, mapped lazily.
    BITMAPINFO info = Header(32768, 32768, 1);
    HBITMAP bmp = CreateDIBSection(0, &info, DIB_RGB_COLORS, nullptr, 0, 0);
    EXPECT_NE(bmp, 0u);
    EXPECT_TRUE(DeleteObject(bmp));
}

// Large pixel blocks freed are reused for later ones: a DIB section made on
// memory an earlier one wrote starts zeroed all the same, to its last byte,
// at the earlier size, a smaller one and a larger one.
TEST(CreateDIBSection, StartsZeroedOnMemoryAnEarlierOneWrote) {
    BITMAPINFO first = Header(2048, 1536, 8);  // 3 MiB
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(0, &first, DIB_RGB_COLORS, &bits, 0, 0);
    ASSERT_NE(bmp, 0u);
    // A width of 2048 needs no padding, so this covers the whole block. Any byte carried over into
    // a later section would show up as nonzero.
    std::memset(bits, 0xAB, std::size_t{2048} * 1536);
    EXPECT_TRUE(DeleteObject(bmp));
    for (const auto& [width, height] : {std::pair{2048, 1536}, std::pair{1283, 1001}, std::pair{2048, 3000}}) {
        BITMAPINFO info = Header(width, height, 8);
        bmp = CreateDIBSection(0, &info, DIB_RGB_COLORS, &bits, 0, 0);
        ASSERT_NE(bmp, 0u);
        auto* bytes = static_cast<uint8_t*>(bits);
        // Rounds the row up to 4 bytes: 1283 becomes 1284, and over 1001 rows that makes 1285284
        // bytes.
        const std::size_t size = (static_cast<std::size_t>(width) + 3) / 4 * 4 * static_cast<std::size_t>(height);
        std::size_t nonzero = 0;
        // Counting gives one failure message for each size instead of one for each of millions of
        // bytes.
        for (std::size_t i = 0; i < size; ++i) nonzero += bytes[i] != 0;
        EXPECT_EQ(nonzero, 0u) << width << "x" << height;
        // This also dirties the memory again, so the next size may meet stale bytes from this
        // round.
        std::memset(bytes, 0xCD, size);  // every byte is the DIB's own to write
        EXPECT_TRUE(DeleteObject(bmp));
    }
}

TEST(CreateDIBSection, ColourTableTakesClrUsedEntries) {
    BITMAPINFO info = Header(2, 1, 8);
    info.bmiHeader.biClrUsed = 2;
    info.bmiColors[0] = Quad(0x112233);
    info.bmiColors[1] = Quad(0x445566);
    info.bmiColors[2] = Quad(0x778899);  // beyond biClrUsed: not taken
    HBITMAP bmp = CreateDIBSection(0, &info, DIB_RGB_COLORS, nullptr, 0, 0);
    HDC dc = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(dc, bmp);
    RGBQUAD got[3];
    // All three entries are returned although biClrUsed was 2: entry 2 exists in the table and
    // reads black, because the value given for it was not taken.
    EXPECT_EQ(GetDIBColorTable(dc, 0, 3, got), 3u);
    EXPECT_EQ(got[0].rgbRed, 0x11);
    EXPECT_EQ(got[1].rgbBlue, 0x66);
    EXPECT_EQ(got[2].rgbRed, 0);
    EXPECT_EQ(got[2].rgbGreen, 0);
    EXPECT_EQ(got[2].rgbBlue, 0);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bmp);
}

TEST(DeviceContexts, FreshMemoryDcDefaults) {
    HDC dc = CreateCompatibleDC(0);
    ASSERT_NE(dc, 0u);
    // The default bitmap is a 1x1 monochrome one, handed back by the first selection.
    TestDib dib(2, 2, 24);
    HGDIOBJ first = SelectObject(dc, dib.bitmap);
    ASSERT_EQ(first, 0u) << "the bitmap is already selected in its own DC";
    // The refused selection above left dc unchanged, so a second DC and a bitmap not selected
    // elsewhere are needed to get the default bitmap handed back.
    HDC other = CreateCompatibleDC(0);
    BITMAPINFO bmp8 = Header(2, 2, 8);
    HBITMAP mine = CreateDIBSection(0, &bmp8, DIB_RGB_COLORS, nullptr, 0, 0);
    HGDIOBJ defaultBitmap = SelectObject(other, mine);
    ASSERT_NE(defaultBitmap, 0u);
    BITMAPINFO q{};
    GetDIBits(other, defaultBitmap, 0, 0, nullptr, &q, DIB_RGB_COLORS);
    EXPECT_EQ(q.bmiHeader.biWidth, 1);
    EXPECT_EQ(q.bmiHeader.biHeight, 1);
    EXPECT_EQ(q.bmiHeader.biBitCount, 1);
    EXPECT_TRUE(DeleteObject(defaultBitmap)) << "stock objects may be deleted, nothing happens";
    // Selecting the default bitmap again also releases mine, which can then be deleted at the end.
    EXPECT_EQ(SelectObject(other, defaultBitmap), mine) << "and it stays usable";

    // Each setter returns the value it replaces, so the first call reveals the default and each
    // later one confirms the call before it. After mode 9 is refused, the next call still returns
    // COLORONCOLOR, which shows the refusal changed nothing.
    EXPECT_EQ(SetStretchBltMode(dc, HALFTONE), BLACKONWHITE);
    EXPECT_EQ(SetStretchBltMode(dc, COLORONCOLOR), HALFTONE);
    EXPECT_EQ(SetStretchBltMode(dc, 9), 0) << "unknown mode refused";
    EXPECT_EQ(SetStretchBltMode(dc, BLACKONWHITE), COLORONCOLOR);
    // Starts at -1 so that the zeros checked below must have been written by the call.
    POINT old{-1, -1};
    EXPECT_TRUE(SetBrushOrgEx(dc, 3, 4, &old));
    EXPECT_EQ(old.x, 0);
    EXPECT_EQ(old.y, 0);
    EXPECT_TRUE(SetBrushOrgEx(dc, 0, 0, &old));
    EXPECT_EQ(old.x, 3);
    EXPECT_EQ(old.y, 4);
    // These are COLORREF values, with red in the low byte: the background starts white and the
    // text black, and 0x0000FF below is red.
    EXPECT_EQ(SetBkColor(dc, 0x123456), 0xFFFFFFu);
    EXPECT_EQ(SetBkColor(dc, 0xFFFFFF), 0x123456u);
    EXPECT_EQ(SetTextColor(dc, 0x0000FF), 0u);
    EXPECT_EQ(SetTextColor(dc, 0), 0x0000FFu);

    DeleteDC(dc);
    DeleteDC(other);
    DeleteObject(mine);
}

TEST(SelectObject, ReturnsThePreviousObjectAndNullChangesNothing) {
    HDC dc = CreateCompatibleDC(0);
    BITMAPINFO info = Header(3, 3, 8);
    HBITMAP a = CreateDIBSection(0, &info, DIB_RGB_COLORS, nullptr, 0, 0);
    HBITMAP b = CreateDIBSection(0, &info, DIB_RGB_COLORS, nullptr, 0, 0);
    // This is the DC's default bitmap, kept so that b can be released further down.
    const HGDIOBJ original = SelectObject(dc, a);
    EXPECT_EQ(SelectObject(dc, 0), 0u);
    EXPECT_EQ(SelectObject(dc, b), a) << "the null selection left a selected";
    EXPECT_FALSE(DeleteObject(b)) << "a selected bitmap cannot be deleted";
    // Selecting b released a, so a can now be deleted while b still cannot.
    EXPECT_TRUE(DeleteObject(a));
    EXPECT_EQ(SelectObject(dc, a), 0u) << "a deleted handle selects nothing";

    HDC second = CreateCompatibleDC(0);
    // b is still selected in dc, so second has to refuse it until the next line puts the default
    // bitmap back.
    EXPECT_EQ(SelectObject(second, b), 0u) << "a bitmap draws through one DC at a time";
    EXPECT_EQ(SelectObject(dc, original), b);
    EXPECT_TRUE(DeleteObject(b));

    HPEN pen = CreatePen(PS_DOT, 1, 0x80000006);
    const HGDIOBJ oldPen = SelectObject(dc, pen);
    EXPECT_NE(oldPen, 0u);
    EXPECT_FALSE(DeleteObject(pen)) << "selected pens stay until deselected";
    EXPECT_EQ(SelectObject(dc, oldPen), pen);
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_FALSE(DeleteObject(dc)) << "DCs go through DeleteDC";
    DeleteDC(dc);
    DeleteDC(second);
}

TEST(HandleTable, CountsReturnToWhereTheyStarted) {
    // The counts may include objects that already exist, so the test compares differences from
    // here and not absolute numbers.
    const GdiCounts start = GdiObjectCounts();
    HDC screen = GetDC(0);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO info = Header(8, 8, 24);
    HBITMAP bmp = CreateDIBSection(screen, &info, DIB_RGB_COLORS, nullptr, 0, 0);
    HBRUSH brush = CreateSolidBrush(0x00FF00);
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    GdiCounts mid = GdiObjectCounts();
    // The two DCs are the screen DC and the memory DC; the two others further down are the brush
    // and the pen.
    EXPECT_EQ(mid.dcs, start.dcs + 2);
    EXPECT_EQ(mid.bitmaps, start.bitmaps + 1);
    EXPECT_EQ(mid.others, start.others + 2);
    // Stock objects are not counted and never go away.
    EXPECT_NE(GetStockObject(WHITE_BRUSH), 0u);
    EXPECT_NE(GetStockObject(BLACK_BRUSH), GetStockObject(WHITE_BRUSH));
    // Asking for stock objects must not change the counts, or every first use would look like a
    // leak.
    EXPECT_TRUE(SameCounts(GdiObjectCounts(), mid));

    EXPECT_EQ(ReleaseDC(0, mem), 0) << "memory DCs are deleted, not released";
    EXPECT_FALSE(DeleteDC(screen)) << "screen DCs are released, not deleted";
    const HGDIOBJ old = SelectObject(mem, bmp);
    // The bitmap is left selected on purpose: deleting the DC has to end the selection, or the
    // DeleteObject that follows would be refused.
    EXPECT_TRUE(DeleteDC(mem));
    EXPECT_TRUE(DeleteObject(bmp)) << "deleting the DC let go of its bitmap";
    EXPECT_NE(old, 0u);
    EXPECT_EQ(ReleaseDC(0, screen), 1);
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_FALSE(DeleteObject(pen)) << "a handle dies once";
    EXPECT_TRUE(SameCounts(GdiObjectCounts(), start));
}

TEST(ColourTables, SetAndGetActOnTheSelectedDib) {
    TestDib strip(4, 1, 8);
    RGBQUAD ramp[256];
    // RGBQUAD begins with blue, so entry i has blue value i and a copied entry can be traced to
    // its source.
    for (int i = 0; i < 256; ++i) ramp[i] = RGBQUAD{static_cast<uint8_t>(i), 0, 0, 0};
    EXPECT_EQ(SetDIBColorTable(strip.dc, 0, 256, ramp), 256u);
    // Entries 250 to 255 take ramp entries 0 to 5 and the other four are dropped. Reading from 252
    // therefore gives blue 2 to 5.
    EXPECT_EQ(SetDIBColorTable(strip.dc, 250, 10, ramp), 6u) << "clipped to the table";
    EXPECT_EQ(SetDIBColorTable(strip.dc, 256, 1, ramp), 0u);
    RGBQUAD back[4];
    EXPECT_EQ(GetDIBColorTable(strip.dc, 252, 4, back), 4u);
    EXPECT_EQ(back[0].rgbBlue, 2) << "entries 250.. took ramp entries 0..";
    EXPECT_EQ(back[3].rgbBlue, 5);

    TestDib mask(4, 1, 1, false, {0, 0xFFFFFF});
    EXPECT_EQ(SetDIBColorTable(mask.dc, 0, 256, ramp), 2u) << "a 1-bit table has two entries";
    TestDib canvas(4, 1, 24);
    EXPECT_EQ(SetDIBColorTable(canvas.dc, 0, 1, ramp), 0u) << "no table in 24 bits";
    HDC bare = CreateCompatibleDC(0);
    // The default bitmap serves more than one DC, so a table change made through this one would
    // show up in others.
    EXPECT_EQ(SetDIBColorTable(bare, 0, 1, ramp), 0u) << "the shared default bitmap stays as it is";
    DeleteDC(bare);
}

// An 8-bit section with packed rows: row y starts y * width bytes on, every
// blit reads it so, and GetDIBits still hands its rows out padded.
TEST(CreateDIBSectionEx, PackedRowsFollowOneAnotherUnpadded) {
    // A width of 5 would normally be padded to 8 bytes, so reading with the wrong stride picks up
    // pixels of another row.
    for (int32_t sign : {1, -1}) {
        BITMAPINFO info = Header(5, sign * 3, 8);
        // A grey ramp makes the colour tell the index: a byte of 24 reads back as 0xFF181818.
        for (int i = 0; i < 256; ++i) info.bmiColors[i] = Quad(static_cast<uint32_t>(i) * 0x010101u);
        SectionOptions options;
        options.packedRows = true;
        void* bits = nullptr;
        HBITMAP bmp = CreateDIBSectionEx(0, &info, options, &bits);
        ASSERT_NE(bmp, 0u);
        auto* bytes = static_cast<uint8_t*>(bits);
        for (int i = 0; i < 15; ++i) bytes[i] = static_cast<uint8_t>(10 + i);  // memory row r holds 10 + 5r ..
        HDC dc = CreateCompatibleDC(0);
        HGDIOBJ old = SelectObject(dc, bmp);
        TestDib probe(5, 3, 32, true);
        BitBlt(probe.dc, 0, 0, 5, 3, dc, 0, 0, SRCCOPY);
        for (int32_t y = 0; y < 3; ++y) {
            // Bottom-up, logical row 0 is memory row 2, so its last pixel is 10 + 5 * 2 + 4 = 24;
            // top-down, it is memory row 0 and that pixel is 14.
            const int32_t memoryRow = sign > 0 ? 2 - y : y;
            for (int32_t x = 0; x < 5; ++x)
                EXPECT_EQ(probe.Get(x, y), 0xFF000000u | (static_cast<uint32_t>(10 + 5 * memoryRow + x) * 0x010101u))
                    << x << ", " << y << " sign " << sign;
        }
        BITMAPINFO request = Header(5, 3, 8);
        // Room for three rows of 8 bytes, since GetDIBits pads its output even though the
        // section's own rows are 5 bytes.
        uint8_t out[24] = {};
        EXPECT_EQ(GetDIBits(dc, bmp, 0, 3, out, &request, DIB_RGB_COLORS), 3);
        const int32_t bottomMemoryRow = sign > 0 ? 0 : 2;
        EXPECT_EQ(out[0], 10 + 5 * bottomMemoryRow) << "scan line 0, the bottom row";
        EXPECT_EQ(out[8], 15) << "scan line 1 starts 8 bytes on, padded";
        SelectObject(dc, old);
        DeleteDC(dc);
        EXPECT_TRUE(DeleteObject(bmp));
    }
}

// Sections made on one pixel section share its memory at their offsets and
// keep it after the pixel section is deleted; what does not fit is refused.
TEST(CreatePixelSection, SectionsShareItsMemoryAndKeepIt) {
    const GdiCounts before = GdiObjectCounts();
    void* at = nullptr;
    const Handle memory = CreatePixelSection(64, false, &at);
    ASSERT_NE(memory, 0u);
    auto* bytes = static_cast<uint8_t*>(at);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(bytes[i], 0) << "cleared unless asked not to";
    BITMAPINFO info = Header(4, -4, 8);  // 16 bytes
    SectionOptions options;
    options.section = memory;
    void* first = nullptr;
    void* second = nullptr;
    options.offset = 0;
    const HBITMAP a = CreateDIBSectionEx(0, &info, options, &first);
    // 48 is the last offset that fits: 48 + 16 = 64, the full size of the pixel section.
    options.offset = 48;
    const HBITMAP b = CreateDIBSectionEx(0, &info, options, &second);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(first, at);
    EXPECT_EQ(second, bytes + 48);
    // Offset 52 would end at 68 and 64 starts at the very end. Offset 2 has room, as 2 + 16 = 18,
    // yet is refused too, so fitting is not the only condition. The huge offset must not slip
    // through by being cut to 32 bits, where it would become 0.
    for (const std::size_t offset : {std::size_t{2}, std::size_t{52}, std::size_t{64}, std::size_t{1} << 40}) {
        options.offset = offset;
        EXPECT_EQ(CreateDIBSectionEx(0, &info, options, nullptr), 0u) << "offset " << offset;
    }
    HDC dc = CreateCompatibleDC(0);
    EXPECT_EQ(SelectObject(dc, memory), 0u) << "not a bitmap";
    // Deleting the handle succeeds while a and b still use the memory, which must then live until
    // they are gone.
    EXPECT_TRUE(DeleteObject(memory));
    // Still there for both: row 1 of b written through the memory, read by a blit.
    bytes[48 + 4 + 2] = 200;
    // b was created while this entry was black, so changing info now does not reach it;
    // SetDIBColorTable has to pass the colour on to the selected section.
    info.bmiColors[200] = Quad(0x123456);
    HGDIOBJ old = SelectObject(dc, b);
    SetDIBColorTable(dc, 200, 1, &info.bmiColors[200]);
    {
        // The inner block ends the probe's life here, so that its own objects are gone when the
        // counts are compared below.
        TestDib probe(4, 4, 32, true);
        BitBlt(probe.dc, 0, 0, 4, 4, dc, 0, 0, SRCCOPY);
        EXPECT_EQ(probe.Get(2, 1), 0xFF123456u);
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(a));
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_TRUE(SameCounts(GdiObjectCounts(), before));
}

TEST(GetDIBits, ReadsScanLinesInTheBitmapsFormat) {
    TestDib dib(3, 3, 8);
    // The stored value names its place, 10 times the row plus the column, so a byte read back
    // tells which row it came from.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) dib.Set(x, y, static_cast<uint32_t>(10 * y + x));
    BITMAPINFO request = Header(3, 3, 8);  // bottom-up: scan line 0 is the bottom row
    uint8_t out[8] = {};
    EXPECT_EQ(GetDIBits(dib.dc, dib.bitmap, 1, 2, out, &request, DIB_RGB_COLORS), 2);
    EXPECT_EQ(out[0], 10) << "scan line 1 is the middle row";
    EXPECT_EQ(out[4], 0) << "scan line 2 is the top row";
    request = Header(3, 3, 24);
    EXPECT_EQ(GetDIBits(dib.dc, dib.bitmap, 0, 1, out, &request, DIB_RGB_COLORS), 0) << "no conversion";
}

}  // namespace
}  // namespace anigif::softtest
