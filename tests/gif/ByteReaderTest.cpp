// The reader's end-of-stream behaviour, which the parser's policies rest on.

#include "gif/ByteReader.h"

#include <gtest/gtest.h>

#include "base/AniError.h"
#include "tests/gif/GifFixture.h"

namespace anigif {
namespace {

using test::Bytes;
using test::StateFor;

// Runs `read` and expects the reader error with its exact number, source and text.
template <typename F>
void ExpectEndOfFile(F&& read) {
    try {
        read();
        ADD_FAILURE() << "no error raised";
    } catch (const AniError& e) {
        EXPECT_EQ(e.number(), 53);
        EXPECT_EQ(e.source(), "ReadGifFile");
        EXPECT_EQ(e.description(), "End of File");
    }
}

TEST(ByteReader, ReadBytesDeliversZerosWithoutMovingWhenShort) {
    const Bytes six = {'G', 'I', 'F', '8', '9', 'a'};
    for (std::size_t size = 0; size <= 6; ++size) {
        SCOPED_TRACE(size);
        GifState gif = StateFor(Bytes(six.begin(), six.begin() + static_cast<long>(size)));
        gif.ReadPos = 1;
        ReadBytes(gif, 6);
        ASSERT_EQ(gif.readBuffer.LBound(), 0);
        ASSERT_EQ(gif.readBuffer.UBound(), 5);
        const Bytes expected = size == 6 ? six : Bytes(6, 0);
        EXPECT_EQ(gif.readBuffer.Vector(), expected);
        EXPECT_EQ(gif.ReadPos, size == 6 ? 7 : 1);
    }
}

TEST(ByteReader, ReadBytesOfZeroEndsLikeAReadPastTheEnd) {
    GifState gif = StateFor({0x01, 0x02});
    gif.ReadPos = 1;
    ExpectEndOfFile([&] { ReadBytes(gif, 0); });
    EXPECT_EQ(gif.ReadPos, 1);
}

TEST(ByteReader, ByteAndWordRaiseAtTheEndAndLeaveTheCursor) {
    GifState gif = StateFor({0x34, 0x12, 0x7F});
    gif.ReadPos = 1;
    EXPECT_EQ(ReadWord(gif), 0x1234);
    EXPECT_EQ(gif.ReadPos, 3);
    ExpectEndOfFile([&] { ReadWord(gif); });  // exactly one byte left
    EXPECT_EQ(gif.ReadPos, 3);
    EXPECT_EQ(ReadByte(gif), 0x7F);
    EXPECT_EQ(gif.ReadPos, 4);
    ExpectEndOfFile([&] { ReadByte(gif); });
    EXPECT_EQ(gif.ReadPos, 4);
    gif.ReadPos = 1000;  // a cursor far past the end, as a skip can leave it
    ExpectEndOfFile([&] { ReadByte(gif); });
    ExpectEndOfFile([&] { ReadWord(gif); });
}

TEST(ByteReader, WordIsUnsigned) {
    GifState gif = StateFor({0xFF, 0xFF});
    gif.ReadPos = 1;
    EXPECT_EQ(ReadWord(gif), 65535);
}

struct SkipCase {
    const char* name;
    Bytes bytes;
    int32_t expectedPos;
};

// Cases print by their name.
void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class SkipSubBlocksTest : public testing::TestWithParam<SkipCase> {};

TEST_P(SkipSubBlocksTest, StopsAfterTheTerminatorOrPastTheEnd) {
    GifState gif = StateFor(GetParam().bytes);
    gif.ReadPos = 1;
    SkipSubBlocks(gif);
    EXPECT_EQ(gif.ReadPos, GetParam().expectedPos);
}

INSTANTIATE_TEST_SUITE_P(
    ByteReader, SkipSubBlocksTest,
    testing::Values(
        // A lone terminator: one step.
        SkipCase{"JustTerminator", {0x00, 0x3B}, 2},
        // Two sub-blocks (2 and 1 data bytes), terminator, then the next block.
        SkipCase{"TwoBlocks", {0x02, 0xAA, 0xBB, 0x01, 0xCC, 0x00, 0x3B}, 7},
        // A block of 5 announced with only 2 data bytes present: 6 past the size
        // byte, plus the terminator step, from a stream of 3 bytes.
        SkipCase{"RunsPastTheEnd", {0x05, 0xAA, 0xBB}, 8},
        // The chain ends exactly at the last byte, the terminator missing.
        SkipCase{"TerminatorMissing", {0x01, 0xAA}, 4},
        // Nothing left at all.
        SkipCase{"Empty", {}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ByteReader, ColourTableOfSizeFieldSevenReads768Bytes) {
    Bytes bytes;
    for (int i = 0; i < 256; ++i) bytes.insert(bytes.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i ^ 0x5A)});
    bytes.push_back(0x3B);
    GifState gif = StateFor(bytes);
    gif.ReadPos = 1;
    ReadColourTable(gif, 0, 8);
    EXPECT_EQ(gif.ReadPos, 769);
    EXPECT_EQ(gif.colourTables(256, 0), 256);
    EXPECT_EQ(gif.colourTables(0, 0), 0x00FF5A);
    EXPECT_EQ(gif.colourTables(1, 0), 0x01FE5B);
    EXPECT_EQ(gif.colourTables(255, 0), 0xFF00A5);
}

// Every table size, each entry read from its own three bytes, the table the
// last bytes of the stream (nothing after it may be read).
TEST(ByteReader, EveryTableSizeReadsEachEntryFromItsBytes) {
    for (int sizeIndex = 1; sizeIndex <= 8; ++sizeIndex) {
        SCOPED_TRACE(sizeIndex);
        const int colours = 1 << sizeIndex;
        Bytes bytes;
        for (int i = 0; i < 3 * colours; ++i) bytes.push_back(static_cast<uint8_t>(i * 7 + 3));
        GifState gif = StateFor(bytes);
        gif.ReadPos = 1;
        ReadColourTable(gif, 0, sizeIndex);
        EXPECT_EQ(gif.ReadPos, 3 * colours + 1);
        for (int e = 0; e < colours; ++e)
            ASSERT_EQ(gif.colourTables(e, 0), bytes[3 * e] << 16 | bytes[3 * e + 1] << 8 | bytes[3 * e + 2]) << e;
        for (int e = colours; e < 256; ++e) ASSERT_EQ(gif.colourTables(e, 0), 0) << e;
        EXPECT_EQ(gif.colourTables(256, 0), colours);
    }
}

TEST(ByteReader, LaterTablesKeepEarlierOnesAndSmallTablesLeaveTheRestZero) {
    // Table 1: 2 colours; table 2: 4 colours.
    GifState gif = StateFor({0x10, 0x20, 0x30, 0x40, 0x50, 0x60,
                             1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    gif.ReadPos = 1;
    ReadColourTable(gif, 1, 1);
    ReadColourTable(gif, 2, 2);
    EXPECT_EQ(gif.colourTables.UBound(2), 2);
    for (int e = 0; e <= 256; ++e) EXPECT_EQ(gif.colourTables(e, 0), 0) << e;  // no global table read
    EXPECT_EQ(gif.colourTables(0, 1), 0x102030);
    EXPECT_EQ(gif.colourTables(1, 1), 0x405060);
    EXPECT_EQ(gif.colourTables(2, 1), 0);
    EXPECT_EQ(gif.colourTables(256, 1), 2);
    EXPECT_EQ(gif.colourTables(3, 2), 0x0A0B0C);
    EXPECT_EQ(gif.colourTables(256, 2), 4);
}

TEST(ByteReader, ColourTableThatDoesNotFitRaisesAndLeavesTheTableZero) {
    GifState gif = StateFor({0x10, 0x20, 0x30, 0x40, 0x50});  // 5 of the 6 bytes
    gif.ReadPos = 1;
    ExpectEndOfFile([&] { ReadColourTable(gif, 0, 1); });
    EXPECT_EQ(gif.ReadPos, 1);
    ASSERT_EQ(gif.colourTables.UBound(2), 0);
    EXPECT_EQ(gif.colourTables(0, 0), 0);
    EXPECT_EQ(gif.colourTables(256, 0), 0);
}

}  // namespace
}  // namespace anigif
