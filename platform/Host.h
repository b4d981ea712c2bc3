#pragma once
/// @file
/// What a hosted control sees of its container (the host control object), the
/// notifications the container delivers to the control, and the window timer.
/// platform/headless and the Qt widget implement ControlSite; the player
/// implements HostedControl.
///
/// Units: the host's surface is measured in pixels (ScaleWidth, ScaleHeight);
/// the container's own position and size units (kContainerPosition,
/// kContainerSize) are twips in both hosts of this project, kTwipsPerPixel to
/// the pixel.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Gdi.h"
#include "platform/Picture.h"
#include "platform/PropertyBag.h"

namespace anigif::platform {

/// The message a window timer delivers to its TimerTarget.
inline constexpr uint32_t WM_TIMER = 0x0113;

/// Scale units of ControlSite::ScaleX() and ControlSite::ScaleY().
enum ScaleUnit : int {
    kTwips = 1,               ///< 1440 per inch
    kPixels = 3,              ///< the surface's pixels
    kContainerPosition = 9,   ///< the container's position units (twips here)
    kContainerSize = 10,      ///< the container's size units (twips here)
};
/// Twips in one pixel at 96 dpi.
inline constexpr int kTwipsPerPixel = 15;

/// A timer callback target. The timer calls OnTimer(window, WM_TIMER, id, time)
/// on the UI thread. The object is owned by whoever armed the timer.
class TimerTarget {
public:
    virtual ~TimerTarget() = default;
    /// One tick: `time` is the host's clock in milliseconds. The result is ignored.
    virtual uint32_t OnTimer(HWND window, uint32_t message, uintptr_t timerId, uint32_t time) = 0;
};

/// Events a control raises, numbered as its dispatch interface numbers them.
enum EventId : int {
    kEvClick = 1,               ///< a click on the control
    kEvMouseDown = 2,           ///< a button pressed over the control (Button, Shift, x, Y)
    kEvMouseUp = 3,             ///< a button released (Button, Shift, x, Y)
    kEvMouseMove = 4,           ///< the pointer moved over the control (Button, Shift, x, Y)
    kEvLoopsEnded = 5,          ///< playback used up its loop count
    kEvRemoteLoadComplete = 6,  ///< a download passed the header check (gifWidth, gifHeight, Cancel)
    kEvRemoteLoadFailure = 7,   ///< a download failed or held no GIF
};

/// Arguments of an event; the handler may change the by-reference ones.
struct EventArgs {
    int16_t Button = 0;     ///< mouse events: the buttons, 1 left, 2 right, 4 middle
    int16_t Shift = 0;      ///< mouse events: 1 Shift, 2 Ctrl, 4 Alt
    float x = 0;            ///< mouse events: position in container position units, rounded down
    float Y = 0;            ///< mouse events: position in container position units, rounded down
    float gifWidth = 0;     ///< RemoteLoadComplete: the header's screen width in container size units
    float gifHeight = 0;    ///< RemoteLoadComplete: the header's screen height in container size units
    bool Cancel = false;    ///< RemoteLoadComplete: set to true to drop the download
};

/// @name Asynchronous reads: type, options and status
/// @{
inline constexpr int vbAsyncTypeByteArray = 2;               ///< read into a byte array
inline constexpr int vbAsyncReadResynchronize = 0x200;       ///< fetch again, not from the cache
inline constexpr int vbAsyncReadOfflineOperation = 0x80000;  ///< prefer the cache when the network fails
inline constexpr int vbAsyncStatusCodeError = 0;             ///< progress status code of a failed read
/// @}

/// A read in progress or done, as the host hands it to the control.
struct AsyncProperty {
    std::string PropertyName;    ///< the name the read was started under
    std::vector<uint8_t> Value;  ///< the bytes read (completion)
    long BytesRead = 0;          ///< progress: bytes so far
    int StatusCode = 0;          ///< progress: 0 is an error
    std::string Status;          ///< progress: the host's text (an error's reason)
};

/// @name Message box flags
/// @{
inline constexpr int vbOKOnly = 0;          ///< one OK button
inline constexpr int vbCritical = 0x10;     ///< the error icon
inline constexpr int vbInformation = 0x40;  ///< the information icon
/// @}

/// A repaint a control asks its host for: the part of the surface whose
/// picture changed, and whether the control's paint covers all of it with
/// opaque pixels (the host's background would only be painted over).
struct RepaintRequest {
    RECT part{0, 0, 0, 0};  ///< surface pixels, right and bottom edges excluded
    bool opaque = false;    ///< no background needed under the paint
};

/// A control's composed picture as its host may show it without a paint:
/// 32-bit premultiplied pixels (blue, green, red, alpha in memory), rows top
/// down, at the surface's pixels from its top-left corner; what Paint would
/// draw there over the background. Valid until the control's picture next
/// changes; no pixels where only Paint can draw the picture.
struct PicturePixels {
    const uint8_t* bits = nullptr;  ///< the first row; null: no picture to show
    int32_t width = 0;              ///< pixels
    int32_t height = 0;             ///< pixels
    std::size_t stride = 0;         ///< bytes from one row to the next
    bool opaque = false;     ///< every pixel opaque
};

/// Pixels of a host's own screen that a control writes its picture into
/// (HostedControl::PresentPicture): 32-bit pixels (blue, green, red, alpha in
/// memory), rows top down, `bits` at the surface's top-left pixel. Only the
/// pixels inside `clip` are written, each opaque: the picture over
/// `background` where it is transparent.
struct FramePixels {
    uint8_t* bits = nullptr;      ///< the surface's top-left pixel
    std::ptrdiff_t stride = 0;    ///< bytes from one row to the next, down the surface
    RECT clip{0, 0, 0, 0};        ///< surface pixels written, right and bottom edges excluded
    uint32_t background = 0;      ///< 0xAARRGGBB under the picture's transparent pixels
    /// The host vouches that its pixels still hold what this control last
    /// wrote into them, wherever it wrote them, and nothing else since: the
    /// control may leave alone the pixels that its next frame leaves as they
    /// were.
    bool holdsLastWrite = false;
};

/// The host control object: what a control asks of its container.
class ControlSite {
public:
    virtual ~ControlSite() = default;

    virtual bool UserMode() const = 0;              ///< true at run time, false in a designer
    virtual HDC hDC() = 0;                          ///< the surface DC (valid during paint)
    virtual float ScaleWidth() const = 0;           ///< inner width in pixels
    virtual float ScaleHeight() const = 0;          ///< inner height in pixels
    /// Converts a horizontal value between ScaleUnit units.
    virtual float ScaleX(float value, int fromUnit, int toUnit) const = 0;
    /// Converts a vertical value between ScaleUnit units.
    virtual float ScaleY(float value, int fromUnit, int toUnit) const = 0;
    virtual void Size(float widthTwips, float heightTwips) = 0;  ///< re-enters Resize before returning
    /// The control's picture changed in `request.part`: the host repaints
    /// exactly that part of its surface (clipped to the surface) before it
    /// returns. It fills the part with its background unless the request
    /// says the paint covers it with opaque pixels, then calls Paint with the
    /// surface DC clipped to the part; the rest of the surface stays as it is.
    /// A host that shows the control's picture itself (ShowsPicture) shows
    /// HostedControl::Picture() there instead, when that gives pixels, and may
    /// do so at its next update of the screen.
    virtual void Repaint(const RepaintRequest& request) = 0;
    /// The container's own repaint of everything: the background, then Paint.
    virtual void Refresh() {
        Repaint(RepaintRequest{RECT{0, 0, static_cast<int32_t>(ScaleWidth()), static_cast<int32_t>(ScaleHeight())}, false});
    }
    /// True when the host puts the control's composed picture on the screen
    /// itself (HostedControl::Picture), without a paint into its surface.
    virtual bool ShowsPicture() const { return false; }
    virtual HWND ParentHwnd() const = 0;            ///< the holding form's window

    virtual bool Enabled() const = 0;                 ///< whether the control takes user input
    virtual void SetEnabled(bool value) = 0;          ///< sets Enabled()
    virtual int16_t MousePointer() const = 0;         ///< the pointer code over the control (0 default)
    virtual void SetMousePointer(int16_t value) = 0;  ///< may raise for codes it refuses
    virtual PicturePtr MouseIcon() const = 0;         ///< the custom pointer's picture (pointer code 99)
    virtual void SetMouseIcon(PicturePtr value) = 0;  ///< sets MouseIcon()
    virtual void SetDrawStyle(int style) = 0;         ///< the pen style of outlines (2: dotted)
    virtual void SetForeColor(uint32_t colour) = 0;   ///< system colours as 0x800000nn

    /// A saved setting changed; `name` is its property-bag name.
    virtual void PropertyChanged(const std::string& name) = 0;
    /// Delivers an event (EventId) to the container's handler before returning.
    virtual void RaiseEvent(int eventId, EventArgs& args) = 0;

    /// Starts reading `target` (a URL or path) in the background; progress and
    /// completion come back through HostedControl. Raises when the read cannot start.
    virtual void AsyncRead(const std::string& target, int asyncType, const std::string& propertyName,
                           int options) = 0;
    /// Stops a read started under `propertyName`; nothing when none is open.
    virtual void CancelAsyncRead(const std::string& propertyName) = 0;

    /// True when a file of that name exists.
    virtual bool FileExists(const std::string& name) const = 0;
    /// A file's raw bytes; nothing when it is missing or unreadable.
    virtual std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& name) const = 0;

    /// Shows a modal message; returns the button chosen (1: OK).
    virtual int MsgBox(const std::string& text, int flags, const std::string& title) = 0;

    /// Arms a window timer keyed by (window, id); re-setting replaces. Returns
    /// the timer's id, 0 on failure.
    virtual uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t intervalMs, TimerTarget* target) = 0;
    /// Stops a window timer; false when none was armed under that key.
    virtual bool KillTimer(HWND window, uintptr_t id) = 0;
};

/// Notifications a container delivers to its control, in this vocabulary.
class HostedControl {
public:
    virtual ~HostedControl() = default;
    virtual void InitProperties() {}                          ///< a new control on a form (no saved state)
    virtual void Initialize() = 0;                            ///< creation: set the defaults
    virtual void ReadProperties(const PropertyBag& bag) = 0;  ///< restore from saved state
    virtual void WriteProperties(PropertyBag& bag) = 0;       ///< save the settings
    virtual void Show() = 0;                                  ///< the control became visible
    virtual void Hide() = 0;                                  ///< the control was hidden
    virtual void Paint() = 0;                                 ///< draw on the surface DC
    /// The picture on show, for a host that shows it itself (see PicturePixels);
    /// brings the picture up to the frame on show first.
    virtual PicturePixels Picture() { return {}; }
    /// True when Picture() gives pixels; unlike Picture(), it composes nothing.
    virtual bool HasPicture() const { return false; }
    /// Writes the picture on show into a host's pixels (see FramePixels),
    /// composing what it still lacks on the way: the change of a frame tick
    /// goes from the frame's indices to `target` in one pass. False, with
    /// nothing written, where only Picture() or Paint can give the picture
    /// (the clip outside the picture, a translucent background under
    /// transparent pixels).
    virtual bool PresentPicture(const FramePixels& target);
    virtual void Resize() = 0;                                ///< the surface changed size
    virtual void Click() = 0;                                 ///< a click on the control
    /// A button pressed; position in the surface's pixels.
    virtual void MouseDown(int16_t button, int16_t shift, float x, float y) = 0;
    /// The pointer moved; position in the surface's pixels.
    virtual void MouseMove(int16_t button, int16_t shift, float x, float y) = 0;
    /// A button released; position in the surface's pixels.
    virtual void MouseUp(int16_t button, int16_t shift, float x, float y) = 0;
    virtual int HitTest(float x, float y) = 0;  ///< whether a point is on the control: 3 = hit
    /// A read started with ControlSite::AsyncRead() finished with its bytes.
    virtual void AsyncReadComplete(AsyncProperty& property) = 0;
    /// Progress of an open read; StatusCode 0 reports an error.
    virtual void AsyncReadProgress(AsyncProperty& property) = 0;
    virtual void Terminate() = 0;  ///< destruction: release everything
};

inline bool HostedControl::PresentPicture(const FramePixels&) { return false; }

}  // namespace anigif::platform
