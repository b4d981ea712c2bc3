// Every prefix of a few multi-frame streams: a cut inside an image's data keeps
// that image (its span stops at the end of the stream), a cut before its
// code-size byte does not, and nothing before the cut changes.

#include <gtest/gtest.h>

#include "gif/GifParser.h"
#include "tests/gif/GifFixture.h"

namespace anigif {
namespace {

using test::Bytes;
using test::GifBuilder;
using test::StateFor;

// Image data of several sub-blocks; the parser never looks inside them.
const Bytes kData = {0x03, 0x11, 0x22, 0x33, 0x02, 0x44, 0x55, 0x01, 0x66, 0x00};

GifBuilder WithGlobalTable() {
    GifBuilder b;
    b.Header("GIF89a", 20, 20, 0x81)                  // global table of 4 colours
        .ColourTable(4)
        .Netscape(0)
        .Gce(0x04, 10)
        .Image(0, 0, 10, 10, 0x00, kData)              // image 1: global table
        .Comment("cut me")
        .Gce(0x09, 20, 3)
        .Image(5, 5, 10, 10, 0x82, kData)              // image 2: local table of 8 colours
        .Gce(0x0C, 30)
        .Image(2, 3, 4, 5, 0x00, kData)                // image 3
        .Trailer();
    return b;
}

GifBuilder LocalTablesOnly() {
    GifBuilder b;
    b.Header("GIF87a", 4, 4, 0x00)                     // no global table
        .Image(0, 0, 4, 4, 0xC0, kData)                // interlaced, local table of 2 colours
        .Raw({0x00})                                   // a stray zero
        .Image(1, 1, 2, 2, 0x87, kData)                // local table of 256 colours
        .Image(0, 0, 1, 1, 0x80, {0x02, 0x44, 0x01, 0x00})
        .Trailer();
    return b;
}

class TruncationTest : public testing::TestWithParam<int> {};

TEST_P(TruncationTest, EveryPrefixKeepsTheFramesItHolds) {
    const GifBuilder b = GetParam() == 0 ? WithGlobalTable() : LocalTablesOnly();
    const Bytes& full = b.Get();
    GifState whole = StateFor(full);
    ASSERT_EQ(ParseGif(whole), static_cast<int32_t>(b.Images().size()));

    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        SCOPED_TRACE(cut);
        GifState gif = StateFor(Bytes(full.begin(), full.begin() + static_cast<long>(cut)));
        const int32_t n = ParseGif(gif);
        int32_t expected = 0;
        for (const auto& m : b.Images()) expected += m.codeSize < cut ? 1 : 0;
        ASSERT_EQ(n, expected);
        if (n == 0) continue;
        ASSERT_EQ(gif.FrameTable.UBound(), n);
        for (int32_t i = 1; i <= n; ++i) {
            const auto& m = b.Images()[static_cast<std::size_t>(i - 1)];
            const FrameRecord& r = gif.FrameTable(i);
            const FrameRecord& w = whole.FrameTable(i);
            EXPECT_EQ(r.left, w.left);
            EXPECT_EQ(r.top, w.top);
            EXPECT_EQ(r.width, w.width);
            EXPECT_EQ(r.height, w.height);
            EXPECT_EQ(r.delay, w.delay);
            EXPECT_EQ(r.disposal, w.disposal);
            EXPECT_EQ(r.transparent, w.transparent);
            EXPECT_EQ(r.palette, w.palette);
            EXPECT_EQ(r.position, w.position);
            EXPECT_EQ(gif.FrameSpans(i).start, static_cast<int32_t>(m.separator) + 1);
            const std::size_t spanEnd = std::min(m.end, cut);
            EXPECT_EQ(gif.FrameSpans(i).length, static_cast<int32_t>(spanEnd - m.separator));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(GifParser, TruncationTest, testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "GlobalTable" : "LocalTablesOnly"; });

}  // namespace
}  // namespace anigif
