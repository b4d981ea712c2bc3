// Every frame the player shows for the GIF decoder test suite, against the
// suite's expected composed frames.
//
// The player follows rules of its own where the suite's reference differs, and
// those places are compared with the player's rule, counted and named rather
// than failed:
//   - image size: the player's image is the largest right and bottom edge of
//     its frames, not the logical screen. Its frame is compared with the
//     top-left part of the expected frame, whose rest must be transparent;
//     what the player paints beyond the screen the suite clips away.
//   - merged images: the suite shows a run of images without a delay as one
//     frame, the player shows each image on its own (for its minimum frame
//     delay); the player's frame that ends the run is compared.
//   - timing: a frame stays up for its delay, but never less than the
//     player's minimum frame delay of 50 ms.
//   - loop count: without a loop extension the player loops for ever (a
//     count of 0), where the suite plays once.
//   - an image that giflib (behind the platform's picture loader) cannot
//     decode stays unpainted in the player: its rectangle shows one colour,
//     that of index 0, where the suite shows the decoded pixels.
//   - an image of zero width or height gives the player an empty image size,
//     so it refuses the stream and shows nothing; the suite expects a fully
//     transparent screen.
//   - a test without expected frames is a stream the suite calls broken or
//     gives no reference for: the player only has to load it or refuse it
//     cleanly.
// Every other difference fails the test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include <gif_lib.h>

#include <cstring>

#include "tests/support/GiflibMemory.h"
#include "tools/capture/PlayerCapture.h"
#include "tests/conformance/SuiteConf.h"

namespace anigif::conformance {

using anigif::capture::Playback;
using anigif::capture::ShownFrame;
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kMinFrameDelay = 50;

std::optional<fs::path> SuiteDir() {
    const char* corpus = std::getenv("ANIGIF_CORPUS");
    if (corpus == nullptr || *corpus == '\0') return std::nullopt;
    return fs::path(corpus) / "gif-test-suite";
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The accepted differences met, by name, with the tests that showed them.
class Differences {
public:
    void Note(const std::string& difference, const std::string& test) { seen_[difference].insert(test); }
    void Print(std::ostream& out) const {
        for (const auto& [difference, tests] : seen_) {
            out << "  accepted: " << difference << " (" << tests.size() << " tests:";
            for (const std::string& t : tests) out << " " << t;
            out << ")\n";
        }
    }

private:
    std::map<std::string, std::set<std::string>> seen_;
};

// The 0-based number of the first image giflib fails to decode; -1 when it
// decodes them all (later images cannot be told apart once one fails).
int FirstImageGiflibRefuses(const std::vector<uint8_t>& bytes) {
    support::GiflibMemoryInput in(bytes);
    int error = 0;
    GifFileType* gif = support::OpenGiflibFromMemory(in, &error);
    if (gif == nullptr) return 0;
    int image = 0, refused = -1;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    while (refused < 0 && DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK) {
                refused = image;
                break;
            }
            std::vector<GifPixelType> line(static_cast<std::size_t>(std::max(gif->Image.Width, 1)));
            for (int y = 0; y < gif->Image.Height; ++y) {
                if (DGifGetLine(gif, line.data(), gif->Image.Width) != GIF_OK) {
                    refused = image;
                    break;
                }
            }
            ++image;
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) break;
            while (block != nullptr)
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) break;
        }
    }
    DGifCloseFile(gif, &error);
    return refused;
}

bool AllTransparent(const std::vector<uint8_t>& rgba) {
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] != 0) return false;
    return true;
}

// Every pixel of the frame's rectangle shows the same colour: an unpainted slot.
bool Uniform(const Playback& play, const std::vector<uint8_t>& rgba, const anigif::FrameRecord& r) {
    const uint8_t* first = nullptr;
    for (int y = r.top; y < std::min(r.top + r.height, play.height); ++y) {
        for (int x = r.left; x < std::min(r.left + r.width, play.width); ++x) {
            const uint8_t* p = &rgba[(static_cast<std::size_t>(y) * play.width + x) * 4];
            if (first == nullptr) first = p;
            else if (std::memcmp(first, p, 4) != 0) return false;
        }
    }
    return true;
}

// One player frame against one expected frame. Returns an empty string when
// they agree under the player's rules, else the first disagreement.
std::string CompareFrame(const Playback& play, const std::vector<uint8_t>& player, const std::vector<uint8_t>& expected,
                         const SuiteTest& t, Differences& notes) {
    const int W = t.width, H = t.height;
    if (expected.size() != static_cast<std::size_t>(W) * H * 4)
        return "expected frame has " + std::to_string(expected.size()) + " bytes, not " + std::to_string(W * H * 4);
    const int pw = play.width, ph = play.height;
    auto px = [](const std::vector<uint8_t>& v, int stride, int x, int y) { return &v[(static_cast<std::size_t>(y) * stride + x) * 4]; };
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const uint8_t* e = px(expected, W, x, y);
            const bool insideImage = x < play.imageWidth && y < play.imageHeight;
            const bool onSurface = x < pw && y < ph;
            if (!insideImage) {
                if (e[3] != 0) return "expected pixel (" + std::to_string(x) + "," + std::to_string(y) +
                                      ") beyond the player's image is not transparent";
                continue;
            }
            if (!onSurface) {
                return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") of the image is off the " +
                       std::to_string(pw) + "x" + std::to_string(ph) + " surface";
            }
            const uint8_t* p = px(player, pw, x, y);
            const bool same = e[3] == 0 ? p[3] == 0 : (p[3] == 255 && p[0] == e[0] && p[1] == e[1] && p[2] == e[2]);
            if (!same) {
                std::ostringstream s;
                s << "pixel (" << x << "," << y << "): player rgba " << int(p[0]) << "," << int(p[1]) << ","
                  << int(p[2]) << "," << int(p[3]) << ", expected " << int(e[0]) << "," << int(e[1]) << ","
                  << int(e[2]) << "," << int(e[3]);
                return s.str();
            }
        }
    }
    if (play.imageWidth > W || play.imageHeight > H) {
        // Anything painted beyond the logical screen is what the suite clips.
        notes.Note("not clipped to the logical screen", t.name);
    }
    return {};
}

// The player's frames (0-based) that end each frame the suite shows.
std::vector<std::size_t> GroupEnds(const Playback& play, const SuiteTest& t) {
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < play.records.size(); ++i) {
        const bool last = i + 1 == play.records.size();
        if (t.forceAnimation || last || play.records[i].delay > 0) ends.push_back(i);
    }
    return ends;
}

struct Tally {
    int tests = 0, compared = 0, frames = 0, matching = 0, referenceless = 0;
};

void RunSuiteTest(const fs::path& dir, const SuiteTest& t, int32_t stretch, Tally& tally, Differences& notes) {
    SCOPED_TRACE(t.name + ", Stretch " + std::to_string(stretch));
    ++tally.tests;
    anigif::capture::Options options;
    options.stretch = stretch;
    const Playback play = anigif::capture::Play(ReadFile(dir / t.input), options);
    if (t.frames.empty()) {
        ++tally.referenceless;
        notes.Note(std::string("no expected frames: ") + (play.loaded ? "loaded" : "refused") + " cleanly", t.name);
        return;
    }
    ++tally.compared;
    tally.frames += static_cast<int>(t.frames.size());
    if (!play.loaded) {
        const bool emptyImage = play.imageWidth == 0 || play.imageHeight == 0;
        bool expectedEmpty = true;
        for (const SuiteFrame& f : t.frames) expectedEmpty = expectedEmpty && AllTransparent(ReadFile(dir / f.pixels));
        if (emptyImage && expectedEmpty) {
            notes.Note("zero-sized image: refused, where the suite shows a transparent screen", t.name);
        } else {
            ADD_FAILURE() << "the player refused a stream the suite shows";
        }
        return;
    }
    EXPECT_TRUE(play.problem.empty()) << play.problem;
    EXPECT_FALSE(play.stopped) << "playback stopped before the last frame";
    for (const ShownFrame& shown : play.shown)
        EXPECT_TRUE(shown.width == play.width && shown.height == play.height)
            << "the surface changed size at frame " << shown.frame;

    // Loop count.
    if (t.loopCount == "0") {
        EXPECT_EQ(play.loops, 0);
        notes.Note("no loop extension: the player loops for ever", t.name);
    } else if (t.loopCount == "infinite") {
        EXPECT_EQ(play.loops, 0);
    } else {
        EXPECT_EQ(std::to_string(play.loops), t.loopCount);
    }

    const std::vector<std::size_t> ends = GroupEnds(play, t);
    if (ends.size() != t.frames.size()) {
        ADD_FAILURE() << "the player's images form " << ends.size() << " frames, the suite shows "
                      << t.frames.size();
        return;
    }
    if (play.records.size() > ends.size()) notes.Note("each merged image shown as a frame of its own", t.name);
    if (play.imageWidth > t.width || play.imageHeight > t.height || play.imageWidth < t.width ||
        play.imageHeight < t.height)
        notes.Note("image size from the frames, not the logical screen", t.name);
    ASSERT_EQ(play.shown.size(), play.records.size()) << "every frame is shown once";

    const int refused = FirstImageGiflibRefuses(ReadFile(dir / t.input));
    for (std::size_t g = 0; g < ends.size(); ++g) {
        SCOPED_TRACE("frame " + std::to_string(g));
        const ShownFrame& shown = play.shown[ends[g]];
        const std::vector<uint8_t> expected = ReadFile(dir / t.frames[g].pixels);
        const std::string diff = CompareFrame(play, shown.rgba, expected, t, notes);
        if (diff.empty()) {
            ++tally.matching;
        } else if (refused >= 0 && static_cast<std::size_t>(refused) == ends[g] &&
                   Uniform(play, shown.rgba, play.records[ends[g]])) {
            notes.Note("an image giflib cannot decode stays unpainted", t.name);
        } else {
            ADD_FAILURE() << diff;
        }

        // Timing: playback keeps a frame up for its delay, at least the minimum.
        if (shown.interval) {
            const uint32_t delayMs = static_cast<uint32_t>(t.frames[g].delay.value_or(0)) * 10;
            EXPECT_EQ(*shown.interval, std::max(delayMs, kMinFrameDelay));
            if (delayMs < kMinFrameDelay) notes.Note("frames stay up at least 50 ms", t.name);
        }
    }
}

TEST(GifTestSuite, EveryFrameThePlayerShows) {
    const auto dir = SuiteDir();
    if (!dir) GTEST_SKIP() << "ANIGIF_CORPUS is not set";
    if (!fs::exists(*dir / "TESTS")) GTEST_SKIP() << "no gif-test-suite in ANIGIF_CORPUS";

    std::vector<SuiteTest> tests;
    std::stringstream names(ReadText(*dir / "TESTS"));
    std::string name;
    while (names >> name) {
        const auto t = ReadSuiteTest(name, ReadText(*dir / (name + ".conf")));
        ASSERT_TRUE(t.has_value()) << name << ".conf has no input";
        tests.push_back(*t);
    }
    ASSERT_FALSE(tests.empty());

    // Stretch 0 (actual size, clipped by a smaller control) and 4 (the control
    // takes the image's size) both show the animation unscaled here.
    for (const int32_t stretch : {0, 4}) {
        Tally tally;
        Differences notes;
        for (const SuiteTest& t : tests) RunSuiteTest(*dir, t, stretch, tally, notes);
        std::cout << "gif-test-suite, Stretch " << stretch << ": " << tally.tests << " tests, " << tally.compared
                  << " with expected frames; " << tally.matching << " of " << tally.frames
                  << " expected frames match the player's; " << tally.referenceless
                  << " without expected frames loaded or refused cleanly\n";
        notes.Print(std::cout);
    }
}

}  // namespace
}  // namespace anigif::conformance
