// The two geometric settings: how the image is fitted to the control (scale
// factors applied when drawing) and how it is mirrored (applied once to the
// stored frames and the canvas, so drawing never flips).

#include <cmath>
#include <limits>

#include "control/ucAniGIF.h"
#include "base/AniError.h"

namespace anigif {

int32_t ucAniGIF::RoundHalfEven(double value) {
    // nearbyint rounds in the current mode, which is to-nearest-even by default.
    const double r = std::nearbyint(value);
    if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
        RaiseOverflow();
    return static_cast<int32_t>(r);
}

void ucAniGIF::ComputeScale(int32_t& availWidth, int32_t& availHeight, float& scaleX, float& scaleY) const {
    if (currentFrame == 0) return;
    const int32_t W = imageInfo.width;
    const int32_t H = ImageHeight();
    if (W == 0 || H == 0) {
        // No ratio to an empty image: draw unscaled and leave the size alone.
        scaleX = 1.0f;
        scaleY = 1.0f;
        return;
    }
    switch (stretchMode) {
    case kStretchClip:
        scaleX = scaleY = 1.0f;
        if (W < availWidth) availWidth = W;
        if (H < availHeight) availHeight = H;
        return;
    case kStretchActual:
        availWidth = W;
        availHeight = H;
        scaleX = scaleY = 1.0f;
        return;
    default:
        break;
    }
    scaleX = static_cast<float>(static_cast<double>(availWidth) / W);
    scaleY = static_cast<float>(static_cast<double>(availHeight) / H);
    if (stretchMode == kStretchFill) return;
    if (stretchMode == kStretchShrink && scaleX > 1.0f && scaleY > 1.0f) {
        scaleX = scaleY = 1.0f;
    } else if (scaleX <= scaleY) {
        scaleY = scaleX;
    } else {
        scaleX = scaleY;
    }
    availWidth = RoundHalfEven(static_cast<double>(scaleX) * W);
    availHeight = RoundHalfEven(static_cast<double>(scaleY) * H);
}

// Frame i flipped by style d: its place in the image, and its indices in
// the store.
void ucAniGIF::MirrorFrame(int32_t i, int32_t d) {
    FrameRecord& f = FrameTable(i);
    const int32_t w = f.width;
    const int32_t h = f.height;
    if (d & kMirrorHorizontal) f.left = imageInfo.width - (w + f.left);
    if (d & kMirrorVertical) f.top = ImageHeight() - (h + f.top);
    if (!frameReach.Empty()) frameReach(i).style ^= d;
    // Frames decoded on show take their style as they are decoded; the
    // one in the slot is decoded again.
    if (decodeOnShow || frameStrip.dc == 0 || frameReach(i).band < 0) return;
    SelectRampBand(frameReach(i).band);  // the flip copies indices through the band's table
    const int32_t p = f.position;
    const int32_t sx = (d & kMirrorHorizontal) ? w - 1 : 0;
    const int32_t sy = (d & kMirrorVertical) ? p + h - 1 : p;
    platform::StretchBlt(frameStrip.dc, 0, p, w, h, frameStrip.dc, sx, sy, (d & kMirrorHorizontal) ? -w : w,
                         (d & kMirrorVertical) ? -h : h, platform::SRCCOPY);
}

void ucAniGIF::ApplyMirror(int32_t targetStyle, bool firstOnly, bool withCanvas) {
    int32_t from = 1;
    if (mirrorMode & kFirstFrameMirrored) {
        mirrorMode &= ~kFirstFrameMirrored;
        from = 2;
    }
    const int32_t d = (mirrorMode ^ targetStyle) & kMirrorBoth;
    if (d == 0) return;
    const int32_t upTo = firstOnly ? 1 : static_cast<int32_t>(FrameTable.UBound());

    if (frameStrip.dc != 0 && from <= upTo && !decodeOnShow) activePalette = -1;
    for (int32_t i = from; i <= upTo; ++i) MirrorFrame(i, d);
    if (decodeOnShow && slotFrame >= from && slotFrame <= upTo) slotFrame = 0;

    if (withCanvas && canvas.bits != nullptr) {
        FlipCanvas(d);
    } else if (composedFrame >= from) {
        ResetComposition();  // composed from frames that are flipped now
    }
    shownFrame = 0;  // the surface shows the picture the other way round
}

int32_t ucAniGIF::Stretch() const { return stretchMode; }

void ucAniGIF::SetStretch(int32_t newScale) {
    if (newScale < kStretchClip || newScale > kStretchActual || newScale == stretchMode) return;
    CompleteDeferredBuild();
    const int32_t remembered = playState;
    stretchMode = newScale;
    SetAction(kActionPause);
    Resize();
    SetAction(remembered);
    // An empty control at run time paints nothing whatever its stretch, and
    // its surface shows that already (every load ends in a repaint); a
    // stretch set before the first load costs no paint then.
    if (remembered != kActionPlay && (currentFrame != 0 || !site_.UserMode())) RepaintAll();
    site_.PropertyChanged("Stretch");
}

// The build-in-progress flag is the builder's own; the setting is the style.
int32_t ucAniGIF::Mirrored() const { return mirrorMode & ~kFirstFrameMirrored; }

void ucAniGIF::SetMirrored(int32_t MirrorStyle) {
    if (MirrorStyle < kMirrorNone || MirrorStyle > kMirrorBoth) return;
    if (currentFrame == 0) {
        mirrorMode = MirrorStyle;
        site_.PropertyChanged("Mirrored");
        return;
    }
    // Frames 2..n still waiting for their build would otherwise be left in a
    // style of their own; with every frame built, one flip serves them all.
    CompleteDeferredBuild();
    if (currentFrame == 0) {
        mirrorMode = MirrorStyle;
        site_.PropertyChanged("Mirrored");
        return;
    }
    if (MirrorStyle == mirrorMode) return;
    const int32_t remembered = playState;
    SetAction(kActionPause);
    const bool userMode = site_.UserMode();
    ApplyMirror(MirrorStyle, !userMode, userMode);
    mirrorMode = MirrorStyle;
    if (remembered == kActionPlay)
        SetAction(kActionPlay);
    else
        RepaintAll();
    site_.PropertyChanged("Mirrored");
}

}  // namespace anigif
