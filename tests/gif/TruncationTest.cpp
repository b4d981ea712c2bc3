// Every prefix of a few multi-frame streams: a cut inside an image's data keeps
// that image (its span stops at the end of the stream), a cut before its
// code-size byte does not, and nothing before the cut changes. A parse that
// stops after frame 1 and goes on later ends, at every cut, as the whole
// parse does.

#include <gtest/gtest.h>

#include <tuple>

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

// The loop count after frame 1, and the extent reached only by a later frame:
// what a parse stopped after frame 1 does not know yet.
GifBuilder LoopCountAfterFrameOne() {
    GifBuilder b;
    b.Header("GIF89a", 8, 8, 0x80)                    // global table of 2 colours
        .ColourTable(2)
        .Image(0, 0, 8, 8, 0x00, kData)                // image 1: the logical screen
        .Netscape(7)
        .Image(1, 1, 2, 2, 0x00, kData)                // image 2
        .Gce(0x08, 40)
        .Image(6, 3, 9, 12, 0x81, kData)               // image 3: past the screen, local table of 4
        .Trailer();
    return b;
}

GifBuilder Fixture(int which) {
    return which == 0 ? WithGlobalTable() : which == 1 ? LocalTablesOnly() : LoopCountAfterFrameOne();
}

class TruncationTest : public testing::TestWithParam<int> {};

TEST_P(TruncationTest, EveryPrefixKeepsTheFramesItHolds) {
    const GifBuilder b = Fixture(GetParam());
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

// At every cut of `full`: the parse stopped after frame 1, checked by the
// walk that keeps nothing, then taken up again, ends as the whole parse.
void ExpectSplitParseAsWhole(const Bytes& full) {
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Bytes prefix(full.begin(), full.begin() + static_cast<long>(cut));
        GifState whole = StateFor(prefix);
        const int32_t n = ParseGif(whole);

        GifState split = StateFor(prefix);
        const int32_t first = ParseGifFirstFrame(split);
        if (split.parseRest.stopped) {
            // Frame 1 whole, and the stream known to hold more.
            ASSERT_EQ(first, 1);
            ASSERT_EQ(split.FrameTable.UBound(), 1);
            EXPECT_EQ(split.FrameTable(1).width, whole.FrameTable(1).width);
            EXPECT_EQ(split.FrameSpans(1).length, whole.FrameSpans(1).length);
            // A walk that keeps nothing knows whether the rest rejects the stream.
            EXPECT_EQ(RestRejectsStream(split), n == 0);
            EXPECT_TRUE(split.parseRest.stopped);
            split.ReadPos = 0;  // the cursor is the parser's own in between
            EXPECT_EQ(ContinueParse(split), n);
        } else {
            EXPECT_EQ(first, n);
            EXPECT_FALSE(RestRejectsStream(split));
            EXPECT_EQ(ContinueParse(split), n) << "nothing left to walk";
        }
        ASSERT_EQ(split.FrameTable.Empty(), whole.FrameTable.Empty());
        if (!whole.FrameTable.Empty()) {
            ASSERT_EQ(split.FrameTable.UBound(), whole.FrameTable.UBound());
            for (int32_t i = 1; i <= whole.FrameTable.UBound(); ++i) {
                const FrameRecord& r = split.FrameTable(i);
                const FrameRecord& w = whole.FrameTable(i);
                EXPECT_EQ(std::tie(r.left, r.top, r.width, r.height, r.delay, r.palette, r.position, r.transIndex,
                                   r.transparent, r.disposal),
                          std::tie(w.left, w.top, w.width, w.height, w.delay, w.palette, w.position, w.transIndex,
                                   w.transparent, w.disposal))
                    << "frame " << i;
            }
        }
        ASSERT_EQ(split.FrameSpans.UBound(), whole.FrameSpans.UBound());
        for (long i = 1; i <= whole.FrameSpans.UBound(); ++i) {
            EXPECT_EQ(split.FrameSpans(i).start, whole.FrameSpans(i).start) << "span " << i;
            EXPECT_EQ(split.FrameSpans(i).length, whole.FrameSpans(i).length) << "span " << i;
        }
        EXPECT_EQ(split.colourTables.Empty(), whole.colourTables.Empty());
        if (!whole.colourTables.Empty()) {
            ASSERT_EQ(split.colourTables.UBound(2), whole.colourTables.UBound(2));
            for (long t = 0; t <= whole.colourTables.UBound(2); ++t)
                for (long e = 0; e <= 256; ++e) ASSERT_EQ(split.colourTables(e, t), whole.colourTables(e, t));
        }
        EXPECT_EQ(split.activePalette, whole.activePalette);
        EXPECT_EQ(split.imageInfo.width, whole.imageInfo.width);
        EXPECT_EQ(split.imageInfo.height, whole.imageInfo.height);
        EXPECT_EQ(split.imageInfo.loops, whole.imageInfo.loops);
    }
}

TEST_P(TruncationTest, AParseStoppedAfterFrameOneEndsAsTheWholeParse) {
    const GifBuilder b = Fixture(GetParam());
    ExpectSplitParseAsWhole(b.Get());
}

TEST(GifParser, AnImageWithoutATableRejectsTheSplitParseToo) {
    // The image without any table after the stop (image 3), and before it (image 2).
    for (const int tableless : {3, 2}) {
        SCOPED_TRACE(tableless);
        GifBuilder b;
        b.Header("GIF89a", 4, 4, 0x00)                                    // no global table
            .Image(0, 0, 4, 4, 0x80, kData)                               // local table of 2 colours
            .Image(1, 1, 2, 2, tableless == 2 ? 0x00 : 0x81, kData)       // local table of 4 colours, or none
            .Netscape(2)
            .Image(0, 0, 1, 1, tableless == 3 ? 0x00 : 0x80, kData)       // none, or 2 colours
            .Image(0, 0, 1, 1, 0x80, kData)
            .Trailer();
        GifState whole = StateFor(b.Get());
        ASSERT_EQ(ParseGif(whole), 0);
        ExpectSplitParseAsWhole(b.Get());
    }
}

INSTANTIATE_TEST_SUITE_P(GifParser, TruncationTest, testing::Values(0, 1, 2), [](const auto& info) {
    return info.param == 0 ? "GlobalTable" : info.param == 1 ? "LocalTablesOnly" : "LoopCountAfterFrameOne";
});

}  // namespace
}  // namespace anigif
