// The format-facts check of the viewer's animation, on hand-made streams: one
// that has every fact, and one departure from it per case.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/conicgen/AssetFacts.h"

namespace {

// One frame's blocks, as the fixture writes them.
struct FrameFields {
    // The defaults describe a frame from the second one on; Build overrides them for frame 1.
    // Field order matters, because one departure fills the struct by position.
    bool controlBlock = true;
    uint8_t gceSize = 4;
    uint8_t gcePacked = 0x01;  // disposal 0, transparent
    int delay = 10;
    uint8_t transIndex = 144;
    int left = 10, top = 54, width = 467, height = 113;
    // Bit 0x80 makes Build write a local colour table, sized by the low three bits; 0x40 marks the
    // frame as interlaced and adds no bytes.
    uint8_t imagePacked = 0x00;
    uint8_t codeSize = 8;
};

// The knobs of one stream. A default-constructed Layout must satisfy the whole check, since every
// departure starts from it and changes what it needs.
struct Layout {
    std::string signature = "GIF89a";
    int screenWidth = 528, screenHeight = 304;
    uint8_t screenPacked = 0xFF;
    bool loopExtension = true;
    bool loopAfterFirstFrame = false;
    int loopCount = 0;
    int frames = 51;
    // Does nothing by default, so Build can call it for each frame without testing for an empty
    // function, which would throw.
    std::function<void(int, FrameFields&)> tweak = [](int, FrameFields&) {};
    bool trailer = true;
    // Raw bytes written behind the trailer, or straight after the last frame when there is no
    // trailer.
    std::vector<uint8_t> afterTrailer;
    bool fakeBlocksInComment = false;
};

struct Fixture {
    std::vector<uint8_t> bytes;
    // Indexed from 0, so frame n is at n - 1. The offset is that of the sub-block's length byte,
    // just after the LZW code size.
    std::vector<std::size_t> dataStart;  // per frame, the offset of its first data sub-block
};

// GIF stores 16-bit numbers low byte first: 528 (0x0210) becomes 10 02. The value must lie in 0 to
// 65535, as higher bits are dropped.
void U16(std::vector<uint8_t>& b, int v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void Text(std::vector<uint8_t>& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// Writes the blocks in stream order and takes the layout's values as they are, so a wrong value
// lands in an otherwise well-formed stream. The default layout gives 2280 bytes: 800 before the
// first frame, 29 for each of the 51 frames and 1 trailer.
Fixture Build(const Layout& layout) {
    Fixture fx;
    std::vector<uint8_t>& b = fx.bytes;
    // Header (6 bytes)
    Text(b, layout.signature);
    // Logical screen descriptor (7 bytes): width, height, packed, background, aspect
    U16(b, layout.screenWidth);
    U16(b, layout.screenHeight);
    b.push_back(layout.screenPacked);
    b.push_back(0);
    b.push_back(0);
    // Global colour table: 3 << (size field + 1) bytes, a grey ramp
    const std::size_t table = (layout.screenPacked & 0x80) ? 3u << ((layout.screenPacked & 7) + 1) : 0;
    // With the default packed byte 0xFF the size field is 7, so the table has 3 << 8 = 768 bytes
    // and i / 3 runs from 0 to 255, three equal bytes per entry.
    for (std::size_t i = 0; i < table; ++i) b.push_back(static_cast<uint8_t>(i / 3));
    // Application extension NETSCAPE2.0 (19 bytes): 21 FF 0B id, sub-block 03 01 count, terminator
    auto loop = [&] {
        b.insert(b.end(), {0x21, 0xFF, 0x0B});
        Text(b, "NETSCAPE2.0");
        b.insert(b.end(), {0x03, 0x01});
        U16(b, layout.loopCount);
        b.push_back(0x00);
    };
    // The block is written here or after frame 1, not in both places, so the misplaced case
    // differs in position alone.
    if (layout.loopExtension && !layout.loopAfterFirstFrame) loop();
    if (layout.fakeBlocksInComment) {
        // Comment extension whose text looks like a control block, an image
        // descriptor and a trailer: 21 FE, one 12-byte sub-block, terminator
        b.insert(b.end(), {0x21, 0xFE, 0x0C, 0x21, 0xF9, 0x04, 0x05, 0x07, 0x00, 0x00, 0x00, 0x2C, 0x01, 0x00, 0x3B,
                           0x00});
    }
    for (int n = 1; n <= layout.frames; ++n) {
        FrameFields f;
        // Frame 1 paints the whole 528 x 304 screen without transparency; the later frames are
        // smaller patches with a transparent index.
        if (n == 1) {
            f.gcePacked = 0x00;
            f.transIndex = 0;
            f.left = f.top = 0;
            f.width = 528;
            f.height = 304;
        } else {
            // Each patch sits one pixel further right. Frame 51 starts at 61 and ends at 61 + 467
            // = 528, exactly the screen's right edge, so a start of 62 is the first that leaves
            // it.
            f.left = 10 + n;
        }
        // Runs after the per-frame defaults, so a departure can override them, and before any byte
        // of the frame is written.
        layout.tweak(n, f);
        if (f.controlBlock) {
            // Graphic control extension: 21 F9 size, packed, delay, transparent index, terminator
            b.insert(b.end(), {0x21, 0xF9, f.gceSize, f.gcePacked});
            U16(b, f.delay);
            b.push_back(f.transIndex);
            // Pads the block to its declared size. With size 5 one zero is added, so the blocks
            // after it still line up and the size is the only thing wrong.
            for (int extra = 4; extra < f.gceSize; ++extra) b.push_back(0);
            b.push_back(0x00);
        }
        // Image descriptor: 2C, left, top, width, height, packed
        b.push_back(0x2C);
        U16(b, f.left);
        U16(b, f.top);
        U16(b, f.width);
        U16(b, f.height);
        b.push_back(f.imagePacked);
        // Local colour table of 2 entries when the packed byte asks for one
        if (f.imagePacked & 0x80)
            for (std::size_t i = 0; i < (3u << ((f.imagePacked & 7) + 1)); ++i) b.push_back(0);
        // LZW minimum code size, then data sub-blocks (not decoded by the
        // check) whose bytes look like block introducers, then the terminator
        b.push_back(f.codeSize);
        // Must be taken before the data is appended, while the size is still the offset of the
        // first length byte.
        fx.dataStart.push_back(b.size());
        b.insert(b.end(), {0x05, 0x3B, 0x2C, 0x21, 0xF9, 0x04, 0x02, 0x21, 0xFF, 0x00});
        if (n == 1 && layout.loopExtension && layout.loopAfterFirstFrame) loop();
    }
    // Trailer
    if (layout.trailer) b.push_back(0x3B);
    b.insert(b.end(), layout.afterTrailer.begin(), layout.afterTrailer.end());
    return fx;
}

// Puts a line break before every entry, so the result is empty only for an empty list. Comparing
// it with "" therefore tests for no violations and prints them on failure.
std::string Joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& line : v) s += "\n  " + line;
    return s;
}

TEST(AssetFacts, StreamsWithEveryFactPass) {
    Layout plain;
    EXPECT_EQ(Joined(anigif::conicgen::CheckAssetFacts(Build(plain).bytes)), "");

    // The layout stores the stream followed by two zero bytes.
    Layout padded;
    // Two zeros pass, while the departure with 0x00, 0x21 must be reported: it is the content of
    // the tail that counts, not its presence.
    padded.afterTrailer = {0x00, 0x00};
    EXPECT_EQ(Joined(anigif::conicgen::CheckAssetFacts(Build(padded).bytes)), "");

    // A comment whose text looks like blocks is skipped as a comment.
    Layout commented;
    commented.fakeBlocksInComment = true;
    EXPECT_EQ(Joined(anigif::conicgen::CheckAssetFacts(Build(commented).bytes)), "");
}

struct Departure {
    const char* name;
    // Edits a fresh default Layout; per-frame changes go through its tweak.
    std::function<void(Layout&)> change;
    const char* expected;  // part of the violation the check must report
};

// Names become test names, so they must stay distinct once every character other than a letter or
// digit turns into an underscore.
const Departure kDepartures[] = {
    {"signature GIF87a", [](Layout& l) { l.signature = "GIF87a"; }, "signature is not GIF89a"},
    {"screen one pixel narrower", [](Layout& l) { l.screenWidth = 527; }, "logical screen is 527 x 304"},
    {"screen one pixel shorter", [](Layout& l) { l.screenHeight = 303; }, "logical screen is 528 x 303"},
    {"screen table not sorted", [](Layout& l) { l.screenPacked = 0xF7; }, "packed byte is 247"},
    {"no loop extension", [](Layout& l) { l.loopExtension = false; }, "no NETSCAPE2.0"},
    {"loop count 3", [](Layout& l) { l.loopCount = 3; }, "loop count is 3"},
    {"loop extension after frame 1", [](Layout& l) { l.loopAfterFirstFrame = true; }, "after the first frame"},
    {"50 frames", [](Layout& l) { l.frames = 50; }, "50 frames, not 51"},
    {"52 frames", [](Layout& l) { l.frames = 52; }, "52 frames, not 51"},
    {"frame 5 delay 9",
     [](Layout& l) { l.tweak = [](int n, FrameFields& f) { if (n == 5) f.delay = 9; }; }, "frame 5: delay 9"},
    {"frame 1 delay 0",
     [](Layout& l) { l.tweak = [](int n, FrameFields& f) { if (n == 1) f.delay = 0; }; }, "frame 1: delay 0"},
    {"frame 7 disposal 1",
     [](Layout& l) { l.tweak = [](int n, FrameFields& f) { if (n == 7) f.gcePacked = 0x05; }; }, "frame 7: disposal 1"},
    {"frame 1 transparent",
     [](Layout& l) { l.tweak = [](int n, FrameFields& f) { if (n == 1) f.gcePacked = 0x01; }; }, "frame 1: transparent"},
    {"frame 1 not the whole screen",
     [](Layout& l) { l.tweak = [](int n, FrameFields& f) { if (n == 1) f.width = 527; }; },
     "frame 1: 527 x 304 at (0, 0)"},
    {"frame 1 shifted",
     [](Layout& l) { l.tweak = [](int n, FrameFields& f) { if (n == 1) f.top = 1; }; }, "frame 1: 528 x 304 at (0, 1)"},
    {"frame 2 opaque",
     [](Layout& l) { l.tweak = [](int n, FrameFields& f) { if (n == 2) f.gcePacked = 0x00; }; }, "frame 2: opaque"},
    {"frame 3 transparent index 143",
     [](Layout& l) { l.tweak = [](int n, FrameFields& f) { if (n == 3) f.transIndex = 143; }; },
     "frame 3: transparent index 143"},
    {"frame 4 the whole screen",
     [](Layout& l) {
         // Replaces all the fields at once but keeps the usual delay, transparency and index, so
         // only the rectangle departs.
         l.tweak = [](int n, FrameFields& f) {
             if (n == 4) f = FrameFields{true, 4, 0x01, 10, 144, 0, 0, 528, 304, 0x00, 8};
         };
     },
     "frame 4: covers the whole screen"},
    {"frame 6 past the right edge",
     [](Layout& l) { l.tweak = [](int n, FrameFields& f) { if (n == 6) f.left = 62; }; }, "frame 6: 467 x 113 at (62, 54)"},
    {"frame 12 without pixels",
     [](Layout& l) { l.tweak = [](int n, FrameFields& f) { if (n == 12) f.height = 0; }; }, "does not lie inside"},
    {"frame 8 local table",
     [](Layout& l) { l.tweak = [](int n, FrameFields& f) { if (n == 8) f.imagePacked = 0x80; }; },
     "frame 8: has a local colour table"},
    {"frame 9 interlaced",
     [](Layout& l) { l.tweak = [](int n, FrameFields& f) { if (n == 9) f.imagePacked = 0x40; }; }, "frame 9: is interlaced"},
    {"frame 10 code size 7",
     [](Layout& l) { l.tweak = [](int n, FrameFields& f) { if (n == 10) f.codeSize = 7; }; },
     "frame 10: LZW minimum code size 7"},
    {"frame 11 without control block",
     [](Layout& l) { l.tweak = [](int n, FrameFields& f) { if (n == 11) f.controlBlock = false; }; },
     "frame 11: no graphic control extension"},
    {"control block of 5 bytes",
     [](Layout& l) { l.tweak = [](int n, FrameFields& f) { if (n == 13) f.gceSize = 5; }; }, "block size is 5"},
    {"no trailer", [](Layout& l) { l.trailer = false; }, "without a trailer"},
    {"bytes after the trailer", [](Layout& l) { l.afterTrailer = {0x00, 0x21}; }, "follow the trailer"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Departure.
void PrintTo(const Departure& d, std::ostream* os) { *os << d.name; }

class AssetFactsDeparture : public ::testing::TestWithParam<Departure> {};

TEST_P(AssetFactsDeparture, IsReported) {
    Layout layout;
    GetParam().change(layout);
    const std::vector<std::string> v = anigif::conicgen::CheckAssetFacts(Build(layout).bytes);
    bool found = false;
    // One matching line is enough, because a departure can break more than one fact: a 52nd frame
    // would also start at 62 and end at 529, past the edge.
    for (const std::string& line : v) found = found || line.find(GetParam().expected) != std::string::npos;
    EXPECT_TRUE(found) << "expected \"" << GetParam().expected << "\" among:" << Joined(v);
}

INSTANTIATE_TEST_SUITE_P(Cases, AssetFactsDeparture, ::testing::ValuesIn(kDepartures),
                         [](const ::testing::TestParamInfo<Departure>& info) {
                             // GoogleTest accepts only letters, digits and underscores here:
                             // "frame 5 delay 9" becomes frame_5_delay_9.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// A stream cut anywhere is reported, never read past its end.
TEST(AssetFacts, EveryTruncationIsReported) {
    // Needs a layout with nothing after the trailer; with padding, cutting off just the padding
    // would leave a valid stream.
    const Fixture fx = Build(Layout{});
    // Runs from the empty stream to the one lacking only its trailer byte; the full stream is left
    // out.
    for (std::size_t cut = 0; cut < fx.bytes.size(); ++cut) {
        const std::vector<uint8_t> prefix(fx.bytes.begin(), fx.bytes.begin() + cut);
        EXPECT_FALSE(anigif::conicgen::CheckAssetFacts(prefix).empty()) << "cut at " << cut;
    }
    // Index 19 is frame 20. The two extra bytes are the length 5 and one data byte, so the cut
    // falls inside a sub-block and the message must name that frame.
    const std::vector<uint8_t> inData(fx.bytes.begin(), fx.bytes.begin() + fx.dataStart[19] + 2);
    const std::string v = Joined(anigif::conicgen::CheckAssetFacts(inData));
    EXPECT_NE(v.find("the image data of frame 20"), std::string::npos) << v;
}

}  // namespace
