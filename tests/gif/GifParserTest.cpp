// ParseGif over small hand-made streams: what it records per frame and how it
// treats the stream's structure, its extensions and its faults.

#include "gif/GifParser.h"

#include <gtest/gtest.h>

#include "tests/gif/GifFixture.h"

namespace anigif {
namespace {

using test::Bytes;
using test::GifBuilder;
using test::StateFor;

struct Parsed {
    GifState gif;
    int32_t count = 0;
};

Parsed Parse(const Bytes& bytes) {
    Parsed p{StateFor(bytes)};
    p.count = ParseGif(p.gif);
    return p;
}

// One image of 1x1 after a 2-colour global table, behind the given signature.
Bytes WithSignature(std::string_view signature) {
    return GifBuilder().Header(signature).ColourTable(2).Image(0, 0, 1, 1).Trailer().Get();
}

TEST(GifParser, SignatureIsComparedWithoutRegardToCase) {
    struct Case {
        std::string_view signature;
        int32_t frames;
    };
    for (const Case& c : {Case{"GIF89a", 1}, Case{"GIF87a", 1}, Case{"GIF87A", 1}, Case{"gif89a", 1},
                          Case{"gIf89A", 1}, Case{"GIF88a", 0}, Case{"GIF89b", 0}, Case{"JFIF89", 0}}) {
        SCOPED_TRACE(c.signature);
        EXPECT_EQ(Parse(WithSignature(c.signature)).count, c.frames);
    }
}

TEST(GifParser, StreamsShorterThanASignatureAreRejected) {
    const Bytes full = WithSignature("GIF89a");
    for (std::size_t size = 0; size < 6; ++size) {
        Parsed p = Parse(Bytes(full.begin(), full.begin() + static_cast<long>(size)));
        EXPECT_EQ(p.count, 0) << size;
        EXPECT_TRUE(p.gif.FrameTable.Empty());
    }
}

TEST(GifParser, ImageSizeIsTheFramesExtentNotTheLogicalScreen) {
    Parsed p = Parse(GifBuilder()
                         .Header("GIF89a", 100, 100, 0x80)  // 100x100 screen, 2-colour global table
                         .ColourTable(2)
                         .Image(10, 20, 40, 30)  // the only image: 40x30 at (10, 20)
                         .Trailer()
                         .Get());
    ASSERT_EQ(p.count, 1);
    EXPECT_EQ(p.gif.imageInfo.width, 50);
    EXPECT_EQ(p.gif.imageInfo.height, 50);
}

TEST(GifParser, ExtentIsTheLargestRightAndBottomEdgeOverAllFrames) {
    Parsed p = Parse(GifBuilder()
                         .Header("GIF89a", 10, 10)
                         .ColourTable(2)
                         .Image(0, 0, 5, 60)   // bottom edge 60
                         .Image(70, 2, 3, 3)   // right edge 73
                         .Image(1, 1, 1, 1)
                         .Trailer()
                         .Get());
    ASSERT_EQ(p.count, 3);
    EXPECT_EQ(p.gif.imageInfo.width, 73);
    EXPECT_EQ(p.gif.imageInfo.height, 60);
}

TEST(GifParser, LoopCountComesFromNetscapeInAnyCaseAndOnlyFromThere) {
    struct Case {
        const char* name;
        Bytes extension;
        int32_t loops;
        bool counted;  // a loop block was read: a start of -1 does not survive
    };
    const Case cases[] = {
        {"Netscape", GifBuilder().Netscape(7).Get(), 7, true},
        {"Forever", GifBuilder().Netscape(0).Get(), 0, true},
        {"LowerCase", GifBuilder().Application("netscape2.0", 9).Get(), 9, true},
        {"Unsigned", GifBuilder().Netscape(0xFFFF).Get(), 65535, true},
        {"None", {}, 0, false},
        {"OtherIdentifier", GifBuilder().Application("ANIMEXTS1.0", 5).Get(), 0, false},
        {"LaterBlockWins", GifBuilder().Netscape(3).Netscape(4).Get(), 4, true},
        // NETSCAPE2.0 whose first sub-block holds 5 bytes: skipped whole, no count.
        {"FirstSubBlockNotThree",
         GifBuilder().Raw({0x21, 0xFF, 0x0B}).Raw({'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'})
             .Raw({0x05, 0x01, 0x06, 0x00, 0x2C, 0x3B})  // a 5-byte block whose bytes mimic a separator
             .Raw({0x00})
             .Get(),
         0, false},
        // A shorter identifier that merely starts like it.
        {"ShortIdentifier", GifBuilder().Application("NETSCAPE", 5).Get(), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifBuilder b;
        b.Header().ColourTable(2);
        Bytes bytes = b.Get();
        bytes.insert(bytes.end(), c.extension.begin(), c.extension.end());
        const Bytes image = GifBuilder().Image(0, 0, 1, 1).Trailer().Get();
        bytes.insert(bytes.end(), image.begin(), image.end());
        Parsed p = Parse(bytes);
        EXPECT_EQ(p.count, 1);
        EXPECT_EQ(p.gif.imageInfo.loops, c.loops);

        // Only a loop block writes the count, so a caller can tell "none" from 0.
        Parsed marked{StateFor(bytes)};
        marked.gif.imageInfo.loops = -1;
        ASSERT_EQ(ParseGif(marked.gif), 1);
        EXPECT_EQ(marked.gif.imageInfo.loops, c.counted ? c.loops : -1);
    }
}

struct GceCase {
    const char* name;
    uint8_t packed;
    uint16_t delay;
    bool onFirstImage;
    uint8_t disposal;
    int32_t delayMs;
    uint8_t transparent;
    uint8_t transIndex;
};

// Cases print by their name.
void PrintTo(const GceCase& c, std::ostream* os) { *os << c.name; }

class GraphicControlTest : public testing::TestWithParam<GceCase> {};

TEST_P(GraphicControlTest, FieldsAreNormalisedIntoTheRecord) {
    const GceCase& c = GetParam();
    GifBuilder b;
    b.Header().ColourTable(2);
    if (!c.onFirstImage) b.Image(0, 0, 1, 1);
    const std::size_t gceAt = b.Size();
    b.Gce(c.packed, c.delay, 144).Image(0, 0, 1, 1).Trailer();
    Parsed p = Parse(b.Get());
    const int32_t n = c.onFirstImage ? 1 : 2;
    ASSERT_EQ(p.count, n);
    const FrameRecord& r = p.gif.FrameTable(n);
    EXPECT_EQ(r.disposal, c.disposal);
    EXPECT_EQ(r.delay, c.delayMs);
    EXPECT_EQ(r.transparent, c.transparent);
    EXPECT_EQ(r.transIndex, c.transIndex);
    EXPECT_EQ(r.position, static_cast<int32_t>(gceAt) + 1);
}

INSTANTIATE_TEST_SUITE_P(
    GifParser, GraphicControlTest,
    testing::Values(
        // packed: bits 2-4 disposal, bit 1 user input, bit 0 transparency flag
        GceCase{"Disposal1", 0x04, 10, true, 1, 100, 0, 0},
        GceCase{"Disposal2", 0x08, 10, false, 2, 100, 0, 0},
        // Restoring the first image returns to the empty picture before it.
        GceCase{"RestorePreviousOnFirstImage", 0x0C, 10, true, 3, 100, 0, 0},
        GceCase{"RestorePreviousOnSecondImage", 0x0C, 10, false, 3, 100, 0, 0},
        GceCase{"Disposal4", 0x10, 0, false, 0, 0, 0, 0},
        GceCase{"Disposal7", 0x1C, 0, false, 0, 0, 0, 0},
        GceCase{"LongestDelay", 0x00, 0xFFFF, true, 0, 655350, 0, 0},
        GceCase{"Transparent", 0x01, 5, true, 0, 50, 1, 144},
        GceCase{"UserInputIgnored", 0x06, 5, true, 1, 50, 0, 0},
        // Without the flag the index byte is not taken.
        GceCase{"IndexWithoutFlag", 0x00, 5, true, 0, 50, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GifParser, PendingExtensionRules) {
    GifBuilder b;
    b.Header().ColourTable(2);
    b.Gce(0x04, 1, 0);                // replaced by the next one before any image
    const std::size_t second = b.Size();
    b.Gce(0x09, 2, 7);                // disposal 2, transparent index 7: this one counts
    b.Image(0, 0, 1, 1);              // image 1
    const std::size_t third = b.Size();
    b.Gce(0x08, 3, 0);
    b.Raw({0x21, 0x01, 0x0C, 0, 0, 0, 0, 1, 0, 1, 0, 8, 8, 0, 0})  // plain text extension header block
        .Raw({0x02, 'h', 'i', 0x00});                              // its text, terminator
    b.Comment("between");
    b.Image(0, 0, 1, 1);              // image 2: still takes the extension before the text
    b.Image(0, 0, 1, 1);              // image 3: no extension of its own
    b.Trailer();
    Parsed p = Parse(b.Get());
    ASSERT_EQ(p.count, 3);
    const FrameRecord& r1 = p.gif.FrameTable(1);
    EXPECT_EQ(r1.position, static_cast<int32_t>(second) + 1);
    EXPECT_EQ(r1.delay, 20);
    EXPECT_EQ(r1.disposal, 2);
    EXPECT_EQ(r1.transparent, 1);
    EXPECT_EQ(r1.transIndex, 7);
    const FrameRecord& r2 = p.gif.FrameTable(2);
    EXPECT_EQ(r2.position, static_cast<int32_t>(third) + 1);
    EXPECT_EQ(r2.delay, 30);
    EXPECT_EQ(r2.disposal, 2);
    const FrameRecord& r3 = p.gif.FrameTable(3);
    EXPECT_EQ(r3.position, p.gif.FrameSpans(3).start);
    EXPECT_EQ(r3.delay, 0);
    EXPECT_EQ(r3.disposal, 0);
    EXPECT_EQ(r3.transparent, 0);
}

// Extensions are skipped by their own block sizes, whatever size they give:
// the frames after them stay, and a graphic control extension gives the
// fields its block holds (the transparent index is the fourth byte, so a
// shorter block is never transparent).
struct ExtensionSizeCase {
    const char* name;
    Bytes blocks;  // between the global table and the trailer
    int32_t frames;
    int32_t withExtension;  // the frame the graphic control extension belongs to; 0: none
    uint8_t disposal;
    int32_t delayMs;
    uint8_t transparent;
    uint8_t transIndex;
};
void PrintTo(const ExtensionSizeCase& c, std::ostream* os) { *os << c.name; }

class ExtensionSizeTest : public testing::TestWithParam<ExtensionSizeCase> {};

TEST_P(ExtensionSizeTest, FramesAndFields) {
    const ExtensionSizeCase& c = GetParam();
    GifBuilder b;
    b.Header().ColourTable(2);
    const std::size_t blocksAt = b.Size();
    Bytes bytes = b.Get();
    bytes.insert(bytes.end(), c.blocks.begin(), c.blocks.end());
    bytes.push_back(0x3B);
    Parsed p = Parse(bytes);
    ASSERT_EQ(p.count, c.frames);
    if (c.withExtension == 0) return;
    const FrameRecord& r = p.gif.FrameTable(c.withExtension);
    EXPECT_EQ(r.disposal, c.disposal);
    EXPECT_EQ(r.delay, c.delayMs);
    EXPECT_EQ(r.transparent, c.transparent);
    EXPECT_EQ(r.transIndex, c.transIndex);
    EXPECT_NE(r.position, p.gif.FrameSpans(c.withExtension).start) << "the frame keeps its extension";
    EXPECT_EQ(p.gif.GifBytes(r.position), 0x21);
    EXPECT_GT(r.position, static_cast<int32_t>(blocksAt));
}

// One 1x1 image (descriptor, code size 2, data 02 44 01 00).
Bytes OneImage() { return GifBuilder().Image(0, 0, 1, 1).Get(); }

Bytes Blocks(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    GifParser, ExtensionSizeTest,
    testing::Values(
        // 21 FF 00: no identifier; the 00 after it is a stray zero.
        ExtensionSizeCase{"ApplicationSize0BeforeTheImage", Blocks({{0x21, 0xFF, 0x00, 0x00}, OneImage()}), 1, 0, 0, 0, 0, 0},
        ExtensionSizeCase{"ApplicationSize0BetweenFrames",
                          Blocks({OneImage(), {0x21, 0xFF, 0x00, 0x00}, OneImage(), OneImage()}), 3, 0, 0, 0, 0, 0},
        // 21 F9 00, terminator: no fields at all.
        ExtensionSizeCase{"ControlSize0", Blocks({{0x21, 0xF9, 0x00, 0x00}, OneImage()}), 1, 1, 0, 0, 0, 0},
        // Packed 0x0D (disposal 3, transparency flag) alone: no delay, no index, so not transparent.
        ExtensionSizeCase{"ControlSize1", Blocks({OneImage(), {0x21, 0xF9, 0x01, 0x0D, 0x00}, OneImage()}), 2, 2,
                          3, 0, 0, 0},
        // Packed and delay (100 ms), then the terminator; the images after it stay.
        ExtensionSizeCase{"ControlSize3",
                          Blocks({OneImage(), {0x21, 0xF9, 0x03, 0x09, 0x0A, 0x00, 0x00}, OneImage(), OneImage()}),
                          3, 2, 2, 100, 0, 0},
        ExtensionSizeCase{"ControlSize4", Blocks({{0x21, 0xF9, 0x04, 0x05, 0x0A, 0x00, 0x03, 0x00}, OneImage()}), 1,
                          1, 1, 100, 1, 3},
        // A fifth byte (0x77) after the fields is skipped with the block, not taken for a sub-block.
        ExtensionSizeCase{"ControlSize5",
                          Blocks({{0x21, 0xF9, 0x05, 0x05, 0x0A, 0x00, 0x03, 0x77, 0x00}, OneImage(), OneImage()}), 2,
                          1, 1, 100, 1, 3},
        // A block that claims 6 bytes but holds 4 takes the next image's separator with it,
        // as any reader that goes by the sizes does; the stream ends there.
        ExtensionSizeCase{"ControlClaimsMoreThanItHolds",
                          Blocks({OneImage(), {0x21, 0xF9, 0x06, 0x05, 0x0A, 0x00, 0x03, 0x00}, OneImage()}), 1, 0, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GifParser, RecordsGeometrySpansAndColourTables) {
    GifBuilder b;
    b.Header("GIF89a", 8, 8, 0x00);  // no global colour table
    b.Image(1, 2, 3, 4, 0x81);       // local table of 4 colours
    b.Raw({0x00, 0x00});             // stray zeros between blocks
    b.Image(65535, 0, 65535, 1, 0x80 | 0x40);  // interlaced, local table of 2 colours
    b.Trailer();
    Parsed p = Parse(b.Get());
    ASSERT_EQ(p.count, 2);
    const FrameRecord& r1 = p.gif.FrameTable(1);
    EXPECT_EQ(r1.left, 1);
    EXPECT_EQ(r1.top, 2);
    EXPECT_EQ(r1.width, 3);
    EXPECT_EQ(r1.height, 4);
    EXPECT_EQ(r1.palette, 1);
    EXPECT_EQ(p.gif.FrameTable(2).palette, 2);
    EXPECT_EQ(p.gif.FrameTable(2).left, 65535);
    EXPECT_EQ(p.gif.activePalette, 2);
    EXPECT_EQ(p.gif.imageInfo.width, 131070);
    EXPECT_EQ(p.gif.imageInfo.height, 6);
    for (int i = 1; i <= 2; ++i) {
        const auto& m = b.Images()[static_cast<std::size_t>(i - 1)];
        EXPECT_EQ(p.gif.FrameSpans(i).start, static_cast<int32_t>(m.separator) + 1);
        EXPECT_EQ(p.gif.FrameSpans(i).length, static_cast<int32_t>(m.end - m.separator));
    }
    // Table 0 stays zero without a global table; the local ones are 1 and 2.
    EXPECT_EQ(p.gif.colourTables(256, 0), 0);
    EXPECT_EQ(p.gif.colourTables(256, 1), 4);
    EXPECT_EQ(p.gif.colourTables(256, 2), 2);
    EXPECT_EQ(p.gif.colourTables(1, 1), 0x414243);  // colour 1 of a local table: (0x41, 0x42, 0x43)
}

TEST(GifParser, FrameSpansGrowByFiveAndFrameTableEndsAtTheCount) {
    for (int images : {1, 9, 10, 11, 14, 15, 16}) {
        GifBuilder b;
        b.Header().ColourTable(2);
        for (int i = 0; i < images; ++i) b.Image(0, 0, 1, 1);
        b.Trailer();
        Parsed p = Parse(b.Get());
        SCOPED_TRACE(images);
        ASSERT_EQ(p.count, images);
        EXPECT_EQ(p.gif.FrameTable.LBound(), 1);
        EXPECT_EQ(p.gif.FrameTable.UBound(), images);
        EXPECT_EQ(p.gif.FrameSpans.LBound(), 1);
        EXPECT_EQ(p.gif.FrameSpans.UBound(), images < 10 ? 10 : images < 15 ? 15 : 20);
    }
}

struct StatusCase {
    const char* name;
    Bytes bytes;
    int32_t frames;
};

// Cases print by their name.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class BadInputTest : public testing::TestWithParam<StatusCase> {};

TEST_P(BadInputTest, GivesAClearCount) {
    Parsed p = Parse(GetParam().bytes);
    EXPECT_EQ(p.count, GetParam().frames);
    if (p.count > 0) {
        EXPECT_EQ(p.gif.FrameTable.UBound(), p.count);
    }
}

Bytes TwoImagesThen(std::initializer_list<uint8_t> tail) {
    return GifBuilder().Header().ColourTable(2).Image(0, 0, 1, 1).Image(0, 0, 1, 1).Raw(tail).Get();
}

INSTANTIATE_TEST_SUITE_P(
    GifParser, BadInputTest,
    testing::Values(
        StatusCase{"Empty", {}, 0},
        StatusCase{"BadSignature", GifBuilder().Header("GIF90a").ColourTable(2).Image(0, 0, 1, 1).Get(), 0},
        StatusCase{"HeaderOnly", GifBuilder().Header().Get(), 0},
        StatusCase{"GlobalTableCut", GifBuilder().Header("GIF89a", 1, 1, 0x87).ColourTable(100).Get(), 0},
        StatusCase{"TrailerBeforeAnyImage", GifBuilder().Header().ColourTable(2).Netscape(0).Trailer().Get(), 0},
        // An image with no colour table anywhere rejects the whole stream,
        // the good image with a local table before it included.
        StatusCase{"NoColourTableAtAll",
                   GifBuilder().Header("GIF89a", 1, 1, 0x00).Image(0, 0, 1, 1, 0x80).Image(0, 0, 1, 1).Trailer()
                       .Get(),
                   0},
        // An application extension with block size 0 ends at that zero; the 03 after it starts
        // no block and ends the parse there, the frames before it standing.
        StatusCase{"ApplicationBlockSizeZero", TwoImagesThen({0x21, 0xFF, 0x00, 0x03, 0x01, 0x05, 0x00, 0x00}), 2},
        StatusCase{"UnknownBlockEndsTheParse", TwoImagesThen({0x99, 0x2C}), 2},
        StatusCase{"NoTrailer", TwoImagesThen({}), 2},
        StatusCase{"ExtensionCutAfterItsLabel", TwoImagesThen({0x21, 0xF9}), 2},
        StatusCase{"LargestDescriptor",
                   GifBuilder().Header().ColourTable(2).Image(65535, 65535, 65535, 65535).Trailer().Get(), 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GifParser, TheFrameCountStopsAt32767) {
    GifBuilder b;
    b.Header().ColourTable(2);
    for (int i = 0; i < 32768; ++i) b.Image(0, 0, 1, 1);
    b.Trailer();
    Parsed p = Parse(b.Get());
    EXPECT_EQ(p.count, 32767);
    EXPECT_EQ(p.gif.FrameTable.UBound(), 32767);
    EXPECT_GE(p.gif.FrameSpans.UBound(), 32767);
    EXPECT_EQ(p.gif.FrameSpans(32767).start, static_cast<int32_t>(b.Images()[32766].separator) + 1);
}

}  // namespace
}  // namespace anigif
