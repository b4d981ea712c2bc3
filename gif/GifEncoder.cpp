#include "gif/GifEncoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "base/AniError.h"

namespace anigif {

namespace {

constexpr int32_t kClearCode = 256;
constexpr int32_t kEndCode = 257;
constexpr int32_t kFirstFreeCode = 258;
constexpr int32_t kStartWidth = 9;
constexpr int32_t kCodeLimit = 4096;  // the 12-bit code space is full when the next code would be this
constexpr int32_t kTableSize = 5003;  // prime, about 80% more slots than codes
constexpr int32_t kHashShift = 4;     // 8 - 4, the doublings that take 5003 past 65536
constexpr int32_t kFullBlock = 254;   // data bytes in a full sub-block
constexpr std::size_t kHeaderBytes = 781;

constexpr std::array<int32_t, 17> MakeMasks() {
    std::array<int32_t, 17> m{};
    for (int i = 1; i <= 16; ++i) m[static_cast<std::size_t>(i)] = 2 * m[static_cast<std::size_t>(i - 1)] + 1;
    return m;
}
constexpr std::array<int32_t, 17> kMasks = MakeMasks();  // 2^i - 1

// Raises unless the frame's columns and rows lie inside the view.
void CheckFrame(const PixelView& view, int32_t position, int32_t width, int32_t height) {
    if (position < 0 || width < 0 || height < 0) RaiseOutOfRange();
    if (width == 0 || height == 0) return;
    if (!view.bits || view.rows < height || static_cast<int64_t>(position) + width > view.stride) RaiseOutOfRange();
}

// Compressor and bit packer writing into `out`. Codes go least significant
// bit first into a 32-bit accumulator (never more than 7 + 12 bits in it) and
// leave it a byte at a time into the sub-block being filled.
//
// With kRuns, long runs of one index skip the per-pixel hash lookups. While
// the current string is c, cc, ccc, ... and the next pixel is c, the lookups
// walk the strings c^2, c^3, ... that the table already holds, in order, and
// the first miss makes the next one. So a per-index record of those codes,
// indexed by length, lets a run jump straight to the longest one; only the
// miss at its end (and the code it makes) goes through the real table, so the
// codes, their widths and the clears are the ones the plain loop makes.
template <bool kRuns>
class LzwWriter {
public:
    explicit LzwWriter(std::vector<uint8_t>& out) : out_(out) {}

    void Compress(const PixelView& view, int32_t position, int32_t width, int32_t height) {
        std::memset(keys_.data(), 0xFF, sizeof keys_);  // every slot -1: empty
        codeWidth_ = kStartWidth;
        maxCode_ = kMasks[kStartWidth];
        nextCode_ = kFirstFreeCode;
        fill_ = 1;
        bitCount_ = 0;
        accumulator_ = 0;
        PackCode(kClearCode);

        if (width > 0 && height > 0) {
            const std::size_t stride = static_cast<std::size_t>(view.stride);
            // Top image row = last memory row; the first pixel opens the first string.
            const uint8_t* row = view.bits + static_cast<std::size_t>(view.rows - 1) * stride + position;
            int32_t prefix = row[0];
            int32_t x = 1;
            for (int32_t y = 0; y < height; ++y, row -= stride, x = 0) {
                if constexpr (kRuns) {
                    // A run that went on past the end of the last row carries on here.
                    if (x < width) {
                        const int32_t c = row[x];
                        if (prefix == c || (prefix >= kFirstFreeCode && runLength_[static_cast<std::size_t>(prefix)] != 0 &&
                                            runIndex_[static_cast<std::size_t>(prefix)] == c)) {
                            const int32_t m = RunLength(row + x, width - x, static_cast<uint8_t>(c));
                            prefix = ConsumeRun(prefix, c, m);
                            x += m;
                        }
                    }
                }
                for (; x < width; ++x) {
                    const int32_t c = row[x];
                    int32_t i = 0;
                    const int32_t found = Lookup(c, prefix, i);
                    if (found >= 0) {
                        prefix = found;
                        continue;
                    }
                    AddCode(prefix, c, i);
                    prefix = c;
                    if constexpr (kRuns) {
                        // Three more of c before the shortcut: short repeats are
                        // left to the loop, which does them as fast.
                        if (x + 3 < width && row[x + 1] == c && row[x + 2] == c && row[x + 3] == c) {
                            const int32_t m = RunLength(row + x + 1, width - x - 1, static_cast<uint8_t>(c));
                            prefix = ConsumeRun(prefix, c, m);
                            x += m;
                        }
                    }
                }
            }
            PackCode(prefix);
        }
        PackCode(kEndCode);
        Flush();
        out_.push_back(0x00);  // block terminator
    }

private:
    // The code of string `prefix` followed by c, or -1 with `i` the slot it would go in.
    int32_t Lookup(int32_t c, int32_t prefix, int32_t& i) const {
        const int32_t key = (c << 12) + prefix;
        // c < 256 and prefix < 4096, so the slot is below 4096 < 5003.
        i = (c << kHashShift) ^ prefix;
        if (keys_[static_cast<std::size_t>(i)] == key) return codes_[static_cast<std::size_t>(i)];
        if (keys_[static_cast<std::size_t>(i)] >= 0) {
            const int32_t step = i == 0 ? 1 : kTableSize - i;
            do {
                i -= step;
                if (i < 0) i += kTableSize;
                if (keys_[static_cast<std::size_t>(i)] == key) return codes_[static_cast<std::size_t>(i)];
                // A slot holding key 0 ends the probe like an empty one, as
                // in the classic encoder; the string it held is then
                // overwritten by the caller and only costs compression.
            } while (keys_[static_cast<std::size_t>(i)] > 0);
        }
        return -1;
    }

    // Sends `prefix` and gives `prefix` + c the next code in slot i; returns
    // that code, or -1 when the code space was full and the table started over.
    int32_t AddCode(int32_t prefix, int32_t c, int32_t i) {
        PackCode(prefix);
        const int32_t made = nextCode_;
        codes_[static_cast<std::size_t>(i)] = made;
        keys_[static_cast<std::size_t>(i)] = (c << 12) + prefix;
        int32_t result = made;
        if (nextCode_ > maxCode_) {
            if (nextCode_ == kCodeLimit) {
                // Code space full: the clear goes out at 12 bits and the
                // table starts over; the code just made is never used.
                PackCode(kClearCode);
                std::memset(keys_.data(), 0xFF, sizeof keys_);
                codeWidth_ = kStartWidth;
                nextCode_ = kEndCode;
                result = -1;
                if constexpr (kRuns) ForgetRuns();
            } else {
                ++codeWidth_;
            }
            maxCode_ = kMasks[static_cast<std::size_t>(codeWidth_)];
        }
        ++nextCode_;
        return result;
    }

    // Pixels from p on (at most n) equal to c.
    static int32_t RunLength(const uint8_t* p, int32_t n, uint8_t c) {
        const uint64_t pattern = 0x0101010101010101ULL * c;
        int32_t k = 0;
        for (; k + 8 <= n; k += 8) {
            uint64_t w;
            std::memcpy(&w, p + k, 8);
            const uint64_t diff = w ^ pattern;
            if (diff != 0) {
                // Memory order is byte order only on a little-endian machine.
                if constexpr (std::endian::native == std::endian::little) return k + std::countr_zero(diff) / 8;
                break;
            }
        }
        while (k < n && p[k] == c) ++k;
        return k;
    }

    uint16_t& Chain(int32_t c, int32_t length) {
        return chain_[static_cast<std::size_t>(c) * kCodeLimit + static_cast<std::size_t>(length)];
    }
    uint16_t ChainCode(int32_t c, int32_t length) {
        return static_cast<uint16_t>(length == 1 ? c : Chain(c, length));
    }

    void Record(int32_t c, int32_t code) {
        int32_t& k = chainLen_[static_cast<std::size_t>(c)];
        ++k;
        Chain(c, k) = static_cast<uint16_t>(code);
        runLength_[static_cast<std::size_t>(code)] = static_cast<uint16_t>(k);
        runIndex_[static_cast<std::size_t>(code)] = static_cast<uint8_t>(c);
    }

    void Truncate(int32_t c) {
        int32_t& k = chainLen_[static_cast<std::size_t>(c)];
        for (int32_t j = 2; j <= k; ++j) runLength_[static_cast<std::size_t>(Chain(c, j))] = 0;
        k = 1;
    }

    void ForgetRuns() {
        if (!chain_) return;
        chainLen_.fill(1);
        runLength_.fill(0);
    }

    // Consumes m pixels of index c following the string `prefix`, which is c
    // or a recorded run of c, exactly as the plain loop would; returns the
    // string they leave current.
    int32_t ConsumeRun(int32_t prefix, int32_t c, int32_t m) {
        if (!chain_) {
            // 2 MB of uninitialised codes, only the pages of indices that run get touched.
            chain_.reset(new uint16_t[static_cast<std::size_t>(256) * kCodeLimit]);
            chainLen_.fill(1);
            runLength_.fill(0);
        }
        int32_t n = prefix == c ? 1 : runLength_[static_cast<std::size_t>(prefix)];
        while (m > 0) {
            if (n == 1 && c == 0 && chainLen_[0] >= 2) {
                // String 00 has key 0, the one entry a later insertion can take
                // over, so its code is checked before the record is trusted.
                int32_t slot = 0;
                if (Lookup(0, 0, slot) != Chain(0, 2)) Truncate(0);
            }
            const int32_t k = chainLen_[static_cast<std::size_t>(c)];
            if (n + m <= k) return Chain(c, n + m);
            m -= k - n;
            const int32_t longest = ChainCode(c, k);
            // The next pixel is c too: the real table decides, as for any pixel.
            --m;
            int32_t slot = 0;
            const int32_t found = Lookup(c, longest, slot);
            if (found >= 0) {
                Record(c, found);
                n = k + 1;
                continue;
            }
            const int32_t made = AddCode(longest, c, slot);
            if (made >= 0) Record(c, made);
            n = 1;
        }
        return ChainCode(c, n);
    }

private:
    void PackCode(int32_t code) {
        accumulator_ |= static_cast<uint32_t>(code) << bitCount_;
        bitCount_ += codeWidth_;
        while (bitCount_ >= 8) {
            block_[static_cast<std::size_t>(fill_)] = static_cast<uint8_t>(accumulator_ & 0xFF);
            accumulator_ >>= 8;
            bitCount_ -= 8;
            if (fill_ == kFullBlock) {
                block_[0] = kFullBlock;
                out_.insert(out_.end(), block_.begin(), block_.end());
                fill_ = 0;
            }
            ++fill_;
        }
    }

    // The last, partial byte (its unused high bits are 0) and the last block.
    void Flush() {
        if (bitCount_ > 0) {
            block_[static_cast<std::size_t>(fill_)] = static_cast<uint8_t>(accumulator_);
            ++fill_;
        }
        if (fill_ == 1) return;
        block_[0] = static_cast<uint8_t>(fill_ - 1);
        out_.insert(out_.end(), block_.begin(), block_.begin() + fill_);
    }

    std::vector<uint8_t>& out_;
    std::array<int32_t, kTableSize> keys_;
    std::array<int32_t, kTableSize> codes_;
    std::array<uint8_t, 255> block_{};
    int32_t bitCount_ = 0;
    uint32_t accumulator_ = 0;
    int32_t codeWidth_ = kStartWidth;
    int32_t maxCode_ = 0;
    int32_t nextCode_ = kFirstFreeCode;
    int32_t fill_ = 1;
    // The run records, valid until the next clear: chain_[c * 4096 + n] is the
    // code of c repeated n times for n = 2 .. chainLen_[c], and runLength_ /
    // runIndex_ say which run a code is (length 0: none).
    std::unique_ptr<uint16_t[]> chain_;
    std::array<int32_t, 256> chainLen_{};
    std::array<uint16_t, kCodeLimit> runLength_{};
    std::array<uint8_t, kCodeLimit> runIndex_{};
};

template <bool kRuns>
void CompressInto(std::vector<uint8_t>& out, const PixelView& view, int32_t position, int32_t width,
                  int32_t height) {
    CheckFrame(view, position, width, height);
    // The hash arrays are 40 KB: one allocation per call keeps them off small stacks.
    auto writer = std::make_unique<LzwWriter<kRuns>>(out);
    writer->Compress(view, position, width, height);
}

void PutWord(std::vector<uint8_t>& out, int32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// Room for the frame's pixels stored plainly, plus header, table and trailer;
// data that does not compress grows the vector beyond it.
std::size_t ExpectedSize(int32_t width, int32_t height) {
    return static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0)) + 800;
}

}  // namespace

std::vector<uint8_t> CompressIndices(const PixelView& view, int32_t position, int32_t width, int32_t height) {
    CheckFrame(view, position, width, height);
    std::vector<uint8_t> out;
    out.reserve(ExpectedSize(width, height));
    CompressInto<true>(out, view, position, width, height);
    return out;
}

std::vector<uint8_t> CompressIndicesPixelByPixel(const PixelView& view, int32_t position, int32_t width,
                                                 int32_t height) {
    CheckFrame(view, position, width, height);
    std::vector<uint8_t> out;
    out.reserve(ExpectedSize(width, height));
    CompressInto<false>(out, view, position, width, height);
    return out;
}

std::vector<uint8_t> EncodeFrameStream(const PixelView& view, const FrameRecord& rec, const int32_t* colourTable) {
    if (!colourTable) RaiseOutOfRange();
    CheckFrame(view, rec.position, rec.width, rec.height);
    std::vector<uint8_t> out;
    out.reserve(ExpectedSize(rec.width, rec.height));

    for (char c : {'G', 'I', 'F', '8', '9', 'a'}) out.push_back(static_cast<uint8_t>(c));
    PutWord(out, rec.width);
    PutWord(out, rec.height);
    out.insert(out.end(), {0x87, 0x00, 0x00});
    // The count comes from the colour store; a value outside 0..256 cannot
    // describe a table and is held to it rather than read past the entries.
    const int32_t count = std::clamp(colourTable[256], 0, 256);
    out.resize(kHeaderBytes, 0);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t colour = colourTable[i];
        uint8_t* rgb = out.data() + 13 + 3 * i;
        rgb[0] = static_cast<uint8_t>(colour >> 16);
        rgb[1] = static_cast<uint8_t>(colour >> 8);
        rgb[2] = static_cast<uint8_t>(colour);
    }
    if (rec.transparent != 0) out.insert(out.end(), {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, rec.transIndex, 0x00});
    // Image descriptor: at (0, 0), the screen descriptor's width and height, no local table.
    const uint8_t size[4] = {out[6], out[7], out[8], out[9]};
    out.insert(out.end(), {0x2C, 0x00, 0x00, 0x00, 0x00, size[0], size[1], size[2], size[3], 0x00});
    out.push_back(0x08);  // LZW minimum code size
    CompressInto<true>(out, view, rec.position, rec.width, rec.height);
    out.push_back(0x3B);
    return out;
}

}  // namespace anigif
