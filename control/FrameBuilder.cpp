// Turning the parsed frames into bitmaps: every frame rewrapped as a one-image
// GIF, decoded by the platform's picture loader and drawn as colour indices
// into its slot of one 8-bit strip; the composition canvas and its mask made
// when frames must be composed; then scale, mirror and playback.

#include <algorithm>
#include <array>
#include <exception>

#include "control/ucAniGIF.h"
#include "base/Checked.h"
#include "gif/FrameWrapper.h"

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

// Bytes of a DIB's pixels, rows padded to four bytes; wide enough for any
// size a GIF can state.
int64_t DibBytes(int bits, int64_t width, int64_t height) { return (bits * width + 31) / 32 * 4 * height; }

platform::BITMAPINFOHEADER DibHeader(int32_t width, int32_t height, uint16_t bits) {
    platform::BITMAPINFOHEADER h;
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;  // positive: rows bottom-up, as the composition addresses them
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biCompression = platform::BI_RGB;
    return h;
}

}  // namespace

void ucAniGIF::LoadRampColours() {
    platform::SetDIBColorTable(frameStrip.dc, 0, 256, RampQuads().data());
}

// Three phases: the first pass makes the surfaces, then every pass decodes
// its frames (frame 1 in the first, frames 2..n in the second), and the last
// pass to run finishes the build. Between the first and the second pass the
// build either goes on at once or waits for the deferred-build tick.
bool ucAniGIF::BuildFrames(bool& firstPass) {
    try {
        const int32_t n = static_cast<int32_t>(FrameTable.UBound());
        const bool userMode = site_.UserMode();
        int32_t from = 1;
        int32_t to = 1;

        if (firstPass) {
            // The flag marks a build in progress; a stored setting never carries it.
            mirrorMode &= ~kFirstFrameMirrored;
            if (!CreateSurfaces(n, userMode)) return false;
        } else {
            if (n != 1) LoadRampColours();  // a paint between the passes may have loaded real colours
            from = 2;
            to = n;
        }

        DecodeFrames(from, to);
        if (firstPass && !ContinueAfterFirstFrame(n, userMode, firstPass)) return false;
        if (!firstPass) FinishBuild(userMode);
        return true;
    } catch (const std::exception&) {
        // Whatever was created stays for the reset that a failed build leads to.
        return false;
    }
}

// The survey of every frame, then the canvas (and its mask) when frames must
// be composed, the frame strip, the mask colours and the frame streams'
// buffer. False when the platform refuses the strip.
bool ucAniGIF::CreateSurfaces(int32_t n, bool userMode) {
    int32_t totalWidth = 0;
    int32_t tallest = 0;
    uint8_t anyTransparent = 0;
    int32_t maxSpan = 0;
    bool allRestoreBackground = true;
    bool needMask = false;
    // A paint of a frame that restores to previous saves the canvas (and
    // mask) bytes under it; the largest such save counts.
    int64_t canvasSave = 0, maskSave = 0;
    for (int32_t i = 1; i <= n; ++i) {
        const FrameRecord& f = FrameTable(i);
        totalWidth = Add32(totalWidth, f.width);
        if (f.height > tallest) tallest = f.height;
        anyTransparent |= f.transparent;
        if (FrameSpans(i).length > maxSpan) maxSpan = FrameSpans(i).length;
        if (f.disposal != kDisposalBackground) allRestoreBackground = false;
        if (f.disposal == kDisposalBackground || f.disposal == kDisposalPrevious) needMask = true;
        if (f.disposal == kDisposalPrevious && f.width > 0 && f.height > 0) {
            canvasSave = std::max(canvasSave, int64_t{kCanvasBits / 8} * f.width * f.height);
            const int64_t maskBytes = (int64_t{f.left} + f.width - 1) / 8 - f.left / 8 + 1;
            maskSave = std::max(maskSave, maskBytes * f.height);
        }
    }

    const FrameRecord& first = FrameTable(1);
    int32_t stripWidth = totalWidth;
    int32_t stripHeight = tallest;
    if (!userMode || n == 1) {
        stripWidth = first.width;
        stripHeight = first.height;
    }
    // Everything the load makes for pixels shares one budget. The strip is
    // the animation: past the budget the load fails.
    const int64_t stripBytes = DibBytes(kStripBits, stripWidth, stripHeight);
    if (stripBytes > kPixelMemoryBudget) return false;
    if (!userMode || n == 1) {
        needMask = false;
    } else if (allRestoreBackground) {
        needMask = false;
    } else {
        // Each loop starts on an empty canvas, and only a mask keeps its
        // places transparent; without one they show black. So frame 1
        // needs the mask whenever it leaves a place uncovered, through
        // its transparency or by being smaller than the image, whether
        // or not any frame is transparent.
        if (!needMask) {
            needMask = first.transparent == 1 || first.height != imageInfo.height ||
                       first.width != imageInfo.width;
        }
        // A canvas (with its mask and saves) that does not fit beside the
        // strip is not made: the frames are then drawn one by one straight
        // onto the surface, as for an animation that needs none.
        const int64_t canvasBytes =
            DibBytes(kCanvasBits, imageInfo.width, imageInfo.height) + canvasSave +
            (needMask ? DibBytes(kMaskBits, imageInfo.width, imageInfo.height) + maskSave : 0);
        if (stripBytes + canvasBytes <= kPixelMemoryBudget)
            CreateCanvas(needMask);
        else
            needMask = false;
    }

    platform::BITMAPINFO info{};
    info.bmiHeader = DibHeader(stripWidth, stripHeight, kStripBits);
    info.bmiHeader.biClrUsed = 256;
    const auto& ramp = RampQuads();
    for (int i = 0; i < 256; ++i) info.bmiColors[i] = ramp[i];
    ScreenDc screen;
    void* bits = nullptr;
    const platform::HBITMAP strip =
        platform::CreateDIBSection(screen.get(), &info, platform::DIB_RGB_COLORS, &bits, 0, 0);
    if (strip == 0) return false;  // the canvas, if made, is left to the reset
    frameStrip.bitmap = strip;
    frameStrip.bits = static_cast<uint8_t*>(bits);
    frameStrip.dc = platform::CreateCompatibleDC(screen.get());
    screen.Release();
    frameStrip.oldBitmap = platform::SelectObject(frameStrip.dc, frameStrip.bitmap);

    if (anyTransparent == 1 || needMask) maskColours.Redim(0, 255);
    PrepareFrameStreams(*this, maxSpan);
    return true;
}

// Rewraps frames from..to, has the picture loader decode each and draws it
// as indices into its slot of the strip; sets each frame's slot position.
void ucAniGIF::DecodeFrames(int32_t from, int32_t to) {
    activePalette = -1;
    for (int32_t i = from; i <= to; ++i) {
        // A frame that cannot even be rewrapped is treated like one the
        // picture loader refuses: its slot stays unpainted.
        int32_t length = 0;
        try {
            length = WrapFrame(*this, i);
        } catch (const AniError&) {
            length = 0;
        }
        FrameRecord& f = FrameTable(i);
        f.position = i == 1 ? 0 : Add32(FrameTable(i - 1).position, FrameTable(i - 1).width);
        if (length <= 0) continue;
        streamBuffer.CheckRange(1, length);
        const platform::PicturePtr picture =
            platform::LoadPictureFromBytes(streamBuffer.At(1), static_cast<std::size_t>(length));
        if (picture) {
            // From the bottom edge with a negative height: drawn upright.
            picture->Render(frameStrip.dc, f.position, 0, f.width, f.height, 0, picture->Height(),
                            picture->Width(), -picture->Height());
        }
    }
}

// After frame 1: scale, then at run time either the deferred second pass or
// the second pass at once. firstPass becomes false when this pass is also the
// last one. False when a nested second pass fails.
bool ucAniGIF::ContinueAfterFirstFrame(int32_t n, bool userMode, bool& firstPass) {
    currentFrame = 1;
    int32_t availWidth = RoundHalfEven(site_.ScaleWidth());
    int32_t availHeight = RoundHalfEven(site_.ScaleHeight());
    ComputeScale(availWidth, availHeight, imageInfo.scaleX, imageInfo.scaleY);
    if (userMode && delayMode != kDelayOff) {
        if (n == 1) {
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
// at run time the source bytes go and playback starts unless held.
void ucAniGIF::FinishBuild(bool userMode) {
    streamBuffer.Erase();
    powersOfTwo.Erase();
    FrameSpans.Erase();
    ApplyMirror(kMirrorNone, !userMode, false);
    if (userMode) {
        GifBytes.Erase();
        if ((delayMode & kDelayHold) == 0) SetPlayback(kPlaybackFrames);
    }
}

void ucAniGIF::CreateCanvas(bool withMask) {
    platform::BITMAPINFO info{};
    info.bmiHeader = DibHeader(imageInfo.width, imageInfo.height, kCanvasBits);
    ScreenDc screen;
    canvas.dc = platform::CreateCompatibleDC(screen.get());
    void* bits = nullptr;
    canvas.bitmap = platform::CreateDIBSection(screen.get(), &info, platform::DIB_RGB_COLORS, &bits, 0, 0);
    canvas.bits = canvas.bitmap != 0 ? static_cast<uint8_t*>(bits) : nullptr;
    // A mask is only ever read with its canvas: none without one.
    if (withMask && canvas.bitmap != 0) {
        platform::BITMAPINFO mask{};
        mask.bmiHeader = DibHeader(imageInfo.width, imageInfo.height, kMaskBits);
        mask.bmiHeader.biClrUsed = 2;
        mask.bmiHeader.biClrImportant = 2;
        mask.bmiColors[0] = {0, 0, 0, 0};
        mask.bmiColors[1] = {0xFF, 0xFF, 0xFF, 0};
        void* maskBits = nullptr;
        canvas.maskBitmap =
            platform::CreateDIBSection(screen.get(), &mask, platform::DIB_RGB_COLORS, &maskBits, 0, 0);
        canvas.maskBits = canvas.maskBitmap != 0 ? static_cast<uint8_t*>(maskBits) : nullptr;
        if (canvas.maskBitmap == 0) {
            // A canvas without the mask it needs would show black where the
            // picture is transparent; drawing frame by frame is nearer.
            platform::DeleteObject(canvas.bitmap);
            canvas.bitmap = 0;
            canvas.bits = nullptr;
        }
    }
    screen.Release();
    canvas.oldBitmap = platform::SelectObject(canvas.dc, canvas.bitmap);
}

}  // namespace anigif
