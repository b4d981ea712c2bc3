#pragma once
// An HTTP/1.1 server on 127.0.0.1 for the Qt hosts' reads: each route is a
// status, the start of a body and how the rest of it comes (all at once,
// dribbled a few bytes at a time, chunked, without end), so that a test can
// have a download that is slow, one that announces more than the player
// takes, one that never ends. The body past its start is filler generated as
// it is sent, never held: a route may send gigabytes.
//
// It lives in the thread it is created in; a benchmark moves it to a thread
// of its own so that its sending is not measured with the player's loop.

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <map>

class QTcpSocket;

namespace anigif::qthosttest {

class LoopbackHttp : public QObject {
public:
    struct Route {
        int status = 200;
        QByteArray head;      // the first bytes of the body
        qint64 filler = 0;    // filler bytes after head; -1: without end
        bool chunked = false; // Transfer-Encoding: chunked, no Content-Length
        qint64 announce = -1; // Content-Length to announce instead of the real length (not chunked)
        int pieceBytes = 0;   // dribbled: this many bytes...
        int pieceMs = 0;      // ...every this many milliseconds (0: as fast as the socket takes)
    };

    LoopbackHttp();
    // Listens on an ephemeral port of 127.0.0.1 (call in the server's thread).
    bool listen();
    quint16 port() const { return port_; }
    QString url(const QByteArray& path) const;
    void route(const QByteArray& path, Route route);

    // What the server saw, safe to read from any thread.
    int requests() const;
    int completed() const;  // responses sent to their end
    int cutShort() const;   // connections the client closed before the end

private:
    class Connection;
    void Accept();
    void Served(bool complete);

    QTcpServer server_;
    quint16 port_ = 0;
    mutable QMutex mutex_;
    std::map<QByteArray, Route> routes_;
    int requests_ = 0;
    int completed_ = 0;
    int cutShort_ = 0;
};

}  // namespace anigif::qthosttest
