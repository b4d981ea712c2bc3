// Turning the parsed frames into bitmaps: every frame rewrapped as a one-image
// GIF and decoded by the platform's picture loader straight into its place in
// the frame store, as colour indices; the composition canvas made when frames
// must be composed; past the pixel budget, the frames' streams kept to be
// decoded as they are shown; then scale, mirror and playback.

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <map>

#include "control/ucAniGIF.h"
#include "base/Checked.h"
#include "control/ReachedRuns.h"
#include "gif/FrameWrapper.h"
#include "platform/Memory.h"

namespace anigif {

namespace {

// A screen DC for creating compatible objects, released as soon as the
// caller is done with it, also when a step in between raises.
class ScreenDc {
public:
    ScreenDc() : dc_(platform::GetDC(0)) {}
    ~ScreenDc() { Release(); }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    platform::HDC get() const { return dc_; }
    void Release() {
        if (dc_ != 0) platform::ReleaseDC(0, dc_);
        dc_ = 0;
    }

private:
    platform::HDC dc_;
};

// The index ramp as a DIB colour table: entry i is blue i, so a decoded pixel
// of ramp colour i lands on index i.
const std::array<platform::RGBQUAD, 256>& RampQuads() {
    static const std::array<platform::RGBQUAD, 256> quads = [] {
        std::array<platform::RGBQUAD, 256> q{};
        const auto& ramp = IndexRamp();
        for (int i = 0; i < 256; ++i) {
            q[i].rgbRed = ramp[3 * i];
            q[i].rgbGreen = ramp[3 * i + 1];
            q[i].rgbBlue = ramp[3 * i + 2];
            q[i].rgbReserved = 0;
        }
        return q;
    }();
    return quads;
}

// Rows bottom-up for a positive height, top-down for a negative one.
platform::BITMAPINFOHEADER DibHeader(int32_t width, int32_t height, uint16_t bits) {
    platform::BITMAPINFOHEADER h;
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biCompression = platform::BI_RGB;
    return h;
}

// Bytes of a DIB's pixels, rows padded to four bytes; wide enough for any
// size a GIF can state.
int64_t DibBytes(int bits, int64_t width, int64_t height) { return (bits * width + 31) / 32 * 4 * height; }

// Bytes of a store band's pixels, whose rows are not padded.
int64_t BandBytes(int64_t width, int64_t rows) { return width * rows; }

}  // namespace

void ucAniGIF::LoadRampColours() {
    platform::SetDIBColorTable(frameStrip.dc, 0, 256, RampQuads().data());
    StoreBand& band = frameStrip.bands[static_cast<std::size_t>(frameStrip.selected)];
    band.palette = -1;
    band.transparent = -1;
}

void ucAniGIF::SelectBand(int32_t band) {
    if (frameStrip.selected == band) return;
    const StoreBand& b = frameStrip.bands.at(static_cast<std::size_t>(band));
    const platform::HGDIOBJ before = platform::SelectObject(frameStrip.dc, b.bitmap);
    if (frameStrip.selected < 0) frameStrip.oldBitmap = before;
    frameStrip.bitmap = b.bitmap;
    frameStrip.bits = b.bits;
    frameStrip.selected = band;
}

// Indices are written and flipped through the band's colour table: with the
// ramp every index has a colour of its own and lands as itself; a real table
// (loaded by a paint) may repeat colours and merge indices.
void ucAniGIF::SelectRampBand(int32_t band) {
    SelectBand(band);
    if (frameStrip.bands[static_cast<std::size_t>(band)].palette != -1) LoadRampColours();
}

// Three phases: the first pass makes the surfaces, then every pass decodes
// its frames (frame 1 in the first, frames 2..n in the second), and the last
// pass to run finishes the build. Between the first and the second pass the
// build either goes on at once or waits for the deferred-build tick.
bool ucAniGIF::BuildFrames(bool& firstPass) {
    try {
        const int32_t n = static_cast<int32_t>(FrameTable.UBound());
        const bool userMode = site_.UserMode();

        if (!firstPass) {
            if (!CompleteTable()) return false;
            BuildNextFrames(true);
            FinishBuild(userMode, true);
            return true;
        }
        // The flag marks a build in progress; a stored setting never carries it.
        mirrorMode &= ~kFirstFrameMirrored;
        buildNext = 2;
        buildSlicing = false;
        // A parse that stopped after frame 1 goes on in the deferred pass
        // (the stream holds at least two frames then), and so do the
        // surfaces of the other frames wherever frame 1 alone is shown.
        const bool stopped = parseRest.stopped;
        const bool alone = stopped || FirstFrameIsThePicture(n, userMode);
        if (alone ? !CreateFirstFrameSurface() : !CreateSurfaces(n, userMode, false)) return false;
        DecodeFrames(1, 1);
        // A load that shows nothing at all has failed, however well its
        // stream parsed; known at once, not only after a deferred pass. When
        // frame 1 draws nothing the others must say, with the whole table;
        // a frame 1 cut short is not the picture, and a scaled paint composes it.
        const FrameRecord& first = FrameTable(1);
        const uint64_t firstArea = static_cast<uint64_t>(first.width) * static_cast<uint64_t>(first.height);
        if (alone && (frameReach(1).pixels == 0 || (!stopped && frameReach(1).pixels < firstArea)) &&
            !CompleteTable())
            return false;
        if (!AnyFrameDecodes(1)) return false;
        if (!ContinueAfterFirstFrame(!stopped && n == 1, userMode, firstPass)) return false;
        if (!firstPass) FinishBuild(userMode, true);  // frame 1 was all there is to build
        return true;
    } catch (const std::exception&) {
        // Whatever was created stays for the reset that a failed build leads to.
        return false;
    }
}

// Frame 1 opaque over the whole image is the first picture by itself: the
// first paint draws it from the store, scaled or not, and the surfaces of
// the other frames (and the canvas) can wait for the deferred pass. Not
// while a mirror is taken across them in the first pass.
bool ucAniGIF::FirstFrameIsThePicture(int32_t n, bool userMode) const {
    if (!userMode || n < 2 || delayMode == kDelayOff || (mirrorMode & kMirrorBoth) != kMirrorNone) return false;
    const FrameRecord& f = FrameTable(1);
    return f.left == 0 && f.top == 0 && f.width == imageInfo.width && f.height == ImageHeight() && f.width > 0 &&
           f.height > 0 && f.transparent != 1 && BandBytes(f.width, f.height) <= pixelBudget;
}

// Frame 1's band alone, before the rest of the table is known or its other
// surfaces are made: the first paint draws frame 1 straight from the store,
// so nothing else is needed to show it. The budget is decided with the
// whole table (CompleteTable).
bool ucAniGIF::CreateFirstFrameSurface() {
    const FrameRecord& f = FrameTable(1);
    frameReach.Redim(1, 1);
    decodeOnShow = false;
    {
        ScreenDc screen;
        frameStrip.dc = platform::CreateCompatibleDC(screen.get());
    }
    if (frameStrip.dc == 0 || !CreateBand(f.width, f.height)) return false;
    firstFrameSource = f.position;  // the build puts its store row there
    frameReach(1).band = 0;
    frameReach(1).row = 0;
    pixelBytes = BandBytes(f.width, f.height);
    PrepareFrameStreams(*this, FrameSpans(1).length);
    restPending = true;
    return true;
}

// The rest of a table frame 1 was built without, then the surfaces for all
// frames around frame 1's band. Once it has failed (the whole table finds no
// room in the budget) it stays failed: the deferred pass then empties the
// control, as a load over the budget ends.
bool ucAniGIF::CompleteTable() {
    if (!restPending) return !restFailed;
    restPending = false;
    const int32_t n = CompleteParse();
    if (n == 0 || !CreateSurfaces(n, true, true)) {
        restFailed = true;
        NoteFailure(kLoadOverBudget);
        return false;
    }
    return true;
}

// The survey of every frame, then the canvas when frames must be composed and
// the frame store, within the pixel budget; past it the store is one frame's
// slot and the frames are decoded on show. The store groups the frames by
// width, so it holds each frame's own rectangle (rows unpadded);
// a frame 1 built before the rest of the table (firstStored) keeps the band
// of its own it was built in. False when not even that fits or the platform
// refuses the store.
bool ucAniGIF::CreateSurfaces(int32_t n, bool userMode, bool firstStored) {
    // At design time and for a single frame only frame 1 is ever built, and
    // a frame drawn alone needs no canvas; nor do frames that each clear
    // their place again before the next.
    const bool onlyFirst = !userMode || n == 1;
    const int32_t stored = onlyFirst ? 1 : n;
    if (firstStored) {
        const FrameReach first = frameReach(1);
        frameReach.Redim(1, n);
        frameReach(1) = first;
    } else {
        frameReach.Redim(1, n);
    }
    std::vector<std::pair<int32_t, int64_t>> bands;  // width, rows
    std::map<int32_t, std::size_t> bandOfWidth;
    int32_t maxSpan = 0;
    bool allRestoreBackground = true;
    int64_t largestSave = 0;  // pixels under the largest frame that restores to previous
    int64_t slotBytes = 0;
    int32_t slotFrame0 = 0;   // the largest frame, whose size the slot starts with
    for (int32_t i = 1; i <= n; ++i) {
        const FrameRecord& f = FrameTable(i);
        maxSpan = std::max(maxSpan, FrameSpans(i).length);
        if (f.disposal != kDisposalBackground) allRestoreBackground = false;
        if (f.disposal == kDisposalPrevious) largestSave = std::max(largestSave, int64_t{f.width} * f.height);
        if (i > stored || f.width <= 0 || f.height <= 0) continue;
        const int64_t frameBytes = BandBytes(f.width, f.height);
        if (frameBytes > slotBytes) {
            slotBytes = frameBytes;
            slotFrame0 = i;
        }
        if (firstStored && i == 1) {
            bands.emplace_back(f.width, f.height);
            continue;
        }
        const auto [at, added] = bandOfWidth.try_emplace(f.width, bands.size());
        if (added) bands.emplace_back(f.width, 0);
        FrameReach& reach = frameReach(i);
        auto& [width, rows] = bands[at->second];
        if (rows + f.height > INT32_MAX) return false;
        reach.band = static_cast<int32_t>(at->second);
        reach.row = static_cast<int32_t>(rows);
        rows += f.height;
    }
    int64_t storeBytes = 0;
    for (const auto& [width, rows] : bands) storeBytes += BandBytes(width, rows);

    const bool wantCanvas = !onlyFirst && !allRestoreBackground;
    const int64_t canvasBytes =
        wantCanvas ? DibBytes(kCanvasBits, imageInfo.width, imageInfo.height) + kCanvasBits / 8 * largestSave : 0;

    // Everything a load makes for pixels shares one budget. A right picture
    // comes before speed: a canvas with the frames decoded on show is
    // preferred to all frames stored without the canvas they need.
    bool withCanvas = wantCanvas;
    decodeOnShow = false;
    if (storeBytes + canvasBytes <= pixelBudget) {
    } else if (slotBytes + canvasBytes <= pixelBudget) {
        decodeOnShow = true;
    } else if (storeBytes <= pixelBudget) {
        withCanvas = false;
    } else if (slotBytes <= pixelBudget) {
        withCanvas = false;
        decodeOnShow = true;
    } else {
        return false;
    }
    if (withCanvas && !CreateCanvas()) withCanvas = false;  // refused: drawn frame by frame

    if (!firstStored) {
        ScreenDc screen;
        frameStrip.dc = platform::CreateCompatibleDC(screen.get());
    }
    if (frameStrip.dc == 0) return false;
    if (decodeOnShow) {
        // Frame 1's band gives way to the slot; frame 1 is decoded into it again.
        if (firstStored) DropBands();
        // One band, the slot, made at the largest frame's size and remade
        // when a frame of another shape does not fit it.
        for (int32_t i = 1; i <= n; ++i) {
            FrameReach& reach = frameReach(i);
            if (reach.band >= 0) reach.band = reach.row = 0;
        }
        const FrameRecord& largest = FrameTable(slotFrame0);
        if (slotFrame0 != 0 && !CreateBand(largest.width, largest.height)) return false;
        frameStreams.clear();
        frameStreams.reserve(static_cast<std::size_t>(GifBytes.Count()) + std::size_t{800} * static_cast<std::size_t>(n));
        frameStreamSpans.assign(static_cast<std::size_t>(n), {0, 0});
        slotFrame = 0;
    } else if (!CreateBands(bands, firstStored ? 1 : 0)) {
        return false;
    }
    pixelBytes = (decodeOnShow ? slotBytes : storeBytes) + (withCanvas ? canvasBytes : 0);
    PrepareFrameStreams(*this, maxSpan);
    if (firstStored && decodeOnShow) {
        FrameTable(1).position = firstFrameSource;  // rewrapped from the stream
        DecodeFrames(1, 1);
    }
    return true;
}

void ucAniGIF::DropBands() {
    if (frameStrip.selected >= 0) {
        platform::SelectObject(frameStrip.dc, frameStrip.oldBitmap);
        frameStrip.selected = -1;
        frameStrip.bitmap = 0;
        frameStrip.bits = nullptr;
    }
    for (const StoreBand& band : frameStrip.bands) platform::DeleteObject(band.bitmap);
    frameStrip.bands.clear();
}

// The store's memory is not cleared when it is made (a block kept from an
// earlier load is handed on as it was), since the frames write their own
// places whole. What a frame leaves unwritten, past the pixel a frame cut
// short stopped at or all of a frame that does not decode, is cleared here
// to index 0, as fresh memory would hold it: a scaled paint of the frame
// samples those pixels around the ones it draws, and an export encodes them.
void ucAniGIF::ClearUnreached(const FrameRecord& f, const FrameReach& reach) {
    if (f.width <= 0 || f.height <= 0 || reach.band < 0) return;  // no place in the store
    const StoreBand& band = frameStrip.bands.at(static_cast<std::size_t>(reach.band));
    auto clear = [&](int32_t y, int32_t x0, int32_t x1) {
        if (x0 >= x1) return;
        uint8_t* row = band.Row(f.position + y);
        // Rows of fresh memory are zero already; reading them leaves their
        // pages uncommitted, where writing would commit them.
        if (std::all_of(row + x0, row + x1, [](uint8_t v) { return v == 0; })) return;
        std::fill(row + x0, row + x1, uint8_t{0});
    };
    int32_t next = 0;  // the first frame row not cleared or kept yet
    ForEachReachedRun(f, reach, [&](const ReachedRun& r) {
        for (; next < r.y0; ++next) clear(next, 0, f.width);
        for (int32_t y = r.y0; y < r.y1; ++y) {
            clear(y, 0, r.x0);
            clear(y, r.x1, f.width);
        }
        next = r.y1;
    });
    for (; next < f.height; ++next) clear(next, 0, f.width);
}

// The bands from `first` on, all in one block of memory: one allocation
// however many widths the frames have, and a block that a later load takes
// again whole, pages and all, when this one is gone.
bool ucAniGIF::CreateBands(const std::vector<std::pair<int32_t, int64_t>>& bands, std::size_t first) {
    std::vector<std::size_t> offsets;
    std::size_t bytes = 0;
    for (std::size_t b = first; b < bands.size(); ++b) {
        offsets.push_back(bytes);
        bytes += static_cast<std::size_t>(BandBytes(bands[b].first, bands[b].second) + 3) / 4 * 4;  // sections start on four bytes
    }
    if (bytes == 0) return true;
    void* at = nullptr;
    const platform::Handle memory = platform::CreatePixelSection(bytes, true, &at);  // see ClearUnreached
    if (memory == 0) return false;
    // See CreateBand: filled a slice at a time, the store stays on small pages.
    platform::AvoidHugePages(at, bytes);
    bool made = true;
    for (std::size_t b = first; b < bands.size() && made; ++b)
        made = CreateBand(bands[b].first, static_cast<int32_t>(bands[b].second), memory, offsets[b - first]);
    platform::DeleteObject(memory);  // the bands keep it
    return made;
}

bool ucAniGIF::CreateBand(int32_t width, int32_t rows, platform::Handle memory, std::size_t offset) {
    platform::BITMAPINFO info{};
    // Top-down with rows one after the other: a frame's pixels are one run,
    // which its decode writes straight in stream order.
    info.bmiHeader = DibHeader(width, -rows, kStripBits);
    info.bmiHeader.biClrUsed = 256;
    const auto& ramp = RampQuads();
    for (int i = 0; i < 256; ++i) info.bmiColors[i] = ramp[i];
    void* bits = nullptr;
    platform::SectionOptions options;
    options.uncleared = true;  // see ClearUnreached
    options.packedRows = true;
    options.section = memory;
    options.offset = offset;
    const platform::HBITMAP bitmap = platform::CreateDIBSectionEx(frameStrip.dc, &info, options, &bits);
    if (bitmap == 0) return false;  // what was made is left to the reset
    // A band is filled on the UI thread a slice or a frame at a time, so its
    // fresh memory stays on small pages: a huge page's first write may wait
    // on the system for longer than a slice may take.
    if (memory == 0) platform::AvoidHugePages(bits, static_cast<std::size_t>(BandBytes(width, rows)));
    StoreBand band;
    band.bitmap = bitmap;
    band.bits = static_cast<uint8_t*>(bits);
    band.width = width;
    band.stride = width;
    band.rows = rows;
    frameStrip.bands.push_back(band);
    return true;
}

// Rewraps frames from..to and has the picture loader decode each into its
// place in the store; sets each frame's store row. Decoded on show, a frame's
// stream is kept instead, and only frame 1 is decoded now.
void ucAniGIF::DecodeFrames(int32_t from, int32_t to) {
    activePalette = -1;
    for (int32_t i = from; i <= to; ++i) {
        // A frame that cannot even be rewrapped is treated like one the
        // picture loader refuses: it draws nothing.
        int32_t length = 0;
        try {
            length = WrapFrame(*this, i);
        } catch (const AniError&) {
            length = 0;
        }
        FrameRecord& f = FrameTable(i);
        FrameReach& reach = frameReach(i);
        reach.pixels = 0;
        reach.interlaced = false;
        reach.known = false;
        reach.style = 0;
        reach.built = true;
        if (decodeOnShow) {
            f.position = 0;
            if (length > 0) {
                streamBuffer.CheckRange(1, length);
                const std::size_t offset = frameStreams.size();
                frameStreams.insert(frameStreams.end(), streamBuffer.At(1), streamBuffer.At(1) + length);
                frameStreamSpans[static_cast<std::size_t>(i - 1)] = {offset, static_cast<std::size_t>(length)};
            }
            if (i == 1) DecodeIntoSlot(1);  // shown at once
            continue;
        }
        f.position = reach.row;
        reach.known = true;
        if (reach.band < 0) continue;
        platform::PicturePtr picture;
        if (length > 0) {
            streamBuffer.CheckRange(1, length);
            picture = platform::LendPictureBytes(streamBuffer.At(1), static_cast<std::size_t>(length));
        }
        if (!picture) {
            ClearUnreached(f, reach);
            continue;
        }
        // From the bottom edge with a negative height: drawn upright. The
        // band's table is the ramp, so the indices land as they are.
        SelectRampBand(reach.band);
        {
            // The frame's rows get their pages in one go instead of a fault
            // each as the decode reaches them.
            const StoreBand& band = frameStrip.bands[static_cast<std::size_t>(reach.band)];
            platform::MakePages(band.Row(f.position), static_cast<std::size_t>(f.height) * band.stride);
        }
        picture->Render(frameStrip.dc, 0, f.position, f.width, f.height, 0, picture->Height(), picture->Width(),
                        -picture->Height());
        reach.pixels = picture->DecodedPixels();
        reach.interlaced = picture->Interlaced();
        if (!Complete(f, reach)) ClearUnreached(f, reach);
    }
}

bool ucAniGIF::DecodeIntoSlot(int32_t frame) {
    const FrameRecord& f = FrameTable(frame);
    FrameReach& reach = frameReach(frame);
    const auto [offset, length] = frameStreamSpans[static_cast<std::size_t>(frame - 1)];
    reach.pixels = 0;
    reach.interlaced = false;
    reach.known = true;
    slotFrame = frame;
    if (!FitSlot(f.width, f.height)) {
        slotFrame = 0;
        return false;
    }
    const platform::PicturePtr picture =
        length > 0 ? platform::LendPictureBytes(frameStreams.data() + offset, length) : nullptr;
    if (!picture) {
        // A frame the loader refuses holds index 0 throughout, as it does
        // in the store: never the frame the slot held.
        ClearUnreached(f, reach);
        return true;
    }
    SelectRampBand(0);
    activePalette = -1;
    picture->Render(frameStrip.dc, 0, 0, f.width, f.height, 0, picture->Height(), picture->Width(),
                    -picture->Height());
    reach.pixels = picture->DecodedPixels();
    reach.interlaced = picture->Interlaced();
    // Decoded upright: the frame takes the mirror style its position carries.
    // Of a frame cut short only the rows it wrote are flipped, to where the
    // flip puts them; the rest of its place is cleared after.
    if (reach.style != kMirrorNone) {
        const bool h = reach.style & kMirrorHorizontal, v = reach.style & kMirrorVertical;
        const uint64_t w = static_cast<uint64_t>(f.width);
        const int32_t rows =
            reach.interlaced ? f.height : static_cast<int32_t>(std::min<uint64_t>(f.height, (reach.pixels + w - 1) / w));
        platform::StretchBlt(frameStrip.dc, 0, v ? f.height - rows : 0, f.width, rows, frameStrip.dc,
                             h ? f.width - 1 : 0, v ? rows - 1 : 0, h ? -f.width : f.width, v ? -rows : rows,
                             platform::SRCCOPY);
    }
    if (!Complete(f, reach)) ClearUnreached(f, reach);
    return true;
}

// The slot made anew when a frame does not fit it: never larger than the
// largest frame, which the budget counted.
bool ucAniGIF::FitSlot(int32_t width, int32_t height) {
    if (!frameStrip.bands.empty()) {
        const StoreBand& slot = frameStrip.bands[0];
        if (slot.width >= width && slot.rows >= height) return true;
        DropBands();
    }
    return CreateBand(width, height);
}

bool ucAniGIF::EnsureStored(int32_t frame) {
    // A frame the second pass has not reached yet is built first.
    if (frame > 1 && HasPendingBuild()) {
        try {
            if (!CompleteTable()) return false;
            if (!frameReach(frame).built) BuildFrame(frame);
        } catch (const std::exception&) {
            return false;
        }
    }
    if (!decodeOnShow || slotFrame == frame) return true;
    return DecodeIntoSlot(frame);
}

// Frame 1 took the mirror style on show when the second pass was deferred;
// each later frame takes it as it is built, so that the frames built so far
// can be shown while the pass goes on.
void ucAniGIF::BuildFrame(int32_t i) {
    DecodeFrames(i, i);
    const int32_t style = mirrorMode & kMirrorBoth;
    if (HasPendingBuild() && style != kMirrorNone) MirrorFrame(i, style);
}

namespace {

// A slice of the second pass: frames in stream order until their pixels
// reach this count (at least one frame), each frame counting its overhead
// as pixels too. About 1.3 ms of decoding on the benchmark machine, so
// slices and the frames a tick needs stay well within a frame's time; by
// pixels, not by the clock, so that every host builds the same frames in
// the same slices.
constexpr uint64_t kSlicePixels = uint64_t{1} << 19;
constexpr uint64_t kFrameCostPixels = 4096;

}  // namespace

bool ucAniGIF::BuildNextFrames(bool all) {
    const int32_t n = static_cast<int32_t>(FrameTable.UBound());
    uint64_t cost = 0;
    while (buildNext <= n) {
        if (!all && cost >= kSlicePixels) return false;
        const int32_t i = buildNext++;
        if (frameReach(i).built) continue;  // a tick needed it first
        BuildFrame(i);
        const FrameRecord& f = FrameTable(i);
        cost += kFrameCostPixels + static_cast<uint64_t>(std::max(f.width, 0)) * static_cast<uint64_t>(std::max(f.height, 0));
    }
    return true;
}

// True when some frame of the animation draws at least one pixel. The frames
// built so far say so themselves; only when none of them does are the others
// (not built yet, or never at design time) decoded here to find one.
bool ucAniGIF::AnyFrameDecodes(int32_t builtUpTo) {
    const int32_t n = static_cast<int32_t>(FrameTable.UBound());
    for (int32_t i = 1; i <= builtUpTo; ++i) {
        const FrameReach& reach = frameReach(i);
        if (reach.known && reach.pixels > 0) return true;
    }
    for (int32_t i = 1; i <= n; ++i) {
        if (i <= builtUpTo && frameReach(i).known) continue;
        platform::PicturePtr picture;
        // Past the budget only the frames built so far have their streams
        // kept; the others are rewrapped from the source like any frame.
        if (decodeOnShow && i <= builtUpTo) {
            const auto [offset, length] = frameStreamSpans[static_cast<std::size_t>(i - 1)];
            if (length > 0) picture = platform::LendPictureBytes(frameStreams.data() + offset, length);
        } else {
            int32_t length = 0;
            try {
                length = WrapFrame(*this, i);
            } catch (const AniError&) {
                length = 0;
            }
            if (length > 0) {
                streamBuffer.CheckRange(1, length);
                picture = platform::LendPictureBytes(streamBuffer.At(1), static_cast<std::size_t>(length));
            }
        }
        if (picture && picture->DecodedPixels() > 0) return true;
    }
    return false;
}

// After frame 1: scale, then at run time either the deferred second pass or
// the second pass at once. firstPass becomes false when this pass is also the
// last one. False when a nested second pass fails.
bool ucAniGIF::ContinueAfterFirstFrame(bool single, bool userMode, bool& firstPass) {
    currentFrame = 1;
    int32_t availWidth = RoundHalfEven(site_.ScaleWidth());
    int32_t availHeight = RoundHalfEven(site_.ScaleHeight());
    ComputeScale(availWidth, availHeight, imageInfo.scaleX, imageInfo.scaleY);
    if (userMode && delayMode != kDelayOff) {
        if (single) {
            firstPass = false;
        } else {
            ApplyMirror(kMirrorNone, true, false);
            mirrorMode |= kFirstFrameMirrored;
            if (!SetPlayback(kPlaybackDeferredBuild)) {
                // Without the one-shot tick the rest of the frames would
                // never be built; build them now instead.
                bool secondPass = false;
                if (!BuildFrames(secondPass)) return false;
            }
        }
    } else if (userMode) {
        bool secondPass = false;
        if (!BuildFrames(secondPass)) return false;
    } else {
        firstPass = false;
    }
    return true;
}

// The last pass: the parse buffers go, every frame gets the mirror style, and
// at run time the source bytes go and playback starts unless held (or, for a
// pass built in slices, is running already).
void ucAniGIF::FinishBuild(bool userMode, bool startPlayback) {
    streamBuffer.Erase();
    powersOfTwo.Erase();
    FrameSpans.Erase();
    if (HasPendingBuild()) {
        // Every frame took the mirror style as it was built.
        mirrorMode &= ~kFirstFrameMirrored;
        if ((mirrorMode & kMirrorBoth) != kMirrorNone) shownFrame = 0;
    } else {
        ApplyMirror(kMirrorNone, !userMode, false);
    }
    if (buildSlicing) {
        buildSlicing = false;
        site_.KillTimer(parentWindow, SliceTimerId());
    }
    if (userMode) {
        // The bytes let go of may stay with the host for a saved state: every
        // byte, those past the trailer that no frame needed included.
        GifBytes.Complete();
        GifBytes.Erase();
        if (startPlayback && (delayMode & kDelayHold) == 0) SetPlayback(kPlaybackFrames);
    }
}

// The canvas starts as its fresh pixels are: all zero, transparent black.
bool ucAniGIF::CreateCanvas() {
    platform::BITMAPINFO info{};
    info.bmiHeader = DibHeader(imageInfo.width, -imageInfo.height, kCanvasBits);
    ScreenDc screen;
    canvas.dc = platform::CreateCompatibleDC(screen.get());
    void* bits = nullptr;
    canvas.bitmap = platform::CreateDIBSection(screen.get(), &info, platform::DIB_RGB_COLORS, &bits, 0, 0);
    canvas.bits = canvas.bitmap != 0 ? static_cast<uint8_t*>(bits) : nullptr;
    // Composed into a frame at a time on the UI thread: on small pages, like
    // the store's bands. A fresh huge page's first write has the system
    // clear all 2 MiB of it in that one fault, and memory the system has
    // given back to its host first costs tens of milliseconds to clear.
    if (canvas.bits != nullptr)
        platform::AvoidHugePages(canvas.bits, static_cast<std::size_t>(RowBytes(kCanvasBits, imageInfo.width)) *
                                                  static_cast<std::size_t>(imageInfo.height));
    screen.Release();
    canvas.oldBitmap = platform::SelectObject(canvas.dc, canvas.bitmap);
    ResetComposition();
    canvasEmpty = true;
    return canvas.bitmap != 0;
}

}  // namespace anigif
