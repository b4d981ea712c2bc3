// Streams of a few bytes per frame that declare enormous surfaces or
// thousands of frames: each is refused or loads, paints every frame and
// exports without leaving a drawing object behind. That they finish at all is
// the bound on their time (ctest's timeout guards it); no time is asserted.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tests/reliability/HostileGifs.h"
#include "tests/reliability/PlayCycle.h"

namespace anigif::reliability {
namespace {

bool LargeRuns() {
    const char* mode = std::getenv("ANIGIF_SWEEP");
    return mode != nullptr && std::string(mode) == "full";
}

class HostileSizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HostileSizes, LoadsOrFailsCleanly) {
    const HostileGif& gif = HostileGifs().at(GetParam());
    if (gif.heavy && !LargeRuns()) GTEST_SKIP() << "gigabytes of canvas: only with ANIGIF_SWEEP=full";
    const CycleResult r = PlayCycle(gif.bytes);
    EXPECT_EQ(r.fault, "") << gif.name;
    if (gif.expected == Outcome::Refused) {
        EXPECT_FALSE(r.loaded) << gif.name;
    } else if (gif.expected == Outcome::Loads) {
        EXPECT_TRUE(r.loaded) << gif.name;
    }
    if (r.loaded) {
        EXPECT_EQ(r.painted, r.frames) << gif.name << ": every frame painted";
        EXPECT_TRUE(r.exported) << gif.name << ": the frame on show exports";
    }
    std::cout << gif.name << " (" << gif.bytes.size() << " bytes): " << (r.loaded ? "loaded, " : "refused")
              << (r.loaded ? std::to_string(r.frames) + " frames" : std::string()) << "\n";
}

INSTANTIATE_TEST_SUITE_P(Table, HostileSizes, ::testing::Range<std::size_t>(0, HostileGifs().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string name;
                             for (char c : HostileGifs().at(info.param).name)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// The longest animation the format can count plays once round on its timer:
// 32767 ticks of the virtual clock, then the loop ends on frame 1.
TEST(HostileSizesPlayback, ThirtyTwoThousandFramesPlayRoundOnce) {
    const Bytes bytes = SameFrames(32767, 1, 1, 1);
    anigif::platform::HeadlessHost host(16, 16);
    {
        anigif::ucAniGIF player(host);
        host.attach(player);
        player.SetDelayAnimation(0);
        ASSERT_TRUE(player.LoadAnimatedGIF_Array(anigif::support::ArrayOf(bytes)));
        ASSERT_EQ(player.FrameCount(), 32767);
        ASSERT_EQ(player.Loops(), 1);
        player.SetAction(kPlay);
        ASSERT_EQ(player.Action(), 1);
        const uint64_t interval = static_cast<uint64_t>(player.MinFrameDelay());  // 1/100 s is below it
        host.form().advance(interval * 32766);
        EXPECT_EQ(player.CurrentFrameIndex(), 32767);
        EXPECT_EQ(player.Action(), 1);
        host.form().advance(interval);
        EXPECT_EQ(player.CurrentFrameIndex(), 1);
        EXPECT_EQ(player.Action(), 0) << "one loop, then it stops";
        int ended = 0;
        for (const auto& e : host.events()) ended += e.id == anigif::platform::kEvLoopsEnded ? 1 : 0;
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(host.form().armedCount(), 0u);
        host.detach();
    }
}

}  // namespace
}  // namespace anigif::reliability
