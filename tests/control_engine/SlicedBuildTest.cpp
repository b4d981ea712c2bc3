// The deferred second pass of an animation larger than one slice: its tick
// builds a slice and starts playback, as it would have after building every
// frame; the rest is built in slices between the frame ticks, and a tick
// whose frame no slice has reached yet builds that frame first. Whatever the
// order, every frame shows on its time with the picture of a player that
// built everything at once.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/control_engine/EngineRig.h"
#include "tests/control_engine/Fixtures.h"
#include "tests/control_engine/ReferenceCompositor.h"

namespace anigif::enginetest {
namespace {

constexpr int kWidth = 1024, kHeight = 600;  // a frame larger than a slice: one frame per slice
constexpr int kFrames = 8;
constexpr int kDelayCs = 5;

// A full opaque frame 1, then transparent sub-rectangles over each disposal;
// frames 2..n tall enough that each one is a slice of its own.
GifPlan LargeAnimation() {
    GifPlan g;
    g.globalTable = DistinctTable(256);
    g.loops = 1;
    FramePlan first = MakeFrame(0, 0, kWidth, kHeight, Pattern(0, 200));
    first.delayCs = kDelayCs;
    g.frames.push_back(first);
    for (int k = 2; k <= kFrames; ++k) {
        FramePlan f = MakeFrame(k * 9, k * 5, kWidth - 100, kHeight - 40, [k](int x, int y) {
            return static_cast<uint8_t>(((x / 7 + y / 5 + k) % 4 == 0) ? 250 : (x + 3 * y + k * 17) % 200);
        });
        f.transIndex = 250;
        f.disposal = 1 + k % 3;
        f.delayCs = kDelayCs;
        g.frames.push_back(f);
    }
    return g;
}

class SlicedBuild : public ::testing::TestWithParam<int> {};

TEST_P(SlicedBuild, FramesShowOnTimeWithThePicturesOfAWholeBuild) {
    const int mirror = GetParam();
    const GifPlan plan = LargeAnimation();
    Rig rig(kWidth, kHeight);
    rig.gif.SetMirrored(mirror);
    ASSERT_TRUE(rig.Load(WriteGif(plan)));
    rig.host.Refresh();
    ASSERT_TRUE(Peer::HasPendingBuild(rig.gif));

    rig.RunDeferred();
    ASSERT_TRUE(Peer::BuildsInSlices(rig.gif)) << "one slice does not build it whole";
    EXPECT_TRUE(Peer::HasPendingBuild(rig.gif));
    EXPECT_EQ(rig.gif.Action(), kActionPlay) << "playing while the rest is built";
    EXPECT_EQ(Peer::FrameIndices(rig.gif, kFrames), std::vector<uint8_t>(std::size_t{kWidth - 100} * (kHeight - 40), 0))
        << "the last frame is not built yet";

    ReferenceCompositor reference(plan);
    reference.Show(1);
    // Frame 2 at 20 ms plus frame 1's delay, as after a build in one go.
    const uint64_t start = rig.form->now();
    for (int k = 2; k <= kFrames; ++k) {
        rig.form->advance(kDelayCs * 10);
        ASSERT_EQ(rig.gif.CurrentFrameIndex(), k);
        EXPECT_EQ(rig.gif.paints.back(), (RecordingGif::Shown{start + uint64_t{kDelayCs} * 10 * (k - 1), k}));
        EXPECT_TRUE(ShowsPicture(rig.host, Mirror(reference.Show(k), mirror))) << "frame " << k;
    }
    EXPECT_FALSE(Peer::HasPendingBuild(rig.gif)) << "the slices ran out before the loop did";
    EXPECT_TRUE(Peer::SourceBytes(rig.gif).Empty());
}

INSTANTIATE_TEST_SUITE_P(Mirror, SlicedBuild, ::testing::Values(0, 1, 3));

// Ticks that come faster than the slices: each one builds its frame first.
TEST(SlicedBuild, ATickAheadOfTheSlicesBuildsItsFrameFirst) {
    const GifPlan plan = LargeAnimation();
    Rig rig(kWidth, kHeight);
    ASSERT_TRUE(rig.Load(WriteGif(plan)));
    rig.host.Refresh();
    rig.RunDeferred();
    ASSERT_TRUE(Peer::BuildsInSlices(rig.gif));
    ReferenceCompositor reference(plan);
    reference.Show(1);
    for (int k = 2; k <= 4; ++k) {
        Peer::FrameTimerTick(rig.gif, rig.form->window(), anigif::platform::WM_TIMER, Peer::FrameTimerId(rig.gif), 0);
        ASSERT_EQ(rig.gif.CurrentFrameIndex(), k);
        EXPECT_TRUE(ShowsPicture(rig.host, reference.Show(k))) << "frame " << k;
    }
    EXPECT_TRUE(Peer::HasPendingBuild(rig.gif));
    EXPECT_EQ(StripIndices(rig.gif, 4), plan.frames[3].indices);
}

// A command that needs every frame finishes the slices at once; a new load
// ends them. Either way no slice timer is left behind.
TEST(SlicedBuild, APauseFinishesTheBuildAndALoadEndsIt) {
    const GifPlan plan = LargeAnimation();
    {
        Rig rig(kWidth, kHeight);
        ASSERT_TRUE(rig.Load(WriteGif(plan)));
        rig.RunDeferred();
        ASSERT_TRUE(Peer::BuildsInSlices(rig.gif));
        rig.gif.SetAction(kActionPause);
        EXPECT_FALSE(Peer::HasPendingBuild(rig.gif));
        EXPECT_FALSE(Peer::BuildsInSlices(rig.gif));
        for (int k = 2; k <= kFrames; ++k) EXPECT_EQ(StripIndices(rig.gif, k), plan.frames[k - 1].indices) << k;
        EXPECT_EQ(rig.form->armedCount(), 0u);
    }
    {
        Rig rig(kWidth, kHeight);
        ASSERT_TRUE(rig.Load(WriteGif(plan)));
        rig.RunDeferred();
        ASSERT_TRUE(Peer::BuildsInSlices(rig.gif));
        ASSERT_TRUE(rig.Load(WriteGif(Plain({10, 10}))));
        EXPECT_FALSE(Peer::BuildsInSlices(rig.gif));
        rig.RunDeferred();
        EXPECT_FALSE(Peer::HasPendingBuild(rig.gif));
        EXPECT_EQ(rig.form->armedCount(), 1u) << "the frame timer alone";
    }
}

}  // namespace
}  // namespace anigif::enginetest
