#pragma once
/// @file
/// A container without a window, for tests and command-line tools.
///
/// HeadlessForm is the form: its window identifier and the window timers of
/// every control on it, driven by a virtual clock that only moves when the
/// caller advances it. HeadlessHost is one control's site on that form: a
/// 32-bit top-down DIB section as its surface, the host control object's
/// settings, and a record of everything the control asked of its host, so a
/// test can check repaints, change notices, events, message boxes, timers and
/// asynchronous reads in the order they happened.
///
/// Units: the surface is in pixels; the container's position and size units
/// are twips (kTwipsPerPixel to the pixel).
///
/// Lifetime: the control keeps a reference to its site and may kill its timer
/// when it is destroyed, so destroy the control before its host and the host
/// before (or with) its form.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Gdi.h"
#include "platform/Host.h"

namespace anigif::platform {

/// Status code of a completed read (the container's "end of download data").
inline constexpr int kAsyncStatusEndOfData = 6;

/// The form: a window identifier and the window timers on a virtual clock.
class HeadlessForm {
public:
    /// Shortest timer interval in ms; shorter requests are clamped, as a
    /// window timer's are. It also keeps a timer that re-arms itself at once
    /// from firing forever within one advance().
    static constexpr uint32_t kMinInterval = 10;
    /// Longest timer interval in ms; longer requests are clamped.
    static constexpr uint32_t kMaxInterval = 0x7FFFFFFF;

    /// A form with a window identifier of its own.
    HeadlessForm();
    /// A form with the given window identifier.
    explicit HeadlessForm(HWND window);
    HeadlessForm(const HeadlessForm&) = delete;
    HeadlessForm& operator=(const HeadlessForm&) = delete;

    /// The form's window identifier.
    HWND window() const { return window_; }

    /// Window timers keyed by (window, id). Setting an armed key replaces its
    /// timer; the new one is due interval ms from now. Returns the id (or a
    /// fresh id for window 0 and id 0), 0 when setting is made to fail.
    uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t intervalMs, TimerTarget* target);
    /// Disarms the timer of that key; false when none was armed.
    bool KillTimer(HWND window, uintptr_t id);

    /// Virtual time in milliseconds since the form was made.
    uint64_t now() const { return now_; }
    /// Moves the clock forward by ms, firing every timer that falls due on the
    /// way, in order of due time (ties in the order they were set). Each firing
    /// calls target->OnTimer(window, WM_TIMER, id, now) with now the time of the
    /// firing; the timer then runs again interval ms later unless the callback
    /// killed or re-set it. Not re-entrant: a callback must not advance.
    void advance(uint64_t ms);

    /// Makes every SetTimer() fail (return 0) while `fail` holds.
    void setFailSetTimer(bool fail) { failSetTimer_ = fail; }

    /// @name What a test inspects
    /// @{

    /// One SetTimer() or KillTimer() call.
    struct TimerCall {
        /// Which of the two calls.
        enum Kind {
            Set,   ///< SetTimer()
            Kill,  ///< KillTimer()
        } kind;                 ///< which call
        HWND window;            ///< the key's window
        uintptr_t id;           ///< the key's id
        uint32_t interval;      ///< as requested (Set only)
        uint64_t at;            ///< virtual time of the call
        uintptr_t result;       ///< SetTimer's result, or 1/0 for KillTimer
    };
    /// One timer firing.
    struct Firing {
        HWND window;  ///< the key's window
        uintptr_t id; ///< the key's id
        uint64_t at;  ///< virtual time of the firing
    };
    /// Every timer call, oldest first.
    const std::vector<TimerCall>& timerCalls() const { return calls_; }
    /// Every firing, oldest first.
    const std::vector<Firing>& firings() const { return firings_; }
    /// Interval (after clamping) of an armed timer; nothing when none.
    std::optional<uint32_t> armedInterval(HWND window, uintptr_t id) const;
    /// Due time of an armed timer; nothing when none.
    std::optional<uint64_t> dueTime(HWND window, uintptr_t id) const;
    /// How many timers are armed.
    std::size_t armedCount() const { return timers_.size(); }
    /// Forgets the recorded calls and firings (the armed timers stay).
    void clearRecords();
    /// @}

private:
    struct Timer {
        uint32_t interval;
        TimerTarget* target;
        uint64_t due;
        uint64_t order;  // set order, breaks ties between timers due at once
    };
    using Key = std::pair<HWND, uintptr_t>;

    HWND window_;
    uint64_t now_ = 0;
    uint64_t nextOrder_ = 0;
    uintptr_t nextFreeId_ = 0x7F00;
    bool failSetTimer_ = false;
    bool advancing_ = false;
    std::map<Key, Timer> timers_;
    std::vector<TimerCall> calls_;
    std::vector<Firing> firings_;
};

/// One control's site on a HeadlessForm: a pixel surface, the host control
/// object's settings and a record of every request.
class HeadlessHost final : public ControlSite {
public:
    /// The most pixels a surface holds: a 32-bit surface within the largest
    /// DIB section. Larger sizes are refused, whatever their shape.
    static constexpr int64_t kMaxSurfacePixels = static_cast<int64_t>(kMaxDibBytes / 4);
    /// The longest side: one row (or column) of the largest surface.
    static constexpr int kMaxSurfaceSide = static_cast<int>(kMaxSurfacePixels);
    /// True when a surface of this size can be made: sides of 0 or more whose
    /// area is at most kMaxSurfacePixels.
    static constexpr bool SurfaceFits(int64_t widthPx, int64_t heightPx) {
        return widthPx >= 0 && heightPx >= 0 && widthPx <= kMaxSurfaceSide && heightPx <= kMaxSurfaceSide &&
               widthPx * heightPx <= kMaxSurfacePixels;
    }

    /// A host on a form of its own, with a surface of widthPx x heightPx.
    HeadlessHost(int widthPx, int heightPx, COLORREF background = 0x00FFFFFF);
    /// A host on a form shared with other hosts.
    HeadlessHost(std::shared_ptr<HeadlessForm> form, int widthPx, int heightPx, COLORREF background = 0x00FFFFFF);
    ~HeadlessHost() override;
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    /// The control receives Paint and Resize from here on.
    void attach(HostedControl& control) { control_ = &control; }
    /// The control receives nothing more.
    void detach() { control_ = nullptr; }
    /// The form, whose clock drives the timers.
    HeadlessForm& form() { return *form_; }
    /// The form, to put another host on it.
    const std::shared_ptr<HeadlessForm>& sharedForm() const { return form_; }

    /// @name Switches
    /// @{
    void setUserMode(bool runTime) { userMode_ = runTime; }  ///< false: the control is in a designer
    void setParentHwnd(HWND window) { parent_ = window; }  ///< 0: the control has no parent window
    void setBackground(COLORREF colour) { background_ = colour; }  ///< the colour Refresh() fills with
    /// Refresh() fills with transparent black (every byte 0) instead of the
    /// colour: the control's alpha blends then leave premultiplied colour and
    /// coverage in the surface, so one surface tells where the control painted.
    void setTransparentBackground(bool transparent) { transparentBackground_ = transparent; }
    void setFailAsyncRead(bool fail) { failAsyncRead_ = fail; }    ///< AsyncRead() raises while set
    void setMsgBoxResult(int result) { msgBoxResult_ = result; }   ///< what MsgBox() returns
    /// Runs when the control raises the event, before RaiseEvent returns; it
    /// may change the by-reference arguments (Cancel, Button, ...).
    void setEventHandler(int eventId, std::function<void(EventArgs&)> handler);
    /// @}

    /// The container changes the control's size (in pixels): the surface takes
    /// the size, is filled with the background, and the control gets Resize().
    void containerResize(int widthPx, int heightPx);

    /// @name Scripted asynchronous reads, acting on the latest read still open
    /// Each returns false, delivering nothing, when no read is open.
    /// @{

    /// Progress with a status code (vbAsyncStatusCodeError, 0, is an error);
    /// the read stays open.
    bool deliverProgress(int statusCode, const std::string& status = {});
    /// Completion with these bytes; the read is closed first.
    bool deliverBytes(const std::vector<uint8_t>& bytes);
    /// The read breaks: error progress (status code 0), then the read is closed.
    bool fail(const std::string& status = "The download failed");
    /// True while a read is open.
    bool readOpen() const { return !openReads_.empty(); }
    /// @}

    /// @name Records
    /// @{

    /// An event the control raised.
    struct RaisedEvent {
        int id;          ///< EventId
        EventArgs args;  ///< as the control passed them, before the handler ran
    };
    /// A message box the control showed.
    struct MessageBox {
        std::string text;   ///< the message
        int flags;          ///< vbOKOnly, vbCritical, ...
        std::string title;  ///< the caption
    };
    /// A read the control asked for.
    struct AsyncRequest {
        std::string target;        ///< URL or path
        int asyncType;             ///< vbAsyncTypeByteArray
        std::string propertyName;  ///< the name the read runs under
        int options;               ///< vbAsyncRead... bits
        bool started;              ///< false when the host refused to start it
    };
    /// A Size() call.
    struct SizeCall {
        float widthTwips;   ///< requested width in twips
        float heightTwips;  ///< requested height in twips
    };
    int repaintCount() const { return repaints_; }  ///< repaints: Repaint(), Refresh() and RefreshRect() calls
    /// The part of the surface each repaint covered, in order, clipped to the surface.
    const std::vector<RECT>& repaintRects() const { return repaintRects_; }
    int resizeCount() const { return resizes_; }    ///< Resize() notifications delivered
    /// PropertyChanged() names, oldest first.
    const std::vector<std::string>& changes() const { return changes_; }
    /// Raised events, oldest first.
    const std::vector<RaisedEvent>& events() const { return events_; }
    /// Message boxes, oldest first.
    const std::vector<MessageBox>& messageBoxes() const { return messageBoxes_; }
    /// Reads asked for, oldest first.
    const std::vector<AsyncRequest>& asyncRequests() const { return asyncRequests_; }
    /// Property names of the reads cancelled, oldest first.
    const std::vector<std::string>& cancelledReads() const { return cancelledReads_; }
    /// Size() calls, oldest first.
    const std::vector<SizeCall>& sizeCalls() const { return sizeCalls_; }
    /// Forgets every record above (the settings and the surface stay).
    void clearRecords();

    int drawStyle() const { return drawStyle_; }        ///< the last SetDrawStyle()
    uint32_t foreColor() const { return foreColor_; }   ///< the last SetForeColor()
    COLORREF background() const { return background_; } ///< the background colour
    /// @}

    /// @name The surface
    /// @{
    int surfaceWidth() const { return width_; }    ///< pixels
    int surfaceHeight() const { return height_; }  ///< pixels
    /// Top-down rows of blue, green, red, reserved bytes; null for an empty surface.
    const uint8_t* surfaceBits() const { return bits_; }
    /// Bytes per row of surfaceBits().
    std::size_t surfaceStride() const { return static_cast<std::size_t>(width_) * 4; }
    uint32_t pixel(int x, int y) const;           ///< 0x00RRGGBB
    std::vector<uint8_t> surfaceRGBA() const;     ///< red, green, blue, 255 per pixel, rows top-down
    /// @}

    // ControlSite, as documented there: surface and units in pixels and twips,
    // timers on the form's clock, reads scripted by the calls above, files
    // from the file system, and every request recorded.
    bool UserMode() const override { return userMode_; }
    HDC hDC() override { return dc_; }
    float ScaleWidth() const override { return static_cast<float>(width_); }
    float ScaleHeight() const override { return static_cast<float>(height_); }
    float ScaleX(float value, int fromUnit, int toUnit) const override;
    float ScaleY(float value, int fromUnit, int toUnit) const override;
    void Size(float widthTwips, float heightTwips) override;
    void Repaint(const RepaintRequest& request) override;
    /// The container repaints everything: the background, then the control's paint.
    void Refresh() override;
    /// The container repaints a part: the background there, then the control's paint clipped to it.
    void RefreshRect(const RECT& rect);
    HWND ParentHwnd() const override;

    bool Enabled() const override { return enabled_; }
    void SetEnabled(bool value) override { enabled_ = value; }
    int16_t MousePointer() const override { return mousePointer_; }
    void SetMousePointer(int16_t value) override;
    PicturePtr MouseIcon() const override { return mouseIcon_; }
    void SetMouseIcon(PicturePtr value) override { mouseIcon_ = std::move(value); }
    void SetDrawStyle(int style) override;
    void SetForeColor(uint32_t colour) override;

    void PropertyChanged(const std::string& name) override { changes_.push_back(name); }
    void RaiseEvent(int eventId, EventArgs& args) override;

    void AsyncRead(const std::string& target, int asyncType, const std::string& propertyName,
                   int options) override;
    void CancelAsyncRead(const std::string& propertyName) override;

    bool FileExists(const std::string& name) const override;
    std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& name) const override;

    int MsgBox(const std::string& text, int flags, const std::string& title) override;

    uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t intervalMs, TimerTarget* target) override {
        return form_->SetTimer(window, id, intervalMs, target);
    }
    bool KillTimer(HWND window, uintptr_t id) override { return form_->KillTimer(window, id); }

private:
    void MakeSurface(int widthPx, int heightPx);
    void FillBackground();
    void FillBackground(const RECT& rect);
    void UpdatePen();
    void CloseRead(const std::string& propertyName);

    std::shared_ptr<HeadlessForm> form_;
    HostedControl* control_ = nullptr;

    HDC dc_ = 0;
    HBITMAP surface_ = 0;
    HGDIOBJ defaultBitmap_ = 0;  // the DC's own bitmap, selected back before the surface goes
    HPEN pen_ = 0;
    HGDIOBJ defaultPen_ = 0;
    uint8_t* bits_ = nullptr;
    int width_ = 0, height_ = 0;
    COLORREF background_;
    bool transparentBackground_ = false;

    bool userMode_ = true;
    std::optional<HWND> parent_;
    bool enabled_ = true;
    int16_t mousePointer_ = 0;
    PicturePtr mouseIcon_;
    int drawStyle_ = 0;               // solid
    uint32_t foreColor_ = 0x80000012;  // the system's button text colour
    bool failAsyncRead_ = false;
    int msgBoxResult_ = 1;             // OK

    std::map<int, std::function<void(EventArgs&)>> handlers_;
    std::vector<std::string> openReads_;  // property names, oldest first

    int repaints_ = 0;
    std::vector<RECT> repaintRects_;
    int resizes_ = 0;
    std::vector<std::string> changes_;
    std::vector<RaisedEvent> events_;
    std::vector<MessageBox> messageBoxes_;
    std::vector<AsyncRequest> asyncRequests_;
    std::vector<std::string> cancelledReads_;
    std::vector<SizeCall> sizeCalls_;
};

}  // namespace anigif::platform
