#pragma once
// QtPlayer: one ucAniGIF player in its QtControlSite, with the Qt-facing
// behaviour that the widget (AniGifWidget) and the QML item (AniGif's
// AnimatedGif) share: the loads and the reasons they fail, the signals that
// follow the player, jumps, the picture on show and the saved state. Each of
// them owns one and adds only what makes it a widget or an item (the Face).
//
// Settings and commands are the player's integer codes here; the widget and
// the item give them their enum types.
//
// Signals and the player's own code. Whatever the player reports while it is
// running (a frame painted, a setting changed, a mouse event, the loops used
// up, a download's end) is held back and emitted when the player and its site
// have returned to Qt: at the end of the call the widget or the item made
// (a load, a command, a setter), of the timer tick, of the read's step. A
// handler may therefore do anything with the player (load, clear, stop,
// resize, deleteLater) and nothing that was running uses what it released.
// Signals held back by a paint wait for the event loop (a paint is no place
// for a load). One signal is emitted at once, because its answer goes back:
// remoteLoadComplete, whose handler may cancel the load; a load its handler
// starts cancels the download's.

#include <QByteArray>
#include <QColor>
#include <QCursor>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/ByteStore.h"
#include "platform/qt/Guarded.h"

class QIODevice;

namespace anigif {

class ucAniGIF;
namespace platform {
class QtControlSite;
}

// The player's mouse vocabulary: buttons 1 left, 2 right, 4 middle; shift
// state 1 Shift, 2 Ctrl, 4 Alt.
int16_t PlayerButtons(Qt::MouseButtons buttons);
int16_t PlayerShift(Qt::KeyboardModifiers modifiers);

class QtPlayer final : public QObject {
    Q_OBJECT
public:
    // What makes the player a widget or an item.
    class Face {
    public:
        virtual ~Face() = default;
        virtual QSize faceSize() const = 0;
        // The surface has been painted: show it (now, or at the next frame of the scene).
        virtual void present() = 0;
        // Only this part of the surface has been painted: show that part.
        virtual void presentPart(const QRect& part) {
            static_cast<void>(part);
            present();
        }
        // The player asks for this size (see QtControlSite::View::requestSize).
        virtual bool takeSize(QSize size) = 0;
        virtual QObject* formWindow() const = 0;
        virtual QColor background() const = 0;
        virtual QColor paletteColour(int systemColourIndex) const = 0;
        virtual bool faceEnabled() const = 0;
        virtual void setFaceEnabled(bool enabled) = 0;
        virtual void setFaceCursor(const std::optional<QCursor>& cursor) = 0;
        virtual int messageBox(const QString& text, int flags, const QString& title) = 0;
        // A new frame is on show, just before the player's frameChanged(): a
        // face with a signal of its own for it emits it here, every frame,
        // without a second hop through the player's signal.
        virtual void frameShown(int frame) { static_cast<void>(frame); }
    };

    // While one lives the player's signals are held back (see the file's
    // notes); the outermost one emits them as it ends. Every call of the
    // widget or the item into the player runs inside one.
    class Entry {
    public:
        explicit Entry(QtPlayer& player) : player_(player) { player_.Enter(); }
        ~Entry() { player_.Leave(); }
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

    private:
        QtPlayer& player_;
    };

    explicit QtPlayer(Face& face, QObject* parent = nullptr);
    ~QtPlayer() override;
    QtPlayer(const QtPlayer&) = delete;
    QtPlayer& operator=(const QtPlayer&) = delete;

    ucAniGIF& player() { return *player_; }
    const ucAniGIF& player() const { return *player_; }
    platform::QtControlSite& site() { return *site_; }
    const platform::QtControlSite& site() const { return *site_; }

    // Runs f (a call into the player) inside an Entry, guarded; then notes
    // the play state. False when the player raised.
    template <typename F>
    bool run(const char* notification, F&& f) {
        Entry entry(*this);
        const bool ok = Guarded(notification, std::forward<F>(f));
        noteState();
        return ok;
    }

    // ---- Loads: each replaces the animation; false (and error()) when it cannot be shown ----
    // Every load, and clear(), first ends a read still in flight (loadUrl(),
    // a sequential loadDevice()): what it would deliver never arrives.
    bool loadFile(const QString& path);
    bool loadData(const QByteArray& gif);
    // A random-access device (a file, a buffer) is read at once and the
    // result is the load's. A sequential one (a socket, a pipe, a process) is
    // read from the event loop as its bytes come: true when that read began
    // (the animation on show stays meanwhile), and its end brings
    // animationChanged() with the new animation, or error().
    bool loadDevice(QIODevice* device);
    void loadUrl(const QUrl& url);
    void setSource(const QUrl& source);
    QUrl source() const { return source_; }
    void clear();
    // The most bytes a device or URL load takes (kLargestGifStream, which
    // is also the most it can be set to).
    qint64 inputLimit() const { return inputLimit_; }
    void setInputLimit(qint64 bytes);

    // ---- Commands ----
    void command(int action);
    bool jumpToFrame(int frame);
    bool setSpeed(int percent);

    // ---- The container's notifications ----
    void shown(bool spontaneous);
    void hidden(bool spontaneous);
    void resized(QSize size);
    // A paint the container asks for (an expose): the player paints its
    // surface. Called from inside a paint: what it reports waits for the event loop.
    void exposed();
    void mousePressed(QPointF at, int16_t button, int16_t shift, bool leftButton);
    void mouseMoved(QPointF at, int16_t buttons, int16_t shift);
    void mouseReleased(QPointF at, int16_t button, int16_t shift, bool leftButton, bool inside);

    // ---- What is on show ----
    int frameCount() const;
    int currentFrame() const;
    QSize imageSize() const;
    QImage currentImage() const;
    int nextFrameDelay() const;
    // The picture's part of the face when the face keeps its own size (the
    // last size the player asked for); invalid when the picture fills the face.
    QSize pictureSize() const { return pictureSize_; }
    void setPictureSize(QSize size) { pictureSize_ = size; }

    QByteArray savedState() const;
    void setSavedState(const QByteArray& base64);

    // Whether a command in progress shows its paints (a jump paints its steps unseen).
    bool quiet() const { return quiet_; }
    // Called by the face after a paint it shows: the frame on show may be new.
    void presented();
    // Called after any setting or command that may change the play state.
    void noteState();

signals:
    void frameChanged(int frame);
    void stateChanged(int state);
    void finished();
    void error(const QString& reason);
    void downloadProgress(qint64 received, qint64 total);
    void animationChanged();
    void settingChanged(const QString& name);
    void clicked();
    void mouseDown(short button, short shift, QPointF at);
    void mouseUp(short button, short shift, QPointF at);
    void mouseMove(short button, short shift, QPointF at);
    void loopsEnded();
    void remoteLoadComplete(float gifWidth, float gifHeight, bool& cancel);
    void remoteLoadFailure();

private:
    class View;
    class DeviceRead;
    friend class View;
    friend class DeviceRead;

    // A signal held back: a check of the frame and the play state (made when
    // it is emitted), one that is always emitted, or the outcome of a load,
    // which a later load started in between makes stale.
    struct Pending {
        enum Kind { Notice, Always, Outcome } kind;
        std::function<void()> signal;
        uint64_t load;
    };
    // Tells a run of signals whether this object has ended under it (a
    // handler that deletes the widget or the item): the destructor marks
    // every run under way on the thread. A pair of pointers on the stack,
    // where a QPointer would take the object's shared count each time.
    class Watch {
    public:
        explicit Watch(QtPlayer& p) : p_(&p), outer_(innermost_) { innermost_ = this; }
        ~Watch() { innermost_ = outer_; }
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        bool alive() const { return p_ != nullptr; }

    private:
        friend class QtPlayer;
        QtPlayer* p_;
        Watch* outer_;  // the run this one is nested in, of this player or another
        static thread_local Watch* innermost_;
    };

    void Enter() { ++depth_; }
    void Leave();
    void Post(Pending::Kind kind, std::function<void()> signal);
    bool Flush(std::vector<Pending>& items);  // false when this object has ended meanwhile
    void FlushDeferred();
    void EmitNotice();

    // Ends reads in flight; a new load from here on (sourced: one with an
    // animation of its own, not a clear).
    void BeginLoad(const QUrl& source, bool sourced = true);
    bool LoadBytes(const QByteArray& gif, const QString& origin);
    // The load of bytes lent to the player; gif is a view of the same bytes, kept for a saved state.
    bool LoadLent(const QByteArray& gif, ByteStore::Lent lent, const QString& origin);
    bool LoadVector(std::vector<uint8_t>&& gif, const QString& origin);
    void FailWithoutReading(const QString& failure);  // a source that cannot even be read
    void Loaded(bool ok, const QByteArray& bytes, const QString& failure, std::shared_ptr<const void> keeper = {});
    void Fail(const QString& failure);
    // The one place the control's reason for its last failed load becomes words.
    QString FailureText(const QString& origin) const;
    QString TooLargeText(const QString& origin) const;
    void EndDeviceRead();

    Face& face_;
    std::unique_ptr<View> view_;
    std::unique_ptr<platform::QtControlSite> site_;
    std::unique_ptr<ucAniGIF> player_;

    QUrl source_;
    QString origin_;              // what the last load read, as its error names it
    QByteArray kept_;             // the GIF bytes of the animation on show, for savedState
    std::shared_ptr<const void> keptKeeper_;  // what keeps kept_'s bytes alive when they are lent
    QByteArray remoteBytes_;      // a download on its way into the player
    QString urlFailure_;          // why loadUrl() could not even start its read
    bool remoteAccepted_ = false;
    bool errorReported_ = false;  // one error() per load
    QPointer<DeviceRead> deviceRead_;
    qint64 inputLimit_;
    QSize pictureSize_;
    bool quiet_ = false;
    bool pressedLeft_ = false;
    QPointF lastMouse_;           // position of the mouse event on its way to the player
    int lastFrame_ = 0;
    int lastState_ = 0;

    int depth_ = 0;                  // Entries alive
    uint64_t loads_ = 0;             // loads begun, clears too
    uint64_t sourcedLoads_ = 0;      // loads begun with an animation of their own
    std::vector<Pending> held_;      // held back by the Entries alive
    std::vector<Pending> spare_;     // empty, with the memory of an earlier held_
    std::vector<Pending> deferred_;  // held back by a paint, for the event loop
};

}  // namespace anigif
