#pragma once
// ucAniGIF: the animated-GIF player control.
//
// It parses GIF87a/GIF89a streams itself, rewraps every frame as a standalone
// GIF for the platform's picture loader, keeps all frames as colour indices in
// one 8-bit strip, composes them with disposal and transparency on a 24-bit
// canvas with a 1-bit mask, scales and mirrors, and plays on a window timer.
// It reaches its container only through platform::ControlSite and draws only
// through the platform's GDI services.
//
// Source files, one per concern:
//   LoadPipeline.cpp    LoadGif, ClearAnimation and the surface release, the load sources, async reads
//   FrameBuilder.cpp    BuildFrames and its phases (CreateSurfaces, DecodeFrames,
//                       ContinueAfterFirstFrame, FinishBuild), CreateCanvas
//   ScaleMirror.cpp     ComputeScale, ApplyMirror, Stretch and Mirrored setters
//   Composition.cpp     BlitFrame, UpdateCanvas, RowBytes
//   Rendering.cpp       DrawFrame, Paint, Resize, Refresh
//   Playback.cpp        SetPlayback, ticks, Action, timing properties, Show/Hide
//   TimerRouting.cpp    cb_Callback, FreeThunk (closures instead of machine code)
//   PublicInterface.cpp accessors, lifecycle handlers, property-bag restore and save
//   Dispatch.cpp        the dispatch table and Invoke
//   Export.cpp          ExportCurrentFrame and AnimatedGIF get
//   Lifecycle.cpp       construction, Initialize, Terminate
// The numeric codes of the settings have names below (ActionCode, StretchMode,
// MirrorStyle, DelayMode, PlaybackMode); tests and tools that must look at
// the private state do so through ucAniGIFTestPeer.h, and nothing else does.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gif/GifState.h"
#include "platform/Gdi.h"
#include "platform/Host.h"
#include "platform/Picture.h"
#include "platform/PropertyBag.h"
#include "platform/Variant.h"

namespace anigif {

// The codes of the player's settings and commands. The members and properties
// that hold them stay plain 32-bit integers (their values are the interface);
// these names say what each value means.

// Action: the commands, and the playback state the property reads back
// (playState holds kActionStop, kActionPlay or kActionPause).
enum ActionCode : int32_t {
    kActionStop = 0,     // stop and show the first frame
    kActionPlay = 1,
    kActionPause = 2,    // stay on the frame on show
    kActionStep = 3,     // show the next frame and stay paused
    kActionRestart = 4,  // from the first frame, playing
};

// Stretch: how the image is fitted to the control.
enum StretchMode : int32_t {
    kStretchClip = 0,     // actual size; the control never grows past the image
    kStretchFit = 1,      // fit inside, aspect kept, may enlarge
    kStretchFill = 2,     // fill the control, aspect not kept
    kStretchShrink = 3,   // like kStretchFit, but never enlarged
    kStretchActual = 4,   // actual size; the control takes the image's size
};

// Mirrored: the style in bits 0 (left to right) and 1 (top to bottom).
enum MirrorStyle : int32_t {
    kMirrorNone = 0,
    kMirrorHorizontal = 1,
    kMirrorVertical = 2,
    kMirrorBoth = 3,
};
// Added to mirrorMode by the frame builder while frame 1 already carries the
// style and frames 2..n wait for the deferred pass; never a stored setting.
inline constexpr int32_t kFirstFrameMirrored = 0x20;

// DelayAnimation: any value but kDelayOff builds frame 1 first and the rest
// about 20 ms later; the bit of kDelayHold leaves playback stopped afterwards.
enum DelayMode : int32_t {
    kDelayOff = 0,        // build every frame at once, then play
    kDelayBuild = 1,      // build frame 1 first, then the rest, then play
    kDelayHold = 2,       // build frame 1 first, then the rest; do not play
    kDelayBuildHold = 3,  // the same as kDelayHold
};

// SetPlayback: what to arm on the window timer.
enum PlaybackMode : int32_t {
    kPlaybackStop = 0,
    kPlaybackFrames = 1,         // the frame tick
    kPlaybackDeferredBuild = 2,  // the one-shot tick of the second build pass
};

struct StripSurface {
    platform::HDC dc = 0;
    platform::HBITMAP bitmap = 0;
    uint8_t* bits = nullptr;
    platform::HGDIOBJ oldBitmap = 0;
};

struct CanvasSurface {
    platform::HDC dc = 0;
    platform::HBITMAP bitmap = 0;
    uint8_t* bits = nullptr;
    platform::HGDIOBJ oldBitmap = 0;
    platform::HBITMAP maskBitmap = 0;
    uint8_t* maskBits = nullptr;
};

class TimerRoute;  // TimerRouting.cpp: routes a tick to handler 1 or 2 of its owner

class ucAniGIF : public platform::HostedControl, private GifState {
public:
    explicit ucAniGIF(platform::ControlSite& site);
    ~ucAniGIF() override;
    ucAniGIF(const ucAniGIF&) = delete;
    ucAniGIF& operator=(const ucAniGIF&) = delete;

    // ---- Public interface (dispatch ids in Dispatch.cpp) ----
    platform::PicturePtr AnimatedGIF();                  // get: the frame on show, encoded
    void SetAnimatedGIF(platform::PicturePtr aGif);      // set (and let)
    bool Enabled() const;
    void SetEnabled(bool Enable);
    int32_t FrameCount() const;
    void SetFrameCount(int32_t nrFrames);                // accepted, changes nothing
    int32_t ActualWidth() const;
    int32_t ActualHeight() const;
    int32_t Stretch() const;
    void SetStretch(int32_t newScale);
    int32_t MinFrameDelay() const;
    void SetMinFrameDelay(int32_t Delay);
    int32_t Loops() const;
    void SetLoops(int32_t Count);
    int32_t LoopsRemaining() const;
    int32_t Mirrored() const;
    void SetMirrored(int32_t MirrorStyle);
    int32_t Action() const;
    void SetAction(int32_t Act);
    int32_t DelayAnimation() const;
    void SetDelayAnimation(int32_t Mode);
    platform::PicturePtr MouseIcon() const;
    void SetMouseIcon(platform::PicturePtr MousePic);
    int32_t MousePointer() const;
    void SetMousePointer(int32_t Pointer);

    bool LoadAnimatedGIF_File(const std::string& FileName);
    void LoadAnimatedGIF_Remote(const std::string& RemotePath);
    bool LoadAnimatedGIF_Array(const platform::ByteArray& Bytes);
    void Refresh();

    // Late-bound access by dispatch id (property get/let/set, method call).
    enum class InvokeKind { Method, PropertyGet, PropertyLet, PropertySet };
    platform::Variant Invoke(int32_t dispid, InvokeKind kind, std::vector<platform::Variant>& args);

    // ---- Host notifications ----
    void Initialize() override;
    void ReadProperties(const platform::PropertyBag& bag) override;
    void WriteProperties(platform::PropertyBag& bag) override;
    void Show() override;
    void Hide() override;
    void Paint() override;
    void Resize() override;
    void Click() override;
    void MouseDown(int16_t button, int16_t shift, float x, float y) override;
    void MouseMove(int16_t button, int16_t shift, float x, float y) override;
    void MouseUp(int16_t button, int16_t shift, float x, float y) override;
    int HitTest(float x, float y) override;
    void AsyncReadComplete(platform::AsyncProperty& property) override;
    void AsyncReadProgress(platform::AsyncProperty& property) override;
    void Terminate() override;

    // ---- What is on show ----
    // The frame on show, 1-based; 0 while nothing is loaded.
    int32_t CurrentFrameIndex() const { return currentFrame; }
    // Encoded GIF stream of the frame on show (what AnimatedGIF get decodes); empty if none.
    std::vector<uint8_t> ExportCurrentFrameBytes() const;
    // The animation's size in pixels (ActualWidth and ActualHeight give it in
    // the container's units); 0 x 0 while nothing is loaded.
    int32_t ImagePixelWidth() const { return currentFrame != 0 ? imageInfo.width : 0; }
    int32_t ImagePixelHeight() const { return currentFrame != 0 ? ImageHeight() : 0; }
    // Frame `frame`'s own delay in milliseconds (before MinFrameDelay applies);
    // 0 for a frame that is not there.
    int32_t FrameDelay(int32_t frame) const;
    // Whether the player still holds the stream it was loaded from (at design
    // time, or until every frame is built); a save writes these bytes.
    bool HoldsSourceBytes() const { return !GifBytes.Empty(); }

private:
    // Timer handlers, reached through the routing object (callbacks 1 and 2).
    uint32_t FrameTimerTick(platform::HWND window, uint32_t message, uintptr_t timerId, uint32_t time);
    uint32_t DeferredBuildTick(platform::HWND window, uint32_t message, uintptr_t timerId, uint32_t time);
    // True while frames 2..n wait for the deferred second build pass.
    bool HasPendingBuild() const { return mirrorMode & kFirstFrameMirrored; }

    // LoadPipeline.cpp
    int32_t LoadGif();
    void RepaintAfterLoad() noexcept;  // the last step of every load source at run time
    void ClearAnimation();
    void CopyToGifBytes(const BoundedArray<uint8_t>& source, long start);
    // FrameBuilder.cpp
    bool BuildFrames(bool& firstPass);
    bool CreateSurfaces(int32_t n, bool userMode);
    void DecodeFrames(int32_t from, int32_t to);
    bool ContinueAfterFirstFrame(int32_t n, bool userMode, bool& firstPass);
    void FinishBuild(bool userMode);
    void CreateCanvas(bool withMask);
    // ScaleMirror.cpp
    void ComputeScale(int32_t& availWidth, int32_t& availHeight, float& scaleX, float& scaleY) const;
    void ApplyMirror(int32_t targetStyle, bool firstOnly, bool withCanvas);
    // Composition.cpp
    void BlitFrame(int32_t frameIndex, platform::HDC targetDc, bool stretch, const platform::RECT& destRect);
    void UpdateCanvas(int32_t frameNumber, bool afterShow, std::vector<uint8_t>& maskSave,
                      std::vector<uint8_t>& canvasSave);
    // Rendering.cpp
    bool DrawFrame(int32_t frameNumber, platform::HDC targetDc);
    // Playback.cpp
    bool SetPlayback(int32_t mode);
    int32_t FrameInterval(int32_t frame) const;
    // TimerRouting.cpp
    platform::TimerTarget* cb_Callback(int32_t nCallbackNo, int32_t nArgCount, int32_t nThunkNo,
                                       ucAniGIF* oOwner, bool bDesignGuard);
    void FreeThunk();
    // Engine helpers (FrameBuilder, Composition, Rendering, Playback, ScaleMirror).
    void LoadRampColours();                                   // strip colour table := index ramp
    void LoadStripColours(const int32_t* colours, int32_t count);  // first count entries, 0x00RRGGBB
    void CompleteDeferredBuild();      // runs a pending second build pass now
    void FailDeferredBuild();          // empties the control after a second pass that could not finish
    uintptr_t TimerId() const { return reinterpret_cast<uintptr_t>(this); }
    // imageInfo.height without the resize handler's sign flag.
    int32_t ImageHeight() const { return imageInfo.height < 0 ? -imageInfo.height : imageInfo.height; }
    static int32_t RoundHalfEven(double value);  // nearest integer, halves to even; overflow raises
    // Export.cpp
    platform::PicturePtr ExportCurrentFrame(const int32_t& frameIndex) const;

    platform::ControlSite& site_;

    // ---- State, in declared order ----
    std::unique_ptr<TimerRoute> thunkMemory;  // the routing object; null when none exists
    int16_t minFrameDelay = 0;
    int16_t loopsDone = 0;
    int32_t playState = kActionStop;
    int32_t stretchMode = kStretchClip;  // all settings zero until Initialize
    int32_t currentFrame = 0;
    int32_t delayMode = kDelayOff;
    int32_t mirrorMode = kMirrorNone;
    StripSurface frameStrip;
    CanvasSurface canvas;
    BoundedArray<int32_t> maskColours;        // 0..255
    platform::HWND parentWindow = 0;
    // While playback is armed: the routing entry the timer calls (the cursor role lives in ReadPos).
    platform::TimerTarget* timerEntry = nullptr;

    friend class TimerRoute;
    friend struct ShownPicture ComposeShownPicture(const ucAniGIF& player);  // ShownPicture.cpp reads the frames
    friend struct ucAniGIFTestPeer;  // ucAniGIFTestPeer.h: the one way in for tests and tools
};

// Byte length of one DIB row: rounded up to a multiple of four bytes.
int32_t RowBytes(uint8_t bitsPerPixel, int32_t width);

// Pixel memory one load may take, over everything it makes for pixels: the
// frame strip, the canvas and its mask, and the saves of the largest frame
// that restores to previous. 512 MiB holds a 1920 x 1080 animation of 250
// full frames with its canvas, ten times what large animations in the wild
// take, and is what a desktop program can spend on one picture while other
// programs keep running; a few hundred bytes of GIF asking for gigabytes are
// refused. Past it a load fails, or goes without a canvas when only the
// canvas does not fit.
inline constexpr int64_t kPixelMemoryBudget = int64_t{512} << 20;

// Bits per pixel of the surfaces a load makes, as the budget counts them.
inline constexpr int kStripBits = 8;
inline constexpr int kCanvasBits = 24;
inline constexpr int kMaskBits = 1;

}  // namespace anigif
