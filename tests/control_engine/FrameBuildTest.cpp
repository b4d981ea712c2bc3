// Frame building: the layout of strip, canvas and mask, the two passes
// (deferred or not), design time, and the failures the build survives.

#include <gtest/gtest.h>

#include "EngineRig.h"
#include "Fixtures.h"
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
    int stripWidth, stripHeight;
    bool canvas, mask, maskColours;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, StripCanvasAndMask) {
    const LayoutCase& c = GetParam();
    Rig rig(30, 20, c.runTime);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(c.plan)));
    EXPECT_EQ(StripSize(rig.gif), std::make_pair(c.stripWidth, c.stripHeight));
    EXPECT_EQ(anigif::ucAniGIFTestPeer::Canvas(rig.gif).bitmap != 0, c.canvas);
    EXPECT_EQ(anigif::ucAniGIFTestPeer::Canvas(rig.gif).maskBitmap != 0, c.mask);
    EXPECT_EQ(!Peer::MaskColours(rig.gif).Empty(), c.maskColours);
    if (c.maskColours) {
        EXPECT_EQ(Peer::MaskColours(rig.gif).LBound(), 0);
        EXPECT_EQ(Peer::MaskColours(rig.gif).UBound(), 255);
    }
    if (c.canvas) {
        anigif::platform::BITMAPINFO info{};
        anigif::platform::GetDIBits(anigif::ucAniGIFTestPeer::Canvas(rig.gif).dc, anigif::ucAniGIFTestPeer::Canvas(rig.gif).bitmap, 0, 0, nullptr, &info, 0);
        EXPECT_EQ(info.bmiHeader.biWidth, anigif::ucAniGIFTestPeer::Info(rig.gif).width);
        EXPECT_EQ(info.bmiHeader.biHeight, anigif::ucAniGIFTestPeer::Info(rig.gif).height);
        EXPECT_EQ(info.bmiHeader.biBitCount, 24);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Build, LayoutTest,
    ::testing::Values(
        // 24 + 4 x 15 columns by the tallest frame.
        LayoutCase{"viewer_like_opaque_full_first_frame", ViewerLike(5), true, 84, 16, true, false, true},
        LayoutCase{"one_frame", SingleFrame(5, 3), true, 5, 3, false, false, false},
        LayoutCase{"design_time_builds_frame_1_only", ViewerLike(5), false, 24, 16, false, false, true},
        LayoutCase{"every_frame_restores_background", WithDisposals({2, 2, 2}), true, 18, 6, false, false, false},
        LayoutCase{"one_restore_previous_among_disposal_1", WithDisposals({1, 3, 1}), true, 18, 6, true, true,
                   true},
        LayoutCase{"disposal_2_among_others", WithDisposals({0, 2}), true, 13, 6, true, true, true},
        LayoutCase{"transparent_first_frame", TransparentFirst(), true, 13, 6, true, true, true},
        LayoutCase{"small_first_frame_later_transparent", SmallOpaqueFirst(true), true, 12, 6, true, true, true},
        // No frame is transparent, yet frame 1 leaves places uncovered: only a
        // mask lets them show the background instead of black.
        LayoutCase{"small_opaque_first_frame_nothing_transparent", SmallOpaqueFirst(false), true, 12, 6, true, true,
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Build, EveryFrameLandsInItsSlotAsColourIndices) {
    GifPlan g = ViewerLike(6);
    g.frames[3].localTable = DistinctTable(256, 40);  // a local table travels as the ramp too
    g.frames[4].height = 7;                            // shorter than the tallest
    g.frames[4].indices.resize(15 * 7);
    Rig rig(24, 16);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(g)));
    int expectedPosition = 0;
    for (int k = 1; k <= 6; ++k) {
        EXPECT_EQ(anigif::ucAniGIFTestPeer::Frames(rig.gif)(k).position, expectedPosition) << k;
        expectedPosition += g.frames[k - 1].width;
        EXPECT_EQ(StripIndices(rig.gif, k), g.frames[k - 1].indices) << "frame " << k;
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

// Offsets of each image's LZW minimum code size byte, found by walking the blocks.
std::vector<std::size_t> CodeSizeOffsets(const std::vector<uint8_t>& b) {
    std::vector<std::size_t> out;
    std::size_t p = 13;
    if (b[10] & 0x80) p += 3u << ((b[10] & 7) + 1);
    auto skipSubBlocks = [&] {
        while (b[p] != 0) p += b[p] + 1u;
        ++p;
    };
    while (p < b.size() && b[p] != 0x3B) {
        if (b[p] == 0x21) {
            p += 2;
            skipSubBlocks();
        } else if (b[p] == 0x2C) {
            const uint8_t packed = b[p + 9];
            p += 10;
            if (packed & 0x80) p += 3u << ((packed & 7) + 1);
            out.push_back(p);
            ++p;
            skipSubBlocks();
        } else {
            ++p;
        }
    }
    return out;
}

TEST(Build, AFrameThePictureLoaderRejectsStaysUnpainted) {
    const GifPlan plan = Plain({10, 10, 10});
    std::vector<uint8_t> bytes = WriteGif(plan);
    const std::vector<std::size_t> codeSizes = CodeSizeOffsets(bytes);
    ASSERT_EQ(codeSizes.size(), 3u);
    bytes[codeSizes[1]] = 12;  // no decoder takes a code size above 8
    Rig rig(6, 4);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(bytes));
    EXPECT_EQ(rig.gif.FrameCount(), 3);
    EXPECT_EQ(StripIndices(rig.gif, 1), plan.frames[0].indices);
    EXPECT_EQ(StripIndices(rig.gif, 2), std::vector<uint8_t>(24, 0));
    EXPECT_EQ(StripIndices(rig.gif, 3), plan.frames[2].indices);
}

// Two frames of 65535 x 16385: the strip (and the canvas) exceed the pixel
// budget, and what the platform grants. Nothing is decoded and the load fails
// cleanly.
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

// ---- One pixel budget over strip, canvas, mask and saves ----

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

// A frame of about `share` of the budget in pixels, 16000 rows tall.
int WidthFor(double share) { return static_cast<int>(share * static_cast<double>(anigif::kPixelMemoryBudget) / 16000); }

struct BudgetCase {
    const char* name;
    std::vector<uint8_t> gif;
    bool loads, canvas;
};
void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }

class BudgetTest : public ::testing::TestWithParam<BudgetCase> {};

// Sizes are shares of the budget; at 8 bits the strip takes a byte per pixel,
// the canvas three and the mask an eighth.
TEST_P(BudgetTest, PastTheBudgetTheLoadFailsOrGoesWithoutACanvas) {
    const BudgetCase& c = GetParam();
    Rig rig(30, 20);
    const platform::GdiCounts before = platform::GdiObjectCounts();
    EXPECT_EQ(rig.Load(c.gif), c.loads);
    EXPECT_EQ(anigif::ucAniGIFTestPeer::Canvas(rig.gif).bitmap != 0, c.canvas);
    EXPECT_EQ(anigif::ucAniGIFTestPeer::Canvas(rig.gif).maskBitmap != 0, c.canvas) << "a mask exactly with its canvas";
    if (!c.loads) {
        const platform::GdiCounts after = platform::GdiObjectCounts();
        EXPECT_EQ(after.dcs, before.dcs);
        EXPECT_EQ(after.bitmaps, before.bitmaps);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Build, BudgetTest,
    ::testing::Values(
        // Strip 0.28, canvas and mask 0.88 of the budget: each fits, both do not.
        BudgetCase{"strip_and_canvas_together_past_it", SmallThenLarge(0, 0, WidthFor(0.28), 16000, 0), true, false},
        BudgetCase{"strip_past_it", SmallThenLarge(0, 0, WidthFor(1.1), 16000, 0), false, false},
        // Two pixels far apart: a canvas and mask of 1.1 budgets over a strip of two pixels.
        BudgetCase{"canvas_and_mask_past_it", SmallThenLarge(WidthFor(0.35) - 1, 15999, 1, 1, 0), true, false},
        // Strip 0.2, canvas and mask 0.63 of the budget fit; the saves of frame 2,
        // which restores to previous, take 0.63 more.
        BudgetCase{"saves_of_a_restore_to_previous_tip_it", SmallThenLarge(0, 0, WidthFor(0.2), 16000, 3), true,
                   false},
        BudgetCase{"the_same_frame_without_the_saves", SmallThenLarge(0, 0, WidthFor(0.2), 16000, 1), true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace anigif::enginetest
