// Rendering: the frame on show drawn from the top-left corner at the scaled
// size, the designer's dotted outline, and nothing at all before a load.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace anigif::enginetest
