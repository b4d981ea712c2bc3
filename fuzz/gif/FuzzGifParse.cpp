// libFuzzer target: ParseGif over any bytes, then the single-frame builder over
// every frame it finds. A parse never throws; for a stream with frames, the
// spans, records and wrapped streams must keep the invariants the frame builder
// relies on, and a parse stopped after frame 1 and taken up again must end as
// the whole parse does; any violation aborts as a finding.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/AniError.h"
#include "gif/FrameWrapper.h"
#include "gif/GifParser.h"

namespace {

// Ends the process instead of throwing, so a failed check inside the try block below cannot be
// caught by its AniError handler. The text passed in names the rule that should have held.
void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace anigif;
    GifState gif;
    // The store is 1-based, so a position equals a count of bytes: the last byte sits at position
    // size. The span arithmetic further down relies on this.
    gif.GifBytes.Assign(1, std::vector<uint8_t>(data, data + size));
    // Must come before the parse, because ReadColourTable looks up its colour count in
    // powersOfTwo.
    BuildPowersOfTwo(gif);
    const int32_t n = ParseGif(gif);
    Check(n >= 0 && n <= 32767, "frame count in 0..32767");

    GifState split;
    split.GifBytes.Assign(1, std::vector<uint8_t>(data, data + size));
    BuildPowersOfTwo(split);
    const int32_t first = ParseGifFirstFrame(split);
    Check(split.parseRest.stopped ? first == 1 && split.FrameTable.UBound() == 1 : first == n,
          "a stopped parse holds frame 1 alone, any other is the whole parse");
    // Asked while split still holds only the first pass. The answer must be true just when frame 1
    // was found but something after it makes the whole parse count 0 frames.
    Check(RestRejectsStream(split) == (split.parseRest.stopped && n == 0),
          "the walk that keeps nothing finds what rejects the whole parse");
    // Wipes the cursor, so the continued parse can match only if it does not depend on the ReadPos
    // the first pass left.
    split.ReadPos = 0;
    Check(ContinueParse(split) == n, "the parse taken up again counts the frames of the whole parse");
    Check(split.imageInfo.width == gif.imageInfo.width && split.imageInfo.height == gif.imageInfo.height &&
              split.imageInfo.loops == gif.imageInfo.loops && split.activePalette == gif.activePalette,
          "the parse taken up again ends with the whole parse's size, loop count and tables");
    if (n == 0) return 0;
    for (int32_t i = 1; i <= n; ++i) {
        const FrameRecord& a = split.FrameTable(i);
        const FrameRecord& b = gif.FrameTable(i);
        Check(a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height &&
                  a.delay == b.delay && a.palette == b.palette && a.position == b.position &&
                  a.transIndex == b.transIndex && a.transparent == b.transparent && a.disposal == b.disposal &&
                  split.FrameSpans(i).start == gif.FrameSpans(i).start &&
                  split.FrameSpans(i).length == gif.FrameSpans(i).length,
              "the parse taken up again records every frame as the whole parse");
    }

    // PrepareFrameStreams takes FrameTable.UBound() as the last frame, so this bound must be
    // exact, whereas FrameSpans may have entries to spare.
    Check(gif.FrameTable.LBound() == 1 && gif.FrameTable.UBound() == n, "FrameTable is 1..n");
    Check(gif.FrameSpans.LBound() == 1 && gif.FrameSpans.UBound() >= n, "FrameSpans covers every frame");
    int32_t maxSpan = 0, width = 0, height = 0;
    for (int32_t i = 1; i <= n; ++i) {
        const FrameSpan& s = gif.FrameSpans(i);
        const FrameRecord& r = gif.FrameTable(i);
        // The first 13 bytes are the header, so no image starts before position 14. The 11 bytes
        // are a 10-byte descriptor and the code size.
        Check(s.start >= 14 && s.length >= 11, "a span holds at least a descriptor and a code size");
        Check(static_cast<int64_t>(s.start) + s.length - 1 <= static_cast<int64_t>(size), "span inside the stream");
        Check(gif.GifBytes(s.start) == 0x2C, "span starts on an image separator");
        // The shortest control extension (21 F9 00 00) takes 4 bytes.
        Check(r.position == s.start || (r.position >= 14 && r.position + 4 <= s.start), "extension before its image");
        Check(r.disposal <= 3 && r.transparent <= 1, "normalised disposal and flag");
        // Palette 0 is allowed: WrapFrame then leaves the span without writing a ramp into it.
        Check(r.palette >= 0 && r.palette <= gif.activePalette, "palette names a table read");
        maxSpan = std::max(maxSpan, s.length);
        width = std::max(width, r.left + r.width);
        height = std::max(height, r.top + r.height);
    }
    Check(gif.imageInfo.width == width && gif.imageInfo.height == height, "image size is the frames' extent");

    try {
        PrepareFrameStreams(gif, maxSpan);
        for (int32_t i = 1; i <= n; ++i) {
            const FrameSpan& s = gif.FrameSpans(i);
            const bool extension = gif.FrameTable(i).position != s.start;
            // The result is the trailer's position. An 11-byte span gives 781 + 11 + 1 = 793, or
            // 801 with an extension, which just fits a buffer made for maxSpan 11.
            const int32_t bytes = WrapFrame(gif, i);
            // A span the stream's end cut inside its data gets the terminator
            // the cut took, one byte more.
            const int32_t whole = 781 + (extension ? 8 : 0) + s.length + 1;
            // Reaching the end permits the extra byte but does not require it: the terminator may
            // be the stream's last byte, or a cut sub-block with no data left has its length byte
            // set to 0, which then serves as terminator.
            const bool reachesEnd = static_cast<int64_t>(s.start) + s.length - 1 == static_cast<int64_t>(size);
            Check(bytes == whole || (reachesEnd && bytes == whole + 1), "stream length");
            Check(gif.streamBuffer(bytes - 1) == 0x00, "image data ends with its terminator");
            Check(bytes <= gif.streamBuffer.UBound(), "stream inside the buffer");
            Check(gif.streamBuffer(bytes) == 0x3B, "stream ends with the trailer");
        }
    } catch (const AniError& e) {
        // Every frame the parser counted must be wrappable, so even a cleanly raised range error
        // is a finding.
        std::fprintf(stderr, "frame wrap raised %d %s\n", e.number(), e.description().c_str());
        std::abort();
    }
    return 0;
}
