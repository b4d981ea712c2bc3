// The encoder: the stream layout and the compressor byte for byte where the
// result is fixed by hand, and giflib decoding its output back to exactly the
// indices it was given everywhere else.

#include "gif/GifEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <tuple>
#include <random>

#include "base/AniError.h"
#include "tests/gif/GifFixture.h"
#include "tests/support/GiflibDecode.h"
#include "tests/gif/LzwTrace.h"

namespace anigif {
namespace {

using test::Bytes;

// An 8-bit bottom-up strip as the frame builder keeps it: rows padded to 4 bytes.
struct Strip {
    int32_t width, height, stride;
    Bytes bits;
    Strip(int32_t w, int32_t h, uint8_t background = 0xEE)
        : width(w), height(h), stride((8 * w + 31) / 32 * 4),
          bits(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h), background) {}
    // Image row y (0 = top) is memory row height - 1 - y.
    uint8_t& At(int32_t x, int32_t y) {
        return bits[static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(x)];
    }
    PixelView View() const { return {bits.data(), stride, height}; }
};

// The frame's indices in display order, as a decoder gives them.
Bytes FrameIndices(Strip& s, int32_t position, int32_t width, int32_t height) {
    Bytes out;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) out.push_back(s.At(position + x, y));
    return out;
}

std::array<int32_t, 257> GreyTable(int32_t count) {
    std::array<int32_t, 257> t{};
    for (int32_t i = 0; i < count && i < 256; ++i) t[static_cast<std::size_t>(i)] = i << 16 | (255 - i) << 8 | (i * 3 & 0xFF);
    t[256] = count;
    return t;
}

FrameRecord Frame(int32_t position, int32_t width, int32_t height) {
    FrameRecord r;
    r.position = position;
    r.width = width;
    r.height = height;
    return r;
}

Bytes Tail(const Bytes& b, std::size_t n) { return Bytes(b.end() - static_cast<long>(n), b.end()); }

TEST(GifEncoder, OnePixelFrameIs799Bytes) {
    Strip s(1, 1);
    s.At(0, 0) = 0;
    const auto table = GreyTable(2);
    const Bytes out = EncodeFrameStream(s.View(), Frame(0, 1, 1), table.data());
    ASSERT_EQ(out.size(), 799u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 13),
              (Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x87, 0, 0}));
    EXPECT_EQ(Bytes(out.begin() + 13, out.begin() + 19), (Bytes{0x00, 0xFF, 0x00, 0x01, 0xFE, 0x03}));
    for (std::size_t i = 19; i < 781; ++i) ASSERT_EQ(out[i], 0) << i;
    // Descriptor, code size 8, codes 256 0 257 at 9 bits, terminator, trailer.
    EXPECT_EQ(Tail(out, 18), (Bytes{0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0x08, 0x04, 0x00, 0x01, 0x04, 0x04, 0x00, 0x3B}));
}

TEST(GifEncoder, TransparentFrameCarriesAnExtensionBeforeTheDescriptor) {
    Strip s(3, 2);
    FrameRecord r = Frame(0, 3, 2);
    r.transparent = 1;
    r.transIndex = 0xA7;
    const auto table = GreyTable(256);
    const Bytes out = EncodeFrameStream(s.View(), r, table.data());
    EXPECT_EQ(Bytes(out.begin() + 781, out.begin() + 789), (Bytes{0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0xA7, 0x00}));
    EXPECT_EQ(out[789], 0x2C);
    EXPECT_EQ(out[799], 0x08);
    const auto decoded = support::DecodeWithGiflib(out);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.images[0].gcb.TransparentColor, 0xA7);
    EXPECT_EQ(decoded.images[0].gcb.DelayTime, 0);
    EXPECT_EQ(decoded.images[0].gcb.DisposalMode, DISPOSAL_UNSPECIFIED);
}

TEST(GifEncoder, ColourTableIsAlways768BytesWithUnusedEntriesZero) {
    Strip s(2, 2);
    std::array<int32_t, 257> table{};
    table[0] = 0x112233;
    table[3] = 0xAABBCC;
    table[4] = 0x445566;  // beyond the count: not written
    table[256] = 4;
    const Bytes out = EncodeFrameStream(s.View(), Frame(0, 2, 2), table.data());
    EXPECT_EQ(out[10], 0x87);
    EXPECT_EQ(Bytes(out.begin() + 13, out.begin() + 16), (Bytes{0x11, 0x22, 0x33}));
    EXPECT_EQ(Bytes(out.begin() + 22, out.begin() + 25), (Bytes{0xAA, 0xBB, 0xCC}));
    for (std::size_t i = 25; i < 781; ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(out[781], 0x2C);
}

TEST(GifEncoder, ColourCountOutsideATableIsHeldToIt) {
    Strip s(1, 1);
    for (int32_t count : {-5, 0, 300}) {
        std::array<int32_t, 257> table;
        table.fill(0x00FFFFFF);
        table[256] = count;
        const Bytes out = EncodeFrameStream(s.View(), Frame(0, 1, 1), table.data());
        ASSERT_EQ(out.size(), 799u) << count;
        EXPECT_EQ(out[13], count > 0 ? 0xFF : 0x00);
        EXPECT_EQ(out[780], count > 0 ? 0xFF : 0x00);
    }
}

TEST(GifEncoder, SixteenPixelsOfOneColourGiveRunsOfOneToFive) {
    for (const auto& [w, h] : {std::pair{16, 1}, std::pair{4, 4}, std::pair{2, 8}}) {
        Strip s(w + 3, h + 2, 0x01);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) s.At(3 + x, y) = 0x5C;
        const Bytes data = CompressIndices(s.View(), 3, w, h);
        EXPECT_EQ(data, test::PackFixedWidth({256, 0x5C, 258, 259, 260, 261, 0x5C, 257}, 9)) << w << "x" << h;
    }
}

TEST(GifEncoder, SubBlocksHold254BytesAndTheLastOneTheRest) {
    // n distinct pixels give n + 2 codes of 9 bits: 222 -> 252 bytes, 223 -> 254, 224 -> 255.
    struct Case {
        int pixels;
        std::vector<int> blocks;
    };
    for (const Case& c : {Case{222, {252}}, Case{223, {254}}, Case{224, {254, 1}}}) {
        Strip s(c.pixels, 1);
        for (int x = 0; x < c.pixels; ++x) s.At(x, 0) = static_cast<uint8_t>(x);
        const Bytes data = CompressIndices(s.View(), 0, c.pixels, 1);
        const test::LzwTrace t = test::TraceLzw(data);
        EXPECT_TRUE(t.framingOk) << c.pixels;
        EXPECT_EQ(t.blockLengths, c.blocks) << c.pixels;
        EXPECT_TRUE(t.codesOk);
        EXPECT_EQ(t.pixels, FrameIndices(s, 0, c.pixels, 1));
    }
}

TEST(GifEncoder, FullCodeSpaceSendsAClearAtTwelveBitsAndStartsOverAtNine) {
    std::mt19937 rng(42);
    Strip s(200, 100);
    for (auto& b : s.bits) b = static_cast<uint8_t>(rng());
    const Bytes data = CompressIndices(s.View(), 0, 200, 100);
    const test::LzwTrace t = test::TraceLzw(data);
    ASSERT_TRUE(t.framingOk);
    ASSERT_TRUE(t.codesOk);
    EXPECT_EQ(t.pixels, FrameIndices(s, 0, 200, 100));
    int clears = 0;
    for (std::size_t k = 1; k < t.codes.size(); ++k) {
        if (t.codes[k].code != 256) continue;
        ++clears;
        // The table was full: the code before the clear made entry 4095 on the
        // decoder's side, and both went out at 12 bits; then 9 bits again.
        EXPECT_EQ(t.codes[k].nextCode, 4096);
        EXPECT_EQ(t.codes[k].width, 12);
        EXPECT_EQ(t.codes[k - 1].width, 12);
        EXPECT_EQ(t.codes[k - 1].nextCode, 4095);
        ASSERT_LT(k + 2, t.codes.size());
        EXPECT_EQ(t.codes[k + 1].width, 9);
        EXPECT_EQ(t.codes[k + 2].nextCode, 258);
    }
    EXPECT_GE(clears, 3);  // 20000 random pixels fill the table several times
    // Widths grow right after entries 512, 1024 and 2048 are made.
    for (const auto& c : t.codes) {
        const int expected = c.nextCode < 512 ? 9 : c.nextCode < 1024 ? 10 : c.nextCode < 2048 ? 11 : 12;
        ASSERT_EQ(c.width, expected) << c.code;
    }
}

TEST(GifEncoder, EmptyFrameIsAValidEmptyImage) {
    Strip s(4, 4);
    for (const auto& [w, h] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{0, 0}}) {
        EXPECT_EQ(CompressIndices(s.View(), 0, w, h), test::PackFixedWidth({256, 257}, 9));
    }
    EXPECT_EQ(CompressIndices(PixelView{nullptr, 0, 0}, 0, 0, 0), test::PackFixedWidth({256, 257}, 9));
}

TEST(GifEncoder, FrameOutsideTheViewIsRefused) {
    Strip s(5, 3);  // stride 8
    const auto table = GreyTable(2);
    EXPECT_THROW(CompressIndices(s.View(), 4, 5, 1), AniError);   // past the stride
    EXPECT_THROW(CompressIndices(s.View(), 0, 1, 4), AniError);   // taller than the strip
    EXPECT_THROW(CompressIndices(s.View(), -1, 1, 1), AniError);
    EXPECT_THROW(CompressIndices(PixelView{nullptr, 8, 3}, 0, 1, 1), AniError);
    EXPECT_THROW(EncodeFrameStream(s.View(), Frame(0, 1, 1), nullptr), AniError);
    FrameRecord huge = Frame(0, 65535, 65535);
    EXPECT_THROW(EncodeFrameStream(s.View(), huge, table.data()), AniError);
    EXPECT_NO_THROW(CompressIndices(s.View(), 3, 5, 3));  // padding columns are inside the view
}

// Random frames of many shapes, each placed inside a wider and taller strip,
// encoded and decoded by giflib.
TEST(GifEncoder, GiflibDecodesEveryFrameToItsIndices) {
    struct Case {
        const char* name;
        int32_t width, height;
        int colours;          // random indices below this; 1 = one colour
        int32_t stripWidth, stripHeight, position;
    };
    const Case cases[] = {
        {"OnePixel", 1, 1, 256, 1, 1, 0},
        {"Row", 300, 1, 256, 300, 1, 0},
        {"Column", 1, 300, 256, 1, 300, 0},
        {"Odd", 17, 13, 7, 17, 13, 0},
        {"Flat", 64, 64, 1, 64, 64, 0},
        {"TwoColours", 120, 90, 2, 120, 90, 0},
        {"Noise", 256, 256, 256, 256, 256, 0},  // does not compress, resets often
        {"FewColoursLarge", 500, 400, 4, 500, 400, 0},
        {"NarrowerAndShorter", 37, 21, 256, 140, 60, 55},
        {"AtTheRightEdge", 30, 10, 16, 93, 12, 63},
    };
    std::mt19937 rng(1234);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Strip s(c.stripWidth, c.stripHeight);
        for (auto& b : s.bits) b = static_cast<uint8_t>(rng());  // around the frame: anything
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x)
                s.At(c.position + x, y) = static_cast<uint8_t>(c.colours == 1 ? 9 : rng() % static_cast<unsigned>(c.colours));
        const auto table = GreyTable(256);
        const FrameRecord rec = Frame(c.position, c.width, c.height);
        const Bytes out = EncodeFrameStream(s.View(), rec, table.data());
        const auto decoded = support::DecodeWithGiflib(out);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        ASSERT_EQ(decoded.images.size(), 1u);
        const auto& img = decoded.images[0];
        EXPECT_EQ(decoded.screenWidth, c.width);
        EXPECT_EQ(decoded.screenHeight, c.height);
        EXPECT_EQ(img.width, c.width);
        EXPECT_EQ(img.height, c.height);
        EXPECT_EQ(img.indices, FrameIndices(s, c.position, c.width, c.height));
        EXPECT_FALSE(img.hasGcb);
        ASSERT_EQ(img.colours.size(), 768u);
        EXPECT_EQ(img.colours[3 * 200], 200);
        EXPECT_EQ(img.colours[3 * 200 + 1], 55);
        // The compressor alone gives the same data the stream carries.
        const Bytes data = CompressIndices(s.View(), c.position, c.width, c.height);
        EXPECT_EQ(data, Bytes(out.begin() + 792, out.end() - 1));
        EXPECT_EQ(test::TraceLzw(data).pixels, img.indices);
    }
}

// The shortcut for runs of one index against the plain per-pixel loop: the
// same bytes, and they decode back to the frame.
void ExpectSameAsPixelByPixel(Strip& s, int32_t position, int32_t width, int32_t height) {
    const Bytes fast = CompressIndices(s.View(), position, width, height);
    const Bytes plain = CompressIndicesPixelByPixel(s.View(), position, width, height);
    ASSERT_EQ(fast.size(), plain.size());
    ASSERT_TRUE(fast == plain) << "first difference at byte "
                               << (std::mismatch(fast.begin(), fast.end(), plain.begin()).first - fast.begin());
    const test::LzwTrace t = test::TraceLzw(fast);
    ASSERT_TRUE(t.framingOk);
    ASSERT_TRUE(t.codesOk);
    ASSERT_TRUE(t.pixels == FrameIndices(s, position, width, height));
}

// Pixels in a run of one index from the first pixel when the code space
// fills: the k-th code sent covers k pixels and makes code 257 + k, so 4095
// is made after 3838 codes and the clear comes with the 3839th.
constexpr int32_t kRunAt4095 = 3838 * 3839 / 2;
constexpr int32_t kRunAtClear = 3839 * 3840 / 2;

TEST(GifEncoder, OneRunOfEveryLengthAroundTheFullTableIsUnchanged) {
    for (const uint8_t c : {uint8_t{0}, uint8_t{255}, uint8_t{0x5C}}) {
        for (const int32_t base : {kRunAt4095, kRunAtClear, 2 * kRunAtClear}) {
            for (int32_t d = -2; d <= 2; ++d) {
                SCOPED_TRACE(testing::Message() << int{c} << " run of " << base + d);
                Strip s(base + d, 1, c);
                ExpectSameAsPixelByPixel(s, 0, base + d, 1);
            }
        }
    }
}

TEST(GifEncoder, RunsThatFillTheTableAtEveryPointAreUnchanged) {
    // 3000 noise pixels leave some 800 codes free; runs of 1 .. 3200 then end
    // before, at, and after the pixel that fills the table, then more noise.
    std::mt19937 rng(77);
    Bytes noise(3000), after(40);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    for (auto& b : after) b = static_cast<uint8_t>(rng());
    for (const uint8_t c : {uint8_t{0}, uint8_t{255}}) {
        for (int32_t run = 1; run <= 3200; ++run) {
            SCOPED_TRACE(testing::Message() << int{c} << " run of " << run);
            const int32_t w = 3000 + run + 40;
            Strip s(w, 1);
            for (int32_t x = 0; x < 3000; ++x) s.At(x, 0) = noise[static_cast<std::size_t>(x)];
            for (int32_t x = 0; x < run; ++x) s.At(3000 + x, 0) = c;
            for (int32_t x = 0; x < 40; ++x) s.At(3000 + run + x, 0) = after[static_cast<std::size_t>(x)];
            ExpectSameAsPixelByPixel(s, 0, w, 1);
        }
    }
}

TEST(GifEncoder, WideFramesOfOneIndexAreUnchanged) {
    // Runs go on across rows; 512 rows of 16384 pass the first clear mid-row.
    for (const auto& [w, h, c] : {std::tuple{16384, 16, 0}, std::tuple{16384, 16, 255}, std::tuple{16384, 512, 0},
                                  std::tuple{16383, 517, 9}, std::tuple{1, 70000, 0}, std::tuple{3, 9000, 255}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h << " of " << c);
        Strip s(w + 5, h, static_cast<uint8_t>(c));
        ExpectSameAsPixelByPixel(s, 2, w, h);
    }
}

TEST(GifEncoder, AlternatingAndRandomRunsAreUnchanged) {
    std::mt19937 rng(2024);
    struct Case {
        int32_t width, height;
        int maxRun;
        std::vector<uint8_t> indices;
    };
    const Case cases[] = {
        {1000, 300, 5000, {0, 255}},
        {777, 500, 20000, {0, 1}},
        {4096, 64, 300, {0, 255, 7}},
        {500, 500, 3, {0, 1, 2}},
        {256, 256, 1, {}},            // noise: no runs at all
        {640, 480, 40, {}},           // runs of any index
        {1024, 1024, 100000, {0, 0, 0, 17}},
        {300, 200, 8, {0}},           // all zero but with short breaks below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " runs to " << c.maxRun);
        Strip s(c.width, c.height);
        uint8_t index = 0;
        int32_t left = 0;
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                if (left == 0) {
                    index = c.indices.empty() ? static_cast<uint8_t>(rng())
                                              : c.indices[rng() % c.indices.size()];
                    left = 1 + static_cast<int32_t>(rng() % static_cast<unsigned>(c.maxRun));
                    if (c.indices.size() == 1 && rng() % 2 == 0) index = static_cast<uint8_t>(rng());
                }
                s.At(x, y) = index;
                --left;
            }
        }
        ExpectSameAsPixelByPixel(s, 0, c.width, c.height);
        // Same frame from inside a wider strip, and through giflib.
        ExpectSameAsPixelByPixel(s, 1, c.width - 1, c.height - 1);
        const auto table = GreyTable(256);
        const Bytes out = EncodeFrameStream(s.View(), Frame(0, c.width, c.height), table.data());
        const auto decoded = support::DecodeWithGiflib(out);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        ASSERT_EQ(decoded.images.size(), 1u);
        EXPECT_TRUE(decoded.images[0].indices == FrameIndices(s, 0, c.width, c.height));
    }
}

TEST(GifEncoder, GiflibDecodesALongRunOfOneIndex) {
    Strip s(16384, 16, 0);
    s.At(100, 3) = 4;
    s.At(16383, 15) = 255;
    const auto table = GreyTable(256);
    const Bytes out = EncodeFrameStream(s.View(), Frame(0, 16384, 16), table.data());
    const auto decoded = support::DecodeWithGiflib(out);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.images.size(), 1u);
    EXPECT_TRUE(decoded.images[0].indices == FrameIndices(s, 0, 16384, 16));
    ExpectSameAsPixelByPixel(s, 0, 16384, 16);
}

}  // namespace
}  // namespace anigif
