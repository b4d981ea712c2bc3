#pragma once
/// @file
/// ucAniGIF: the animated-GIF player control.
///
/// It parses GIF87a/GIF89a streams itself, rewraps every frame as a standalone
/// GIF for the platform's picture loader, keeps all frames as colour indices in
/// one 8-bit frame store (frames one below the other), composes the frame on
/// show once, with disposal and transparency, on a 32-bit canvas whose alpha
/// says what is transparent, presents that picture scaled and mirrored on every
/// paint (only the changed rectangle on a frame tick), and plays on a window
/// timer. Animations past the pixel budget keep their frames compressed and
/// decode each one when it is shown. It reaches its container only through
/// platform::ControlSite and draws only through the platform's GDI services.
/// The codes, units and defaults of its properties are on the @ref properties
/// page.
//
// Source files, one per concern:
//   LoadPipeline.cpp    LoadGif, ClearAnimation and the surface release, the load sources, async reads
//   FrameBuilder.cpp    BuildFrames and its phases (CreateSurfaces, DecodeFrames,
//                       ContinueAfterFirstFrame, FinishBuild), CreateCanvas
//   ScaleMirror.cpp     ComputeScale, ApplyMirror, Stretch and Mirrored setters
//   Composition.cpp     BlitFrame, ComposeTo (the canvas: disposal, save, draw), RowBytes
//   Rendering.cpp       DrawFrame, Paint, Resize, Refresh, the repaint requests and the picture for the host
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
#include <utility>
#include <vector>

#include "gif/GifState.h"
#include "platform/Gdi.h"
#include "platform/Host.h"
#include "platform/Picture.h"
#include "platform/PropertyBag.h"
#include "platform/Variant.h"

namespace anigif {

/// @name Codes of the settings and commands
/// The members and properties that hold them stay plain 32-bit integers (their
/// values are the interface); these names say what each value means.
/// @{

/// Action: the commands, and the playback state the property reads back
/// (playState holds kActionStop, kActionPlay or kActionPause).
enum ActionCode : int32_t {
    kActionStop = 0,     ///< stop and show the first frame
    kActionPlay = 1,     ///< play from the frame on show
    kActionPause = 2,    ///< stay on the frame on show
    kActionStep = 3,     ///< show the next frame and stay paused
    kActionRestart = 4,  ///< from the first frame, playing
};

/// Stretch: how the image is fitted to the control.
enum StretchMode : int32_t {
    kStretchClip = 0,     ///< actual size; the control never grows past the image
    kStretchFit = 1,      ///< fit inside, aspect kept, may enlarge
    kStretchFill = 2,     ///< fill the control, aspect not kept
    kStretchShrink = 3,   ///< like kStretchFit, but never enlarged
    kStretchActual = 4,   ///< actual size; the control takes the image's size
};

/// Mirrored: the style in bits 0 (left to right) and 1 (top to bottom).
enum MirrorStyle : int32_t {
    kMirrorNone = 0,        ///< as stored
    kMirrorHorizontal = 1,  ///< left and right swapped
    kMirrorVertical = 2,    ///< top and bottom swapped
    kMirrorBoth = 3,        ///< both (a half turn)
};
/// Added to mirrorMode by the frame builder while frame 1 already carries the
/// style and frames 2..n wait for the deferred pass; never a stored setting.
inline constexpr int32_t kFirstFrameMirrored = 0x20;

/// DelayAnimation: any value but kDelayOff builds frame 1 first and the rest
/// about 20 ms later; the bit of kDelayHold leaves playback stopped afterwards.
enum DelayMode : int32_t {
    kDelayOff = 0,        ///< build every frame at once, then play
    kDelayBuild = 1,      ///< build frame 1 first, then the rest, then play
    kDelayHold = 2,       ///< build frame 1 first, then the rest; do not play
    kDelayBuildHold = 3,  ///< the same as kDelayHold
};

/// Why the last load failed, as LoadFailure() reads it back: every load source
/// (file, array, remote, picture, property bag) sets it, kLoadOk when the load
/// showed its animation. A host turns it into its own words; the detail of a
/// read error is in LoadFailureDetail().
enum LoadFailureCode : int32_t {
    kLoadOk = 0,              ///< the last load showed its animation (or none ran yet)
    kLoadNoData = 1,          ///< the source held no bytes
    kLoadReadError = 2,       ///< the source could not be read (LoadFailureDetail() says why)
    kLoadNotGif = 3,          ///< no GIF87a or GIF89a signature
    kLoadNoColourTable = 4,   ///< an image without a colour table in a stream without a global one
    kLoadNoFrames = 5,        ///< a GIF stream without an image
    kLoadNoFrameDecodes = 6,  ///< images, but none of them decodes to a single pixel
    kLoadOverBudget = 7,      ///< not even one frame fits the pixel budget, or the memory was refused
    kLoadTooLarge = 8,        ///< longer than kLargestGifStream (base/Limits.h)
    kLoadBuildFailed = 9,     ///< the frames could not be built
    kLoadCancelled = 10,      ///< a RemoteLoadComplete handler cancelled the load
};

/// What the player arms on the window timer.
enum PlaybackMode : int32_t {
    kPlaybackStop = 0,           ///< nothing
    kPlaybackFrames = 1,         ///< the frame tick
    kPlaybackDeferredBuild = 2,  ///< the one-shot tick of the second build pass
};
/// @}

/// One band of the frame store: an 8-bit top-down DIB section of colour
/// indices with unpadded rows, holding the frames of one width one below the
/// other, so that each frame's pixels are one run in memory, row after row.
struct StoreBand {
    platform::HBITMAP bitmap = 0;  ///< the DIB section
    uint8_t* bits = nullptr;       ///< its pixels
    int32_t width = 0;             ///< its width, the width of its frames
    int32_t stride = 0;            ///< bytes from one row to the next
    int32_t rows = 0;              ///< its rows
    /// The colour table it holds: a frame's palette, or -1 for the index ramp.
    int32_t palette = -1;
    /// The transparent entry of that table; -1 without one.
    int32_t transparent = -1;
    /// Band row r, 0 being the top one.
    uint8_t* Row(int32_t r) const { return bits + static_cast<std::size_t>(r) * static_cast<std::size_t>(stride); }
};

/// The frame store: the frames grouped by width into bands, so that it holds
/// each frame's own rectangle. Frame i takes rows FrameReach::row .. row +
/// height - 1 (also FrameRecord.position once built) and columns 0 .. width -
/// 1 of band FrameReach::band. Past the pixel budget it is one band, the
/// slot, that the frame being drawn is decoded into at row 0. One memory DC
/// serves every band: a band is selected into it to be drawn or written.
struct StripSurface {
    platform::HDC dc = 0;             ///< its memory DC
    platform::HBITMAP bitmap = 0;     ///< the band selected into it
    uint8_t* bits = nullptr;          ///< that band's pixels
    platform::HGDIOBJ oldBitmap = 0;  ///< the DC's bitmap before, selected back on release
    std::vector<StoreBand> bands;     ///< the bands, in the order their widths first appear
    int32_t selected = -1;            ///< the band selected into the DC; -1 none
};

/// The canvas: a 32-bit top-down DIB section of the image's size. Each pixel
/// is premultiplied blue, green, red and alpha; alpha 0 (and black) where the
/// picture is transparent, 255 where a frame painted it.
struct CanvasSurface {
    platform::HDC dc = 0;             ///< its memory DC
    platform::HBITMAP bitmap = 0;     ///< the 32-bit DIB section
    uint8_t* bits = nullptr;          ///< its pixels
    platform::HGDIOBJ oldBitmap = 0;  ///< the DC's bitmap before, selected back on release
};

/// How far the decoder got with one frame. Pixels past the ones it reached are
/// never drawn: the picture below shows through. A frame the picture loader
/// refuses reached nothing.
struct FrameReach {
    uint64_t pixels = 0;      ///< pixels reached, in stream order (pass by pass when interlaced)
    bool interlaced = false;  ///< whether its rows came in the four passes
    bool known = false;       ///< false while a frame decoded on show has not been decoded yet
    bool built = false;       ///< made by its build pass: decoded into the store, or its stream kept
    int32_t style = 0;        ///< the mirror style its stored indices carry, as its left and top do
    int32_t band = -1;        ///< the store band that holds it; -1 for a frame without area
    int32_t row = 0;          ///< its first row in that band
};

/// Pixel memory one load may take, over everything it makes for pixels: the
/// frame store, the canvas and the save of the largest frame that restores to
/// previous. 512 MiB holds a 1920 x 1080 animation of 250 full frames with its
/// canvas, ten times what large animations in the wild take, and is what a
/// desktop program can spend on one picture while other programs keep
/// running; a few hundred bytes of GIF asking for gigabytes get no more. Past
/// it the frames stay compressed and are decoded one at a time as they are
/// shown; a load fails only when not even one frame and the canvas fit, and
/// goes without a canvas when only the canvas does not.
inline constexpr int64_t kPixelMemoryBudget = int64_t{512} << 20;

class TimerRoute;  // TimerRouting.cpp: routes a tick to handler 1 or 2 of its owner

/// The animated-GIF player control. A container creates it on its
/// platform::ControlSite, delivers the host notifications (Initialize() first)
/// and drives it through the properties and methods below, by name or by
/// dispatch id through Invoke() (Dispatch.h). Every member runs on the
/// container's user-interface thread.
///
/// Units: ActualWidth() and ActualHeight() are in the container's size units
/// and the mouse events report positions in its position units (twips in both
/// hosts of this project, 15 to the pixel); delays are in milliseconds.
class ucAniGIF : public platform::HostedControl, private GifState {
public:
    /// A player on `site`, which must outlive it; call Initialize() next.
    explicit ucAniGIF(platform::ControlSite& site);
    ~ucAniGIF() override;
    ucAniGIF(const ucAniGIF&) = delete;
    ucAniGIF& operator=(const ucAniGIF&) = delete;

    /// @name Properties and methods
    /// The properties' codes, ranges and defaults are on the @ref properties page.
    /// @{
    platform::PicturePtr AnimatedGIF();                  ///< get: the frame on show, encoded; nothing when none
    void SetAnimatedGIF(platform::PicturePtr aGif);      ///< set (and let): loads the GIF the picture came from
    bool Enabled() const;                                ///< the host's Enabled
    void SetEnabled(bool Enable);                        ///< sets the host's Enabled, reports "Enabled"
    int32_t FrameCount() const;                          ///< frames loaded; 0 with nothing loaded
    void SetFrameCount(int32_t nrFrames);                ///< accepted, changes nothing
    int32_t ActualWidth() const;                         ///< the animation's width in container size units
    int32_t ActualHeight() const;                        ///< the animation's height in container size units
    int32_t Stretch() const;                             ///< StretchMode
    void SetStretch(int32_t newScale);                   ///< 0..4; other values are ignored
    int32_t MinFrameDelay() const;                       ///< shortest time on show per frame, ms
    void SetMinFrameDelay(int32_t Delay);                ///< clamped to 10..32700
    int32_t Loops() const;                               ///< loops before playback stops; 0 = without end
    void SetLoops(int32_t Count);                        ///< stored as its absolute value
    int32_t LoopsRemaining() const;                      ///< -1 nothing loaded, 0 endless, else loops left
    int32_t Mirrored() const;                            ///< MirrorStyle
    void SetMirrored(int32_t MirrorStyle);               ///< 0..3; other values are ignored
    int32_t Action() const;                              ///< the playback state: ActionCode 0, 1 or 2
    void SetAction(int32_t Act);                         ///< an ActionCode, obeyed at run time with frames loaded
    int32_t DelayAnimation() const;                      ///< DelayMode
    void SetDelayAnimation(int32_t Mode);                ///< 0..3; other values are ignored
    platform::PicturePtr MouseIcon() const;              ///< the host's custom pointer picture
    void SetMouseIcon(platform::PicturePtr MousePic);    ///< nothing also puts the default pointer back
    int32_t MousePointer() const;                        ///< the host's pointer code
    void SetMousePointer(int32_t Pointer);               ///< a code the host refuses changes nothing

    /// Loads a GIF file; false when it is not an animation the player shows.
    bool LoadAnimatedGIF_File(const std::string& FileName);
    /// Starts loading a URL (or path) through the host's asynchronous read; the
    /// events RemoteLoadComplete and RemoteLoadFailure tell how it went.
    void LoadAnimatedGIF_Remote(const std::string& RemotePath);
    /// Loads a GIF from a byte array; false when it is not an animation the player shows.
    bool LoadAnimatedGIF_Array(const platform::ByteArray& Bytes);
    /// The same load from an array the caller hands over: the player keeps the
    /// array's storage as its copy of the stream instead of copying it.
    bool LoadAnimatedGIF_Array(platform::ByteArray&& Bytes);
    /// The same load from bytes a keeper lends and holds unchanged (a host's
    /// shared buffer): the player reads them where they lie, never copies them.
    bool LoadAnimatedGIF_Array(ByteStore::Lent Bytes);
    /// Asks the host for a complete repaint.
    void Refresh();
    /// @}

    /// What Invoke() does with a dispatch id.
    enum class InvokeKind {
        Method,       ///< call a method
        PropertyGet,  ///< read a property
        PropertyLet,  ///< assign a value
        PropertySet,  ///< assign an object reference
    };
    /// Late-bound access by dispatch id (property get/let/set, method call).
    /// `args` holds a method's arguments or the one value of a let or set; an
    /// argument passed by reference gets back the value the member took. The
    /// result is the property's value or the method's result (Empty for none).
    /// Raises kErrNotSupported for an unknown id or a kind (accessor) the member
    /// does not have, kErrWrongArgCount for a wrong number of arguments.
    platform::Variant Invoke(int32_t dispid, InvokeKind kind, std::vector<platform::Variant>& args);

    /// @name Host notifications
    /// @{
    void Initialize() override;
    void ReadProperties(const platform::PropertyBag& bag) override;
    void WriteProperties(platform::PropertyBag& bag) override;
    void Show() override;
    void Hide() override;
    void Paint() override;
    platform::PicturePixels Picture() override;
    bool HasPicture() const override;
    bool PresentPicture(const platform::FramePixels& target) override;
    void Resize() override;
    void Click() override;
    void MouseDown(int16_t button, int16_t shift, float x, float y) override;
    void MouseMove(int16_t button, int16_t shift, float x, float y) override;
    void MouseUp(int16_t button, int16_t shift, float x, float y) override;
    int HitTest(float x, float y) override;
    void AsyncReadComplete(platform::AsyncProperty& property) override;
    void AsyncReadProgress(platform::AsyncProperty& property) override;
    void Terminate() override;
    /// @}

    /// @name What is on show
    /// @{

    /// The frame on show, 1-based; 0 while nothing is loaded.
    int32_t CurrentFrameIndex() const { return currentFrame; }
    /// Encoded GIF stream of the frame on show (what AnimatedGIF get decodes); empty if none.
    std::vector<uint8_t> ExportCurrentFrameBytes() const;
    /// The animation's size in pixels (ActualWidth and ActualHeight give it in
    /// the container's units); 0 x 0 while nothing is loaded.
    int32_t ImagePixelWidth() const;
    /// The animation's height in pixels; 0 while nothing is loaded.
    int32_t ImagePixelHeight() const;
    /// Frame `frame`'s own delay in milliseconds (before MinFrameDelay applies);
    /// 0 for a frame that is not there.
    int32_t FrameDelay(int32_t frame) const;
    /// Whether the player still holds the stream it was loaded from (at design
    /// time, or until every frame is built); a save writes these bytes.
    bool HoldsSourceBytes() const { return !GifBytes.Empty(); }
    /// Why the last load failed (LoadFailureCode); kLoadOk after one that showed its animation.
    int32_t LoadFailure() const { return loadFailure; }
    /// The words of the source's own failure with kLoadReadError (a network
    /// error and its status, a file that cannot be read); empty otherwise.
    const std::string& LoadFailureDetail() const { return loadFailureDetail; }
    /// @}

private:
    // Timer handlers, reached through the routing object (callbacks 1 and 2).
    uint32_t FrameTimerTick(platform::HWND window, uint32_t message, uintptr_t timerId, uint32_t time);
    uint32_t DeferredBuildTick(platform::HWND window, uint32_t message, uintptr_t timerId, uint32_t time);
    void BuildSliceTick();
    void ArmBuildSlice();
    // True while frames 2..n wait for the deferred second build pass.
    bool HasPendingBuild() const { return mirrorMode & kFirstFrameMirrored; }

    // LoadPipeline.cpp
    int32_t LoadGif();  // sets loadFailure
    void NoteParseFailure();  // after a parse that found no frame: why
    void NoteBuildFailure();  // after a build that failed: why
    void NoteFailure(int32_t code, std::string detail = {});
    bool ShowsFirstFrameAlone();        // frame 1 is shown before the rest of the stream is parsed
    int32_t CompleteParse();            // the rest of a parse that stopped after frame 1; the count
    void WholeTable() const;            // the table whole before a property reads it
    void RepaintAfterLoad() noexcept;  // the last step of every load source at run time
    // Both array loads; the storage of handedOver, when given, is kept instead of copied.
    bool LoadArray(const platform::ByteArray& Bytes, std::vector<uint8_t>* handedOver);
    bool LoadFilledGifBytes();  // what every array load does once GifBytes holds its bytes
    void ClearAnimation();
    void CopyToGifBytes(const BoundedArray<uint8_t>& source, long start);
    // FrameBuilder.cpp
    bool BuildFrames(bool& firstPass);
    bool CreateSurfaces(int32_t n, bool userMode, bool firstStored);
    bool FirstFrameIsThePicture(int32_t n, bool userMode) const;  // frame 1 alone is the first picture
    bool CreateFirstFrameSurface();            // frame 1's own band, before the rest of the table
    bool CompleteTable();                      // the rest of the table and the surfaces for every frame
    void DecodeFrames(int32_t from, int32_t to);
    bool DecodeIntoSlot(int32_t frame);        // decode on show: frame into the store's slot
    bool EnsureStored(int32_t frame);          // the frame's indices are in the store
    bool FitSlot(int32_t width, int32_t height);  // decode on show: a slot that holds such a frame
    bool AnyFrameDecodes(int32_t builtUpTo);
    // Appended to the store's bands; on its own memory, or in `memory` (a pixel section) at `offset`.
    bool CreateBand(int32_t width, int32_t rows, platform::Handle memory = 0, std::size_t offset = 0);
    bool CreateBands(const std::vector<std::pair<int32_t, int64_t>>& bands, std::size_t first);  // in one block
    void DropBands();                                // every band deleted, the store's DC kept
    void SelectBand(int32_t band);
    void SelectRampBand(int32_t band);               // selected, with the index ramp as its table
    bool ContinueAfterFirstFrame(bool single, bool userMode, bool& firstPass);
    void FinishBuild(bool userMode, bool startPlayback);
    void BuildFrame(int32_t i);                // one frame of the second pass, in the mirror style on show
    bool BuildNextFrames(bool all);            // a slice of the second pass (or all of it); true when done
    bool CreateCanvas();
    // ScaleMirror.cpp
    void ComputeScale(int32_t& availWidth, int32_t& availHeight, float& scaleX, float& scaleY) const;
    void ApplyMirror(int32_t targetStyle, bool firstOnly, bool withCanvas);
    void MirrorFrame(int32_t i, int32_t d);
    // Composition.cpp
    void BlitFrame(int32_t frameIndex, platform::HDC targetDc, bool stretch, const platform::RECT& destRect);
    // Brings the canvas to frame k: the disposal of the frame it holds, then
    // the frames after it (from frame 1 again when k is not ahead). The image
    // rectangle that changed is added to *touched.
    // With `out`, frame k's picture goes on to the host's pixels inside its
    // clip as it is composed.
    void ComposeTo(int32_t k, platform::RECT* touched, const platform::FramePixels* out = nullptr);
    void ComposeFrame(int32_t i, platform::RECT* touched, const platform::FramePixels* out);
    void DrawFrameRows(int32_t i, const platform::FramePixels& out, bool keepsShown);
    void CopyCanvasRows(const platform::FramePixels& out, int32_t top, int32_t bottom) const;
    void CopyCanvasColumns(const platform::FramePixels& out, int32_t y, int32_t left, int32_t right) const;
    const uint32_t* FrameColours(const FrameRecord& f);  // the frame's colours as pixels, transparent 0
    void DisposeComposedFrame(platform::RECT* touched);
    void ResetComposition();
    bool LoadFrameColours(const FrameRecord& f);   // false: nothing of the frame is drawn
    void DrawStoredFrame(int32_t frameIndex, platform::HDC targetDc, bool stretch, const platform::RECT& destRect);
    void FlipCanvas(int32_t style);
    // Rendering.cpp
    bool DrawFrame(int32_t frameNumber, platform::HDC targetDc);
    void PresentFrameChange();  // a frame tick's repaint: the changed rectangle only
    platform::RECT SurfaceRect(const platform::RECT& image) const;  // image pixels to surface pixels, scaled
    platform::RECT ScaledFrameRect(int32_t frame) const;
    bool FirstFrameCovers();  // frame 1 alone is the whole picture: opaque, complete, the image's size
    bool CanDrawOverShown();  // the frame on show may be drawn over what the surface shows
    bool CoversImage(int32_t frame);  // the frame paints every pixel opaque, decoded whole
    bool CanShowFrameAlone();  // a host that shows the canvas may take the frame on show alone (PresentPicture)
    platform::RECT FrameChange(int32_t k);  // what frame k changes over the picture of frame k - 1
    bool PaintCovers(const platform::RECT& part);  // the paint leaves no pixel of part transparent
    bool HostShowsCanvas() const;  // the host puts the canvas on the screen itself (Picture)
    void RepaintAll();  // asks the host for a repaint of the whole surface
    // Playback.cpp
    bool SetPlayback(int32_t mode);
    int32_t FrameInterval(int32_t frame) const;
    // TimerRouting.cpp
    platform::TimerTarget* cb_Callback(int32_t nCallbackNo, int32_t nArgCount, int32_t nThunkNo,
                                       ucAniGIF* oOwner, bool bDesignGuard);
    void FreeThunk();
    // Engine helpers (FrameBuilder, Composition, Rendering, Playback, ScaleMirror).
    void LoadRampColours();                                   // selected band's colour table := index ramp
    void CompleteDeferredBuild();      // runs a pending second build pass now
    void FailDeferredBuild();          // empties the control after a second pass that could not finish
    uintptr_t TimerId() const { return reinterpret_cast<uintptr_t>(this); }
    uintptr_t SliceTimerId() const { return reinterpret_cast<uintptr_t>(&sliceTarget); }
    // imageInfo.height without the resize handler's sign flag.
    int32_t ImageHeight() const { return imageInfo.height < 0 ? -imageInfo.height : imageInfo.height; }
    static int32_t RoundHalfEven(double value);  // nearest integer, halves to even; overflow raises
    // Export.cpp
    platform::PicturePtr ExportCurrentFrame(const int32_t& frameIndex) const;
    std::vector<uint8_t> EncodeFrame(int32_t frameIndex) const;  // empty when it cannot be read
    void ClearUnreached(const FrameRecord& f, const FrameReach& reach);  // a stored frame: 0 past its reach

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
    platform::HWND parentWindow = 0;
    // While playback is armed: the routing entry the timer calls (the cursor role lives in ReadPos).
    platform::TimerTarget* timerEntry = nullptr;
    // Counts every change of playback (armed, stopped, reset): a tick that
    // hands control to the container compares it to see whether the playback
    // it belongs to is still the one running.
    uint32_t playbackEpoch = 0;
    // Why the last load failed (LoadFailureCode), and a read error's words.
    int32_t loadFailure = kLoadOk;
    std::string loadFailureDetail;

    // ---- Frame store and composition (not part of the interface's state) ----
    BoundedArray<FrameReach> frameReach;     // 1..n, as frames are built
    int64_t pixelBudget = kPixelMemoryBudget;
    int64_t pixelBytes = 0;                  // what the load's surfaces hold, as the budget counted it
    // Frames past the budget: every frame's rewrapped stream, kept here (not in
    // GifBytes) and decoded into the store's one slot when it is drawn.
    bool decodeOnShow = false;
    std::vector<uint8_t> frameStreams;
    std::vector<std::pair<std::size_t, std::size_t>> frameStreamSpans;  // offset, length; frame i at i - 1
    mutable int32_t slotFrame = 0;           // the frame the slot holds; 0 none
    // The second build pass, once its tick came for a file too large for one
    // slice: the frames from buildNext on are built in slices between the
    // frame ticks, by the slice timer (its own id on the same window), and a
    // tick builds the frame it needs first.
    int32_t buildNext = 2;
    bool buildSlicing = false;
    // Frame 1 was built before the rest of the table (parseRest): its band
    // alone exists, the other surfaces wait for the table (restPending);
    // restFailed when the whole table found no room in the budget.
    bool restPending = false;
    bool restFailed = false;
    int32_t firstFrameSource = 0;  // frame 1's first byte in GifBytes, while its record holds its row
    struct SliceTarget final : platform::TimerTarget {
        explicit SliceTarget(ucAniGIF& player) : owner(player) {}
        uint32_t OnTimer(platform::HWND, uint32_t, uintptr_t, uint32_t) override {
            owner.BuildSliceTick();
            return 0;
        }
        ucAniGIF& owner;
    };
    SliceTarget sliceTarget{*this};
    // The canvas holds the picture of composedFrame (0: nothing yet), before
    // that frame's disposal, which runs when the next frame is composed.
    int32_t composedFrame = 0;
    bool canvasEmpty = true;                 // every pixel transparent black (a fresh canvas)
    bool canvasOpaque = false;               // every pixel opaque: presented by a plain copy
    std::vector<uint32_t> restoreSave;       // the canvas under composedFrame, when it restores to previous
    bool restoreSaveOpaque = false;
    // The frame the surface shows since the last paint; 0 when the surface
    // must be painted whole (after a load, a reset or a resize). Frames after
    // composedFrame up to it were drawn over the surface, not yet composed.
    int32_t shownFrame = 0;
    // The frame a frame tick's repaint draws over the surface as it is,
    // while that repaint (of the frame's place, without a fill) is under way.
    int32_t deltaFrame = 0;
    // The frame a host that shows the canvas takes as indices
    // (PresentPicture): it covers the image, stands on the screen and not
    // yet in the canvas, which takes it (alone) when it is next shown.
    int32_t aloneFrame = 0;
    // The frame PresentPicture last wrote into the host's pixels; 0 when
    // something else (a paint, a flip, a new surface) may have written them
    // since.
    int32_t presentedFrame = 0;
    // FrameColours' table, and the palette and transparent index it is of.
    uint32_t frameColours[256] = {};
    int32_t frameColoursPalette = -2;
    int32_t frameColoursTransparent = -1;

    friend class TimerRoute;
    friend struct ShownPicture ComposeShownPicture(ucAniGIF& player);  // ShownPicture.cpp reads the canvas
    friend struct ucAniGIFTestPeer;  // ucAniGIFTestPeer.h: the one way in for tests and tools
};

/// Byte length of one DIB row: rounded up to a multiple of four bytes.
int32_t RowBytes(uint8_t bitsPerPixel, int32_t width);

/// `width` colour indices turned into pixels through `colours`.
void IndicesToPixels(const uint8_t* from, int32_t width, const uint32_t* colours, uint32_t* to);

/// @name Bits per pixel of the surfaces a load makes, as the budget counts them
/// @{
inline constexpr int kStripBits = 8;    ///< the frame store
inline constexpr int kCanvasBits = 32;  ///< the canvas
/// @}

}  // namespace anigif
