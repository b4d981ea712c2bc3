// The LZW decoder against giflib on the same bytes: every pixel giflib
// delivers must come out the same, and the count of pixels reached must be
// giflib's once the data is cut back to the whole sub-blocks giflib reads.
// Over the shared corpus (every image of every file, damaged ones included)
// and over generated streams: every code size giflib takes, random code
// sequences full of codes past the table, deferred clears, full tables, cuts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "gif/LzwDecoder.h"
#include "tests/gif/LzwOracle.h"

namespace anigif::test {
namespace {

LzwDecoder& Decoder() {
    static LzwDecoder decoder;
    return decoder;
}

LzwResult DecodeStreamOrder(const uint8_t* data, std::size_t size, int width, int height, Bytes& pixels) {
    pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xA5);
    return Decoder().Decode(data, size, {pixels.data(), width, width, height, false});
}

// Both decoders on one image's data; failures name `what`. False when giflib
// does not take the image (code sizes 9 and more).
bool ExpectSameAsGiflib(const uint8_t* data, std::size_t size, int width, int height, const std::string& what) {
    const GiflibPixels g = GiflibDecode(data, size, width, height);
    Bytes ours;
    const LzwResult full = DecodeStreamOrder(data, size, width, height, ours);
    const std::size_t total = ours.size();
    EXPECT_LE(full.pixels, total) << what;
    for (std::size_t i = full.pixels; i < total; ++i) {
        if (ours[i] != 0) {
            ADD_FAILURE() << what << ": unreached pixel " << i << " is " << int(ours[i]) << ", not 0";
            break;
        }
    }
    EXPECT_EQ(full.status == LzwStatus::Complete, full.pixels == total) << what;

    // Bottom-up rows with room between them, and interlaced ones: the same
    // rows where they belong, the same count, nothing written between rows.
    for (const bool interlaced : {false, true}) {
        constexpr int kPad = 3;
        const std::ptrdiff_t stride = width + kPad;
        Bytes memory(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0xC3);
        uint8_t* top = memory.data() + (height - 1) * stride;
        const LzwResult r = Decoder().Decode(data, size, {top, -stride, width, height, interlaced});
        EXPECT_EQ(r.pixels, full.pixels) << what << (interlaced ? ", interlaced" : ", bottom-up");
        EXPECT_EQ(r.status, full.status) << what;
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = top - y * stride;
            const std::size_t s = static_cast<std::size_t>(StreamRow(y, height, interlaced)) * static_cast<std::size_t>(width);
            if (!std::equal(row, row + width, ours.begin() + static_cast<long>(s)) ||
                std::any_of(row + width, row + stride, [](uint8_t v) { return v != 0xC3; })) {
                ADD_FAILURE() << what << (interlaced ? ", interlaced" : ", bottom-up") << ": row " << y;
                break;
            }
        }
    }
    if (!g.opened) return false;

    EXPECT_GE(full.pixels, g.delivered) << what;
    const auto diff = std::mismatch(g.pixels.begin(), g.pixels.begin() + static_cast<long>(g.delivered), ours.begin());
    EXPECT_EQ(diff.first - g.pixels.begin(), static_cast<long>(g.delivered))
        << what << ": first differing pixel of " << g.delivered << " giflib delivered";

    // giflib drops a sub-block that the bytes cut short; without it both stop at the same pixel.
    const std::size_t whole = WholeBlocks(data, size);
    const LzwResult cut = whole == size ? full : DecodeStreamOrder(data, whole, width, height, ours);
    EXPECT_EQ(cut.pixels, g.delivered) << what << " (status " << int(cut.status) << ")";
    return true;
}

TEST(LzwAgainstGiflib, EveryImageOfTheCorpus) {
    const char* root = std::getenv("ANIGIF_CORPUS");
    if (!root || !*root) GTEST_SKIP() << "ANIGIF_CORPUS is not set";
    int images = 0, compared = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".gif") continue;
        if (entry.file_size() > (std::uintmax_t{16} << 20)) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int index = 0;
        for (const ImageData& im : Images(bytes)) {
            const std::string what = entry.path().string() + " image " + std::to_string(index++);
            if (std::size_t(im.width) * std::size_t(im.height) == 0 ||
                std::size_t(im.width) * std::size_t(im.height) > (std::size_t{1} << 24))
                continue;
            ++images;
            if (ExpectSameAsGiflib(bytes.data() + im.offset, im.size, im.width, im.height, what)) ++compared;
        }
    }
    EXPECT_GT(images, 100);
    EXPECT_GT(compared, images / 2);
}

// Random indices below 1 << bits, with runs, so that long strings occur too.
Bytes Indices(std::mt19937& rng, std::size_t n, int bits) {
    Bytes v(n);
    const unsigned colours = 1u << std::min(bits, 8);
    for (std::size_t i = 0; i < n;) {
        const uint8_t c = static_cast<uint8_t>(rng() % colours);
        for (std::size_t run = 1 + rng() % 12; run > 0 && i < n; --run) v[i++] = c;
    }
    return v;
}

TEST(LzwAgainstGiflib, EncodedImagesAtEveryCodeSize) {
    std::mt19937 rng(11);
    struct Shape {
        int width, height, blockSize;
        bool deferClear;
    };
    const Shape shapes[] = {{1, 1, 255, false}, {7, 3, 255, false}, {64, 64, 255, false}, {300, 200, 255, false},
                            {300, 200, 255, true}, {97, 211, 1, false}, {129, 130, 37, true}, {400, 300, 255, false}};
    for (int minSize = 0; minSize <= 8; ++minSize) {
        for (const Shape& s : shapes) {
            const Bytes want = Indices(rng, std::size_t(s.width) * std::size_t(s.height), minSize);
            const Bytes data = PackCodes(minSize, EncodeCodes(minSize, want, s.deferClear), s.blockSize);
            const std::string what = "code size " + std::to_string(minSize) + ", " + std::to_string(s.width) + "x" +
                                     std::to_string(s.height) + (s.deferClear ? ", deferred clear" : "");
            ASSERT_TRUE(ExpectSameAsGiflib(data.data(), data.size(), s.width, s.height, what));
            Bytes ours;
            EXPECT_EQ(DecodeStreamOrder(data.data(), data.size(), s.width, s.height, ours).status, LzwStatus::Complete);
            EXPECT_EQ(ours, want) << what;
        }
    }
}

// Codes drawn at random from the interesting kinds: literals, codes in the
// table, the next free code, codes past it, clears and now and then an end
// code. Most such streams are damaged somewhere; giflib's reading of them is
// the reference up to where it stops.
std::vector<int> RandomCodes(std::mt19937& rng, int minSize, std::size_t n) {
    const int clear = 1 << minSize;
    std::vector<int> codes;
    int running = clear + 2, width = minSize + 1;
    for (std::size_t i = 0; i < n; ++i) {
        const int limit = 1 << width;
        const int next = running - 1;  // the code a decoder adds next, roughly
        int code;
        const unsigned pick = rng() % 64;
        if (pick == 0) {
            code = rng() % 32 == 0 ? clear + 1 : clear;
        } else if (pick < 5) {
            code = static_cast<int>(rng() % static_cast<unsigned>(limit));  // often past the table
        } else if (pick < 14) {
            code = next;
        } else if (pick < 34) {
            code = static_cast<int>(rng() % static_cast<unsigned>(clear));
        } else {
            code = clear + 2 + static_cast<int>(rng() % static_cast<unsigned>(std::max(1, next - clear - 2)));
        }
        code = std::min(code, limit - 1);
        codes.push_back(code);
        if (code == clear) {
            running = clear + 2;
            width = minSize + 1;
        } else if (running < 4097 && ++running > (1 << width) && width < 12) {
            ++width;
        }
    }
    return codes;
}

TEST(LzwAgainstGiflib, RandomCodeStreams) {
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        const int minSize = static_cast<int>(rng() % 9);
        const std::size_t n = 1 + rng() % (round % 10 == 0 ? 6000 : 300);
        Bytes data = PackCodes(minSize, RandomCodes(rng, minSize, n), 1 + static_cast<int>(rng() % 255));
        if (rng() % 4 == 0) data.resize(1 + rng() % data.size());  // cut anywhere
        const int width = 1 + static_cast<int>(rng() % 64), height = 1 + static_cast<int>(rng() % 64);
        ASSERT_TRUE(ExpectSameAsGiflib(data.data(), data.size(), width, height, "round " + std::to_string(round)));
        if (HasFailure()) return;
    }
}

TEST(LzwAgainstGiflib, FullTableWithoutClearAndCodesPastIt) {
    // 4096 entries and then codes read at 12 bits with the table as it is;
    // then a clear and a fresh table.
    std::mt19937 rng(3);
    const Bytes indices = Indices(rng, 40000, 8);
    std::vector<int> codes = EncodeCodes(8, indices, true);
    codes.pop_back();  // the end code
    codes.push_back(256);
    for (int c : EncodeCodes(8, Bytes(indices.begin(), indices.begin() + 20000))) codes.push_back(c);
    const Bytes data = PackCodes(8, codes);
    ASSERT_TRUE(ExpectSameAsGiflib(data.data(), data.size(), 300, 200, "full table"));
}

TEST(LzwAgainstGiflib, CutAtEveryByteOfASmallFrame) {
    std::mt19937 rng(5);
    const Bytes indices = Indices(rng, 24 * 20, 4);
    for (int blockSize : {255, 16, 3}) {
        const Bytes data = PackCodes(4, EncodeCodes(4, indices), blockSize);
        for (std::size_t n = 0; n <= data.size(); ++n) {
            ASSERT_TRUE(n == 0 || ExpectSameAsGiflib(data.data(), n, 24, 20,
                                                     "cut at " + std::to_string(n) + " of blocks of " +
                                                         std::to_string(blockSize)));
        }
    }
}

}  // namespace
}  // namespace anigif::test
