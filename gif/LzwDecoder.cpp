#include "gif/LzwDecoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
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
    // The first pixel of the stream-order row `streamRow` (below the height).
    const uint8_t* RowAt(int64_t streamRow) const {
        int64_t row = streamRow;
        if (out_.interlaced) {
            for (int p = 0; p < 4; ++p) {
                const int64_t rows =
                    out_.height > kPassStart[p] ? (out_.height - kPassStart[p] + kPassStep[p] - 1) / kPassStep[p] : 0;
                if (streamRow < rows) {
                    row = kPassStart[p] + kPassStep[p] * streamRow;
                    break;
                }
                streamRow -= rows;
            }
        }
        return out_.rows + out_.stride * row;
    }
    // Sets the next n pixels of the current row (as many as it has) to 0.
    void ClearAhead(int32_t n) { std::memset(dst_, 0, static_cast<std::size_t>(std::min(n, left_))); }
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

// Every index once, each at its own value, and room after the last for the
// wide copies that read past a string's end.
constexpr auto kLiterals = [] {
    std::array<uint8_t, 256 + 16> a{};
    for (int i = 0; i < 256; ++i) a[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    return a;
}();

// 16 bytes from `from` to `to`, read whole before they are written.
void Copy16(uint8_t* to, const uint8_t* from) {
    uint8_t v[16];
    std::memcpy(v, from, 16);
    std::memcpy(to, v, 16);
}

// n bytes from `from` to `to`, exactly; the two do not overlap.
void CopyExact(uint8_t* to, const uint8_t* from, std::ptrdiff_t n) {
    if (n >= 16) {
        for (std::ptrdiff_t i = 0; i + 16 < n; i += 16) Copy16(to + i, from + i);
        Copy16(to + n - 16, from + n - 16);
    } else if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

}  // namespace

int32_t StreamRow(int32_t row, int32_t height, bool interlaced) {
    if (!interlaced) return row;
    const int pass = row % 8 == 0 ? 0 : row % 8 == 4 ? 1 : row % 4 == 2 ? 2 : 3;
    int32_t before = 0;
    for (int p = 0; p < pass; ++p)
        if (height > kPassStart[p]) before += (height - kPassStart[p] + kPassStep[p] - 1) / kPassStep[p];
    return before + (row - kPassStart[pass]) / kPassStep[pass];
}

// The image data's sub-blocks as one run of bytes.
struct LzwDecoder::Input {
    const uint8_t* p;         // the next byte
    const uint8_t* blockEnd;  // the end of its sub-block, or of the bytes when they cut it
    const uint8_t* end;       // the end of the bytes, or the terminator once met

    // Tops `bits` up byte by byte to 57..64 bits where it can, across
    // sub-blocks; false when fewer than `width` bits are left.
    bool Fill(uint64_t& bits, unsigned& nbits, unsigned width) {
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
        return nbits >= width;
    }
};

// The decode's state.
struct LzwDecoder::Walk {
    explicit Walk(const LzwRows& out) : out(out), cursor(out) {}
    const LzwRows& out;
    RowCursor cursor;
    const uint8_t* top = nullptr;  // one past the highest byte of any row
    unsigned minSize = 0, clear = 0;
    const uint8_t* literals = nullptr;  // index i of the output is literals[i]
    // giflib's reading: the code width grows with the count of codes read
    // since the last clear (running), whether or not they added to the table.
    unsigned width = 0, mask = 0, running = 0, limit = 0;
    unsigned next = 0;          // the first free code
    unsigned last = 0;          // the previous code, when there is one since the clear
    bool havePrev = false;
    bool lastResolved = false;  // the previous code had a string, the one written last
    // The string written last is the previous code's, it ends at the cursor
    // and starts in the cursor's row, at prevStart.
    bool chainable = false;
    const uint8_t* prevStart = nullptr;  // while chainable, and in the common case
    unsigned prevLength = 0;
    uint64_t prevPos = 0;  // the stream position of the string written last
    unsigned resolvedLinks = 0;  // Gather's count of codes it resolved
    std::size_t arenaUsed = 0;   // bytes of the arena the table's entries use
    // The arena's copy of the string written last when that ran across rows.
    uint8_t* crossed = nullptr;
    // The common case's state, which Run keeps in registers: the bits read
    // ahead, the countdown to the width's growth, the next pixel's place, and
    // the end of its row while the string written last is the previous
    // code's, from prevStart to dst in this row (else dst, so that no string
    // fits and the common case leaves every code).
    uint64_t bits = 0;
    unsigned nbits = 0;
    int64_t grow = 0;
    uint8_t* dst = nullptr;
    const uint8_t* fitEnd = nullptr;

    // A code decoded: the width grows when its count comes, the table by the
    // new entry while it has room.
    static void Count(int64_t& grow, unsigned& width, unsigned& mask, unsigned& next, unsigned& limit) {
        if (--grow < 0) {
            if (width < kMaxCodeWidth) {
                grow += mask + 1;
                ++width;
                mask = mask << 1 | 1;
                limit = mask + 1;
            } else {
                const int64_t codes = int64_t{limit} - grow;
                limit = ~0u;  // 12 bits stay, however many codes follow
                grow = int64_t{limit} - codes;
            }
        }
        next += next < kCodes;
    }
    LzwStatus status = LzwStatus::Complete;

    uint64_t Pos() const { return cursor.Reached(); }
    void Reset() {
        width = minSize + 1u;
        mask = (1u << width) - 1;
        running = clear + 2;
        limit = 1u << width;
        next = clear + 2;
        havePrev = lastResolved = chainable = false;
        arenaUsed = 0;
    }
};

// `length` pixels from stream position `at` on, across rows.
void LzwDecoder::Copy(const Walk& w, uint64_t at, int length, uint8_t* to) const {
    const uint64_t rowWidth = static_cast<uint64_t>(w.out.width);
    int64_t streamRow = static_cast<int64_t>(at / rowWidth);
    int32_t col = static_cast<int32_t>(at % rowWidth);
    while (length > 0) {
        const int32_t k = std::min(length, w.out.width - col);
        std::memcpy(to, w.cursor.RowAt(streamRow) + col, static_cast<std::size_t>(k));
        to += k;
        length -= k;
        ++streamRow;
        col = 0;
    }
}

// A code that names a string, the way giflib follows its prefixes on every
// use: an unresolved code resolves by the chain of codes it extends, and
// names no string when that chain reaches a code not in the table or runs in
// a circle.
int LzwDecoder::Gather(Walk& w, unsigned code, uint8_t* to) {
    w.resolvedLinks = 0;
    const Entry* e = &table_[code];
    int n = 0;
    if (KindOf(*e) == Unresolved) {
        unsigned c = code, p;
        for (;;) {
            if (n == kCodes) return -1;  // more links than codes: a loop
            chain_[n++] = static_cast<uint16_t>(c);
            p = table_[c].prefix;
            if (p < w.clear) break;
            if (p <= w.clear + 1 || p >= w.next) return -1;
            if (KindOf(table_[p]) != Unresolved) break;
            c = p;
        }
        e = &table_[p];
        w.resolvedLinks = static_cast<unsigned>(n);
    }
    int length;
    if (KindOf(*e) == Flat) {
        length = static_cast<int>(e->fit);
        std::memcpy(to, reinterpret_cast<const uint8_t*>(e->at), static_cast<std::size_t>(length));
    } else {
        length = e->length;
        Copy(w, e->at, length, to);
    }
    while (n > 0) to[length++] = static_cast<uint8_t>(table_[chain_[--n]].at);
    return length;
}

// Where a string of `length` pixels from stream position `pos` on is found:
// at its address when it sits in one row with room to read past its end.
void LzwDecoder::Place(const Walk& w, Entry& e, uint64_t pos, unsigned length) {
    e.length = static_cast<uint16_t>(length);
    e.fit = kNotFlat + Placed;
    e.at = static_cast<uintptr_t>(pos);
    const uint64_t rowWidth = static_cast<uint64_t>(w.out.width), col = pos % rowWidth;
    if (col + length > rowWidth) return;
    const uint8_t* at = w.cursor.RowAt(static_cast<int64_t>(pos / rowWidth)) + col;
    if (w.top - at < static_cast<std::ptrdiff_t>(length) + 15) return;
    e.fit = length;
    e.at = reinterpret_cast<uintptr_t>(at);
}

bool LzwDecoder::Step(Walk& w, unsigned code) {
    if (code - w.clear < 2) {
        if (code != w.clear) {
            w.status = LzwStatus::EndCode;
            return false;
        }
        w.Reset();
        return true;
    }
    if (++w.running > w.limit) {
        if (w.width < kMaxCodeWidth) {
            ++w.width;
            w.mask = w.mask << 1 | 1;
            w.limit <<= 1;
        } else {
            w.limit = ~0u;  // 12 bits stay, however many codes follow
        }
    }
    const uint64_t here = w.Pos();
    if (w.chainable) w.prevPos = here - w.prevLength;
    uint8_t s[2 * kCodes + 16];
    int length;
    if (code < w.next) {
        length = Gather(w, code, s);
        if (length < 0) {
            w.status = LzwStatus::BadCode;
            return false;
        }
        if (w.next < kCodes && w.havePrev) {
            // The new entry: the previous string and this one's first index,
            // which follows it in the output.
            Entry& e = table_[w.next++];
            if (w.lastResolved) {
                Place(w, e, w.prevPos, w.prevLength + 1);
            } else {
                // It extends a code past the table, which a later code may define.
                e.fit = kNotFlat + Unresolved;
                e.prefix = static_cast<uint16_t>(w.last);
                e.at = s[0];
            }
        }
        w.lastResolved = true;
    } else {
        // Not in the table yet (codes stay below 4096 = next when it is
        // full). One past the table: the previous string and its first
        // index; further, as giflib reads it, the previous string and index
        // 2. That string is the new entry too.
        if (!w.lastResolved) {
            w.status = LzwStatus::BadCode;
            return false;
        }
        Copy(w, w.prevPos, static_cast<int>(w.prevLength), s);
        length = static_cast<int>(w.prevLength) + 1;
        s[w.prevLength] = code == w.next ? s[0] : w.literals[2];
        w.lastResolved = code == w.next;
        w.resolvedLinks = 0;
        Place(w, table_[w.next++], here, static_cast<unsigned>(length));
    }
    w.last = code;
    w.havePrev = true;
    if (!w.cursor.Put(s, length)) {
        w.status = LzwStatus::Complete;
        return false;
    }
    // The codes resolved on the way name the string's beginnings from now on.
    for (unsigned i = 0; i < w.resolvedLinks; ++i) Place(w, table_[chain_[i]], here, static_cast<unsigned>(length) - i);
    const uint64_t rowWidth = static_cast<uint64_t>(w.out.width);
    w.prevPos = here;
    w.prevLength = static_cast<unsigned>(length);
    w.chainable = w.lastResolved && here / rowWidth == (here + static_cast<uint64_t>(length)) / rowWidth;
    w.prevStart = w.cursor.dst() - length;
    return true;
}

unsigned LzwDecoder::Run(Walk& w, Input& in, unsigned pending) {
    Entry* const t = table_;
    const uint8_t* const top = w.top;
    const uint8_t* p = in.p;
    const uint8_t* const blockEnd = in.blockEnd;
    uint64_t bits = w.bits;
    unsigned nbits = w.nbits, width = w.width, mask = w.mask, next = w.next;
    int64_t grow = w.grow;
    uint8_t* dst = w.dst;
    const uint8_t* const fitEnd = w.fitEnd;
    const uint8_t* prevStart = w.prevStart;
    unsigned code = pending;
    if (code != kNoBits) goto resume;
    for (;;) {
        if (nbits < width) {
            if (blockEnd - p < 8) {
                code = kNoBits;
                break;
            }
            // Whole bytes up to 56..63 bits; the bits above them are the next
            // byte's own, so loading it again later changes nothing.
            bits |= Load64(p) << nbits;
            p += (63 - nbits) >> 3;
            nbits |= 56;
        }
        code = static_cast<unsigned>(bits) & mask;
        bits >>= width;
        nbits -= width;
        // The new entry is the previous string and the first index of this
        // one, which follows it: it is where they are.
        if (code > next) break;
        {
            Entry& made = t[next];
            made.at = reinterpret_cast<uintptr_t>(prevStart);
            made.fit = static_cast<uint32_t>(dst - prevStart + 1);
        }
    resume:
        const Entry& e = t[code];
        const std::ptrdiff_t fit = e.fit, room = fitEnd - dst;
        const uint8_t* from = reinterpret_cast<const uint8_t*>(e.at);
        if (room >= fit + 15) {
            // Forwards, 16 bytes at a time, up to 15 past the end. The one
            // past the table starts with the previous string and ends with
            // its own first index, just written: its last byte is copied
            // once more after the rest.
            Copy16(dst, from);
            for (std::ptrdiff_t i = 16; i < fit; i += 16) Copy16(dst + i, from + i);
        } else if (room > fit && top - dst >= 16) {
            // Near the row's end: exactly, so that nothing past it changes.
            CopyExact(dst, from, fit - 1);
        } else {
            break;
        }
        dst[fit - 1] = from[fit - 1];
        Walk::Count(grow, width, mask, next, w.limit);
        prevStart = dst;
        dst += fit;
    }
    in.p = p;
    w.bits = bits;
    w.nbits = nbits;
    w.width = width;
    w.mask = mask;
    w.next = next;
    w.grow = grow;
    w.dst = dst;
    w.prevStart = prevStart;
    return code;
}

LzwResult LzwDecoder::Decode(const uint8_t* data, std::size_t size, const LzwRows& out) {
    LzwResult result;
    if (out.width <= 0 || out.height <= 0) {
        result.status = LzwStatus::Complete;
        return result;
    }
    // Rows that follow one another in memory are one long row here, so that
    // no string has to break at a row's end.
    LzwRows rows = out;
    const int64_t pixels = int64_t{out.width} * out.height;
    if (!out.interlaced && out.stride == out.width && pixels <= INT32_MAX) {
        rows.width = static_cast<int32_t>(pixels);
        rows.height = 1;
    }
    Walk w(rows);
    if (size == 0 || data[0] >= kMaxCodeWidth) {
        result.status = size == 0 ? LzwStatus::DataEnded : LzwStatus::BadCodeSize;
        if (out.clearUnreached) w.cursor.ClearRest();
        return result;
    }

    w.minSize = data[0];
    w.clear = 1u << w.minSize;
    w.top = std::max(rows.rows, rows.rows + rows.stride * (rows.height - 1)) + rows.width;
    // Every string is made of literals, copied on from where they were
    // written: mapping the literals maps the whole output.
    w.literals = kLiterals.data();
    if (out.colours < 256) {
        for (unsigned i = 0; i < 256; ++i) literals_[i] = i < out.colours ? static_cast<uint8_t>(i) : 0;
        std::memset(literals_ + 256, 0, 16);
        w.literals = literals_;
    }
    if (w.literals != literalsOf_ || literalEntries_ < w.clear) {
        for (unsigned c = 0; c < w.clear; ++c)
            table_[c] = Entry{reinterpret_cast<uintptr_t>(w.literals + (c & 0xFF)), 1, 0, 0};
        literalsOf_ = w.literals;
    }
    literalEntries_ = w.clear;  // the codes of this decode go from there on
    table_[w.clear].fit = table_[w.clear + 1].fit = kNotFlat + Control;
    w.Reset();
    w.grow = int64_t{w.limit} - w.running;
    w.dst = w.cursor.dst();
    w.fitEnd = w.dst;

    // Bits of the sub-block chain, least significant first.
    Input in{data + 1, data + 1, data + size};
    unsigned pending = kNoBits;
    for (;;) {
        const unsigned code = Run(w, in, pending);
        pending = kNoBits;
        if (code == kNoBits) {
            if (!in.Fill(w.bits, w.nbits, w.width)) {
                w.status = LzwStatus::DataEnded;
                w.cursor.Advance(static_cast<int32_t>(w.dst - w.cursor.dst()));
                break;
            }
            continue;
        }
        uint8_t* const dst = w.dst;
        if (code <= w.next) {
            const Entry& e = table_[code];
            const std::ptrdiff_t fit = e.fit, room = w.fitEnd - dst;
            const uint8_t* from = reinterpret_cast<const uint8_t*>(e.at);
            if (room > 0 && fit < kNotFlat && w.top - dst >= 16) {
                // To the row's end and on in the next rows. The string stays
                // whole where it came from; a copy of it in the arena, when
                // there is room, becomes the next code's new entry with that
                // code's first index after it.
                w.cursor.Advance(static_cast<int32_t>(dst - w.cursor.dst()));
                w.prevPos = w.cursor.Reached();
                w.prevLength = static_cast<unsigned>(fit);
                CopyExact(dst, from, room < fit ? room : fit - 1);
                if (room == fit) dst[fit - 1] = from[fit - 1];
                w.cursor.Advance(static_cast<int32_t>(room));
                if (!w.cursor.NextRow() ||
                    (room < fit && !w.cursor.Put(from + room, static_cast<int32_t>(fit - room)))) {
                    w.status = LzwStatus::Complete;
                    break;
                }
                w.crossed = nullptr;
                if (w.arenaUsed + static_cast<std::size_t>(fit) < kArena) {
                    w.crossed = arena_ + w.arenaUsed;
                    std::memcpy(w.crossed, from, static_cast<std::size_t>(fit));
                    w.arenaUsed += static_cast<std::size_t>(fit) + 1;
                }
                Walk::Count(w.grow, w.width, w.mask, w.next, w.limit);
                w.dst = w.cursor.dst();
                w.fitEnd = w.dst;
                continue;
            }
            if (w.crossed && w.top - dst >= 16 && (code == w.next || fit < kNotFlat)) {
                // The first code after a string that ran across rows: the new
                // entry is that string's copy with this code's first index.
                // Then this code's string goes as any other.
                Entry& made = table_[w.next];
                w.crossed[w.prevLength] = code == w.next ? w.crossed[0] : *from;
                made.at = reinterpret_cast<uintptr_t>(w.crossed);
                made.fit = w.prevLength + 1;
                w.crossed = nullptr;
                w.fitEnd = dst + w.cursor.left();
                pending = code;
                continue;
            }
        }
        w.cursor.Advance(static_cast<int32_t>(dst - w.cursor.dst()));
        w.running = static_cast<unsigned>(int64_t{w.limit} - w.grow);
        w.chainable = w.fitEnd != dst;
        if (w.chainable) w.prevLength = static_cast<unsigned>(dst - w.prevStart);
        if (!Step(w, code)) break;
        w.crossed = nullptr;
        w.grow = int64_t{w.limit} - w.running;
        w.dst = w.cursor.dst();
        w.fitEnd = w.chainable ? w.dst + w.cursor.left() : w.dst;
    }
    result.status = w.status;
    result.pixels = w.cursor.Reached();
    if (w.status != LzwStatus::Complete) {
        // The last string's wide copy may have run up to 15 pixels past it,
        // within its row; rows left as they were must not keep those.
        if (out.clearUnreached)
            w.cursor.ClearRest();
        else
            w.cursor.ClearAhead(15);
    }
    return result;
}

}  // namespace anigif
