// The single-frame builder, byte for byte, and through giflib: a wrapped frame
// decodes to the source frame's own indices over a ramp colour table.

#include "gif/FrameWrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>

#include "gif/GifParser.h"
#include "tests/gif/GifFixture.h"
#include "tests/support/GifWriter.h"
#include "tests/support/GiflibDecode.h"
#include "tests/support/GiflibMemory.h"

namespace anigif {
namespace {

using test::Bytes;
using test::GifBuilder;
using test::StateFor;

struct Wrapped {
    GifState gif;
    int32_t frames = 0;
    std::vector<Bytes> streams;  // one per frame, streamBuffer positions 1..N
};

Wrapped ParseAndWrap(const Bytes& source) {
    Wrapped w{StateFor(source), 0, {}};
    w.frames = ParseGif(w.gif);
    int32_t maxSpan = 0;
    for (int32_t i = 1; i <= w.frames; ++i) maxSpan = std::max(maxSpan, w.gif.FrameSpans(i).length);
    if (w.frames == 0) return w;
    PrepareFrameStreams(w.gif, maxSpan);
    for (int32_t i = 1; i <= w.frames; ++i) {
        const int32_t n = WrapFrame(w.gif, i);
        w.streams.emplace_back(w.gif.streamBuffer.At(1), w.gif.streamBuffer.At(1) + n);
    }
    return w;
}

Bytes Slice(const Bytes& b, std::size_t from, std::size_t n) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
}

TEST(FrameWrapper, IndexRampHoldsTheIndexInBlue) {
    const auto& ramp = IndexRamp();
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(ramp[static_cast<std::size_t>(3 * i)], 0);
        EXPECT_EQ(ramp[static_cast<std::size_t>(3 * i + 1)], 0);
        EXPECT_EQ(ramp[static_cast<std::size_t>(3 * i + 2)], i);
    }
}

TEST(FrameWrapper, FrameWithoutExtensionStartsItsDescriptorAt781) {
    GifBuilder b;
    b.Header("GIF87a", 600, 400, 0x91)  // colour resolution bits set, 4-colour global table
        .Raw({})
        .ColourTable(4);
    Bytes source = b.Get();
    source[11] = 0x05;                     // background colour index
    source[12] = 0x31;                     // aspect ratio
    b = GifBuilder();
    b.Image(10, 54, 467, 113, 0x00, {0x03, 0xAA, 0xBB, 0xCC, 0x00});
    const std::size_t offset = source.size();
    source.insert(source.end(), b.Get().begin(), b.Get().end());
    source.push_back(0x3B);

    Wrapped w = ParseAndWrap(source);
    ASSERT_EQ(w.frames, 1);
    const Bytes& s = w.streams[0];
    const std::size_t span = b.Images()[0].end;  // the builder started at 0
    ASSERT_EQ(s.size(), 782 + span);
    EXPECT_EQ(Slice(s, 0, 6), (Bytes{'G', 'I', 'F', '8', '9', 'a'}));  // the loader's own spelling
    EXPECT_EQ(Slice(s, 6, 4), (Bytes{0xD3, 0x01, 0x71, 0x00}));      // screen = 467 x 113
    EXPECT_EQ(s[10], 0x91 | 0x87);
    EXPECT_EQ(s[11], 0x05);
    EXPECT_EQ(s[12], 0x31);
    EXPECT_TRUE(std::equal(IndexRamp().begin(), IndexRamp().end(), s.begin() + 13));
    // 2C, left 0, top 0, width 467, height 113, packed as in the source.
    EXPECT_EQ(Slice(s, 781, 10), (Bytes{0x2C, 0, 0, 0, 0, 0xD3, 0x01, 0x71, 0x00, 0x00}));
    EXPECT_EQ(Slice(s, 791, span - 10), Slice(source, offset + 10, span - 10));
    EXPECT_EQ(s.back(), 0x3B);
}

TEST(FrameWrapper, ExtensionIsCopiedWithoutItsTransparencyFlag) {
    GifBuilder b;
    b.Header().ColourTable(2)
        .Gce(0x05, 10, 144)  // disposal 1, transparent, index 144
        .Image(0, 0, 1, 1)
        .Trailer();
    Wrapped w = ParseAndWrap(b.Get());
    ASSERT_EQ(w.frames, 1);
    const Bytes& s = w.streams[0];
    EXPECT_EQ(Slice(s, 781, 8), (Bytes{0x21, 0xF9, 0x04, 0x04, 0x0A, 0x00, 144, 0x00}));
    EXPECT_EQ(s[789], 0x2C);
    EXPECT_EQ(s.size(), 790 + (b.Images()[0].end - b.Images()[0].separator));
    EXPECT_TRUE(w.gif.FrameTable(1).transparent);  // the record keeps it for composition
}

TEST(FrameWrapper, ExtensionWithAnOddBlockSizeIsWrittenWellFormed) {
    GifBuilder b;
    b.Header().ColourTable(2);
    // A graphic control extension claiming 5 bytes (packed, delay, index, one
    // extra 00), then its terminator. The parser takes the fields at the usual
    // places; copied as they stand, the 8 bytes would announce a 5-byte block
    // that swallows the image separator.
    b.Raw({0x21, 0xF9, 0x05, 0x09, 0x14, 0x00, 0x01, 0x00, 0x00}).Image(0, 0, 1, 1).Trailer();
    Wrapped w = ParseAndWrap(b.Get());
    ASSERT_EQ(w.frames, 1);
    EXPECT_EQ(Slice(w.streams[0], 781, 8), (Bytes{0x21, 0xF9, 0x04, 0x08, 0x14, 0x00, 0x01, 0x00}));
    const auto decoded = support::DecodeWithGiflib(w.streams[0]);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.images[0].gcb.DelayTime, 20);
    EXPECT_EQ(decoded.images[0].gcb.DisposalMode, 2);
}

// The parser takes the signature in any letter case; giflib behind the
// picture loader takes only "GIF", so every rebuilt frame carries "GIF89a".
TEST(FrameWrapper, EverySignatureTheParserTakesGivesFramesThatDecode) {
    support::FramePlan frame;
    frame.width = 4;
    frame.height = 4;
    frame.indices = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    support::GifPlan plan;
    plan.globalTable = support::Table(256, 0);
    plan.frames = {frame, frame};
    const Bytes encoded = support::WriteGif(plan);
    ASSERT_FALSE(encoded.empty());
    for (const std::string_view signature : {"GIF89a", "GIF87a", "gif87a", "Gif89a", "gIF89A"}) {
        SCOPED_TRACE(signature);
        Bytes source = encoded;
        std::copy(signature.begin(), signature.end(), source.begin());
        Wrapped w = ParseAndWrap(source);
        ASSERT_EQ(w.frames, 2);
        for (const Bytes& stream : w.streams) {
            EXPECT_EQ(Slice(stream, 0, 6), (Bytes{'G', 'I', 'F', '8', '9', 'a'}));
            const auto decoded = support::DecodeWithGiflib(stream);
            ASSERT_TRUE(decoded.ok) << decoded.error;
            EXPECT_EQ(decoded.images[0].indices, frame.indices);
        }
    }
}

// A graphic control extension of fewer than 4 bytes holds only its first
// fields; the rebuilt one carries those and zeros, not the bytes that follow
// the short block in the source (its terminator, the image separator ...).
TEST(FrameWrapper, ShortExtensionsAreWrittenWithTheFieldsTheyHold) {
    struct Case {
        Bytes extension;
        Bytes written;
    };
    const Case cases[] = {
        {{0x21, 0xF9, 0x00, 0x00}, {0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {{0x21, 0xF9, 0x01, 0x09, 0x00}, {0x21, 0xF9, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}},
        {{0x21, 0xF9, 0x03, 0x05, 0x0A, 0x00, 0x00}, {0x21, 0xF9, 0x04, 0x04, 0x0A, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.extension[2]));
        GifBuilder b;
        b.Header().ColourTable(2);
        Bytes source = b.Get();
        source.insert(source.end(), c.extension.begin(), c.extension.end());
        const Bytes image = GifBuilder().Image(0, 0, 1, 1).Trailer().Get();
        source.insert(source.end(), image.begin(), image.end());
        Wrapped w = ParseAndWrap(source);
        ASSERT_EQ(w.frames, 1);
        EXPECT_EQ(Slice(w.streams[0], 781, 8), c.written);
        EXPECT_EQ(w.streams[0][789], 0x2C);
        EXPECT_TRUE(support::DecodeWithGiflib(w.streams[0]).ok);
    }
}

TEST(FrameWrapper, LocalTableBecomesTheRampAndKeepsItsFlag) {
    GifBuilder b;
    b.Header("GIF89a", 4, 4, 0x00)   // no global table: the stream gets one anyway
        .Image(0, 0, 1, 1, 0xC0)     // interlaced, 2-entry local table
        .Image(0, 0, 1, 1, 0x82)     // 8-entry local table
        .Trailer();
    Wrapped w = ParseAndWrap(b.Get());
    ASSERT_EQ(w.frames, 2);
    const Bytes& first = w.streams[0];
    EXPECT_EQ(first[10], 0x87);
    EXPECT_TRUE(std::equal(IndexRamp().begin(), IndexRamp().end(), first.begin() + 13));
    EXPECT_EQ(first[790], 0xC0);  // interlace and local-table flags as in the source
    EXPECT_EQ(Slice(first, 791, 6), (Bytes{0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(first[797], 0x02);  // the code-size byte right after the 6 table bytes
    const Bytes& second = w.streams[1];
    EXPECT_EQ(second[790], 0x82);
    EXPECT_TRUE(std::equal(IndexRamp().begin(), IndexRamp().begin() + 24, second.begin() + 791));
    EXPECT_EQ(second.size(), 782 + (b.Images()[1].end - b.Images()[1].separator));
}

// One sub-block of 200 bytes and the terminator.
Bytes LongData() {
    Bytes data(202, 0x01);
    data.front() = 200;
    data.back() = 0x00;
    return data;
}

TEST(FrameWrapper, OneBufferServesEveryFrameAndTheLargestFillsIt) {
    GifBuilder b;
    b.Header().ColourTable(2)
        .Image(0, 0, 1, 1)                                   // small, no extension
        .Gce(0x00, 10)
        .Image(0, 0, 1, 1, 0x87, LongData())                 // the largest: 256-entry local table
        .Image(0, 0, 1, 1)                                   // small again, after the large one
        .Trailer();
    const Bytes source = b.Get();
    Wrapped w = ParseAndWrap(source);
    ASSERT_EQ(w.frames, 3);
    const int32_t largest = w.gif.FrameSpans(2).length;
    EXPECT_EQ(w.gif.streamBuffer.LBound(), 1);
    EXPECT_EQ(w.gif.streamBuffer.UBound(), largest + 790);
    EXPECT_EQ(static_cast<int32_t>(w.streams[1].size()), largest + 790);
    // The third stream equals a fresh wrap of the same frame: nothing of the
    // second leaks into positions 1..N.
    EXPECT_EQ(w.streams[2], w.streams[0]);
    EXPECT_EQ(w.gif.GifBytes.Vector(), source);  // the source is only read
}

TEST(FrameWrapper, LargestDescriptorWraps) {
    Wrapped w = ParseAndWrap(GifBuilder().Header().ColourTable(2).Image(65535, 65535, 65535, 65535).Trailer().Get());
    ASSERT_EQ(w.frames, 1);
    EXPECT_EQ(Slice(w.streams[0], 6, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Slice(w.streams[0], 781, 5), (Bytes{0x2C, 0, 0, 0, 0}));
}

TEST(FrameWrapper, SpanBeyondThePreparedBufferIsRefused) {
    GifState gif = StateFor(GifBuilder().Header().ColourTable(2).Image(0, 0, 1, 1).Trailer().Get());
    ASSERT_EQ(ParseGif(gif), 1);
    // A frame without an extension leaves the extension's 8 bytes free; one
    // byte less than that and the trailer no longer fits.
    PrepareFrameStreams(gif, gif.FrameSpans(1).length - 8);
    EXPECT_EQ(WrapFrame(gif, 1), gif.streamBuffer.UBound());
    PrepareFrameStreams(gif, gif.FrameSpans(1).length - 9);
    EXPECT_THROW(WrapFrame(gif, 1), AniError);
    EXPECT_THROW(WrapFrame(gif, 2), AniError);  // no such frame
}

// The image data giflib reads from a stream block by block (the bytes of its
// sub-blocks, in order), and whether the stream then ends with its trailer; false
// when giflib finds the blocks malformed.
bool ReadImageBlocks(const Bytes& stream, Bytes& data) {
    support::GiflibMemoryInput reader(stream);
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, support::GiflibReadFromMemory, &error);
    if (!gif) return false;
    bool ok = false;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) break;
            while (block && DGifGetExtensionNext(gif, &block) == GIF_OK) {
            }
            if (block) break;
            continue;
        }
        if (type == TERMINATE_RECORD_TYPE) {
            ok = reader.pos == stream.size();
            break;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) == GIF_ERROR) break;
        int codeSize = 0;
        GifByteType* block = nullptr;
        if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) break;
        bool chainOk = true;
        while (block) {
            data.insert(data.end(), block + 1, block + 1 + block[0]);
            if (DGifGetCodeNext(gif, &block) == GIF_ERROR) {
                chainOk = false;
                break;
            }
        }
        if (!chainOk) break;
    }
    DGifCloseFile(gif, &error);
    return ok;
}

// The stream's end may cut the last frame anywhere in its data: inside a
// sub-block, right after a length byte, between two sub-blocks, before the
// terminator. Every cut is passed on well formed (giflib reads its blocks to
// the trailer) and with exactly the data bytes the stream still holds; the
// source stays as it came. Sub-blocks of 255 bytes (one cut through a long
// block) and of 20.
class CutLastFrame : public testing::TestWithParam<int> {};

TEST_P(CutLastFrame, EveryCutIsPassedOnWithTheBytesThere) {
    const int chunk = GetParam();
    support::FramePlan frame;
    frame.width = 40;
    frame.height = 40;
    std::mt19937 rng(11);
    for (int i = 0; i < 1600; ++i) frame.indices.push_back(static_cast<uint8_t>(rng() % 256));
    support::GifPlan plan;
    plan.globalTable = support::Table(256, 0);
    plan.frames = {frame, frame};
    const Bytes encoded = support::WriteGif(plan);
    ASSERT_FALSE(encoded.empty());
    Wrapped whole = ParseAndWrap(encoded);
    ASSERT_EQ(whole.frames, 2);

    // Frame 2's data again, in sub-blocks of `chunk` bytes.
    const int32_t start = whole.gif.FrameSpans(2).start - 1;  // 0-based offset of its 0x2C
    const std::size_t codeSizeAt = static_cast<std::size_t>(start) + 10;
    Bytes lzw;
    for (std::size_t at = codeSizeAt + 1; encoded[at] != 0; at += 1 + encoded[at])
        lzw.insert(lzw.end(), encoded.begin() + static_cast<long>(at) + 1,
                   encoded.begin() + static_cast<long>(at) + 1 + encoded[at]);
    Bytes source(encoded.begin(), encoded.begin() + static_cast<long>(codeSizeAt) + 1);
    for (std::size_t i = 0; i < lzw.size(); i += static_cast<std::size_t>(chunk)) {
        const std::size_t n = std::min(lzw.size() - i, static_cast<std::size_t>(chunk));
        source.push_back(static_cast<uint8_t>(n));
        source.insert(source.end(), lzw.begin() + static_cast<long>(i), lzw.begin() + static_cast<long>(i + n));
    }
    const std::size_t terminatorAt = source.size();
    source.push_back(0x00);

    for (std::size_t cut = codeSizeAt + 1; cut <= terminatorAt + 1; ++cut) {
        SCOPED_TRACE(cut);
        const Bytes prefix(source.begin(), source.begin() + static_cast<long>(cut));
        Wrapped w = ParseAndWrap(prefix);
        ASSERT_EQ(w.frames, 2);
        EXPECT_EQ(w.streams[0], whole.streams[0]);
        EXPECT_EQ(w.gif.GifBytes.Vector(), prefix);
        // The data bytes before the cut, whatever blocks they sat in.
        Bytes present;
        for (std::size_t at = codeSizeAt + 1; at < cut && source[at] != 0; at += 1 + source[at])
            for (std::size_t k = at + 1; k < std::min(cut, at + 1 + source[at]); ++k) present.push_back(source[k]);
        Bytes read;
        ASSERT_TRUE(ReadImageBlocks(w.streams[1], read));
        EXPECT_EQ(read, present);
    }
}

INSTANTIATE_TEST_SUITE_P(FrameWrapper, CutLastFrame, testing::Values(255, 20),
                         [](const auto& info) { return "SubBlocksOf" + std::to_string(info.param); });

// Frames written by giflib, parsed and wrapped by us, decoded by giflib again:
// every wrapped frame gives back the source frame's indices at (0, 0) on a
// screen of its own size, with the ramp as its colours.
TEST(FrameWrapper, WrappedFramesDecodeToTheSourceIndices) {
    std::mt19937 rng(7);
    // A 256-colour global table; local tables take its first entries.
    std::vector<uint32_t> palette(256);
    for (uint32_t i = 0; i < 256; ++i) palette[i] = i << 16 | (255 - i) << 8 | ((i * 7) & 0xFF);
    support::GifPlan plan;
    plan.screenWidth = 40;
    plan.screenHeight = 30;
    plan.globalTable = palette;
    std::vector<support::FramePlan>& frames = plan.frames;
    const int sizes[][4] = {{0, 0, 40, 30}, {3, 5, 17, 9}, {0, 0, 1, 1}, {10, 2, 30, 27}, {1, 1, 39, 29}};
    for (int f = 0; f < 5; ++f) {
        support::FramePlan fr;
        fr.left = sizes[f][0];
        fr.top = sizes[f][1];
        fr.width = sizes[f][2];
        fr.height = sizes[f][3];
        const int localColours = f == 1 ? 16 : f == 3 ? 256 : 0;
        if (localColours) fr.localTable.assign(palette.begin(), palette.begin() + localColours);
        const int used = localColours ? localColours : 256;
        fr.indices.resize(static_cast<std::size_t>(fr.width * fr.height));
        for (auto& px : fr.indices) px = static_cast<uint8_t>(rng() % static_cast<unsigned>(used));
        fr.gce = f != 2;
        fr.delayCs = 7 * f;
        fr.transIndex = f == 4 ? 5 : -1;
        fr.interlaced = f == 3;
        frames.push_back(fr);
    }
    const Bytes source = support::WriteGif(plan);
    ASSERT_FALSE(source.empty());
    Wrapped w = ParseAndWrap(source);
    ASSERT_EQ(w.frames, 5);
    for (int f = 0; f < 5; ++f) {
        SCOPED_TRACE(f);
        const auto decoded = support::DecodeWithGiflib(w.streams[static_cast<std::size_t>(f)]);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        ASSERT_EQ(decoded.images.size(), 1u);
        const auto& img = decoded.images[0];
        EXPECT_EQ(decoded.screenWidth, frames[f].width);
        EXPECT_EQ(decoded.screenHeight, frames[f].height);
        EXPECT_EQ(img.left, 0);
        EXPECT_EQ(img.top, 0);
        EXPECT_EQ(img.interlaced, frames[f].interlaced);
        EXPECT_EQ(img.indices, frames[f].indices);
        const std::size_t colours = img.colours.size() / 3;
        EXPECT_TRUE(std::equal(img.colours.begin(), img.colours.end(), IndexRamp().begin())) << colours;
        EXPECT_EQ(img.hasGcb, frames[f].gce);
        if (img.hasGcb) {
            EXPECT_EQ(img.gcb.DelayTime, 7 * f);
            EXPECT_EQ(img.gcb.TransparentColor, NO_TRANSPARENT_COLOR);
        }
    }
}

}  // namespace
}  // namespace anigif
