#pragma once
/// @file
/// QtControlSite: the container of one hosted control inside a Qt program.
///
/// It is the host control object the control talks to (platform::ControlSite)
/// and it turns the container's notifications into the control's
/// (platform::HostedControl), for any control and any Qt view: a QWidget, a
/// QQuickItem. What differs between views (how the surface reaches the screen,
/// how the view takes a size, its cursor, its palette, the dialog parent of a
/// message box) goes through the View it is given; everything else lives here:
///
///     surface     a 32-bit top-down DIB section the size of the view, selected
///                 into a memory DC; surface() wraps its pixels as a QImage
///     units       pixels, twips (15 per pixel) and the container's units, which
///                 are twips
///     timers      window timers keyed by (window, id), on the thread's one
///                 frame clock; see "Timing" below
///     reads       asynchronous reads through QNetworkAccessManager (http, https,
///                 file URLs, absolute paths) on a reading thread, and of Qt
///                 resources, gathered as the bytes arrive into the buffer the
///                 control keeps, never past the read limit, without holding
///                 the event loop up
///     files       QFile, so ":/..." resource paths read like files
///
/// Timing. Each timer keeps the time it is due at, in nanoseconds of a
/// monotonic clock, and asks Qt for the whole milliseconds up to it. A timer
/// set again from inside its own tick (a player re-arming its frame timer) is
/// due one interval after the tick was due, not after the tick's work ended:
/// the work and Qt's lateness do not add up over the frames, and the sub-
/// millisecond parts of scaled intervals carry over. A timer set at any other
/// moment is due one interval from now. When a tick runs so late that the next
/// due time has passed too, the schedule starts afresh: the next tick is due
/// one interval after now, instead of the missed ticks firing in a burst. The
/// speed scales every interval (percent, 100 is as asked).
///
/// One clock for the thread. Every site on a thread shares one single-shot
/// Qt timer (Qt::PreciseTimer) that wakes at the earliest due time of all
/// their timers, and each wake-up ticks every timer due within that
/// millisecond, so that a window of many players takes one wake-up and one
/// window update per frame instead of one of each per player. A timer that
/// is not armed (a hidden or paused player) costs the clock nothing.
///
/// The clock can be replaced for tests (setClock); runDueTimers() then fires
/// what the replaced clock says is due, in due order, as Qt's wake-ups do.

#include <QByteArray>
#include <QColor>
#include <QCursor>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Gdi.h"
#include "platform/Host.h"

namespace anigif::platform {

/// The container of one hosted control inside a Qt view.
class QtControlSite final : public QObject, public ControlSite {
    Q_OBJECT
public:
    /// What the site needs of the view that shows the control.
    class View {
    public:
        virtual ~View() = default;
        /// The view's size now, in pixels: the control's inner size.
        virtual QSize viewSize() const = 0;
        /// The control's picture changed all over: show the surface, or the
        /// picture where the control has one (picture()), at the next update.
        virtual void presentSurface() = 0;
        /// The picture changed in this part of the surface: show it there. A
        /// view that cannot show a part shows everything.
        virtual void presentSurfacePart(const QRect& part) {
            static_cast<void>(part);
            presentSurface();
        }
        /// The control asks for this size. Returns true when the view took it
        /// and delivered containerResized() on the way; false when the view
        /// keeps its size (a layout owns it), and the site then tells the
        /// control itself.
        virtual bool requestSize(QSize size) = 0;
        /// The window the view sits in: timers of controls on one window share
        /// its handle.
        virtual QObject* formWindow() const = 0;
        virtual QColor backgroundColour() const = 0;  ///< what the surface is filled with
        /// The colour of a system colour index (the n of 0x800000nn).
        virtual QColor paletteColour(int systemColourIndex) const = 0;
        virtual bool viewEnabled() const = 0;  ///< whether the view takes input
        virtual void setViewEnabled(bool enabled) = 0;  ///< sets viewEnabled()
        virtual void setViewCursor(const std::optional<QCursor>& cursor) = 0;  ///< nothing: the default
        /// Shows a modal message; returns the button chosen (1: OK).
        virtual int messageBox(const QString& text, int flags, const QString& title) = 0;
        /// The control's change notice, by its bag name.
        virtual void propertyChanged(const std::string& name) = 0;
        /// The control's event, as ControlSite::RaiseEvent() delivers it.
        virtual void raiseEvent(int eventId, EventArgs& args) = 0;
        /// The site is about to call into the control on its own, from the
        /// event loop (a timer's tick, a read's progress or end), and is done
        /// with it: whatever the view's handlers would do in between can wait
        /// for leaveControl(), when nothing of the control or the site is
        /// running any more. Nested calls nest.
        virtual void enterControl() {}
        /// The site is done with the control (see enterControl()).
        virtual void leaveControl() {}
        /// A remote read made progress; total is -1 when unknown.
        virtual void readProgress(qint64 received, qint64 total) = 0;
        /// A remote read delivered these bytes: the control gets them after
        /// readDelivered() and has dealt with them before readConsumed().
        virtual void readDelivered(const QByteArray& bytes) = 0;
        /// The control has dealt with the delivered bytes.
        virtual void readConsumed() = 0;
    };

    /// A site showing its control through `view`, which must outlive it.
    explicit QtControlSite(View& view, QObject* parent = nullptr);
    ~QtControlSite() override;
    QtControlSite(const QtControlSite&) = delete;
    QtControlSite& operator=(const QtControlSite&) = delete;

    /// The control that lives here; notifications go to it from now on.
    void attach(HostedControl& control) { control_ = &control; }
    /// Ends every read and timer and forgets the control (before it is destroyed).
    void detach();

    /// @name Switches
    /// @{
    void setUserMode(bool runTime) { userMode_ = runTime; }  ///< false: in a form designer
    /// Percent of the asked speed; intervals are scaled by 100 / percent.
    /// Values below 1 are refused (false).
    /// The tick on its way is re-timed at once: due the new interval after
    /// the frame on show came (at once when that has passed).
    bool setSpeed(int percent);
    int speed() const { return speed_; }  ///< percent
    /// The cursor shape a pointer code shows: 0 (the view's default) the
    /// arrow, 99 (the custom picture) Qt::BitmapCursor.
    static Qt::CursorShape pointerShape(int16_t pointer);
    /// The pointer code that shows a shape; -1 for a shape no code shows.
    /// The arrow is the default (0), the shape codes 5 and 15 share is 5.
    static int16_t pointerCode(Qt::CursorShape shape);
    /// The most bytes one read takes (kLargestGifStream by default, never
    /// more): a source announcing more fails at once, one delivering more
    /// fails when it gets there.
    void setReadLimit(qint64 bytes);
    qint64 readLimit() const { return readLimit_; }  ///< bytes
    /// Ends every read in flight; none of them delivers anything afterwards.
    void cancelReads();
    /// @}

    /// @name The container's side
    /// @{

    /// The view has this size now: the surface follows and the control hears
    /// of it (its resize notification).
    void containerResized(QSize size);
    /// The view shows the control again (an expose): the surface is filled
    /// with the background and painted by the control.
    void paintControl();
    /// The surface's pixels (no copy); null when the surface is empty.
    QImage surface() const;
    /// The control's picture as the view shows it where it has one.
    struct Shown {
        QImage image;         ///< the pixels (no copy; premultiplied, read as RGB32 when opaque) at the top-left corner
        bool opaque = false;  ///< every pixel opaque: no background under it
    };
    /// The control's picture, brought up to the frame on show; a null image
    /// when the surface shows the control's paint instead (scaled, design
    /// time, nothing loaded).
    Shown picture() const;
    /// The same pixels as the control hands them over, without a QImage
    /// around them: what a paint that writes them itself takes. No bits when
    /// picture() would be null.
    PicturePixels picturePixels() const;
    /// The control's picture written into pixels the view keeps (the
    /// control's PresentPicture()): false, with nothing written, where only
    /// picturePixels() or the surface can give it.
    bool presentPicture(const FramePixels& target);
    QSize surfaceSize() const { return {surfaceWidth_, surfaceHeight_}; }  ///< pixels
    /// Counts the wake-ups of this thread's timers (the frame clock's, and
    /// runDueTimers()): the ticks of one wake-up see the same count.
    static uint64_t wakeups();
    /// @}

    /// @name Timing, for tests
    /// @{

    /// Monotonic nanoseconds; the default is the steady clock.
    void setClock(std::function<int64_t()> nowNs);
    /// Fires the timers the clock says are due, in order of due time.
    void runDueTimers();
    /// When the timer under this key is due, in the clock's nanoseconds.
    std::optional<int64_t> dueTime(HWND window, uintptr_t id) const;
    std::size_t armedTimers() const;  ///< how many timers are armed
    /// @}

    /// True while one of the control's timers ticks, from the frame clock
    /// or from runDueTimers(): a repaint meanwhile is the control's own doing.
    bool ticking() const { return firing_.has_value(); }

    // ControlSite, as documented there, on the view and Qt's services.
    bool UserMode() const override { return userMode_; }
    HDC hDC() override { return surfaceDc_; }
    float ScaleWidth() const override { return static_cast<float>(std::max(view_.viewSize().width(), 0)); }
    float ScaleHeight() const override { return static_cast<float>(std::max(view_.viewSize().height(), 0)); }
    float ScaleX(float value, int fromUnit, int toUnit) const override;
    float ScaleY(float value, int fromUnit, int toUnit) const override;
    void Size(float widthTwips, float heightTwips) override;
    void Repaint(const RepaintRequest& request) override;
    void Refresh() override;  ///< the container's repaint of everything, at the view's size
    bool ShowsPicture() const override { return true; }
    HWND ParentHwnd() const override;
    bool Enabled() const override { return view_.viewEnabled(); }
    void SetEnabled(bool value) override { view_.setViewEnabled(value); }
    int16_t MousePointer() const override { return pointer_; }
    void SetMousePointer(int16_t value) override;
    PicturePtr MouseIcon() const override { return mouseIcon_; }
    void SetMouseIcon(PicturePtr value) override;
    void SetDrawStyle(int style) override;
    void SetForeColor(uint32_t colour) override;
    void PropertyChanged(const std::string& name) override { view_.propertyChanged(name); }
    void RaiseEvent(int eventId, EventArgs& args) override { view_.raiseEvent(eventId, args); }
    void AsyncRead(const std::string& target, int asyncType, const std::string& propertyName,
                   int options) override;
    void CancelAsyncRead(const std::string& propertyName) override;
    bool FileExists(const std::string& name) const override;
    std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& name) const override;
    int MsgBox(const std::string& text, int flags, const std::string& title) override;
    uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t intervalMs, TimerTarget* target) override;
    bool KillTimer(HWND window, uintptr_t id) override;

private:
    struct Timer {
        HWND window = 0;                 // the window and id that name it
        uintptr_t id = 0;
        TimerTarget* target = nullptr;   // null: killed
        uint32_t askedMs = 0;            // as set, before the speed scales it
        int64_t intervalNs = 0;          // scaled
        int64_t due = 0;                 // clock nanoseconds
        uint32_t slot = 0;               // its place on the thread's clock, for as long as the site lives
    };
    struct Read;  // one read in flight (QtControlSite.cpp)
    class Clock;  // the thread's frame clock
    friend class Clock;

    int64_t Now() const;
    int64_t ScaledInterval(uint32_t intervalMs) const;
    // The timer under (window, id), or none; a site has a timer or two, so a
    // look along the list is the quickest way there.
    Timer* FindTimer(HWND window, uintptr_t id);
    const Timer* FindTimer(HWND window, uintptr_t id) const;
    void Arm(Timer& timer);
    // Ticks the timer if it is due, or due within `early` nanoseconds (the
    // clock's batch of one wake-up); otherwise arms it again.
    // `wokenAt`: the steady time of the thread clock's wake-up that fires it,
    // so that every timer of one wake-up ticks at one time; without it (or
    // with a clock of a test's own) the site's clock is read.
    void Fire(std::size_t index, int64_t early = 0, std::optional<int64_t> wokenAt = std::nullopt);
    bool RecreateSurface(QSize size);  // true when it made a new one
    void ReleaseSurface();
    void FillBackground();
    void FillBackground(const RECT& part);
    void UpdatePen();
    void ApplyCursor();
    void DeliverResize();
    Read* FindRead(const std::string& propertyName, uint64_t serial) const;
    void PumpRead(const std::string& propertyName, uint64_t serial);
    void EndRead(const std::string& propertyName);
    void FailRead(const std::string& propertyName, const QString& why);
    void ReadProgress(const std::string& propertyName, qint64 received, qint64 total);
    void ReportReadError(const std::string& propertyName, const QString& why);
    void Deliver(const std::string& propertyName, std::vector<uint8_t> bytes, const QByteArray& cacheUrl);

    View& view_;
    HostedControl* control_ = nullptr;
    bool userMode_ = true;
    int speed_ = 100;

    HDC surfaceDc_ = 0;
    HBITMAP surfaceBitmap_ = 0;
    HGDIOBJ surfaceOldBitmap_ = 0;
    HPEN pen_ = 0;
    HGDIOBJ oldPen_ = 0;
    HBRUSH brush_ = 0;  // the background, kept while its colour holds
    COLORREF brushColour_ = 0;
    uint32_t* surfaceBits_ = nullptr;
    int surfaceWidth_ = 0;
    int surfaceHeight_ = 0;
    unsigned resizes_ = 0;  // lets Size() tell whether the view delivered one

    int16_t pointer_ = 0;
    PicturePtr mouseIcon_;
    int drawStyle_ = 0;
    uint32_t foreColor_ = 0;

    std::function<int64_t()> clock_;
    bool steadyClock_ = true;  // clock_ is the steady clock the thread's clock wakes on
    Clock& frameClock_;
    // Never shortened while the site lives: the clock finds a timer by its
    // place here.
    std::vector<Timer> timers_;
    // The tick under way: its timer's place in timers_ and the time it was due at.
    std::optional<std::size_t> firing_;
    int64_t firingDue_ = 0;

    std::map<std::string, std::unique_ptr<Read>> reads_;
    qint64 readLimit_;
};

}  // namespace anigif::platform
