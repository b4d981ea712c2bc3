// Putting the frame on show on the control's surface (the whole surface on a
// repaint, the changed rectangle on a frame tick), the designer outline, and
// keeping the control's size and scale factors in step with Stretch.

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "control/ucAniGIF.h"
#include "base/Checked.h"
#include "control/ReachedRuns.h"
#include "control/RectUnion.h"

namespace anigif {

namespace {

platform::RECT Rect(int32_t x, int32_t y, int32_t w, int32_t h) {
    return platform::RECT{x, y, Add32(x, w), Add32(y, h)};
}

}  // namespace

// With a canvas the frame on show is composed once, when it changes, and
// every paint presents that picture; without one (design time, one frame,
// frames that each clear their place) the frame is drawn alone over the
// host's background.
bool ucAniGIF::DrawFrame(int32_t frameNumber, platform::HDC targetDc) {
    if (frameNumber == 0) return false;
    const float sx = imageInfo.scaleX;
    const float sy = imageInfo.scaleY;
    const bool stretch = sx != 1.0f || sy != 1.0f;
    auto scaled = [](float factor, int32_t v) { return RoundHalfEven(static_cast<double>(factor) * v); };

    if (canvas.bitmap == 0) {
        BlitFrame(frameNumber, targetDc, stretch, ScaledFrameRect(frameNumber));
    } else if (deltaFrame == frameNumber) {
        // The repaint this control asked for of the frame's place over the
        // surface as it is (opaque: the host left its fill out): the frame's
        // own pixels over the picture before it are the new picture. The
        // canvas takes the frame when a whole repaint or a later frame needs it.
        BlitFrame(frameNumber, targetDc, false, ScaledFrameRect(frameNumber));
    } else if (frameNumber == 1 && composedFrame == 0 && (!stretch || FirstFrameCovers())) {
        // The first paint after a load: frame 1 alone is the picture, drawn
        // straight from the store over the background; the canvas takes it
        // when frame 2 is composed over it. Scaled only when it covers the
        // image: the filter then meets the same pixels at its edges as in
        // the canvas.
        BlitFrame(1, targetDc, stretch, ScaledFrameRect(1));
    } else {
        ComposeTo(frameNumber, nullptr);
        BlitFrame(-frameNumber, targetDc, stretch,
                  Rect(0, 0, scaled(sx, imageInfo.width), scaled(sy, ImageHeight())));
    }
    shownFrame = frameNumber;
    return true;
}

bool ucAniGIF::FirstFrameCovers() {
    const FrameRecord& f = FrameTable(1);
    if (f.left != 0 || f.top != 0 || f.width != imageInfo.width || f.height != ImageHeight() || f.transparent == 1)
        return false;
    if (!EnsureStored(1)) return false;
    const FrameReach& reach = frameReach(1);
    return reach.pixels >= static_cast<uint64_t>(f.width) * static_cast<uint64_t>(f.height);
}

// Whether a paint of the frame on show covers every pixel of `part` with
// opaque ones, so that the host may leave its background out there: a
// canvas that is all opaque (or the frame 1 that stands for it), or, without
// a canvas, an opaque and complete frame over the part. The canvas is brought
// to the frame on show first, as the paint that follows would.
bool ucAniGIF::PaintCovers(const platform::RECT& part) {
    if (currentFrame == 0 || !site_.UserMode()) return false;
    auto inside = [&](const platform::RECT& r) {
        return part.left >= r.left && part.top >= r.top && part.right <= r.right && part.bottom <= r.bottom;
    };
    if (canvas.bitmap == 0) {
        const FrameRecord& f = FrameTable(currentFrame);
        if (f.transparent == 1 || f.width < 1 || f.height < 1 || !EnsureStored(currentFrame)) return false;
        const FrameReach& reach = frameReach(currentFrame);
        return reach.pixels >= static_cast<uint64_t>(f.width) * static_cast<uint64_t>(f.height) &&
               inside(ScaledFrameRect(currentFrame));
    }
    const platform::RECT picture = Rect(0, 0, RoundHalfEven(static_cast<double>(imageInfo.scaleX) * imageInfo.width),
                                        RoundHalfEven(static_cast<double>(imageInfo.scaleY) * ImageHeight()));
    if (!inside(picture)) return false;
    if (currentFrame == 1 && composedFrame == 0 && !HostShowsCanvas()) return FirstFrameCovers();
    ComposeTo(currentFrame, nullptr);
    return canvasOpaque;
}

// The host shows the canvas itself: there is one, at the surface's scale,
// at run time.
bool ucAniGIF::HostShowsCanvas() const {
    return canvas.bits != nullptr && currentFrame != 0 && imageInfo.scaleX == 1.0f && imageInfo.scaleY == 1.0f &&
           site_.ShowsPicture() && site_.UserMode();
}

platform::PicturePixels ucAniGIF::Picture() {
    if (!HostShowsCanvas()) return {};
    aloneFrame = 0;
    // The host puts these pixels on its screen itself.
    presentedFrame = 0;
    ComposeTo(currentFrame, nullptr);
    return platform::PicturePixels{canvas.bits, imageInfo.width, ImageHeight(),
                                   static_cast<std::size_t>(imageInfo.width) * 4, canvasOpaque};
}

void ucAniGIF::RepaintAll() {
    const platform::RECT all{0, 0, RoundHalfEven(site_.ScaleWidth()), RoundHalfEven(site_.ScaleHeight())};
    const bool opaque = PaintCovers(all);
    // A host that shows the canvas shows the frame on show with it.
    if (HostShowsCanvas()) shownFrame = currentFrame;
    site_.Repaint(platform::RepaintRequest{all, opaque});
}

// The surface shows an opaque picture of the frame before the one on show,
// and that frame stays under the next: the one on show can be drawn over the
// surface as it is. (Frames drawn that way were each drawn over such a
// picture, so the picture stays opaque while the canvas lags behind it.)
bool ucAniGIF::CanDrawOverShown() {
    const int32_t previous = currentFrame - 1;
    if (previous < 1 || shownFrame != previous || imageInfo.scaleX != 1.0f || imageInfo.scaleY != 1.0f) return false;
    if (FrameTable(previous).disposal > kDisposalKeep) return false;
    if (composedFrame == 0) return FirstFrameCovers();
    return composedFrame <= previous && canvasOpaque;
}

// For a host that shows the canvas: the frame on show paints the whole
// picture (every pixel opaque, decoded whole), so the host can take its
// indices instead of a composed canvas, and the canvas, when it is next
// shown, composes this frame alone.
bool ucAniGIF::CanShowFrameAlone() {
    return CoversImage(currentFrame) && frameReach(currentFrame).band >= 0;
}

// Composing frame k over the picture of frame k - 1 changes the place of
// k - 1 where that frame is cleared or taken back, and the place of k; a new
// loop the whole picture.
platform::RECT ucAniGIF::FrameChange(int32_t k) {
    if (k == 1) return platform::RECT{0, 0, imageInfo.width, ImageHeight()};
    platform::RECT change{0, 0, 0, 0};
    auto add = [&change](const FrameRecord& r) { AddRect(&change, Rect(r.left, r.top, r.width, r.height)); };
    const FrameRecord& g = FrameTable(k - 1);
    if (g.disposal == kDisposalBackground || g.disposal == kDisposalPrevious) add(g);
    add(FrameTable(k));
    return change;
}

bool ucAniGIF::HasPicture() const { return HostShowsCanvas(); }

bool ucAniGIF::PresentPicture(const platform::FramePixels& target) {
    const platform::RECT& clip = target.clip;
    if (!HostShowsCanvas() || clip.left < 0 || clip.top < 0 || clip.right > imageInfo.width ||
        clip.bottom > ImageHeight())
        return false;
    if (clip.left >= clip.right || clip.top >= clip.bottom) return true;
    const int32_t k = currentFrame;
    if (aloneFrame == k && composedFrame != k) {
        // Straight from the indices; the canvas takes the frame when it is
        // next shown.
        const FrameRecord& f = FrameTable(k);
        const StoreBand& band = frameStrip.bands[static_cast<std::size_t>(frameReach(k).band)];
        const uint32_t* const colours = FrameColours(f);
        for (int32_t y = clip.top; y < clip.bottom; ++y)
            IndicesToPixels(band.Row(f.position + y - f.top) + (clip.left - f.left),
                            clip.right - clip.left, colours,
                            reinterpret_cast<uint32_t*>(target.bits + y * target.stride) + clip.left);
        presentedFrame = k;
        return true;
    }
    if (target.background >> 24 != 255) return false;
    aloneFrame = 0;
    if (composedFrame == k)
        CopyCanvasRows(target, clip.top, clip.bottom);
    else
        ComposeTo(k, nullptr, &target);
    presentedFrame = k;
    return true;
}

platform::RECT ucAniGIF::ScaledFrameRect(int32_t frame) const {
    const FrameRecord& f = FrameTable(frame);
    const float sx = imageInfo.scaleX;
    const float sy = imageInfo.scaleY;
    auto scaled = [](float factor, int32_t v) { return RoundHalfEven(static_cast<double>(factor) * v); };
    return Rect(scaled(sx, f.left), scaled(sy, f.top), scaled(sx, f.width), scaled(sy, f.height));
}

// The surface pixels whose picture can depend on the image rectangle: its
// scaled place, grown by the reach of the stretch filter (one source pixel
// each way, and one surface pixel for the rounding).
platform::RECT ucAniGIF::SurfaceRect(const platform::RECT& image) const {
    const double sx = imageInfo.scaleX, sy = imageInfo.scaleY;
    if (sx == 1.0 && sy == 1.0) return image;
    const int32_t surfaceW = RoundHalfEven(sx * imageInfo.width), surfaceH = RoundHalfEven(sy * ImageHeight());
    auto lo = [](double v) { return static_cast<int32_t>(std::floor(v)) - 1; };
    auto hi = [](double v) { return static_cast<int32_t>(std::ceil(v)) + 1; };
    return platform::RECT{std::max(0, lo((image.left - 1) * sx)), std::max(0, lo((image.top - 1) * sy)),
                          std::min(surfaceW, hi((image.right + 1) * sx)),
                          std::min(surfaceH, hi((image.bottom + 1) * sy))};
}

// A frame tick: the next frame composed, and only the part of the surface it
// changed repainted. With a canvas that is what the composition touched
// (the frame's rectangle and what the disposal before it cleared or put
// back), or just the frame's place where it can be drawn over what the
// surface shows; without one, the previous frame's place and the new frame's.
void ucAniGIF::PresentFrameChange() {
    if (shownFrame == 0) {
        RepaintAll();
        return;
    }
    platform::RECT changed{0, 0, 0, 0};
    const bool hostShowsCanvas = HostShowsCanvas();
    if (hostShowsCanvas && CanShowFrameAlone()) {
        // The host takes the frame's indices into its own pixels in one
        // pass; the canvas takes the frame when it is next shown.
        aloneFrame = currentFrame;
        shownFrame = currentFrame;
        site_.Repaint(platform::RepaintRequest{ScaledFrameRect(currentFrame), true});
        return;
    }
    if (hostShowsCanvas && (shownFrame == currentFrame - 1 || currentFrame == 1)) {
        // What the host shows differs from the frame on show only where this
        // frame changes the one before: the host repaints that, and the
        // frame is composed as the host takes it (PresentPicture), its rows
        // going on to the host's pixels while they are in cache.
        const platform::RECT change = FrameChange(currentFrame);
        shownFrame = currentFrame;
        if (change.left < change.right && change.top < change.bottom)
            site_.Repaint(platform::RepaintRequest{change, false});
        return;
    }
    if (canvas.bitmap != 0 && !hostShowsCanvas && CanDrawOverShown()) {
        // Over an opaque picture, unscaled, after a frame that stays, the new
        // frame changes only the pixels it paints: the host repaints the
        // frame's place without its fill, and the paint draws the frame there.
        deltaFrame = currentFrame;
        struct Clear {
            int32_t& frame;
            ~Clear() { frame = 0; }
        } clear{deltaFrame};
        site_.Repaint(platform::RepaintRequest{ScaledFrameRect(currentFrame), true});
        return;
    }
    if (canvas.bitmap != 0) {
        platform::RECT touched{0, 0, 0, 0};
        if (shownFrame != composedFrame) {
            // The surface shows frames drawn over it that the canvas lacks:
            // going on from them, the canvas takes them first without a
            // repaint; going back (a new loop), all of the picture changes.
            if (currentFrame > shownFrame)
                ComposeTo(shownFrame, nullptr);
            else
                touched = platform::RECT{0, 0, imageInfo.width, ImageHeight()};
        }
        ComposeTo(currentFrame, &touched);
        if (touched.left < touched.right && touched.top < touched.bottom) changed = SurfaceRect(touched);
    } else {
        changed = ScaledFrameRect(shownFrame);
        AddRect(&changed, ScaledFrameRect(currentFrame));
    }
    // Nothing changed is still a frame shown: the surface already shows it.
    if (changed.left >= changed.right || changed.top >= changed.bottom || hostShowsCanvas) shownFrame = currentFrame;
    if (changed.left >= changed.right || changed.top >= changed.bottom) return;
    site_.Repaint(platform::RepaintRequest{changed, PaintCovers(changed)});
}

void ucAniGIF::Paint() {
    presentedFrame = 0;
    const platform::HDC dc = site_.hDC();
    DrawFrame(currentFrame, dc);
    if (!site_.UserMode()) {
        platform::Rectangle(dc, 0, 0, RoundHalfEven(site_.ScaleWidth()), RoundHalfEven(site_.ScaleHeight()));
    }
}

void ucAniGIF::Resize() {
    // The surface may have been made anew: the next repaint paints it whole.
    shownFrame = 0;
    presentedFrame = 0;
    if (currentFrame == 0) return;
    if (imageInfo.height < 0) return;  // the nested notification of our own Size call
    CompleteParse();  // the scale and the control's size come from the frames' extent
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

void ucAniGIF::Refresh() { RepaintAll(); }

}  // namespace anigif
