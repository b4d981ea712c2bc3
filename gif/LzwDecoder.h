#pragma once
// GIF image data decoder: the LZW minimum code size byte and the data
// sub-blocks after an image descriptor, decoded into rows the caller owns.
//
// Codes are decoded in the way giflib decodes them wherever giflib decodes at
// all (the same index for every pixel it delivers), including its readings of
// damaged data: a code one past the table repeats the previous string plus its
// first index, a code further past it repeats the previous string plus index 2,
// a full table without a clear keeps its codes 12 bits wide. Beyond giflib it
// decodes minimum code sizes 9..11 (an index then takes the literal's low 8
// bits) and the bytes that are present of a sub-block that the stream cuts
// short. Minimum code sizes 0 and 1 decode as giflib reads them (clear code
// 1 << size); 12 and more leave nothing to decode.
//
// Damaged or cut data decodes up to the first code that cannot be read or
// resolved, an end code, or the end of the data; the result says how many
// pixels, in stream order, a code reached. Every pixel after them is set to 0,
// so that the rows are defined throughout; a caller that knows better (the
// previous picture shows through them) uses the count.

#include <cstddef>
#include <cstdint>

namespace anigif {

// Where the decoded indices go: row r of the image starts at rows + r * stride
// (the stride may be negative, as for a bottom-up bitmap), width bytes each.
struct LzwRows {
    uint8_t* rows = nullptr;
    std::ptrdiff_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
    // Rows arrive in four passes (0, 8, 16, ...; 4, 12, ...; 2, 6, ...; 1, 3, ...)
    // and land on their own rows.
    bool interlaced = false;
    // Pixels no code reached are set to 0; when false they are left as the
    // rows held them, and an image whose data stops early writes only the
    // pixels it reached (LzwResult::pixels says which).
    bool clearUnreached = true;
};

enum class LzwStatus : uint8_t {
    Complete,       // every pixel decoded; anything after the last pixel is ignored
    EndCode,        // an end code came before the last pixel
    DataEnded,      // the terminator or the end of the bytes came before the last pixel
    BadCode,        // a code that names no string (no previous string, or a chain that loops or reaches a free code)
    BadCodeSize,    // a minimum code size of 12 or more: nothing decodes
};

struct LzwResult {
    LzwStatus status = LzwStatus::BadCodeSize;
    // Pixels in stream order (pass order when interlaced) that a code reached;
    // width * height when complete.
    uint64_t pixels = 0;
};

// The stream-order position of the first pixel of image row `row`, for
// telling which pixels a partial decode reached: pixel (x, row) was reached
// when StreamRow(row, height, interlaced) * width + x < LzwResult::pixels.
int32_t StreamRow(int32_t row, int32_t height, bool interlaced);

// One decoder holds the code table (72 KB) and reuses it for every
// image; decoding allocates nothing. Not for use by two threads at once.
class LzwDecoder {
public:
    LzwDecoder() = default;
    LzwDecoder(const LzwDecoder&) = delete;
    LzwDecoder& operator=(const LzwDecoder&) = delete;

    // `data` holds `size` bytes from the minimum code size byte on (the
    // sub-blocks may be cut anywhere). Writes every pixel of `out`.
    LzwResult Decode(const uint8_t* data, std::size_t size, const LzwRows& out);

private:
    static constexpr int kCodes = 4096;
    // A code's string is its prefix's string (a whole number of 8-byte
    // blocks) followed by the low (lm1 % 8) + 1 bytes of block, the bytes
    // above them 0. Codes that extend a code not in the table yet (only
    // damaged data makes them) are unresolved: prefix then names the code they
    // extend and block their last index, until a use resolves them.
    struct Entry {
        uint64_t block;
        uint16_t prefix;
        uint16_t lm1;    // string length minus one; 0xFFFF while unresolved
        uint16_t first;  // the string's first index
        uint16_t unused;
    };
    Entry table_[kCodes];
    uint16_t chain_[kCodes];  // scratch for resolving

    bool Resolve(uint16_t code, unsigned next, unsigned clear);
};

}  // namespace anigif
