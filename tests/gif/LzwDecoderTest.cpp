// The LZW decoder on hand-made image data, for what giflib cannot check:
// code sizes 9..11, a last sub-block the stream cuts short, floods of clear
// codes, where the pixels land (interlace, strides) and what is left outside,
// indices past a frame's table written as 0.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "gif/LzwDecoder.h"
#include "tests/gif/LzwOracle.h"

namespace anigif::test {
namespace {

struct Decoded {
    LzwResult result;
    Bytes pixels;
};

Decoded Decode(const Bytes& data, int width, int height, bool interlaced = false) {
    static LzwDecoder decoder;
    Decoded d;
    d.pixels.assign(static_cast<std::size_t>(width * height), 0xA5);
    d.result = decoder.Decode(data.data(), data.size(), {d.pixels.data(), width, width, height, interlaced});
    return d;
}

struct Fixture {
    const char* name;
    Bytes data;  // code size byte, sub-blocks
    int width, height;
    LzwStatus status;
    uint64_t pixels;
    Bytes want;  // every pixel of the image
};

TEST(LzwDecoder, HandMadeStreams) {
    const Fixture fixtures[] = {
        {"code size 9",
         {0x09,                                            // minimum code size 9: clear 512, end 513, 10-bit codes
          0x07, 0x00, 0x1E, 0x90, 0x80, 0x80, 0x01, 0x02,  // clear, 7, 9, 514 (= 7 9), end
          0x00},                                           // terminator
         2, 2, LzwStatus::Complete, 4, {7, 9, 7, 9}},
        {"code size 11",
         {0x0B,                                                  // clear 2048, end 2049, 12-bit codes from the start
          0x08, 0x00, 0x18, 0x00, 0x02, 0x20, 0x80, 0x01, 0x08,  // clear, 1, 2, 2050 (= 1 2), end
          0x00},
         2, 2, LzwStatus::Complete, 4, {1, 2, 1, 2}},
        {"code size 10, a literal past 8 bits keeps its low byte",
         {0x0A,                                      // clear 1024, 11-bit codes
          0x06, 0x00, 0x64, 0x49, 0x01, 0x02, 0x08,  // clear, 300, 5, end
          0x00},
         2, 1, LzwStatus::Complete, 2, {300 & 0xFF, 5}},
        {"code size 2",
         {0x02,                    // clear 4, end 5, 3-bit codes, 4-bit after the third code
          0x03, 0x8C, 0x3C, 0x05,  // clear, 1, 2, 6 (= 1 2), 3, end
          0x00},
         5, 1, LzwStatus::Complete, 5, {1, 2, 1, 2, 3}},
        {"the last sub-block claims 10 bytes, 3 are there",
         {0x02, 0x0A, 0x8C, 0x3C, 0x05},  // the same codes; the stream ends inside the block
         5, 1, LzwStatus::Complete, 5, {1, 2, 1, 2, 3}},
        {"the stream ends inside a code",
         {0x02, 0x0A, 0x8C},  // clear, 1, and two bits of the next code
         5, 1, LzwStatus::DataEnded, 1, {1, 0, 0, 0, 0}},
        {"the terminator comes before the last pixel",
         {0x02, 0x01, 0x8C, 0x00, 0x01, 0x3C},  // one byte (clear, 1), the terminator, bytes after it
         5, 1, LzwStatus::DataEnded, 1, {1, 0, 0, 0, 0}},
        {"an end code before the last pixel",
         {0x02, 0x03, 0x8C, 0x3C, 0x05, 0x00},  // 5 pixels, then the end code, in a 4 x 2 image
         4, 2, LzwStatus::EndCode, 5, {1, 2, 1, 2, 3, 0, 0, 0}},
        {"codes after the last pixel",
         {0x02, 0x03, 0x8C, 0x3C, 0x05, 0x00},  // 5 pixels for a 3 x 1 image
         3, 1, LzwStatus::Complete, 3, {1, 2, 1}},
        {"a first code that names no string",
         {0x02, 0x01, 0x3C, 0x00},  // clear, 7 (no table entry, no previous string)
         2, 1, LzwStatus::BadCode, 0, {0, 0}},
        {"code size 12",
         {0x0C, 0x02, 0x00, 0x10, 0x00},  // a clear code of 4096 does not fit 12 bits
         2, 1, LzwStatus::BadCodeSize, 0, {0, 0}},
        {"no bytes at all", {}, 2, 1, LzwStatus::DataEnded, 0, {0, 0}},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const Decoded d = Decode(f.data, f.width, f.height);
        EXPECT_EQ(d.result.status, f.status);
        EXPECT_EQ(d.result.pixels, f.pixels);
        EXPECT_EQ(d.pixels, f.want);
    }
}

TEST(LzwDecoder, CodeSizesPastEightRoundTrip) {
    // Long enough for the codes to reach 12 bits and the table to fill.
    std::mt19937 rng(9);
    for (int minSize = 9; minSize <= 11; ++minSize) {
        for (bool deferClear : {false, true}) {
            Bytes want(120 * 90);
            for (auto& v : want) v = static_cast<uint8_t>(rng() % 3 == 0 ? rng() : want.size() % 7);
            const Decoded d = Decode(PackCodes(minSize, EncodeCodes(minSize, want, deferClear)), 120, 90);
            EXPECT_EQ(d.result.status, LzwStatus::Complete) << minSize;
            EXPECT_EQ(d.pixels, want) << minSize;
        }
    }
}

TEST(LzwDecoder, AFloodOfClearCodesDecodesWhatFollows) {
    std::vector<int> codes(300000, 256);  // clears only, 9 bits each
    const Bytes want = {1, 2, 3, 1, 2, 3, 1, 2};
    for (int c : EncodeCodes(8, want)) codes.push_back(c);
    const Decoded d = Decode(PackCodes(8, codes), 4, 2);
    EXPECT_EQ(d.result.status, LzwStatus::Complete);
    EXPECT_EQ(d.pixels, want);
}

TEST(LzwDecoder, InterlacedRowsLandInPassOrder) {
    // 3 x 11: stream row s holds index s in every pixel.
    constexpr int kW = 3, kH = 11;
    Bytes stream;
    for (int s = 0; s < kH; ++s) stream.insert(stream.end(), kW, static_cast<uint8_t>(s));
    const Decoded d = Decode(PackCodes(4, EncodeCodes(4, stream)), kW, kH, true);
    ASSERT_EQ(d.result.status, LzwStatus::Complete);
    const int order[kH] = {0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9};  // image rows in stream order
    for (int s = 0; s < kH; ++s) {
        EXPECT_EQ(StreamRow(order[s], kH, true), s);
        EXPECT_EQ(d.pixels[static_cast<std::size_t>(order[s] * kW)], s) << "stream row " << s;
    }
    for (int r = 0; r < kH; ++r) EXPECT_EQ(StreamRow(r, kH, false), r);

    // Cut after the first two passes: the rest, whichever rows, is 0.
    Bytes cut = PackCodes(4, EncodeCodes(4, Bytes(stream.begin(), stream.begin() + 3 * kW)));
    const Decoded part = Decode(cut, kW, kH, true);
    EXPECT_EQ(part.result.pixels, 3u * kW);
    for (int r = 0; r < kH; ++r)
        EXPECT_EQ(part.pixels[static_cast<std::size_t>(r * kW)], StreamRow(r, kH, true) < 3 ? StreamRow(r, kH, true) : 0);
}

// A frame whose code size is larger than its table: the indices past the
// table come out as 0 in the decode itself, wherever the strings holding
// them are copied on from (rows, across rows, the arena), and so does the
// index 2 of a code further past the table when the table stops before it.
TEST(LzwDecoder, IndicesPastTheColoursComeOutAsZero) {
    std::mt19937 rng(18);
    for (const uint32_t colours : {0u, 2u, 3u, 40u, 128u, 255u}) {
        for (const int width : {7, 300}) {
            for (const bool interlaced : {false, true}) {
                const int height = 23;
                Bytes raw(static_cast<std::size_t>(width * height));
                for (std::size_t i = 0; i < raw.size(); ++i)
                    raw[i] = rng() % 4 == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(i / 5 % 7 * 37);
                const Bytes data = PackCodes(8, EncodeCodes(8, raw));
                const Decoded plain = Decode(data, width, height, interlaced);
                ASSERT_EQ(plain.result.status, LzwStatus::Complete);
                Bytes want = plain.pixels;
                for (auto& v : want) v = v < colours ? v : 0;
                Bytes got(raw.size(), 0xA5);
                static LzwDecoder decoder;
                const LzwResult r = decoder.Decode(data.data(), data.size(),
                                                   {got.data(), width, width, height, interlaced, true, colours});
                EXPECT_EQ(r.pixels, raw.size());
                EXPECT_EQ(got, want) << colours << " colours, " << width << " wide" << (interlaced ? ", interlaced" : "");
            }
        }
    }
    // Code size 2: clear, 1, then 7 while 6 is the next code: the previous
    // string and index 2, which a two-colour table does not have.
    const Bytes damaged = PackCodes(2, {4, 1, 7, 5});
    for (const auto& [colours, want] : std::vector<std::pair<uint32_t, Bytes>>{{256, {1, 1, 2}}, {2, {1, 1, 0}}}) {
        Bytes got(3, 0xA5);
        static LzwDecoder decoder;
        decoder.Decode(damaged.data(), damaged.size(), {got.data(), 3, 3, 1, false, true, colours});
        EXPECT_EQ(got, want) << colours << " colours";
    }
}

// Strings are written a block of 8 at a time; nothing outside the image's
// rows may change, at any width, either row order, cut or whole.
TEST(LzwDecoder, WritesOnlyInsideItsRows) {
    std::mt19937 rng(4);
    for (int width = 1; width <= 19; ++width) {
        for (int bottomUp = 0; bottomUp < 2; ++bottomUp) {
            const int height = 1 + static_cast<int>(rng() % 9);
            Bytes want(static_cast<std::size_t>(width * height));
            for (auto& v : want) v = static_cast<uint8_t>(rng() % 3);  // long strings
            Bytes data = PackCodes(2, EncodeCodes(2, want));
            const bool cut = rng() % 2;
            if (cut) data.resize(data.size() / 2);
            constexpr int kPad = 11;
            const int stride = width + kPad;
            Bytes memory(static_cast<std::size_t>(stride * (height + 2)), 0xEE);
            uint8_t* top = memory.data() + stride + (bottomUp ? (height - 1) * stride : 0);
            static LzwDecoder decoder;
            const LzwResult r = decoder.Decode(data.data(), data.size(), {top, bottomUp ? -stride : stride, width, height, false});
            for (int y = 0; y < height; ++y) {
                const uint8_t* row = top + (bottomUp ? -stride : stride) * y;
                for (int x = 0; x < width; ++x) {
                    const uint64_t at = static_cast<uint64_t>(y * width + x);
                    ASSERT_EQ(row[x], at < r.pixels ? want[at] : 0) << width << " wide, (" << x << ", " << y << ")";
                }
            }
            std::size_t outside = 0;
            for (int y = 0; y < height + 2; ++y)
                for (int x = 0; x < stride; ++x) {
                    const bool inside = y >= 1 && y <= height && x < width;
                    outside += !inside && memory[static_cast<std::size_t>(y * stride + x)] != 0xEE;
                }
            EXPECT_EQ(outside, 0u) << width << " wide" << (cut ? ", cut" : "");
            EXPECT_EQ(r.status == LzwStatus::Complete, !cut) << width;
        }
    }
}

}  // namespace
}  // namespace anigif::test
