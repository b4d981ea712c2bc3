/*
 * Holds a GIF byte stream to the fixed facts of one animation and returns a sentence for each
 * departure it finds. FactsChecker::Run reads the header, then dispatches on block introducers in
 * a single forward pass over a Walker, which owns the read position. A wrong value is noted and
 * the walk goes on; a truncated or unknown block ends it. A graphic control extension is parked
 * until the next image, which is checked against it and uses it up. Once the header has been read,
 * Totals judges what depends on the whole stream, even after an early stop.
 */
#include "tools/conicgen/AssetFacts.h"

#include <cstring>

namespace anigif::conicgen {
namespace {

// The messages below spell these numbers out as text (528 x 304, 51, 10, 144, 8), so a change here
// needs the same change there.
constexpr int kScreenWidth = 528;
constexpr int kScreenHeight = 304;
constexpr int kFrames = 51;
constexpr int kDelay = 10;
constexpr int kTransparent = 144;
constexpr int kMinCodeSize = 8;

struct ControlBlock {
    int disposal = 0;
    bool transparent = false;
    int transIndex = 0;
    int delay = 0;
};

// A forward cursor over borrowed bytes. The reads and Skip do no bounds check: callers ask Has for
// the full length first.
class Walker {
public:
    Walker(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t Pos() const { return pos_; }
    // Comparing with the remainder avoids the overflow that pos_ + n could have. It relies on pos_
    // <= size_; past the end the unsigned subtraction would wrap to a huge remainder.
    bool Has(std::size_t n) const { return n <= size_ - pos_; }
    uint8_t U8() { return data_[pos_++]; }
    // Low byte first, as GIF stores its 16-bit fields: 0x10 0x02 reads as 0x0210 = 528.
    int U16() {
        const int v = data_[pos_] | (data_[pos_ + 1] << 8);
        pos_ += 2;
        return v;
    }
    void Skip(std::size_t n) { pos_ += n; }
    const uint8_t* Here() const { return data_ + pos_; }
    bool AtEnd() const { return pos_ >= size_; }

    // Sub-blocks up to and including the zero terminator; false when the
    // stream ends first.
    bool SkipSubBlocks() {
        // Each sub-block is a length byte and that many bytes. For 02 AA BB 00 the loop skips two
        // bytes, reads the zero and leaves the position just after it.
        for (;;) {
            if (!Has(1)) return false;
            const uint8_t n = U8();
            if (n == 0) return true;
            if (!Has(n)) return false;
            Skip(n);
        }
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

std::string Frame(int n) { return "frame " + std::to_string(n) + ": "; }

// The text gives the size before the position, while the parameters take the position first.
std::string Rect(int left, int top, int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height) + " at (" + std::to_string(left) + ", " +
           std::to_string(top) + ")";
}

// One walk over the stream, a function per block; each returns false when the
// walk cannot go on (the stream ends inside the block, or a block is unknown).
class FactsChecker {
public:
    // data_ and size_ repeat what the walker holds because Totals scans to the end of the buffer
    // by pointer.
    FactsChecker(const uint8_t* data, std::size_t size) : data_(data), size_(size), in_(data, size) {}

    std::vector<std::string> Run() {
        // v_ is a member, so it needs the explicit move to avoid a copy. The move empties the
        // checker, which is therefore good for one Run. Without a readable header Totals is
        // skipped, as its counts would say nothing.
        if (!HeaderAndScreen()) return std::move(v_);
        while (!trailer_) {
            if (in_.AtEnd()) {
                v_.push_back("the stream ends without a trailer");
                break;
            }
            // Taken before the introducer is read, so reported offsets point at the block's first
            // byte.
            const std::size_t at = in_.Pos();
            const uint8_t introducer = in_.U8();
            bool more = true;
            if (introducer == 0x3B) {
                trailer_ = true;
            } else if (introducer == 0x21) {
                more = Extension(at);
            } else if (introducer == 0x2C) {
                more = Image();
            } else {
                v_.push_back("an unknown block introducer " + std::to_string(introducer) + " at offset " +
                             std::to_string(at));
                more = false;
            }
            if (!more) break;
        }
        Totals();
        return std::move(v_);
    }

private:
    void Truncated(const std::string& where) { v_.push_back("the stream ends inside " + where); }

    // The data sub-blocks through their terminator.
    bool SkipSubBlocks(const std::string& where) {
        // The walker only reports failure; this wrapper adds the message naming the block.
        if (in_.SkipSubBlocks()) return true;
        Truncated(where);
        return false;
    }

    // An extension's first block: its size byte and that many bytes after it.
    bool FirstBlock(const char* where, uint8_t& size) {
        if (!in_.Has(1)) {
            Truncated(where);
            return false;
        }
        // On success the size bytes are known to be present but are not yet consumed, so callers
        // may read or skip exactly that many without another Has.
        size = in_.U8();
        if (!in_.Has(size)) {
            Truncated(where);
            return false;
        }
        return true;
    }

    // Header and logical screen descriptor (13 bytes), then the global colour table.
    bool HeaderAndScreen() {
        // 6 signature bytes, two 16-bit sizes and three single bytes make 13, which covers the
        // reads down to the aspect byte.
        if (!in_.Has(13)) {
            v_.push_back("the stream is shorter than a header and a logical screen descriptor");
            return false;
        }
        // A GIF87a signature is only noted: the layout that follows is the same, so the remaining
        // checks still apply.
        if (std::memcmp(in_.Here(), "GIF89a", 6) != 0) v_.push_back("the signature is not GIF89a");
        in_.Skip(6);
        const int screenW = in_.U16(), screenH = in_.U16();
        if (screenW != kScreenWidth || screenH != kScreenHeight)
            v_.push_back("the logical screen is " + std::to_string(screenW) + " x " + std::to_string(screenH) +
                         ", not 528 x 304");
        const uint8_t packed = in_.U8();
        if (packed != 0xFF) v_.push_back("the screen's packed byte is " + std::to_string(packed) + ", not 0xFF");
        if (in_.U8() != 0) v_.push_back("the background index is not 0");
        if (in_.U8() != 0) v_.push_back("the aspect byte is not 0");

        if (packed & 0x80) {
            // The low three bits give the table size: for 0xFF they are 7, so 3 << 8 = 768 bytes,
            // 256 colours of three bytes.
            const std::size_t tableBytes = 3u << ((packed & 7) + 1);
            if (!in_.Has(tableBytes)) {
                v_.push_back("the stream ends inside the global colour table");
                return false;
            }
            in_.Skip(tableBytes);
        }
        return true;
    }

    // 0x21, then the label: graphic control, application or any other extension.
    bool Extension(std::size_t at) {
        if (!in_.Has(1)) {
            Truncated("an extension");
            return false;
        }
        const uint8_t label = in_.U8();
        if (label == 0xF9) return GraphicControl();
        if (label == 0xFF) return Application();
        if (label == 0x01) v_.push_back("a plain text extension at offset " + std::to_string(at));
        return SkipSubBlocks("an extension");
    }

    // A 4-byte block (packed, delay, transparent index), then the terminator.
    bool GraphicControl() {
        uint8_t blockSize = 0;
        if (!FirstBlock("a graphic control extension", blockSize)) return false;
        if (blockSize != 4) {
            v_.push_back("a graphic control extension's block size is " + std::to_string(blockSize) + ", not 4");
            // The contents are passed over and pending_ is left as it was, so a malformed block
            // does not count as a control block for the next image.
            in_.Skip(blockSize);
        } else {
            const uint8_t gcePacked = in_.U8();
            ControlBlock cb;
            // Disposal sits in bits 2 to 4 and the transparent flag in bit 0: 0x09 gives disposal
            // 2, transparent.
            cb.disposal = (gcePacked >> 2) & 7;
            cb.transparent = gcePacked & 1;
            cb.delay = in_.U16();
            cb.transIndex = in_.U8();
            // The later block replaces the earlier one, so the coming frame is judged by the block
            // nearest to it. frames_ counts images already begun, hence the + 1.
            if (hasPending_)
                v_.push_back("two graphic control extensions before frame " + std::to_string(frames_ + 1));
            pending_ = cb;
            hasPending_ = true;
        }
        return SkipSubBlocks("a graphic control extension");
    }

    // An 11-byte identifier block, then data sub-blocks; NETSCAPE2.0 carries the loop count.
    bool Application() {
        uint8_t idSize = 0;
        if (!FirstBlock("an application extension", idSize)) return false;
        // The size test comes first: it guarantees that the 11 bytes memcmp compares are there.
        const bool netscape = idSize == 11 && std::memcmp(in_.Here(), "NETSCAPE2.0", 11) == 0;
        in_.Skip(idSize);
        if (netscape) {
            ++loopExtensions_;
            if (frames_ > 0) v_.push_back("the NETSCAPE2.0 extension comes after the first frame");
            if (!in_.Has(1)) {
                Truncated("the NETSCAPE2.0 extension");
                return false;
            }
            const uint8_t n = in_.U8();
            if (n == 3 && in_.Has(3)) {
                const uint8_t id = in_.U8();
                // A count of 0 means loop forever.
                const int loops = in_.U16();
                if (id != 1) v_.push_back("the NETSCAPE2.0 sub-block is not a loop count");
                else if (loops != 0) v_.push_back("the loop count is " + std::to_string(loops) + ", not 0");
            } else if (n == 0) {
                // That zero was the terminator.
                v_.push_back("the NETSCAPE2.0 extension carries no loop count");
                // Going on to SkipSubBlocks here would take the next block's introducer for a
                // length: 0x2C would swallow 44 bytes.
                return true;
            } else {
                v_.push_back("the NETSCAPE2.0 loop sub-block is not 3 bytes");
                if (!in_.Has(n)) {
                    Truncated("the NETSCAPE2.0 extension");
                    return false;
                }
                in_.Skip(n);
            }
        }
        return SkipSubBlocks("an application extension");
    }

    // 0x2C: the image descriptor held to its control block and to the screen,
    // a local colour table if any, the code size and the data.
    bool Image() {
        // Counted before any field is read, so an image cut short still has a number in its
        // messages and adds to the total.
        const int n = ++frames_;
        if (!in_.Has(9)) {
            Truncated("the image descriptor of frame " + std::to_string(n));
            return false;
        }
        const int left = in_.U16(), top = in_.U16(), width = in_.U16(), height = in_.U16();
        const uint8_t imagePacked = in_.U8();
        // Runs for every complete descriptor, even one with a bad place, because it also clears
        // the pending block that would otherwise carry over to the next frame.
        CheckControlBlock(n);
        CheckPlace(n, left, top, width, height);
        if (imagePacked & 0x80) {
            v_.push_back(Frame(n) + "has a local colour table");
            // Same size rule as the global table; a field of 0 gives 3 << 1 = 6 bytes, two
            // colours.
            const std::size_t tableBytes = 3u << ((imagePacked & 7) + 1);
            if (!in_.Has(tableBytes)) {
                Truncated("the local colour table of frame " + std::to_string(n));
                return false;
            }
            in_.Skip(tableBytes);
        }
        if (imagePacked & 0x40) v_.push_back(Frame(n) + "is interlaced");
        if (!in_.Has(1)) {
            Truncated("frame " + std::to_string(n));
            return false;
        }
        const int codeSize = in_.U8();
        if (codeSize != kMinCodeSize)
            v_.push_back(Frame(n) + "LZW minimum code size " + std::to_string(codeSize) + ", not 8");
        return SkipSubBlocks("the image data of frame " + std::to_string(n));
    }

    // The index is compared only on later frames whose transparent flag is set, since without the
    // flag it has no effect.
    void CheckControlBlock(int n) {
        if (!hasPending_) {
            v_.push_back(Frame(n) + "no graphic control extension");
        } else {
            if (pending_.delay != kDelay)
                v_.push_back(Frame(n) + "delay " + std::to_string(pending_.delay) + ", not 10");
            if (pending_.disposal != 0)
                v_.push_back(Frame(n) + "disposal " + std::to_string(pending_.disposal) + ", not 0");
            if (n == 1) {
                if (pending_.transparent) v_.push_back(Frame(n) + "transparent, but the first frame must be opaque");
            } else if (!pending_.transparent) {
                v_.push_back(Frame(n) + "opaque, but later frames must be transparent");
            } else if (pending_.transIndex != kTransparent) {
                v_.push_back(Frame(n) + "transparent index " + std::to_string(pending_.transIndex) + ", not 144");
            }
        }
        // A control block applies to one image, so the next frame must bring its own.
        hasPending_ = false;
    }

    void CheckPlace(int n, int left, int top, int width, int height) {
        if (n == 1) {
            if (left != 0 || top != 0 || width != kScreenWidth || height != kScreenHeight)
                v_.push_back(Frame(n) + Rect(left, top, width, height) + ", not the whole screen");
        } else {
            // Edges may touch the screen's border: left 328 with width 200 ends at 528 and passes,
            // left 329 does not. The sums of two 16-bit values fit in an int.
            const bool inside = width > 0 && height > 0 && left + width <= kScreenWidth && top + height <= kScreenHeight;
            if (!inside)
                v_.push_back(Frame(n) + Rect(left, top, width, height) + " does not lie inside the screen");
            else if (width == kScreenWidth && height == kScreenHeight)
                v_.push_back(Frame(n) + "covers the whole screen, but later frames must be smaller");
        }
    }

    // What only the whole stream shows: padding, a dangling control block, the counts.
    void Totals() {
        if (trailer_) {
            // The position is just past the trailer here. The first nonzero byte settles it, so
            // the message appears once.
            for (const uint8_t* p = in_.Here(); p < data_ + size_; ++p)
                if (*p != 0) {
                    v_.push_back("bytes other than zero padding follow the trailer");
                    break;
                }
        }
        // Without a trailer the stream stopped early, and that has already been reported, so a
        // waiting control block is not reported as well.
        if (hasPending_ && trailer_) v_.push_back("a graphic control extension is not followed by an image");
        if (loopExtensions_ == 0) v_.push_back("there is no NETSCAPE2.0 loop extension");
        else if (loopExtensions_ > 1) v_.push_back("there is more than one NETSCAPE2.0 extension");
        if (frames_ != kFrames) v_.push_back("the stream has " + std::to_string(frames_) + " frames, not 51");
    }

    const uint8_t* data_;
    std::size_t size_;
    Walker in_;
    std::vector<std::string> v_;
    int frames_ = 0;
    int loopExtensions_ = 0;
    // The control block read since the last image, waiting for its image.
    bool hasPending_ = false;
    // Meaningful only while hasPending_ is true; clearing the flag leaves old values in place.
    ControlBlock pending_;
    bool trailer_ = false;
};

}  // namespace

// An empty result means no departure was found. The bytes are only borrowed for the duration of
// the call.
std::vector<std::string> CheckAssetFacts(const uint8_t* data, std::size_t size) {
    return FactsChecker(data, size).Run();
}

}  // namespace anigif::conicgen
