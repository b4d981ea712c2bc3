/*
 * Drives an AniGifWidget or an AniGifItem through one abstract Host, so a test can load, play,
 * resize and click either without knowing which it holds. Each concrete host builds its face,
 * waits until the window is exposed, then forwards calls to it and hooks callbacks to its signals.
 * Peer structs reach the private player core, and through it the control site whose time source
 * VirtualClock replaces. Once a clock is attached, player timers run when a test advances it,
 * while exposure waits and TrickleDevice need the real event loop. A host must outlive the use of
 * its face, and calls that forward to the face need it alive.
 */
#include "tests/qthost/Hosts.h"

#include "tests/support/QtWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

#include "platform/qt/QtControlSite.h"
#include "qt/AniGifWidget.h"
#include "qt/QtPlayer.h"
#include "qt/qml/AniGifItem.h"
#include "tests/support/GifWriter.h"

namespace anigif {

// The faces' own test peers (friends of the widget and the item).
struct AniGifWidgetTestPeer {
    // Returns a reference into the widget's own core_, so it is valid no longer than the widget.
    static QtPlayer& core(AniGifWidget& widget) { return *widget.core_; }
};

struct AniGifItemTestPeer {
    static QtPlayer& core(AniGifItem& item) { return *item.core_; }
    // The order is the QML parser protocol: classBegin() comes before property setup ends,
    // componentComplete() after it. An item created from C++ gets neither call by itself.
    static void complete(AniGifItem& item) {
        item.classBegin();
        item.componentComplete();
    }
    // Counts entries that hold a picture, not the length of frames_. With three entries of which
    // one has a null picture, the result is 2.
    static int keptFrames(const AniGifItem& item) {
        return static_cast<int>(std::count_if(item.frames_.begin(), item.frames_.end(),
                                              [](const AniGifItem::Frame& f) { return !f.picture.isNull(); }));
    }
};

}  // namespace anigif

namespace anigif::qthosttest {

// Peer forwards to the two structs above because friendship is granted to those names in namespace
// anigif, not to this test namespace.
QtPlayer& Peer::core(AniGifWidget& widget) { return AniGifWidgetTestPeer::core(widget); }
QtPlayer& Peer::core(AniGifItem& item) { return AniGifItemTestPeer::core(item); }
void Peer::complete(AniGifItem& item) { AniGifItemTestPeer::complete(item); }
int Peer::keptFrames(const AniGifItem& item) { return AniGifItemTestPeer::keptFrames(item); }

// Returns string literals, so the pointer stays valid for the whole run. The switch has no
// default, and "?" is reached just for a value outside the enumerators.
const char* Name(Signal signal) {
    switch (signal) {
        case Signal::FrameChanged: return "frameChanged";
        case Signal::StateChanged: return "stateChanged";
        case Signal::Finished: return "finished";
        case Signal::LoopsEnded: return "loopsEnded";
        case Signal::Error: return "error";
        case Signal::AnimationChanged: return "animationChanged";
        case Signal::SettingChanged: return "settingChanged";
        case Signal::DownloadProgress: return "downloadProgress";
        case Signal::RemoteLoadComplete: return "remoteLoadComplete";
        case Signal::RemoteLoadFailure: return "remoteLoadFailure";
        case Signal::Clicked: return "clicked";
        case Signal::MousePressed: return "mousePressed";
        case Signal::MouseReleased: return "mouseReleased";
    }
    return "?";
}

namespace {

// Showing a window merely requests it; exposure arrives later through the event loop. This spins
// the loop for up to 20 seconds and returns false if the window never got exposed.
bool ShowAndExpose(QWindow* window) {
    window->show();
    return QTest::qWaitForWindowExposed(window, 20000);
}

// ---- The widget ----

class WidgetHost final : public Host {
public:
    // The widget has no parent, so this host owns it. It is sized before it is shown, and a failed
    // exposure throws rather than leaving tests to run against a window that never paints.
    WidgetHost() : w_(new AniGifWidget) {
        w_->resize(48, 40);
        w_->show();
        if (!QTest::qWaitForWindowExposed(w_.data(), 20000)) throw std::runtime_error("the widget is not shown");
    }
    // If deleteLater() has already taken effect, the QPointer is null and the delete does nothing,
    // so the widget is not destroyed twice.
    ~WidgetHost() override { delete w_.data(); }
    const char* name() const override { return "widget"; }
    QObject* object() const override { return w_.data(); }

    // This and the forwards below dereference w_ without a check; a test that has called
    // deleteLater() must ask alive() first.
    bool loadData(const QByteArray& gif) override { return w_->loadData(gif); }
    void loadFile(const QString& path) override { w_->loadFile(path); }
    void setSource(const QUrl& source) override { w_->setSource(source); }
    void loadUrl(const QUrl& url) override { w_->loadUrl(url); }
    bool loadDevice(QIODevice* device) override { return w_->loadDevice(device); }
    void clear() override { w_->clear(); }
    QByteArray savedState() const override { return w_->savedState(); }
    void setSavedState(const QByteArray& state) override { w_->setSavedState(state); }
    int action() const override { return w_->action(); }
    // The plain int is cast to the widget's enum with no range check here, which lets one test
    // pass the same number to both faces.
    void setAction(int action) override { w_->setAction(static_cast<AniGifWidget::Action>(action)); }
    void stop() override { w_->stop(); }
    int speed() const override { return w_->speed(); }
    void setSpeed(int percent) override { w_->setSpeed(percent); }
    int stretch() const override { return w_->stretch(); }
    void setStretch(int mode) override { w_->setStretch(static_cast<AniGifWidget::Stretch>(mode)); }
    int mirrored() const override { return w_->mirrored(); }
    void setMirrored(int style) override { w_->setMirrored(static_cast<AniGifWidget::Mirrored>(style)); }
    void setLoops(int loops) override { w_->setLoops(loops); }
    QSize size() const override { return w_->size(); }
    void resize(QSize size) override { w_->resize(size); }
    bool jumpToFrame(int frame) override { return w_->jumpToFrame(frame); }
    int frameCount() const override { return w_->frameCount(); }
    int currentFrame() const override { return w_->currentFrameNumber(); }
    QSize imageSize() const override { return w_->imageSize(); }
    void deleteLater() override { w_->deleteLater(); }
    // The point is in the widget's own coordinates: for a 48 x 40 widget QRect::center() gives
    // (23, 19).
    void click() override { QTest::mouseClick(w_.data(), Qt::LeftButton, {}, w_->rect().center()); }
    bool hasLoadDevice() const override { return true; }

    // The callback takes no arguments, so one lambda fits signals of differing signatures, whose
    // arguments Qt drops. The widget is both sender and context, so destroying it also breaks the
    // connection.
    void on(Signal signal, std::function<void()> f) override {
        AniGifWidget* const w = w_.data();
        auto call = [f] { f(); };
        switch (signal) {
            case Signal::FrameChanged: QObject::connect(w, &AniGifWidget::frameChanged, w, call); break;
            case Signal::StateChanged: QObject::connect(w, &AniGifWidget::stateChanged, w, call); break;
            case Signal::Finished: QObject::connect(w, &AniGifWidget::finished, w, call); break;
            case Signal::LoopsEnded: QObject::connect(w, &AniGifWidget::loopsEnded, w, call); break;
            case Signal::Error: QObject::connect(w, &AniGifWidget::error, w, call); break;
            case Signal::AnimationChanged: QObject::connect(w, &AniGifWidget::animationChanged, w, call); break;
            case Signal::SettingChanged: QObject::connect(w, &AniGifWidget::settingChanged, w, call); break;
            case Signal::DownloadProgress: QObject::connect(w, &AniGifWidget::downloadProgress, w, call); break;
            case Signal::RemoteLoadComplete:
                // An explicit direct connection runs the callback inside the emission itself, in
                // the emitting thread, before the emitter continues.
                QObject::connect(w, &AniGifWidget::remoteLoadComplete, w, call, Qt::DirectConnection);
                break;
            case Signal::RemoteLoadFailure: QObject::connect(w, &AniGifWidget::remoteLoadFailure, w, call); break;
            case Signal::Clicked: QObject::connect(w, &AniGifWidget::clicked, w, call); break;
            case Signal::MousePressed: QObject::connect(w, &AniGifWidget::mousePressed, w, call); break;
            case Signal::MouseReleased: QObject::connect(w, &AniGifWidget::mouseReleased, w, call); break;
        }
    }
    void onError(std::function<void(const QString&)> f) override {
        QObject::connect(w_.data(), &AniGifWidget::error, w_.data(), [f](const QString& why) { f(why); });
    }

private:
    // Becomes null by itself when the widget is destroyed, which is what makes object() and
    // alive() truthful after deleteLater().
    QPointer<AniGifWidget> w_;
};

// ---- The item ----

class ItemHost final : public Host {
public:
    // The item is parented to the window's content item and given its size before completion, so
    // it is complete by the time the window is first exposed. It covers 48 x 40 of the 64 x 64
    // scene, from the top left corner, leaving a margin to the right and below.
    ItemHost() : window_(std::make_unique<QQuickWindow>()) {
        window_->resize(64, 64);
        item_ = new AniGifItem(window_->contentItem());
        item_->setSize(QSizeF(48, 40));
        Peer::complete(*item_);
        if (!ShowAndExpose(window_.get())) throw std::runtime_error("the window is not shown");
    }
    // The item goes first, while its window still exists. Had the window gone first, it would have
    // taken the item along as a child of its content item.
    ~ItemHost() override {
        delete item_.data();
        window_.reset();
    }
    const char* name() const override { return "item"; }
    QObject* object() const override { return item_.data(); }

    bool loadData(const QByteArray& gif) override { return item_->loadData(gif); }
    void loadFile(const QString& path) override { item_->setSource(QUrl::fromLocalFile(path)); }
    void setSource(const QUrl& source) override { item_->setSource(source); }
    void loadUrl(const QUrl& url) override { item_->setSource(url); }
    // Leaves the device untouched and reports failure; tests consult hasLoadDevice() before
    // relying on this call.
    bool loadDevice(QIODevice*) override { return false; }
    void clear() override { item_->setSource(QUrl()); }
    QByteArray savedState() const override { return item_->savedState(); }
    void setSavedState(const QByteArray& state) override { item_->setSavedState(state); }
    int action() const override { return item_->action(); }
    void setAction(int action) override { item_->setAction(static_cast<AniGifItem::Action>(action)); }
    void stop() override { item_->stop(); }
    int speed() const override { return item_->speed(); }
    void setSpeed(int percent) override { item_->setSpeed(percent); }
    int stretch() const override { return item_->stretch(); }
    void setStretch(int mode) override { item_->setStretch(static_cast<AniGifItem::Stretch>(mode)); }
    int mirrored() const override { return item_->mirrored(); }
    void setMirrored(int style) override { item_->setMirrored(static_cast<AniGifItem::Mirrored>(style)); }
    void setLoops(int loops) override { item_->setLoops(loops); }
    // The item's size is in floating point, and toSize() rounds it to whole pixels, so fractional
    // sizes do not survive a round trip.
    QSize size() const override { return item_->size().toSize(); }
    void resize(QSize size) override { item_->setSize(QSizeF(size)); }
    bool jumpToFrame(int frame) override { return item_->jumpToFrame(frame); }
    int frameCount() const override { return item_->frameCount(); }
    int currentFrame() const override { return item_->currentFrame(); }
    QSize imageSize() const override { return item_->imageSize(); }
    void deleteLater() override { item_->deleteLater(); }
    // Mouse events go to the window, so the item's centre is first mapped to scene coordinates.
    // For a 48 x 40 item at the origin that is (24, 20), and the scene then delivers the click to
    // the item.
    void click() override {
        const QPoint at = item_->mapToScene(QPointF(item_->width() / 2, item_->height() / 2)).toPoint();
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, at);
    }
    bool hasLoadDevice() const override { return false; }

    // Mirrors the widget's version: signal arguments are dropped, and the item serves as context
    // so that its destruction ends the connection.
    void on(Signal signal, std::function<void()> f) override {
        AniGifItem* const i = item_.data();
        auto call = [f] { f(); };
        switch (signal) {
            case Signal::FrameChanged: QObject::connect(i, &AniGifItem::frameChanged, i, call); break;
            case Signal::StateChanged: QObject::connect(i, &AniGifItem::stateChanged, i, call); break;
            case Signal::Finished: QObject::connect(i, &AniGifItem::finished, i, call); break;
            case Signal::LoopsEnded: QObject::connect(i, &AniGifItem::loopsEnded, i, call); break;
            case Signal::Error: QObject::connect(i, &AniGifItem::error, i, call); break;
            case Signal::AnimationChanged: QObject::connect(i, &AniGifItem::animationChanged, i, call); break;
            case Signal::SettingChanged: QObject::connect(i, &AniGifItem::settingChanged, i, call); break;
            case Signal::DownloadProgress: QObject::connect(i, &AniGifItem::downloadProgress, i, call); break;
            case Signal::RemoteLoadComplete: QObject::connect(i, &AniGifItem::remoteLoadComplete, i, call); break;
            case Signal::RemoteLoadFailure: QObject::connect(i, &AniGifItem::remoteLoadFailure, i, call); break;
            case Signal::Clicked: QObject::connect(i, &AniGifItem::clicked, i, call); break;
            case Signal::MousePressed: QObject::connect(i, &AniGifItem::mousePressed, i, call); break;
            case Signal::MouseReleased: QObject::connect(i, &AniGifItem::mouseReleased, i, call); break;
        }
    }
    void onError(std::function<void(const QString&)> f) override {
        QObject::connect(item_.data(), &AniGifItem::error, item_.data(), [f](const QString& why) { f(why); });
    }

private:
    std::unique_ptr<QQuickWindow> window_;
    QPointer<AniGifItem> item_;
};

}  // namespace

// Tries the widget first and otherwise takes the face for an item. The face must be alive, since a
// null object() makes both casts yield null.
QtPlayer& Host::core() const {
    if (auto* w = qobject_cast<AniGifWidget*>(object())) return Peer::core(*w);
    return Peer::core(*qobject_cast<AniGifItem*>(object()));
}

platform::QtControlSite& Host::site() const { return core().site(); }

std::unique_ptr<Host> MakeWidgetHost() { return std::make_unique<WidgetHost>(); }
std::unique_ptr<Host> MakeItemHost() { return std::make_unique<ItemHost>(); }
// Compares contents, not pointers. A name other than "item" gives the widget, so a misspelt one
// does too.
std::unique_ptr<Host> MakeHost(const char* name) {
    return std::string_view(name) == "item" ? MakeItemHost() : MakeWidgetHost();
}

// ---- The clock ----

VirtualClock::VirtualClock(Host& host) : face_(host.object()), site_(&host.site()) {
    // The lambda captures this, so the clock must stay at one address for as long as the site may
    // ask it for the time.
    site_->setClock([this] { return now_; });
}

VirtualClock::~VirtualClock() {
    // The site is reached through the face, so a null face_ means site_ may dangle and must not be
    // touched. Otherwise the lambda is taken back before now_ disappears.
    if (face_) site_->setClock(nullptr);
}

void VirtualClock::advanceMs(double ms) {
    // Time is kept in nanoseconds: 100 ms adds 100,000,000, and 0.5 ms adds 500,000. Anything
    // finer than a nanosecond is cut off.
    now_ += static_cast<int64_t>(ms * 1e6);
    // The time has already moved by the full step, so a timer that fires here reads the end of the
    // advance, not the moment it fell due.
    if (face_) site_->runDueTimers();
}

bool WaitFor(const std::function<bool()>& cond, int limitMs) { return support::WaitFor(cond, limitMs, 2); }

// ---- Streams ----

QByteArray SolidGif(int w, int h, int frames, int loops) {
    support::GifPlan plan;
    plan.globalTable = support::DistinctTable(8);
    plan.loops = loops;
    for (int k = 0; k < frames; ++k) {
        // The colour index wraps at the table's eight entries: frame 7 uses entry 7 and frame 8
        // uses entry 0 again. Neighbouring frames therefore still differ in index.
        support::FramePlan f = support::MakeFrame(0, 0, w, h, [k](int, int) { return static_cast<uint8_t>(k % 8); });
        f.delayCs = 10;
        plan.frames.push_back(f);
    }
    const std::vector<uint8_t> bytes = support::WriteGif(plan);
    // This constructor copies the bytes, so the result does not depend on the local vector.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

TrickleDevice::TrickleDevice(QByteArray bytes, int piece, int everyMs, QObject* parent)
    : QIODevice(parent), bytes_(std::move(bytes)), piece_(piece) {
    // QIODevice refuses reads on a device that is not open, so it is opened here and callers can
    // pass it on at once.
    open(QIODevice::ReadOnly);
    // As a child of the device, the timer is destroyed with it. It runs on the real event loop, so
    // advancing a VirtualClock releases nothing.
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        // The cap keeps the last piece within the data: 10 bytes in pieces of 4 are released as 4,
        // 8, then 10. The count rises before readyRead(), so a slot that reads at once finds the
        // new bytes.
        released_ = std::min<qint64>(released_ + piece_, bytes_.size());
        emit readyRead();
        // The tick that releases the last byte also ends the stream. An empty array gets here on
        // the first tick.
        if (released_ == bytes_.size()) {
            timer->stop();
            emit readChannelFinished();
        }
    });
    timer->start(everyMs);
}

// Bytes that QIODevice has pulled into its own buffer already count in read_, so the base value
// adds them back. With 8 released, 8 read and 5 still buffered, the sum is 5.
qint64 TrickleDevice::bytesAvailable() const { return released_ - read_ + QIODevice::bytesAvailable(); }

qint64 TrickleDevice::readData(char* data, qint64 maxSize) {
    // For a sequential device, -1 means that nothing more will come, while 0 means nothing just
    // now. Running dry between ticks must therefore fall through and return 0, or a reader would
    // stop early.
    if (read_ == bytes_.size()) return -1;  // the end
    // Limits the read to what has been released: with 8 released and 6 read, a request for 100
    // bytes gets 2.
    const qint64 n = std::min(maxSize, released_ - read_);
    std::copy_n(bytes_.constData() + read_, n, data);
    read_ += n;
    return n;
}

}  // namespace anigif::qthosttest
