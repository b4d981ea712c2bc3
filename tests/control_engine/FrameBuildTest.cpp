// Frame building: the layout of the frame store and the canvas, the two
// passes (deferred or not), design time, and the failures the build survives.

#include <gtest/gtest.h>

#include "EngineRig.h"
#include "Fixtures.h"
#include "gif/LzwDecoder.h"
#include "tests/reliability/GifBytes.h"

namespace anigif::enginetest {
namespace {

GifPlan WithDisposals(std::vector<int> disposals) {
    GifPlan g;
    g.globalTable = DistinctTable(16);
    int k = 0;
    for (int d : disposals) {
        FramePlan f = k == 0 ? MakeFrame(0, 0, 8, 6, Pattern(k, 16)) : MakeFrame(1, 1, 5, 4, Pattern(k, 16));
        f.disposal = d;
        g.frames.push_back(f);
        ++k;
    }
    return g;
}

GifPlan TransparentFirst() {
    GifPlan g = WithDisposals({0, 0});
    g.frames[0].transIndex = 3;
    return g;
}

GifPlan SmallOpaqueFirst(bool laterTransparent) {
    GifPlan g;
    g.globalTable = DistinctTable(16);
    g.frames.push_back(MakeFrame(2, 1, 4, 3, Pattern(0, 16)));
    g.frames.push_back(MakeFrame(0, 0, 8, 6, Pattern(1, 16)));
    if (laterTransparent) g.frames[1].transIndex = 2;
    return g;
}

struct LayoutCase {
    const char* name;
    GifPlan plan;
    bool runTime;
    std::vector<std::pair<int32_t, int32_t>> bands;  // width, rows
    bool canvas;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// The store holds the frames of each width one below the other; a canvas of
// the image's size, 32 bits with alpha, when frames are composed.
TEST_P(LayoutTest, StoreAndCanvas) {
    const LayoutCase& c = GetParam();
    Rig rig(30, 20, c.runTime);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(c.plan)));
    EXPECT_EQ(Peer::StoreBands(rig.gif), c.bands);
    EXPECT_EQ(anigif::ucAniGIFTestPeer::Canvas(rig.gif).bitmap != 0, c.canvas);
    EXPECT_FALSE(Peer::DecodesOnShow(rig.gif));
    if (c.canvas) {
        anigif::platform::BITMAPINFO info{};
        anigif::platform::GetDIBits(anigif::ucAniGIFTestPeer::Canvas(rig.gif).dc, anigif::ucAniGIFTestPeer::Canvas(rig.gif).bitmap, 0, 0, nullptr, &info, 0);
        EXPECT_EQ(info.bmiHeader.biWidth, anigif::ucAniGIFTestPeer::Info(rig.gif).width);
        EXPECT_EQ(-info.bmiHeader.biHeight, anigif::ucAniGIFTestPeer::Info(rig.gif).height) << "rows top-down";
        EXPECT_EQ(info.bmiHeader.biBitCount, 32);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Build, LayoutTest,
    ::testing::Values(
        // 24 x 16, then four frames of 15 x 11.
        LayoutCase{"viewer_like_opaque_full_first_frame", ViewerLike(5), true, {{24, 16}, {15, 44}}, true},
        LayoutCase{"one_frame", SingleFrame(5, 3), true, {{5, 3}}, false},
        LayoutCase{"design_time_builds_frame_1_only", ViewerLike(5), false, {{24, 16}}, false},
        LayoutCase{"every_frame_restores_background", WithDisposals({2, 2, 2}), true, {{8, 6}, {5, 8}}, false},
        LayoutCase{"one_restore_previous_among_disposal_1", WithDisposals({1, 3, 1}), true, {{8, 6}, {5, 8}}, true},
        LayoutCase{"disposal_2_among_others", WithDisposals({0, 2}), true, {{8, 6}, {5, 4}}, true},
        LayoutCase{"transparent_first_frame", TransparentFirst(), true, {{8, 6}, {5, 4}}, true},
        LayoutCase{"small_first_frame_later_transparent", SmallOpaqueFirst(true), true, {{4, 3}, {8, 6}}, true},
        LayoutCase{"small_opaque_first_frame_nothing_transparent", SmallOpaqueFirst(false), true, {{4, 3}, {8, 6}},
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Build, EveryFrameLandsInItsRowsAsColourIndices) {
    GifPlan g = ViewerLike(6);
    g.frames[3].localTable = DistinctTable(256, 40);  // a local table travels as the ramp too
    g.frames[4].height = 7;                            // shorter than the tallest
    g.frames[4].indices.resize(15 * 7);
    Rig rig(24, 16);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(g)));
    // Frame 1 alone in its band; the 15 columns wide ones one below the other in theirs.
    int expectedPosition = 0;
    for (int k = 1; k <= 6; ++k) {
        EXPECT_EQ(anigif::ucAniGIFTestPeer::Frames(rig.gif)(k).position, expectedPosition) << k;
        expectedPosition = k == 1 ? 0 : expectedPosition + g.frames[k - 1].height;
        EXPECT_EQ(StripIndices(rig.gif, k), g.frames[k - 1].indices) << "frame " << k;
    }
}

// The store's memory is handed on from an earlier load without a clear; a
// frame cut short still holds index 0 wherever its data never reached, as
// fresh memory would (a scaled paint samples those pixels, an export encodes
// them). The frame is over 1 MiB, so that its block is mapped, kept when the
// first load goes and taken again by the second.
TEST(Build, ACutFrameHoldsZeroPastItsReachInMemoryAnEarlierLoadWrote) {
    constexpr int kWidth = 1100, kHeight = 1000;
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "row by row");
        GifPlan g;
        g.globalTable = DistinctTable(16);
        g.frames.push_back(MakeFrame(0, 0, kWidth, kHeight, [](int, int) { return uint8_t{9}; }));
        g.frames[0].interlaced = interlaced;
        long reached = 0;
        // Rows 0 and 8 (the first two of pass 1) and part of the next.
        const std::vector<uint8_t> data =
            LiteralImageData(StreamOrderIndices(g.frames[0]), 2 * kWidth + 300, true, 255, -1, reached);
        Rig rig(kWidth, kHeight);
        rig.gif.SetDelayAnimation(0);
        ASSERT_TRUE(rig.Load(WriteGif(g)));  // index 9 throughout the store
        ASSERT_TRUE(rig.Load(WithImageData(WriteGif(g), 1, data, false)));
        const std::vector<uint8_t> got = Peer::FrameIndices(rig.gif, 1);
        ASSERT_EQ(got.size(), std::size_t{kWidth} * kHeight);
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const long at = long{anigif::StreamRow(y, kHeight, interlaced)} * kWidth + x;
                const uint8_t want = at < reached ? 9 : 0;
                const uint8_t have = got[static_cast<std::size_t>(y) * kWidth + x];
                if (have != want && wrong++ < 3)
                    ADD_FAILURE() << "(" << x << ", " << y << "): " << int(have) << ", want " << int(want);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

struct PassCase {
    int delayMode;
    bool pendingAfterLoad;
    int actionAfterBuild;
};
void PrintTo(const PassCase& c, std::ostream* os) { *os << "DelayAnimation " << c.delayMode; }

class PassTest : public ::testing::TestWithParam<PassCase> {};

TEST_P(PassTest, FirstPassThenTheRest) {
    const PassCase& c = GetParam();
    const GifPlan plan = ViewerLike(10);
    const std::vector<uint8_t> bytes = WriteGif(plan);
    Rig rig(24, 16);
    rig.gif.SetDelayAnimation(c.delayMode);
    ASSERT_TRUE(rig.Load(bytes));
    EXPECT_EQ(rig.gif.CurrentFrameIndex(), 1);
    EXPECT_EQ(anigif::ucAniGIFTestPeer::HasPendingBuild(rig.gif), c.pendingAfterLoad);
    EXPECT_EQ(StripIndices(rig.gif, 1), plan.frames[0].indices);
    if (c.pendingAfterLoad) {
        for (int k = 2; k <= 10; ++k)
            EXPECT_EQ(StripIndices(rig.gif, k), std::vector<uint8_t>(15 * 11, 0)) << "not built yet: " << k;
        EXPECT_EQ(anigif::ucAniGIFTestPeer::SourceBytes(rig.gif).Vector(), bytes) << "the second pass still reads the stream";
        EXPECT_FALSE(Peer::ParseBuffersEmpty(rig.gif));
        EXPECT_EQ(rig.gif.Action(), 1) << "the one-shot tick is armed";
        EXPECT_EQ(rig.form->armedInterval(rig.form->window(), reinterpret_cast<uintptr_t>(&rig.gif)), 20u);
        rig.form->advance(19);
        EXPECT_TRUE(anigif::ucAniGIFTestPeer::HasPendingBuild(rig.gif));
        rig.form->advance(1);
    }
    EXPECT_FALSE(anigif::ucAniGIFTestPeer::HasPendingBuild(rig.gif));
    for (int k = 2; k <= 10; ++k) EXPECT_EQ(StripIndices(rig.gif, k), plan.frames[k - 1].indices) << k;
    EXPECT_TRUE(anigif::ucAniGIFTestPeer::SourceBytes(rig.gif).Empty());
    EXPECT_TRUE(Peer::ParseBuffersEmpty(rig.gif));
    EXPECT_EQ(rig.gif.Action(), c.actionAfterBuild);
    EXPECT_EQ(rig.gif.CurrentFrameIndex(), 1);
}

INSTANTIATE_TEST_SUITE_P(Build, PassTest,
                         ::testing::Values(PassCase{0, false, 1}, PassCase{1, true, 1}, PassCase{2, true, 0},
                                           PassCase{3, true, 0}),
                         [](const auto& info) { return "DelayAnimation_" + std::to_string(info.param.delayMode); });

TEST(Build, DesignTimeBuildsFrameOneKeepsTheBytesAndArmsNothing) {
    const GifPlan plan = ViewerLike(5);
    const std::vector<uint8_t> bytes = WriteGif(plan);
    Rig rig(24, 16, false);
    ASSERT_TRUE(rig.Load(bytes));
    EXPECT_EQ(rig.gif.FrameCount(), 5);
    EXPECT_EQ(StripIndices(rig.gif, 1), plan.frames[0].indices);
    EXPECT_EQ(anigif::ucAniGIFTestPeer::SourceBytes(rig.gif).Vector(), bytes);
    EXPECT_TRUE(Peer::ParseBuffersEmpty(rig.gif));
    EXPECT_FALSE(anigif::ucAniGIFTestPeer::HasPendingBuild(rig.gif));
    EXPECT_TRUE(rig.form->timerCalls().empty());
    EXPECT_EQ(rig.gif.Action(), 0);
}

TEST(Build, AOneFrameAnimationFinishesInTheFirstCallWithoutATimer) {
    Rig rig(5, 3);
    ASSERT_TRUE(rig.Load(WriteGif(SingleFrame())));  // DelayAnimation 1
    EXPECT_FALSE(anigif::ucAniGIFTestPeer::HasPendingBuild(rig.gif));
    EXPECT_TRUE(anigif::ucAniGIFTestPeer::SourceBytes(rig.gif).Empty());
    EXPECT_TRUE(Peer::ParseBuffersEmpty(rig.gif));
    EXPECT_EQ(rig.form->armedCount(), 0u);
    EXPECT_EQ(rig.gif.Action(), 0);
}

// A code size no decoder takes in each of the listed frames (1-based).
std::vector<uint8_t> WithRefusedFrames(const GifPlan& plan, std::vector<int> refused) {
    std::vector<uint8_t> bytes = WriteGif(plan);
    const std::vector<std::size_t> codeSizes = CodeSizeOffsets(bytes);
    for (int k : refused) bytes[codeSizes[static_cast<std::size_t>(k - 1)]] = 12;
    return bytes;
}

struct RefusedCase {
    const char* name;
    int frames;
    std::vector<int> refused;
    bool runTime;
    int delayMode;
    bool loads;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedFrames : public ::testing::TestWithParam<RefusedCase> {};

// A frame the picture loader refuses draws nothing (the composition tests
// show the picture before it through it); a load in which no frame decodes
// at all fails at once, whether the rest of the build is deferred or not,
// and at design time too, where only frame 1 is ever built.
TEST_P(RefusedFrames, TheLoadFailsOnlyWhenNoFrameDecodes) {
    const RefusedCase& c = GetParam();
    Rig rig(6, 4, c.runTime);
    rig.gif.SetDelayAnimation(c.delayMode);
    const anigif::platform::GdiCounts before = anigif::platform::GdiObjectCounts();
    std::vector<int> delays(static_cast<std::size_t>(c.frames), 10);
    EXPECT_EQ(rig.Load(WithRefusedFrames(Plain(delays), c.refused)), c.loads);
    EXPECT_EQ(rig.gif.FrameCount(), c.loads ? c.frames : 0);
    if (!c.loads) {
        EXPECT_EQ(anigif::platform::GdiObjectCounts().bitmaps, before.bitmaps);
        EXPECT_TRUE(anigif::ucAniGIFTestPeer::SourceBytes(rig.gif).Empty());
    }
    rig.RunDeferred();
    EXPECT_EQ(rig.gif.FrameCount(), c.loads ? c.frames : 0) << "the deferred pass keeps what the load said";
}

INSTANTIATE_TEST_SUITE_P(
    Build, RefusedFrames,
    ::testing::Values(RefusedCase{"one_of_three", 3, {2}, true, 0, true},
                      RefusedCase{"the_first_of_three_deferred", 3, {1}, true, 1, true},
                      RefusedCase{"all_of_three", 3, {1, 2, 3}, true, 0, false},
                      RefusedCase{"all_of_three_deferred", 3, {1, 2, 3}, true, 1, false},
                      RefusedCase{"the_only_frame", 1, {1}, true, 1, false},
                      RefusedCase{"all_at_design_time", 3, {1, 2, 3}, false, 1, false},
                      RefusedCase{"the_first_at_design_time", 3, {1}, false, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Two frames of 65535 x 16385: the store, even one frame of it, and the
// canvas exceed the pixel budget and what the platform grants. Nothing is
// decoded and the load fails cleanly.
std::vector<uint8_t> OversizeFrames() {
    std::vector<uint8_t> b = {
        'G', 'I', 'F', '8', '9', 'a',  // signature
        0x01, 0x00, 0x01, 0x00,        // logical screen 1 x 1 (ignored)
        0x80, 0x00, 0x00,              // global table of 2 colours, background, aspect
        0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,  // black, white
    };
    for (int k = 0; k < 2; ++k) {
        const uint8_t image[] = {
            0x2C, 0x00, 0x00, 0x00, 0x00,  // image separator, left 0, top 0
            0xFF, 0xFF, 0x01, 0x40,        // width 65535, height 16385
            0x00,                          // no local table
            0x02, 0x02, 0x44, 0x01, 0x00,  // code size 2, one sub-block, terminator
        };
        b.insert(b.end(), std::begin(image), std::end(image));
    }
    b.push_back(0x3B);
    return b;
}

TEST(Build, AnOversizeStripFailsTheLoadAndFreesEverything) {
    Rig rig(6, 4);
    const anigif::platform::GdiCounts before = anigif::platform::GdiObjectCounts();
    EXPECT_FALSE(rig.Load(OversizeFrames()));
    EXPECT_EQ(rig.gif.FrameCount(), 0);
    EXPECT_EQ(rig.gif.CurrentFrameIndex(), 0);
    EXPECT_TRUE(anigif::ucAniGIFTestPeer::SourceBytes(rig.gif).Empty());
    EXPECT_EQ(anigif::ucAniGIFTestPeer::Strip(rig.gif).bitmap, 0u);
    EXPECT_EQ(anigif::ucAniGIFTestPeer::Canvas(rig.gif).dc, 0u);
    const anigif::platform::GdiCounts after = anigif::platform::GdiObjectCounts();
    EXPECT_EQ(after.dcs, before.dcs);
    EXPECT_EQ(after.bitmaps, before.bitmaps);
    EXPECT_EQ(anigif::ucAniGIFTestPeer::Info(rig.gif).width, 65535) << "the rejected stream's size stays readable";
}

// ---- One pixel budget over store, canvas and saves ----

// The budget the cases below count against: small, so that they stay quick.
constexpr int64_t kTestBudget = int64_t{4} << 20;

// Two frames, each with a control extension and one pixel of data whatever
// its size: frame 1 is 1 x 1 at the origin (the first pass builds and paints
// only it), frame 2 is `width` x `height` at (left, top) with `disposal`.
std::vector<uint8_t> SmallThenLarge(int left, int top, int width, int height, int disposal) {
    reliability::Bytes b;
    reliability::Header(b, 1, 1, 1);
    reliability::ControlExtension(b, 0, 10, -1);
    reliability::Descriptor(b, 0, 0, 1, 1);
    reliability::OnePixelData(b);
    reliability::ControlExtension(b, disposal, 10, -1);
    reliability::Descriptor(b, left, top, width, height);
    reliability::OnePixelData(b);
    reliability::Trailer(b);
    return b;
}

// n frames of width x height at the origin.
std::vector<uint8_t> SameSizeFrames(int n, int width, int height) {
    reliability::Bytes b;
    reliability::Header(b, width, height, 1);
    for (int i = 0; i < n; ++i) {
        reliability::ControlExtension(b, 0, 10, -1);
        reliability::Descriptor(b, 0, 0, width, height);
        reliability::OnePixelData(b);
    }
    reliability::Trailer(b);
    return b;
}

// A frame of about `share` of the budget in pixels, 400 rows tall.
int WidthFor(double share) { return static_cast<int>(share * static_cast<double>(kTestBudget) / 400); }

struct BudgetCase {
    const char* name;
    std::vector<uint8_t> gif;
    bool loads, canvas, decodedOnShow;
};
void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }

class BudgetTest : public ::testing::TestWithParam<BudgetCase> {};

// Sizes are shares of the budget; the store takes a byte per pixel, the
// canvas four and the save under a frame that restores to previous four.
// The canvas comes first: past the budget the frames are decoded on show;
// without room for the canvas beside even one frame, the frames are drawn one
// by one; without room for one frame the load fails.
TEST_P(BudgetTest, PastTheBudgetFramesAreDecodedOnShowOrDrawnWithoutACanvas) {
    const BudgetCase& c = GetParam();
    Rig rig(30, 20);
    Peer::SetPixelBudget(rig.gif, kTestBudget);
    rig.gif.SetDelayAnimation(0);
    const platform::GdiCounts before = platform::GdiObjectCounts();
    EXPECT_EQ(rig.Load(c.gif), c.loads);
    EXPECT_EQ(anigif::ucAniGIFTestPeer::Canvas(rig.gif).bitmap != 0, c.canvas);
    EXPECT_EQ(Peer::DecodesOnShow(rig.gif), c.decodedOnShow);
    if (c.loads) {
        EXPECT_LE(Peer::StoreBytes(rig.gif) + Peer::CanvasBytes(rig.gif), kTestBudget);
    } else {
        const platform::GdiCounts after = platform::GdiObjectCounts();
        EXPECT_EQ(after.dcs, before.dcs);
        EXPECT_EQ(after.bitmaps, before.bitmaps);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Build, BudgetTest,
    ::testing::Values(
        BudgetCase{"everything_fits", SmallThenLarge(0, 0, WidthFor(0.15), 400, 0), true, true, false},
        // Store 0.22, canvas 0.88 of the budget: each fits, both do not, and
        // one frame of the store is as large as the store.
        BudgetCase{"store_and_canvas_together_past_it", SmallThenLarge(0, 0, WidthFor(0.22), 400, 0), true, false,
                   false},
        BudgetCase{"one_frame_past_it", SmallThenLarge(0, 0, WidthFor(1.1), 400, 0), false, false, false},
        // Two pixels far apart: a canvas of 1.2 budgets over a store of two pixels.
        BudgetCase{"canvas_past_it", SmallThenLarge(WidthFor(0.3) - 1, 399, 1, 1, 0), true, false, false},
        // Store 0.15 and canvas 0.6 fit; the save under frame 2, which
        // restores to previous, takes 0.6 more.
        BudgetCase{"the_save_of_a_restore_to_previous_tips_it", SmallThenLarge(0, 0, WidthFor(0.15), 400, 3), true,
                   false, false},
        // Eight frames of 0.1: a store of 0.8 and a canvas of 0.4 do not fit
        // together, one frame and the canvas do.
        BudgetCase{"eight_frames_decoded_on_show", SameSizeFrames(8, WidthFor(0.1), 400), true, true, true},
        // Three frames of 0.3: not even one frame and the canvas; the store alone fits.
        BudgetCase{"three_large_frames_without_a_canvas", SameSizeFrames(3, WidthFor(0.3), 400), true, false, false},
        // Eight frames of 0.3: neither the store nor one frame with the canvas.
        BudgetCase{"eight_frames_each_decoded_on_show_without_a_canvas", SameSizeFrames(8, WidthFor(0.3), 400), true,
                   false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace anigif::enginetest
