// Writes the seed GIFs for the fuzz targets into the directory given as the
// only argument: small animations made with the project's own encoder that
// exercise every kind of block the parser knows, plus a few cut and damaged
// variants. Generated at fuzzing time, never committed.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/SeedFiles.h"
#include "gif/GifEncoder.h"

namespace {

using anigif::fuzzseeds::Bytes;
using anigif::fuzzseeds::Gce;
using anigif::fuzzseeds::Put;
using anigif::fuzzseeds::Word;


// LZW data for a w x h frame of a simple pattern, through the encoder's compressor.
Bytes FrameData(int w, int h, int seed) {
    const int stride = (w + 3) / 4 * 4;
    std::vector<uint8_t> bits(static_cast<std::size_t>(stride * h));
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) bits[static_cast<std::size_t>(r * stride + x)] = uint8_t((x * seed + r) % 7);
    return anigif::CompressIndices({bits.data(), stride, h}, 0, w, h);
}

// Signature, screen, optional global table of 8 colours.
Bytes Header(const char* sig, bool globalTable) {
    Bytes b(sig, sig + 6);
    Word(b, 16);
    Word(b, 12);
    Put(b, {uint8_t(globalTable ? 0x82 : 0x00), 0, 0});
    if (globalTable)
        for (int i = 0; i < 24; ++i) b.push_back(uint8_t(i * 10));
    return b;
}

void Image(Bytes& b, int left, int top, int w, int h, uint8_t packed) {
    Put(b, {0x2C});
    Word(b, left);
    Word(b, top);
    Word(b, w);
    Word(b, h);
    b.push_back(packed);
    if (packed & 0x80)
        for (int i = 0; i < 3 * (2 << (packed & 7)); ++i) b.push_back(uint8_t(255 - i));
    b.push_back(8);
    const Bytes data = FrameData(w, h, left + 3);
    b.insert(b.end(), data.begin(), data.end());
}


void Write(const std::string& dir, const std::string& name, const Bytes& b) { anigif::fuzzseeds::WriteSeed(dir, name, b); }

}  // namespace

int main(int argc, char** argv) {
    const char* folder = anigif::fuzzseeds::SeedFolder(argc, argv);
    if (!folder) return 2;
    const std::string dir = folder;

    Bytes anim = Header("GIF89a", true);
    Put(anim, {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0x00, 0x00, 0x00});
    Gce(anim, 0x04, 10, 0);
    Image(anim, 0, 0, 16, 12, 0x00);
    Put(anim, {0x21, 0xFE, 0x03, 'a', 'b', 'c', 0x00});  // comment
    Gce(anim, 0x09, 20, 3);
    Image(anim, 4, 2, 8, 6, 0x81);                        // local table of 4
    Put(anim, {0x21, 0x01, 0x0C, 0, 0, 0, 0, 8, 0, 8, 0, 8, 8, 1, 0, 0x01, 'x', 0x00});  // plain text
    Gce(anim, 0x0C, 5, 0);
    Image(anim, 2, 2, 5, 5, 0x40);                        // interlace flag
    Put(anim, {0x00, 0x3B});
    Write(dir, "animation.gif", anim);

    Bytes still = Header("GIF87a", false);
    Image(still, 0, 0, 16, 12, 0x87);                     // only a local table of 256
    still.push_back(0x3B);
    Write(dir, "local-table-only.gif", still);

    Write(dir, "cut-in-data.gif", Bytes(anim.begin(), anim.begin() + long(anim.size() * 2 / 3)));
    Write(dir, "cut-in-header.gif", Bytes(anim.begin(), anim.begin() + 20));

    Bytes noTable = Header("GIF89a", false);
    Image(noTable, 0, 0, 2, 2, 0x00);
    noTable.push_back(0x3B);
    Write(dir, "no-colour-table.gif", noTable);

    Bytes zeroApp = Header("gif89a", true);
    Image(zeroApp, 0, 0, 3, 3, 0x00);
    Put(zeroApp, {0x21, 0xFF, 0x00, 0x00, 0x3B});
    Write(dir, "application-block-size-zero.gif", zeroApp);

    // A frame image from the encoder's own stream writer, with transparency.
    std::vector<uint8_t> bits(8 * 4, 1);
    anigif::FrameRecord rec;
    rec.width = 5;
    rec.height = 4;
    rec.transparent = 1;
    rec.transIndex = 1;
    std::vector<int32_t> table(257, 0x123456);
    table[256] = 2;
    Write(dir, "encoded-frame.gif", anigif::EncodeFrameStream({bits.data(), 8, 4}, rec, table.data()));
    return 0;
}
