#include "tools/conicgen/AssetFacts.h"

#include <cstring>

namespace anigif::conicgen {
namespace {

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

class Walker {
public:
    Walker(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t Pos() const { return pos_; }
    bool Has(std::size_t n) const { return n <= size_ - pos_; }
    uint8_t U8() { return data_[pos_++]; }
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

std::string Rect(int left, int top, int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height) + " at (" + std::to_string(left) + ", " +
           std::to_string(top) + ")";
}

}  // namespace

std::vector<std::string> CheckAssetFacts(const uint8_t* data, std::size_t size) {
    std::vector<std::string> v;
    Walker in(data, size);

    // Header and logical screen descriptor (13 bytes).
    if (!in.Has(13)) {
        v.push_back("the stream is shorter than a header and a logical screen descriptor");
        return v;
    }
    if (std::memcmp(in.Here(), "GIF89a", 6) != 0) v.push_back("the signature is not GIF89a");
    in.Skip(6);
    const int screenW = in.U16(), screenH = in.U16();
    if (screenW != kScreenWidth || screenH != kScreenHeight)
        v.push_back("the logical screen is " + std::to_string(screenW) + " x " + std::to_string(screenH) +
                    ", not 528 x 304");
    const uint8_t packed = in.U8();
    if (packed != 0xFF) v.push_back("the screen's packed byte is " + std::to_string(packed) + ", not 0xFF");
    if (in.U8() != 0) v.push_back("the background index is not 0");
    if (in.U8() != 0) v.push_back("the aspect byte is not 0");

    // Global colour table.
    if (packed & 0x80) {
        const std::size_t tableBytes = 3u << ((packed & 7) + 1);
        if (!in.Has(tableBytes)) {
            v.push_back("the stream ends inside the global colour table");
            return v;
        }
        in.Skip(tableBytes);
    }

    int frames = 0;
    int loopExtensions = 0;
    // The control block read since the last image, waiting for its image.
    bool hasPending = false;
    ControlBlock pending;
    bool trailer = false;
    auto truncated = [&](const std::string& where) { v.push_back("the stream ends inside " + where); };

    while (!trailer) {
        if (in.AtEnd()) {
            v.push_back("the stream ends without a trailer");
            break;
        }
        const std::size_t at = in.Pos();
        const uint8_t introducer = in.U8();
        if (introducer == 0x3B) {
            trailer = true;
        } else if (introducer == 0x21) {
            if (!in.Has(1)) {
                truncated("an extension");
                break;
            }
            const uint8_t label = in.U8();
            if (label == 0xF9) {
                // Graphic control extension: a 4-byte block (packed, delay,
                // transparent index), then the terminator.
                if (!in.Has(1)) {
                    truncated("a graphic control extension");
                    break;
                }
                const uint8_t blockSize = in.U8();
                if (!in.Has(blockSize)) {
                    truncated("a graphic control extension");
                    break;
                }
                if (blockSize != 4) {
                    v.push_back("a graphic control extension's block size is " + std::to_string(blockSize) + ", not 4");
                    in.Skip(blockSize);
                } else {
                    const uint8_t gcePacked = in.U8();
                    ControlBlock cb;
                    cb.disposal = (gcePacked >> 2) & 7;
                    cb.transparent = gcePacked & 1;
                    cb.delay = in.U16();
                    cb.transIndex = in.U8();
                    if (hasPending)
                        v.push_back("two graphic control extensions before frame " + std::to_string(frames + 1));
                    pending = cb;
                    hasPending = true;
                }
                if (!in.SkipSubBlocks()) {
                    truncated("a graphic control extension");
                    break;
                }
            } else if (label == 0xFF) {
                // Application extension: an 11-byte identifier block, then data sub-blocks.
                if (!in.Has(1)) {
                    truncated("an application extension");
                    break;
                }
                const uint8_t idSize = in.U8();
                if (!in.Has(idSize)) {
                    truncated("an application extension");
                    break;
                }
                const bool netscape = idSize == 11 && std::memcmp(in.Here(), "NETSCAPE2.0", 11) == 0;
                in.Skip(idSize);
                if (netscape) {
                    ++loopExtensions;
                    if (frames > 0) v.push_back("the NETSCAPE2.0 extension comes after the first frame");
                    if (!in.Has(1)) {
                        truncated("the NETSCAPE2.0 extension");
                        break;
                    }
                    const uint8_t n = in.U8();
                    if (n == 3 && in.Has(3)) {
                        const uint8_t id = in.U8();
                        const int loops = in.U16();
                        if (id != 1) v.push_back("the NETSCAPE2.0 sub-block is not a loop count");
                        else if (loops != 0) v.push_back("the loop count is " + std::to_string(loops) + ", not 0");
                    } else if (n == 0) {
                        v.push_back("the NETSCAPE2.0 extension carries no loop count");
                        continue;
                    } else {
                        v.push_back("the NETSCAPE2.0 loop sub-block is not 3 bytes");
                        if (!in.Has(n)) {
                            truncated("the NETSCAPE2.0 extension");
                            break;
                        }
                        in.Skip(n);
                    }
                }
                if (!in.SkipSubBlocks()) {
                    truncated("an application extension");
                    break;
                }
            } else {
                if (label == 0x01) v.push_back("a plain text extension at offset " + std::to_string(at));
                if (!in.SkipSubBlocks()) {
                    truncated("an extension");
                    break;
                }
            }
        } else if (introducer == 0x2C) {
            const int n = ++frames;
            if (!in.Has(9)) {
                truncated("the image descriptor of frame " + std::to_string(n));
                break;
            }
            const int left = in.U16(), top = in.U16(), width = in.U16(), height = in.U16();
            const uint8_t imagePacked = in.U8();
            if (!hasPending) {
                v.push_back(Frame(n) + "no graphic control extension");
            } else {
                if (pending.delay != kDelay)
                    v.push_back(Frame(n) + "delay " + std::to_string(pending.delay) + ", not 10");
                if (pending.disposal != 0)
                    v.push_back(Frame(n) + "disposal " + std::to_string(pending.disposal) + ", not 0");
                if (n == 1) {
                    if (pending.transparent) v.push_back(Frame(n) + "transparent, but the first frame must be opaque");
                } else if (!pending.transparent) {
                    v.push_back(Frame(n) + "opaque, but later frames must be transparent");
                } else if (pending.transIndex != kTransparent) {
                    v.push_back(Frame(n) + "transparent index " + std::to_string(pending.transIndex) + ", not 144");
                }
            }
            hasPending = false;
            if (n == 1) {
                if (left != 0 || top != 0 || width != kScreenWidth || height != kScreenHeight)
                    v.push_back(Frame(n) + Rect(left, top, width, height) + ", not the whole screen");
            } else {
                const bool inside = width > 0 && height > 0 && left + width <= kScreenWidth && top + height <= kScreenHeight;
                if (!inside)
                    v.push_back(Frame(n) + Rect(left, top, width, height) + " does not lie inside the screen");
                else if (width == kScreenWidth && height == kScreenHeight)
                    v.push_back(Frame(n) + "covers the whole screen, but later frames must be smaller");
            }
            if (imagePacked & 0x80) {
                v.push_back(Frame(n) + "has a local colour table");
                const std::size_t tableBytes = 3u << ((imagePacked & 7) + 1);
                if (!in.Has(tableBytes)) {
                    truncated("the local colour table of frame " + std::to_string(n));
                    break;
                }
                in.Skip(tableBytes);
            }
            if (imagePacked & 0x40) v.push_back(Frame(n) + "is interlaced");
            if (!in.Has(1)) {
                truncated("frame " + std::to_string(n));
                break;
            }
            const int codeSize = in.U8();
            if (codeSize != kMinCodeSize)
                v.push_back(Frame(n) + "LZW minimum code size " + std::to_string(codeSize) + ", not 8");
            if (!in.SkipSubBlocks()) {
                truncated("the image data of frame " + std::to_string(n));
                break;
            }
        } else {
            v.push_back("an unknown block introducer " + std::to_string(introducer) + " at offset " + std::to_string(at));
            break;
        }
    }

    if (trailer) {
        for (const uint8_t* p = in.Here(); p < data + size; ++p)
            if (*p != 0) {
                v.push_back("bytes other than zero padding follow the trailer");
                break;
            }
    }
    if (hasPending && trailer) v.push_back("a graphic control extension is not followed by an image");
    if (loopExtensions == 0) v.push_back("there is no NETSCAPE2.0 loop extension");
    else if (loopExtensions > 1) v.push_back("there is more than one NETSCAPE2.0 extension");
    if (frames != kFrames) v.push_back("the stream has " + std::to_string(frames) + " frames, not 51");
    return v;
}

}  // namespace anigif::conicgen
