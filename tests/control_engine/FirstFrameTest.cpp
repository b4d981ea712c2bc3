// Frame 1 shown before the rest of the stream is parsed: where the player
// does it, that every property reads what the whole parse gives whenever it
// is read, and that the animation then plays as one parsed and built at once.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gif/GifParser.h"
#include "tests/control_engine/EngineRig.h"
#include "tests/control_engine/Fixtures.h"
#include "tests/control_engine/ReferenceCompositor.h"

namespace anigif::enginetest {
namespace {

constexpr int kScreenWidth = 24, kScreenHeight = 16;
constexpr int kLoops = 3;

// Frame 1 is the logical screen; a later frame reaches past it, one has
// frame 1's width (so would share its band), and they dispose in turn.
GifPlan GrowingAnimation() {
    GifPlan g;
    g.screenWidth = kScreenWidth;
    g.screenHeight = kScreenHeight;
    g.globalTable = DistinctTable(256);
    FramePlan first = MakeFrame(0, 0, kScreenWidth, kScreenHeight, Pattern(0, 200));
    first.delayCs = 10;
    g.frames.push_back(first);
    const int places[4][4] = {{3, 2, 12, 9}, {0, 4, kScreenWidth, 6}, {14, 9, 15, 11}, {1, 1, 5, 5}};
    for (int k = 2; k <= 5; ++k) {
        const int* p = places[k - 2];
        FramePlan f = MakeFrame(p[0], p[1], p[2], p[3], [k](int x, int y) {
            return static_cast<uint8_t>(((x + y + k) % 3 == 0) ? 250 : (x * 3 + y * 5 + k * 11) % 200);
        });
        f.transIndex = 250;
        f.disposal = k % 4;
        f.delayCs = 10 + k;
        g.frames.push_back(f);
    }
    return g;
}

// The stream with a loop block between frame 1 and frame 2's control
// extension, where a parse that stopped after frame 1 has not read it.
std::vector<uint8_t> WithLateLoopBlock(const GifPlan& plan) {
    std::vector<uint8_t> bytes = WriteGif(plan);
    GifState gif;
    gif.GifBytes.Assign(1, bytes);
    BuildPowersOfTwo(gif);
    if (ParseGif(gif) < 2) throw std::runtime_error("the plan has one frame");
    const auto at = bytes.begin() + (gif.FrameTable(2).position - 1);
    const std::vector<uint8_t> loop = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                                       0x03, 0x01, kLoops, 0x00, 0x00};
    bytes.insert(at, loop.begin(), loop.end());
    return bytes;
}

// A rig at actual size (the stretch mode in which frame 1 needs nothing of
// the other frames), loading with the given deferred-build mode.
struct ClipRig : Rig {
    explicit ClipRig(int delayMode = kDelayBuild) : Rig(32, 24) {
        gif.SetStretch(kStretchClip);
        gif.SetDelayAnimation(delayMode);
    }
};

TEST(FirstFrame, EveryPropertyReadsWhatTheWholeParseGives) {
    const std::vector<uint8_t> bytes = WithLateLoopBlock(GrowingAnimation());
    ClipRig whole(kDelayOff);
    ASSERT_TRUE(whole.Load(bytes));
    ASSERT_EQ(whole.gif.ImagePixelWidth(), 29) << "frame 4 reaches past the logical screen";
    ASSERT_EQ(whole.gif.Loops(), kLoops);

    struct Read {
        const char* name;
        std::function<int32_t(ucAniGIF&)> value;
    };
    const Read reads[] = {
        {"FrameCount", [](ucAniGIF& g) { return g.FrameCount(); }},
        {"FrameDelay of the last frame", [](ucAniGIF& g) { return g.FrameDelay(5); }},
        {"ImagePixelWidth", [](ucAniGIF& g) { return g.ImagePixelWidth(); }},
        {"ImagePixelHeight", [](ucAniGIF& g) { return g.ImagePixelHeight(); }},
        {"ActualWidth", [](ucAniGIF& g) { return g.ActualWidth(); }},
        {"ActualHeight", [](ucAniGIF& g) { return g.ActualHeight(); }},
        {"Loops", [](ucAniGIF& g) { return g.Loops(); }},
        {"LoopsRemaining", [](ucAniGIF& g) { return g.LoopsRemaining(); }},
        {"Loops after SetLoops", [](ucAniGIF& g) {
             g.SetLoops(9);
             return g.Loops();
         }},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.name);
        ClipRig lazy;
        ASSERT_TRUE(lazy.Load(bytes));
        ASSERT_FALSE(Peer::ParsedWhole(lazy.gif)) << "frame 1 was shown before the rest was parsed";
        ASSERT_TRUE(Peer::HasPendingBuild(lazy.gif));
        EXPECT_EQ(r.value(lazy.gif), r.value(whole.gif));
        EXPECT_TRUE(Peer::ParsedWhole(lazy.gif));
        // The loop count read or set before the deferred pass stays after it.
        const int32_t loops = lazy.gif.Loops();
        lazy.RunDeferred();
        EXPECT_FALSE(Peer::HasPendingBuild(lazy.gif));
        EXPECT_EQ(lazy.gif.Loops(), loops);
    }
}

// Whatever the budget decides once the whole table is known, the animation
// plays as the reference composes it: every frame stored (frame 1 in the
// band it was built in), or decoded on show (frame 1 decoded again there).
class FirstFramePlays : public ::testing::TestWithParam<bool> {};

TEST_P(FirstFramePlays, AsTheReferenceComposesIt) {
    const bool tight = GetParam();
    const GifPlan plan = GrowingAnimation();
    ReferenceCompositor reference(plan);
    ClipRig rig;
    // The 29 x 20 canvas, the save under frame 3 (24 x 6) and frame 1's
    // 24 x 16 for the slot: not every frame.
    if (tight) Peer::SetPixelBudget(rig.gif, 4 * 29 * 20 + 4 * 24 * 6 + 24 * 16);
    ASSERT_TRUE(rig.Load(WriteGif(plan)));
    rig.host.Refresh();
    ASSERT_FALSE(Peer::ParsedWhole(rig.gif));
    EXPECT_EQ(Peer::Canvas(rig.gif).bitmap, 0u) << "the canvas's size needs every frame";
    EXPECT_TRUE(ShowsPicture(rig.host, reference.Show(1)));

    rig.RunDeferred();
    ASSERT_TRUE(Peer::ParsedWhole(rig.gif));
    ASSERT_EQ(Peer::DecodesOnShow(rig.gif), tight);
    EXPECT_NE(Peer::Canvas(rig.gif).bitmap, 0u);
    for (int loop = 0; loop < 2; ++loop)
        for (int k = loop == 0 ? 2 : 1; k <= 5; ++k) {
            rig.gif.SetAction(kActionStep);
            ASSERT_EQ(rig.gif.CurrentFrameIndex(), k);
            EXPECT_TRUE(ShowsPicture(rig.host, reference.Show(k))) << "loop " << loop << " frame " << k;
        }
}

INSTANTIATE_TEST_SUITE_P(Budget, FirstFramePlays, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "DecodedOnShow" : "Stored"; });

// A later frame that no budget holds: frame 1 was shown, and the deferred
// pass ends the animation as a load over the budget ends, with nothing left.
TEST(FirstFrame, ARestOverTheBudgetEmptiesTheControlInTheDeferredPass) {
    GifPlan plan = Plain({10, 10});
    plan.frames[1] = MakeFrame(0, 0, 400, 300, Pattern(2, 16));
    ClipRig rig;
    Peer::SetPixelBudget(rig.gif, 64 * 1024);
    ASSERT_TRUE(rig.Load(WriteGif(plan)));
    ASSERT_TRUE(Peer::HasPendingBuild(rig.gif));
    rig.RunDeferred();
    EXPECT_EQ(rig.gif.CurrentFrameIndex(), 0);
    EXPECT_EQ(rig.gif.FrameCount(), 0);
    EXPECT_EQ(rig.gif.LoadFailure(), kLoadOverBudget);
    EXPECT_EQ(rig.form->armedCount(), 0u);
    EXPECT_TRUE(Peer::Strip(rig.gif).bands.empty());
}

// Scaled, the table is parsed whole, but a frame 1 that is the whole
// picture (opaque, complete, the image's size) is still shown before the
// other frames' surfaces and the canvas are made; one cut short is
// composed, so they are made at once. Either way each paint shows what a
// player that built everything at once shows.
TEST(FirstFrame, AScaledFrameOneThatIsThePictureIsShownBeforeTheOtherSurfaces) {
    const GifPlan plan = ViewerLike(5);
    long reached = 0;
    const std::vector<uint8_t> cutFirst =
        WithImageData(WriteGif(plan), 1, LiteralImageData(plan.frames[0].indices, 24 * 8, true, 255, -1, reached), false);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool canvasAtLoad;
    };
    for (const Case& c : {Case{"whole frame 1", WriteGif(plan), false}, Case{"frame 1 cut short", cutFirst, true}}) {
        SCOPED_TRACE(c.name);
        Rig stored(48, 32), early(48, 32);  // fitted: twice the image's size
        stored.gif.SetDelayAnimation(kDelayOff);
        ASSERT_TRUE(stored.Load(c.bytes));
        ASSERT_TRUE(early.Load(c.bytes));
        ASSERT_TRUE(Peer::ParsedWhole(early.gif));
        EXPECT_EQ(Peer::Canvas(early.gif).bitmap != 0, c.canvasAtLoad);
        EXPECT_EQ(Peer::StoreBands(early.gif).size() == 1, !c.canvasAtLoad) << "frame 1's band alone";
        stored.host.Refresh();
        early.host.Refresh();
        EXPECT_TRUE(ShowsPicture(early.host, SurfacePicture(stored.host, 48, 32))) << "frame 1";
        early.RunDeferred();
        ASSERT_FALSE(Peer::HasPendingBuild(early.gif));
        for (int k = 2; k <= 5; ++k) {
            stored.gif.SetAction(kActionStep);
            early.gif.SetAction(kActionStep);
            ASSERT_EQ(early.gif.CurrentFrameIndex(), k);
            EXPECT_TRUE(ShowsPicture(early.host, SurfacePicture(stored.host, 48, 32))) << "frame " << k;
        }
    }
}

// Where frame 1 needs the whole table (the scale, a mirror) or nothing waits
// for a deferred pass, the whole stream is parsed inside the load; a stream
// of local tables alone is only walked for an image without one.
TEST(FirstFrame, TheWholeStreamIsParsedFirstWhereFrameOneNeedsIt) {
    GifPlan noGlobal = Plain({10, 10, 10});
    for (FramePlan& f : noGlobal.frames) f.localTable = DistinctTable(16);
    noGlobal.globalTable.clear();
    struct Case {
        const char* name;
        int stretch, mirror, delayMode;
        bool runTime;
        GifPlan plan;
        bool parsedWhole;
    };
    const Case cases[] = {
        {"actual size, deferred", kStretchClip, kMirrorNone, kDelayBuild, true, GrowingAnimation(), false},
        {"deferred and held", kStretchClip, kMirrorNone, kDelayBuildHold, true, GrowingAnimation(), false},
        {"fitted", kStretchFit, kMirrorNone, kDelayBuild, true, GrowingAnimation(), true},
        {"filled", kStretchFill, kMirrorNone, kDelayBuild, true, GrowingAnimation(), true},
        {"control takes the image's size", kStretchActual, kMirrorNone, kDelayBuild, true, GrowingAnimation(), true},
        {"mirrored", kStretchClip, kMirrorHorizontal, kDelayBuild, true, GrowingAnimation(), true},
        {"built at once", kStretchClip, kMirrorNone, kDelayOff, true, GrowingAnimation(), true},
        {"design time", kStretchClip, kMirrorNone, kDelayBuild, false, GrowingAnimation(), true},
        {"local tables only", kStretchClip, kMirrorNone, kDelayBuild, true, noGlobal, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(32, 24, c.runTime);
        rig.gif.SetStretch(c.stretch);
        rig.gif.SetMirrored(c.mirror);
        rig.gif.SetDelayAnimation(c.delayMode);
        ASSERT_TRUE(rig.Load(WriteGif(c.plan)));
        EXPECT_EQ(Peer::ParsedWhole(rig.gif), c.parsedWhole);
    }
}

TEST(FirstFrame, ATablelessImageFurtherOnFailsTheLoadItself) {
    GifPlan plan = Plain({10, 10, 10});
    for (FramePlan& f : plan.frames) f.localTable = DistinctTable(2);
    plan.globalTable.clear();
    std::vector<uint8_t> bytes = WriteGif(plan);
    ASSERT_EQ(bytes[10] & 0x80, 0) << "no global table";
    // Image 3's own table taken out: its packed byte (9 bytes after the
    // separator) loses the table flag, and the 2 colours after it go.
    GifState gif;
    gif.GifBytes.Assign(1, bytes);
    BuildPowersOfTwo(gif);
    ASSERT_EQ(ParseGif(gif), 3);
    const std::size_t separator = static_cast<std::size_t>(gif.FrameSpans(3).start - 1);
    bytes[separator + 9] &= 0x7F;
    bytes.erase(bytes.begin() + static_cast<long>(separator) + 10, bytes.begin() + static_cast<long>(separator) + 16);

    ClipRig rig;
    EXPECT_FALSE(rig.Load(bytes));
    EXPECT_EQ(rig.gif.LoadFailure(), kLoadNoColourTable);
    EXPECT_EQ(rig.form->armedCount(), 0u);
}

}  // namespace
}  // namespace anigif::enginetest
