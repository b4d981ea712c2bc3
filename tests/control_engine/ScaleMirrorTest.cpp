// Scaling (factors and target sizes of the five stretch modes, the resize
// handler, stretched drawing) and mirroring (every direction, before a load,
// inside the deferred-build window, at design time).

#include <gtest/gtest.h>

#include "EngineRig.h"
#include "Fixtures.h"

namespace anigif::enginetest {
namespace {

struct ScaleCase {
    int32_t mode;
    int32_t imageW, imageH, availW, availH;
    float scaleX, scaleY;
    int32_t width, height;
};
void PrintTo(const ScaleCase& c, std::ostream* os) {
    *os << "mode " << c.mode << ", image " << c.imageW << "x" << c.imageH << " in " << c.availW << "x" << c.availH;
}

class ComputeScaleTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ComputeScaleTest, FactorsAndTargetSize) {
    const ScaleCase& c = GetParam();
    anigif::platform::HeadlessHost host(1, 1);
    anigif::ucAniGIF gif(host);
    const Peer::Scale s = Peer::ComputeScale(gif, c.mode, c.imageW, c.imageH, c.availW, c.availH);
    EXPECT_EQ(s.scaleX, c.scaleX);
    EXPECT_EQ(s.scaleY, c.scaleY);
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Stretch, ComputeScaleTest,
    ::testing::Values(
        // The viewer's image in a smaller control.
        ScaleCase{0, 528, 304, 264, 200, 1.0f, 1.0f, 264, 200},
        ScaleCase{1, 528, 304, 264, 200, 0.5f, 0.5f, 264, 152},
        ScaleCase{2, 528, 304, 264, 200, 0.5f, static_cast<float>(200.0 / 304.0), 264, 200},
        ScaleCase{3, 528, 304, 264, 200, 0.5f, 0.5f, 264, 152},
        ScaleCase{4, 528, 304, 264, 200, 1.0f, 1.0f, 528, 304},
        // ... and in a larger one.
        ScaleCase{1, 528, 304, 1056, 912, 2.0f, 2.0f, 1056, 608},
        ScaleCase{3, 528, 304, 1056, 912, 1.0f, 1.0f, 528, 304},
        ScaleCase{0, 528, 304, 1056, 912, 1.0f, 1.0f, 528, 304},
        // Halves round to even: 2.5 -> 2, 1.5 -> 2, 3.5 -> 4.
        ScaleCase{1, 5, 2, 10, 1, 0.5f, 0.5f, 2, 1},
        ScaleCase{1, 3, 2, 10, 1, 0.5f, 0.5f, 2, 1},
        ScaleCase{1, 7, 2, 10, 1, 0.5f, 0.5f, 4, 1},
        // Shrink-only with one ratio above 1 and one below: the smaller for both.
        ScaleCase{3, 100, 100, 200, 50, 0.5f, 0.5f, 50, 50},
        // A stored mode outside 0..4 fits like mode 1.
        ScaleCase{7, 528, 304, 264, 200, 0.5f, 0.5f, 264, 152},
        // An empty image: no ratio, factors 1, size left alone.
        ScaleCase{1, 0, 304, 264, 200, 1.0f, 1.0f, 264, 200},
        ScaleCase{4, 528, 0, 264, 200, 1.0f, 1.0f, 264, 200}));

TEST(Stretch, ComputeScaleWithNothingLoadedChangesNothing) {
    anigif::platform::HeadlessHost host(1, 1);
    anigif::ucAniGIF gif(host);
    const Peer::Scale s = Peer::ComputeScale(gif, 4, 528, 304, 264, 200, false);
    EXPECT_EQ(s.width, 264);
    EXPECT_EQ(s.height, 200);
    EXPECT_EQ(s.scaleX, -7.0f);
    EXPECT_EQ(s.scaleY, -7.0f);
}

TEST(Stretch, ActualSizeModeSetsTheControlToTheImageAtOnce) {
    Rig rig(40, 30);
    rig.gif.SetStretch(0);
    ASSERT_TRUE(rig.Load(WriteGif(SingleFrame(9, 6))));
    rig.host.clearRecords();
    rig.gif.SetStretch(4);
    ASSERT_EQ(rig.host.sizeCalls().size(), 1u) << "the nested resize notification does nothing";
    EXPECT_EQ(rig.host.sizeCalls()[0].widthTwips, 9.0f * anigif::platform::kTwipsPerPixel);
    EXPECT_EQ(rig.host.sizeCalls()[0].heightTwips, 6.0f * anigif::platform::kTwipsPerPixel);
    EXPECT_EQ(rig.host.surfaceWidth(), 9);
    EXPECT_EQ(rig.host.surfaceHeight(), 6);
    EXPECT_EQ(anigif::ucAniGIFTestPeer::Info(rig.gif).height, 6);
    EXPECT_EQ(rig.host.changes(), std::vector<std::string>{"Stretch"});
}

// The host refuses a surface of more pixels than it can hold (a frame at
// 65534, 65534 makes the image 65535 x 65535): the resize handler keeps the
// image height positive, so the next resize still works.
TEST(Stretch, AResizeTheHostRefusesLeavesLaterResizesWorking) {
    Rig rig(6, 4);
    rig.gif.SetStretch(0);
    GifPlan far = SingleFrame(4, 4);
    far.frames.push_back(MakeFrame(65534, 65534, 1, 1, Pattern(1, 8)));
    ASSERT_TRUE(rig.Load(WriteGif(far)));
    rig.gif.SetStretch(4);
    EXPECT_EQ(anigif::ucAniGIFTestPeer::Info(rig.gif).height, 65535);
    EXPECT_EQ(rig.host.surfaceWidth(), 6) << "the refused size was not taken";
    rig.host.clearRecords();
    rig.gif.SetStretch(0);
    EXPECT_EQ(rig.host.sizeCalls().size(), 1u);
    EXPECT_EQ(rig.host.surfaceWidth(), 6);
    EXPECT_EQ(rig.host.surfaceHeight(), 4);
}

TEST(Stretch, OutOfRangeOrUnchangedValuesAreIgnoredSilently) {
    Rig rig(6, 4);
    for (int v : {5, -1, 1}) rig.gif.SetStretch(v);
    EXPECT_EQ(rig.gif.Stretch(), 1);
    EXPECT_TRUE(rig.host.changes().empty());
}

// An empty control paints nothing at run time whatever its stretch, so a
// stretch set before the first load asks for no paint; at design time the
// control's outline is painted as before, and once an animation is on show
// a paused one is repainted for a stretch.
TEST(Stretch, AnEmptyControlAtRunTimeIsNotRepaintedForANewStretch) {
    Rig runTime(6, 4);
    runTime.gif.SetStretch(2);
    EXPECT_EQ(runTime.gif.Stretch(), 2);
    EXPECT_EQ(runTime.host.repaintCount(), 0);
    ASSERT_TRUE(runTime.Load(WriteGif(Plain({10, 10}, -1, 6, 4))));
    runTime.gif.SetAction(2);  // paused: the stretch itself repaints
    const int repaints = runTime.host.repaintCount();
    runTime.gif.SetStretch(3);
    EXPECT_GT(runTime.host.repaintCount(), repaints);

    Rig designTime(6, 4, false);
    designTime.gif.SetStretch(2);
    EXPECT_GT(designTime.host.repaintCount(), 0);
}

TEST(Stretch, APausedAnimationStaysPausedOnItsFrameAndAPlayingOneGoesOn) {
    Rig rig(12, 8);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(Plain({10, 10, 10, 10}, -1, 12, 8))));
    rig.gif.SetAction(3);
    rig.gif.SetAction(3);
    ASSERT_EQ(rig.gif.CurrentFrameIndex(), 3);
    const int repaints = rig.host.repaintCount();
    rig.gif.SetStretch(2);
    EXPECT_EQ(rig.gif.Action(), 2);
    EXPECT_EQ(rig.gif.CurrentFrameIndex(), 3);
    EXPECT_GT(rig.host.repaintCount(), repaints);

    rig.gif.SetAction(1);
    rig.gif.SetStretch(3);
    EXPECT_EQ(rig.gif.Action(), 1);
    EXPECT_EQ(rig.gif.CurrentFrameIndex(), 3);
}

// ---- Mirroring ----

GifPlan Scattered() {
    GifPlan g;
    g.globalTable = DistinctTable(32);
    g.frames.push_back(MakeFrame(0, 0, 13, 9, Pattern(0, 30)));
    FramePlan b = MakeFrame(1, 2, 7, 4, [](int x, int y) { return static_cast<uint8_t>((x + y) % 3 ? x + 4 * y : 31); });
    b.transIndex = 31;
    FramePlan c = MakeFrame(6, 5, 5, 4, Pattern(2, 30));
    c.disposal = 2;
    FramePlan d = MakeFrame(4, 0, 9, 3, [](int x, int y) { return static_cast<uint8_t>(x == 2 * y ? 31 : 20 + x); });
    d.transIndex = 31;
    d.disposal = 3;
    g.frames = {g.frames[0], b, c, d};
    return g;
}

// Frames, positions and what is shown all carry `style`.
void ExpectStyle(Rig& rig, const GifPlan& plan, int style) {
    SCOPED_TRACE("style " + std::to_string(style));
    EXPECT_EQ(rig.gif.Mirrored(), style);
    ReferenceCompositor reference(plan);
    const int W = reference.width(), H = reference.height();
    const int n = static_cast<int>(plan.frames.size());
    for (int k = 1; k <= n; ++k) {
        const FramePlan& f = plan.frames[k - 1];
        EXPECT_EQ(anigif::ucAniGIFTestPeer::Frames(rig.gif)(k).left, (style & 1) ? W - (f.width + f.left) : f.left) << k;
        EXPECT_EQ(anigif::ucAniGIFTestPeer::Frames(rig.gif)(k).top, (style & 2) ? H - (f.height + f.top) : f.top) << k;
        EXPECT_EQ(StripIndices(rig.gif, k), Flipped(f, style)) << k;
    }
    const int action = rig.gif.Action();
    const int frame = rig.gif.CurrentFrameIndex();
    rig.gif.SetAction(0);
    for (int k = 1; k <= n; ++k) {
        if (k > 1) rig.gif.SetAction(3);
        EXPECT_TRUE(ShowsPicture(rig.host, Mirror(reference.Show(k), style))) << "frame " << k;
    }
    // Back to where it was, for the next change.
    rig.gif.SetAction(0);
    while (rig.gif.CurrentFrameIndex() != frame) rig.gif.SetAction(3);
    if (action == 1) rig.gif.SetAction(1);
}

TEST(Mirror, ChangesInEveryDirectionFlipFramesPositionsAndCanvas) {
    const GifPlan plan = Scattered();
    Rig rig(13, 9);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(plan)));
    ExpectStyle(rig, plan, 0);
    // Every difference (1, 2 and 3) from every style.
    for (int style : {1, 3, 2, 0, 2, 1, 0, 3, 0}) {
        rig.host.clearRecords();
        rig.gif.SetMirrored(style);
        EXPECT_EQ(rig.host.changes(), std::vector<std::string>{"Mirrored"});
        ExpectStyle(rig, plan, style);
    }
    rig.host.clearRecords();
    rig.gif.SetMirrored(0);
    rig.gif.SetMirrored(4);
    rig.gif.SetMirrored(-1);
    EXPECT_TRUE(rig.host.changes().empty()) << "the same style again, or one out of range, does nothing";
}

// The composition carries on across a change: the canvas is flipped in place,
// so the next frame lands over the mirrored picture of the frames before it.
TEST(Mirror, AChangeInTheMiddleOfALoopFlipsTheComposedCanvas) {
    const GifPlan plan = ViewerLike(4);
    ReferenceCompositor reference(plan);
    Rig rig(24, 16);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(plan)));
    rig.gif.SetAction(0);
    reference.Show(1);
    rig.gif.SetAction(3);
    reference.Show(2);
    rig.gif.SetMirrored(1);
    EXPECT_EQ(rig.gif.Action(), 2);
    rig.gif.SetAction(3);
    EXPECT_TRUE(ShowsPicture(rig.host, Mirror(reference.Show(3), 1)));
}

TEST(Mirror, PlaybackResumesAfterAChangeWhilePlaying) {
    Rig rig(6, 4);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(Plain({10, 10, 10}))));
    rig.gif.SetMirrored(2);
    EXPECT_EQ(rig.gif.Action(), 1);
    rig.form->advance(100);
    EXPECT_EQ(rig.gif.CurrentFrameIndex(), 2);
}

TEST(Mirror, ASettingBeforeALoadIsAppliedWhenTheBuildFinishes) {
    const GifPlan plan = Scattered();
    for (int delayMode : {0, 1}) {
        SCOPED_TRACE("DelayAnimation " + std::to_string(delayMode));
        Rig rig(13, 9);
        rig.gif.SetMirrored(0);
        EXPECT_EQ(rig.host.changes(), std::vector<std::string>{"Mirrored"}) << "reported even when unchanged";
        rig.gif.SetMirrored(3);
        rig.gif.SetDelayAnimation(delayMode);
        ASSERT_TRUE(rig.Load(WriteGif(plan)));
        if (delayMode == 1) {
            // Frame 1 already carries the style; the getter reports the style alone.
            EXPECT_TRUE(anigif::ucAniGIFTestPeer::HasPendingBuild(rig.gif));
            EXPECT_EQ(Peer::RawMirrorMode(rig.gif), 0x23);
            EXPECT_EQ(rig.gif.Mirrored(), 3);
            EXPECT_EQ(StripIndices(rig.gif, 1), Flipped(plan.frames[0], 3));
            rig.RunDeferred();
        }
        EXPECT_EQ(Peer::RawMirrorMode(rig.gif), 3);
        ExpectStyle(rig, plan, 3);
    }
}

// A change inside the deferred-build window first completes the build, then
// flips every frame once: no frame is left in a style of its own.
TEST(Mirror, AChangeInsideTheDeferredWindowLeavesEveryFrameInTheNewStyle) {
    const GifPlan plan = Scattered();
    for (int before : {0, 1, 3}) {
        for (int after : {0, 1, 2, 3}) {
            if (after == before) continue;
            SCOPED_TRACE(std::to_string(before) + " -> " + std::to_string(after));
            Rig rig(13, 9);
            rig.gif.SetMirrored(before);
            ASSERT_TRUE(rig.Load(WriteGif(plan)));
            ASSERT_TRUE(anigif::ucAniGIFTestPeer::HasPendingBuild(rig.gif));
            rig.gif.SetMirrored(after);
            EXPECT_FALSE(anigif::ucAniGIFTestPeer::HasPendingBuild(rig.gif));
            EXPECT_EQ(rig.gif.Action(), 1) << "the completed build started playback";
            ExpectStyle(rig, plan, after);
            rig.form->advance(1000);  // the old one-shot tick must not build again
            ExpectStyle(rig, plan, after);
        }
    }
}

TEST(Mirror, AtDesignTimeOnlyFrameOneIsFlipped) {
    const GifPlan plan = Scattered();
    Rig rig(13, 9, false);
    ASSERT_TRUE(rig.Load(WriteGif(plan)));
    rig.gif.SetMirrored(1);
    EXPECT_EQ(StripIndices(rig.gif, 1), Flipped(plan.frames[0], 1));
    EXPECT_EQ(anigif::ucAniGIFTestPeer::Frames(rig.gif)(1).left, 0);
    EXPECT_EQ(anigif::ucAniGIFTestPeer::Frames(rig.gif)(2).left, plan.frames[1].left) << "frames never built keep their place";
    EXPECT_EQ(rig.gif.Mirrored(), 1);
}

}  // namespace
}  // namespace anigif::enginetest
