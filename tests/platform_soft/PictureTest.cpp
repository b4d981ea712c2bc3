// The picture loader: GIFs made here with giflib's encoder, decoded back and
// rendered, the way the player renders its rewrapped frames.

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "gif/GifEncoder.h"
#include "gif/LzwDecoder.h"
#include "platform/Picture.h"
#include "tests/gif/LzwOracle.h"
#include "tests/platform_soft/TestDib.h"
#include "tests/support/GifWriter.h"
#include "tests/support/GiflibMemory.h"

namespace anigif::softtest {
namespace {

struct GifSpec {
    int w = 0, h = 0;
    std::vector<uint8_t> indices;  // row-major, top-down
    std::vector<uint32_t> global;  // 0x00RRGGBB
    std::vector<uint32_t> local;
    bool interlaced = false;
    bool withControlExtension = false;
};

std::vector<uint8_t> Encode(const GifSpec& s) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, &anigif::support::GiflibAppendToVector, &error);
    EXPECT_NE(gif, nullptr);
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = anigif::support::MakeColourMap(s.global);
    ColorMapObject* local = anigif::support::MakeColourMap(s.local);
    EXPECT_EQ(EGifPutScreenDesc(gif, s.w, s.h, 8, 0, global), GIF_OK);
    if (s.withControlExtension) {
        const GifByteType gce[4] = {0x01, 0x0A, 0x00, 0x05};  // transparent index 5, delay 10
        EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce), GIF_OK);
    }
    EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, s.w, s.h, s.interlaced, local), GIF_OK);
    std::vector<int> order;
    if (s.interlaced) {
        const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = start[pass]; y < s.h; y += step[pass]) order.push_back(y);
    } else {
        for (int y = 0; y < s.h; ++y) order.push_back(y);
    }
    for (int y : order) {
        std::vector<GifPixelType> line(s.indices.begin() + y * s.w, s.indices.begin() + (y + 1) * s.w);
        EXPECT_EQ(EGifPutLine(gif, line.data(), s.w), GIF_OK);
    }
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    GifFreeMapObject(global);
    GifFreeMapObject(local);
    return out;
}

std::vector<uint32_t> IndexRamp() {
    std::vector<uint32_t> ramp(256);
    for (uint32_t i = 0; i < 256; ++i) ramp[i] = i;  // red 0, green 0, blue i
    return ramp;
}

std::vector<uint8_t> RandomIndices(int n, uint32_t seed) {
    Lcg g(seed);
    std::vector<uint8_t> v(static_cast<std::size_t>(n));
    for (auto& b : v) b = static_cast<uint8_t>(g.Next());
    return v;
}

anigif::platform::PicturePtr Load(const std::vector<uint8_t>& bytes) {
    return anigif::platform::LoadPictureFromBytes(bytes.data(), bytes.size());
}

// Renders the picture as the frame builder does, into its slot of an 8-bit ramp strip.
void RenderIntoSlot(const anigif::platform::Picture& p, TestDib& strip, int position) {
    p.Render(strip.dc, position, 0, p.PixelWidth(), p.PixelHeight(), 0, p.Height(), p.Width(), -p.Height());
}

TEST(PictureLoader, IndicesComeBackThroughTheIndexRamp) {
    GifSpec s;
    s.w = 7, s.h = 5;
    s.indices = RandomIndices(35, 1);
    s.global = IndexRamp();
    s.withControlExtension = true;
    const std::vector<uint8_t> bytes = Encode(s);
    auto p = Load(bytes);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->PixelWidth(), 7);
    EXPECT_EQ(p->PixelHeight(), 5);
    EXPECT_EQ(p->Indices(), s.indices);
    EXPECT_EQ(p->Palette(), IndexRamp());
    EXPECT_EQ(p->GifData(), bytes);

    // Bottom-up strip, as the player creates it, with the frame in the middle and one row to spare.
    TestDib strip(20, 6, 8, false, IndexRamp());
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 20; ++x) strip.Set(x, y, 0xEE);
    RenderIntoSlot(*p, strip, 9);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 9 && x < 16 && y < 5;
            const uint32_t want = inside ? s.indices[static_cast<std::size_t>(y * 7 + x - 9)] : 0xEE;
            ASSERT_EQ(strip.Get(x, y), want) << "(" << x << ", " << y << ")";
        }
    }
}

TEST(PictureLoader, LocalTableWinsOverTheGlobalOne) {
    GifSpec s;
    s.w = 2, s.h = 1;
    s.indices = {0, 3};
    s.global = {0xFFFFFF, 0x000000};
    s.local = {0x110000, 0x220000, 0x330000, 0x440000};
    auto p = Load(Encode(s));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Palette(), s.local);
    TestDib rgb(2, 1, 24);
    RenderIntoSlot(*p, rgb, 0);
    EXPECT_EQ(rgb.Get(0, 0), 0x110000u);
    EXPECT_EQ(rgb.Get(1, 0), 0x440000u);
}

// A frame as the frame builder rewraps it: a local table that is the first
// entries of the index ramp, drawn into a ramp strip. Every index inside the
// table lands as itself; one past the table (only a code size larger than
// the table can deliver it) lands on the entry its black matches, 0.
struct SmallTableCase {
    const char* name;
    uint8_t codeSize;
    std::vector<uint8_t> indices;
    std::vector<uint8_t> stored;
};

TEST(PictureLoader, ASmallRampTableLandsAsItselfAndPastItOnBlack) {
    const std::vector<SmallTableCase> cases = {
        {"code_size_of_the_table", 2, {0, 3, 2, 1, 1, 3}, {0, 3, 2, 1, 1, 3}},
        {"code_size_past_the_table", 8, {0, 3, 7, 200, 2, 1}, {0, 3, 0, 0, 2, 1}},
    };
    for (const SmallTableCase& c : cases) {
        SCOPED_TRACE(c.name);
        GifSpec s;
        s.w = 3, s.h = 2;
        s.indices = c.indices;
        s.global = IndexRamp();
        s.local = {0, 1, 2, 3};
        std::vector<uint8_t> bytes = Encode(s);
        if (c.codeSize != 2) {
            // The same frame with its data written at another code size:
            // header, global table, descriptor and local table stay.
            const std::size_t data = 13 + 768 + 10 + 12;
            ASSERT_EQ(bytes[data - 12 - 10], 0x2C);
            bytes.resize(data);
            bytes.push_back(c.codeSize);
            std::vector<uint8_t> bits(8 * 2, 0);  // bottom-up, rows padded to four bytes
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x) bits[static_cast<std::size_t>(1 - y) * 4 + x] = c.indices[y * 3 + x];
            const std::vector<uint8_t> lzw = anigif::CompressIndices({bits.data(), 4, 2}, 0, 3, 2);
            bytes.insert(bytes.end(), lzw.begin(), lzw.end());
            bytes.push_back(0x3B);
        }
        auto p = Load(bytes);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->Indices(), c.indices);
        auto fresh = Load(bytes);  // not decoded yet: the builder's straight path where it applies
        TestDib strip(3, 2, 8, false, IndexRamp());
        RenderIntoSlot(*fresh, strip, 0);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(strip.Get(x, y), c.stored[y * 3 + x]) << "(" << x << ", " << y << ")";
    }
}

TEST(PictureLoader, InterlacedRowsLandOnTheirOwnRows) {
    GifSpec s;
    s.w = 3, s.h = 11;
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 3; ++x) s.indices.push_back(static_cast<uint8_t>(16 * y + x));
    s.global = IndexRamp();
    s.interlaced = true;
    auto p = Load(Encode(s));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Indices(), s.indices);
}

// Offset of the first image data byte: past the LZW minimum code size after the image descriptor.
std::size_t ImageDataStart(const std::vector<uint8_t>& gif) {
    for (std::size_t i = 13 + 768; i < gif.size(); ++i)
        if (gif[i] == 0x2C) return i + 10 + 1;
    return 0;
}

TEST(PictureLoader, TruncatedImageKeepsTheRowsThatArrived) {
    GifSpec s;
    s.w = 40, s.h = 40;
    s.indices = RandomIndices(1600, 2);  // random indices barely compress: bytes follow pixels
    s.global = IndexRamp();
    std::vector<uint8_t> bytes = Encode(s);
    const std::size_t data = ImageDataStart(bytes);
    ASSERT_GT(data, 0u);
    bytes.resize(data + (bytes.size() - data) * 6 / 10);
    auto p = Load(bytes);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->Indices().size(), 1600u);

    // Rows before the cut are exact, rows after it are index 0; at most one row is partly decoded.
    auto rowIs = [&](int y, bool original) {
        for (int x = 0; x < 40; ++x)
            if (p->Indices()[y * 40 + x] != (original ? s.indices[y * 40 + x] : 0)) return false;
        return true;
    };
    int exact = 0;
    while (exact < 40 && rowIs(exact, true)) ++exact;
    EXPECT_GT(exact, 10);
    EXPECT_LT(exact, 35);
    for (int y = exact + 1; y < 40; ++y) EXPECT_TRUE(rowIs(y, false)) << "row " << y;
}

TEST(PictureLoader, TruncatedInterlacedImageKeepsItsEarlyPasses) {
    GifSpec s;
    s.w = 40, s.h = 40;
    s.indices = RandomIndices(1600, 3);
    s.global = IndexRamp();
    s.interlaced = true;
    std::vector<uint8_t> bytes = Encode(s);
    const std::size_t data = ImageDataStart(bytes);
    bytes.resize(data + (bytes.size() - data) * 4 / 10);
    auto p = Load(bytes);
    ASSERT_NE(p, nullptr);
    // Passes 1 and 2 (rows 0, 4, 8, ...) are the first quarter of the data, pass 4 (odd rows) the last half;
    // the cut at 40 % falls inside pass 3.
    for (int y = 0; y < 40; ++y) {
        const auto first = p->Indices().begin() + y * 40;
        if (y % 4 == 0) {
            EXPECT_TRUE(std::equal(first, first + 40, s.indices.begin() + y * 40)) << "row " << y;
        } else if (y % 2 == 1) {
            EXPECT_TRUE(std::all_of(first, first + 40, [](uint8_t v) { return v == 0; })) << "row " << y;
        }
    }
}

TEST(PictureLoader, RefusedStreamsGiveNoPicture) {
    GifSpec s;
    s.w = 2, s.h = 2;
    s.indices = {0, 1, 1, 0};
    s.global = {0, 0xFFFFFF};
    const std::vector<uint8_t> good = Encode(s);
    ASSERT_NE(Load(good), nullptr);

    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0, 0};
    // Header, logical screen 2 x 2 without a table, then the trailer: no image at all.
    const std::vector<uint8_t> noImage = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x00, 0, 0, 0x3B};
    const std::vector<uint8_t> cutHeader(good.begin(), good.begin() + 8);
    const std::vector<uint8_t> cutDescriptor(good.begin(), good.begin() + 13 + 6 + 4);
    EXPECT_EQ(anigif::platform::LoadPictureFromBytes(nullptr, 10), nullptr);
    EXPECT_EQ(anigif::platform::LoadPictureFromBytes(good.data(), 0), nullptr);
    EXPECT_EQ(Load(png), nullptr);
    EXPECT_EQ(Load(noImage), nullptr);
    EXPECT_EQ(Load(cutHeader), nullptr);
    EXPECT_EQ(Load(cutDescriptor), nullptr);
}

// A one-image GIF around hand-made image data: the index ramp as the global
// table, optionally an extension of two sub-blocks before the image, and the
// data as given.
std::vector<uint8_t> AroundData(int w, int h, bool interlaced, const std::vector<uint8_t>& data, bool extension) {
    std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8),
                              0xF7, 0, 0};  // header, logical screen with a table of 256
    for (int i = 0; i < 256; ++i) b.insert(b.end(), {0, 0, uint8_t(i)});
    if (extension) b.insert(b.end(), {0x21, 0xFE, 0x02, 'h', 'i', 0x01, '!', 0x00});  // a comment in two sub-blocks
    b.insert(b.end(), {0x2C, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8),
                       uint8_t(interlaced ? 0x40 : 0x00)});  // image descriptor, no local table
    b.insert(b.end(), data.begin(), data.end());
    b.push_back(0x3B);
    return b;
}

TEST(PictureLoader, EveryCodeSizeUpToElevenDecodesAndTwelveIsRefused) {
    const int w = 33, h = 17;
    for (int minSize = 0; minSize <= 12; ++minSize) {
        SCOPED_TRACE("code size " + std::to_string(minSize));
        std::vector<uint8_t> want(static_cast<std::size_t>(w * h));
        for (std::size_t i = 0; i < want.size(); ++i) want[i] = static_cast<uint8_t>((i * 7 / 5) % (1u << std::min(minSize, 8)));
        std::vector<uint8_t> data = anigif::test::PackCodes(minSize, anigif::test::EncodeCodes(std::min(minSize, 11), want));
        data[0] = static_cast<uint8_t>(minSize);
        auto p = Load(AroundData(w, h, minSize % 2 == 1, data, minSize % 3 == 0));
        if (minSize == 12) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Interlaced(), minSize % 2 == 1);
        EXPECT_EQ(p->DecodedPixels(), static_cast<uint64_t>(w * h));
        // Interlaced, the stream's rows land in pass order.
        for (int y = 0; y < h; ++y) {
            const std::size_t from = static_cast<std::size_t>(anigif::StreamRow(y, h, p->Interlaced()) * w);
            ASSERT_TRUE(std::equal(want.begin() + static_cast<long>(from), want.begin() + static_cast<long>(from + w),
                                   p->Indices().begin() + y * w))
                << "row " << y;
        }
    }
}

TEST(PictureLoader, ACutFrameSaysHowFarItsDataReached) {
    // 8 x 4 of code size 2: clear, 1, 2, then the stream ends inside a sub-block that claims 10 bytes.
    const std::vector<uint8_t> data = {0x02, 0x0A, 0x8C, 0x3C};
    auto p = Load(AroundData(8, 4, false, data, false));
    ASSERT_NE(p, nullptr);
    TestDib strip(8, 4, 8, false, IndexRamp());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) strip.Set(x, y, 0xEE);
    RenderIntoSlot(*p, strip, 0);  // the frame builder's draw: straight into the rows
    EXPECT_GE(p->DecodedPixels(), 2u);
    EXPECT_LT(p->DecodedPixels(), 32u);
    EXPECT_EQ(strip.Get(0, 0), 1u);
    EXPECT_EQ(strip.Get(1, 0), 2u);
    // The rows after the one the data stopped in are left as the slot held
    // them; in the picture's own indices every unreached pixel is 0.
    const uint64_t reached = p->DecodedPixels();
    for (uint64_t i = (reached / 8 + 1) * 8; i < 32; ++i)
        EXPECT_EQ(strip.Get(static_cast<int>(i % 8), static_cast<int>(i / 8)), 0xEEu) << "unreached pixel " << i;
    EXPECT_EQ(p->Indices()[0], 1u);
    for (uint64_t i = reached; i < 32; ++i) EXPECT_EQ(p->Indices()[i], 0u) << "unreached pixel " << i;
}

// Drawn into a bottom-up ramp strip (the frame builder's draw of a frame
// whose rows cannot run on as one), every row lands on its own row, in pass
// order when interlaced, for row widths around the short-row copies; of a
// frame cut short only the pixels it reached are written. The strip starts
// as zero, so it then reads as the picture's own indices.
TEST(PictureLoader, RowsDrawnIntoABottomUpStripLandOnTheirRows) {
    for (int width : {1, 15, 16, 17, 31, 32, 33, 70}) {
        for (bool interlaced : {false, true}) {
            for (bool cut : {false, true}) {
                SCOPED_TRACE(testing::Message() << "width " << width << (interlaced ? ", interlaced" : "")
                                                << (cut ? ", cut short" : ""));
                GifSpec s;
                s.w = width, s.h = 13;
                s.indices = RandomIndices(width * 13, static_cast<uint32_t>(width));
                s.global = IndexRamp();
                s.interlaced = interlaced;
                std::vector<uint8_t> bytes = Encode(s);
                if (cut) bytes.resize(ImageDataStart(bytes) + (bytes.size() - ImageDataStart(bytes)) / 2);
                const auto p = anigif::platform::LendPictureBytes(bytes.data(), bytes.size());
                ASSERT_NE(p, nullptr);
                TestDib strip(width, 13, 8, false, IndexRamp());
                RenderIntoSlot(*p, strip, 0);
                const auto reference = Load(bytes);
                ASSERT_NE(reference, nullptr);
                EXPECT_EQ(p->DecodedPixels(), reference->DecodedPixels());
                if (cut) {
                    EXPECT_LT(p->DecodedPixels(), static_cast<uint64_t>(width) * 13);
                }
                for (int y = 0; y < 13; ++y)
                    for (int x = 0; x < width; ++x)
                        ASSERT_EQ(strip.Get(x, y), reference->Indices()[static_cast<std::size_t>(y * width + x)])
                            << x << "," << y;
            }
        }
    }
}

// A picture lent its bytes reads them in place: the same picture as one that
// copies them, through every way it is read, drawn into a ramp strip (the
// frame builder's draw) and into colours.
TEST(PictureLoader, LentBytesGiveTheSamePictureAsACopy) {
    struct Case {
        const char* name;
        GifSpec image;
        std::size_t cutTo;  // 0: the whole stream
    };
    GifSpec ramp;
    ramp.w = 9, ramp.h = 7;
    ramp.indices = RandomIndices(63, 3);
    ramp.global = IndexRamp();
    ramp.withControlExtension = true;
    GifSpec local;
    local.w = 5, local.h = 4;
    local.indices = {0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3};
    local.global = {0xFFFFFF, 0x000000};
    local.local = {0x110000, 0x002200, 0x000033, 0x445566};
    GifSpec interlaced = ramp;
    interlaced.interlaced = true;
    GifSpec cut;
    cut.w = 40, cut.h = 40;
    cut.indices = RandomIndices(1600, 4);
    cut.global = IndexRamp();
    const std::vector<Case> cases = {
        {"ramp", ramp, 0}, {"local table", local, 0}, {"interlaced", interlaced, 0}, {"cut short", cut, 900}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = Encode(c.image);
        if (c.cutTo != 0) bytes.resize(c.cutTo);
        const auto copied = Load(bytes);
        const auto lent = anigif::platform::LendPictureBytes(bytes.data(), bytes.size());
        ASSERT_NE(copied, nullptr);
        ASSERT_NE(lent, nullptr);
        TestDib a(c.image.w, c.image.h, 8, true, IndexRamp()), b(c.image.w, c.image.h, 8, true, IndexRamp());
        RenderIntoSlot(*copied, a, 0);
        RenderIntoSlot(*lent, b, 0);
        EXPECT_EQ(b.Picture([](uint32_t v) { return static_cast<char>('A' + v % 26); }),
                  a.Picture([](uint32_t v) { return static_cast<char>('A' + v % 26); }));
        EXPECT_EQ(lent->DecodedPixels(), copied->DecodedPixels());
        EXPECT_EQ(lent->Interlaced(), copied->Interlaced());
        TestDib rgbA(c.image.w, c.image.h, 32), rgbB(c.image.w, c.image.h, 32);
        RenderIntoSlot(*copied, rgbA, 0);
        RenderIntoSlot(*lent, rgbB, 0);
        for (int y = 0; y < c.image.h; ++y)
            for (int x = 0; x < c.image.w; ++x) ASSERT_EQ(rgbB.Get(x, y), rgbA.Get(x, y)) << x << "," << y;
        EXPECT_EQ(lent->Indices(), copied->Indices());
        EXPECT_EQ(lent->Palette(), copied->Palette());
        EXPECT_EQ(lent->Palette(), c.image.local.empty() ? c.image.global : c.image.local);
        EXPECT_EQ(lent->GifData(), bytes);
    }
    EXPECT_EQ(anigif::platform::LendPictureBytes(nullptr, 10), nullptr);
    const std::vector<uint8_t> notGif = {'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(anigif::platform::LendPictureBytes(notGif.data(), notGif.size()), nullptr);
}

TEST(Picture, SizeIsInHimetric) {
    GifSpec s;
    s.w = 96, s.h = 1;
    s.indices.assign(96, 0);
    s.global = {0, 0xFFFFFF};
    auto p = Load(Encode(s));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Width(), 2540);  // one inch
    EXPECT_EQ(p->Height(), 26);   // 26.46 HIMETRIC per pixel, rounded
    s.w = 5;
    s.indices.assign(5, 0);
    p = Load(Encode(s));
    EXPECT_EQ(p->Width(), 132);  // 5 x 2540 / 96 = 132.3
}

class RenderFixture : public testing::Test {
protected:
    // 2 x 2: red, green over blue, white.
    RenderFixture() {
        s.w = 2, s.h = 2;
        s.indices = {0, 1, 2, 3};
        s.global = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
        p = Load(Encode(s));
    }
    GifSpec s;
    anigif::platform::PicturePtr p;
};

TEST_F(RenderFixture, ColourTargetsGetTheColours) {
    ASSERT_NE(p, nullptr);
    TestDib c32(2, 2, 32, true);
    RenderIntoSlot(*p, c32, 0);
    EXPECT_EQ(c32.Get(0, 0), 0xFFFF0000u);
    EXPECT_EQ(c32.Get(1, 0), 0xFF00FF00u);
    EXPECT_EQ(c32.Get(0, 1), 0xFF0000FFu);
    EXPECT_EQ(c32.Get(1, 1), 0xFFFFFFFFu);
}

TEST_F(RenderFixture, EightBitTargetsTakeTheLowestEqualEntryElseTheNearest) {
    ASSERT_NE(p, nullptr);
    std::vector<uint32_t> table(256, 0x808080);
    table[10] = 0xFF0000;
    table[11] = 0xFF0000;
    table[12] = 0x00FF00;
    table[13] = 0x0000F0;  // no exact blue: nearest
    table[14] = 0xFFFFFF;
    TestDib c8(2, 2, 8, false, table);
    RenderIntoSlot(*p, c8, 0);
    EXPECT_EQ(c8.Get(0, 0), 10u);
    EXPECT_EQ(c8.Get(1, 0), 12u);
    EXPECT_EQ(c8.Get(0, 1), 13u);
    EXPECT_EQ(c8.Get(1, 1), 14u);
}

// Renders into one 8-bit target look its table up again when the table or
// the picture's colours change, never through what an earlier render found.
TEST_F(RenderFixture, EightBitTargetsFollowTheirTableAndEachPicturesColours) {
    ASSERT_NE(p, nullptr);
    std::vector<uint32_t> table(256, 0x808080);
    table[10] = 0xFF0000;
    table[12] = 0x00FF00;
    table[13] = 0x0000FF;
    table[14] = 0xFFFFFF;
    TestDib c8(2, 2, 8, false, table);
    RenderIntoSlot(*p, c8, 0);
    EXPECT_EQ(c8.Get(0, 0), 10u);
    // Red moves from entry 10 to entry 20.
    const RGBQUAD grey = Quad(0x808080), red = Quad(0xFF0000);
    SetDIBColorTable(c8.dc, 10, 1, &grey);
    SetDIBColorTable(c8.dc, 20, 1, &red);
    RenderIntoSlot(*p, c8, 0);
    EXPECT_EQ(c8.Get(0, 0), 20u) << "the changed table";
    EXPECT_EQ(c8.Get(1, 0), 12u);
    // Another picture with the same indices in other colours, the table unchanged.
    GifSpec other = s;
    other.global = {0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000};
    const auto q = Load(Encode(other));
    ASSERT_NE(q, nullptr);
    RenderIntoSlot(*q, c8, 0);
    EXPECT_EQ(c8.Get(0, 0), 14u) << "the other picture's colours";
    EXPECT_EQ(c8.Get(1, 1), 20u);
}

TEST_F(RenderFixture, ScalesAndFollowsTheSourceRectangle) {
    ASSERT_NE(p, nullptr);
    TestDib big(4, 4, 24);
    p->Render(big.dc, 0, 0, 4, 4, 0, p->Height(), p->Width(), -p->Height());
    const uint32_t want[4][4] = {{0xFF0000, 0xFF0000, 0x00FF00, 0x00FF00},
                                 {0xFF0000, 0xFF0000, 0x00FF00, 0x00FF00},
                                 {0x0000FF, 0x0000FF, 0xFFFFFF, 0xFFFFFF},
                                 {0x0000FF, 0x0000FF, 0xFFFFFF, 0xFFFFFF}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(big.Get(x, y), want[y][x]) << x << "," << y;

    // HIMETRIC y grows upwards: a rectangle from the bottom with a positive height draws upside down.
    TestDib flipped(2, 2, 24);
    p->Render(flipped.dc, 0, 0, 2, 2, 0, 0, p->Width(), p->Height());
    EXPECT_EQ(flipped.Get(0, 0), 0x0000FFu);
    EXPECT_EQ(flipped.Get(1, 1), 0x00FF00u);

    // Only the right half of the source, drawn at x = -1 into a 2 x 2 target: one column is clipped away.
    TestDib clipped(2, 2, 24);
    p->Render(clipped.dc, -1, 0, 2, 2, p->Width() / 2, p->Height(), p->Width() - p->Width() / 2, -p->Height());
    EXPECT_EQ(clipped.Get(0, 0), 0x00FF00u);
    EXPECT_EQ(clipped.Get(1, 0), 0u);
}

// Every GIF of the shared corpus, when it is present: a picture or nothing,
// never a crash, and a picture that renders.
TEST(PictureLoader, CorpusFilesLoadOrAreRefused) {
    const char* root = std::getenv("ANIGIF_CORPUS");
    if (!root || !*root) GTEST_SKIP() << "ANIGIF_CORPUS is not set";
    int loaded = 0, files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".gif") continue;
        if (entry.file_size() > (std::uintmax_t{8} << 20)) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++files;
        auto p = Load(bytes);
        if (!p) continue;
        ++loaded;
        ASSERT_EQ(p->Indices().size(), std::size_t(p->PixelWidth()) * std::size_t(p->PixelHeight()))
            << entry.path();
        if (std::size_t(p->PixelWidth()) * std::size_t(p->PixelHeight()) <= (std::size_t{1} << 22)) {
            TestDib target(p->PixelWidth(), p->PixelHeight(), 24);
            RenderIntoSlot(*p, target, 0);
            const uint8_t index = p->Indices()[std::size_t(p->PixelWidth() - 1)];
            const uint32_t colour = index < p->Palette().size() ? p->Palette()[index] : 0;
            ASSERT_EQ(target.Get(p->PixelWidth() - 1, 0), colour) << entry.path();
        }
    }
    EXPECT_GT(files, 0);
    EXPECT_GT(loaded, files / 2);
}

}  // namespace
}  // namespace anigif::softtest
