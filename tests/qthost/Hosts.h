#pragma once
// The two Qt faces of the player behind one interface, for tests that hold
// them to the same rules: AniGifWidget shown as a window, and AnimatedGif
// (AniGifItem) in a QQuickWindow. Each names its calls and its signals by
// what they do; a face without a call says so (hasLoadDevice()).
//
// The player's timers run on a virtual clock the test advances; reads and
// paints run on the real event loop.

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

namespace anigif {
class AniGifWidget;
class AniGifItem;
class QtPlayer;
namespace platform {
class QtControlSite;
}
}  // namespace anigif

namespace anigif::qthosttest {

// What the tests reach behind a face.
struct Peer {
    static QtPlayer& core(AniGifWidget& widget);
    static QtPlayer& core(AniGifItem& item);
    static void complete(AniGifItem& item);  // as the QML engine would, after creating it
    static int keptFrames(const AniGifItem& item);  // frames whose pictures the item keeps
};

enum class Signal {
    FrameChanged,
    StateChanged,
    Finished,
    LoopsEnded,
    Error,
    AnimationChanged,
    SettingChanged,
    DownloadProgress,
    RemoteLoadComplete,
    RemoteLoadFailure,
    Clicked,
    MousePressed,
    MouseReleased,
};
const char* Name(Signal signal);

class Host {
public:
    virtual ~Host() = default;
    virtual const char* name() const = 0;

    // The widget or the item; null once it is gone (deleteLater).
    virtual QObject* object() const = 0;
    bool alive() const { return object() != nullptr; }
    QtPlayer& core() const;
    platform::QtControlSite& site() const;

    // ---- Calls ----
    virtual bool loadData(const QByteArray& gif) = 0;
    virtual void loadFile(const QString& path) = 0;  // the item: a file URL as its source
    virtual void setSource(const QUrl& source) = 0;
    virtual void loadUrl(const QUrl& url) = 0;       // the item: the URL as its source
    virtual bool loadDevice(QIODevice* device) = 0;  // the widget only
    virtual void clear() = 0;                        // the item: an empty source
    virtual QByteArray savedState() const = 0;
    virtual void setSavedState(const QByteArray& state) = 0;
    virtual int action() const = 0;
    virtual void setAction(int action) = 0;
    virtual void stop() = 0;
    virtual int speed() const = 0;
    virtual void setSpeed(int percent) = 0;
    virtual int stretch() const = 0;
    virtual void setStretch(int mode) = 0;
    virtual int mirrored() const = 0;
    virtual void setMirrored(int style) = 0;
    virtual void setLoops(int loops) = 0;
    virtual QSize size() const = 0;
    virtual void resize(QSize size) = 0;
    virtual bool jumpToFrame(int frame) = 0;
    virtual int frameCount() const = 0;
    virtual int currentFrame() const = 0;
    virtual QSize imageSize() const = 0;
    virtual void deleteLater() = 0;
    // A left click in the middle of the face: press, then release.
    virtual void click() = 0;
    virtual bool hasLoadDevice() const = 0;

    // ---- Signals ----
    // Calls f on each emission (directly, as a handler runs); the connection
    // goes with the face.
    virtual void on(Signal signal, std::function<void()> f) = 0;
    // The reason of each error().
    virtual void onError(std::function<void(const QString&)> f) = 0;
};

std::unique_ptr<Host> MakeWidgetHost();
std::unique_ptr<Host> MakeItemHost();
std::unique_ptr<Host> MakeHost(const char* name);  // "widget" or "item"

// The player's clock under the test's hand: its timers are due on it, and an
// advance fires what falls due, as Qt's wake-ups would.
class VirtualClock {
public:
    explicit VirtualClock(Host& host);
    ~VirtualClock();
    void advanceMs(double ms);
    int64_t now() const { return now_; }

private:
    QPointer<QObject> face_;
    platform::QtControlSite* site_;
    int64_t now_ = 1'000'000'000;
};

// Runs the event loop until cond holds or the limit passes (these tests wait
// for events, they never time anything).
bool WaitFor(const std::function<bool()>& cond, int limitMs = 20000);

// GIF streams: n full frames of w x h, each a solid colour of its own, 100 ms
// each, played `loops` times (0: without end).
QByteArray SolidGif(int w, int h, int frames, int loops = 0);

// A sequential device over bytes in memory that gives them a few at a time,
// as a pipe or a socket would, and signals readyRead() as they come.
class TrickleDevice : public QIODevice {
public:
    TrickleDevice(QByteArray bytes, int piece, int everyMs, QObject* parent = nullptr);
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray bytes_;
    qint64 released_ = 0;  // bytes made available so far
    qint64 read_ = 0;
    int piece_;
};

}  // namespace anigif::qthosttest
