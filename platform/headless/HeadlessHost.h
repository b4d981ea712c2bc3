#pragma once
// A container without a window, for tests and command-line tools.
//
// HeadlessForm is the form: its window identifier and the window timers of
// every control on it, driven by a virtual clock that only moves when the
// caller advances it. HeadlessHost is one control's site on that form: a
// 32-bit top-down DIB section as its surface, the host control object's
// settings, and a record of everything the control asked of its host, so a
// test can check repaints, change notices, events, message boxes, timers and
// asynchronous reads in the order they happened.
//
// Lifetime: the control keeps a reference to its site and may kill its timer
// when it is destroyed, so destroy the control before its host and the host
// before (or with) its form.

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

// Status code of a completed read (the container's "end of download data").
inline constexpr int kAsyncStatusEndOfData = 6;

class HeadlessForm {
public:
    // Shortest and longest timer intervals; shorter and longer requests are
    // clamped, as a window timer is. The lower bound also keeps a timer that
    // re-arms itself at once from firing forever within one advance().
    static constexpr uint32_t kMinInterval = 10;
    static constexpr uint32_t kMaxInterval = 0x7FFFFFFF;

    HeadlessForm();
    explicit HeadlessForm(HWND window);
    HeadlessForm(const HeadlessForm&) = delete;
    HeadlessForm& operator=(const HeadlessForm&) = delete;

    HWND window() const { return window_; }

    // Window timers keyed by (window, id). Setting an armed key replaces its
    // timer; the new one is due interval ms from now. Returns the id (or a
    // fresh id for window 0 and id 0), 0 when setting is made to fail.
    uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t intervalMs, TimerTarget* target);
    bool KillTimer(HWND window, uintptr_t id);

    // Virtual time in milliseconds since the form was made.
    uint64_t now() const { return now_; }
    // Moves the clock forward by ms, firing every timer that falls due on the
    // way, in order of due time (ties in the order they were set). Each firing
    // calls target->OnTimer(window, WM_TIMER, id, now) with now the time of the
    // firing; the timer then runs again interval ms later unless the callback
    // killed or re-set it. Not re-entrant: a callback must not advance.
    void advance(uint64_t ms);

    void setFailSetTimer(bool fail) { failSetTimer_ = fail; }

    // ---- What a test inspects ----
    struct TimerCall {
        enum Kind { Set, Kill } kind;
        HWND window;
        uintptr_t id;
        uint32_t interval;  // as requested (Set only)
        uint64_t at;        // virtual time of the call
        uintptr_t result;   // SetTimer's result, or 1/0 for KillTimer
    };
    struct Firing {
        HWND window;
        uintptr_t id;
        uint64_t at;
    };
    const std::vector<TimerCall>& timerCalls() const { return calls_; }
    const std::vector<Firing>& firings() const { return firings_; }
    // Interval (after clamping) and due time of an armed timer; nothing when none.
    std::optional<uint32_t> armedInterval(HWND window, uintptr_t id) const;
    std::optional<uint64_t> dueTime(HWND window, uintptr_t id) const;
    std::size_t armedCount() const { return timers_.size(); }
    void clearRecords();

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

class HeadlessHost final : public ControlSite {
public:
    static constexpr int kMaxSurfaceSide = 16384;  // pixels; larger sizes are refused

    // A host on a form of its own, or on a form shared with other hosts.
    HeadlessHost(int widthPx, int heightPx, COLORREF background = 0x00FFFFFF);
    HeadlessHost(std::shared_ptr<HeadlessForm> form, int widthPx, int heightPx, COLORREF background = 0x00FFFFFF);
    ~HeadlessHost() override;
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    // The control receives Paint and Resize from here on.
    void attach(HostedControl& control) { control_ = &control; }
    void detach() { control_ = nullptr; }
    HeadlessForm& form() { return *form_; }
    const std::shared_ptr<HeadlessForm>& sharedForm() const { return form_; }

    // ---- Switches ----
    void setUserMode(bool runTime) { userMode_ = runTime; }
    void setParentHwnd(HWND window) { parent_ = window; }  // 0: the control has no parent window
    void setBackground(COLORREF colour) { background_ = colour; }
    void setFailAsyncRead(bool fail) { failAsyncRead_ = fail; }
    void setMsgBoxResult(int result) { msgBoxResult_ = result; }
    // Runs when the control raises the event, before RaiseEvent returns; it
    // may change the by-reference arguments (Cancel, Button, ...).
    void setEventHandler(int eventId, std::function<void(EventArgs&)> handler);

    // The container changes the control's size (in pixels): the surface takes
    // the size, is filled with the background, and the control gets Resize().
    void containerResize(int widthPx, int heightPx);

    // ---- Scripted asynchronous reads, acting on the latest read still open ----
    // Progress with a status code (vbAsyncStatusCodeError, 0, is an error);
    // the read stays open.
    bool deliverProgress(int statusCode, const std::string& status = {});
    // Completion with these bytes; the read is closed first.
    bool deliverBytes(const std::vector<uint8_t>& bytes);
    // The read breaks: error progress (status code 0), then the read is closed.
    bool fail(const std::string& status = "The download failed");
    // Each returns false, delivering nothing, when no read is open.
    bool readOpen() const { return !openReads_.empty(); }

    // ---- Records ----
    struct RaisedEvent {
        int id;
        EventArgs args;  // as the control passed them, before the handler ran
    };
    struct MessageBox {
        std::string text;
        int flags;
        std::string title;
    };
    struct AsyncRequest {
        std::string target;
        int asyncType;
        std::string propertyName;
        int options;
        bool started;  // false when the host refused to start it
    };
    struct SizeCall {
        float widthTwips, heightTwips;
    };
    int repaintCount() const { return repaints_; }
    // The part of the surface each repaint covered, in order: the whole
    // surface for Refresh, the rectangle (clipped to the surface) for RefreshRect.
    const std::vector<RECT>& repaintRects() const { return repaintRects_; }
    int resizeCount() const { return resizes_; }
    const std::vector<std::string>& changes() const { return changes_; }
    const std::vector<RaisedEvent>& events() const { return events_; }
    const std::vector<MessageBox>& messageBoxes() const { return messageBoxes_; }
    const std::vector<AsyncRequest>& asyncRequests() const { return asyncRequests_; }
    const std::vector<std::string>& cancelledReads() const { return cancelledReads_; }
    const std::vector<SizeCall>& sizeCalls() const { return sizeCalls_; }
    void clearRecords();

    int drawStyle() const { return drawStyle_; }
    uint32_t foreColor() const { return foreColor_; }
    COLORREF background() const { return background_; }

    // ---- The surface ----
    int surfaceWidth() const { return width_; }
    int surfaceHeight() const { return height_; }
    // Top-down rows of blue, green, red, reserved bytes; null for an empty surface.
    const uint8_t* surfaceBits() const { return bits_; }
    std::size_t surfaceStride() const { return static_cast<std::size_t>(width_) * 4; }
    uint32_t pixel(int x, int y) const;           // 0x00RRGGBB
    std::vector<uint8_t> surfaceRGBA() const;     // red, green, blue, 255 per pixel, rows top-down

    // ---- ControlSite ----
    bool UserMode() const override { return userMode_; }
    HDC hDC() override { return dc_; }
    float ScaleWidth() const override { return static_cast<float>(width_); }
    float ScaleHeight() const override { return static_cast<float>(height_); }
    float ScaleX(float value, int fromUnit, int toUnit) const override;
    float ScaleY(float value, int fromUnit, int toUnit) const override;
    void Size(float widthTwips, float heightTwips) override;
    void Refresh() override;
    void RefreshRect(const RECT& rect) override;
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
