// The headless host as a control sees it: painting, sizing, units, the host
// control object's settings, events, message boxes, reads and files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ProbeControl.h"
#include "TinyGif.h"
#include "base/AniError.h"
#include "platform/headless/HeadlessHost.h"

namespace {

using namespace anigif::platform;
using anigif::AniError;
using anigif::hosttest::ProbeControl;

constexpr COLORREF kGreenRef = 0x0000FF00;  // COLORREF is 0x00BBGGRR
constexpr COLORREF kRedRef = 0x000000FF;
// These are in the order pixel() returns, 0x00RRGGBB, while the Ref constants above are in
// COLORREF order. Red is 0x000000FF when passed to a drawing call and 0xFF0000 when read back, so
// the two sets must not be mixed.
constexpr uint32_t kWhite = 0xFFFFFF, kGreen = 0x00FF00, kRed = 0xFF0000, kBlack = 0x000000;

// Turns a raised AniError into its number so a test can compare it in one expression. It gives 0
// when f returns normally; an exception of another type passes through and fails the test.
int ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const AniError& e) {
        return e.number();
    }
    return 0;
}

// FillRect leaves out the right and bottom edges, so r and b are one past the last pixel: (1, 2,
// 2, 3) fills the single pixel (1, 2). The brush belongs to this function and is deleted before it
// returns.
void Fill(HDC dc, int l, int t, int r, int b, COLORREF colour) {
    const HBRUSH brush = CreateSolidBrush(colour);
    RECT rect;
    SetRect(&rect, l, t, r, b);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// ---- Painting ----

TEST(HeadlessPaint, RefreshFillsTheBackgroundThenPaintsBeforeReturning) {
    HeadlessHost host(8, 4, kGreenRef);
    ProbeControl control(host);
    host.attach(control);
    std::vector<uint32_t> seenAtPaint;
    control.onPaint = [&] {
        // Sampled before the control draws. Without a fresh fill, the second pass would record the
        // red that the first pass left at (1, 1).
        seenAtPaint.push_back(host.pixel(1, 1));
        Fill(host.hDC(), 0, 0, 4, 4, kRedRef);  // the control draws its left half
    };
    host.Refresh();
    host.Refresh();
    ASSERT_EQ(seenAtPaint.size(), 2u);
    // The second paint must not see the first one's drawing: the host filled first.
    EXPECT_EQ(seenAtPaint, (std::vector<uint32_t>{kGreen, kGreen}));
    // Read straight after Refresh returns, with no event loop run in between, so red here shows
    // that the paint happened inside the call. Column 6 lies outside the control's half and keeps
    // the background.
    EXPECT_EQ(host.pixel(1, 1), kRed);
    EXPECT_EQ(host.pixel(6, 1), kGreen);
    EXPECT_EQ(host.repaintCount(), 2);
}

// A part repainted: the background fills that part only, the paint draws
// through a DC clipped to it, and the clip is gone afterwards. Parts reaching
// past the surface are cut to it; every repaint is counted and recorded.
TEST(HeadlessPaint, RefreshRectRepaintsThePartOnly) {
    HeadlessHost host(8, 4, kGreenRef);
    ProbeControl control(host);
    host.attach(control);
    // Starts the whole surface red, so background fill (green), control drawing (blue) and
    // untouched pixels (red) can be told apart.
    Fill(host.hDC(), 0, 0, 8, 4, kRedRef);
    RECT clipAtPaint{};
    control.onPaint = [&] {
        GetClipBox(host.hDC(), &clipAtPaint);
        Fill(host.hDC(), 0, 0, 8, 4, 0x00FF0000);  // the control paints everything it can: blue
    };
    // Covers columns 2 to 4 and rows 1 to 2, six pixels. The control fills all 8 by 4, so the clip
    // alone keeps its blue inside them.
    host.RefreshRect(RECT{2, 1, 5, 3});
    EXPECT_EQ(clipAtPaint.left, 2);
    EXPECT_EQ(clipAtPaint.bottom, 3);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(host.pixel(x, y), x >= 2 && x < 5 && y >= 1 && y < 3 ? 0x0000FFu : kRed) << x << "," << y;
    // A clip left behind would still be 5 - 2 = 3 wide here instead of 8.
    RECT box{};
    GetClipBox(host.hDC(), &box);
    EXPECT_EQ(box.right - box.left, 8) << "unclipped after the paint";

    // Cut to the 8 by 4 surface this becomes {6, 0, 8, 2}, and the record keeps the cut rectangle,
    // not the one asked for.
    host.RefreshRect(RECT{6, -3, 20, 2});
    host.RefreshRect(RECT{9, 0, 12, 4});  // nothing of it on the surface: no paint
    host.Refresh();
    ASSERT_EQ(host.repaintRects().size(), 4u);
    EXPECT_EQ(host.repaintRects()[1].top, 0);
    EXPECT_EQ(host.repaintRects()[1].right, 8);
    // The part outside the surface is recorded as an empty rectangle, left equal to right, so the
    // indexes of the records still match the order of the calls.
    EXPECT_EQ(host.repaintRects()[2].left, host.repaintRects()[2].right);
    EXPECT_EQ(host.repaintRects()[3].right, 8);
    EXPECT_EQ(host.repaintCount(), 4);
    // Four repaints but three paints: the first part, the cut part and the full Refresh. The empty
    // part is counted as a repaint without calling the control.
    EXPECT_EQ(std::count(control.calls.begin(), control.calls.end(), "Paint"), 3);
}

// A repaint the control asks for as opaque gets no fill there: what the
// surface held stays until the control paints over it; one that is not
// opaque is filled first. Either is recorded as a repaint of its part.
TEST(HeadlessPaint, NoBackgroundUnderARepaintTheControlAsksForAsOpaque) {
    // No onPaint is set, so the control draws nothing and the pixels show what the host itself did
    // or left alone.
    HeadlessHost host(6, 4, kGreenRef);
    ProbeControl control(host);
    host.attach(control);
    Fill(host.hDC(), 0, 0, 6, 4, kRedRef);
    host.Repaint(RepaintRequest{RECT{0, 0, 6, 4}, true});
    host.Repaint(RepaintRequest{RECT{1, 1, 3, 3}, true});
    EXPECT_EQ(host.pixel(0, 0), kRed) << "not filled";
    EXPECT_EQ(host.pixel(1, 1), kRed) << "not filled";
    EXPECT_EQ(std::count(control.calls.begin(), control.calls.end(), "Paint"), 2);
    // The same kind of request with opaque false: (0, 0) inside the part turns green, while (4, 3)
    // outside it keeps the red from the start.
    host.Repaint(RepaintRequest{RECT{0, 0, 2, 2}, false});
    EXPECT_EQ(host.pixel(0, 0), kGreen) << "filled where the control does not cover";
    EXPECT_EQ(host.pixel(4, 3), kRed);
    ASSERT_EQ(host.repaintRects().size(), 3u);
    EXPECT_EQ(host.repaintRects()[1].left, 1);
    EXPECT_EQ(host.repaintRects()[2].right, 2);
}

// No control is attached, so Refresh has nobody to call; the fill and the count must not depend on
// one.
TEST(HeadlessPaint, RefreshWithoutAControlStillFillsAndCounts) {
    HeadlessHost host(3, 3, kGreenRef);
    Fill(host.hDC(), 0, 0, 3, 3, kRedRef);
    host.Refresh();
    EXPECT_EQ(host.pixel(2, 2), kGreen);
    EXPECT_EQ(host.repaintCount(), 1);
}

TEST(HeadlessPaint, SurfaceReadsTopDownAsRgba) {
    HeadlessHost host(2, 3, 0x00FFFFFF);
    Fill(host.hDC(), 0, 0, 2, 1, kRedRef);     // top row red
    Fill(host.hDC(), 1, 2, 2, 3, 0x00FF0000);  // bottom right blue
    const std::vector<uint8_t> rgba = host.surfaceRGBA();
    // Four bytes per pixel and no padding between rows: a row of 2 pixels takes 8 bytes, so the
    // rows start at 0, 8 and 16.
    ASSERT_EQ(rgba.size(), 2u * 3u * 4u);
    EXPECT_EQ(std::vector<uint8_t>(rgba.begin(), rgba.begin() + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
    // Bytes 8 to 11 are the first pixel of the second row, which neither fill touched. The last
    // four bytes checked next are pixel (1, 2), the blue one.
    EXPECT_EQ(std::vector<uint8_t>(rgba.begin() + 8, rgba.begin() + 12), (std::vector<uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(std::vector<uint8_t>(rgba.end() - 4, rgba.end()), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(host.surfaceStride(), 8u);
    // The raw bits begin with the red top left pixel, so byte 0 (blue) is 0 and byte 2 (red) is
    // 255. surfaceRGBA swaps the two, so the two buffers cannot stand in for each other.
    EXPECT_EQ(host.surfaceBits()[0], 0) << "memory order is blue, green, red";
    EXPECT_EQ(host.surfaceBits()[2], 255);
}

TEST(HeadlessPaint, ThePenOfDrawStyleAndForeColorDrawsTheOutline) {
    HeadlessHost host(12, 6, 0x00FFFFFF);
    host.SetDrawStyle(0);
    host.SetForeColor(kRedRef);
    // Rectangle leaves out its right and bottom edges, so with 12 and 6 the far corner of the
    // outline is pixel (11, 5).
    Rectangle(host.hDC(), 0, 0, 12, 6);
    EXPECT_EQ(host.pixel(0, 0), kRed);
    EXPECT_EQ(host.pixel(11, 5), kRed);
    EXPECT_EQ(host.pixel(5, 3), kWhite) << "hollow";

    // Wipes the solid outline; otherwise its red would show through the gaps of the dotted one and
    // the count of white pixels below would not hold.
    host.Refresh();
    host.SetDrawStyle(2);            // dotted
    host.SetForeColor(0x80000006);   // the system's window-frame colour
    Rectangle(host.hDC(), 0, 0, 12, 6);
    int black = 0, white = 0;
    for (int x = 0; x < 12; ++x) (host.pixel(x, 0) == kBlack ? black : white) += 1;
    EXPECT_GT(black, 0);
    EXPECT_GT(white, 0) << "a dotted line leaves gaps";
    EXPECT_EQ(host.drawStyle(), 2);
    // The colour is kept as it was set, as a system colour code, although the line was drawn in
    // the black it resolves to.
    EXPECT_EQ(host.foreColor(), 0x80000006u);
    EXPECT_EQ(ErrorOf([&] { host.SetDrawStyle(7); }), anigif::kErrInvalidPropertyValue);
}

TEST(HeadlessPaint, TheHostReleasesEveryDrawingObject) {
    // Compared as a difference, so objects that were alive before the test do not matter. The
    // inner block makes the host's destructor run before the second count.
    const GdiCounts before = GdiObjectCounts();
    {
        HeadlessHost host(20, 10);
        host.SetForeColor(kRedRef);
        host.SetDrawStyle(2);
        // 600 by 300 twips is 40 by 20 pixels. Together with the change to 0 by 0 and back to 5 by
        // 5, this makes the host replace, drop and recreate its surface, where an old bitmap could
        // be left behind.
        host.Size(600, 300);
        host.containerResize(0, 0);
        host.containerResize(5, 5);
        host.Refresh();
    }
    const GdiCounts after = GdiObjectCounts();
    EXPECT_EQ(after.dcs, before.dcs);
    EXPECT_EQ(after.bitmaps, before.bitmaps);
    EXPECT_EQ(after.others, before.others);
}

// ---- Size and units ----

TEST(HeadlessSize, SizeTakesTwipsAndReentersResizeBeforeReturning) {
    HeadlessHost host(87, 82);
    ProbeControl control(host);
    host.attach(control);
    int depth = 0, deepest = 0;
    // The depth counter does two jobs: it limits the nested Size call to the outer resize, which
    // ends the recursion, and its peak shows whether the second resize ran inside the first.
    control.onResize = [&] {
        ++depth;
        deepest = std::max(deepest, depth);
        if (depth == 1) host.Size(1500, 750);  // the control resizes itself from its resize handler
        --depth;
    };
    host.containerResize(40, 30);
    // 1500 / 15 = 100 and 750 / 15 = 50. The container's size is in pixels, the control's own
    // request in twips, and both reach the control as pixels.
    EXPECT_EQ(control.calls, (std::vector<std::string>{"Resize 40x30", "Resize 100x50"}));
    EXPECT_EQ(deepest, 2) << "the nested resize ran inside Size";
    EXPECT_EQ(host.ScaleWidth(), 100.0f);
    EXPECT_EQ(host.ScaleHeight(), 50.0f);
    EXPECT_EQ(host.surfaceWidth(), 100);
    // Both resizes are counted, but sizeCalls holds just the one the control asked for, with its
    // argument still in twips.
    EXPECT_EQ(host.resizeCount(), 2);
    ASSERT_EQ(host.sizeCalls().size(), 1u);
    EXPECT_EQ(host.sizeCalls()[0].widthTwips, 1500.0f);
}

TEST(HeadlessSize, TwipsRoundToTheNearestPixelHalvesToEven) {
    HeadlessHost host(1, 1, kGreenRef);
    // The two halves go opposite ways: 100.5 goes down to 100 and 101.5 goes up to 102. Rounding
    // halves up would give 101 and 102.
    host.Size(1507.5f, 1522.5f);  // 100.5 and 101.5 pixels
    EXPECT_EQ(host.surfaceWidth(), 100);
    EXPECT_EQ(host.surfaceHeight(), 102);
    EXPECT_EQ(host.pixel(99, 101), kGreen) << "a new surface starts with the background";
    // 7 / 15 is about 0.47, which rounds to 0. An empty surface is a valid state with null bits,
    // so code that reads surfaceBits must check the size first.
    host.Size(7, 7);
    EXPECT_EQ(host.surfaceWidth(), 0);
    EXPECT_EQ(host.ScaleWidth(), 0.0f);
    EXPECT_EQ(host.surfaceBits(), nullptr);
    host.Refresh();  // nothing to fill, nothing breaks
}

TEST(HeadlessSize, RefusesSizesNoWindowCouldHave) {
    HeadlessHost host(10, 10);
    ProbeControl control(host);
    host.attach(control);
    // The three refusals are a negative size (-1 pixel), one far too large, and NaN. NaN makes
    // every ordered comparison false, so a check that merely looks for values too small or too big
    // would let it pass.
    EXPECT_EQ(ErrorOf([&] { host.Size(-15, 150); }), anigif::kErrInvalidPropertyValue);
    EXPECT_EQ(ErrorOf([&] { host.Size(150, 1e12f); }), anigif::kErrInvalidPropertyValue);
    EXPECT_EQ(ErrorOf([&] { host.Size(std::numeric_limits<float>::quiet_NaN(), 150); }), anigif::kErrInvalidPropertyValue);
    EXPECT_EQ(host.surfaceWidth(), 10) << "a refused size changes nothing";
    // The refusal comes before any change, so the control hears of no resize either.
    EXPECT_TRUE(control.calls.empty());
}

// A surface is limited by its area, not its sides: one row or one column of
// 65535 pixels is made, a square of more pixels than a surface holds is not.
TEST(HeadlessSize, TheLimitIsTheAreaNotASide) {
    struct Case {
        int width, height;
        bool fits;
    };
    // 16384 x 16384 is 268435456 pixels and fits; one more column adds 16384 pixels and does not.
    // 65535 x 65535 is 4294836225, more than a signed 32-bit int holds, so the product has to be
    // computed in a wider type.
    const Case cases[] = {{65535, 1, true}, {1, 65535, true}, {16384, 16384, true}, {16385, 16384, false},
                          {65535, 65535, false}, {HeadlessHost::kMaxSurfaceSide, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(HeadlessHost::SurfaceFits(c.width, c.height), c.fits);
    }
    HeadlessHost host(65535, 1);
    EXPECT_EQ(host.surfaceWidth(), 65535);
    // 65535 * 15 = 983025 is below 2^24, so a float holds it exactly and no rounding blurs the
    // limit being tested.
    host.Size(15.0f, 65535 * 15.0f);
    EXPECT_EQ(host.surfaceHeight(), 65535);
    EXPECT_EQ(ErrorOf([&] { host.Size(65535 * 15.0f, 65535 * 15.0f); }), anigif::kErrInvalidPropertyValue);
    EXPECT_EQ(host.surfaceWidth(), 1) << "a refused size changes nothing";
    // The constructor applies the same limit: each side is well under 65535, but the area is 400
    // million pixels.
    EXPECT_EQ(ErrorOf([&] { HeadlessHost tooLarge(20000, 20000); }), anigif::kErrInvalidPropertyValue);
}

// With a transparent background a repaint clears to all-zero bytes, alpha
// included, and only within the part it repaints.
TEST(HeadlessSize, ATransparentBackgroundClearsEveryByte) {
    HeadlessHost host(4, 3, 0x00FF00);
    host.setTransparentBackground(true);
    host.Refresh();
    // This pointer is used again after the later repaints. That holds because the size does not
    // change in this test; a resize would call for fetching it anew.
    const uint8_t* bits = host.surfaceBits();
    for (int i = 0; i < 4 * 3 * 4; ++i) ASSERT_EQ(bits[i], 0) << i;
    // Turning transparency off for one Refresh brings the green back, so the partial clear that
    // follows has something to leave standing around it.
    host.setTransparentBackground(false);
    host.Refresh();
    host.setTransparentBackground(true);
    host.RefreshRect(anigif::platform::RECT{1, 1, 3, 2});
    EXPECT_EQ(host.pixel(1, 1) & 0xFFFFFF, 0u);
    // Byte 27 is the alpha of pixel (2, 1), the last pixel inside the part. The line above masks
    // off the top byte, so alpha needs this check of its own.
    EXPECT_EQ(bits[(1 * 4 + 2) * 4 + 3], 0);
    EXPECT_EQ(host.pixel(0, 1), 0x00FF00u) << "outside the part repainted";
    EXPECT_EQ(host.pixel(3, 1), 0x00FF00u);
}

struct UnitCase {
    float value;
    int from, to;
    float expected;
};

// googletest finds this by argument lookup and prints a failing case in words instead of as raw
// bytes.
void PrintTo(const UnitCase& c, std::ostream* os) {
    *os << c.value << " from unit " << c.from << " to unit " << c.to << " is " << c.expected;
}

class HeadlessUnits : public ::testing::TestWithParam<UnitCase> {};

TEST_P(HeadlessUnits, ConvertAtFifteenTwipsPerPixel) {
    HeadlessHost host(1, 1);
    const UnitCase& c = GetParam();
    // An exact float comparison: 7 twips must give the very value of 7.0f / 15.0f. Unlike surface
    // sizes, converted values are not rounded to whole pixels.
    EXPECT_EQ(host.ScaleX(c.value, c.from, c.to), c.expected);
    EXPECT_EQ(host.ScaleY(c.value, c.from, c.to), c.expected);
}

// Container positions and sizes are in twips here: 528 pixels become 528 * 15 = 7920, and 42 of a
// container position stays 42 twips. Fractions and negative values pass through unrounded.
INSTANTIATE_TEST_SUITE_P(
    Headless, HeadlessUnits,
    ::testing::Values(UnitCase{1, kPixels, kTwips, 15}, UnitCase{87, kPixels, kTwips, 1305},
                      UnitCase{30, kTwips, kPixels, 2}, UnitCase{7, kTwips, kPixels, 7.0f / 15.0f},
                      UnitCase{7.5f, kPixels, kContainerPosition, 112.5f},
                      UnitCase{-0.5f, kPixels, kContainerPosition, -7.5f},
                      UnitCase{528, kPixels, kContainerSize, 7920}, UnitCase{1500, kContainerSize, kPixels, 100},
                      UnitCase{42, kContainerPosition, kTwips, 42}, UnitCase{3, kPixels, kPixels, 3}));

TEST(HeadlessUnits, RefuseUnknownUnits) {
    HeadlessHost host(1, 1);
    // The unknown unit is the source in the first call and the target in the second, so both ends
    // must be checked.
    EXPECT_EQ(ErrorOf([&] { host.ScaleX(1, 0, kTwips); }), anigif::kErrInvalidCall);
    EXPECT_EQ(ErrorOf([&] { host.ScaleY(1, kPixels, 11); }), anigif::kErrInvalidCall);
}

// ---- The host control object ----

TEST(HeadlessSettings, StoreWhatTheControlSets) {
    HeadlessHost host(1, 1);
    EXPECT_TRUE(host.UserMode());
    host.setUserMode(false);
    EXPECT_FALSE(host.UserMode());
    EXPECT_TRUE(host.Enabled());
    host.SetEnabled(false);
    EXPECT_FALSE(host.Enabled());
    EXPECT_EQ(host.MouseIcon(), nullptr);
    const std::vector<uint8_t> gif = anigif::hosttest::TinyGif();
    const PicturePtr icon = LoadPictureFromBytes(gif.data(), gif.size());
    host.SetMouseIcon(icon);
    // Compares the pointers, so the host must hand back the same picture object and not an equal
    // copy.
    EXPECT_EQ(host.MouseIcon(), icon);
    EXPECT_NE(host.ParentHwnd(), 0u);
    host.setParentHwnd(0);
    EXPECT_EQ(host.ParentHwnd(), 0u);
}

TEST(HeadlessSettings, MousePointerTakesOnlyTheContainersCodes) {
    HeadlessHost host(1, 1);
    // The accepted codes are 0 to 15 and 99. This list ends on 99, which is the value the refused
    // codes below must leave in place.
    for (int16_t code : {0, 1, 15, 99}) {
        host.SetMousePointer(code);
        EXPECT_EQ(host.MousePointer(), code);
    }
    for (int16_t code : {-1, 16, 98, 100, 32767}) {
        EXPECT_EQ(ErrorOf([&] { host.SetMousePointer(code); }), anigif::kErrInvalidPropertyValue) << code;
        EXPECT_EQ(host.MousePointer(), 99) << "a refused code leaves the pointer as it was";
    }
}

TEST(HeadlessRecords, ChangeNoticesEventsAndMessageBoxesInOrder) {
    HeadlessHost host(1, 1);
    // Repeated notices for one property are kept, not merged, so a test can count how often the
    // control announced a change.
    host.PropertyChanged("Stretch");
    host.PropertyChanged("Delay");
    host.PropertyChanged("Stretch");
    EXPECT_EQ(host.changes(), (std::vector<std::string>{"Stretch", "Delay", "Stretch"}));

    host.setEventHandler(kEvRemoteLoadComplete, [](EventArgs& a) { a.Cancel = true; });
    int handledMouse = 0;
    host.setEventHandler(kEvMouseDown, [&](EventArgs& a) {
        ++handledMouse;
        EXPECT_EQ(a.x, 7.0f);
    });
    EventArgs complete;
    complete.gifWidth = 7920;
    complete.gifHeight = 4560;
    // The handler works on the caller's own EventArgs, which is how a cancel gets back to the
    // control. The record is a copy taken before the handler runs, so its Cancel stays false.
    host.RaiseEvent(kEvRemoteLoadComplete, complete);
    EXPECT_TRUE(complete.Cancel) << "the handler ran before RaiseEvent returned";
    EventArgs mouse;
    mouse.Button = 1;
    mouse.x = 7;
    host.RaiseEvent(kEvMouseDown, mouse);
    EventArgs none;
    // No handler is set for this event; it is recorded all the same.
    host.RaiseEvent(kEvLoopsEnded, none);
    EXPECT_EQ(handledMouse, 1);
    ASSERT_EQ(host.events().size(), 3u);
    EXPECT_EQ(host.events()[0].id, kEvRemoteLoadComplete);
    EXPECT_EQ(host.events()[0].args.gifWidth, 7920.0f);
    EXPECT_FALSE(host.events()[0].args.Cancel) << "recorded as the control raised it";
    EXPECT_EQ(host.events()[1].args.Button, 1);
    EXPECT_EQ(host.events()[2].id, kEvLoopsEnded);

    host.setMsgBoxResult(2);
    EXPECT_EQ(host.MsgBox("Download failed", vbCritical, "Remote load"), 2);
    ASSERT_EQ(host.messageBoxes().size(), 1u);
    EXPECT_EQ(host.messageBoxes()[0].text, "Download failed");
    EXPECT_EQ(host.messageBoxes()[0].flags, vbCritical);
    EXPECT_EQ(host.messageBoxes()[0].title, "Remote load");

    host.clearRecords();
    EXPECT_TRUE(host.changes().empty());
    EXPECT_TRUE(host.events().empty());
}

// ---- Asynchronous reads ----

TEST(HeadlessAsync, ARequestIsRecordedAndCompletedByTheTest) {
    HeadlessHost host(1, 1);
    ProbeControl control(host);
    host.attach(control);
    EXPECT_FALSE(host.deliverBytes({1})) << "no read open yet";
    // The host just notes the request here. The test plays the network and moves the read on with
    // deliverProgress, deliverBytes or fail, each of which returns false when no read is open.
    host.AsyncRead("http://example.invalid/a.gif", vbAsyncTypeByteArray, "remoteGIF", vbAsyncReadOfflineOperation);
    ASSERT_EQ(host.asyncRequests().size(), 1u);
    EXPECT_EQ(host.asyncRequests()[0].target, "http://example.invalid/a.gif");
    EXPECT_EQ(host.asyncRequests()[0].asyncType, vbAsyncTypeByteArray);
    EXPECT_EQ(host.asyncRequests()[0].propertyName, "remoteGIF");
    EXPECT_EQ(host.asyncRequests()[0].options, vbAsyncReadOfflineOperation);
    EXPECT_TRUE(host.asyncRequests()[0].started);

    EXPECT_TRUE(host.deliverProgress(3, "Downloading"));
    ASSERT_EQ(control.progress.size(), 1u);
    EXPECT_EQ(control.progress[0].PropertyName, "remoteGIF");
    EXPECT_EQ(control.progress[0].StatusCode, 3);
    EXPECT_EQ(control.progress[0].Status, "Downloading");

    // The zero byte in the middle checks that the data travels with its length: BytesRead must be
    // 5, not the 3 bytes before the zero.
    EXPECT_TRUE(host.deliverBytes({'G', 'I', 'F', 0, 1}));
    ASSERT_EQ(control.completions.size(), 1u);
    EXPECT_EQ(control.completions[0].PropertyName, "remoteGIF");
    EXPECT_EQ(control.completions[0].Value, (std::vector<uint8_t>{'G', 'I', 'F', 0, 1}));
    EXPECT_EQ(control.completions[0].BytesRead, 5);
    EXPECT_FALSE(host.readOpen());
    EXPECT_FALSE(host.deliverProgress(3)) << "a finished read delivers nothing more";
}

TEST(HeadlessAsync, AFailureArrivesAsErrorProgressAndEndsTheRead) {
    HeadlessHost host(1, 1);
    ProbeControl control(host);
    host.attach(control);
    // The control cancels from inside the progress call, so fail() must cope with the read being
    // closed under it before the callback returns.
    control.onProgress = [&](AsyncProperty& p) {
        if (p.StatusCode == vbAsyncStatusCodeError) host.CancelAsyncRead(p.PropertyName);
    };
    host.AsyncRead("x", vbAsyncTypeByteArray, "remoteGIF", 0);
    EXPECT_TRUE(host.fail());
    ASSERT_EQ(control.progress.size(), 1u);
    EXPECT_EQ(control.progress[0].StatusCode, vbAsyncStatusCodeError);
    // The name appears once: the control's cancel is recorded, and fail() adds no second entry
    // when it ends the read.
    EXPECT_EQ(host.cancelledReads(), (std::vector<std::string>{"remoteGIF"}));
    EXPECT_FALSE(host.readOpen());
    EXPECT_TRUE(control.completions.empty());
}

TEST(HeadlessAsync, CancelClosesTheReadAndARefusedStartRaises) {
    HeadlessHost host(1, 1);
    ProbeControl control(host);
    host.attach(control);
    host.AsyncRead("x", vbAsyncTypeByteArray, "remoteGIF", 0);
    host.CancelAsyncRead("remoteGIF");
    EXPECT_FALSE(host.deliverBytes({1, 2, 3}));
    EXPECT_TRUE(control.completions.empty());

    // A refused start raises to the caller, yet still leaves a second request in the record,
    // marked as not started, and opens no read.
    host.setFailAsyncRead(true);
    EXPECT_EQ(ErrorOf([&] { host.AsyncRead("y", vbAsyncTypeByteArray, "remoteGIF", 0); }), anigif::kErrInvalidCall);
    ASSERT_EQ(host.asyncRequests().size(), 2u);
    EXPECT_FALSE(host.asyncRequests()[1].started);
    EXPECT_FALSE(host.readOpen());
}

// ---- Files ----

class HeadlessFiles : public ::testing::Test {
protected:
    // The folder is made anew for each test. create_directories accepts one that already exists,
    // so leftovers from an interrupted run do not stop the setup.
    void SetUp() override {
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("headless_files_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const auto path = dir_ / name;
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before the path is returned. Binary mode keeps line ends from being translated.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    std::filesystem::path dir_;
};

TEST_F(HeadlessFiles, ReadWholeFilesAsRawBytes) {
    HeadlessHost host(1, 1);
    // Bytes that a text read could damage: a zero that ends a C string, a CR LF pair that may
    // shrink to LF, and 0x1A, which ends text input on Windows.
    const std::vector<uint8_t> binary = {0x00, 0x0D, 0x0A, 0x1A, 0xFF, 0x0A};
    const std::string file = Write("a.gif", binary);
    EXPECT_TRUE(host.FileExists(file));
    EXPECT_EQ(host.ReadWholeFile(file), binary);
    const std::string empty = Write("empty.gif", {});
    EXPECT_TRUE(host.FileExists(empty));
    // An empty file gives a value holding no bytes, while a missing one gives no value at all, so
    // callers must test has_value and not just the length.
    ASSERT_TRUE(host.ReadWholeFile(empty).has_value());
    EXPECT_TRUE(host.ReadWholeFile(empty)->empty());
}

TEST_F(HeadlessFiles, MissingFilesAndFoldersGiveNothing) {
    HeadlessHost host(1, 1);
    const std::string missing = (dir_ / "missing.gif").string();
    EXPECT_FALSE(host.FileExists(missing));
    EXPECT_FALSE(host.ReadWholeFile(missing).has_value());
    // The folder does exist on disk, so a plain existence test would say yes; it must be a regular
    // file to count.
    EXPECT_FALSE(host.FileExists(dir_.string()));
    EXPECT_FALSE(host.ReadWholeFile(dir_.string()).has_value());
    EXPECT_FALSE(host.FileExists(""));
}

}  // namespace
