#pragma once
// An independent reading of GIF image data at minimum code size 8: checks the
// sub-block framing, then reads the codes with a decoder's view of the code
// width and rebuilds the pixels, so tests can state which codes went out at
// which width.

#include <cstdint>
#include <vector>

namespace anigif::test {

struct LzwCode {
    int code;
    int width;     // bits it was read with
    int nextCode;  // the decoder's next free code when it was read
};

struct LzwTrace {
    bool framingOk = false;           // sub-blocks of 1..255 bytes, then one 00, nothing after
    std::vector<int> blockLengths;    // the length byte of every sub-block
    std::vector<LzwCode> codes;
    std::vector<uint8_t> pixels;
    bool codesOk = false;             // every code valid, ended by the end code
};

// `data` is the sub-block chain with its terminator, as CompressIndices returns it.
inline LzwTrace TraceLzw(const std::vector<uint8_t>& data) {
    LzwTrace t;
    std::vector<uint8_t> payload;
    std::size_t pos = 0;
    while (pos < data.size() && data[pos] != 0) {
        const std::size_t n = data[pos];
        t.blockLengths.push_back(static_cast<int>(n));
        if (pos + 1 + n > data.size()) return t;
        payload.insert(payload.end(), data.begin() + static_cast<long>(pos + 1), data.begin() + static_cast<long>(pos + 1 + n));
        pos += 1 + n;
    }
    t.framingOk = pos + 1 == data.size();

    std::vector<int> prefix(4096, -1), suffix(4096, 0), first(4096, 0);
    for (int c = 0; c < 256; ++c) suffix[static_cast<std::size_t>(c)] = first[static_cast<std::size_t>(c)] = c;
    int width = 9, nextCode = 258, prev = -1;
    std::size_t bit = 0;
    std::vector<uint8_t> str;
    auto emit = [&](int code) {
        str.clear();
        for (int k = code; k >= 0; k = prefix[static_cast<std::size_t>(k)]) str.push_back(static_cast<uint8_t>(suffix[static_cast<std::size_t>(k)]));
        t.pixels.insert(t.pixels.end(), str.rbegin(), str.rend());
    };
    while (bit + static_cast<std::size_t>(width) <= payload.size() * 8) {
        int code = 0;
        for (int b = 0; b < width; ++b, ++bit) code |= ((payload[bit / 8] >> (bit % 8)) & 1) << b;
        t.codes.push_back({code, width, nextCode});
        if (code == 256) {
            width = 9;
            nextCode = 258;
            prev = -1;
            continue;
        }
        if (code == 257) {
            t.codesOk = true;
            return t;
        }
        if (prev < 0) {
            if (code > 255) return t;
            emit(code);
            prev = code;
            continue;
        }
        if (code > nextCode || (code == nextCode && nextCode >= 4096)) return t;
        const int firstOf = code < nextCode ? first[static_cast<std::size_t>(code)] : first[static_cast<std::size_t>(prev)];
        if (nextCode < 4096) {
            prefix[static_cast<std::size_t>(nextCode)] = prev;
            suffix[static_cast<std::size_t>(nextCode)] = firstOf;
            first[static_cast<std::size_t>(nextCode)] = first[static_cast<std::size_t>(prev)];
            ++nextCode;
            if (nextCode == (1 << width) && width < 12) ++width;
        }
        emit(code);
        prev = code;
    }
    return t;
}

// Codes packed least significant bit first at a fixed width (at most 254 bytes), framed as one
// sub-block (when any bytes) and the terminator.
inline std::vector<uint8_t> PackFixedWidth(const std::vector<int>& codes, int width) {
    std::vector<uint8_t> framed(1, 0);  // the length byte, set below
    uint32_t acc = 0;
    int bits = 0;
    for (int c : codes) {
        acc |= static_cast<uint32_t>(c) << bits;
        bits += width;
        for (; bits >= 8; bits -= 8, acc >>= 8) framed.push_back(static_cast<uint8_t>(acc));
    }
    if (bits > 0) framed.push_back(static_cast<uint8_t>(acc));
    framed[0] = static_cast<uint8_t>(framed.size() - 1);
    framed.push_back(0);
    return framed;
}

}  // namespace anigif::test
