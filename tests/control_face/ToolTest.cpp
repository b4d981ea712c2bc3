// The anigif tool run as a person would run it: every command's arguments
// and what they lead to, the PNGs with alpha 0 where the host's background
// shows through, frames.json with the intervals playback keeps, export with
// the GIF the player hands back for a frame, and "-" for the standard streams.

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "tests/control_face/FacePlayer.h"
#include "tests/support/ToolRun.h"
#include "tools/capture/PlayerCapture.h"

namespace anigif::facetest {
namespace {

namespace fs = std::filesystem;

// Runs the built tool as a separate process on files in a scratch directory, so what a test sees
// is what a user gets: exit status, the two output streams and the files left behind. Run hands
// the process that directory, and tests build their input and output paths under dir_.
class Tool : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name together keep tests that run side by side in separate
        // processes out of each other's files.
        dir_ = fs::temp_directory_path() /
               ("anigif-tool-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a run that was killed before TearDown may have left a
        // directory of this name. Its old output would make the frames command refuse the folder
        // or let a check pass on a stale file. Removing a path that does not exist is not an
        // error.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // GoogleTest calls this even when a failed ASSERT has left the test body early, so failing
    // tests clean up as well.
    void TearDown() override { fs::remove_all(dir_); }

    // The name may include a subfolder, as in "full/frame_001.png", but that folder must already
    // exist because opening a stream creates none. The stream is a temporary: it is flushed and
    // closed at the end of its statement, so the tool finds the whole file when it starts.
    fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    // An empty input path stands for no input file. The InfoStdinEmpty case below depends on this,
    // expecting the tool to reject a standard input that holds nothing.
    anigif::support::ToolRun Run(const std::vector<std::string>& args, const fs::path& input = {}) {
        return anigif::support::RunTool(ANIGIF_TOOL, args, dir_, input);
    }
    std::string Read(const fs::path& p) { return anigif::support::ReadText(p); }
    fs::path dir_;
};

// A decoded picture with four bytes a pixel in the order red, green, blue, alpha, rows from the
// top and no padding between them. A width of 0 marks a file that could not be read.
struct Rgba {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    // There is no range check, so tests assert the width and height before they look at a pixel.
    // In a picture 3 wide, At(1, 1) is byte (1 * 3 + 1) * 4 = 16. The cast widens the row offset
    // before it is multiplied.
    const uint8_t* At(int x, int y) const { return &pixels[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

// Failure is reported through the result and not by an assertion: both error paths return a
// picture with zero sides, which the callers' size assertions then turn into a test failure.
Rgba ReadPng(const fs::path& path) {
    png_image image{};
    // libpng's simplified interface refuses an image structure whose version is not set, so this
    // has to come before the read begins.
    image.version = PNG_IMAGE_VERSION;
    Rgba out;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return out;
    // Reading the header fills in the file's own format, so the wanted one is set only afterwards.
    // It must also precede PNG_IMAGE_SIZE, which computes the buffer from the format: 3 x 2 pixels
    // in RGBA need 24 bytes.
    image.format = PNG_FORMAT_RGBA;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    // The row stride of 0 asks for tightly packed rows, which is what At assumes. No background
    // colour is needed because the output format keeps alpha. libpng releases its read state here
    // whether or not the read succeeds.
    if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) return Rgba{};
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    return out;
}

// Two frames of a 3 x 2 animation:
//   1  the whole image; index 0 is transparent and fills the top row
//   2  1 x 1 at (0, 0) in white, 20 ms (playback keeps it 50 ms)
anigif::support::GifPlan HalfTransparent() {
    // The tests below depend on these exact numbers: the sides, the colour order, the loop count
    // and both delays reappear in their expected pixels and JSON.
    anigif::support::GifPlan g;
    g.screenWidth = 3;
    g.screenHeight = 2;
    // Entries are 0xRRGGBB, so index 1 is red, 2 is green and 3 is white. Index 0 is black in the
    // table, but frame 1 declares it transparent, so it should never show up as black.
    g.globalTable = {0x000000, 0xFF0000, 0x00FF00, 0xFFFFFF};
    g.loops = 2;
    anigif::support::FramePlan f1;
    f1.width = 3;
    f1.height = 2;
    // Rows run from the top: three transparent pixels, then red, green and white. The two rows
    // differ, and so do the ends of the lower one, so a flip in either direction changes the
    // picture.
    f1.indices = {0, 0, 0, 1, 2, 3};
    f1.transIndex = 0;
    // Delays are in hundredths of a second, so 30 becomes the interval of 300 ms in frames.json.
    f1.delayCs = 30;
    anigif::support::FramePlan f2;
    f2.width = 1;
    f2.height = 1;
    f2.indices = {3};
    f2.delayCs = 2;
    g.frames = {f1, f2};
    return g;
}

TEST_F(Tool, FramesWritesEachShownFrameWithAlpha) {
    const fs::path gif = Write("in.gif", anigif::support::WriteGif(HalfTransparent()));
    // The output folder does not exist yet; the tool has to create it.
    const auto run = Run({"frames", gif.string(), (dir_ / "frames").string()});
    ASSERT_EQ(run.status, 0) << run.err;

    const Rgba first = ReadPng(dir_ / "frames" / "frame_001.png");
    ASSERT_EQ(first.width, 3);
    ASSERT_EQ(first.height, 2);
    // Only alpha is checked here, because the colour stored beneath a fully clear pixel has no
    // visible effect.
    for (int x = 0; x < 3; ++x) EXPECT_EQ(first.At(x, 0)[3], 0) << "transparent at " << x;
    const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255}, white[4] = {255, 255, 255, 255};
    EXPECT_EQ(std::memcmp(first.At(0, 1), red, 4), 0);
    EXPECT_EQ(std::memcmp(first.At(1, 1), green, 4), 0);
    EXPECT_EQ(std::memcmp(first.At(2, 1), white, 4), 0);

    // Frame 2 paints one white pixel over frame 1.
    const Rgba second = ReadPng(dir_ / "frames" / "frame_002.png");
    ASSERT_EQ(second.width, 3);
    // The second picture must be the accumulated image and not the 1 x 1 frame alone: the new
    // white pixel sits at the corner, its neighbour is still clear and the red pixel below is
    // still there.
    EXPECT_EQ(std::memcmp(second.At(0, 0), white, 4), 0);
    EXPECT_EQ(second.At(1, 0)[3], 0);
    EXPECT_EQ(std::memcmp(second.At(0, 1), red, 4), 0);
    // The stream asks for 2 loops, yet each frame is written once, so no third picture may appear.
    EXPECT_FALSE(fs::exists(dir_ / "frames" / "frame_003.png"));

    // The whole text is compared, so key order, spacing and the final newline are part of the
    // contract. The second interval is 50 although the stream says 20 ms, because the file records
    // the interval playback uses.
    EXPECT_EQ(Read(dir_ / "frames" / "frames.json"),
              "{\"width\":3,\"height\":2,\"imageWidth\":3,\"imageHeight\":2,\"loops\":2,\"loopExtension\":true,"
              "\"frameCount\":2,\"frames\":[{\"frame\":1,\"file\":\"frame_001.png\",\"interval\":300},"
              "{\"frame\":2,\"file\":\"frame_002.png\",\"interval\":50}]}\n");
}

// frames.json and info name the animation's facts alike, and both tell a
// stream without a loop block from one whose block says 0 (loop forever).
TEST_F(Tool, FramesJsonAndInfoShareTheLoopFacts) {
    struct Case {
        const char* name;
        int loops;  // -1: no NETSCAPE2.0 block
        std::string facts;
    };
    // NoBlock and Forever both report "loops":0 and differ only in loopExtension, which is the one
    // fact that separates them. Each text ends in a comma so that a count of 2 cannot match the
    // start of a longer number.
    const Case cases[] = {
        {"NoBlock", -1, "\"imageWidth\":3,\"imageHeight\":2,\"loops\":0,\"loopExtension\":false,\"frameCount\":2,"},
        {"Forever", 0, "\"imageWidth\":3,\"imageHeight\":2,\"loops\":0,\"loopExtension\":true,\"frameCount\":2,"},
        {"Twice", 2, "\"imageWidth\":3,\"imageHeight\":2,\"loops\":2,\"loopExtension\":true,\"frameCount\":2,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        anigif::support::GifPlan plan = HalfTransparent();
        plan.loops = c.loops;
        const fs::path gif = Write(std::string(c.name) + ".gif", anigif::support::WriteGif(plan));
        // Each case needs its own folder, since frames refuses one that already holds files.
        const fs::path outDir = dir_ / c.name;
        ASSERT_EQ(Run({"frames", gif.string(), outDir.string()}).status, 0);
        // In frames.json the surface's width and height come before these facts, so the text is
        // searched for anywhere. The info output begins with them, so there rfind with position 0
        // is used, which tests for a prefix.
        EXPECT_NE(Read(outDir / "frames.json").find(c.facts), std::string::npos) << Read(outDir / "frames.json");
        const auto info = Run({"info", gif.string()});
        EXPECT_EQ(info.out.rfind("{" + c.facts, 0), 0u) << info.out;
    }
}

TEST_F(Tool, FramesOnASurfaceOfAnotherSizeAndMirrored) {
    const fs::path gif = Write("in.gif", anigif::support::WriteGif(HalfTransparent()));
    // The 3 x 2 image keeps its size on a surface of 6 x 4, and mirror 2 swaps top and bottom.
    const auto run = Run({"frames", gif.string(), (dir_ / "f").string(), "--size", "6x4", "--stretch", "0", "--mirror", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Rgba first = ReadPng(dir_ / "f" / "frame_001.png");
    ASSERT_EQ(first.width, 6);
    ASSERT_EQ(first.height, 4);
    // Flipped top to bottom: the opaque row is now on top; beyond the image the background shows.
    const uint8_t red[4] = {255, 0, 0, 255};
    // Pixel (0, 0) now shows the stored (0, 1), which is red, and (0, 1) shows the stored (0, 0),
    // which is transparent. Pixel (5, 3) lies outside the 3 x 2 image, so nothing was painted
    // there.
    EXPECT_EQ(std::memcmp(first.At(0, 0), red, 4), 0);
    EXPECT_EQ(first.At(0, 1)[3], 0);
    EXPECT_EQ(first.At(5, 3)[3], 0);
}

// A setting named on the command line plays as its code does: the same
// pictures, frame for frame. Fit and clip, and the two mirrors, differ on this
// surface, so a name taken for another code shows.
TEST_F(Tool, FramesTakeSettingsByNameAsByCode) {
    const fs::path gif = Write("in.gif", anigif::support::WriteGif(HalfTransparent()));
    int runs = 0;
    // Runs the command with one option and returns the bytes of both PNG files joined together, so
    // two settings can be compared as strings. The counter gives each run a new folder, because a
    // used one would be refused.
    const auto frames = [&](const std::string& option, const std::string& value) {
        const fs::path out = dir_ / ("f" + std::to_string(++runs));
        const auto run = Run({"frames", gif.string(), out.string(), "--size", "6x4", "--" + option, value});
        // This has to be EXPECT: a failing ASSERT returns without a value, which does not compile
        // in a lambda that returns a string.
        EXPECT_EQ(run.status, 0) << option << " " << value << ": " << run.err;
        return Read(out / "frame_001.png") + Read(out / "frame_002.png");
    };
    const std::pair<std::string, const char*> stretch[] = {
        {"clip", "0"}, {"fit", "1"}, {"fill", "2"}, {"shrink", "3"}, {"actual", "4"}};
    const std::pair<std::string, const char*> mirror[] = {
        {"none", "0"}, {"horizontal", "1"}, {"vertical", "2"}, {"both", "3"}};
    for (const auto& [name, code] : stretch) EXPECT_EQ(frames("stretch", name), frames("stretch", code)) << name;
    for (const auto& [name, code] : mirror) EXPECT_EQ(frames("mirror", name), frames("mirror", code)) << name;
    // The equalities above would also hold if the tool ignored the option altogether, so these two
    // lines prove that it has an effect. On 6 x 4, fit doubles the 3 x 2 image while clip leaves
    // it at 3 x 2; horizontal reverses the lower row and vertical moves it to the top.
    EXPECT_NE(frames("stretch", "clip"), frames("stretch", "fit"));
    EXPECT_NE(frames("mirror", "horizontal"), frames("mirror", "vertical"));
}

// A 1000 x 1 animation fitted into 10 x 10 keeping its shape is 0 pixels
// tall: the control shows nothing, and each frame is written as a picture of
// nothing, clear throughout.
TEST_F(Tool, FramesOfAFitWithoutPixelsAreClearPictures) {
    anigif::support::GifPlan g;
    g.globalTable = {0xFF0000, 0x00FF00};
    anigif::support::FramePlan f;
    // Fitting 1000 pixels into 10 scales by 1/100, which leaves 10 x 0.01 pixels, and the height
    // comes down to 0.
    f.width = 1000;
    f.height = 1;
    f.delayCs = 10;
    f.indices = anigif::support::Pattern(1000, 1, 2, 0);
    g.frames = {f, f};
    const fs::path gif = Write("wide.gif", anigif::support::WriteGif(g));
    const auto run = Run({"frames", gif.string(), (dir_ / "f").string(), "--size", "10x10", "--stretch", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : {"frame_001.png", "frame_002.png"}) {
        SCOPED_TRACE(name);
        const Rgba picture = ReadPng(dir_ / "f" / name);
        // The exact size is left open, but it must be at least 1 x 1: PNG has no empty images, and
        // with a zero side the loop below would check nothing.
        ASSERT_GE(picture.width, 1);
        ASSERT_GE(picture.height, 1);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) EXPECT_EQ(picture.At(x, y)[3], 0);
    }
    // Frames that show nothing are still listed, starting with frame 1.
    EXPECT_NE(Read(dir_ / "f" / "frames.json").find("\"frames\":[{\"frame\":1,\"file\":\"frame_001.png\""), std::string::npos);
}

// A picture is limited by its area, not its sides: a 65535 x 1 or 1 x 65535
// animation (64 K pixels) is written whole at its own size, pixel for pixel.
TEST_F(Tool, FramesOfALongThinAnimationAreWrittenWhole) {
    struct Case {
        const char* name;
        int width, height;
    };
    for (const Case c : {Case{"Wide", 65535, 1}, Case{"Tall", 1, 65535}}) {
        SCOPED_TRACE(c.name);
        anigif::support::GifPlan g;
        g.globalTable = {0xFF0000, 0x0000FF};
        anigif::support::FramePlan f;
        f.width = c.width;
        f.height = c.height;
        // Both shapes hold 65535 pixels, so one index list serves for the row and for the column.
        f.indices.assign(65535, 0);
        f.indices.back() = 1;  // the far end is blue
        g.frames = {f};
        const fs::path gif = Write(std::string(c.name) + ".gif", anigif::support::WriteGif(g));
        const fs::path outDir = dir_ / c.name;
        const auto run = Run({"frames", gif.string(), outDir.string()});
        ASSERT_EQ(run.status, 0) << run.err;
        const Rgba picture = ReadPng(outDir / "frame_001.png");
        ASSERT_EQ(picture.width, c.width);
        ASSERT_EQ(picture.height, c.height);
        const uint8_t red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, 255};
        EXPECT_EQ(std::memcmp(picture.At(0, 0), red, 4), 0);
        // The middle is (32767, 0) for the wide case and (0, 32767) for the tall one. Together
        // with the red start and the blue last pixel it would reveal a picture that was cut short
        // or scaled down.
        EXPECT_EQ(std::memcmp(picture.At(c.width / 2, c.height / 2), red, 4), 0);
        EXPECT_EQ(std::memcmp(picture.At(c.width - 1, c.height - 1), blue, 4), 0);
        // The sides open the JSON object, and the closing comma keeps a longer height from
        // matching.
        const std::string size =
            "{\"width\":" + std::to_string(c.width) + ",\"height\":" + std::to_string(c.height) + ",";
        EXPECT_EQ(Read(outDir / "frames.json").rfind(size, 0), 0u) << Read(outDir / "frames.json");
    }
}

// A surface the host cannot make is a failure that says so, not an empty
// picture: the animation's own size (a frame at 65534, 65534 makes it
// 65535 x 65535) or a --size past the area a surface holds. No folder is made.
TEST_F(Tool, FramesOnASurfaceTooLargeToMakeFailClearly) {
    anigif::support::GifPlan g;
    g.globalTable = {0xFF0000, 0x0000FF};
    anigif::support::FramePlan near, far;
    near.width = near.height = 4;
    near.indices.assign(16, 0);
    // One pixel at offset 65534 stretches the image to 65534 + 1 = 65535 on each side, so a file
    // of very few pixels asks for a surface of over four thousand million.
    far.left = far.top = 65534;
    far.width = far.height = 1;
    far.indices = {1};
    g.frames = {near, far};
    const fs::path gif = Write("far.gif", anigif::support::WriteGif(g));
    const fs::path small = Write("small.gif", anigif::support::WriteGif(HalfTransparent()));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    };
    // Each side of 20000 is acceptable to --size alone, but the area of 400000000 exceeds the
    // limit of 268435456 given in the help text. The arguments are therefore well formed, and the
    // status is 1, not the 2 of a usage error.
    const Case cases[] = {
        {"OwnSize", {"frames", gif.string(), (dir_ / "own").string()}, "a surface of 65535x65535 pixels is more than"},
        {"GivenSize", {"frames", small.string(), (dir_ / "given").string(), "--size", "20000x20000"},
         "a surface of 20000x20000 pixels is more than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = Run(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // args[2] is the OUTDIR operand in both cases. It must not exist, so the surface has to
        // fail before the folder is made.
        EXPECT_FALSE(fs::exists(c.args[2]));
    }
    // Within the area, a surface smaller than the image shows its fit.
    const auto run = Run({"frames", gif.string(), (dir_ / "fit").string(), "--size", "16x16"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The same file that failed at its own size works here, which shows that the surface's area is
    // what counts and not the image's.
    EXPECT_EQ(ReadPng(dir_ / "fit" / "frame_002.png").width, 16);
}

// Every frame reaches the sink as it is shown, with its pixels, and the
// capture keeps none of them: a long animation of large frames needs the
// memory of one frame. What the sink finds wrong ends the capture there.
TEST(Capture, FramesGoToTheSinkAsTheyAreShownAndAreNotKept) {
    const std::vector<uint8_t> bytes = anigif::support::WriteGif(ThreeFrames());
    // Without a sink, Play keeps the pixels of each shown frame in its result. This run is the
    // reference for the streamed one.
    const anigif::capture::Playback kept = anigif::capture::Play(bytes, {});
    ASSERT_EQ(kept.shown.size(), 3u);

    std::vector<anigif::capture::ShownFrame> received;
    const anigif::capture::Playback streamed =
        anigif::capture::Play(bytes, {}, [&](const anigif::capture::ShownFrame& shown) {
            // The copy taken here has no pixels yet. They are read row by row from the surface
            // during the call, while the shown frame is current, and stored in the copy, which the
            // test owns.
            received.push_back(shown);
            EXPECT_TRUE(shown.rgba.empty()) << "the sink reads the surface; no copy is made for it";
            std::vector<uint8_t>& rgba = received.back().rgba;
            rgba.resize(static_cast<std::size_t>(shown.width) * shown.height * 4);
            for (int y = 0; y < shown.height; ++y)
                anigif::capture::StraightRow(shown, y, rgba.data() + static_cast<std::size_t>(y) * shown.width * 4);
            // An empty string tells Play to go on; any other text is a problem that ends the
            // capture.
            return std::string();
        });
    ASSERT_EQ(received.size(), 3u);
    ASSERT_EQ(streamed.shown.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(received[i].frame, static_cast<int32_t>(i + 1));
        // Pixels read through StraightRow must equal those Play stores itself, so a sink loses
        // nothing by reading the surface directly.
        EXPECT_EQ(received[i].rgba, kept.shown[i].rgba);
        EXPECT_EQ(received[i].interval, kept.shown[i].interval);
        // The streamed result still has an entry for each frame with its interval and size, only
        // without pixels, so a caller can write frames.json afterwards.
        EXPECT_TRUE(streamed.shown[i].rgba.empty());
        EXPECT_EQ(streamed.shown[i].interval, kept.shown[i].interval);
        EXPECT_EQ(streamed.shown[i].width, kept.shown[i].width);
    }

    int calls = 0;
    const anigif::capture::Playback stopped =
        anigif::capture::Play(bytes, {}, [&](const anigif::capture::ShownFrame& shown) {
            ++calls;
            return shown.frame == 2 ? std::string("the disk is full") : std::string();
        });
    // The sink accepts frame 1 and refuses frame 2, so it is called twice and never sees frame 3.
    // The refused frame is not recorded either, which leaves one entry in shown.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(stopped.problem, "the disk is full");
    EXPECT_EQ(stopped.shown.size(), 1u);
}

TEST_F(Tool, ExportWritesTheFramesGif) {
    const anigif::support::GifPlan g = ThreeFrames();
    const fs::path gif = Write("in.gif", anigif::support::WriteGif(g));
    const fs::path out = dir_ / "frame2.gif";
    const auto run = Run({"export", gif.string(), out.string(), "--frame", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::ifstream in(out, std::ios::binary);
    // Stream buffer iterators take the bytes as they are; the formatted kind would skip those that
    // look like white space and damage the GIF.
    const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    const std::vector<anigif::support::DecodedImage> images = anigif::support::ReadImages(bytes);
    ASSERT_EQ(images.size(), 1u);
    // The command line counts frames from 1 and the plan from 0, so --frame 2 is frames[1]. The
    // colour indices are compared as stored, so the export must keep the frame's own numbering.
    EXPECT_EQ(images[0].width, g.frames[1].width);
    EXPECT_EQ(images[0].height, g.frames[1].height);
    EXPECT_EQ(images[0].indices, g.frames[1].indices);
}

// True when `text` starts with `pattern`, in which '#' stands for a decimal number.
bool StartsLike(const std::string& text, const std::string& pattern) {
    // The position t moves through the text as the pattern is read. For "# bytes" against "57
    // bytes", the '#' takes "57" and the rest matches letter by letter. It takes all the digits it
    // finds and needs at least one. Text left over after the pattern is accepted.
    std::size_t t = 0;
    for (const char p : pattern) {
        if (p != '#') {
            if (t >= text.size() || text[t] != p) return false;
            ++t;
            continue;
        }
        const std::size_t digits = t;
        while (t < text.size() && std::isdigit(static_cast<unsigned char>(text[t]))) ++t;
        if (t == digits) return false;
    }
    return true;
}

TEST_F(Tool, ArgumentsGiveTheirExitStatusAndMessage) {
    const fs::path gif = Write("in.gif", anigif::support::WriteGif(ThreeFrames()));
    const fs::path text = Write("not.gif", {'h', 'e', 'l', 'l', 'o'});
    const fs::path file = Write("file", {'x'});
    fs::create_directories(dir_ / "empty");
    const fs::path full = dir_ / "full";
    fs::create_directories(full);
    // The old file has known contents, so the end of the test can tell whether a refused run
    // changed it.
    Write("full/frame_001.png", {'o', 'l', 'd'});

    enum Stream { kOut, kErr };
    struct Case {
        const char* name;
        std::vector<std::string> args;  // {gif} {text} {file} {empty} {full} {dir} {missing}; {new} a path nothing is at
        const char* input;              // what standard input holds: "gif", "text", or nothing
        int status;
        Stream stream;                  // where the message goes
        std::string start;              // its first words, with the same names; '#' a number
    };
    const std::string usage = "usage: anigif COMMAND";
    const std::string version = std::string("anigif ") + ANIGIF_VERSION + "\n";
    // Status 0 means a result, 1 that the input was read but the player or tool rejects it, and 2
    // that the command line is wrong or a path cannot be used. Option names may be shortened while
    // they stay unique: --mir works, but --s fits both --stretch and --size. Values must be exact,
    // so "fi" and "Both" are refused.
    const Case cases[] = {
        // The tool itself.
        {"Bare", {}, nullptr, 2, kErr, usage},
        {"Help", {"--help"}, nullptr, 0, kOut, usage},
        {"HelpShort", {"-h"}, nullptr, 0, kOut, usage},
        {"HelpWord", {"help"}, nullptr, 0, kOut, usage},
        {"Version", {"--version"}, nullptr, 0, kOut, version},
        {"VersionPrefix", {"--vers"}, nullptr, 0, kOut, version},
        {"UnknownOption", {"--bogus", "info", "{gif}"}, nullptr, 2, kErr, "anigif: unknown option --bogus"},
        {"UnknownCommand", {"nosuch"}, nullptr, 2, kErr, "anigif: unknown command 'nosuch'"},
        // info
        {"Info", {"info", "{gif}"}, nullptr, 0, kOut, "{\"imageWidth\":12,"},
        {"InfoStdin", {"info", "-"}, "gif", 0, kOut, "{\"imageWidth\":12,"},
        {"InfoStdinAfterDashes", {"info", "--", "-"}, "gif", 0, kOut, "{\"imageWidth\":12,"},
        {"InfoHelp", {"info", "--help"}, nullptr, 0, kOut, "usage: anigif info FILE"},
        {"InfoRejected", {"info", "{text}"}, nullptr, 1, kErr, "anigif info: {text}: rejected: no frames"},
        {"InfoStdinRejected", {"info", "-"}, "text", 1, kErr, "anigif info: standard input: rejected"},
        {"InfoStdinEmpty", {"info", "-"}, nullptr, 1, kErr, "anigif info: standard input: rejected"},
        {"InfoMissing", {"info", "{missing}"}, nullptr, 2, kErr, "anigif info: cannot read {missing}: "},
        {"InfoDirectory", {"info", "{dir}"}, nullptr, 2, kErr, "anigif info: cannot read {dir}: is a directory"},
        {"InfoNoFile", {"info"}, nullptr, 2, kErr, "anigif info: expects one FILE\nusage: anigif info FILE"},
        {"InfoTwoFiles", {"info", "{gif}", "{gif}"}, nullptr, 2, kErr, "anigif info: expects one FILE"},
        {"InfoNoOptions", {"info", "--frame", "2", "{gif}"}, nullptr, 2, kErr, "anigif info: unknown option --frame"},
        // frames
        {"Frames", {"frames", "{gif}", "{new}"}, nullptr, 0, kOut, "3 frames written to {new}"},
        {"FramesStdin", {"frames", "-", "{new}"}, "gif", 0, kOut, "3 frames written to {new}"},
        {"FramesOptionsApart", {"frames", "{gif}", "{new}", "--mirror", "3", "--stretch", "4", "--size", "6x4"},
         nullptr, 0, kOut, "3 frames written"},
        {"FramesOptionsJoined", {"frames", "{gif}", "{new}", "--mirror=1", "--stretch=0", "--size=6x4"}, nullptr, 0,
         kOut, "3 frames written"},
        {"FramesOptionsFirst", {"frames", "--mir=2", "--stretch", "2", "{gif}", "{new}"}, nullptr, 0, kOut,
         "3 frames written"},
        {"FramesOptionsByName", {"frames", "{gif}", "{new}", "--mirror", "both", "--stretch=shrink"}, nullptr, 0,
         kOut, "3 frames written"},
        {"FramesOptionsNamePrefix", {"frames", "{gif}", "{new}", "--stretch", "fi"}, nullptr, 2, kErr,
         "anigif frames: --stretch wants clip, fit, fill, shrink, actual or 0..4"},
        {"MirrorNameInCapitals", {"frames", "{gif}", "{new}", "--mirror", "Both"}, nullptr, 2, kErr,
         "anigif frames: --mirror wants none, horizontal, vertical, both or 0..3"},
        {"FramesHelpListsTheValues", {"frames", "--help"}, nullptr, 0, kOut,
         "usage: anigif frames FILE OUTDIR [--mirror M] [--stretch S] [--size WxH]\n\n"
         "  --stretch S  how the player fits the animation to the surface, by name or code:\n"
         "      clip       0  actual size; the player never grows past the image\n"
         "      fit        1  fit inside the surface, proportions kept, may enlarge (the player's default)\n"
         "      fill       2  fill the surface, proportions not kept\n"
         "      shrink     3  like fit, but never enlarged\n"
         "      actual     4  actual size; the player takes the image's size\n"
         "  --mirror M   how the player mirrors it, by name or code:\n"
         "      none       0  as stored (the default)\n"
         "      horizontal 1  left and right swapped\n"
         "      vertical   2  top and bottom swapped\n"
         "      both       3  both (a half turn)\n"
         "  --size WxH   the surface in pixels, at most 268435456 in all (default: the animation's size)\n"},
        {"FramesIntoEmptyDirectory", {"frames", "{gif}", "{empty}"}, nullptr, 0, kOut, "3 frames written"},
        {"MirrorTooHigh", {"frames", "{gif}", "{new}", "--mirror", "4"}, nullptr, 2, kErr,
         "anigif frames: --mirror wants none, horizontal, vertical, both or 0..3\nusage: anigif frames"},
        {"MirrorNegative", {"frames", "{gif}", "{new}", "--mirror=-1"}, nullptr, 2, kErr,
         "anigif frames: --mirror wants none, horizontal, vertical, both or 0..3"},
        {"MirrorNegativeApart", {"frames", "{gif}", "{new}", "--mirror", "-1"}, nullptr, 2, kErr,
         "anigif frames: --mirror wants none, horizontal, vertical, both or 0..3"},
        {"MirrorNotANumber", {"frames", "{gif}", "{new}", "--mirror", "1x"}, nullptr, 2, kErr,
         "anigif frames: --mirror wants none, horizontal, vertical, both or 0..3"},
        {"MirrorEmpty", {"frames", "{gif}", "{new}", "--mirror="}, nullptr, 2, kErr,
         "anigif frames: --mirror wants none, horizontal, vertical, both or 0..3"},
        {"MirrorWithoutValue", {"frames", "{gif}", "{new}", "--mirror"}, nullptr, 2, kErr,
         "anigif frames: --mirror needs a value"},
        {"StretchTooHigh", {"frames", "{gif}", "{new}", "--stretch=5"}, nullptr, 2, kErr,
         "anigif frames: --stretch wants clip, fit, fill, shrink, actual or 0..4"},
        {"StretchNegative", {"frames", "{gif}", "{new}", "--stretch", "-1"}, nullptr, 2, kErr,
         "anigif frames: --stretch wants clip, fit, fill, shrink, actual or 0..4"},
        {"SizeZero", {"frames", "{gif}", "{new}", "--size", "0x5"}, nullptr, 2, kErr,
         "anigif frames: --size wants WxH with sides of 1..268435456"},
        {"SizeTooLarge", {"frames", "{gif}", "{new}", "--size=268435457x1"}, nullptr, 2, kErr,
         "anigif frames: --size wants WxH"},
        {"SizeOneSide", {"frames", "{gif}", "{new}", "--size", "5"}, nullptr, 2, kErr,
         "anigif frames: --size wants WxH"},
        {"AmbiguousPrefix", {"frames", "{gif}", "{new}", "--s", "1"}, nullptr, 2, kErr,
         "anigif frames: unknown option --s"},
        {"UnknownFramesOption", {"frames", "{gif}", "{new}", "--frame", "1"}, nullptr, 2, kErr,
         "anigif frames: unknown option --frame"},
        {"OutDirNotEmpty", {"frames", "{gif}", "{full}"}, nullptr, 2, kErr, "anigif frames: {full} is not empty"},
        {"OutDirAFile", {"frames", "{gif}", "{file}"}, nullptr, 2, kErr, "anigif frames: {file} is not a directory"},
        {"OutDirStdout", {"frames", "{gif}", "-"}, nullptr, 2, kErr,
         "anigif frames: OUTDIR cannot be standard output"},
        {"FramesOneOperand", {"frames", "{gif}"}, nullptr, 2, kErr, "anigif frames: expects FILE and OUTDIR"},
        {"FramesRejected", {"frames", "{text}", "{new}"}, nullptr, 1, kErr,
         "anigif frames: {text}: the player cannot load it"},
        {"FramesStdinRejected", {"frames", "-", "{new}"}, "text", 1, kErr,
         "anigif frames: standard input: the player cannot load it"},
        {"FramesMissing", {"frames", "{missing}", "{new}"}, nullptr, 2, kErr, "anigif frames: cannot read {missing}: "},
        // export
        {"Export", {"export", "{gif}", "{new}", "--frame", "2"}, nullptr, 0, kOut, "# bytes written to {new}"},
        {"ExportStdinStdout", {"export", "-", "-"}, "gif", 0, kOut, "GIF89a"},
        {"ExportStdout", {"export", "{gif}", "-", "--frame=3"}, nullptr, 0, kOut, "GIF89a"},
        {"FramePastTheEnd", {"export", "{gif}", "{new}", "--frame", "4"}, nullptr, 2, kErr,
         "anigif export: {gif} has 3 frames, not 4"},
        {"FrameZero", {"export", "{gif}", "{new}", "--frame", "0"}, nullptr, 2, kErr,
         "anigif export: --frame wants a frame number from 1"},
        {"FrameNotANumber", {"export", "{gif}", "{new}", "--frame=two"}, nullptr, 2, kErr,
         "anigif export: --frame wants a frame number from 1"},
        {"ExportRejected", {"export", "{text}", "{new}"}, nullptr, 1, kErr,
         "anigif export: {text}: the player cannot load it"},
        {"ExportOneOperand", {"export", "{gif}"}, nullptr, 2, kErr, "anigif export: expects FILE and OUT.gif"},
        {"ExportUnwritable", {"export", "{gif}", "{missing}/x.gif"}, nullptr, 2, kErr,
         "anigif export: cannot write {missing}/x.gif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new path for each case, named after it, keeps the output of one case from being the
        // reason another is refused.
        const fs::path fresh = dir_ / (std::string("new-") + c.name);
        const std::map<std::string, std::string> names = {
            {"{gif}", gif.string()},       {"{text}", text.string()},
            {"{file}", file.string()},     {"{full}", full.string()},
            {"{empty}", (dir_ / "empty").string()},
            {"{dir}", dir_.string()},      {"{missing}", (dir_ / "missing").string()},
            {"{new}", fresh.string()},
        };
        // Replaces each placeholder with its real path. The search resumes behind the inserted
        // text, so a path is not scanned again for the same key and the loop ends. Arguments and
        // expected messages both go through it, so a message must name the path just as it was
        // given.
        const auto named = [&](std::string s) {
            for (const auto& [key, value] : names)
                for (std::size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size()))
                    s.replace(at, key.size(), value);
            return s;
        };
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(named(a));
        // No input name gives an empty path, "gif" the valid animation, and any other name the
        // text file.
        const fs::path input = c.input == nullptr ? fs::path() : std::string(c.input) == "gif" ? gif : text;

        const anigif::support::ToolRun run = Run(args, input);
        EXPECT_EQ(run.status, c.status) << run.err;
        const std::string& message = c.stream == kOut ? run.out : run.err;
        EXPECT_TRUE(StartsLike(message, named(c.start))) << message;
        if (c.status != 0) {
            // A refusal writes nothing: no result on standard output, no file.
            EXPECT_EQ(run.out, "");
            EXPECT_FALSE(fs::exists(fresh));
        }
    }
    // The directory that was not empty still holds only what it held.
    EXPECT_EQ(std::distance(fs::directory_iterator(full), fs::directory_iterator()), 1);
    EXPECT_EQ(Read(full / "frame_001.png"), "old");
}

// "-" gives the same results through the standard streams as through files.
TEST_F(Tool, StandardStreamsCarryWhatFilesCarry) {
    const fs::path gif = Write("in.gif", anigif::support::WriteGif(ThreeFrames()));
    const auto fromFile = Run({"info", gif.string()});
    const auto fromStdin = Run({"info", "-"}, gif);
    ASSERT_EQ(fromFile.status, 0);
    // The output of info carries no file name, so reading the same bytes from either source must
    // print identical text.
    EXPECT_EQ(fromStdin.out, fromFile.out);

    const fs::path exported = dir_ / "frame2.gif";
    ASSERT_EQ(Run({"export", gif.string(), exported.string(), "--frame", "2"}).status, 0);
    const auto toStdout = Run({"export", "-", "-", "--frame", "2"}, gif);
    ASSERT_EQ(toStdout.status, 0) << toStdout.err;
    // Exporting to a file reports the byte count on standard output. With "-" that stream carries
    // the GIF itself, so the report must neither be mixed into it nor moved to the error stream.
    EXPECT_EQ(toStdout.err, "");
    EXPECT_EQ(toStdout.out, Read(exported));
}

}  // namespace
}  // namespace anigif::facetest
