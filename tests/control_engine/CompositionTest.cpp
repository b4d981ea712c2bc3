// Composition: what the surface shows after each frame, for each disposal
// method, transparency and table use, against the independent reference
// compositor; and the canvas and mask byte for byte around a restore.

#include <gtest/gtest.h>

#include "EngineRig.h"
#include "Fixtures.h"
#include "base/AniError.h"

namespace anigif::enginetest {
namespace {

GifPlan RestoreBackground() {
    GifPlan g;
    g.globalTable = DistinctTable(32);
    FramePlan a = MakeFrame(0, 0, 12, 9, Pattern(0, 32));
    a.disposal = 1;
    FramePlan b = MakeFrame(3, 2, 5, 4, Pattern(1, 32));
    b.disposal = 2;
    FramePlan c = MakeFrame(0, 0, 12, 9, [](int x, int y) { return static_cast<uint8_t>((x + 2 * y) % 4 == 0 ? 31 : x % 30); });
    c.transIndex = 31;
    g.frames = {a, b, c};
    return g;
}

// Frame 2 restores to previous from columns 7..38: mask bytes 0..4 of each row.
GifPlan RestorePrevious() {
    GifPlan g;
    g.globalTable = DistinctTable(64);
    FramePlan a = MakeFrame(0, 0, 45, 10, [](int x, int y) { return static_cast<uint8_t>((x * y) % 7 == 3 ? 63 : (x + y) % 60); });
    a.transIndex = 63;
    FramePlan b = MakeFrame(7, 2, 32, 6, [](int x, int y) { return static_cast<uint8_t>((x + y) % 5 == 0 ? 63 : 1 + x % 50); });
    b.transIndex = 63;
    b.disposal = 3;
    FramePlan c = MakeFrame(20, 1, 25, 9, [](int x, int y) { return static_cast<uint8_t>((x ^ y) % 3 == 0 ? 63 : 10 + y); });
    c.transIndex = 63;
    g.frames = {a, b, c};
    return g;
}

// Frame 1 (itself transparent in places) restores to previous, that is to the
// empty picture before it: frame 2's transparent places show the background,
// not frame 1; frame 2 restores to that empty picture too, under frame 3.
GifPlan RestorePreviousOnFrame1() {
    GifPlan g;
    g.globalTable = DistinctTable(16);
    FramePlan a = MakeFrame(2, 2, 10, 8, Pattern(0, 16));
    a.transIndex = 9;
    a.disposal = 3;
    FramePlan b = MakeFrame(0, 0, 14, 11, [](int x, int y) { return static_cast<uint8_t>((x + y) % 3 ? 1 : 4 + x % 9); });
    b.transIndex = 1;
    b.disposal = 3;
    FramePlan c = MakeFrame(5, 0, 3, 3, Pattern(2, 16));
    g.frames = {a, b, c};
    return g;
}

GifPlan TransparentFirstFrame() {
    GifPlan g;
    g.globalTable = DistinctTable(16);
    FramePlan a = MakeFrame(0, 0, 10, 7, [](int x, int y) { return static_cast<uint8_t>((x + y) % 3 == 0 ? 9 : x % 8); });
    a.transIndex = 9;
    FramePlan b = MakeFrame(2, 2, 6, 5, [](int x, int y) { return static_cast<uint8_t>(x == y ? 9 : 10 + x % 5); });
    b.transIndex = 9;
    g.frames = {a, b};
    return g;
}

// Frame 2 is transparent on index 5 of the global table; frame 3, opaque,
// paints index 5 and must show that entry's real colour.
GifPlan TableReusedAfterTransparentFrame() {
    GifPlan g;
    g.globalTable = DistinctTable(8);
    FramePlan a = MakeFrame(0, 0, 8, 8, Pattern(0, 8, 5));
    FramePlan b = MakeFrame(0, 0, 8, 8, [](int x, int y) { return static_cast<uint8_t>((x + y) % 2 ? 5 : 1); });
    b.transIndex = 5;
    FramePlan c = MakeFrame(2, 2, 4, 4, [](int, int) { return uint8_t{5}; });
    g.frames = {a, b, c};
    return g;
}

GifPlan LocalTables() {
    GifPlan g;
    g.globalTable = DistinctTable(4);
    FramePlan a = MakeFrame(0, 0, 9, 9, Pattern(0, 4));
    FramePlan b = MakeFrame(1, 1, 6, 6, Pattern(1, 2));
    b.localTable = DistinctTable(2, 100);
    FramePlan c = MakeFrame(2, 0, 7, 9, [](int x, int y) { return static_cast<uint8_t>((x * 3 + y) % 16); });
    c.localTable = DistinctTable(16, 50);
    c.transIndex = 0;
    FramePlan d = MakeFrame(0, 4, 9, 5, Pattern(3, 4));
    g.frames = {a, b, c, d};
    return g;
}

// Indices past a frame's table count show black, whatever the strip's colour
// table held before: the index ramp of a fresh build under frame 1, frame 2's
// 256-colour local table under frame 3. (Colour 0 of the small table is black
// too, which is what other decoders show for such indices.)
GifPlan IndicesPastTheTable() {
    GifPlan g;
    g.globalTable = DistinctTable(4);
    g.globalTable[0] = 0x000000;
    FramePlan a = MakeFrame(0, 0, 8, 6, [](int x, int y) { return static_cast<uint8_t>((x + y) % 8); });
    FramePlan b = MakeFrame(0, 0, 8, 6, [](int x, int y) { return static_cast<uint8_t>((x * 37 + y * 11) % 256); });
    b.localTable = DistinctTable(256, 7);
    FramePlan c = MakeFrame(1, 1, 6, 4, [](int x, int y) { return static_cast<uint8_t>((x * 3 + y) % 12); });
    g.frames = {a, b, c};
    return g;
}

GifPlan SmallFirstNothingTransparent() {
    GifPlan g;
    g.globalTable = DistinctTable(16);
    g.frames.push_back(MakeFrame(3, 2, 4, 3, Pattern(0, 16)));
    g.frames.push_back(MakeFrame(0, 5, 10, 2, Pattern(1, 16)));
    return g;
}

GifPlan AllRestoreBackgroundTransparent() {
    GifPlan g;
    g.globalTable = DistinctTable(16);
    for (int k = 0; k < 3; ++k) {
        FramePlan f = MakeFrame(k, k, 6, 5, [k](int x, int y) { return static_cast<uint8_t>((x + y + k) % 4 == 0 ? 7 : 1 + x); });
        f.transIndex = 7;
        f.disposal = 2;
        g.frames.push_back(f);
    }
    return g;
}

GifPlan OneTransparentFrame() {
    GifPlan g;
    g.globalTable = DistinctTable(8);
    FramePlan f = MakeFrame(0, 0, 6, 6, [](int x, int y) { return static_cast<uint8_t>(x == y ? 2 : 4); });
    f.transIndex = 2;
    g.frames.push_back(f);
    return g;
}

struct ComposeCase {
    const char* name;
    GifPlan plan;
};
void PrintTo(const ComposeCase& c, std::ostream* os) { *os << c.name; }

class ComposeTest : public ::testing::TestWithParam<ComposeCase> {};

// Two loops frame by frame (the second starts on an empty canvas again).
TEST_P(ComposeTest, EveryFrameOfTwoLoopsMatchesTheReference) {
    const GifPlan& plan = GetParam().plan;
    ReferenceCompositor reference(plan);
    Rig rig(reference.width(), reference.height());
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(plan)));
    const int n = static_cast<int>(plan.frames.size());
    rig.gif.SetAction(0);  // stop on frame 1, painted
    for (int loop = 0; loop < 2; ++loop) {
        for (int k = 1; k <= n; ++k) {
            if (loop > 0 || k > 1) rig.gif.SetAction(3);
            ASSERT_EQ(rig.gif.CurrentFrameIndex(), k);
            EXPECT_TRUE(ShowsPicture(rig.host, reference.Show(k))) << "loop " << loop + 1 << ", frame " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Composition, ComposeTest,
    ::testing::Values(ComposeCase{"viewer_like_disposal_0_over_opaque_frame_1", ViewerLike(6)},
                      ComposeCase{"restore_to_background", RestoreBackground()},
                      ComposeCase{"restore_to_previous", RestorePrevious()},
                      ComposeCase{"restore_to_previous_on_frame_1", RestorePreviousOnFrame1()},
                      ComposeCase{"transparent_first_frame_shows_the_background", TransparentFirstFrame()},
                      ComposeCase{"table_reused_after_a_transparent_frame", TableReusedAfterTransparentFrame()},
                      ComposeCase{"local_tables_of_2_and_16_colours", LocalTables()},
                      ComposeCase{"indices_past_the_table_show_black", IndicesPastTheTable()},
                      ComposeCase{"small_first_frame_nothing_transparent", SmallFirstNothingTransparent()},
                      ComposeCase{"no_canvas_every_frame_restores_background", AllRestoreBackgroundTransparent()},
                      ComposeCase{"no_canvas_one_transparent_frame", OneTransparentFrame()}),
    [](const auto& info) { return std::string(info.param.name); });

// Ticks compose exactly as commands do: the viewer-like animation played
// through its timer shows the reference frames in turn.
TEST(Composition, PlaybackTicksShowTheReferenceFrames) {
    const GifPlan plan = ViewerLike(5, 10);
    ReferenceCompositor reference(plan);
    Rig rig(reference.width(), reference.height());
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(plan)));
    rig.host.Refresh();
    EXPECT_TRUE(ShowsPicture(rig.host, reference.Show(1)));
    for (int tick = 1; tick <= 9; ++tick) {
        rig.form->advance(100);
        const int k = tick % 5 + 1;
        ASSERT_EQ(rig.gif.CurrentFrameIndex(), k);
        EXPECT_TRUE(ShowsPicture(rig.host, reference.Show(k))) << "tick " << tick;
    }
}

std::vector<uint8_t> Bytes(const uint8_t* p, std::size_t n) { return std::vector<uint8_t>(p, p + n); }

TEST(Composition, RestoreToPreviousPutsCanvasAndMaskBackByteForByte) {
    const GifPlan plan = RestorePrevious();
    Rig rig(45, 10);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(plan)));
    ASSERT_NE(anigif::ucAniGIFTestPeer::Canvas(rig.gif).maskBits, nullptr);
    const std::size_t canvasBytes = 10 * ((45 * 24 + 31) / 32 * 4);
    const std::size_t maskBytes = 10 * ((45 + 31) / 32 * 4);
    rig.gif.SetAction(0);  // frame 1 painted: the state frame 2 is drawn over
    const auto canvasBefore = Bytes(anigif::ucAniGIFTestPeer::Canvas(rig.gif).bits, canvasBytes);
    const auto maskBefore = Bytes(anigif::ucAniGIFTestPeer::Canvas(rig.gif).maskBits, maskBytes);
    rig.gif.SetAction(3);  // frame 2, disposal 3, columns 7..38
    ASSERT_EQ(rig.gif.CurrentFrameIndex(), 2);
    EXPECT_EQ(Bytes(anigif::ucAniGIFTestPeer::Canvas(rig.gif).bits, canvasBytes), canvasBefore);
    EXPECT_EQ(Bytes(anigif::ucAniGIFTestPeer::Canvas(rig.gif).maskBits, maskBytes), maskBefore);
    // And what frame 2 showed was frame 2 over frame 1, not the restored canvas.
    ReferenceCompositor reference(plan);
    reference.Show(1);
    EXPECT_TRUE(ShowsPicture(rig.host, reference.Show(2)));
}

TEST(Composition, RowBytesRoundsUpToFourByteRows) {
    struct Case {
        uint8_t bits;
        int32_t width;
        int32_t bytes;
    };
    for (const Case c : {Case{24, 528, 1584}, Case{1, 528, 68}, Case{1, 33, 8}, Case{8, 1, 4}, Case{8, 21372, 21372},
                         Case{24, 1, 4}, Case{1, 32, 4}}) {
        EXPECT_EQ(anigif::RowBytes(c.bits, c.width), c.bytes) << int{c.bits} << " x " << c.width;
    }
    EXPECT_THROW(anigif::RowBytes(24, 0x7FFFFFFF / 8), anigif::AniError);
}

}  // namespace
}  // namespace anigif::enginetest
