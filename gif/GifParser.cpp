#include "gif/GifParser.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include "base/AniError.h"
#include "gif/ByteReader.h"
#include "base/Checked.h"

namespace anigif {

namespace {

constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kApplicationLabel = 0xFF;
constexpr uint8_t kGraphicControlLabel = 0xF9;

// readBuffer as text, ASCII letters folded to one case; other bytes stay, and
// cannot match the identifiers compared against.
bool ReadBufferEquals(const GifState& gif, std::string_view text, bool upper) {
    if (gif.readBuffer.Count() != static_cast<long>(text.size())) return false;
    for (long i = 0; i < gif.readBuffer.Count(); ++i) {
        uint8_t c = gif.readBuffer(i);
        if (upper && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
        if (c != static_cast<uint8_t>(text[static_cast<std::size_t>(i)])) return false;
    }
    return true;
}

void ReadApplicationExtension(GifState& gif) {
    const uint8_t blockSize = ReadByte(gif);
    // A block size of 0 holds no identifier: that zero is the extension's
    // terminator, and the extension ends there like any unknown one.
    if (blockSize == 0) return;
    ReadBytes(gif, blockSize);
    if (ReadBufferEquals(gif, "NETSCAPE2.0", true)) {
        if (ReadByte(gif) == 3) {
            gif.ReadPos = Add32(gif.ReadPos, 1);  // the sub-block id, taken on trust
            gif.imageInfo.loops = ReadWord(gif);
        } else {
            gif.ReadPos = Sub32(gif.ReadPos, 1);  // back onto that size byte: skip the block whole
        }
    }
    SkipSubBlocks(gif);
}

// The extension is read by its own block size: the fields it holds are taken
// (packed fields in its first byte, the delay in the next two, the transparent
// index in the fourth), and whatever follows them is skipped, the rest of the
// block and then its sub-blocks. A block too short for a field leaves that
// field blank; transparency needs the index, so it needs all four bytes.
void ReadGraphicControl(GifState& gif, FrameRecord& pending) {
    pending = FrameRecord{};
    pending.position = Sub32(gif.ReadPos, 2);
    const uint8_t blockSize = ReadByte(gif);
    if (blockSize >= 1) {
        const uint8_t packed = ReadByte(gif);
        const uint8_t disposal = (packed >> 2) & 7;
        pending.disposal = disposal > 3 ? 0 : disposal;
        if (blockSize >= 3) pending.delay = ReadWord(gif) * 10;
        if (blockSize >= 4 && (packed & 1) == 1) {
            pending.transparent = 1;
            pending.transIndex = ReadByte(gif);
        }
    }
    gif.ReadPos = Add32(Add32(pending.position, 3), blockSize);
    SkipSubBlocks(gif);
}

// Steps 6 on of an image: its data walked, its span, its record and the
// image's extent. The descriptor, table and code-size byte are read.
void FinishImage(GifState& gif, ParseProgress& p, FrameSpan& span) {
    SkipSubBlocks(gif);
    p.frames = Add16(p.frames, 1);
    const int16_t n = p.frames;
    const long lastByte = gif.GifBytes.UBound();
    span.length = static_cast<int32_t>(std::min<long long>(gif.ReadPos, lastByte + 1LL) - span.start);
    gif.FrameTable.RedimPreserve(1, n);
    if (n == gif.FrameSpans.UBound()) gif.FrameSpans.RedimPreserve(1, n + 5L);
    gif.FrameTable(n) = p.pending;
    gif.imageInfo.width = std::max(gif.imageInfo.width, Add32(p.pending.left, p.pending.width));
    gif.imageInfo.height = std::max(gif.imageInfo.height, Add32(p.pending.top, p.pending.height));
    p.pending = FrameRecord{};
}

// What a walk of the block loop keeps: everything; everything, stopping
// once the second image's header is read (p.stopped set); or nothing but
// whether an image rejects the stream (no table, record, span or extent).
enum class Walk { Whole, StopAtSecond, CheckOnly };

// The table a check steps over, failing where reading it would.
void SkipColourTable(GifState& gif, int sizeIndex) {
    const long long bytes = 3LL * gif.powersOfTwo(sizeIndex);
    if (gif.ReadPos + bytes - 1 > gif.GifBytes.UBound()) RaiseEndOfFile();
    gif.ReadPos = Add32(gif.ReadPos, static_cast<int32_t>(bytes));
}

// The block loop from the cursor to the trailer; false when an image
// rejects the stream.
bool WalkBlocks(GifState& gif, ParseProgress& p, Walk walk) {
    for (;;) {
        const uint8_t introducer = ReadByte(gif);
        if (introducer == 0x00) continue;  // stray zero between blocks
        if (introducer == kExtensionIntroducer) {
            const uint8_t label = ReadByte(gif);
            if (label == kApplicationLabel) {
                ReadApplicationExtension(gif);
            } else if (label == kGraphicControlLabel) {
                ReadGraphicControl(gif, p.pending);
            } else {
                SkipSubBlocks(gif);
            }
            continue;
        }
        if (introducer != kImageSeparator) return true;  // the trailer, or a byte no block starts with

        const int16_t next = Add16(p.frames, 1);
        if (walk == Walk::CheckOnly) {
            gif.ReadPos = Add32(gif.ReadPos, 8);  // left, top, width, height: a cut there fails the next read
            const uint8_t imagePacked = ReadByte(gif);
            if (imagePacked & 0x80)
                SkipColourTable(gif, (imagePacked & 7) + 1);
            else if (!p.globalTable)
                return false;
            ReadByte(gif);  // the code size
            SkipSubBlocks(gif);
            p.frames = next;
            continue;
        }
        FrameSpan& span = gif.FrameSpans(next);
        span.start = Sub32(gif.ReadPos, 1);
        if (p.pending.position == 0) p.pending.position = span.start;
        p.pending.left = ReadWord(gif);
        p.pending.top = ReadWord(gif);
        p.pending.width = ReadWord(gif);
        p.pending.height = ReadWord(gif);
        const uint8_t imagePacked = ReadByte(gif);
        if (imagePacked & 0x80) {
            p.pending.palette = Add32(gif.activePalette, 1);
            ReadColourTable(gif, p.pending.palette, (imagePacked & 7) + 1);
            gif.activePalette = p.pending.palette;
        } else if (!p.globalTable) {
            return false;
        }
        ReadByte(gif);  // LZW minimum code size: the picture loader reads it
        if (walk == Walk::StopAtSecond && next == 2) {
            p.stopped = true;
            p.localTables = gif.activePalette;
            p.readPos = gif.ReadPos;
            return true;
        }
        FinishImage(gif, p, span);
    }
}

// Whatever went wrong inside the stream ends the parse; the frames counted
// so far stand, each with its record.
int32_t EndParse(GifState& gif, const ParseProgress& p) {
    if (p.frames != 0 && gif.FrameTable.UBound() < p.frames) gif.FrameTable.RedimPreserve(1, p.frames);
    return p.frames;
}

int32_t ParseFromStart(GifState& gif, ParseProgress& p, Walk walk) {
    p = ParseProgress{};
    try {
        gif.FrameSpans.Redim(1, 10);
        gif.ReadPos = 1;
        ReadBytes(gif, 6);
        if (!ReadBufferEquals(gif, "gif89a", false) && !ReadBufferEquals(gif, "gif87a", false)) return 0;

        // Only the packed byte of the logical screen descriptor matters; the
        // screen size is replaced by the frames' own extent.
        gif.ReadPos = 11;
        const uint8_t screenPacked = ReadByte(gif);
        gif.ReadPos = 14;
        if (screenPacked & 0x80) {
            gif.activePalette = 0;
            ReadColourTable(gif, 0, (screenPacked & 7) + 1);
            p.globalTable = true;
        }
        if (!WalkBlocks(gif, p, walk)) {
            p.rejected = true;
            return 0;
        }
    } catch (const std::exception&) {
    }
    return EndParse(gif, p);
}

}  // namespace

void BuildPowersOfTwo(GifState& gif) {
    gif.powersOfTwo.Redim(0, 8);
    for (int i = 0; i <= 8; ++i) gif.powersOfTwo(i) = 1 << i;
}

int32_t ParseGif(GifState& gif) { return ParseFromStart(gif, gif.parseRest, Walk::Whole); }

int32_t ParseGifFirstFrame(GifState& gif) {
    const int32_t n = ParseFromStart(gif, gif.parseRest, Walk::StopAtSecond);
    if (n == 0) gif.parseRest.stopped = false;
    return gif.parseRest.stopped ? 1 : n;
}

int32_t ContinueParse(GifState& gif) {
    ParseProgress& progress = gif.parseRest;
    if (!progress.stopped) return progress.rejected ? 0 : progress.frames;
    progress.stopped = false;
    try {
        gif.ReadPos = progress.readPos;
        gif.activePalette = progress.localTables;
        FinishImage(gif, progress, gif.FrameSpans(Add16(progress.frames, 1)));
        if (!WalkBlocks(gif, progress, Walk::Whole)) {
            progress.rejected = true;
            return 0;
        }
    } catch (const std::exception&) {
    }
    return EndParse(gif, progress);
}

bool RestRejectsStream(GifState& gif) {
    if (!gif.parseRest.stopped) return false;
    ParseProgress p = gif.parseRest;
    const int32_t loops = gif.imageInfo.loops;  // a loop block further on is the parse's to read
    bool rejects = false;
    try {
        gif.ReadPos = p.readPos;
        SkipSubBlocks(gif);
        p.frames = Add16(p.frames, 1);
        rejects = !WalkBlocks(gif, p, Walk::CheckOnly);
    } catch (const std::exception&) {
        // The parse ends here too, keeping its frames: nothing rejects it.
    }
    gif.imageInfo.loops = loops;
    return rejects;
}

}  // namespace anigif
