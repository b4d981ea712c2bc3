#include "gif/LzwDecoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace anigif {
namespace {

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
    // Copies n pixels on from the current one, across rows; false when they
    // filled the last row.
    bool Put(const uint8_t* from, int32_t n) {
        for (;;) {
            const int32_t k = std::min(n, left_);
            std::memcpy(dst_, from, static_cast<std::size_t>(k));
            Advance(k);
            from += k;
            n -= k;
            if (left_ == 0 && !NextRow()) return false;
            if (n == 0) return true;
        }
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

namespace {

constexpr uint16_t kNoLength = 0xFFFF;  // an unresolved entry's lm1

void Store64(uint8_t* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

}  // namespace

// Resolves an unresolved code by the chain of codes it extends, the way
// giflib follows its prefixes on every use: false when the chain reaches a
// code not in the table or runs in a circle.
bool LzwDecoder::Resolve(uint16_t code, unsigned next, unsigned clear) {
    int n = 0;
    uint16_t c = code;
    for (;;) {
        if (n == kCodes) return false;  // more links than codes: a loop
        chain_[n++] = c;
        const uint16_t p = table_[c].prefix;
        if (p < clear) break;
        if (p <= clear + 1 || p >= next) return false;
        if (table_[p].lm1 != kNoLength) break;
        c = p;
    }
    while (n > 0) {
        Entry& e = table_[chain_[--n]];
        const Entry& of = table_[e.prefix];
        const unsigned lm1 = of.lm1 + 1u, k = lm1 & 7;
        e.lm1 = static_cast<uint16_t>(lm1);
        e.first = of.first;
        if (k != 0) {
            e.block = of.block | e.block << (8 * k);
            e.prefix = of.prefix;
        }
    }
    return true;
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

    Entry* const t = table_;
    const int minSize = data[0];
    const unsigned clear = 1u << minSize;
    for (unsigned c = 0; c < clear; ++c) t[c] = Entry{c & 0xFF, 0, 0, static_cast<uint16_t>(c & 0xFF), 0};

    // Bits of the sub-block chain, least significant first; blockEnd is the
    // end of the current sub-block (or of the bytes, when they cut it).
    const uint8_t* p = data + 1;
    const uint8_t* blockEnd = p;
    const uint8_t* end = data + size;
    uint64_t bits = 0;
    unsigned nbits = 0;

    // giflib's reading: the code width grows with the count of codes read
    // since the last clear (running), whether or not they added to the table.
    unsigned width = minSize + 1u, mask = (1u << width) - 1;
    unsigned running = clear + 2, limit = 1u << width;
    unsigned next = clear + 2;  // the first free code
    int last = -1;              // the previous code; -1 after a clear
    bool lastResolved = false;  // the previous code has a string in the table

    // Where the next pixel goes, in registers; the cursor keeps the rest.
    uint8_t* dst = cursor.dst();
    int32_t left = cursor.left();
    LzwStatus status;
    for (;;) {
        if (nbits < width) {
            if (blockEnd - p >= 8) {
                // Whole bytes up to 56..63 bits; the bits above them are the
                // next byte's own, so loading it again later changes nothing.
                bits |= Load64(p) << nbits;
                p += (63 - nbits) >> 3;
                nbits |= 56;
            } else {
                while (nbits <= 56) {
                    if (p == blockEnd) {
                        if (p == end) break;
                        const std::size_t length = *p++;
                        if (length == 0) {  // the terminator: no data after it
                            end = blockEnd = p;
                            break;
                        }
                        blockEnd = p + std::min<std::size_t>(length, static_cast<std::size_t>(end - p));
                        continue;
                    }
                    bits |= static_cast<uint64_t>(*p++) << nbits;
                    nbits += 8;
                }
                if (nbits < width) {
                    status = LzwStatus::DataEnded;
                    break;
                }
            }
        }
        const unsigned code = static_cast<unsigned>(bits) & mask;
        bits >>= width;
        nbits -= width;
        if (code - clear < 2) {
            if (code != clear) {
                status = LzwStatus::EndCode;
                break;
            }
            width = minSize + 1u;
            mask = (1u << width) - 1;
            running = clear + 2;
            limit = 1u << width;
            next = clear + 2;
            last = -1;
            lastResolved = false;
            continue;
        }
        if (++running > limit) {
            if (width < kMaxCodeWidth) {
                ++width;
                mask = mask << 1 | 1;
                limit <<= 1;
            } else {
                limit = ~0u;  // 12 bits stay, however many codes follow
            }
        }

        unsigned show = code;  // the code whose string goes out
        if (code < next) {
            if (t[code].lm1 == kNoLength && !Resolve(static_cast<uint16_t>(code), next, clear)) {
                status = LzwStatus::BadCode;
                break;
            }
            if (next < kCodes && last >= 0) {
                // The new entry: the previous string and this one's first index.
                Entry& e = t[next++];
                const uint64_t index = t[code].first;
                if (lastResolved) {
                    const Entry& of = t[last];
                    const unsigned lm1 = of.lm1 + 1u, k = lm1 & 7;
                    e.lm1 = static_cast<uint16_t>(lm1);
                    e.first = of.first;
                    e.block = k ? of.block | index << (8 * k) : index;
                    e.prefix = k ? of.prefix : static_cast<uint16_t>(last);
                } else {
                    // It extends a code past the table, which a later code may define.
                    e.lm1 = kNoLength;
                    e.prefix = static_cast<uint16_t>(last);
                    e.block = index;
                }
            }
            lastResolved = true;
        } else {
            // Not in the table yet (codes stay below 4096 = next when it is
            // full). One past the table: the previous string and its first
            // index; further, as giflib reads it, the previous string and
            // index 2. That string is the new entry too.
            if (!lastResolved) {
                status = LzwStatus::BadCode;
                break;
            }
            const Entry& of = t[last];
            const uint64_t index = code == next ? of.first : 2;
            Entry& e = t[next];
            const unsigned lm1 = of.lm1 + 1u, k = lm1 & 7;
            e.lm1 = static_cast<uint16_t>(lm1);
            e.first = of.first;
            e.block = k ? of.block | index << (8 * k) : index;
            e.prefix = k ? of.prefix : static_cast<uint16_t>(last);
            lastResolved = code == next;
            show = next++;
        }
        last = static_cast<int>(code);

        // The string, last block first; the last block is stored whole, so up
        // to 7 bytes past the string change, which the row has room for.
        const Entry& e = t[show];
        const int32_t length = e.lm1 + 1;
        uint8_t* to = dst;
        if (length + 7 > left) {
            uint8_t scratch[kCodes + 8];
            to = scratch;
            uint8_t* q = to + (e.lm1 & ~7u);
            Store64(q, e.block);
            for (unsigned c = e.prefix; q > to; c = t[c].prefix) {
                q -= 8;
                Store64(q, t[c].block);
            }
            cursor.Advance(static_cast<int32_t>(dst - cursor.dst()));
            if (!cursor.Put(scratch, length)) {
                status = LzwStatus::Complete;
                break;
            }
            dst = cursor.dst();
            left = cursor.left();
            continue;
        }
        uint8_t* q = to + (e.lm1 & ~7u);
        Store64(q, e.block);
        for (unsigned c = e.prefix; q > to; c = t[c].prefix) {
            q -= 8;
            Store64(q, t[c].block);
        }
        dst += length;
        left -= length;
    }
    if (status != LzwStatus::Complete) cursor.Advance(static_cast<int32_t>(dst - cursor.dst()));
    result.status = status;
    result.pixels = cursor.Reached();
    if (status != LzwStatus::Complete && out.clearUnreached) cursor.ClearRest();
    return result;
}

}  // namespace anigif
