#include "platform/qt/QtControlSite.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <vector>

#include "base/AniError.h"
#include "base/Limits.h"
#include "platform/qt/BoundedRead.h"
#include "platform/qt/NetworkRead.h"
#include "platform/qt/Guarded.h"

namespace anigif::platform {

namespace {

// Status codes of read progress besides the error code 0.
constexpr int kStatusDownloadingData = 5;
constexpr int kStatusEndDownloadData = 6;

// The shortest and longest interval a window timer runs at, as the window
// system clamps them; a scaled interval is at least a millisecond.
constexpr uint32_t kMinTimerMs = 10;
constexpr uint32_t kMaxTimerMs = 0x7FFFFFFF;
constexpr int64_t kNsPerMs = 1'000'000;

int64_t SteadyNs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Twips per unit of a scale mode, along one axis. The container lays out in
// twips, so its position and size units (9 and 10) are twips as well.
double TwipsPerUnit(int unit, bool vertical) {
    switch (unit) {
        case 0:  // the control's own scale, which is pixels
        case kPixels: return kTwipsPerPixel;
        case kTwips:
        case kContainerPosition:
        case kContainerSize: return 1.0;
        case 2: return 20.0;                      // points
        case 4: return vertical ? 240.0 : 120.0;  // characters
        case 5: return 1440.0;                    // inches
        case 6: return 1440.0 / 25.4;             // millimetres
        case 7: return 1440.0 / 2.54;             // centimetres
        case 8: return 1440.0 / 2540.0;           // HIMETRIC
        default: throw AniError(kErrInvalidCall, "ScaleX");
    }
}

float Convert(float value, int fromUnit, int toUnit, bool vertical) {
    return static_cast<float>(static_cast<double>(value) * TwipsPerUnit(fromUnit, vertical) /
                              TwipsPerUnit(toUnit, vertical));
}

COLORREF ToColorRef(const QColor& colour) {
    return static_cast<COLORREF>(colour.red()) | (static_cast<COLORREF>(colour.green()) << 8) |
           (static_cast<COLORREF>(colour.blue()) << 16);
}

// Between these two the site is inside the control on its own account; the
// view holds back what its handlers would do until the outermost one ends.
class InControl {
public:
    explicit InControl(QtControlSite::View& view) : view_(view) { view_.enterControl(); }
    ~InControl() { view_.leaveControl(); }
    InControl(const InControl&) = delete;
    InControl& operator=(const InControl&) = delete;

private:
    QtControlSite::View& view_;
};

QString TooLarge(qint64 limit) { return QStringLiteral("larger than the player's limit of %1 bytes").arg(limit); }

[[noreturn]] void RaiseCannotRead(const std::string& target) {
    throw AniError(kErrInvalidCall, "AsyncRead", "Cannot read " + target);
}

// The copies of completed downloads, by URL, that a read with the offline
// option falls back to when the network fails. Process-wide, in memory only
// (the program writes no files), dropped wholesale when it would grow too big.
class OfflineCache {
public:
    static OfflineCache& Instance() {
        static OfflineCache cache;
        return cache;
    }
    void Store(const QByteArray& url, const QByteArray& bytes) {
        if (bytes.size() > kLimit) return;
        total_ -= entries_.value(url).size();
        if (total_ + bytes.size() > kLimit) {
            entries_.clear();
            total_ = 0;
        }
        entries_.insert(url, bytes);
        total_ += bytes.size();
    }
    const QByteArray* Find(const QByteArray& url) const {
        const auto it = entries_.constFind(url);
        return it == entries_.cend() ? nullptr : &it.value();
    }

private:
    static constexpr qsizetype kLimit = qsizetype{64} << 20;
    QHash<QByteArray, QByteArray> entries_;
    qsizetype total_ = 0;
};

// Transport failures (refused, cut, unreachable, timed out) as opposed to a
// server that answered with an error, or a connection that failed its
// security checks: a cached copy must mask neither of those.
bool IsNetworkFailure(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError: return true;
        default: return false;
    }
}

QUrl ReadableUrl(const std::string& target) {
    const QString text = QString::fromStdString(target);
    if (text.startsWith('/')) return QUrl::fromLocalFile(text);
    if (text.startsWith(QLatin1String(":/"))) return QUrl(QStringLiteral("qrc") + text);
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https" && scheme != "file" && scheme != "qrc")) return {};
    return url;
}

// Mouse pointer codes 0..15, as the container numbers them.
Qt::CursorShape ShapeOf(int16_t pointer) {
    switch (pointer) {
        case 1: return Qt::ArrowCursor;
        case 2: return Qt::CrossCursor;
        case 3: return Qt::IBeamCursor;
        case 4: return Qt::PointingHandCursor;  // the "icon" pointer: the closest shape Qt has
        case 5: return Qt::SizeAllCursor;
        case 6: return Qt::SizeBDiagCursor;
        case 7: return Qt::SizeVerCursor;
        case 8: return Qt::SizeFDiagCursor;
        case 9: return Qt::SizeHorCursor;
        case 10: return Qt::UpArrowCursor;
        case 11: return Qt::WaitCursor;
        case 12: return Qt::ForbiddenCursor;
        case 13: return Qt::BusyCursor;
        case 14: return Qt::WhatsThisCursor;
        case 15: return Qt::SizeAllCursor;
        default: return Qt::ArrowCursor;
    }
}

constexpr int16_t kCustomPointer = 99;

QPixmap PixmapOf(const Picture& picture) {
    const int w = picture.PixelWidth();
    const int h = picture.PixelHeight();
    const std::vector<uint8_t>& indices = picture.Indices();
    if (w <= 0 || h <= 0 || indices.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) return {};
    QImage image(w, h, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (uint32_t colour : picture.Palette()) table.append(0xFF000000u | colour);
    while (table.size() < 256) table.append(0xFF000000u);
    image.setColorTable(table);
    for (int y = 0; y < h; ++y) {
        std::copy_n(indices.data() + static_cast<std::size_t>(y) * w, w, image.scanLine(y));
    }
    return QPixmap::fromImage(image);
}

}  // namespace

// One read in flight: its source (a download or a resource) and, for a
// resource, the bytes so far.
struct QtControlSite::Read {
    Read(qint64 limit, uint64_t serial) : serial(serial), bytes(limit) {}
    ~Read() {
        // The download ends on its own thread; what it still sends is dropped.
        if (download) {
            download->disconnect();
            download->deleteLater();
        }
        // A read may end inside its own timer's tick: the timer goes later.
        if (!again) return;
        again->stop();
        again->disconnect();
        again->deleteLater();
    }
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;
    // Tells this read from one made later under the same name (at the same
    // address, perhaps) when a notification queued for it arrives.
    const uint64_t serial;
    QByteArray url;                  // as requested, the offline cache's key
    bool offlineFallback = false;
    NetworkRead* download = nullptr;  // a download; null for a resource
    std::unique_ptr<QFile> resource;
    BoundedRead bytes;
    bool finished = false;    // the resource is open: what it holds is all
    QTimer* again = nullptr;  // the resource's slices, one a pass of the event loop
};

namespace {
thread_local uint64_t wakeupCount = 0;  // the thread's timer wake-ups so far
}  // namespace

// The frame clock of one thread: a single Qt timer for the timers of every
// site on the thread. It lives while a site of the thread does.
//
// Every timer of every site has a slot here for as long as its site lives,
// found by number: a tick takes no lookup by key and no allocation. The
// timers waiting for their wake time sit in a binary heap of plain entries,
// earliest first. Cancelling or setting a timer again does not look for its
// entry in the heap: the slot's stamp moves on, which makes the old entry
// stale, and stale entries are dropped when they come to the top (or all
// at once, should they come to outnumber the live ones).
class QtControlSite::Clock final : public QObject {
public:
    static Clock& Join() {
        if (!current_) current_ = new Clock;
        ++current_->sites_;
        return *current_;
    }
    void Leave() {
        if (--sites_ > 0) return;
        if (current_ == this) current_ = nullptr;
        // A site ended from inside a tick: the wake-up under way still walks its batch.
        if (depth_ > 0)
            ended_ = true;
        else
            delete this;
    }
    // A slot for the site's timer at `index` in its list.
    uint32_t Open(QtControlSite* site, std::size_t index) {
        uint32_t slot;
        if (free_.empty()) {
            slot = static_cast<uint32_t>(slots_.size());
            slots_.emplace_back();
        } else {
            slot = free_.back();
            free_.pop_back();
        }
        slots_[slot].site = site;
        slots_[slot].timer = index;
        return slot;
    }
    // The slot's timer is gone with its site; a wake-up under way that
    // took it skips it.
    void Close(uint32_t slot) {
        Cancel(slot);
        Slot& s = slots_[slot];
        s.site = nullptr;
        ++s.life;
        free_.push_back(slot);
    }
    void Schedule(uint32_t slot, int64_t wake) {
        Slot& s = slots_[slot];
        ++s.stamp;
        if (!s.queued) {
            s.queued = true;
            ++queued_;
        }
        if (heap_.size() >= 2 * queued_ + kStaleAllowance) DropStale();
        heap_.push_back({wake, ++order_, slot, s.stamp});
        std::push_heap(heap_.begin(), heap_.end(), Later);
        Rearm();
    }
    void Cancel(uint32_t slot) {
        Slot& s = slots_[slot];
        if (!s.queued) return;
        ++s.stamp;
        s.queued = false;
        --queued_;
        // The Qt timer stays as it is: a wake-up that finds nothing due sets it again.
    }

private:
    struct Slot {
        QtControlSite* site = nullptr;  // null: free
        std::size_t timer = 0;          // the timer's place in the site's list
        uint32_t stamp = 0;             // which heap entry is the live one
        uint32_t life = 0;              // counts the sites that had the slot
        bool queued = false;            // has a live entry in the heap
    };
    struct Entry {
        int64_t wake;    // steady nanoseconds
        uint64_t order;  // tells timers of one wake time apart: the first set goes first
        uint32_t slot;
        uint32_t stamp;
    };
    // The heap's order: the earliest wake time on top.
    static bool Later(const Entry& a, const Entry& b) {
        return a.wake != b.wake ? a.wake > b.wake : a.order > b.order;
    }
    bool Live(const Entry& e) const {
        const Slot& s = slots_[e.slot];
        return s.queued && s.stamp == e.stamp;
    }
    // What ticks at one wake-up: everything due up to this much after it, as
    // Qt's timers count in whole milliseconds.
    static constexpr int64_t kBatchNs = kNsPerMs;
    // Stale entries the heap may hold beyond as many as the live ones.
    static constexpr std::size_t kStaleAllowance = 64;

    Clock() {
        wake_.setSingleShot(true);
        wake_.setTimerType(Qt::PreciseTimer);
        connect(&wake_, &QTimer::timeout, this, &Clock::Wake);
    }

    void Pop() {
        std::pop_heap(heap_.begin(), heap_.end(), Later);
        heap_.pop_back();
    }
    void DropTopStale() {
        while (!heap_.empty() && !Live(heap_.front())) Pop();
    }
    void DropStale() {
        heap_.erase(std::remove_if(heap_.begin(), heap_.end(), [this](const Entry& e) { return !Live(e); }),
                    heap_.end());
        std::make_heap(heap_.begin(), heap_.end(), Later);
    }

    void Rearm() {
        DropTopStale();
        if (heap_.empty()) {
            wake_.stop();
            return;
        }
        const int64_t first = heap_.front().wake;
        // Already set for that time or an earlier one: the wake-up comes in time.
        if (wake_.isActive() && armedFor_ <= first) return;
        const int64_t ahead = std::max<int64_t>(first - SteadyNs(), 0);
        // Whole milliseconds, rounded up: Qt's precise timers never fire early.
        wake_.start(static_cast<int>(std::min<int64_t>((ahead + kNsPerMs - 1) / kNsPerMs, kMaxTimerMs)));
        armedFor_ = first;
    }

    void Wake() {
        ++wakeupCount;
        const int64_t now = SteadyNs();
        // The outermost wake-up reuses one list; a nested one has its own.
        Batch nested;
        Batch& batch = depth_ == 0 ? batch_ : nested;
        batch.clear();
        for (DropTopStale(); !heap_.empty() && heap_.front().wake <= now + kBatchNs; DropTopStale()) {
            Slot& s = slots_[heap_.front().slot];
            s.queued = false;
            --queued_;
            batch.push_back({heap_.front().slot, s.life});
            Pop();
        }
        ++depth_;
        // A tick's handler may end another site of the batch, or kill or set
        // its timer: Fire looks again at what is there when its turn comes.
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const Slot& s = slots_[batch[i].slot];
            if (s.site != nullptr && s.life == batch[i].life) s.site->Fire(s.timer, kBatchNs, now);
        }
        --depth_;
        if (ended_ && depth_ == 0) {
            delete this;
            return;
        }
        Rearm();
    }

    // What one wake-up ticks: the slots, with the life they had when taken.
    struct Taken {
        uint32_t slot;
        uint32_t life;
    };
    using Batch = std::vector<Taken>;

    static thread_local Clock* current_;
    Batch batch_;
    QTimer wake_;
    int64_t armedFor_ = 0;
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;  // slots of ended sites, for the next timers
    std::vector<Entry> heap_;
    std::size_t queued_ = 0;      // slots with a live entry
    uint64_t order_ = 0;
    int sites_ = 0;
    int depth_ = 0;       // wake-ups under way (a tick may run a nested event loop)
    bool ended_ = false;  // the last site left during a wake-up
};

thread_local QtControlSite::Clock* QtControlSite::Clock::current_ = nullptr;

uint64_t QtControlSite::wakeups() { return wakeupCount; }

QtControlSite::QtControlSite(View& view, QObject* parent)
    : QObject(parent), view_(view), clock_(SteadyNs), frameClock_(Clock::Join()), readLimit_(kLargestGifStream) {
    const HDC screen = GetDC(0);
    surfaceDc_ = CreateCompatibleDC(screen);
    ReleaseDC(0, screen);
}

QtControlSite::~QtControlSite() {
    detach();
    ReleaseSurface();
    if (pen_) {
        SelectObject(surfaceDc_, oldPen_);
        DeleteObject(pen_);
    }
    if (brush_) DeleteObject(brush_);
    DeleteDC(surfaceDc_);
    for (const Timer& t : timers_) frameClock_.Close(t.slot);
    frameClock_.Leave();
}

void QtControlSite::detach() {
    cancelReads();
    for (Timer& t : timers_) {
        frameClock_.Cancel(t.slot);
        t.target = nullptr;
    }
    control_ = nullptr;
}

bool QtControlSite::setSpeed(int percent) {
    if (percent < 1) return false;
    if (percent == speed_) return true;
    speed_ = percent;
    // The frame on show stays the new interval from the moment it came: a
    // long wait asked at a slow speed does not outlast a return to a fast one.
    const int64_t now = Now();
    for (Timer& t : timers_) {
        if (!t.target) continue;
        const int64_t start = t.due - t.intervalNs;
        t.intervalNs = ScaledInterval(t.askedMs);
        t.due = std::max(start + t.intervalNs, now);
        Arm(t);
    }
    return true;
}

void QtControlSite::setReadLimit(qint64 bytes) { readLimit_ = std::clamp<qint64>(bytes, 0, kLargestGifStream); }

// ---- Surface ----

void QtControlSite::ReleaseSurface() {
    if (surfaceBitmap_) {
        SelectObject(surfaceDc_, surfaceOldBitmap_);
        DeleteObject(surfaceBitmap_);
    }
    surfaceBitmap_ = 0;
    surfaceOldBitmap_ = 0;
    surfaceBits_ = nullptr;
    surfaceWidth_ = 0;
    surfaceHeight_ = 0;
}

bool QtControlSite::RecreateSurface(QSize size) {
    const int w = std::max(size.width(), 0);
    const int h = std::max(size.height(), 0);
    if (w == surfaceWidth_ && h == surfaceHeight_ && (surfaceBitmap_ || w == 0 || h == 0)) return false;
    ReleaseSurface();
    surfaceWidth_ = w;
    surfaceHeight_ = h;
    if (w == 0 || h == 0) return true;
    BITMAPINFO info{};
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;  // top-down, the row order QImage reads
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(surfaceDc_, &info, DIB_RGB_COLORS, &bits, 0, 0);
    if (!bitmap) return true;  // too large: the view shows nothing rather than failing
    surfaceBitmap_ = bitmap;
    surfaceOldBitmap_ = SelectObject(surfaceDc_, bitmap);
    surfaceBits_ = static_cast<uint32_t*>(bits);
    return true;
}

QImage QtControlSite::surface() const {
    if (!surfaceBits_) return {};
    return QImage(reinterpret_cast<const uchar*>(surfaceBits_), surfaceWidth_, surfaceHeight_,
                  static_cast<qsizetype>(surfaceWidth_) * 4, QImage::Format_RGB32);
}

void QtControlSite::FillBackground() {
    RECT all;
    SetRect(&all, 0, 0, surfaceWidth_, surfaceHeight_);
    FillBackground(all);
}

void QtControlSite::FillBackground(const RECT& part) {
    if (!surfaceBitmap_) return;
    const COLORREF colour = ToColorRef(view_.backgroundColour());
    if (!brush_ || colour != brushColour_) {
        if (brush_) DeleteObject(brush_);
        brush_ = CreateSolidBrush(colour);
        brushColour_ = colour;
    }
    FillRect(surfaceDc_, &part, brush_);
}

void QtControlSite::paintControl() {
    // A hidden view hears of a new size only when it is shown; the surface
    // follows its size at every paint.
    RecreateSurface(view_.viewSize());
    FillBackground();
    if (control_) Guarded("Paint", [&] { control_->Paint(); });
}

void QtControlSite::Refresh() {
    RecreateSurface(view_.viewSize());
    Repaint(RepaintRequest{RECT{0, 0, surfaceWidth_, surfaceHeight_}, false});
}

PicturePixels QtControlSite::picturePixels() const {
    PicturePixels pixels;
    if (control_) Guarded("Paint", [&] { pixels = control_->Picture(); });
    return pixels;
}

bool QtControlSite::presentPicture(const FramePixels& target) {
    bool presented = false;
    if (control_) Guarded("Paint", [&] { presented = control_->PresentPicture(target); });
    return presented;
}

QtControlSite::Shown QtControlSite::picture() const {
    const PicturePixels pixels = picturePixels();
    if (!pixels.bits) return {};
    // Every pixel opaque: the same memory read as RGB32, which Qt copies
    // into the window as it is instead of blending it.
    return Shown{QImage(pixels.bits, pixels.width, pixels.height, static_cast<qsizetype>(pixels.stride),
                        pixels.opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied),
                 pixels.opaque};
}

void QtControlSite::Repaint(const RepaintRequest& request) {
    const RECT& rect = request.part;
    const RECT part{std::clamp(rect.left, 0, surfaceWidth_), std::clamp(rect.top, 0, surfaceHeight_),
                    std::clamp(rect.right, 0, surfaceWidth_), std::clamp(rect.bottom, 0, surfaceHeight_)};
    if (part.left >= part.right || part.top >= part.bottom) return;
    const bool whole = part.left == 0 && part.top == 0 && part.right == surfaceWidth_ && part.bottom == surfaceHeight_;
    // With a picture of its own the control's pixels go to the screen from
    // there, at the view's next update; otherwise the surface takes its paint now.
    if (!control_ || !control_->HasPicture()) {
        if (!request.opaque) FillBackground(part);
        if (control_) {
            IntersectClipRect(surfaceDc_, part.left, part.top, part.right, part.bottom);
            Guarded("Paint", [&] { control_->Paint(); });
            SelectClipRgn(surfaceDc_, 0);
        }
    }
    if (whole)
        view_.presentSurface();
    else
        view_.presentSurfacePart(QRect(part.left, part.top, part.right - part.left, part.bottom - part.top));
}

void QtControlSite::containerResized(QSize size) {
    ++resizes_;
    RecreateSurface(size);
    DeliverResize();
}

void QtControlSite::DeliverResize() {
    if (control_) Guarded("Resize", [&] { control_->Resize(); });
}

void QtControlSite::Size(float widthTwips, float heightTwips) {
    const int w = static_cast<int>(std::lround(widthTwips / kTwipsPerPixel));
    const int h = static_cast<int>(std::lround(heightTwips / kTwipsPerPixel));
    const unsigned before = resizes_;
    view_.requestSize(QSize(std::max(w, 0), std::max(h, 0)));
    // A view that took a new size has delivered its resize inside the request;
    // otherwise the control gets its nested resize here, so that it always
    // sees it before Size returns.
    if (resizes_ == before) DeliverResize();
}

// ---- Host control object ----

float QtControlSite::ScaleX(float value, int fromUnit, int toUnit) const {
    return Convert(value, fromUnit, toUnit, false);
}

float QtControlSite::ScaleY(float value, int fromUnit, int toUnit) const {
    return Convert(value, fromUnit, toUnit, true);
}

HWND QtControlSite::ParentHwnd() const {
    // The form's window is identified by a number of its own, handed out the
    // first time a control on it asks; it stays with the window.
    static std::atomic<HWND> lastHandle{0};
    QObject* form = view_.formWindow();
    if (!form) return 0;
    const QVariant handle = form->property("anigifWindowHandle");
    if (handle.isValid()) return handle.value<quintptr>();
    const HWND fresh = ++lastHandle;
    form->setProperty("anigifWindowHandle", QVariant::fromValue<quintptr>(fresh));
    return fresh;
}

void QtControlSite::SetDrawStyle(int style) {
    drawStyle_ = style;
    UpdatePen();
}

void QtControlSite::SetForeColor(uint32_t colour) {
    foreColor_ = colour;
    UpdatePen();
}

void QtControlSite::UpdatePen() {
    // System colours arrive as 0x800000nn and are the view's palette's.
    const COLORREF colour = (foreColor_ & 0xFF000000u) == 0x80000000u
                                ? ToColorRef(view_.paletteColour(static_cast<int>(foreColor_ & 0xFFu)))
                                : (foreColor_ & 0x00FFFFFFu);
    const HPEN pen = CreatePen(drawStyle_, 1, colour);
    if (!pen) return;
    const HGDIOBJ previous = SelectObject(surfaceDc_, pen);
    if (pen_) {
        DeleteObject(pen_);
    } else {
        oldPen_ = previous;
    }
    pen_ = pen;
}

void QtControlSite::SetMousePointer(int16_t value) {
    if ((value < 0 || value > 15) && value != kCustomPointer) {
        throw AniError(kErrInvalidPropertyValue, "MousePointer");
    }
    pointer_ = value;
    ApplyCursor();
}

void QtControlSite::SetMouseIcon(PicturePtr value) {
    mouseIcon_ = std::move(value);
    ApplyCursor();
}

Qt::CursorShape QtControlSite::pointerShape(int16_t pointer) {
    return pointer == kCustomPointer ? Qt::BitmapCursor : ShapeOf(pointer);
}

int16_t QtControlSite::pointerCode(Qt::CursorShape shape) {
    if (shape == Qt::ArrowCursor) return 0;
    if (shape == Qt::BitmapCursor) return kCustomPointer;
    for (int16_t code = 2; code <= 14; ++code) {
        if (ShapeOf(code) == shape) return code;
    }
    return -1;
}

void QtControlSite::ApplyCursor() {
    if (pointer_ == 0) {
        view_.setViewCursor(std::nullopt);
    } else if (pointer_ == kCustomPointer) {
        const QPixmap pixmap = mouseIcon_ ? PixmapOf(*mouseIcon_) : QPixmap();
        view_.setViewCursor(pixmap.isNull() ? std::nullopt : std::optional<QCursor>(QCursor(pixmap)));
    } else {
        view_.setViewCursor(QCursor(ShapeOf(pointer_)));
    }
}

int QtControlSite::MsgBox(const std::string& text, int flags, const std::string& title) {
    return view_.messageBox(QString::fromStdString(text), flags, QString::fromStdString(title));
}

// ---- Files ----

bool QtControlSite::FileExists(const std::string& name) const {
    const QFileInfo info(QString::fromStdString(name));
    return info.exists() && !info.isDir();
}

std::optional<std::vector<uint8_t>> QtControlSite::ReadWholeFile(const std::string& name) const {
    QFile file(QString::fromStdString(name));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// ---- Timers ----

void QtControlSite::setClock(std::function<int64_t()> nowNs) {
    steadyClock_ = !nowNs;
    clock_ = nowNs ? std::move(nowNs) : SteadyNs;
}

int64_t QtControlSite::Now() const { return steadyClock_ ? SteadyNs() : clock_(); }

int64_t QtControlSite::ScaledInterval(uint32_t intervalMs) const {
    const int64_t asked = std::clamp(intervalMs, kMinTimerMs, kMaxTimerMs);
    return std::max<int64_t>(asked * kNsPerMs * 100 / speed_, kNsPerMs);
}

QtControlSite::Timer* QtControlSite::FindTimer(HWND window, uintptr_t id) {
    for (Timer& t : timers_)
        if (t.window == window && t.id == id) return &t;
    return nullptr;
}

const QtControlSite::Timer* QtControlSite::FindTimer(HWND window, uintptr_t id) const {
    return const_cast<QtControlSite*>(this)->FindTimer(window, id);
}

uintptr_t QtControlSite::SetTimer(HWND window, uintptr_t id, uint32_t intervalMs, TimerTarget* target) {
    if (!target) return 0;
    Timer* timer = FindTimer(window, id);
    if (timer == nullptr) {
        Timer& made = timers_.emplace_back();
        made.window = window;
        made.id = id;
        made.slot = frameClock_.Open(this, timers_.size() - 1);
        timer = &made;
    }
    const int64_t now = Now();
    timer->target = target;
    timer->askedMs = intervalMs;
    timer->intervalNs = ScaledInterval(intervalMs);
    // Set again from inside its own tick: the next tick is due one interval
    // after this one was due, whatever the tick's work cost.
    const std::size_t index = static_cast<std::size_t>(timer - timers_.data());
    const int64_t from = firing_ && *firing_ == index ? firingDue_ : now;
    timer->due = from + timer->intervalNs;
    if (timer->due < now) timer->due = now + timer->intervalNs;  // too late for this frame: start afresh
    Arm(*timer);
    return id != 0 ? id : 1;
}

bool QtControlSite::KillTimer(HWND window, uintptr_t id) {
    Timer* const timer = FindTimer(window, id);
    if (timer == nullptr || !timer->target) return false;
    frameClock_.Cancel(timer->slot);
    timer->target = nullptr;
    return true;
}

void QtControlSite::Arm(Timer& timer) {
    // The thread's clock wakes on the steady clock; a replaced clock's due
    // time is as far ahead of it as it is ahead of that clock's now.
    const int64_t ahead = std::max<int64_t>(timer.due - Now(), 0);
    frameClock_.Schedule(timer.slot, SteadyNs() + ahead);
}

void QtControlSite::Fire(std::size_t index, int64_t early, std::optional<int64_t> wokenAt) {
    const InControl inside(view_);
    if (index >= timers_.size() || !timers_[index].target) return;
    const int64_t now = wokenAt && steadyClock_ ? *wokenAt : Now();
    if (now + early < timers_[index].due) {  // woken before its time (a clock of its own, a rounding): wait on
        Arm(timers_[index]);
        return;
    }
    // The tick may add timers to the list, which moves it: the timer is
    // found by its place from here on.
    const Timer& timer = timers_[index];
    TimerTarget* const target = timer.target;
    const HWND window = timer.window;
    const uintptr_t id = timer.id;
    const int64_t due = timer.due;
    firing_ = index;
    firingDue_ = due;
    Guarded("Timer", [&] { target->OnTimer(window, WM_TIMER, id, static_cast<uint32_t>(now / kNsPerMs)); });
    firing_.reset();
    // A window timer runs on until it is killed: one that the tick neither
    // killed nor set again is due one interval later.
    Timer& after = timers_[index];
    if (after.target && after.due == due) {
        after.due = due + after.intervalNs;
        if (after.due < Now()) after.due = Now() + after.intervalNs;
        Arm(after);
    }
}

void QtControlSite::runDueTimers() {
    ++wakeupCount;
    for (;;) {
        std::optional<std::size_t> next;
        for (std::size_t i = 0; i < timers_.size(); ++i) {
            const Timer& t = timers_[i];
            if (t.target && t.due <= Now() && (!next || t.due < timers_[*next].due)) next = i;
        }
        if (!next) return;
        Fire(*next);
    }
}

std::optional<int64_t> QtControlSite::dueTime(HWND window, uintptr_t id) const {
    const Timer* const timer = FindTimer(window, id);
    if (timer == nullptr || !timer->target) return std::nullopt;
    return timer->due;
}

std::size_t QtControlSite::armedTimers() const {
    return static_cast<std::size_t>(
        std::count_if(timers_.cbegin(), timers_.cend(), [](const Timer& t) { return t.target != nullptr; }));
}

// ---- Asynchronous reads ----
//
// Reads go through QNetworkAccessManager (http, https and file URLs, and
// absolute paths as file URLs) on the reading thread (NetworkRead), and
// through QFile for Qt resources. The network is always asked first; with
// the offline option a transport failure falls back to the last complete copy
// of the same URL this process downloaded. The bytes go into the read's one
// buffer as they arrive (BoundedRead) and never past the read limit: a
// download announcing more fails at once, one sending more fails when it gets
// there. Progress and completion arrive on the UI thread. A failure is
// reported as progress with the error status, and no completion follows.
// Every step runs between the view's enterControl() and leaveControl().

void QtControlSite::AsyncRead(const std::string& target, int asyncType, const std::string& propertyName,
                              int options) {
    if (asyncType != vbAsyncTypeByteArray) RaiseCannotRead(target);
    const QUrl url = ReadableUrl(target);
    if (url.isEmpty()) RaiseCannotRead(target);

    CancelAsyncRead(propertyName);  // a read under the same name replaces the one before
    static uint64_t serials = 0;
    auto read = std::make_unique<Read>(readLimit_, ++serials);
    Read* const r = read.get();
    const uint64_t serial = r->serial;
    r->url = url.toEncoded();
    r->offlineFallback = (options & vbAsyncReadOfflineOperation) != 0;
    const std::string name = propertyName;
    if (url.scheme() == QLatin1String("qrc")) {
        // Resources are no network matter: read like a download, from the
        // event loop, as a file whose size is known.
        r->again = new QTimer(this);
        r->again->setSingleShot(true);
        connect(r->again, &QTimer::timeout, this, [this, name, serial] {
            const InControl inside(view_);
            PumpRead(name, serial);
        });
        r->resource = std::make_unique<QFile>(QLatin1Char(':') + url.path());
        reads_[name] = std::move(read);
        QTimer::singleShot(0, this, [this, name, serial] {
            const InControl inside(view_);
            Read* const found = FindRead(name, serial);
            if (!found) return;
            if (!found->resource->open(QIODevice::ReadOnly)) {
                FailRead(name, QStringLiteral("Cannot open %1: %2").arg(found->resource->fileName(),
                                                                        found->resource->errorString()));
                return;
            }
            if (!found->bytes.expect(found->resource->size())) {
                FailRead(name, TooLarge(found->bytes.limit()));
                return;
            }
            found->finished = true;
            PumpRead(name, serial);
        });
        return;
    }
    r->download = NetworkRead::Make(url, readLimit_);
    reads_[name] = std::move(read);
    connect(r->download, &NetworkRead::progress, this, [this, name, serial](qint64 received, qint64 total) {
        const InControl inside(view_);
        if (FindRead(name, serial)) ReadProgress(name, received, total);
    });
    connect(r->download, &NetworkRead::ended, this, [this, name, serial] {
        const InControl inside(view_);
        Read* const found = FindRead(name, serial);
        if (!found) return;
        switch (found->download->end()) {
            case NetworkRead::End::TooLarge: FailRead(name, TooLarge(found->bytes.limit())); return;
            case NetworkRead::End::Failed: FailRead(name, found->download->failure()); return;
            case NetworkRead::End::Complete: EndRead(name); return;
        }
    });
    r->download->start();
}

QtControlSite::Read* QtControlSite::FindRead(const std::string& propertyName, uint64_t serial) const {
    const auto it = reads_.find(propertyName);
    return it != reads_.end() && it->second->serial == serial ? it->second.get() : nullptr;
}

void QtControlSite::PumpRead(const std::string& propertyName, uint64_t serial) {
    Read* const r = FindRead(propertyName, serial);
    if (!r) return;
    switch (r->bytes.pump(*r->resource, r->finished)) {
        case BoundedRead::Step::More: r->again->start(0); return;
        case BoundedRead::Step::Later: r->again->start(1); return;
        case BoundedRead::Step::Waiting: return;
        case BoundedRead::Step::TooLarge: FailRead(propertyName, TooLarge(r->bytes.limit())); return;
        case BoundedRead::Step::Failed: FailRead(propertyName, r->bytes.error()); return;
        case BoundedRead::Step::End: break;
    }
    EndRead(propertyName);
}

void QtControlSite::cancelReads() {
    while (!reads_.empty()) CancelAsyncRead(reads_.begin()->first);
}

void QtControlSite::CancelAsyncRead(const std::string& propertyName) {
    const auto it = reads_.find(propertyName);
    if (it == reads_.end()) return;
    // The read ends with its record (a download on its own thread).
    const std::unique_ptr<Read> read = std::move(it->second);
    reads_.erase(it);
}

void QtControlSite::FailRead(const std::string& propertyName, const QString& why) {
    CancelAsyncRead(propertyName);
    ReportReadError(propertyName, why);
}

void QtControlSite::ReadProgress(const std::string& propertyName, qint64 received, qint64 total) {
    if (reads_.find(propertyName) == reads_.end()) return;
    view_.readProgress(received, total);
    AsyncProperty progress;
    progress.PropertyName = propertyName;
    progress.BytesRead = static_cast<long>(received);
    progress.StatusCode = kStatusDownloadingData;
    if (control_) Guarded("AsyncReadProgress", [&] { control_->AsyncReadProgress(progress); });
}

void QtControlSite::ReportReadError(const std::string& propertyName, const QString& why) {
    AsyncProperty progress;
    progress.PropertyName = propertyName;
    progress.StatusCode = vbAsyncStatusCodeError;
    progress.Status = why.toStdString();
    if (control_) Guarded("AsyncReadProgress", [&] { control_->AsyncReadProgress(progress); });
}

void QtControlSite::EndRead(const std::string& propertyName) {
    const auto it = reads_.find(propertyName);
    if (it == reads_.end()) return;
    const std::unique_ptr<Read> read = std::move(it->second);
    reads_.erase(it);
    NetworkRead* const download = read->download;
    if (!download) {
        Deliver(propertyName, read->bytes.take(), {});
        return;
    }
    const QNetworkReply::NetworkError error = download->error();
    if (error == QNetworkReply::NoError) {
        Deliver(propertyName, download->takeBytes(),
                download->finalUrl().scheme() != "file" ? read->url : QByteArray());
        return;
    }
    if (const QByteArray* cached = OfflineCache::Instance().Find(read->url);
        read->offlineFallback && IsNetworkFailure(error) && cached) {
        Deliver(propertyName, std::vector<uint8_t>(cached->begin(), cached->end()), {});
        return;
    }
    QString why = download->errorString();
    if (download->httpStatus() != 0) why += QStringLiteral(" (HTTP status %1)").arg(download->httpStatus());
    ReportReadError(propertyName, why);
}

void QtControlSite::Deliver(const std::string& propertyName, std::vector<uint8_t> bytes, const QByteArray& cacheUrl) {
    // The control takes the buffer over; the view keeps one copy (a saved
    // state writes it), which the offline cache shares.
    const QByteArray kept(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    if (!cacheUrl.isEmpty()) OfflineCache::Instance().Store(cacheUrl, kept);
    view_.readDelivered(kept);
    AsyncProperty done;
    done.PropertyName = propertyName;
    done.BytesRead = static_cast<long>(bytes.size());
    done.Value = std::move(bytes);
    done.StatusCode = kStatusEndDownloadData;
    if (control_) Guarded("AsyncReadComplete", [&] { control_->AsyncReadComplete(done); });
    view_.readConsumed();
}

}  // namespace anigif::platform
