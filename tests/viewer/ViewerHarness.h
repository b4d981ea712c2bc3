#pragma once
// What the viewer's tests share: waiting on the real event loop, a record of
// the frames the player painted, an observer that answers modal message
// boxes, a scripted HTTP server on the loopback interface, small GIF streams
// written with giflib, and the saved state that the stored layout carries.

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/PropertyBag.h"

class QTcpSocket;
class QWidget;

namespace anigif {
class AniGifWidget;
}

namespace anigif::viewertest {

// Runs the event loop until cond holds or the limit passes (a generous limit:
// these tests wait for events, they never time anything).
bool WaitFor(const std::function<bool()>& cond, int limitMs = 30000);

// Shows a top-level window and waits until it is on screen.
bool ShowAndExpose(QWidget* window);

// The frame number on show at each paint of one player, in order.
class PaintLog : public QObject {
public:
    explicit PaintLog(anigif::AniGifWidget* player);
    const QList<int>& frames() const { return frames_; }
    void clear() { frames_.clear(); }
    // The first frame painted that differs from `other`, or 0 when none yet.
    int firstOtherThan(int other) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    anigif::AniGifWidget* player_;
    QList<int> frames_;
};

// The frames one player shows, in order, as frameChanged() reports them:
// a frame tick may reach the window without a paint event.
class ShownLog : public QObject {
public:
    explicit ShownLog(anigif::AniGifWidget* player);
    const QList<int>& frames() const { return frames_; }
    // The first frame shown that differs from `other`, or 0 when none yet.
    int firstOtherThan(int other) const;

private:
    QList<int> frames_;
};

// The RemoteLoadComplete events of one player, with their arguments. (A
// signal spy cannot take the by-reference Cancel.)
class CompleteLog : public QObject {
public:
    struct Event {
        float gifWidth = 0;
        float gifHeight = 0;
    };
    explicit CompleteLog(anigif::AniGifWidget* player);
    qsizetype count() const { return events_.size(); }
    const Event& first() const { return events_.first(); }
    void clear() { events_.clear(); }

private:
    QList<Event> events_;
};

// Watches for application-modal message boxes while the event loop runs
// (also inside their own exec loop), records what each showed and presses
// its default button.
class ModalWatcher : public QObject {
public:
    struct Seen {
        QString text;
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
    };
    ModalWatcher();
    const QList<Seen>& seen() const { return seen_; }
    void clear() { seen_.clear(); }

private:
    void Poll();
    QTimer poll_;
    QList<Seen> seen_;
};

// A one-connection-at-a-time HTTP/1.1 server on 127.0.0.1 with an ephemeral
// port, answering GET requests from a table of scripted responses.
class ScriptedHttpServer : public QObject {
public:
    struct Response {
        int status = 200;
        QByteArray body;
        // Close the connection after this many body bytes (-1: send them all);
        // the Content-Length header always announces the whole body.
        qsizetype cutAfter = -1;
    };
    ScriptedHttpServer();
    bool listening() const { return server_.isListening(); }
    void route(const QByteArray& path, Response response) { routes_[path] = std::move(response); }
    QString url(const QByteArray& path) const;

private:
    void Serve(QTcpSocket* socket);
    QTcpServer server_;
    std::map<QByteArray, Response> routes_;
    QHash<QTcpSocket*, QByteArray> pending_;  // request bytes read so far
};

// A GIF89a stream written by giflib: `frames` full frames of w x h, each a
// different solid colour from a 4-entry table, delay 10, endless loop.
std::vector<uint8_t> MakeSolidFramesGif(int w, int h, int frames);

inline QByteArray Bytes(const std::vector<uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

// The player's saved state as the stored layout carries it: the savedState
// text of the player element, decoded.
QByteArray StoredSavedState();
platform::PropertyBag StoredBag();

// The GIF stream kept under "gif" in the stored bag, padding included.
std::vector<uint8_t> StoredGifBytes();

// The child process of the end-button tests: builds and shows the viewer,
// presses its end button at the moment `mode` names ("while-building" or
// "while-playing") and reports on stdout what it got to. Returns the exit
// code the child should end with when the button did not end it.
int RunViewerChild(const char* mode);

// Every pixel of a widget as it shows now, in a fixed format.
QImage Grab(QWidget* widget);

}  // namespace anigif::viewertest
