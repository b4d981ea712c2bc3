#include "gif/LzwDecoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace anigif {
namespace {

constexpr uint16_t kUnresolved = 0xFFFF;
constexpr int kMaxCodeWidth = 12;
constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};

uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// The image's rows in stream order, and the place the next pixel goes.
class RowCursor {
public:
    explicit RowCursor(const LzwRows& out)
        : out_(out), step_(out.interlaced ? kPassStep[0] : 1), dst_(out.rows), left_(out.width) {}

    uint8_t* dst() const { return dst_; }
    int32_t left() const { return left_; }
    void Advance(int32_t n) {
        dst_ += n;
        left_ -= n;
    }
    // Moves to the start of the next row in stream order; false past the last one.
    bool NextRow() {
        ++rowsDone_;
        row_ += step_;
        while (row_ >= out_.height) {
            if (!out_.interlaced || ++pass_ == 4) {
                left_ = 0;
                return false;
            }
            row_ = kPassStart[pass_];
            step_ = kPassStep[pass_];
        }
        dst_ = out_.rows + out_.stride * row_;
        left_ = out_.width;
        return true;
    }
    uint64_t Reached() const {
        if (rowsDone_ >= out_.height) return static_cast<uint64_t>(out_.height) * static_cast<uint64_t>(out_.width);
        return static_cast<uint64_t>(rowsDone_) * static_cast<uint64_t>(out_.width) +
               static_cast<uint64_t>(out_.width - left_);
    }
    // Sets every pixel from the current one on to 0.
    void ClearRest() {
        if (rowsDone_ >= out_.height) return;
        do {
            std::memset(dst_, 0, static_cast<std::size_t>(left_));
        } while (NextRow());
    }

private:
    const LzwRows& out_;
    int pass_ = 0;
    int32_t row_ = 0, step_;
    int32_t rowsDone_ = 0;
    uint8_t* dst_;
    int32_t left_;
};

}  // namespace

int32_t StreamRow(int32_t row, int32_t height, bool interlaced) {
    if (!interlaced) return row;
    const int pass = row % 8 == 0 ? 0 : row % 8 == 4 ? 1 : row % 4 == 2 ? 2 : 3;
    int32_t before = 0;
    for (int p = 0; p < pass; ++p)
        if (height > kPassStart[p]) before += (height - kPassStart[p] + kPassStep[p] - 1) / kPassStep[p];
    return before + (row - kPassStart[pass]) / kPassStep[pass];
}

// `code` becomes the string of `of` followed by `last`; `of` is resolved.
void LzwDecoder::Extend(uint16_t code, uint16_t of, uint8_t last) {
    const uint16_t lm1 = static_cast<uint16_t>(lm1_[of] + 1);
    lm1_[code] = lm1;
    first_[code] = first_[of];
    if ((lm1 & 7) == 0) {
        prefix_[code] = of;  // `of` fills whole blocks: a new block starts
        block_[code][0] = last;
    } else {
        prefix_[code] = prefix_[of];
        std::memcpy(block_[code], block_[of], 8);
        block_[code][lm1 & 7] = last;
    }
}

// Resolves an unresolved code by the chain of codes it extends, the way
// giflib follows its prefixes on every use: false when the chain reaches a
// code not in the table or runs in a circle.
bool LzwDecoder::Resolve(uint16_t code, uint16_t next, uint16_t clear) {
    int n = 0;
    uint16_t c = code;
    for (;;) {
        if (n == kCodes) return false;  // more links than codes: a loop
        chain_[n++] = c;
        const uint16_t p = prefix_[c];
        if (p < clear) break;
        if (p <= clear + 1 || p >= next) return false;
        if (lm1_[p] != kUnresolved) break;
        c = p;
    }
    while (n > 0) {
        const uint16_t e = chain_[--n];
        Extend(e, prefix_[e], block_[e][0]);
    }
    return true;
}

// Writes the string of a resolved code from `to` on, last block first. The
// last block is written whole: up to 7 bytes past the string's end change.
void LzwDecoder::WriteString(uint16_t code, uint8_t* to) const {
    uint8_t* q = to + (lm1_[code] & ~7);
    std::memcpy(q, block_[code], 8);
    for (uint16_t c = prefix_[code]; q > to; c = prefix_[c]) {
        q -= 8;
        std::memcpy(q, block_[c], 8);
    }
}

LzwResult LzwDecoder::Decode(const uint8_t* data, std::size_t size, const LzwRows& out) {
    LzwResult result;
    RowCursor cursor(out);
    if (out.width <= 0 || out.height <= 0) {
        result.status = LzwStatus::Complete;
        return result;
    }
    if (size == 0 || data[0] >= kMaxCodeWidth) {
        result.status = size == 0 ? LzwStatus::DataEnded : LzwStatus::BadCodeSize;
        cursor.ClearRest();
        return result;
    }

    const int minSize = data[0];
    const uint16_t clear = static_cast<uint16_t>(1u << minSize), eof = static_cast<uint16_t>(clear + 1);
    for (uint16_t c = 0; c < clear; ++c) {
        lm1_[c] = 0;
        first_[c] = static_cast<uint8_t>(c);
        block_[c][0] = static_cast<uint8_t>(c);
    }

    // Bits of the sub-block chain, least significant first; blockEnd is the
    // end of the current sub-block (or of the bytes, when they cut it).
    const uint8_t* p = data + 1;
    const uint8_t* blockEnd = p;
    const uint8_t* end = data + size;
    uint64_t bits = 0;
    unsigned nbits = 0;
    auto refill = [&] {
        if (blockEnd - p >= 8) {
            // Whole bytes up to 56..63 bits; the bits above that are the next
            // byte's own, so loading it again later changes nothing.
            bits |= Load64(p) << nbits;
            p += (63 - nbits) >> 3;
            nbits |= 56;
            return;
        }
        while (nbits <= 56) {
            if (p == blockEnd) {
                if (p == end) return;
                const std::size_t length = *p++;
                if (length == 0) {  // the terminator: no data after it
                    end = p;
                    blockEnd = p;
                    return;
                }
                blockEnd = p + std::min<std::size_t>(length, static_cast<std::size_t>(end - p));
                continue;
            }
            bits |= static_cast<uint64_t>(*p++) << nbits;
            nbits += 8;
        }
    };

    // The string went past the space left in the row: it goes through a
    // scratch buffer into as many rows as it reaches. False when it filled
    // the last row.
    uint8_t scratch[kCodes + 8];
    auto emitAcrossRows = [&](uint16_t code) {
        WriteString(code, scratch);
        const uint8_t* from = scratch;
        int32_t n = lm1_[code] + 1;
        for (;;) {
            const int32_t k = std::min(n, cursor.left());
            std::memcpy(cursor.dst(), from, static_cast<std::size_t>(k));
            cursor.Advance(k);
            from += k;
            n -= k;
            if (cursor.left() == 0 && !cursor.NextRow()) return false;
            if (n == 0) return true;
        }
    };

    // giflib's reading: the code width grows with the count of codes read
    // since the last clear (running), whether or not they added to the table.
    int width = minSize + 1;
    unsigned running = eof + 1u, widthLimit = 1u << width;
    uint16_t next = static_cast<uint16_t>(clear + 2);  // the first free code
    int32_t last = -1;                                   // the previous code, -1 after a clear
    bool lastResolved = false;                           // the previous code has a string in the table
    LzwStatus status;
    for (;;) {
        if (nbits < static_cast<unsigned>(width)) {
            refill();
            if (nbits < static_cast<unsigned>(width)) {
                status = LzwStatus::DataEnded;
                break;
            }
        }
        uint16_t code = static_cast<uint16_t>(bits & ((1u << width) - 1));
        bits >>= width;
        nbits -= static_cast<unsigned>(width);
        if (code == clear) {
            width = minSize + 1;
            running = eof + 1u;
            widthLimit = 1u << width;
            next = static_cast<uint16_t>(clear + 2);
            last = -1;
            lastResolved = false;
            continue;
        }
        if (running < kCodes + 1 && ++running > widthLimit && width < kMaxCodeWidth) {
            widthLimit <<= 1;
            ++width;
        }

        uint16_t show = code;  // the code whose string goes out
        bool inTable = true;   // code was a literal or in the table
        if (code < clear) {
        } else if (code == eof) {
            status = LzwStatus::EndCode;
            break;
        } else if (code < next) {
            if (lm1_[code] == kUnresolved && !Resolve(code, next, clear)) {
                status = LzwStatus::BadCode;
                break;
            }
        } else {
            // Not in the table yet (code <= 4095 < next when the table is full).
            // One past the table, the previous string and its first index; any
            // further, as giflib reads it, the previous string and index 2. It
            // is also the new entry.
            if (!lastResolved) {
                status = LzwStatus::BadCode;
                break;
            }
            Extend(next, static_cast<uint16_t>(last), code == next ? first_[last] : 2);
            show = next++;
            inTable = false;
        }
        if (inTable && last >= 0 && next < kCodes) {
            if (lastResolved) {
                Extend(next, static_cast<uint16_t>(last), first_[code]);
            } else {
                // Extends a code past the table, which may be defined later.
                lm1_[next] = kUnresolved;
                prefix_[next] = static_cast<uint16_t>(last);
                block_[next][0] = first_[code];
            }
            ++next;
        }
        lastResolved = show == code;  // false after a code past the table
        last = code;

        const int32_t length = lm1_[show] + 1;
        if (length + 7 <= cursor.left()) {
            WriteString(show, cursor.dst());
            cursor.Advance(length);
        } else if (!emitAcrossRows(show)) {
            status = LzwStatus::Complete;
            break;
        }
    }
    result.status = status;
    result.pixels = cursor.Reached();
    if (status != LzwStatus::Complete) cursor.ClearRest();
    return result;
}

}  // namespace anigif
