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
    // Indices at or past this count are written as 0: a frame whose code
    // size is larger than its colour table can deliver indices the table
    // does not have, and a target that holds only the table's entries takes
    // them in the one pass. 256 (or more) writes every index as it is.
    uint32_t colours = 256;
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

// One decoder holds the code table (106 KB) and reuses it for every image;
// decoding allocates nothing. The rows are read back while decoding (a string
// is copied from where it was written before), so they must not overlap one
// another, and nothing else may write them meanwhile. Not for use by two
// threads at once.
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
    // Where a code's string is. Most strings sit whole in one row of the
    // output, where they were written, or in the arena: `at` is the address
    // and `fit` the length. One that runs across rows with no room in the
    // arena for a copy, or ends within 16 bytes of the rows' highest byte, is
    // found by its stream position (Placed: `at` is the position of its
    // first pixel in stream order, `length` its length). A code that
    // extends a code not in the table yet (only damaged data makes them) is
    // Unresolved: `prefix` names the code it extends and `at` its last index,
    // until a use resolves it. The clear and end codes are Control. `fit` is
    // 2^31 and the kind for all but Flat, more than any row has room for,
    // so that one comparison tells a string that is Flat and fits.
    struct Entry {
        uintptr_t at;
        uint32_t fit;
        uint16_t length;  // Placed
        uint16_t prefix;  // Unresolved
    };
    enum Kind : uint32_t { Flat, Placed, Unresolved, Control };
    static constexpr uint32_t kNotFlat = 1u << 31;
    static Kind KindOf(const Entry& e) { return e.fit < kNotFlat ? Flat : static_cast<Kind>(e.fit - kNotFlat); }
    struct Walk;   // the decode's state
    struct Input;  // the image data's sub-blocks
    static constexpr unsigned kNoBits = ~0u;

    // The common case, with no calls so that its state stays in registers:
    // strings that sit whole in one row (or the arena) and fit in this row.
    // Gives the first code it leaves, its bits read and its new entry made
    // where the previous string allows, or kNoBits at a sub-block's end.
    // `pending` (else kNoBits) is a code to go on with whose new entry is
    // made already.
    unsigned Run(Walk& w, Input& in, unsigned pending);

    // One code that neither the common case nor a string running across
    // rows takes: a clear or end code, a Placed or Unresolved string, a code
    // past the table, the first code after a clear or after a string that ran
    // across rows with no room left in the arena, a string within 16 bytes
    // of the rows' highest byte. False when decoding stops.
    bool Step(Walk& w, unsigned code);
    // The string of `code` (in the table, not Control) into `to`; its length,
    // or -1 when it names no string.
    int Gather(Walk& w, unsigned code, uint8_t* to);
    // `length` pixels from stream position `at` on, across rows, into `to`.
    void Copy(const Walk& w, uint64_t at, int length, uint8_t* to) const;
    // Points `e` at the string of `length` pixels from stream position `pos` on.
    void Place(const Walk& w, Entry& e, uint64_t pos, unsigned length);

    // One more than the codes: while the table is full, the new entry that
    // every code makes goes to the last one, which no code names.
    Entry table_[kCodes + 1];
    uint16_t chain_[kCodes];  // scratch for resolving
    // Copies of strings that run across rows, each with the index after it
    // that makes it the next code's new entry (Flat, so that a use of it
    // stays in the common case); room to read 16 bytes past the last. The
    // clear code frees it.
    static constexpr std::size_t kArena = 32768;
    uint8_t arena_[kArena + 16];
    // Every index once, those past LzwRows::colours as 0, with room to read
    // 16 bytes past the last; used in place of the plain ramp when a decode
    // maps indices.
    uint8_t literals_[256 + 16];
    // The entries below the clear code are only ever the literals: those
    // of the last decode stay for the next that reads the same literals.
    const uint8_t* literalsOf_ = nullptr;
    unsigned literalEntries_ = 0;
};

}  // namespace anigif
