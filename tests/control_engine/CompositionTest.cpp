// Composition: what the surface shows after each frame, for each disposal
// method, transparency and table use, against the independent reference
// compositor; and the picture pixel for pixel around a restore.

#include <gtest/gtest.h>

#include "EngineRig.h"
#include "Fixtures.h"
#include "base/AniError.h"
#include "gif/LzwDecoder.h"
#include "platform/Picture.h"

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
// 256-colour local table under frame 3 and frame 4's small local table. (Colour
// 0 of the small tables is black too, which is what other decoders show for
// such indices.)
GifPlan IndicesPastTheTable() {
    GifPlan g;
    g.globalTable = DistinctTable(4);
    g.globalTable[0] = 0x000000;
    FramePlan a = MakeFrame(0, 0, 8, 6, [](int x, int y) { return static_cast<uint8_t>((x + y) % 8); });
    FramePlan b = MakeFrame(0, 0, 8, 6, [](int x, int y) { return static_cast<uint8_t>((x * 37 + y * 11) % 256); });
    b.localTable = DistinctTable(256, 7);
    FramePlan c = MakeFrame(1, 1, 6, 4, [](int x, int y) { return static_cast<uint8_t>((x * 3 + y) % 12); });
    FramePlan d = MakeFrame(2, 0, 5, 5, [](int x, int y) { return static_cast<uint8_t>((x * 5 + y * 3) % 20); });
    d.localTable = DistinctTable(4, 90);
    d.localTable[0] = 0x000000;
    g.frames = {a, b, c, d};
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

// ---- Frames cut short or refused: what their decoder did not reach stays
// transparent, so the picture before them shows through. ----

struct ComposeCase {
    const char* name;
    GifPlan plan;
    std::vector<uint8_t> bytes;  // the stream fed to the player; empty: the plan as written
    std::vector<long> reached;   // per frame, the pixels its stream delivers (-1: all)
};
void PrintTo(const ComposeCase& c, std::ostream* os) { *os << c.name; }

ComposeCase Planned(const char* name, GifPlan plan) { return ComposeCase{name, std::move(plan), {}, {}}; }

// Frame `frame` of the plan rewritten with one code per index: `pixels` of
// them, with an end code after them or the stream cut after `keepBytes`
// bytes of data (in sub-blocks of blockSize).
ComposeCase WithCutFrame(const char* name, GifPlan plan, int frame, long pixels, bool endCode, int blockSize,
                         long keepBytes) {
    long reached = 0;
    const std::vector<uint8_t> data = LiteralImageData(
        StreamOrderIndices(plan.frames[static_cast<std::size_t>(frame - 1)]), pixels, endCode, blockSize, keepBytes,
        reached);
    ComposeCase c{name, plan, WithImageData(WriteGif(plan), frame, data, keepBytes >= 0), {}};
    c.reached.assign(plan.frames.size(), -1);
    c.reached[static_cast<std::size_t>(frame - 1)] = reached;
    if (keepBytes >= 0)  // the frames after the cut are gone with the rest of the stream
        c.plan.frames.resize(static_cast<std::size_t>(frame));
    return c;
}

// Two opaque frames over the whole image, the second with other colours.
GifPlan TwoOpaqueFrames(int width, int height, bool interlaced = false) {
    GifPlan g;
    g.globalTable = DistinctTable(32);
    g.frames.push_back(MakeFrame(0, 0, width, height, Pattern(0, 16)));
    FramePlan b = MakeFrame(0, 0, width, height, [](int x, int y) { return static_cast<uint8_t>(16 + (x + 3 * y) % 16); });
    b.interlaced = interlaced;
    g.frames.push_back(b);
    return g;
}

// The stream is cut after whole small sub-blocks, part way along row 4 of
// frame 2: the rows after the cut show frame 1.
ComposeCase CutAfterSmallSubBlocks() { return WithCutFrame("cut_after_small_sub_blocks", TwoOpaqueFrames(12, 9), 2, 108, false, 7, 61); }

// An end code before the last pixel; frame 2 is transparent on index 31 too,
// and a third frame follows it.
ComposeCase EndCodeBeforeTheLastPixel() {
    GifPlan g = TwoOpaqueFrames(12, 9);
    g.frames[1].transIndex = 31;
    for (int i = 0; i < 108; i += 5) g.frames[1].indices[static_cast<std::size_t>(i)] = 31;
    g.frames.push_back(MakeFrame(3, 2, 4, 4, Pattern(2, 16)));
    return WithCutFrame("end_code_before_the_last_pixel", g, 2, 50, true, 255, -1);
}

// Interlaced: passes 1 and 2 (rows 0, 8 and 4, 12) and three pixels of row 2.
ComposeCase InterlacedCut() { return WithCutFrame("interlaced_frame_cut_in_pass_3", TwoOpaqueFrames(10, 16, true), 2, 43, true, 255, -1); }

// Frame 1 itself cut: where it reached nothing the background shows, and the
// next frame draws over both.
ComposeCase CutFirstFrame() {
    GifPlan g = TwoOpaqueFrames(12, 9);
    g.frames[1] = MakeFrame(6, 3, 5, 5, Pattern(3, 16));
    return WithCutFrame("cut_first_frame_shows_the_background", g, 1, 40, true, 255, -1);
}

// A code size no decoder takes: the picture loader refuses the frame, which
// then draws nothing at all.
ComposeCase RefusedFrame() {
    GifPlan g = TwoOpaqueFrames(8, 6);
    g.frames.push_back(MakeFrame(2, 1, 4, 3, Pattern(4, 16)));
    ComposeCase c{"refused_frame_draws_nothing", g, WriteGif(g), {-1, 0, -1}};
    c.bytes[CodeSizeOffsets(c.bytes)[1]] = 12;
    return c;
}

// Without a canvas the same holds: one frame cut short, and frames that
// each restore to the background with one of them cut.
ComposeCase OneCutFrame() {
    GifPlan g;
    g.globalTable = DistinctTable(16);
    g.frames.push_back(MakeFrame(0, 0, 9, 7, Pattern(5, 16)));
    return WithCutFrame("no_canvas_one_frame_cut_short", g, 1, 30, false, 9, 38);
}

ComposeCase CutAmongRestoreBackground() {
    GifPlan g = AllRestoreBackgroundTransparent();
    return WithCutFrame("no_canvas_restore_background_frame_cut_short", g, 2, 17, true, 255, -1);
}

class ComposeTest : public ::testing::TestWithParam<ComposeCase> {};

// Two loops frame by frame (the second starts on an empty canvas again).
TEST_P(ComposeTest, EveryFrameOfTwoLoopsMatchesTheReference) {
    const ComposeCase& c = GetParam();
    ReferenceCompositor reference(c.plan, c.reached);
    Rig rig(reference.width(), reference.height());
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(c.bytes.empty() ? WriteGif(c.plan) : c.bytes));
    const int n = static_cast<int>(c.plan.frames.size());
    ASSERT_EQ(rig.gif.FrameCount(), n);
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
    ::testing::Values(Planned("viewer_like_disposal_0_over_opaque_frame_1", ViewerLike(6)),
                      Planned("restore_to_background", RestoreBackground()),
                      Planned("restore_to_previous", RestorePrevious()),
                      Planned("restore_to_previous_on_frame_1", RestorePreviousOnFrame1()),
                      Planned("transparent_first_frame_shows_the_background", TransparentFirstFrame()),
                      Planned("table_reused_after_a_transparent_frame", TableReusedAfterTransparentFrame()),
                      Planned("local_tables_of_2_and_16_colours", LocalTables()),
                      Planned("indices_past_the_table_show_black", IndicesPastTheTable()),
                      Planned("small_first_frame_nothing_transparent", SmallFirstNothingTransparent()),
                      Planned("no_canvas_every_frame_restores_background", AllRestoreBackgroundTransparent()),
                      Planned("no_canvas_one_transparent_frame", OneTransparentFrame()), CutAfterSmallSubBlocks(),
                      EndCodeBeforeTheLastPixel(), InterlacedCut(), CutFirstFrame(), RefusedFrame(), OneCutFrame(),
                      CutAmongRestoreBackground()),
    [](const auto& info) { return std::string(info.param.name); });

// Past the pixel budget every frame is decoded when it is shown, into one
// slot of the store: the pictures, the exported frames and a mirror change on
// the way are what the player shows with every frame stored.
TEST(Composition, FramesDecodedOnShowShowWhatStoredFramesShow) {
    // The cut frames land in a slot that held a whole frame before: what
    // they did not reach is the earlier frame's, and must show (and export)
    // as nothing of theirs.
    for (const ComposeCase& c : {Planned("viewer_like", ViewerLike(6)), Planned("restore_to_previous", RestorePrevious()),
                                 Planned("restore_to_background", RestoreBackground()), InterlacedCut(),
                                 CutAfterSmallSubBlocks(), EndCodeBeforeTheLastPixel()}) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = c.bytes.empty() ? WriteGif(c.plan) : c.bytes;
        ReferenceCompositor reference(c.plan, c.reached);
        Rig stored(reference.width(), reference.height());
        Rig onShow(reference.width(), reference.height());
        // Room for the canvas, its save and one frame, not for every frame.
        int64_t oneFrame = 0, allFrames = 0, save = 0;
        for (const FramePlan& f : c.plan.frames) {
            const int64_t frameBytes = int64_t{(reference.width() + 3) / 4 * 4} * f.height;
            oneFrame = std::max(oneFrame, frameBytes);
            allFrames += frameBytes;
            if (f.disposal == 3) save = std::max(save, int64_t{4} * f.width * f.height);
        }
        const int64_t canvas = int64_t{4} * reference.width() * reference.height() + save;
        Peer::SetPixelBudget(onShow.gif, canvas + oneFrame);
        ASSERT_LT(canvas + oneFrame, canvas + allFrames);
        for (Rig* rig : {&stored, &onShow}) {
            rig->gif.SetDelayAnimation(0);
            ASSERT_TRUE(rig->Load(bytes));
            rig->gif.SetAction(0);
        }
        ASSERT_FALSE(Peer::DecodesOnShow(stored.gif));
        ASSERT_TRUE(Peer::DecodesOnShow(onShow.gif));
        EXPECT_LE(Peer::StoreBytes(onShow.gif), oneFrame) << "one frame's slot";
        const int n = static_cast<int>(c.plan.frames.size());
        for (int step = 0; step < 2 * n; ++step) {
            if (step > 0) {
                stored.gif.SetAction(3);
                onShow.gif.SetAction(3);
            }
            if (step == n + 1) {
                stored.gif.SetMirrored(3);
                onShow.gif.SetMirrored(3);
            }
            const int k = onShow.gif.CurrentFrameIndex();
            if (step <= n) {
                EXPECT_TRUE(ShowsPicture(onShow.host, reference.Show(k))) << "frame " << k;
            }
            EXPECT_TRUE(ShowsPicture(onShow.host, SurfacePicture(stored.host, reference.width(), reference.height())))
                << "step " << step;
            EXPECT_EQ(onShow.gif.ExportCurrentFrameBytes(), stored.gif.ExportCurrentFrameBytes()) << "step " << step;
        }
    }
}

// A frame cut short is exported as it holds itself: its own pixels where its
// data reached, index 0 everywhere else, stored or decoded on show into a
// slot that held another frame, mirrored or not. (The decoder leaves the
// rest of its place unwritten: in a slot it is the frame before, in the row
// the data stopped in it is the decoder's scratch; the build clears it.)
TEST(Composition, AnExportedCutFrameHoldsIndexZeroWhereItsDataNeverReached) {
    for (const ComposeCase& c : {CutAfterSmallSubBlocks(), EndCodeBeforeTheLastPixel(), InterlacedCut()}) {
        for (const bool onShow : {false, true}) {
            for (const int mirror : {0, 3}) {
                SCOPED_TRACE(std::string(c.name) + (onShow ? ", decoded on show" : ", stored") +
                             (mirror ? ", mirrored" : ""));
                const int k = 2;  // the cut frame in every case
                const FramePlan& f = c.plan.frames[k - 1];
                ReferenceCompositor reference(c.plan, c.reached);
                Rig rig(reference.width(), reference.height());
                if (onShow) {
                    const int64_t oneFrame = int64_t{(reference.width() + 3) / 4 * 4} * reference.height();
                    Peer::SetPixelBudget(rig.gif, int64_t{4} * reference.width() * reference.height() + oneFrame);
                }
                rig.gif.SetDelayAnimation(0);
                rig.gif.SetMirrored(mirror);
                ASSERT_TRUE(rig.Load(c.bytes));
                ASSERT_EQ(Peer::DecodesOnShow(rig.gif), onShow);
                rig.gif.SetAction(0);
                rig.gif.SetAction(3);
                ASSERT_EQ(rig.gif.CurrentFrameIndex(), k);
                const std::vector<uint8_t> bytes = rig.gif.ExportCurrentFrameBytes();
                const anigif::platform::PicturePtr exported =
                    anigif::platform::LoadPictureFromBytes(bytes.data(), bytes.size());
                ASSERT_NE(exported, nullptr);
                ASSERT_EQ(exported->PixelWidth(), f.width);
                ASSERT_EQ(exported->PixelHeight(), f.height);
                const std::vector<uint8_t>& got = exported->Indices();
                const auto reached = static_cast<uint64_t>(c.reached[k - 1]);
                int wrong = 0;
                for (int y = 0; y < f.height; ++y) {
                    for (int x = 0; x < f.width; ++x) {
                        // The upright pixel this exported one shows.
                        const int ux = mirror ? f.width - 1 - x : x, uy = mirror ? f.height - 1 - y : y;
                        const uint64_t at = static_cast<uint64_t>(anigif::StreamRow(uy, f.height, f.interlaced)) *
                                                f.width + ux;
                        const uint8_t want = at < reached ? f.indices[static_cast<std::size_t>(uy * f.width + ux)] : 0;
                        const uint8_t have = got[static_cast<std::size_t>(y * f.width + x)];
                        if (have != want && wrong++ < 3)
                            ADD_FAILURE() << "(" << x << ", " << y << "): " << int(have) << ", want " << int(want);
                    }
                }
                EXPECT_EQ(wrong, 0);
            }
        }
    }
}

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

// What a restore to previous puts back is exactly the picture before the
// frame, over all its columns (7..38 here, across four-byte and eight-pixel
// boundaries): a last frame that is all transparent shows it untouched.
TEST(Composition, RestoreToPreviousPutsThePictureBackPixelForPixel) {
    GifPlan plan = RestorePrevious();
    plan.frames[2] = MakeFrame(0, 0, 45, 10, [](int, int) { return uint8_t{63}; });
    plan.frames[2].transIndex = 63;
    Rig rig(45, 10);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(plan)));
    ReferenceCompositor reference(plan);
    rig.gif.SetAction(0);  // frame 1
    const Picture first = reference.Show(1);
    EXPECT_TRUE(ShowsPicture(rig.host, first));
    rig.gif.SetAction(3);  // frame 2, disposal 3: frame 2 over frame 1 is what shows
    EXPECT_TRUE(ShowsPicture(rig.host, reference.Show(2)));
    rig.gif.SetAction(3);  // frame 3, all transparent: frame 1's picture again
    ASSERT_EQ(rig.gif.CurrentFrameIndex(), 3);
    EXPECT_TRUE(ShowsPicture(rig.host, first));
    EXPECT_TRUE(ShowsPicture(rig.host, reference.Show(3)));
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
