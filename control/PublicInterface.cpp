// The accessors that pass straight through to the host control object, the
// property-bag restore and save, and the click, mouse and hit-test handlers.

#include <cmath>
#include <exception>
#include <limits>

#include "control/ucAniGIF.h"
#include "base/AniError.h"
#include "base/Checked.h"

namespace anigif {

namespace {

using platform::Variant;

// Whole container units from a converted value, rounded towards minus infinity;
// a value no Long can hold is an overflow, as it would be for the container.
int32_t FloorToLong(float value) {
    const double whole = std::floor(static_cast<double>(value));
    if (!(whole >= std::numeric_limits<int32_t>::min() && whole <= std::numeric_limits<int32_t>::max()))
        RaiseOverflow();
    return static_cast<int32_t>(whole);
}

platform::ByteArray ToByteArray(const ByteStore& bytes) {
    platform::ByteArray out;
    if (bytes.Empty()) return out;  // no array at all
    out.lbound = bytes.LBound();
    out.dims = {bytes.Count()};
    out.bytes = bytes.Vector();
    return out;
}

// The saved bytes replace GifBytes as they are, bounds included; a value that
// holds no array leaves GifBytes without one.
void AssignGifBytes(ByteStore& target, platform::ByteArray value) {
    if (value.dims.empty()) {
        target.Erase();
        return;
    }
    target.Assign(value.lbound, std::move(value.bytes));
}

}  // namespace

bool ucAniGIF::Enabled() const { return site_.Enabled(); }

void ucAniGIF::SetEnabled(bool Enable) {
    site_.SetEnabled(Enable);
    site_.PropertyChanged("Enabled");
}

int32_t ucAniGIF::FrameCount() const {
    WholeTable();
    return currentFrame != 0 ? static_cast<int32_t>(FrameTable.UBound()) : 0;
}

int32_t ucAniGIF::FrameDelay(int32_t frame) const {
    WholeTable();
    if (currentFrame == 0 || frame < 1 || frame > FrameTable.UBound()) return 0;
    return FrameTable(frame).delay;
}

// The frame count is a fact of the loaded stream; containers may still assign
// it (design environments write every property back), so the assignment succeeds.
void ucAniGIF::SetFrameCount(int32_t /*nrFrames*/) {}

int32_t ucAniGIF::ImagePixelWidth() const {
    WholeTable();
    return currentFrame != 0 ? imageInfo.width : 0;
}

int32_t ucAniGIF::ImagePixelHeight() const {
    WholeTable();
    return currentFrame != 0 ? ImageHeight() : 0;
}

int32_t ucAniGIF::ActualWidth() const {
    WholeTable();
    return FloorToLong(site_.ScaleX(static_cast<float>(imageInfo.width), platform::kPixels,
                                    platform::kContainerSize));
}

int32_t ucAniGIF::ActualHeight() const {
    WholeTable();
    return FloorToLong(site_.ScaleY(static_cast<float>(imageInfo.height), platform::kPixels,
                                    platform::kContainerSize));
}

platform::PicturePtr ucAniGIF::MouseIcon() const { return site_.MouseIcon(); }

// The host decides which pictures it takes as a pointer; whatever it refuses is
// dropped quietly, each step on its own, and the change is reported regardless.
void ucAniGIF::SetMouseIcon(platform::PicturePtr MousePic) {
    IgnoreErrors([&] { site_.SetMouseIcon(MousePic); });
    if (!MousePic) IgnoreErrors([&] { site_.SetMousePointer(0); });
    IgnoreErrors([&] { site_.PropertyChanged("MouseIcon"); });
}

int32_t ucAniGIF::MousePointer() const { return site_.MousePointer(); }

// A code that does not fit 16 bits, or one the host refuses, is dropped and the
// host keeps its pointer.
void ucAniGIF::SetMousePointer(int32_t Pointer) {
    IgnoreErrors([&] { site_.SetMousePointer(CheckedNarrow<int16_t>(Pointer)); });
}

// No handler here: a value of the wrong kind raises the conversion error to the
// host and the keys after it are not read.
void ucAniGIF::ReadProperties(const platform::PropertyBag& bag) {
    AssignGifBytes(GifBytes, platform::ToBytes(bag.ReadProperty("GIF", ToByteArray(GifBytes))));

    // Stored as saved, below the setter's floor too (window timers have a floor
    // of their own).
    minFrameDelay = platform::ToInteger(bag.ReadProperty("Delay", minFrameDelay));

    stretchMode = platform::ToLong(bag.ReadProperty("Stretch", int32_t{kStretchFit}));

    delayMode = platform::ToLong(bag.ReadProperty("DelayLoad", int32_t{kDelayBuild}));
    if (delayMode == -1) delayMode = kDelayBuild;

    // Only the four styles are settings; other bits of mirrorMode mark a build in
    // progress and must never come from a bag.
    const int32_t mirror = platform::ToLong(bag.ReadProperty("Mirror", int32_t{kMirrorNone}));
    if (mirror >= kMirrorNone && mirror <= kMirrorBoth) mirrorMode = mirror;

    site_.SetEnabled(platform::ToBoolean(bag.ReadProperty("Enabled", true)));
    site_.SetMouseIcon(platform::ToPicture(bag.ReadProperty("MouseIcon", platform::PicturePtr{})));
    site_.SetMousePointer(platform::ToInteger(bag.ReadProperty("MousePointer", int16_t{0})));

    if (LoadGif() != 0) {
        // The stream's own loop count stands unless the bag holds another one.
        WholeTable();
        imageInfo.loops = platform::ToLong(bag.ReadProperty("Loops", imageInfo.loops));
    }
    RepaintAfterLoad();
}

void ucAniGIF::WriteProperties(platform::PropertyBag& bag) {
    // Always stored: no default can equal an array.
    WholeTable();
    bag.WriteProperty("GIF", ToByteArray(GifBytes), platform::Empty{});
    bag.WriteProperty("Delay", minFrameDelay, int16_t{50});
    bag.WriteProperty("Stretch", stretchMode, int32_t{kStretchFit});
    bag.WriteProperty("Loops", imageInfo.loops, int16_t{0});
    bag.WriteProperty("DelayLoad", delayMode, int32_t{kDelayBuild});
    bag.WriteProperty("Mirror", mirrorMode & kMirrorBoth, int32_t{kMirrorNone});
    bag.WriteProperty("MouseIcon", site_.MouseIcon(), platform::PicturePtr{});
    bag.WriteProperty("MousePointer", site_.MousePointer(), int32_t{0});
    bag.WriteProperty("Enabled", site_.Enabled(), true);
}

void ucAniGIF::Click() {
    platform::EventArgs args;
    site_.RaiseEvent(platform::kEvClick, args);
}

namespace {

// The host reports positions in pixels; the container's events speak its own
// position units, in whole numbers. The handler's changes to the arguments go
// nowhere: they are temporaries.
void RaiseMouseEvent(platform::ControlSite& site, int eventId, int16_t button, int16_t shift, float x, float y) {
    platform::EventArgs args;
    args.Button = button;
    args.Shift = shift;
    args.x = std::floor(site.ScaleX(x, platform::kPixels, platform::kContainerPosition));
    args.Y = std::floor(site.ScaleY(y, platform::kPixels, platform::kContainerPosition));
    site.RaiseEvent(eventId, args);
}

}  // namespace

void ucAniGIF::MouseDown(int16_t button, int16_t shift, float x, float y) {
    RaiseMouseEvent(site_, platform::kEvMouseDown, button, shift, x, y);
}

void ucAniGIF::MouseMove(int16_t button, int16_t shift, float x, float y) {
    RaiseMouseEvent(site_, platform::kEvMouseMove, button, shift, x, y);
}

void ucAniGIF::MouseUp(int16_t button, int16_t shift, float x, float y) {
    RaiseMouseEvent(site_, platform::kEvMouseUp, button, shift, x, y);
}

// The whole rectangle is the control, whatever the frame shows there.
int ucAniGIF::HitTest(float /*x*/, float /*y*/) { return 3; }

}  // namespace anigif
