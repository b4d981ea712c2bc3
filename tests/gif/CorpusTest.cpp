// Agreement with giflib over a corpus of real-world GIFs: for every file that
// giflib's DGifSlurp accepts, ParseGif finds the same images with the same
// rectangle, delay, disposal (normalised as the parser does), transparency and
// transparent index. The corpus is named by ANIGIF_CORPUS; unset, the test skips.
// Truncated streams and stray bytes between blocks, which the parser reads by
// its own policy, are refused by giflib and drop out. An image without any
// colour table, which the parser rejects whole and giflib reads, would show
// here as a count mismatch; no such file is among those giflib accepts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "gif/GifParser.h"
#include "tests/gif/GifFixture.h"
#include "tests/support/GiflibDecode.h"

namespace anigif {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

Bytes ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint8_t NormalisedDisposal(int mode, int imageIndex) {
    if (mode > 3 || mode < 0) return 0;
    if (mode == 3 && imageIndex == 0) return 0;
    return static_cast<uint8_t>(mode);
}

// Differences between the two readings of one file, one line each.
std::string Compare(const Bytes& bytes) {
    const support::GiflibResult ref = support::DecodeWithGiflib(bytes);
    if (!ref.ok) return "";  // giflib rejects it: nothing to agree with
    GifState gif = test::StateFor(bytes);
    const int32_t n = ParseGif(gif);
    std::ostringstream diff;
    if (n != static_cast<int32_t>(ref.images.size())) {
        diff << "images: parser " << n << ", giflib " << ref.images.size() << "\n";
        return diff.str();
    }
    for (int32_t i = 1; i <= n; ++i) {
        const FrameRecord& r = gif.FrameTable(i);
        const support::GiflibImage& g = ref.images[static_cast<std::size_t>(i - 1)];
        const bool transparent = g.hasGcb && g.gcb.TransparentColor != NO_TRANSPARENT_COLOR;
        const int delay = g.hasGcb ? g.gcb.DelayTime * 10 : 0;
        const uint8_t disposal = g.hasGcb ? NormalisedDisposal(g.gcb.DisposalMode, i - 1) : 0;
        auto field = [&](const char* name, long ours, long theirs) {
            if (ours != theirs) diff << "image " << i << " " << name << ": parser " << ours << ", giflib " << theirs << "\n";
        };
        field("left", r.left, g.left);
        field("top", r.top, g.top);
        field("width", r.width, g.width);
        field("height", r.height, g.height);
        field("delay", r.delay, delay);
        field("disposal", r.disposal, disposal);
        field("transparent", r.transparent, transparent ? 1 : 0);
        if (transparent) field("transIndex", r.transIndex, g.gcb.TransparentColor);
    }
    return diff.str();
}

TEST(GifCorpus, ParserAgreesWithGiflib) {
    const char* root = std::getenv("ANIGIF_CORPUS");
    if (!root || !*root) GTEST_SKIP() << "ANIGIF_CORPUS is not set";
    ASSERT_TRUE(fs::is_directory(root)) << root;

    int compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext != ".gif") continue;
        const std::string rel = fs::relative(entry.path(), root).generic_string();
        const Bytes bytes = ReadFile(entry.path());
        if (!support::DecodeWithGiflib(bytes).ok) continue;
        ++compared;
        EXPECT_EQ(Compare(bytes), "") << rel;
    }
    EXPECT_GT(compared, 0) << "no GIF in the corpus that giflib accepts";
    std::cout << "compared " << compared << " files with giflib\n";
}

}  // namespace
}  // namespace anigif
