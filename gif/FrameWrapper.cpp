#include "gif/FrameWrapper.h"

#include <algorithm>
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

constexpr uint8_t kSignature[6] = {'G', 'I', 'F', '8', '9', 'a'};

// Copies n bytes between two 1-based arrays after checking both ranges.
void CopyBytes(BoundedArray<uint8_t>& to, long toPos, const ByteStore& from, long fromPos, long n) {
    from.CheckRange(fromPos, n);
    to.CheckRange(toPos, n);
    std::memcpy(to.At(toPos), from.At(fromPos), static_cast<std::size_t>(n));
}

// How the data sub-blocks of a frame's span end. A span reaches the end of
// the stream when the stream was cut inside its data; then the sub-block the
// cut went through holds fewer bytes than its length byte says, or the cut
// fell between two sub-blocks and took the terminator.
struct DataEnd {
    bool cut = false;
    int32_t cutLengthAt = -1;  // offset in the span of the cut sub-block's length byte; -1: none was cut
    int32_t present = 0;       // the bytes of that sub-block the stream still holds
};

DataEnd FindDataEnd(const GifState& gif, const FrameSpan& span) {
    const long end = static_cast<long>(span.start) + span.length;  // one past the span
    if (end <= gif.GifBytes.UBound()) return {};  // the stream goes on after it: complete
    if (span.length < kDescriptorBytes) return {};  // not an image the parser counted
    const uint8_t packed = gif.GifBytes(span.start + 9);
    const long table = (packed & 0x80) ? 3L * gif.powersOfTwo((packed & 7) + 1) : 0;
    // Descriptor, local table, code-size byte: then the first length byte.
    long at = span.start + kDescriptorBytes + table + 1;
    while (at < end) {
        const uint8_t length = gif.GifBytes(at);
        if (length == 0) return {};
        if (at + 1 + length > end)
            return {true, static_cast<int32_t>(at - span.start), static_cast<int32_t>(end - at - 1)};
        at += 1 + length;
    }
    return {true, -1, 0};
}

}  // namespace

const std::array<uint8_t, 768>& IndexRamp() {
    static const std::array<uint8_t, 768> ramp = MakeRamp();
    return ramp;
}

void PrepareFrameStreams(GifState& gif, int32_t maxSpan) {
    // Only the last frame can be cut by the stream's end; it may need one byte
    // more than its span for the terminator the cut took.
    int32_t room = maxSpan;
    if (!gif.FrameTable.Empty()) {
        const FrameSpan& last = gif.FrameSpans(gif.FrameTable.UBound());
        if (FindDataEnd(gif, last).cut) room = std::max(room, Add32(last.length, 1));
    }
    gif.streamBuffer.Redim(1, Add32(room, kFramePart + kExtensionBytes));
    CopyBytes(gif.streamBuffer, 1, gif.GifBytes, 1, kHeaderBytes);
    // The loader takes the signature as the format spells it; the parser took
    // any letter case, and the frame may carry a control extension.
    std::memcpy(gif.streamBuffer.At(1), kSignature, sizeof kSignature);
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
        // gives the loader the same fields the parser took: a block of fewer
        // than 4 bytes holds only its first fields, and the places of the
        // others are cleared rather than filled with the bytes after it.
        CopyBytes(out, p, gif.GifBytes, rec.position, kExtensionBytes);
        const uint8_t held = out(p + 2);
        for (int32_t k = held; k < 4; ++k) out(p + 3 + k) = 0x00;
        out(p + 2) = 0x04;
        out(p + 3) &= 0xFE;  // transparency is applied later, from the frame record
        out(p + 7) = 0x00;
        p += kExtensionBytes;
    }

    // A frame cut inside its data is passed on well formed: the cut sub-block
    // with the length really there, and a terminator when the cut took it.
    // Only the copy is patched; GifBytes stays as it came.
    const DataEnd dataEnd = FindDataEnd(gif, span);
    const int32_t terminator = dataEnd.cut && (dataEnd.cutLengthAt < 0 || dataEnd.present > 0) ? 1 : 0;

    // The span must leave room for the trailer behind it.
    out.CheckRange(p, Add32(Add32(span.length, terminator), 1));
    CopyBytes(out, p, gif.GifBytes, span.start, span.length);
    if (dataEnd.cutLengthAt >= 0) out(p + dataEnd.cutLengthAt) = static_cast<uint8_t>(dataEnd.present);
    if (terminator) out(p + span.length) = 0x00;
    std::memset(out.At(p + 1), 0, 4);                  // left and top
    std::memcpy(out.At(7), out.At(p + 5), 4);          // screen size = image size
    if (rec.palette != 0) {
        const int32_t colours = gif.powersOfTwo((out(p + 9) & 7) + 1);
        const int32_t tableBytes = 3 * colours;
        if (tableBytes > span.length - kDescriptorBytes) RaiseOutOfRange();
        std::memcpy(out.At(p + kDescriptorBytes), IndexRamp().data(), static_cast<std::size_t>(tableBytes));
    }
    p += span.length + terminator;
    out(p) = 0x3B;
    return p;
}

}  // namespace anigif
