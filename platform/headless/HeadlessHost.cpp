/*
 * Simulates a form and a control's container with no real window: timers run on a virtual clock,
 * and painting goes to a 32-bit bitmap in memory. The form's clock moves in advance(), which calls
 * the timer targets synchronously. The host owns one device context with the surface bitmap and
 * pen selected into it; resizing replaces the bitmap and then tells the control, while a repaint
 * clears, clips and lets the control paint. Asynchronous reads do no work themselves: AsyncRead()
 * opens a name, and deliverProgress(), deliverBytes() or fail() later act on the newest open one.
 * Calls are logged along the way, until clearRecords() empties the logs.
 */
#include "platform/headless/HeadlessHost.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "base/AniError.h"
#include "base/Limits.h"

namespace anigif::platform {

namespace {

[[noreturn]] void RaiseInvalidPropertyValue() {
    throw AniError(kErrInvalidPropertyValue, "HeadlessHost");
}

[[noreturn]] void RaiseInvalidCall() {
    throw AniError(kErrInvalidCall, "HeadlessHost");
}

HWND NextFormWindow() {
    // Distinct per form so that timers of two forms never share a key.
    static std::atomic<HWND> next{0x00A00000};
    return next.fetch_add(0x10);
}

// Twips per unit of the scale modes the host converts between. The
// container's position and size units are twips, as its layouts are.
double TwipsPerUnit(int unit) {
    switch (unit) {
        case kTwips: return 1.0;
        case kPixels: return kTwipsPerPixel;
        case kContainerPosition:
        case kContainerSize: return 1.0;
        default: RaiseInvalidCall();
    }
}

// Goes through twips in double and narrows to float once, at the end. An unknown unit on either
// side raises the invalid-call error from TwipsPerUnit().
float Convert(float value, int fromUnit, int toUnit) {
    return static_cast<float>(static_cast<double>(value) * TwipsPerUnit(fromUnit) / TwipsPerUnit(toUnit));
}

constexpr std::uintmax_t kMaxFileBytes = kLargestGifStream;  // the longest stream a control takes (base/Limits.h)

}  // namespace

// ---- HeadlessForm ----

HeadlessForm::HeadlessForm() : HeadlessForm(NextFormWindow()) {}

HeadlessForm::HeadlessForm(HWND window) : window_(window) {}

// Setting a key that already runs replaces its timer: the due time restarts from now, and the
// timer moves behind the others in the order for ties. A refused call returns 0 but is still
// logged.
uintptr_t HeadlessForm::SetTimer(HWND window, uintptr_t id, uint32_t intervalMs, TimerTarget* target) {
    uintptr_t result = 0;
    if (!failSetTimer_) {
        // A timer without a window and without an id gets an id of its own.
        if (window == 0 && (id == 0 || !timers_.count({0, id}))) id = nextFreeId_++;
        // advance() adds this interval to the due time after each firing; with 0 the timer would
        // stay due at the same moment and that loop would not end. The log below keeps the
        // interval as asked for, not the clamped one.
        const uint32_t interval = std::clamp(intervalMs, kMinInterval, kMaxInterval);
        timers_[{window, id}] = Timer{interval, target, now_ + interval, nextOrder_++};
        // Zero means failure to the caller, so a window timer whose id is 0 reports 1 instead. Its
        // key in timers_ still has id 0.
        result = id != 0 ? id : 1;
    }
    calls_.push_back({TimerCall::Set, window, id, intervalMs, now_, result});
    return result;
}

bool HeadlessForm::KillTimer(HWND window, uintptr_t id) {
    const bool found = timers_.erase({window, id}) != 0;
    calls_.push_back({TimerCall::Kill, window, id, 0, now_, found ? uintptr_t{1} : uintptr_t{0}});
    return found;
}

// Fires what falls due within the next `ms` milliseconds, in time order. From time 0, with timers
// of 30 and 50 set, advance(100) fires at 30, 50, 60, 90 and 100; a timer due exactly at the end
// still fires. Callbacks may set and kill timers but must not call advance() again.
void HeadlessForm::advance(uint64_t ms) {
    if (advancing_) throw std::logic_error("HeadlessForm::advance called from a timer callback");
    advancing_ = true;
    const uint64_t end = now_ + ms;
    try {
        for (;;) {
            // The search starts afresh for each firing, because the callback may have added or
            // erased timers, and an iterator kept across it could dangle. Equal due times go to
            // the timer that was set first.
            auto next = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it) {
                if (it->second.due > end) continue;
                if (next == timers_.end() || it->second.due < next->second.due ||
                    (it->second.due == next->second.due && it->second.order < next->second.order))
                    next = it;
            }
            if (next == timers_.end()) break;
            const auto [window, id] = next->first;
            Timer& timer = next->second;
            // The clock stands at the due time during the callback, so a timer set there counts
            // from that moment and can still fire within this same advance().
            now_ = timer.due;
            // A window timer keeps running: schedule the next firing before the
            // callback, which may kill it or set it anew.
            timer.due = now_ + timer.interval;
            // Copied out, like the key above, since the callback may erase this entry and leave
            // `timer` dangling.
            TimerTarget* target = timer.target;
            firings_.push_back({window, id, now_});
            if (target) target->OnTimer(window, WM_TIMER, id, static_cast<uint32_t>(now_));
        }
    } catch (...) {
        // After a raise the clock stays at the firing that raised, whose timer is already
        // rescheduled, so a later advance() carries on from there.
        advancing_ = false;
        throw;
    }
    now_ = end;
    advancing_ = false;
}

std::optional<uint32_t> HeadlessForm::armedInterval(HWND window, uintptr_t id) const {
    const auto it = timers_.find({window, id});
    if (it == timers_.end()) return std::nullopt;
    return it->second.interval;
}

// The result is an absolute time on the form's clock, not the time remaining.
std::optional<uint64_t> HeadlessForm::dueTime(HWND window, uintptr_t id) const {
    const auto it = timers_.find({window, id});
    if (it == timers_.end()) return std::nullopt;
    return it->second.due;
}

void HeadlessForm::clearRecords() {
    calls_.clear();
    firings_.clear();
}

// ---- HeadlessHost ----

HeadlessHost::HeadlessHost(int widthPx, int heightPx, COLORREF background)
    : HeadlessHost(std::make_shared<HeadlessForm>(), widthPx, heightPx, background) {}

HeadlessHost::HeadlessHost(std::shared_ptr<HeadlessForm> form, int widthPx, int heightPx, COLORREF background)
    : form_(std::move(form)), background_(background) {
    if (!form_) throw std::invalid_argument("HeadlessHost needs a form");
    if (!SurfaceFits(widthPx, heightPx)) RaiseInvalidPropertyValue();
    dc_ = CreateCompatibleDC(0);
    if (!dc_) throw std::runtime_error("HeadlessHost: no device context for the surface");
    try {
        MakeSurface(widthPx, heightPx);
    } catch (...) {
        // The destructor does not run for an object whose constructor raised, so the device
        // context has to be released here.
        DeleteDC(dc_);
        throw;
    }
    FillBackground();
}

HeadlessHost::~HeadlessHost() {
    if (surface_) {
        // GDI does not delete an object properly while it is selected into a device context, so
        // the original bitmap, and below it the original pen, goes back in first.
        SelectObject(dc_, defaultBitmap_);
        DeleteObject(surface_);
    }
    if (pen_) {
        SelectObject(dc_, defaultPen_);
        DeleteObject(pen_);
    }
    DeleteDC(dc_);
}

// Replaces the surface; the old pixels are not carried over, and pointers into them become
// invalid. If either side is 0 there is no bitmap and both sides become 0: 0 by 50 gives 0 by 0.
void HeadlessHost::MakeSurface(int widthPx, int heightPx) {
    HBITMAP next = 0;
    void* bits = nullptr;
    if (widthPx > 0 && heightPx > 0) {
        BITMAPINFO info{};
        info.bmiHeader.biWidth = widthPx;
        info.bmiHeader.biHeight = -heightPx;  // top-down, like a window's surface
        info.bmiHeader.biBitCount = 32;
        // Created before the old surface is let go, so that a refusal raises with the old surface
        // still in place.
        next = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, 0, 0);
        if (!next) throw std::runtime_error("HeadlessHost: the surface bitmap was refused");
    }
    if (surface_) {
        SelectObject(dc_, defaultBitmap_);
        DeleteObject(surface_);
        surface_ = 0;
    }
    if (next) {
        const HGDIOBJ previous = SelectObject(dc_, next);
        if (!defaultBitmap_) defaultBitmap_ = previous;
    }
    surface_ = next;
    bits_ = static_cast<uint8_t*>(bits);
    width_ = surface_ ? widthPx : 0;
    height_ = surface_ ? heightPx : 0;
}

void HeadlessHost::FillBackground() {
    RECT all;
    SetRect(&all, 0, 0, width_, height_);
    FillBackground(all);
}

void HeadlessHost::FillBackground(const RECT& rect) {
    if (!surface_) return;
    if (transparentBackground_) {
        // These bytes are written directly, without GDI's clipping, so the rectangle must be cut
        // to the surface first.
        const int left = std::clamp(rect.left, 0, width_), right = std::clamp(rect.right, 0, width_);
        const int top = std::clamp(rect.top, 0, height_), bottom = std::clamp(rect.bottom, 0, height_);
        // An empty width must stop here: a negative difference cast to size_t below would become a
        // huge count. An empty height simply runs no rows.
        if (left >= right) return;
        const std::size_t stride = static_cast<std::size_t>(width_) * 4;
        for (int y = top; y < bottom; ++y)
            std::fill_n(bits_ + y * stride + static_cast<std::size_t>(left) * 4,
                        static_cast<std::size_t>(right - left) * 4, uint8_t{0});
        return;
    }
    const HBRUSH brush = CreateSolidBrush(background_);
    FillRect(dc_, &rect, brush);
    DeleteObject(brush);
}

void HeadlessHost::UpdatePen() {
    const HPEN next = CreatePen(drawStyle_, 1, foreColor_);
    if (!next) return;
    // The new pen is selected before the old one is deleted, which frees the old one for deletion.
    // The first time round, the pen displaced is the context's own, kept for the destructor to
    // restore.
    const HGDIOBJ previous = SelectObject(dc_, next);
    if (pen_)
        DeleteObject(pen_);
    else
        defaultPen_ = previous;
    pen_ = next;
}

void HeadlessHost::setEventHandler(int eventId, std::function<void(EventArgs&)> handler) {
    handlers_[eventId] = std::move(handler);
}

void HeadlessHost::containerResize(int widthPx, int heightPx) {
    if (!SurfaceFits(widthPx, heightPx)) RaiseInvalidPropertyValue();
    MakeSurface(widthPx, heightPx);
    FillBackground();
    ++resizes_;
    // Told last, so that the control finds the new size and a cleared surface if it asks or paints
    // from Resize().
    if (control_) control_->Resize();
}

float HeadlessHost::ScaleX(float value, int fromUnit, int toUnit) const { return Convert(value, fromUnit, toUnit); }

float HeadlessHost::ScaleY(float value, int fromUnit, int toUnit) const { return Convert(value, fromUnit, toUnit); }

void HeadlessHost::Size(float widthTwips, float heightTwips) {
    sizeCalls_.push_back({widthTwips, heightTwips});
    // Halves go to the even pixel, as the rest of the system rounds.
    const double w = std::nearbyint(static_cast<double>(widthTwips) / kTwipsPerPixel);
    const double h = std::nearbyint(static_cast<double>(heightTwips) / kTwipsPerPixel);
    // Written as a negated range test so that NaN is refused too. The bounds come before the
    // casts, since converting an out-of-range double to an integer is undefined.
    if (!(w >= 0 && h >= 0 && w <= kMaxSurfaceSide && h <= kMaxSurfaceSide) ||
        !SurfaceFits(static_cast<int64_t>(w), static_cast<int64_t>(h)))
        RaiseInvalidPropertyValue();
    containerResize(static_cast<int>(w), static_cast<int>(h));
}

void HeadlessHost::Refresh() {
    Repaint(RepaintRequest{RECT{0, 0, width_, height_}, false});
}

void HeadlessHost::RefreshRect(const RECT& rect) { Repaint(RepaintRequest{rect, false}); }

// Cuts the request to the surface and logs the result even when nothing is left to paint. On a 100
// by 200 surface, a request for (-5, 10, 50, 400) becomes (0, 10, 50, 200).
void HeadlessHost::Repaint(const RepaintRequest& request) {
    ++repaints_;
    const RECT& rect = request.part;
    const RECT part{std::clamp(rect.left, 0, width_), std::clamp(rect.top, 0, height_),
                    std::clamp(rect.right, 0, width_), std::clamp(rect.bottom, 0, height_)};
    repaintRects_.push_back(part);
    if (part.left >= part.right || part.top >= part.bottom) return;
    // An opaque request skips the clearing, so whatever the control leaves unpainted keeps its old
    // pixels.
    if (!control_ || !request.opaque) FillBackground(part);
    if (!control_) return;
    // This only ever narrows the clip already there, so the next repaint depends on the clip being
    // removed again below.
    IntersectClipRect(dc_, part.left, part.top, part.right, part.bottom);
    // The clip goes with the paint, also when the paint raises.
    struct Unclip {
        HDC dc;
        ~Unclip() { SelectClipRgn(dc, 0); }
    } unclip{dc_};
    control_->Paint();
}

HWND HeadlessHost::ParentHwnd() const { return parent_ ? *parent_ : form_->window(); }

void HeadlessHost::SetMousePointer(int16_t value) {
    // The container's pointer codes: 0 default .. 15 size-all, 99 custom icon.
    if (!((value >= 0 && value <= 15) || value == 99)) RaiseInvalidPropertyValue();
    mousePointer_ = value;
}

void HeadlessHost::SetDrawStyle(int style) {
    // Solid, dash, dot, dash-dot, dash-dot-dot, transparent, inside solid.
    if (style < 0 || style > 6) RaiseInvalidPropertyValue();
    drawStyle_ = style;
    UpdatePen();
}

void HeadlessHost::SetForeColor(uint32_t colour) {
    foreColor_ = colour;
    UpdatePen();
}

// Logged before the handler runs, so an event without a handler, or with one that raises, is on
// record too. The handler gets the caller's own `args`, and its changes reach the caller.
void HeadlessHost::RaiseEvent(int eventId, EventArgs& args) {
    events_.push_back({eventId, args});
    const auto it = handlers_.find(eventId);
    if (it != handlers_.end() && it->second) it->second(args);
}

void HeadlessHost::AsyncRead(const std::string& target, int asyncType, const std::string& propertyName,
                             int options) {
    asyncRequests_.push_back({target, asyncType, propertyName, options, !failAsyncRead_});
    // Raised before the open reads are touched, so a refused request leaves an earlier read of the
    // same name open.
    if (failAsyncRead_) RaiseInvalidCall();
    // A new read under a name still open replaces the old one.
    CloseRead(propertyName);
    openReads_.push_back(propertyName);
}

void HeadlessHost::CancelAsyncRead(const std::string& propertyName) {
    cancelledReads_.push_back(propertyName);
    CloseRead(propertyName);
}

void HeadlessHost::CloseRead(const std::string& propertyName) {
    openReads_.erase(std::remove(openReads_.begin(), openReads_.end(), propertyName), openReads_.end());
}

// Reports on the most recently opened read and leaves it open; false means that no read was open.
bool HeadlessHost::deliverProgress(int statusCode, const std::string& status) {
    if (openReads_.empty()) return false;
    AsyncProperty property;
    property.PropertyName = openReads_.back();
    property.StatusCode = statusCode;
    property.Status = status;
    if (control_) control_->AsyncReadProgress(property);
    return true;
}

bool HeadlessHost::deliverBytes(const std::vector<uint8_t>& bytes) {
    if (openReads_.empty()) return false;
    AsyncProperty property;
    property.PropertyName = openReads_.back();
    property.Value = bytes;
    property.BytesRead = static_cast<long>(bytes.size());
    property.StatusCode = kAsyncStatusEndOfData;
    // Closed before the notification, so the control may start another read from it.
    CloseRead(property.PropertyName);
    if (control_) control_->AsyncReadComplete(property);
    return true;
}

bool HeadlessHost::fail(const std::string& status) {
    if (openReads_.empty()) return false;
    // A copy, because the control may start or cancel reads during the notification. A failure
    // reaches the control as progress with the error status; AsyncReadComplete() is not called.
    const std::string name = openReads_.back();
    AsyncProperty property;
    property.PropertyName = name;
    property.StatusCode = vbAsyncStatusCodeError;
    property.Status = status;
    if (control_) control_->AsyncReadProgress(property);
    CloseRead(name);
    return true;
}

bool HeadlessHost::FileExists(const std::string& name) const {
    std::error_code ec;
    return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

// An empty file gives an empty vector, while a missing, oversized or unreadable one gives nothing.
// The size is checked before the buffer is allocated, and a failed tellg(), which returns -1, is
// caught before the unsigned cast.
std::optional<std::vector<uint8_t>> HeadlessHost::ReadWholeFile(const std::string& name) const {
    if (!FileExists(name)) return std::nullopt;
    std::ifstream in(name, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<std::uintmax_t>(size) > kMaxFileBytes) return std::nullopt;
    in.seekg(0, std::ios::beg);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return bytes;
}

int HeadlessHost::MsgBox(const std::string& text, int flags, const std::string& title) {
    messageBoxes_.push_back({text, flags, title});
    return msgBoxResult_;
}

// Empties the logs and counters only; open reads, handlers, the surface and the form's own records
// stay as they are.
void HeadlessHost::clearRecords() {
    repaints_ = 0;
    repaintRects_.clear();
    resizes_ = 0;
    changes_.clear();
    events_.clear();
    messageBoxes_.clear();
    asyncRequests_.clear();
    cancelledReads_.clear();
    sizeCalls_.clear();
}

uint32_t HeadlessHost::pixel(int x, int y) const {
    if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) throw std::out_of_range("HeadlessHost::pixel");
    const uint8_t* p = bits_ + static_cast<std::size_t>(y) * surfaceStride() + static_cast<std::size_t>(x) * 4;
    // The bitmap stores blue, green, red and a fourth byte, which is dropped here. Bytes 0x10,
    // 0x20, 0x30 read as 0x302010.
    return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

std::vector<uint8_t> HeadlessHost::surfaceRGBA() const {
    std::vector<uint8_t> out(static_cast<std::size_t>(width_) * height_ * 4);
    // One index serves both buffers because rows of 32-bit pixels have no padding. Without a
    // surface the size is 0 and the null `bits_` is not read.
    for (std::size_t i = 0; i < out.size(); i += 4) {
        out[i] = bits_[i + 2];
        out[i + 1] = bits_[i + 1];
        out[i + 2] = bits_[i];
        out[i + 3] = 0xFF;
    }
    return out;
}

}  // namespace anigif::platform
