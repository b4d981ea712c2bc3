// The shortcuts of the paint and of the frame build against what the rules
// give pixel by pixel:
//   - blits of whole rows (8-bit into 1, 24 and 32 bits, 24 and 1-bit into 32)
//     and fills over every run length around the eight and sixteen-pixel
//     steps and every start column, with the pixels beside the run left alone;
//   - a picture drawn into a ramp strip before its indices were ever asked
//     for (decoded straight into the strip's rows) against the indices it
//     gives afterwards, also for an image cut short.

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <tuple>

#include "gif/LzwDecoder.h"
#include "platform/Picture.h"
#include "tests/platform_soft/TestDib.h"
#include "tests/support/GiflibMemory.h"

namespace anigif::softtest {
namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

struct Op {
    const char* name;
    uint32_t rop;
};
void PrintTo(const Op& o, std::ostream* os) { *os << o.name; }
const Op kOps[] = {{"Copy", SRCCOPY}, {"And", SRCAND}, {"Or", SRCPAINT}};

using RowParam = std::tuple<Op, int, int, bool>;  // raster operation, source bits, destination bits, wide rows

class WideRows : public testing::TestWithParam<RowParam> {};

TEST_P(WideRows, EveryRunLengthAndStartMatchesThePixelRule) {
    const auto& [op, srcBpp, dstBpp, wide] = GetParam();
    const RowWidth width(wide);
    constexpr int kW = 90, kH = 3;
    Lcg g(99 + srcBpp + dstBpp);
    std::vector<uint32_t> table(256);
    for (auto& c : table) c = g.Next() % 5 == 0 ? kWhite : g.Next() & 0xFFFFFF;
    table[0] = 0;
    TestDib src(kW, kH, srcBpp, false, srcBpp == 8 ? table : std::vector<uint32_t>{});
    TestDib dst(kW, kH, dstBpp, true);

    const int lengths[] = {1, 2, 3, 4, 5, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 65, 80};
    int mismatches = 0;
    for (int count : lengths) {
        for (int sx : {0, 1, 2, 3, 7}) {
            for (int dx : {0, 1, 5}) {
                if (sx + count > kW || dx + count > kW) continue;
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; ++x) {
                        src.Set(x, y, srcBpp == 1 ? g.Next() & 1 : srcBpp == 8 ? g.Next() & 0xFF : g.Next() & 0xFFFFFF);
                        dst.Set(x, y, dstBpp == 1 ? g.Next() & 1 : dstBpp == 24 ? g.Next() & 0xFFFFFF : g.Next());
                    }
                std::vector<uint32_t> before;
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; ++x) before.push_back(dst.Get(x, y));
                ASSERT_TRUE(BitBlt(dst.dc, dx, 0, count, kH, src.dc, sx, 0, op.rop));
                for (int y = 0; y < kH; ++y) {
                    for (int x = 0; x < kW; ++x) {
                        const uint32_t old = before[static_cast<std::size_t>(y * kW + x)];
                        uint32_t want = old;
                        if (x >= dx && x < dx + count) {
                            const uint32_t sv = src.Get(sx + x - dx, y);
                            // 1 bit: black text colour for 0, white background for 1; into 1 bit:
                            // white exactly where the colour is the background colour.
                            const uint32_t rgb = srcBpp == 1 ? (sv ? kWhite : 0) : srcBpp == 8 ? table[sv] : sv;
                            uint32_t v = dstBpp == 1 ? rgb == kWhite : rgb;
                            if (dstBpp == 32) v |= 0xFF000000u;
                            want = op.rop == SRCCOPY ? v : op.rop == SRCAND ? (old & v) : (old | v);
                        }
                        const uint32_t got = dst.Get(x, y);
                        if (got != want && mismatches++ == 0)
                            ADD_FAILURE() << "run " << count << " from " << sx << " to " << dx << ": (" << x << ", "
                                          << y << ") got 0x" << std::hex << got << ", want 0x" << want;
                    }
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

std::string RowName(const testing::TestParamInfo<RowParam>& info) {
    const auto& [op, s, d, wide] = info.param;
    return std::string(op.name) + "_" + std::to_string(s) + "to" + std::to_string(d) + (wide ? "" : "_sse");
}

INSTANTIATE_TEST_SUITE_P(PaintFormats, WideRows,
                         testing::Combine(testing::ValuesIn(kOps), testing::Values(8),
                                          testing::Values(24, 32), testing::Bool()),
                         RowName);
INSTANTIATE_TEST_SUITE_P(Present, WideRows,
                         testing::Combine(testing::ValuesIn(kOps), testing::Values(32, 24, 1), testing::Values(32),
                                          testing::Bool()),
                         RowName);
INSTANTIATE_TEST_SUITE_P(MaskPrint, WideRows,
                         testing::Combine(testing::ValuesIn(kOps), testing::Values(8), testing::Values(1),
                                          testing::Bool()),
                         RowName);

// FillRect over every start and end column around whole words and bytes.
class WideFills : public testing::TestWithParam<int> {};

TEST_P(WideFills, CoverExactlyTheRectangle) {
    const int bpp = GetParam();
    constexpr int kW = 45, kH = 2;
    const std::vector<uint32_t> mono = {0, kWhite};
    TestDib dib(kW, kH, bpp, false, bpp == 1 ? mono : std::vector<uint32_t>{});
    const HBRUSH brush = CreateSolidBrush(Ref(bpp == 1 ? kWhite : 0x123456));
    const uint32_t inside = bpp == 1 ? 1 : bpp == 32 ? 0xFF123456u : 0x123456u;
    const uint32_t outside = bpp == 1 ? 0 : 0xABCDEF;
    int mismatches = 0;
    for (int x0 = 0; x0 < 18; ++x0) {
        for (int x1 = x0; x1 <= kW; x1 += x1 < x0 + 20 ? 1 : 7) {
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) dib.Set(x, y, outside);
            const RECT r{x0, 1, x1, 2};
            FillRect(dib.dc, &r, brush);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const uint32_t want = y == 1 && x >= x0 && x < x1 ? inside : outside;
                    if (dib.Get(x, y) != want && mismatches++ == 0)
                        ADD_FAILURE() << "fill " << x0 << ".." << x1 << ": (" << x << ", " << y << ") got 0x"
                                      << std::hex << dib.Get(x, y) << ", want 0x" << want;
                }
        }
    }
    EXPECT_EQ(mismatches, 0);
    DeleteObject(brush);
}

INSTANTIATE_TEST_SUITE_P(Formats, WideFills, testing::Values(1, 24, 32));

// ---- Pictures drawn before their indices are known ----

// A w x h image over the index ramp as its global table, pixels (row by row,
// top down, in the stream's order) from a seed.
std::vector<uint8_t> RampGif(int w, int h, uint32_t seed, bool interlaced, std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, &anigif::support::GiflibAppendToVector, &error);
    std::vector<GifColorType> ramp(256);
    for (int i = 0; i < 256; ++i) ramp[static_cast<std::size_t>(i)] = GifColorType{0, 0, static_cast<GifByteType>(i)};
    ColorMapObject* map = GifMakeMapObject(256, ramp.data());
    EXPECT_EQ(EGifPutScreenDesc(gif, w, h, 8, 0, map), GIF_OK);
    EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, w, h, interlaced, nullptr), GIF_OK);
    Lcg g(seed);
    std::vector<GifPixelType> line(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        for (auto& p : line) p = static_cast<GifPixelType>(g.Next());  // barely compresses: bytes follow pixels
        pixels.insert(pixels.end(), line.begin(), line.end());
        EXPECT_EQ(EGifPutLine(gif, line.data(), w), GIF_OK);
    }
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    GifFreeMapObject(map);
    return out;
}

struct Cut {
    const char* name;
    bool interlaced;
    int keepPercent;  // of the image data's bytes
};
void PrintTo(const Cut& c, std::ostream* os) { *os << c.name; }

class RampStripDraw : public testing::TestWithParam<Cut> {};

TEST_P(RampStripDraw, LeavesTheIndicesThePictureGives) {
    const Cut& cut = GetParam();
    constexpr int kW = 37, kH = 23, kAt = 5;
    std::vector<uint8_t> written;
    std::vector<uint8_t> bytes = RampGif(kW, kH, 7, cut.interlaced, written);
    // Header and screen (13), the ramp (768), the image descriptor (10), the LZW code size (1), then the data.
    const std::size_t data = 13 + 768 + 10 + 1;
    ASSERT_EQ(bytes[data - 11], 0x2C);
    bytes.resize(data + (bytes.size() - data) * static_cast<std::size_t>(cut.keepPercent) / 100);
    const anigif::platform::PicturePtr p = anigif::platform::LoadPictureFromBytes(bytes.data(), bytes.size());
    ASSERT_NE(p, nullptr);

    std::vector<uint32_t> ramp(256);
    for (uint32_t i = 0; i < 256; ++i) ramp[i] = i;
    // The frame builder's strip: bottom-up, wider and taller than the frame, filled beforehand.
    TestDib strip(kW + 9, kH + 2, 8, false, ramp);
    for (int y = 0; y < strip.h; ++y)
        for (int x = 0; x < strip.w; ++x) strip.Set(x, y, 0xEE);
    p->Render(strip.dc, kAt, 0, kW, kH, 0, p->Height(), p->Width(), -p->Height());

    const std::vector<uint8_t>& indices = p->Indices();
    ASSERT_EQ(indices.size(), static_cast<std::size_t>(kW * kH));
    if (cut.keepPercent == 100 && !cut.interlaced) {
        EXPECT_EQ(indices, written);
    }
    // A cut stream stops short of the last pixel. The pixels it reached, in
    // the stream's row order, are the picture's; the others are index 0 in
    // its indices. The rows after the one it stopped in are never written
    // into the strip, which keeps what it held there (a frame that carries
    // four pixels costs four pixels); the rest of that row is not the
    // picture's, and nothing reads it.
    const uint64_t reached = p->DecodedPixels();
    if (cut.keepPercent < 100) {
        EXPECT_LT(reached, static_cast<uint64_t>(kW * kH));
        EXPECT_EQ(p->Interlaced(), cut.interlaced);
    } else {
        EXPECT_EQ(reached, static_cast<uint64_t>(kW * kH));
    }
    int mismatches = 0;
    for (int y = 0; y < strip.h; ++y) {
        for (int x = 0; x < strip.w; ++x) {
            const bool inside = x >= kAt && x < kAt + kW && y < kH;
            const uint64_t at = inside ? static_cast<uint64_t>(anigif::StreamRow(y, kH, cut.interlaced)) * kW + x - kAt : 0;
            const std::size_t i = static_cast<std::size_t>(y * kW + x - kAt);
            if (inside && at >= reached && indices[i] != 0 && mismatches++ == 0)
                ADD_FAILURE() << "index (" << x - kAt << ", " << y << ") not reached but " << int(indices[i]);
            if (inside && at >= reached && at / kW == reached / kW) continue;  // the row it stopped in
            const uint32_t want = inside && at < reached ? indices[i] : 0xEE;
            if (strip.Get(x, y) != want && mismatches++ == 0)
                ADD_FAILURE() << "(" << x << ", " << y << ") got " << strip.Get(x, y) << ", want " << want;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, RampStripDraw,
                         testing::Values(Cut{"Whole", false, 100}, Cut{"CutInTheMiddle", false, 55},
                                         Cut{"CutEarly", false, 20}, Cut{"Interlaced", true, 100},
                                         Cut{"InterlacedCut", true, 60}),
                         [](const testing::TestParamInfo<Cut>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace anigif::softtest
