// Every way of giving the player an animation: a file, a byte array, a
// picture, a remote read; what each leaves in GifBytes and on show.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "EngineRig.h"
#include "Fixtures.h"
#include "base/Limits.h"
#include "platform/PropertyBag.h"

namespace anigif::enginetest {
namespace {

namespace fs = std::filesystem;
using anigif::platform::kEvRemoteLoadComplete;
using anigif::platform::kEvRemoteLoadFailure;

class TempDir {
public:
    TempDir() {
        // A parameterised test's name holds a '/': as it stands it would make a
        // folder inside a folder, and only the inner one would be removed.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        path_ = fs::temp_directory_path() / ("anigif_engine_" + std::to_string(::getpid()) + "_" + name);
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const fs::path p = path_ / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    std::string Path(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// ---- Files ----

enum class Before { Empty, PlayingRunTime, LoadedDesignTime };

struct FileCase {
    const char* name;
    Before before;
    const char* file;  // "valid", "missing", "empty", "unreadable"
    bool result;
    int frameCount;
    bool bytesKept;
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class FileLoadTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileLoadTest, ResultAnimationAndBytes) {
    const FileCase& c = GetParam();
    TempDir dir;
    const std::vector<uint8_t> viewer = WriteGif(ViewerLike(5));
    const std::vector<uint8_t> other = WriteGif(Plain({10, 10, 10}));
    std::string path;
    const std::string kind = c.file;
    if (kind == "valid") path = dir.Write("other.gif", other);
    if (kind == "missing") path = dir.Path("missing.gif");
    if (kind == "empty") path = dir.Write("empty.gif", {});
    if (kind == "unreadable") {
        // Larger than any byte array the control can hold: the host cannot read it.
        path = dir.Write("huge.gif", {});
        fs::resize_file(path, (std::uintmax_t{1} << 31) + 1);
    }

    Rig rig(24, 16, c.before != Before::LoadedDesignTime);
    rig.gif.SetDelayAnimation(0);
    if (c.before != Before::Empty) {
        ASSERT_TRUE(rig.Load(viewer));
    }
    EXPECT_EQ(rig.gif.LoadAnimatedGIF_File(path), c.result);
    EXPECT_EQ(rig.gif.FrameCount(), c.frameCount);
    EXPECT_EQ(rig.gif.CurrentFrameIndex(), c.frameCount ? 1 : 0);
    EXPECT_EQ(!anigif::ucAniGIFTestPeer::SourceBytes(rig.gif).Empty(), c.bytesKept);
    if (c.bytesKept) {
        EXPECT_EQ(anigif::ucAniGIFTestPeer::SourceBytes(rig.gif).Vector(), viewer);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, FileLoadTest,
    ::testing::Values(
        FileCase{"valid_file_run_time", Before::Empty, "valid", true, 3, false},
        FileCase{"missing_file_nothing_loaded", Before::Empty, "missing", false, 0, false},
        FileCase{"missing_file_stops_and_empties_a_playing_animation", Before::PlayingRunTime, "missing", false, 0,
                 false},
        FileCase{"empty_file_is_a_failed_load", Before::PlayingRunTime, "empty", false, 0, false},
        FileCase{"unreadable_file_loads_what_gifbytes_held", Before::PlayingRunTime, "unreadable", false, 0, false},
        FileCase{"missing_file_at_design_time_reloads_the_kept_bytes", Before::LoadedDesignTime, "missing", true, 5,
                 true},
        FileCase{"unreadable_file_at_design_time_reloads_the_kept_bytes", Before::LoadedDesignTime, "unreadable",
                 true, 5, true},
        FileCase{"empty_file_at_design_time_empties_the_control", Before::LoadedDesignTime, "empty", false, 0,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileLoad, MissingFileStopsTheTimerOfThePlayingAnimation) {
    TempDir dir;
    Rig rig(24, 16);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(ViewerLike(5))));
    ASSERT_EQ(rig.gif.Action(), 1);
    ASSERT_EQ(rig.form->armedCount(), 1u);
    EXPECT_FALSE(rig.gif.LoadAnimatedGIF_File(dir.Path("nothing.gif")));
    EXPECT_EQ(rig.gif.Action(), 0);
    EXPECT_EQ(rig.form->armedCount(), 0u);
    EXPECT_EQ(anigif::ucAniGIFTestPeer::Strip(rig.gif).bitmap, 0u);
}

// ---- Byte arrays ----

TEST(ArrayLoad, OneAndTwoDimensionsCopyInStorageOrder) {
    const std::vector<uint8_t> bytes = WriteGif(Plain({10, 10}));
    Rig rig(6, 4, false);  // design time keeps GifBytes to look at

    anigif::platform::ByteArray one{5, {static_cast<long>(bytes.size())}, bytes};
    EXPECT_TRUE(rig.gif.LoadAnimatedGIF_Array(one));
    EXPECT_EQ(anigif::ucAniGIFTestPeer::SourceBytes(rig.gif).LBound(), 1);
    EXPECT_EQ(anigif::ucAniGIFTestPeer::SourceBytes(rig.gif).Vector(), bytes);

    // Two dimensions: as many bytes as both counts multiplied, whatever the bounds.
    std::vector<uint8_t> padded = bytes;
    if (padded.size() % 2) padded.push_back(0);
    anigif::platform::ByteArray two{-3, {static_cast<long>(padded.size() / 2), 2}, padded};
    EXPECT_TRUE(rig.gif.LoadAnimatedGIF_Array(two));
    EXPECT_EQ(anigif::ucAniGIFTestPeer::SourceBytes(rig.gif).Vector(), padded);
    EXPECT_EQ(rig.gif.FrameCount(), 2);
}

// An array handed over loads as a copied one does, cut to its shape, and the
// player keeps the array's own storage rather than a copy of it.
TEST(ArrayLoad, AHandedOverArrayKeepsItsStorage) {
    const std::vector<uint8_t> bytes = WriteGif(Plain({10, 10}));
    Rig rig(6, 4, false);

    anigif::platform::ByteArray one{0, {static_cast<long>(bytes.size())}, bytes};
    const uint8_t* storage = one.bytes.data();
    EXPECT_TRUE(rig.gif.LoadAnimatedGIF_Array(std::move(one)));
    EXPECT_EQ(anigif::ucAniGIFTestPeer::SourceBytes(rig.gif).Vector(), bytes);
    EXPECT_EQ(anigif::ucAniGIFTestPeer::SourceBytes(rig.gif).Data(), storage);
    EXPECT_EQ(rig.gif.FrameCount(), 2);

    // More bytes than the shape holds: only the shape's count is kept.
    std::vector<uint8_t> longer = bytes;
    longer.insert(longer.end(), {1, 2, 3});
    anigif::platform::ByteArray shaped{0, {static_cast<long>(bytes.size())}, longer};
    EXPECT_TRUE(rig.gif.LoadAnimatedGIF_Array(std::move(shaped)));
    EXPECT_EQ(anigif::ucAniGIFTestPeer::SourceBytes(rig.gif).Vector(), bytes);
}

// Bytes a keeper lends are read where they lie and saved as they are; the
// player lets go of them once every frame is built, as of its own copy; too
// many of them are refused before a byte is read.
TEST(ArrayLoad, LentBytesAreReadInPlaceUntilEveryFrameIsBuilt) {
    const std::vector<uint8_t> bytes = WriteGif(Plain({10, 10, 10}));
    auto keeper = std::make_shared<const std::vector<uint8_t>>(bytes);
    const std::weak_ptr<const std::vector<uint8_t>> watch = keeper;
    const auto lend = [&] { return ByteStore::Lent{keeper, keeper->data(), keeper->size()}; };

    Rig design(6, 4, false);
    ASSERT_TRUE(design.gif.LoadAnimatedGIF_Array(lend()));
    EXPECT_EQ(anigif::ucAniGIFTestPeer::SourceBytes(design.gif).Data(), keeper->data());
    EXPECT_EQ(design.gif.FrameCount(), 3);
    platform::PropertyBag bag;
    design.gif.WriteProperties(bag);
    EXPECT_EQ(platform::ToBytes(bag.ReadProperty("GIF", platform::ByteArray{})).bytes, bytes);
    design.gif.SetAnimatedGIF(nullptr);

    Rig run(6, 4);
    ASSERT_TRUE(run.gif.LoadAnimatedGIF_Array(lend()));
    keeper.reset();
    EXPECT_FALSE(watch.expired()) << "the deferred pass reads them yet";
    run.RunDeferred();
    EXPECT_FALSE(anigif::ucAniGIFTestPeer::HasPendingBuild(run.gif));
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(run.gif.FrameCount(), 3);

    // Refused on its size alone: the animation on show stays.
    const uint8_t one = 0;
    EXPECT_FALSE(run.gif.LoadAnimatedGIF_Array(
        ByteStore::Lent{nullptr, &one, static_cast<std::size_t>(kLargestGifStream) + 1}));
    EXPECT_EQ(run.gif.LoadFailure(), kLoadTooLarge);
    EXPECT_EQ(run.gif.FrameCount(), 3);
}

TEST(ArrayLoad, AnEmptyArrayLoadsWhatGifBytesHeld) {
    const std::vector<uint8_t> bytes = WriteGif(Plain({10, 10}));
    anigif::platform::ByteArray none;  // no array at all
    anigif::platform::ByteArray threeD{0, {1, 1, static_cast<long>(bytes.size())}, bytes};

    Rig design(6, 4, false);
    ASSERT_TRUE(design.Load(bytes));
    EXPECT_TRUE(design.gif.LoadAnimatedGIF_Array(none)) << "the kept bytes load again";
    EXPECT_EQ(design.gif.FrameCount(), 2);
    EXPECT_TRUE(design.gif.LoadAnimatedGIF_Array(threeD)) << "three dimensions are not copied";

    Rig run(6, 4);
    run.gif.SetDelayAnimation(0);
    ASSERT_TRUE(run.Load(bytes));
    EXPECT_FALSE(run.gif.LoadAnimatedGIF_Array(none));
    EXPECT_EQ(run.gif.FrameCount(), 0);
    EXPECT_FALSE(run.gif.LoadAnimatedGIF_Array(threeD));
}

TEST(ArrayLoad, ARejectedStreamEmptiesTheControl) {
    Rig rig(6, 4, false);
    ASSERT_TRUE(rig.Load(WriteGif(Plain({10, 10}))));
    std::vector<uint8_t> bad = WriteGif(Plain({10, 10}));
    bad[4] = '8';  // "GIF88a"
    EXPECT_FALSE(rig.Load(bad));
    EXPECT_EQ(rig.gif.FrameCount(), 0);
    EXPECT_TRUE(anigif::ucAniGIFTestPeer::SourceBytes(rig.gif).Empty());
    EXPECT_EQ(anigif::ucAniGIFTestPeer::Strip(rig.gif).bitmap, 0u);
}

// ---- The repaint that ends every load at run time ----

std::vector<uint8_t> SurfaceBytes(const platform::HeadlessHost& host) {
    const uint8_t* bits = host.surfaceBits();
    return bits ? std::vector<uint8_t>(bits, bits + host.surfaceStride() * host.surfaceHeight())
                : std::vector<uint8_t>{};
}

bool ShowsOnlyTheBackground(const platform::HeadlessHost& host) {
    const uint32_t bg = ((kBackground & 0xFF) << 16) | (kBackground & 0xFF00) | ((kBackground >> 16) & 0xFF);
    for (int y = 0; y < host.surfaceHeight(); ++y)
        for (int x = 0; x < host.surfaceWidth(); ++x)
            if (host.pixel(x, y) != bg) return false;
    return true;
}

struct RepaintCase {
    const char* name;
    int stretch;
    int hostWidth, hostHeight;  // the animation is 24 x 16
    int delayMode;
    bool unscaled;              // the whole image is on show at its own size
};
void PrintTo(const RepaintCase& c, std::ostream* os) { *os << c.name; }

class LoadRepaintTest : public ::testing::TestWithParam<RepaintCase> {};

// Another animation is on show; the new one's load ends with frame 1 painted,
// once, at the size the control ends up with; the first tick then shows frame
// 2 composed over frame 1, the picture that stepping there shows.
TEST_P(LoadRepaintTest, FrameOneIsPaintedAndTheFirstTickComposesOverIt) {
    const RepaintCase& c = GetParam();
    const GifPlan plan = ViewerLike(3, 10);  // frame 2: a transparent rectangle over frame 1
    ReferenceCompositor reference(plan);
    Rig rig(c.hostWidth, c.hostHeight);
    rig.gif.SetStretch(c.stretch);
    rig.gif.SetDelayAnimation(c.delayMode);
    ASSERT_TRUE(rig.Load(WriteGif(Plain({10, 10}, -1, 24, 16))));
    rig.host.clearRecords();
    rig.gif.paints.clear();

    ASSERT_TRUE(rig.Load(WriteGif(plan)));
    EXPECT_EQ(rig.host.repaintCount(), 1);
    ASSERT_EQ(rig.gif.paints.size(), 1u);
    EXPECT_EQ(rig.gif.paints[0].frame, 1);
    const std::vector<uint8_t> first = SurfaceBytes(rig.host);
    if (c.unscaled) {
        EXPECT_TRUE(ShowsPicture(rig.host, reference.Show(1)));
    }
    rig.host.Refresh();  // an expose of frame 1 shows the same
    EXPECT_EQ(SurfaceBytes(rig.host), first);

    while (rig.gif.CurrentFrameIndex() == 1 && rig.form->armedCount() > 0) rig.form->advance(10);
    ASSERT_EQ(rig.gif.CurrentFrameIndex(), 2);
    if (c.unscaled) {
        EXPECT_TRUE(ShowsPicture(rig.host, reference.Show(2)));
    }
    Rig stepped(c.hostWidth, c.hostHeight);
    stepped.gif.SetStretch(c.stretch);
    stepped.gif.SetDelayAnimation(c.delayMode);
    ASSERT_TRUE(stepped.Load(WriteGif(plan)));
    stepped.gif.SetAction(0);  // stop on frame 1
    stepped.gif.SetAction(3);  // step to frame 2
    ASSERT_EQ(stepped.host.surfaceWidth(), rig.host.surfaceWidth());
    EXPECT_EQ(SurfaceBytes(rig.host), SurfaceBytes(stepped.host));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, LoadRepaintTest,
    ::testing::Values(
        RepaintCase{"stretch_0_same_size", 0, 24, 16, 1, true}, RepaintCase{"stretch_0_larger", 0, 48, 24, 1, true},
        RepaintCase{"stretch_0_smaller", 0, 12, 8, 1, false}, RepaintCase{"stretch_1_same_size", 1, 24, 16, 1, true},
        RepaintCase{"stretch_1_larger", 1, 48, 24, 1, false}, RepaintCase{"stretch_1_smaller", 1, 12, 8, 1, false},
        RepaintCase{"stretch_2_same_size", 2, 24, 16, 1, true}, RepaintCase{"stretch_2_larger", 2, 48, 24, 1, false},
        RepaintCase{"stretch_2_smaller", 2, 12, 8, 1, false}, RepaintCase{"stretch_3_same_size", 3, 24, 16, 1, true},
        RepaintCase{"stretch_3_larger", 3, 48, 24, 1, true}, RepaintCase{"stretch_3_smaller", 3, 12, 8, 1, false},
        RepaintCase{"stretch_4_same_size", 4, 24, 16, 1, true}, RepaintCase{"stretch_4_larger", 4, 48, 24, 1, true},
        RepaintCase{"stretch_4_smaller", 4, 12, 8, 1, true},
        RepaintCase{"stretch_1_larger_built_at_once", 1, 48, 24, 0, false},
        RepaintCase{"stretch_4_same_size_built_at_once", 4, 24, 16, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadRepaint, AOneFrameAnimationIsPaintedOnce) {
    Rig one(5, 3);
    ASSERT_TRUE(one.Load(WriteGif(SingleFrame())));
    EXPECT_EQ(one.host.repaintCount(), 1);
    EXPECT_TRUE(ShowsPicture(one.host, ReferenceCompositor(SingleFrame()).Show(1)));
}

// A load that fails leaves the control empty; its repaint shows it empty, not
// the animation that was on show.
TEST(LoadRepaint, AFailedLoadRepaintsTheEmptiedControl) {
    TempDir dir;
    const std::vector<uint8_t> bad = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0};
    const std::vector<std::function<void(Rig&)>> failures = {
        [&](Rig& r) { EXPECT_FALSE(r.Load(bad)); },
        [&](Rig& r) { EXPECT_FALSE(r.gif.LoadAnimatedGIF_File(dir.Path("missing.gif"))); },
        [&](Rig& r) {
            r.gif.LoadAnimatedGIF_Remote("x.gif");
            r.host.deliverBytes(bad);
        },
    };
    for (std::size_t k = 0; k < failures.size(); ++k) {
        SCOPED_TRACE(k);
        Rig rig(24, 16);
        rig.gif.SetDelayAnimation(0);
        ASSERT_TRUE(rig.Load(WriteGif(ViewerLike(3))));
        ASSERT_FALSE(ShowsOnlyTheBackground(rig.host));
        rig.host.clearRecords();
        failures[k](rig);
        EXPECT_EQ(rig.gif.FrameCount(), 0);
        EXPECT_EQ(rig.host.repaintCount(), 1);
        EXPECT_TRUE(ShowsOnlyTheBackground(rig.host));
    }
}

TEST(LoadLoops, ALoadStartsTheLoopCountAfresh) {
    Rig rig(6, 4);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(Plain({10, 10}, 3))));
    rig.form->advance(200);  // frame 2 at 100 ms, frame 1 again at 200 ms: one loop done
    ASSERT_EQ(rig.gif.LoopsRemaining(), 2);
    ASSERT_TRUE(rig.Load(WriteGif(Plain({10, 10}, 3))));
    EXPECT_EQ(rig.gif.LoopsRemaining(), 3);
}

// ---- Pictures ----

TEST(PictureLoad, SetFromAPictureLoadsItsGifData) {
    const std::vector<uint8_t> bytes = WriteGif(SingleFrame(7, 5));
    const anigif::platform::PicturePtr picture = anigif::platform::LoadPictureFromBytes(bytes.data(), bytes.size());
    ASSERT_TRUE(picture);
    Rig rig(7, 5);
    rig.gif.SetAnimatedGIF(picture);
    EXPECT_EQ(rig.gif.FrameCount(), 1);
    EXPECT_EQ(anigif::ucAniGIFTestPeer::Info(rig.gif).width, 7);
    EXPECT_EQ(rig.host.changes(), std::vector<std::string>{"AnimatedGIF"});
}

// The picture's own GIF data is what loads, every frame of it.
TEST(PictureLoad, APictureOfAnAnimatedGifLoadsTheWholeAnimation) {
    const std::vector<uint8_t> bytes = WriteGif(Plain({10, 10, 10}));
    const anigif::platform::PicturePtr picture = anigif::platform::LoadPictureFromBytes(bytes.data(), bytes.size());
    ASSERT_TRUE(picture);
    Rig rig(6, 4, false);
    rig.gif.SetAnimatedGIF(picture);
    EXPECT_EQ(rig.gif.FrameCount(), 3);
    EXPECT_EQ(anigif::ucAniGIFTestPeer::SourceBytes(rig.gif).Vector(), bytes);
}

TEST(PictureLoad, SetToNothingEmptiesAndStillRepaintsAndReports) {
    Rig rig(6, 4);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(Plain({10, 10}))));
    rig.host.clearRecords();
    rig.gif.SetAnimatedGIF(nullptr);
    EXPECT_EQ(rig.gif.FrameCount(), 0);
    EXPECT_EQ(rig.form->armedCount(), 0u);
    EXPECT_EQ(rig.host.repaintCount(), 1);
    EXPECT_EQ(rig.host.changes(), std::vector<std::string>{"AnimatedGIF"});
}

TEST(PictureLoad, AtDesignTimeTheControlTakesTheAnimationsSizeUnscaled) {
    const std::vector<uint8_t> bytes = WriteGif(SingleFrame(9, 6));
    const anigif::platform::PicturePtr picture = anigif::platform::LoadPictureFromBytes(bytes.data(), bytes.size());
    ASSERT_TRUE(picture);
    Rig rig(40, 30, false);  // Stretch 1 would enlarge 9 x 6 to 40 x 27
    rig.gif.SetAnimatedGIF(picture);
    EXPECT_EQ(rig.host.surfaceWidth(), 9);
    EXPECT_EQ(rig.host.surfaceHeight(), 6);
    EXPECT_EQ(anigif::ucAniGIFTestPeer::Info(rig.gif).scaleX, 1.0f);
    EXPECT_EQ(anigif::ucAniGIFTestPeer::Info(rig.gif).scaleY, 1.0f);
    EXPECT_EQ(rig.gif.Stretch(), 1);
    EXPECT_EQ(anigif::ucAniGIFTestPeer::SourceBytes(rig.gif).Vector(), bytes);
}

// ---- Remote reads ----

struct RemoteCase {
    const char* name;
    std::vector<uint8_t> bytes;  // delivered; empty: the read breaks instead
    bool cancel;                 // the RemoteLoadComplete handler sets Cancel
    std::vector<int> events;
    int framesAfter;             // 4: the animation on show is still there
};
void PrintTo(const RemoteCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> Header15(const char* signature) {
    std::vector<uint8_t> b(15, 0);
    for (int i = 0; i < 6; ++i) b[static_cast<std::size_t>(i)] = static_cast<uint8_t>(signature[i]);
    b[6] = 0x10;  // width 528 = 0x0210
    b[7] = 0x02;
    b[8] = 0x30;  // height 304 = 0x0130
    b[9] = 0x01;
    return b;
}

// A 10 x 10 screen without a colour table, then a 2 x 2 image with no table
// of its own: the header probe passes, the parser rejects the stream.
std::vector<uint8_t> RemoteGoodHeaderBadBody() {
    return {'G', 'I', 'F', '8', '9', 'a', 10, 0, 10, 0, 0x00, 0, 0,  // screen, no global table
            0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0x00,                      // image 2 x 2, no local table
            0x02, 0x02, 0x4C, 0x01, 0x00,                            // code size 2, one sub-block, terminator
            0x3B};
}

class RemoteLoadTest : public ::testing::TestWithParam<RemoteCase> {};

TEST_P(RemoteLoadTest, EventsBytesAndTheAnimationOnShow) {
    const RemoteCase& c = GetParam();
    Rig rig(24, 16);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(Plain({10, 10, 10, 10}))));
    rig.host.setEventHandler(kEvRemoteLoadComplete, [&](anigif::platform::EventArgs& a) { a.Cancel = c.cancel; });

    rig.gif.LoadAnimatedGIF_Remote("http://example.invalid/a.gif");
    ASSERT_EQ(rig.host.asyncRequests().size(), 1u);
    EXPECT_EQ(rig.host.asyncRequests()[0].propertyName, "remoteGIF");
    EXPECT_EQ(rig.host.asyncRequests()[0].asyncType, anigif::platform::vbAsyncTypeByteArray);
    EXPECT_EQ(rig.host.asyncRequests()[0].options, anigif::platform::vbAsyncReadOfflineOperation);
    EXPECT_EQ(rig.gif.FrameCount(), 4) << "nothing changes until the read completes";

    if (c.bytes.empty())
        rig.host.fail();
    else
        rig.host.deliverBytes(c.bytes);

    std::vector<int> ids;
    for (const auto& e : rig.host.events()) ids.push_back(e.id);
    EXPECT_EQ(ids, c.events);
    EXPECT_EQ(rig.gif.FrameCount(), c.framesAfter);
    EXPECT_TRUE(anigif::ucAniGIFTestPeer::SourceBytes(rig.gif).Empty());
    if (c.framesAfter == 4) {
        EXPECT_EQ(rig.gif.Action(), 1) << "the animation on show keeps playing";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, RemoteLoadTest,
    ::testing::Values(
        RemoteCase{"under_15_bytes", std::vector<uint8_t>(14, 'G'), false, {kEvRemoteLoadFailure}, 4},
        // The header passes, the stream does not: the load fails, and says so.
        RemoteCase{"exactly_15_bytes_pass_the_probe_then_fail_to_parse", Header15("GIF89a"), false,
                   {kEvRemoteLoadComplete, kEvRemoteLoadFailure}, 0},
        RemoteCase{"good_header_bad_body", RemoteGoodHeaderBadBody(), false,
                   {kEvRemoteLoadComplete, kEvRemoteLoadFailure}, 0},
        RemoteCase{"no_signature", Header15("PNG89a"), false, {kEvRemoteLoadFailure}, 4},
        RemoteCase{"cancelled_by_the_handler", WriteGif(Plain({10, 10})), true, {kEvRemoteLoadComplete}, 4},
        RemoteCase{"error_status_during_the_read", {}, false, {kEvRemoteLoadFailure}, 4},
        RemoteCase{"valid_stream", WriteGif(Plain({10, 10})), false, {kEvRemoteLoadComplete}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RemoteLoad, CompleteReportsTheLogicalScreenInContainerUnits) {
    Rig rig(6, 4);
    rig.gif.LoadAnimatedGIF_Remote("x.gif");
    std::vector<uint8_t> bytes = Header15("gif87A");
    rig.host.deliverBytes(bytes);
    ASSERT_FALSE(rig.host.events().empty());
    const anigif::platform::EventArgs& a = rig.host.events()[0].args;
    EXPECT_EQ(a.gifWidth, 528.0f * anigif::platform::kTwipsPerPixel);
    EXPECT_EQ(a.gifHeight, 304.0f * anigif::platform::kTwipsPerPixel);
    EXPECT_FALSE(a.Cancel);
}

TEST(RemoteLoad, ErrorStatusCancelsTheReadByName) {
    Rig rig(6, 4);
    rig.gif.LoadAnimatedGIF_Remote("x.gif");
    rig.host.deliverProgress(1);  // progress without an error
    EXPECT_TRUE(rig.host.events().empty());
    rig.host.deliverProgress(anigif::platform::vbAsyncStatusCodeError);
    EXPECT_EQ(rig.host.cancelledReads(), std::vector<std::string>{"remoteGIF"});
    ASSERT_EQ(rig.host.events().size(), 1u);
    EXPECT_EQ(rig.host.events()[0].id, kEvRemoteLoadFailure);
}

TEST(RemoteLoad, AReadThatCannotStartRaisesFailureAndAnEmptyPathNothing) {
    Rig rig(6, 4);
    rig.gif.LoadAnimatedGIF_Remote("");
    EXPECT_TRUE(rig.host.asyncRequests().empty());
    EXPECT_TRUE(rig.host.events().empty());
    rig.host.setFailAsyncRead(true);
    rig.gif.LoadAnimatedGIF_Remote("x.gif");
    ASSERT_EQ(rig.host.events().size(), 1u);
    EXPECT_EQ(rig.host.events()[0].id, kEvRemoteLoadFailure);
}

// The header probe works in a buffer of its own: a rejected download keeps the
// bytes a designer saves, and the bytes a pending second build pass needs.
TEST(RemoteLoad, ARejectedProbeLeavesGifBytesAlone) {
    const std::vector<uint8_t> bytes = WriteGif(Plain({10, 10, 10}));
    Rig design(6, 4, false);
    ASSERT_TRUE(design.Load(bytes));
    design.gif.LoadAnimatedGIF_Remote("x.gif");
    design.host.deliverBytes(Header15("JPEG9a"));
    EXPECT_EQ(anigif::ucAniGIFTestPeer::SourceBytes(design.gif).Vector(), bytes);

    const GifPlan plan = Plain({10, 10, 10});
    Rig deferred(6, 4);
    ASSERT_TRUE(deferred.Load(WriteGif(plan)));
    ASSERT_TRUE(anigif::ucAniGIFTestPeer::HasPendingBuild(deferred.gif));
    deferred.gif.LoadAnimatedGIF_Remote("x.gif");
    deferred.host.setEventHandler(kEvRemoteLoadComplete, [](anigif::platform::EventArgs& a) { a.Cancel = true; });
    deferred.host.deliverBytes(WriteGif(SingleFrame()));
    deferred.RunDeferred();
    EXPECT_FALSE(anigif::ucAniGIFTestPeer::HasPendingBuild(deferred.gif));
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(StripIndices(deferred.gif, k), plan.frames[k - 1].indices) << k;
}

}  // namespace
}  // namespace anigif::enginetest
