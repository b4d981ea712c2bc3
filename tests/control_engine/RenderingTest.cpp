// Rendering: the frame on show drawn from the top-left corner at the scaled
// size, the designer's dotted outline, nothing at all before a load, and a
// repaint that shows what the first paint showed.

#include <gtest/gtest.h>

#include <tuple>

#include "EngineRig.h"
#include "Fixtures.h"

namespace anigif::enginetest {
namespace {

constexpr uint32_t kMagenta = 0xFF00FF;  // kBackground as the surface reports it

int CountNotBackground(const anigif::platform::HeadlessHost& host, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += host.pixel(x, y) != kMagenta;
    return n;
}

TEST(Rendering, NothingLoadedAtRunTimeDrawsNothing) {
    Rig rig(20, 12);
    rig.host.Refresh();
    EXPECT_EQ(CountNotBackground(rig.host, 0, 0, 20, 12), 0);
    rig.host.containerResize(30, 10);
    EXPECT_TRUE(rig.host.sizeCalls().empty()) << "the container's size stands";
}

TEST(Rendering, AtDesignTimeADottedOutlineFramesTheControlOverTheImage) {
    Rig rig(20, 12, false);
    EXPECT_EQ(rig.host.drawStyle(), 2);
    EXPECT_EQ(rig.host.foreColor(), 0x80000006u);
    rig.host.Refresh();
    const int border = CountNotBackground(rig.host, 0, 0, 20, 1) + CountNotBackground(rig.host, 0, 11, 20, 12) +
                       CountNotBackground(rig.host, 0, 0, 1, 12) + CountNotBackground(rig.host, 19, 0, 20, 12);
    EXPECT_GT(border, 0);
    EXPECT_LT(border, 2 * 20 + 2 * 12) << "dotted, not solid";
    EXPECT_EQ(CountNotBackground(rig.host, 1, 1, 19, 11), 0);

    rig.gif.SetStretch(0);
    ASSERT_TRUE(rig.Load(WriteGif(ViewerLike(3))));  // 24 x 16, drawn unscaled and clipped
    rig.host.Refresh();
    EXPECT_EQ(CountNotBackground(rig.host, 1, 1, 19, 11), 18 * 10) << "frame 1 inside the outline";
}

TEST(Rendering, TheRefreshMethodAsksTheHostToRepaint) {
    Rig rig(6, 4);
    rig.gif.Refresh();
    EXPECT_EQ(rig.host.repaintCount(), 1);
}

// Scaled values round on their own, halves to even: a frame at left 9, top 3,
// 7 x 5, at factor 0.5 lands at x 4, y 2 (4.5 and 1.5), 4 x 2 (3.5 and 2.5).
TEST(Rendering, ADrawWithoutCanvasScalesEachValueOnItsOwn) {
    GifPlan g;
    g.globalTable = DistinctTable(8);
    g.frames.push_back(MakeFrame(9, 3, 7, 5, [](int, int) { return uint8_t{3}; }));
    Rig rig(8, 4);
    rig.gif.SetStretch(2);
    ASSERT_TRUE(rig.Load(WriteGif(g)));
    ASSERT_EQ(anigif::ucAniGIFTestPeer::Info(rig.gif).scaleX, 0.5f);
    ASSERT_EQ(anigif::ucAniGIFTestPeer::Info(rig.gif).scaleY, 0.5f);
    rig.host.Refresh();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 4 && x < 8 && y >= 2 && y < 4;
            EXPECT_EQ(rig.host.pixel(x, y) != kMagenta, inside) << x << ", " << y;
        }
}

TEST(Rendering, TheCanvasIsPresentedAtTheScaledImageSize) {
    Rig rig(12, 10);  // Stretch 1: 24 x 16 fits as 12 x 8
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(ViewerLike(3))));
    EXPECT_EQ(rig.host.surfaceWidth(), 12);
    EXPECT_EQ(rig.host.surfaceHeight(), 8);
    rig.gif.SetAction(0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_NE(rig.host.pixel(x, y), kMagenta) << x << ", " << y;
}

// A 16401-pixel row drawn into a one-pixel control (Stretch 2): a shrink past
// the filter's 16384:1, of a frame straight onto the surface and of a canvas.
// The row is of one colour, so the pixel is that colour exactly.
TEST(Rendering, AnyShrinkIntoOnePixelDraws) {
    const uint8_t kIndex = 2;
    GifPlan straight;
    straight.globalTable = DistinctTable(4);
    straight.frames.push_back(MakeFrame(0, 0, 16401, 1, [&](int, int) { return kIndex; }));
    GifPlan composed = straight;
    composed.frames.push_back(MakeFrame(16400, 0, 1, 1, [&](int, int) { return kIndex; }));
    for (const GifPlan* plan : {&straight, &composed}) {
        SCOPED_TRACE(plan->frames.size());
        Rig rig(1, 1);
        rig.gif.SetStretch(2);
        rig.gif.SetDelayAnimation(0);
        ASSERT_TRUE(rig.Load(WriteGif(*plan)));
        EXPECT_EQ(anigif::ucAniGIFTestPeer::Canvas(rig.gif).bitmap != 0, plan == &composed);
        for (std::size_t k = 1; k <= plan->frames.size(); ++k) {
            if (k > 1) rig.gif.SetAction(3);
            EXPECT_EQ(rig.host.pixel(0, 0), straight.globalTable[kIndex]) << "frame " << k;
        }
    }
}

// ---- A repaint shows what the first paint showed ----

// Like the regression files: frame 1 opaque over the whole image, frame 2 a
// rectangle with a transparent middle (index 31) and the given disposal,
// frame 3 small in the corner.
GifPlan HoleOverFirstFrame(int disposal) {
    GifPlan g;
    g.globalTable = DistinctTable(32);
    g.frames.push_back(MakeFrame(0, 0, 20, 12, Pattern(0, 16)));
    FramePlan hole = MakeFrame(3, 2, 8, 6, [](int x, int y) {
        return static_cast<uint8_t>(x >= 2 && x < 6 && y >= 2 && y < 4 ? 31 : 16 + (x + y) % 8);
    });
    hole.transIndex = 31;
    hole.disposal = disposal;
    g.frames.push_back(hole);
    g.frames.push_back(MakeFrame(0, 0, 4, 4, Pattern(2, 16)));
    return g;
}

std::vector<uint32_t> Surface(const anigif::platform::HeadlessHost& host) {
    std::vector<uint32_t> out;
    for (int y = 0; y < host.surfaceHeight(); ++y)
        for (int x = 0; x < host.surfaceWidth(); ++x) out.push_back(host.pixel(x, y));
    return out;
}

struct RepaintWay {
    const char* name;
    void (*repaint)(Rig&);
};
void PrintTo(const RepaintWay& w, std::ostream* os) { *os << w.name; }

const RepaintWay kRepaintWays[] = {
    {"host_expose", [](Rig& r) { r.host.Refresh(); }},
    {"refresh_method", [](Rig& r) { r.gif.Refresh(); }},
    // Actual size clipped, then actual size: the same geometry on an image-sized control.
    {"stretch_change", [](Rig& r) { r.gif.SetStretch(4); }},
    {"mirrored_and_back", [](Rig& r) {
         r.gif.SetMirrored(1);
         r.gif.SetMirrored(0);
     }},
    {"action_pause_again", [](Rig& r) {
         r.gif.SetAction(2);
         r.host.Refresh();
     }},
};

class RepaintWhilePaused : public ::testing::TestWithParam<std::tuple<int, RepaintWay>> {};

// Paused on frame 2 of each disposal: every way of repainting gives the first
// paint's picture again, which is frame 2 over frame 1.
TEST_P(RepaintWhilePaused, ShowsTheFirstPaintAgain) {
    const auto& [disposal, way] = GetParam();
    const GifPlan plan = HoleOverFirstFrame(disposal);
    Rig rig(20, 12);
    rig.gif.SetStretch(0);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(plan)));
    rig.gif.SetAction(0);
    rig.gif.SetAction(3);  // frame 2, paused
    ASSERT_EQ(rig.gif.CurrentFrameIndex(), 2);
    ReferenceCompositor reference(plan);
    reference.Show(1);
    ASSERT_TRUE(ShowsPicture(rig.host, reference.Show(2)));
    const std::vector<uint32_t> first = Surface(rig.host);
    way.repaint(rig);
    ASSERT_EQ(rig.gif.CurrentFrameIndex(), 2);
    EXPECT_EQ(Surface(rig.host), first);
    rig.host.Refresh();
    EXPECT_EQ(Surface(rig.host), first) << "and once more";
}

INSTANTIATE_TEST_SUITE_P(Rendering, RepaintWhilePaused,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3), ::testing::ValuesIn(kRepaintWays)),
                         [](const auto& info) {
                             return "disposal_" + std::to_string(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param).name;
                         });

class RepaintScaled : public ::testing::TestWithParam<std::tuple<int, int>> {};

// For every stretch mode, on a control larger than the image: the first
// frame's paint after the load, then frame 2's, and a repaint of each.
TEST_P(RepaintScaled, ARepaintOfEveryStretchModeShowsTheFirstPaint) {
    const auto& [stretch, disposal] = GetParam();
    Rig rig(31, 17);
    rig.gif.SetStretch(stretch);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(HoleOverFirstFrame(disposal))));
    rig.gif.SetAction(0);
    for (int frame = 1; frame <= 2; ++frame) {
        if (frame == 2) rig.gif.SetAction(3);
        const std::vector<uint32_t> first = Surface(rig.host);
        rig.host.Refresh();
        EXPECT_EQ(Surface(rig.host), first) << "frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Rendering, RepaintScaled,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3, 4), ::testing::Values(0, 2, 3)),
                         [](const auto& info) {
                             return "stretch_" + std::to_string(std::get<0>(info.param)) + "_disposal_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// ---- A frame tick repaints the part that changed ----

struct TickCase {
    const char* name;
    int hostWidth, hostHeight;
    int stretch, mirror;
};
void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class TickPresents : public ::testing::TestWithParam<std::tuple<TickCase, int>> {};

// Played by its timer, each tick repaints less than the whole surface once
// frame 1 is up, yet leaves exactly what a whole repaint would show; after
// the last frame the loop's start repaints the whole image.
TEST_P(TickPresents, OnlyTheChangedPartAndNothingLeftBehind) {
    const auto& [c, disposal] = GetParam();
    GifPlan plan = HoleOverFirstFrame(disposal);
    for (FramePlan& f : plan.frames) f.delayCs = 10;
    Rig rig(c.hostWidth, c.hostHeight);
    rig.gif.SetStretch(c.stretch);
    rig.gif.SetMirrored(c.mirror);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(plan)));
    rig.host.Refresh();
    const int whole = rig.host.surfaceWidth() * rig.host.surfaceHeight();
    for (int tick = 1; tick <= 6; ++tick) {
        rig.form->advance(100);
        const int frame = tick % 3 + 1;
        ASSERT_EQ(rig.gif.CurrentFrameIndex(), frame);
        const anigif::platform::RECT r = rig.host.repaintRects().back();
        const int area = (r.right - r.left) * (r.bottom - r.top);
        if (frame == 1) EXPECT_GE(r.right - r.left, rig.host.surfaceWidth() - 1) << "a new loop: the whole image";
        else EXPECT_LT(area, whole) << "tick " << tick;
        const std::vector<uint32_t> partial = Surface(rig.host);
        rig.host.Refresh();
        EXPECT_EQ(Surface(rig.host), partial) << "tick " << tick << " left part of the previous picture";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rendering, TickPresents,
    ::testing::Combine(::testing::Values(TickCase{"actual_size", 20, 12, 0, 0},
                                         TickCase{"mirrored_both_ways", 20, 12, 0, 3},
                                         TickCase{"enlarged", 47, 29, 1, 0},
                                         TickCase{"enlarged_mirrored", 47, 29, 1, 1},
                                         TickCase{"shrunk_and_stretched", 13, 9, 2, 2}),
                       ::testing::Values(0, 2, 3)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_disposal_" + std::to_string(std::get<1>(info.param));
    });

// Without a canvas (every frame restores the background) a tick repaints
// the place of the frame before and of the frame after.
TEST(Rendering, WithoutACanvasATickRepaintsBothFramesPlaces) {
    GifPlan g;
    g.globalTable = DistinctTable(16);
    g.frames.push_back(MakeFrame(0, 0, 5, 4, Pattern(0, 16)));
    g.frames.push_back(MakeFrame(9, 6, 4, 3, Pattern(1, 16)));
    for (FramePlan& f : g.frames) {
        f.disposal = 2;
        f.delayCs = 10;
    }
    Rig rig(13, 9);
    rig.gif.SetStretch(0);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(g)));
    ASSERT_EQ(anigif::ucAniGIFTestPeer::Canvas(rig.gif).bitmap, 0u);
    rig.host.Refresh();
    rig.form->advance(100);
    ASSERT_EQ(rig.gif.CurrentFrameIndex(), 2);
    const anigif::platform::RECT r = rig.host.repaintRects().back();
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 13);
    EXPECT_EQ(r.bottom, 9);
    const std::vector<uint32_t> partial = Surface(rig.host);
    rig.host.Refresh();
    EXPECT_EQ(Surface(rig.host), partial);
}

}  // namespace
}  // namespace anigif::enginetest
