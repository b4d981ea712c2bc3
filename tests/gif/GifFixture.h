#pragma once
// Small GIF streams for the tests, written block by block. Every method appends
// one block as the format lays it out and remembers where it began, so a test
// can cut a stream inside a given block or check a span against the bytes.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "gif/GifParser.h"
#include "gif/GifState.h"

namespace anigif::test {

using Bytes = std::vector<uint8_t>;

// Where one image's blocks lie, 0-based offsets into the stream.
struct ImageMarks {
    std::size_t separator = 0;  // the 0x2C
    std::size_t codeSize = 0;   // the LZW minimum code size byte
    std::size_t end = 0;        // one past the data's zero terminator
};

class GifBuilder {
public:
    // Signature and logical screen descriptor (7 bytes after the signature).
    GifBuilder& Header(std::string_view signature = "GIF89a", uint16_t width = 1, uint16_t height = 1,
                       uint8_t packed = 0x80) {
        for (char c : signature) bytes_.push_back(static_cast<uint8_t>(c));
        Word(width);
        Word(height);
        bytes_.push_back(packed);  // bit 7 global table, bits 0-2 its size field
        bytes_.push_back(0);       // background colour index
        bytes_.push_back(0);       // pixel aspect ratio
        return *this;
    }
    // `colours` RGB triplets; colour i is (i, 2i, 3i) + salt, mod 256, so tables differ from the ramp.
    GifBuilder& ColourTable(int colours, uint8_t salt = 0) {
        for (int i = 0; i < colours; ++i) {
            bytes_.push_back(static_cast<uint8_t>(i + salt));
            bytes_.push_back(static_cast<uint8_t>(2 * i + salt));
            bytes_.push_back(static_cast<uint8_t>(3 * i + salt));
        }
        return *this;
    }
    // Graphic control extension: 21 F9 04, packed, delay (2), transparent index, terminator.
    GifBuilder& Gce(uint8_t packed, uint16_t delay, uint8_t transIndex = 0) {
        Raw({0x21, 0xF9, 0x04, packed});
        Word(delay);
        Raw({transIndex, 0x00});
        return *this;
    }
    // Application extension with an 11-byte identifier and a loop sub-block 03 01 lo hi.
    GifBuilder& Application(std::string_view identifier, uint16_t loops) {
        Raw({0x21, 0xFF, static_cast<uint8_t>(identifier.size())});
        for (char c : identifier) bytes_.push_back(static_cast<uint8_t>(c));
        Raw({0x03, 0x01});
        Word(loops);
        bytes_.push_back(0x00);
        return *this;
    }
    GifBuilder& Netscape(uint16_t loops) { return Application("NETSCAPE2.0", loops); }
    // Comment extension: 21 FE, one sub-block of text, terminator.
    GifBuilder& Comment(std::string_view text) {
        Raw({0x21, 0xFE, static_cast<uint8_t>(text.size())});
        for (char c : text) bytes_.push_back(static_cast<uint8_t>(c));
        bytes_.push_back(0x00);
        return *this;
    }
    // Image descriptor (10 bytes), optional local table (from `packed`), code size, data.
    // The default data is a one-pixel image of index 0 at code size 2: 02 44 01 00.
    GifBuilder& Image(uint16_t left, uint16_t top, uint16_t width, uint16_t height, uint8_t packed = 0,
                      const Bytes& data = {0x02, 0x44, 0x01, 0x00}, uint8_t codeSize = 2) {
        ImageMarks m;
        m.separator = bytes_.size();
        bytes_.push_back(0x2C);
        Word(left);
        Word(top);
        Word(width);
        Word(height);
        bytes_.push_back(packed);
        if (packed & 0x80) ColourTable(2 << (packed & 7), 0x40);
        m.codeSize = bytes_.size();
        bytes_.push_back(codeSize);
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        m.end = bytes_.size();
        images_.push_back(m);
        return *this;
    }
    GifBuilder& Raw(std::initializer_list<uint8_t> b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    GifBuilder& Word(uint16_t w) {
        bytes_.push_back(static_cast<uint8_t>(w & 0xFF));
        bytes_.push_back(static_cast<uint8_t>(w >> 8));
        return *this;
    }
    GifBuilder& Trailer() { return Raw({0x3B}); }

    std::size_t Size() const { return bytes_.size(); }
    const Bytes& Get() const { return bytes_; }
    const std::vector<ImageMarks>& Images() const { return images_; }

private:
    Bytes bytes_;
    std::vector<ImageMarks> images_;
};

// A state as the loader hands it to the parser: the bytes from 1, powers of two built.
inline GifState StateFor(const Bytes& bytes) {
    GifState gif;
    gif.GifBytes.Assign(1, bytes);
    BuildPowersOfTwo(gif);
    return gif;
}

}  // namespace anigif::test
