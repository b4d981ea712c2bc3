// Putting the frame on show on the control's surface, the designer outline,
// and keeping the control's size and scale factors in step with Stretch.

#include <exception>
#include <vector>

#include "control/ucAniGIF.h"
#include "base/Checked.h"

namespace anigif {

namespace {

platform::RECT Rect(int32_t x, int32_t y, int32_t w, int32_t h) {
    return platform::RECT{x, y, Add32(x, w), Add32(y, h)};
}

}  // namespace

bool ucAniGIF::DrawFrame(int32_t frameNumber, platform::HDC targetDc) {
    if (frameNumber == 0) return false;
    const float sx = imageInfo.scaleX;
    const float sy = imageInfo.scaleY;
    const bool stretch = sx != 1.0f || sy != 1.0f;
    auto scaled = [](float factor, int32_t v) { return RoundHalfEven(static_cast<double>(factor) * v); };
    const FrameRecord& f = FrameTable(frameNumber);

    if (canvas.bitmap == 0) {
        BlitFrame(frameNumber, targetDc, stretch,
                  Rect(scaled(sx, f.left), scaled(sy, f.top), scaled(sx, f.width), scaled(sy, f.height)));
        return true;
    }
    // Empty unless the frame restores to previous; what they hold lives for
    // this paint only. Their memory is kept for the next paint on this thread,
    // so a paint allocates nothing once warm.
    thread_local std::vector<uint8_t> maskSave;
    thread_local std::vector<uint8_t> canvasSave;
    maskSave.clear();
    canvasSave.clear();
    UpdateCanvas(frameNumber, false, maskSave, canvasSave);
    BlitFrame(frameNumber, canvas.dc, false, Rect(f.left, f.top, f.width, f.height));
    BlitFrame(-frameNumber, targetDc, stretch,
              Rect(0, 0, scaled(sx, imageInfo.width), scaled(sy, ImageHeight())));
    if (f.disposal > kDisposalKeep) UpdateCanvas(frameNumber, true, maskSave, canvasSave);
    return true;
}

void ucAniGIF::Paint() {
    const platform::HDC dc = site_.hDC();
    DrawFrame(currentFrame, dc);
    if (!site_.UserMode()) {
        platform::Rectangle(dc, 0, 0, RoundHalfEven(site_.ScaleWidth()), RoundHalfEven(site_.ScaleHeight()));
    }
}

void ucAniGIF::Resize() {
    if (currentFrame == 0) return;
    if (imageInfo.height < 0) return;  // the nested notification of our own Size call
    int32_t availWidth = RoundHalfEven(site_.ScaleWidth());
    int32_t availHeight = RoundHalfEven(site_.ScaleHeight());
    ComputeScale(availWidth, availHeight, imageInfo.scaleX, imageInfo.scaleY);

    // The negative height tells the nested resize notification to do nothing.
    // It is put back however the host calls end: a height left negative would
    // make every later resize a no-op. A host that fails to convert or to
    // resize leaves the control at the size it has; that failure is swallowed
    // here, not passed on, since the resize notification has nobody to tell.
    const int32_t height = imageInfo.height;
    struct Restore {
        ImageInfo& info;
        int32_t height;
        ~Restore() {
            if (info.height == -height) info.height = height;
        }
    } restore{imageInfo, height};
    imageInfo.height = -height;
    IgnoreErrors([&] {
        const float width = site_.ScaleX(static_cast<float>(availWidth), platform::kPixels, platform::kTwips);
        const float heightTwips = site_.ScaleY(static_cast<float>(availHeight), platform::kPixels, platform::kTwips);
        site_.Size(width, heightTwips);
    });
}

void ucAniGIF::Refresh() { site_.Refresh(); }

}  // namespace anigif
