// The anigif tool's frames and export commands, run as a person would run
// them: the PNGs carry alpha 0 where the host's background shows through,
// frames.json the intervals playback keeps, and export the GIF the player
// hands back for a frame.

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/control_face/FacePlayer.h"
#include "tools/capture/PlayerCapture.h"

namespace anigif::facetest {
namespace {

namespace fs = std::filesystem;

class Tool : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("anigif-tool-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    int Run(const std::string& args) {
        const std::string command = std::string(ANIGIF_TOOL) + " " + args + " >" + (dir_ / "out.txt").string() +
                                    " 2>" + (dir_ / "err.txt").string();
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Read(const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir_;
};

struct Rgba {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    const uint8_t* At(int x, int y) const { return &pixels[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

Rgba ReadPng(const fs::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Rgba out;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return out;
    image.format = PNG_FORMAT_RGBA;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) return Rgba{};
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    return out;
}

// Two frames of a 3 x 2 animation:
//   1  the whole image; index 0 is transparent and fills the top row
//   2  1 x 1 at (0, 0) in white, 20 ms (playback keeps it 50 ms)
anigif::support::GifPlan HalfTransparent() {
    anigif::support::GifPlan g;
    g.screenWidth = 3;
    g.screenHeight = 2;
    g.globalTable = {0x000000, 0xFF0000, 0x00FF00, 0xFFFFFF};
    g.loops = 2;
    anigif::support::FramePlan f1;
    f1.width = 3;
    f1.height = 2;
    f1.indices = {0, 0, 0, 1, 2, 3};
    f1.transIndex = 0;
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
    ASSERT_EQ(Run("frames " + gif.string() + " " + (dir_ / "frames").string()), 0) << Read(dir_ / "err.txt");

    const Rgba first = ReadPng(dir_ / "frames" / "frame_001.png");
    ASSERT_EQ(first.width, 3);
    ASSERT_EQ(first.height, 2);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(first.At(x, 0)[3], 0) << "transparent at " << x;
    const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255}, white[4] = {255, 255, 255, 255};
    EXPECT_EQ(std::memcmp(first.At(0, 1), red, 4), 0);
    EXPECT_EQ(std::memcmp(first.At(1, 1), green, 4), 0);
    EXPECT_EQ(std::memcmp(first.At(2, 1), white, 4), 0);

    // Frame 2 paints one white pixel over frame 1.
    const Rgba second = ReadPng(dir_ / "frames" / "frame_002.png");
    ASSERT_EQ(second.width, 3);
    EXPECT_EQ(std::memcmp(second.At(0, 0), white, 4), 0);
    EXPECT_EQ(second.At(1, 0)[3], 0);
    EXPECT_EQ(std::memcmp(second.At(0, 1), red, 4), 0);
    EXPECT_FALSE(fs::exists(dir_ / "frames" / "frame_003.png"));

    EXPECT_EQ(Read(dir_ / "frames" / "frames.json"),
              "{\"loops\":2,\"width\":3,\"height\":2,\"frames\":[{\"file\":\"frame_001.png\",\"interval\":300},"
              "{\"file\":\"frame_002.png\",\"interval\":50}]}\n");
}

TEST_F(Tool, FramesOnASurfaceOfAnotherSizeAndMirrored) {
    const fs::path gif = Write("in.gif", anigif::support::WriteGif(HalfTransparent()));
    ASSERT_EQ(Run("frames " + gif.string() + " " + (dir_ / "f").string() + " --size 6x4 --stretch 0 --mirror 2"), 0)
        << Read(dir_ / "err.txt");
    const Rgba first = ReadPng(dir_ / "f" / "frame_001.png");
    ASSERT_EQ(first.width, 6);
    ASSERT_EQ(first.height, 4);
    // Flipped top to bottom: the opaque row is now on top; beyond the image the background shows.
    const uint8_t red[4] = {255, 0, 0, 255};
    EXPECT_EQ(std::memcmp(first.At(0, 0), red, 4), 0);
    EXPECT_EQ(first.At(0, 1)[3], 0);
    EXPECT_EQ(first.At(5, 3)[3], 0);
}

// A 1000 x 1 animation fitted into 10 x 10 keeping its shape is 0 pixels
// tall: the control shows nothing, and each frame is written as a picture of
// nothing, clear throughout.
TEST_F(Tool, FramesOfAFitWithoutPixelsAreClearPictures) {
    anigif::support::GifPlan g;
    g.globalTable = {0xFF0000, 0x00FF00};
    anigif::support::FramePlan f;
    f.width = 1000;
    f.height = 1;
    f.delayCs = 10;
    f.indices = anigif::support::Pattern(1000, 1, 2, 0);
    g.frames = {f, f};
    const fs::path gif = Write("wide.gif", anigif::support::WriteGif(g));
    ASSERT_EQ(Run("frames " + gif.string() + " " + (dir_ / "f").string() + " --size 10x10 --stretch 1"), 0)
        << Read(dir_ / "err.txt");
    for (const char* name : {"frame_001.png", "frame_002.png"}) {
        SCOPED_TRACE(name);
        const Rgba picture = ReadPng(dir_ / "f" / name);
        ASSERT_GE(picture.width, 1);
        ASSERT_GE(picture.height, 1);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) EXPECT_EQ(picture.At(x, y)[3], 0);
    }
    EXPECT_NE(Read(dir_ / "f" / "frames.json").find("\"frames\":[{\"file\":\"frame_001.png\""), std::string::npos);
}

// Every frame reaches the sink as it is shown, with its pixels, and the
// capture keeps none of them: a long animation of large frames needs the
// memory of one frame. What the sink finds wrong ends the capture there.
TEST(Capture, FramesGoToTheSinkAsTheyAreShownAndAreNotKept) {
    const std::vector<uint8_t> bytes = anigif::support::WriteGif(ThreeFrames());
    const anigif::capture::Playback kept = anigif::capture::Play(bytes, {});
    ASSERT_EQ(kept.shown.size(), 3u);

    std::vector<anigif::capture::ShownFrame> received;
    const anigif::capture::Playback streamed =
        anigif::capture::Play(bytes, {}, [&](const anigif::capture::ShownFrame& shown) {
            received.push_back(shown);
            return std::string();
        });
    ASSERT_EQ(received.size(), 3u);
    ASSERT_EQ(streamed.shown.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(received[i].frame, static_cast<int32_t>(i + 1));
        EXPECT_EQ(received[i].rgba, kept.shown[i].rgba);
        EXPECT_EQ(received[i].interval, kept.shown[i].interval);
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
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(stopped.problem, "the disk is full");
    EXPECT_EQ(stopped.shown.size(), 1u);
}

TEST_F(Tool, ExportWritesTheFramesGif) {
    const anigif::support::GifPlan g = ThreeFrames();
    const fs::path gif = Write("in.gif", anigif::support::WriteGif(g));
    const fs::path out = dir_ / "frame2.gif";
    ASSERT_EQ(Run("export " + gif.string() + " " + out.string() + " --frame 2"), 0) << Read(dir_ / "err.txt");
    std::ifstream in(out, std::ios::binary);
    const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    const std::vector<anigif::support::DecodedImage> images = anigif::support::ReadImages(bytes);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, g.frames[1].width);
    EXPECT_EQ(images[0].height, g.frames[1].height);
    EXPECT_EQ(images[0].indices, g.frames[1].indices);
}

TEST_F(Tool, RefusalsAndMistakes) {
    const fs::path text = Write("not.gif", {'h', 'e', 'l', 'l', 'o'});
    const fs::path gif = Write("in.gif", anigif::support::WriteGif(ThreeFrames()));
    struct Case {
        std::string args;
        int status;
    };
    const Case cases[] = {
        {"frames " + text.string() + " " + (dir_ / "x").string(), 1},
        {"export " + text.string() + " " + (dir_ / "x.gif").string(), 1},
        {"frames " + (dir_ / "missing.gif").string() + " " + (dir_ / "x").string(), 2},
        {"frames " + gif.string(), 2},
        {"frames " + gif.string() + " " + (dir_ / "x").string() + " --size 0x5", 2},
        {"frames " + gif.string() + " " + (dir_ / "x").string() + " --mirror", 2},
        {"export " + gif.string() + " " + (dir_ / "x.gif").string() + " --frame 4", 2},
        {"export " + gif.string() + " " + (dir_ / "x.gif").string() + " --frame 0", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(Run(c.args), c.status);
        const std::string err = Read(dir_ / "err.txt");
        EXPECT_FALSE(err.empty());
        EXPECT_EQ(err.rfind("anigif ", 0), 0u) << err;
    }
}

}  // namespace
}  // namespace anigif::facetest
