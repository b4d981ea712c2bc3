#include "gif/FrameWrapper.h"

#include <cstring>

#include "base/AniError.h"
#include "base/Checked.h"

namespace anigif {

namespace {

constexpr int32_t kHeaderBytes = 13;
constexpr int32_t kRampBytes = 768;
constexpr int32_t kFramePart = kHeaderBytes + kRampBytes + 1;  // buffer position 782
constexpr int32_t kExtensionBytes = 8;
constexpr int32_t kDescriptorBytes = 10;

std::array<uint8_t, 768> MakeRamp() {
    std::array<uint8_t, 768> ramp{};
    for (int i = 0; i < 256; ++i) ramp[static_cast<std::size_t>(3 * i + 2)] = static_cast<uint8_t>(i);
    return ramp;
}

// Copies n bytes between two 1-based arrays after checking both ranges.
void CopyBytes(BoundedArray<uint8_t>& to, long toPos, const BoundedArray<uint8_t>& from, long fromPos, long n) {
    from.CheckRange(fromPos, n);
    to.CheckRange(toPos, n);
    std::memcpy(to.At(toPos), from.At(fromPos), static_cast<std::size_t>(n));
}

}  // namespace

const std::array<uint8_t, 768>& IndexRamp() {
    static const std::array<uint8_t, 768> ramp = MakeRamp();
    return ramp;
}

void PrepareFrameStreams(GifState& gif, int32_t maxSpan) {
    gif.streamBuffer.Redim(1, Add32(maxSpan, kFramePart + kExtensionBytes));
    CopyBytes(gif.streamBuffer, 1, gif.GifBytes, 1, kHeaderBytes);
    gif.streamBuffer.CheckRange(kHeaderBytes + 1, kRampBytes);
    std::memcpy(gif.streamBuffer.At(kHeaderBytes + 1), IndexRamp().data(), kRampBytes);
    gif.streamBuffer(11) |= 0x87;
}

int32_t WrapFrame(GifState& gif, int32_t i) {
    const FrameRecord& rec = gif.FrameTable(i);
    const FrameSpan span = gif.FrameSpans(i);
    if (span.length < kDescriptorBytes) RaiseOutOfRange();
    BoundedArray<uint8_t>& out = gif.streamBuffer;

    int32_t p = kFramePart;
    if (rec.position != span.start) {
        // The extension is taken as its fixed 8 bytes. The introducer, label,
        // block size and terminator are written as a well-formed extension
        // carries them, so that a source extension with an odd block size still
        // gives the loader the same fields the parser took.
        CopyBytes(out, p, gif.GifBytes, rec.position, kExtensionBytes);
        out(p + 2) = 0x04;
        out(p + 3) &= 0xFE;  // transparency is applied later, from the frame record
        out(p + 7) = 0x00;
        p += kExtensionBytes;
    }

    // The span must leave room for the trailer behind it.
    out.CheckRange(p, Add32(span.length, 1));
    CopyBytes(out, p, gif.GifBytes, span.start, span.length);
    std::memset(out.At(p + 1), 0, 4);                  // left and top
    std::memcpy(out.At(7), out.At(p + 5), 4);          // screen size = image size
    if (rec.palette != 0) {
        const int32_t colours = gif.powersOfTwo((out(p + 9) & 7) + 1);
        const int32_t tableBytes = 3 * colours;
        if (tableBytes > span.length - kDescriptorBytes) RaiseOutOfRange();
        std::memcpy(out.At(p + kDescriptorBytes), IndexRamp().data(), static_cast<std::size_t>(tableBytes));
    }
    p += span.length;
    out(p) = 0x3B;
    return p;
}

}  // namespace anigif
