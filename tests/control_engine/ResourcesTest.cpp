// Resources: every device context and bitmap the player makes is gone after
// each reset and after its destruction, also over many load cycles.

#include <gtest/gtest.h>

#include "EngineRig.h"
#include "Fixtures.h"

namespace anigif::enginetest {
namespace {

// Compares counts of live GDI objects taken at chosen moments, so that anything a player leaves
// behind, or frees once too often, shows as a difference. Each test takes a baseline with Now()
// after its host exists and before the first load, then drives loads, repaints and resets and
// expects the same counts again. The parameterised test repeats one sequence for several plans and
// delay modes, the next ends the control before its host, and the last repeats load and clear in
// changing combinations. Armed timers are checked separately, since these counts do not cover
// them.
struct Counts {
    std::size_t dcs, bitmaps, others;
    bool operator==(const Counts&) const = default;
};

Counts Now() {
    const anigif::platform::GdiCounts c = anigif::platform::GdiObjectCounts();
    return {c.dcs, c.bitmaps, c.others};
}

// Google Test finds this by argument-dependent lookup, so a failed comparison prints the counts in
// words.
std::ostream& operator<<(std::ostream& os, const Counts& c) {
    return os << c.dcs << " DCs, " << c.bitmaps << " bitmaps, " << c.others << " others";
}

// Index 1 is the second frame; disposal 3 asks for the picture beneath that frame to be put back,
// which the other plans are not made to ask for here.
GifPlan WithMask() {
    GifPlan g = ViewerLike(3);
    g.frames[1].disposal = 3;
    return g;
}

struct ResourceCase {
    const char* name;
    GifPlan plan;
    bool runTime;
    int delayMode;
};
void PrintTo(const ResourceCase& c, std::ostream* os) { *os << c.name; }

class ResourceTest : public ::testing::TestWithParam<ResourceCase> {};

TEST_P(ResourceTest, ResetAndDestructionFreeEverything) {
    const ResourceCase& c = GetParam();
    // Taken outside the block, before the host exists; the last check therefore covers the host's
    // own objects as well as the player's.
    const Counts before = Now();
    {
        Rig rig(24, 16, c.runTime);
        const Counts baseline = Now();  // the host's own surface and pen included
        rig.gif.SetDelayAnimation(c.delayMode);
        ASSERT_TRUE(rig.Load(WriteGif(c.plan)));
        rig.host.Refresh();
        EXPECT_NE(Now(), baseline) << "the load made its surfaces";
        // Three bytes are too short for a GIF header, so this load must fail, yet the animation
        // loaded before it has to be released all the same.
        ASSERT_FALSE(rig.gif.LoadAnimatedGIF_Array(anigif::platform::ByteArray{0, {3}, {1, 2, 3}}));  // reset, then fails
        EXPECT_EQ(Now(), baseline) << "after the reset of a failed load";

        ASSERT_TRUE(rig.Load(WriteGif(c.plan)));
        rig.host.Refresh();
        rig.gif.SetAnimatedGIF(nullptr);
        EXPECT_EQ(Now(), baseline) << "after AnimatedGIF = nothing";

        ASSERT_TRUE(rig.Load(WriteGif(c.plan)));
        rig.gif.Terminate();
        EXPECT_EQ(Now(), baseline) << "after the terminate notification";
        // This load is left in place on purpose, so that the destructors at the closing brace have
        // surfaces to free.
        ASSERT_TRUE(rig.Load(WriteGif(c.plan)));
        rig.host.Refresh();
    }
    EXPECT_EQ(Now(), before) << "after destruction of a loaded control and its host";
}

INSTANTIATE_TEST_SUITE_P(
    Resources, ResourceTest,
    ::testing::Values(ResourceCase{"strip_and_canvas", ViewerLike(4), true, 0},
                      ResourceCase{"strip_canvas_and_mask", WithMask(), true, 0},
                      ResourceCase{"pending_deferred_build", WithMask(), true, 1},
                      ResourceCase{"strip_only_one_frame", SingleFrame(), true, 1},
                      ResourceCase{"design_time", WithMask(), false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Resources, DestroyingTheControlFreesWhatItHeld) {
    anigif::platform::HeadlessHost host(24, 16);
    // Declared outside the block because it is compared after the control is gone, while the host
    // still lives.
    Counts baseline;
    {
        anigif::ucAniGIF gif(host);
        host.attach(gif);
        baseline = Now();  // the host's pen for the control's outline is the host's own
        gif.SetDelayAnimation(0);
        anigif::platform::ByteArray bytes;
        const std::vector<uint8_t> gifBytes = WriteGif(WithMask());
        bytes.dims = {static_cast<long>(gifBytes.size())};
        bytes.bytes = gifBytes;
        ASSERT_TRUE(gif.LoadAnimatedGIF_Array(bytes));
        host.Refresh();
        EXPECT_NE(Now(), baseline);
        // The host outlives the control here, so the link is cut before the control's destructor
        // runs.
        host.detach();
    }
    EXPECT_EQ(Now(), baseline);
    EXPECT_EQ(host.form().armedCount(), 0u) << "the timer died with the control";
}

TEST(Resources, AThousandLoadAndClearCyclesLeaveNothingBehind) {
    const std::vector<uint8_t> masked = WriteGif(WithMask());
    const std::vector<uint8_t> plain = WriteGif(ViewerLike(3));
    Rig rig(24, 16);
    const Counts baseline = Now();
    for (int i = 0; i < 1000; ++i) {
        // The periods 2, 3 and 5 share no factor, so every mix of delay mode, plan and repaint
        // comes up within 30 cycles. Cycle 15 has mode 1, the plain plan and a repaint; cycle 16
        // has mode 0, the masked plan and none. With mode 1 the clear arrives without the deferred
        // build having been run.
        rig.gif.SetDelayAnimation(i % 2);
        ASSERT_TRUE(rig.Load(i % 3 ? masked : plain));
        if (i % 5 == 0) rig.host.Refresh();
        rig.gif.SetAnimatedGIF(nullptr);
        ASSERT_EQ(Now(), baseline) << "cycle " << i;
    }
    EXPECT_EQ(rig.form->armedCount(), 0u);
}

}  // namespace
}  // namespace anigif::enginetest
