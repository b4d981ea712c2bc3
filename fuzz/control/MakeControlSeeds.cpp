// Writes seed inputs for fuzz_control into the directory given as the only
// argument: the GIFs of faults the player once had, rebuilt block by block,
// each followed by the settings (surface size, Stretch, Mirrored) it needs to
// show its fault. Generated at fuzzing time, never committed.

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "fuzz/SeedFiles.h"
#include "fuzz/control/FuzzSettings.h"
#include "gif/GifEncoder.h"

namespace {

using anigif::fuzzseeds::Bytes;
using anigif::fuzzseeds::Gce;
using anigif::fuzzseeds::Put;
using anigif::fuzzseeds::Word;


// Signature, logical screen 1 x 1 (the player ignores it), a global table of
// four colours: black, red, green, blue.
Bytes Header(const char* signature = "GIF89a") {
    Bytes b(signature, signature + 6);
    Word(b, 1);
    Word(b, 1);
    Put(b, {0x81, 0x00, 0x00});
    Put(b, {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
    return b;
}


void Descriptor(Bytes& b, int left, int top, int w, int h) {
    Put(b, {0x2C});
    Word(b, left);
    Word(b, top);
    Word(b, w);
    Word(b, h);
    b.push_back(0x00);  // the global table
}

// Code size 8 and the LZW data of a w x h frame whose pixel (x, y) is (x + 2y) % colours.
Bytes Data(int w, int h, int colours) {
    const int stride = (w + 3) / 4 * 4;
    std::vector<uint8_t> bits(static_cast<std::size_t>(stride) * h);
    for (int y = 0; y < h; ++y)  // rows bottom-up
        for (int x = 0; x < w; ++x) bits[static_cast<std::size_t>(h - 1 - y) * stride + x] = uint8_t((x + 2 * y) % colours);
    Bytes b = {0x08};
    const Bytes lzw = anigif::CompressIndices({bits.data(), stride, h}, 0, w, h);
    b.insert(b.end(), lzw.begin(), lzw.end());
    return b;
}

void Image(Bytes& b, int left, int top, int w, int h, int colours = 4) {
    Descriptor(b, left, top, w, h);
    const Bytes data = Data(w, h, colours);
    b.insert(b.end(), data.begin(), data.end());
}

// The smallest image data: code size 2, one sub-block of clear, index 0, end.
void OnePixel(Bytes& b) { Put(b, {0x02, 0x02, 0x44, 0x01, 0x00}); }

// The same data in sub-blocks of `chunk` bytes.
Bytes Rechunk(const Bytes& data, std::size_t chunk) {
    Bytes lzw;
    for (std::size_t at = 1; data[at] != 0; at += 1 + data[at]) lzw.insert(lzw.end(), &data[at + 1], &data[at + 1 + data[at]]);
    Bytes out = {data[0]};
    for (std::size_t i = 0; i < lzw.size(); i += chunk) {
        const std::size_t n = std::min(chunk, lzw.size() - i);
        out.push_back(uint8_t(n));
        out.insert(out.end(), lzw.begin() + long(i), lzw.begin() + long(i + n));
    }
    out.push_back(0x00);
    return out;
}

void Write(const std::string& dir, const std::string& name, const Bytes& gif, const fuzzsettings::Settings& s) {
    anigif::fuzzseeds::WriteSeed(dir, name, fuzzsettings::Join(gif, s));
}

}  // namespace

int main(int argc, char** argv) {
    const char* folder = anigif::fuzzseeds::SeedFolder(argc, argv);
    if (!folder) return 2;
    const std::string dir = folder;
    const fuzzsettings::Settings plain;            // 64 x 64, Stretch 1
    fuzzsettings::Settings onePixelFill = plain;   // 1 x 1, Stretch 2: every axis shrinks on its own
    onePixelFill.width = onePixelFill.height = 1;
    onePixelFill.stretch = 2;

    {  // One 16401 x 1 frame drawn into one pixel: a shrink past 16384:1.
        Bytes b = Header();
        Descriptor(b, 0, 0, 16401, 1);
        OnePixel(b);
        b.push_back(0x3B);
        Write(dir, "halftone-shrink-frame.gif", b, onePixelFill);
    }
    {  // The same shrink through the canvas: a pixel at each end of a 16401 x 1 image.
        Bytes b = Header();
        Gce(b, 0x00, 100, 0);
        Descriptor(b, 0, 0, 1, 1);
        OnePixel(b);
        Gce(b, 0x00, 100, 0);
        Descriptor(b, 16400, 0, 1, 1);
        OnePixel(b);
        b.push_back(0x3B);
        Write(dir, "halftone-shrink-canvas.gif", b, onePixelFill);
        fuzzsettings::Settings mirrored = onePixelFill;
        mirrored.mirrorBefore = 1;
        mirrored.mirrorAfter = 2;
        Write(dir, "halftone-shrink-canvas-mirrored.gif", b, mirrored);
    }
    {  // A lower-case signature: the frames must still decode.
        Bytes b = Header("gif87a");
        Gce(b, 0x00, 10, 0);
        Image(b, 0, 0, 4, 4);
        Gce(b, 0x00, 10, 0);
        Image(b, 0, 0, 4, 4, 3);
        b.push_back(0x3B);
        Write(dir, "lower-case-signature.gif", b, plain);
    }
    {  // Application extensions of block size 0, before the first image and between frames.
        Bytes b = Header();
        Put(b, {0x21, 0xFF, 0x00, 0x00});
        Image(b, 0, 0, 4, 4);
        Put(b, {0x21, 0xFF, 0x00, 0x00});
        Image(b, 1, 1, 2, 2);
        b.push_back(0x3B);
        Write(dir, "application-extension-size-0.gif", b, plain);
    }
    {  // Graphic control extensions of block sizes 0 and 3, and three frames after them.
        Bytes b = Header();
        Put(b, {0x21, 0xF9, 0x00, 0x00});
        Image(b, 0, 0, 2, 2);
        Put(b, {0x21, 0xF9, 0x03, 0x09, 0x0A, 0x00, 0x00});
        Image(b, 0, 0, 2, 2, 3);
        Image(b, 0, 0, 2, 2, 2);
        b.push_back(0x3B);
        Write(dir, "control-extension-sizes-0-and-3.gif", b, plain);
    }
    {  // Disposal 3 on the first frame: the picture returns to empty after it.
        Bytes b = Header();
        Gce(b, 0x0C, 100, 0);
        Image(b, 2, 2, 10, 8);
        Gce(b, 0x0D, 100, 1);  // restore to previous, transparent index 1
        Image(b, 0, 0, 14, 11);
        Gce(b, 0x00, 100, 0);
        Image(b, 5, 0, 3, 3);
        b.push_back(0x3B);
        Write(dir, "restore-previous-on-frame-1.gif", b, plain);
    }
    {  // A last frame cut inside its data: one long sub-block, and sub-blocks of 20 bytes.
        for (const std::size_t chunk : {std::size_t{255}, std::size_t{20}}) {
            Bytes b = Header();
            Gce(b, 0x00, 500, 0);
            Image(b, 0, 0, 40, 40, 2);
            Gce(b, 0x00, 500, 0);
            Descriptor(b, 0, 0, 40, 40);
            const Bytes data = Rechunk(Data(40, 40, 4), chunk);
            b.insert(b.end(), data.begin(), data.begin() + long(data.size() * 2 / 3));
            Write(dir, "cut-last-frame-" + std::to_string(chunk) + ".gif", b, plain);
        }
    }
    {  // A header that passes a remote probe over a stream without any colour table.
        Bytes b = {'G', 'I', 'F', '8', '9', 'a', 10, 0, 10, 0, 0x00, 0, 0};
        Descriptor(b, 0, 0, 2, 2);
        Put(b, {0x02, 0x02, 0x4C, 0x01, 0x00, 0x3B});
        Write(dir, "good-header-bad-body.gif", b, plain);
    }
    {  // Indices past a table of four colours, over a frame of a 256-colour local table.
        Bytes b = Header();
        Gce(b, 0x00, 10, 0);
        Image(b, 0, 0, 8, 6, 16);
        Gce(b, 0x00, 10, 0);
        Descriptor(b, 0, 0, 8, 6);
        b.back() = 0x87;  // a local table of 256 colours
        for (int i = 0; i < 768; ++i) b.push_back(uint8_t(i * 7));
        const Bytes data = Data(8, 6, 256);
        b.insert(b.end(), data.begin(), data.end());
        Gce(b, 0x00, 10, 0);
        Image(b, 1, 1, 6, 4, 12);
        b.push_back(0x3B);
        Write(dir, "indices-past-the-table.gif", b, plain);
    }
    return 0;
}
