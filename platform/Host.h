#pragma once
// What a hosted control sees of its container (the host control object), the
// notifications the container delivers to the control, and the window timer.
// platform/headless and platform/qt implement ControlSite; the player
// implements HostedControl.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Gdi.h"
#include "platform/Picture.h"
#include "platform/PropertyBag.h"

namespace anigif::platform {

inline constexpr uint32_t WM_TIMER = 0x0113;

// Scale units of ScaleX / ScaleY.
enum ScaleUnit : int {
    kTwips = 1,
    kPixels = 3,
    kContainerPosition = 9,
    kContainerSize = 10,
};
inline constexpr int kTwipsPerPixel = 15;

// A timer callback target. The timer calls OnTimer(window, WM_TIMER, id, time)
// on the UI thread. The object is owned by whoever armed the timer.
class TimerTarget {
public:
    virtual ~TimerTarget() = default;
    virtual uint32_t OnTimer(HWND window, uint32_t message, uintptr_t timerId, uint32_t time) = 0;
};

// Events a control raises, numbered as its dispatch interface numbers them.
enum EventId : int {
    kEvClick = 1,
    kEvMouseDown = 2,
    kEvMouseUp = 3,
    kEvMouseMove = 4,
    kEvLoopsEnded = 5,
    kEvRemoteLoadComplete = 6,
    kEvRemoteLoadFailure = 7,
};

// Arguments of an event; the handler may change the by-reference ones.
struct EventArgs {
    int16_t Button = 0;
    int16_t Shift = 0;
    float x = 0;
    float Y = 0;
    float gifWidth = 0;
    float gifHeight = 0;
    bool Cancel = false;
};

// Async read types and options.
inline constexpr int vbAsyncTypeByteArray = 2;
inline constexpr int vbAsyncReadResynchronize = 0x200;
inline constexpr int vbAsyncReadOfflineOperation = 0x80000;  // prefer the cache when the network fails
inline constexpr int vbAsyncStatusCodeError = 0;

struct AsyncProperty {
    std::string PropertyName;
    std::vector<uint8_t> Value;  // the bytes read (completion)
    long BytesRead = 0;
    int StatusCode = 0;          // progress: 0 is an error
    std::string Status;
};

// Message box flags.
inline constexpr int vbOKOnly = 0;
inline constexpr int vbCritical = 0x10;
inline constexpr int vbInformation = 0x40;

// The host control object.
class ControlSite {
public:
    virtual ~ControlSite() = default;

    virtual bool UserMode() const = 0;              // true at run time, false in a designer
    virtual HDC hDC() = 0;                          // the surface DC (valid during paint)
    virtual float ScaleWidth() const = 0;           // inner size in pixels
    virtual float ScaleHeight() const = 0;
    virtual float ScaleX(float value, int fromUnit, int toUnit) const = 0;
    virtual float ScaleY(float value, int fromUnit, int toUnit) const = 0;
    virtual void Size(float widthTwips, float heightTwips) = 0;  // re-enters Resize before returning
    // Background fill + Paint, synchronously; the fill is left out where the
    // control says its paint covers the surface (HostedControl::PaintsOpaquely).
    virtual void Refresh() = 0;
    // Repaints only the part of the surface inside rect (pixels, right and
    // bottom edges excluded): the host fills that part with the background and
    // calls Paint with the surface DC clipped to it, synchronously. A host that
    // cannot repaint a part repaints the whole surface.
    virtual void RefreshRect(const RECT& rect) {
        static_cast<void>(rect);
        Refresh();
    }
    virtual HWND ParentHwnd() const = 0;            // the holding form's window

    virtual bool Enabled() const = 0;
    virtual void SetEnabled(bool value) = 0;
    virtual int16_t MousePointer() const = 0;
    virtual void SetMousePointer(int16_t value) = 0;  // may raise for codes it refuses
    virtual PicturePtr MouseIcon() const = 0;
    virtual void SetMouseIcon(PicturePtr value) = 0;
    virtual void SetDrawStyle(int style) = 0;
    virtual void SetForeColor(uint32_t colour) = 0;   // system colours as 0x800000nn

    virtual void PropertyChanged(const std::string& name) = 0;
    virtual void RaiseEvent(int eventId, EventArgs& args) = 0;

    // Raises when the read cannot start.
    virtual void AsyncRead(const std::string& target, int asyncType, const std::string& propertyName,
                           int options) = 0;
    virtual void CancelAsyncRead(const std::string& propertyName) = 0;

    // Files: raw bytes, nothing when missing or unreadable (existence tested separately).
    virtual bool FileExists(const std::string& name) const = 0;
    virtual std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& name) const = 0;

    virtual int MsgBox(const std::string& text, int flags, const std::string& title) = 0;

    // Window timers keyed by (window, id); re-setting replaces. 0 on failure.
    virtual uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t intervalMs, TimerTarget* target) = 0;
    virtual bool KillTimer(HWND window, uintptr_t id) = 0;
};

// Notifications a container delivers to its control, in this vocabulary.
class HostedControl {
public:
    virtual ~HostedControl() = default;
    virtual void InitProperties() {}
    virtual void Initialize() = 0;
    virtual void ReadProperties(const PropertyBag& bag) = 0;
    virtual void WriteProperties(PropertyBag& bag) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void Paint() = 0;
    // Asked right before a repaint of `part` (surface pixels): true when the
    // paint will cover every pixel of it with opaque ones, so the host leaves
    // its background fill out there, as it would only be painted over.
    virtual bool PaintsOpaquely(const RECT& part) {
        static_cast<void>(part);
        return false;
    }
    virtual void Resize() = 0;
    virtual void Click() = 0;
    virtual void MouseDown(int16_t button, int16_t shift, float x, float y) = 0;
    virtual void MouseMove(int16_t button, int16_t shift, float x, float y) = 0;
    virtual void MouseUp(int16_t button, int16_t shift, float x, float y) = 0;
    virtual int HitTest(float x, float y) = 0;  // 3 = hit
    virtual void AsyncReadComplete(AsyncProperty& property) = 0;
    virtual void AsyncReadProgress(AsyncProperty& property) = 0;
    virtual void Terminate() = 0;
};

}  // namespace anigif::platform
