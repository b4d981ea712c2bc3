/*
 * Answers each connection with the body registered for the requested path and counts how the
 * response ended. Accept wraps each socket in a Connection, which gathers the request, copies its
 * Route, writes the head and then lets Feed produce the body. Feed is driven by a timer for
 * dribbled routes and by the socket's bytesWritten signal for the others. The routes and counters
 * are shared with other threads under mutex_. Call listen before url, which needs the port.
 */
#include "tests/qthost/LoopbackHttp.h"

#include <QMutexLocker>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

namespace anigif::qthosttest {

namespace {

// What a route sends after its head: the same 64 KiB over and over.
const QByteArray& Filler() {
    static const QByteArray filler = [] {
        QByteArray bytes(64 << 10, Qt::Uninitialized);
        // The values run from 0x21 to 0x7A, so the filler is printable ASCII.
        for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0x21 + (i * 7) % 90);
        return bytes;
    }();
    return filler;
}

// The most the server queues on a socket before it waits for the client.
constexpr qint64 kQueued = qint64{1} << 20;

}  // namespace

// A child of its socket, so the socket's deleteLater frees both. It serves one request.
class LoopbackHttp::Connection : public QObject {
public:
    Connection(LoopbackHttp& server, QTcpSocket* socket) : QObject(socket), server_(server), socket_(socket) {
        connect(socket, &QTcpSocket::readyRead, this, [this] { ReadRequest(); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            // A dribbled route must not refill here, or it would go out as fast as the socket
            // drains.
            if (route_.pieceMs == 0) Feed();
        });
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            // Finish sets done_ before it disconnects, so a finished response is not also counted
            // as cut short.
            if (started_ && !done_) server_.Served(false);
            done_ = true;
            socket_->deleteLater();
        });
        connect(&pace_, &QTimer::timeout, this, [this] { Feed(); });
    }

private:
    void ReadRequest() {
        if (started_) {
            socket_->readAll();
            return;
        }
        request_ += socket_->readAll();
        // The request may arrive in several reads; nothing is answered until its blank line is in.
        const qsizetype end = request_.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> words = request_.left(request_.indexOf("\r\n")).split(' ');
        {
            // The lock ends with this block: Feed below can reach Served, which takes the same
            // non-recursive mutex.
            QMutexLocker lock(&server_.mutex_);
            ++server_.requests_;
            const auto it = words.size() >= 2 ? server_.routes_.find(words[1]) : server_.routes_.end();
            if (it != server_.routes_.end()) {
                route_ = it->second;
            } else {
                route_ = Route{};
                route_.status = 404;
                route_.head = "no such file";
            }
        }
        started_ = true;
        total_ = route_.filler < 0 ? -1 : route_.head.size() + route_.filler;
        const QByteArray reason = route_.status == 200 ? "OK" : route_.status == 404 ? "Not Found" : "Error";
        QByteArray head = "HTTP/1.1 " + QByteArray::number(route_.status) + ' ' + reason + "\r\n";
        head += "Content-Type: application/octet-stream\r\n";
        // An endless body has no length to announce, so it is chunked even when the route does not
        // ask for it.
        if (route_.chunked || total_ < 0) {
            head += "Transfer-Encoding: chunked\r\n";
            chunked_ = true;
        } else {
            head += "Content-Length: " + QByteArray::number(route_.announce >= 0 ? route_.announce : total_) + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        socket_->write(head);
        if (route_.pieceMs > 0) pace_.start(route_.pieceMs);
        Feed();  // the first piece at once
    }

    // Writes the next bytes of the body: one piece when dribbled, else as
    // much as keeps the socket's queue short.
    void Feed() {
        // bytesWritten still fires while the queue drains after Finish; without done_ the response
        // would be counted again.
        if (!started_ || done_) return;
        const bool paced = route_.pieceMs > 0;
        do {
            // Tested before a piece is built, so no empty chunk, which would end a chunked body,
            // is written. Dribbling 20 bytes by 8 sends 8, 8 and 4, and finishes on the fourth
            // call.
            if (total_ >= 0 && sent_ >= total_) {
                Finish();
                return;
            }
            qint64 n = paced ? std::max(route_.pieceBytes, 1) : qint64{64} << 10;
            if (total_ >= 0) n = std::min(n, total_ - sent_);
            QByteArray piece;
            piece.reserve(n);
            while (piece.size() < n) {
                if (sent_ + piece.size() < route_.head.size()) {
                    const qsizetype from = sent_ + piece.size();
                    piece += route_.head.mid(from, std::min<qsizetype>(n - piece.size(), route_.head.size() - from));
                } else {
                    // With a 100-byte head, the first 64 KiB piece takes 65436 filler bytes; the
                    // next starts at offset 65436, takes the last 100 and wraps to 0.
                    const qsizetype at = (sent_ + piece.size() - route_.head.size()) % Filler().size();
                    piece += Filler().mid(at, std::min<qsizetype>(n - piece.size(), Filler().size() - at));
                }
            }
            sent_ += piece.size();
            if (chunked_) {
                socket_->write(QByteArray::number(piece.size(), 16) + "\r\n");
                socket_->write(piece);
                socket_->write("\r\n");
            } else {
                socket_->write(piece);
            }
        } while (!paced && socket_->bytesToWrite() < kQueued);
    }

    void Finish() {
        pace_.stop();
        if (chunked_) socket_->write("0\r\n\r\n");
        done_ = true;
        // Counted once the whole body is queued, which may be before the client has received it.
        server_.Served(true);
        socket_->disconnectFromHost();
    }

    LoopbackHttp& server_;
    QTcpSocket* socket_;
    QByteArray request_;
    Route route_;
    bool started_ = false;
    bool chunked_ = false;
    bool done_ = false;
    qint64 total_ = 0;
    qint64 sent_ = 0;
    QTimer pace_;
};

LoopbackHttp::LoopbackHttp() { connect(&server_, &QTcpServer::newConnection, this, [this] { Accept(); }); }

bool LoopbackHttp::listen() {
    if (!server_.listen(QHostAddress::LocalHost, 0)) return false;
    port_ = server_.serverPort();
    return true;
}

QString LoopbackHttp::url(const QByteArray& path) const {
    // The path is filled in last, so a %20 in it is not taken for a place marker.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(QString::fromLatin1(path));
}

// Replaces an earlier route for the path; a response already started keeps its own copy.
void LoopbackHttp::route(const QByteArray& path, Route route) {
    QMutexLocker lock(&mutex_);
    routes_[path] = std::move(route);
}

void LoopbackHttp::Accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) new Connection(*this, socket);
}

void LoopbackHttp::Served(bool complete) {
    QMutexLocker lock(&mutex_);
    ++(complete ? completed_ : cutShort_);
}

int LoopbackHttp::requests() const {
    QMutexLocker lock(&mutex_);
    return requests_;
}

int LoopbackHttp::completed() const {
    QMutexLocker lock(&mutex_);
    return completed_;
}

int LoopbackHttp::cutShort() const {
    QMutexLocker lock(&mutex_);
    return cutShort_;
}

}  // namespace anigif::qthosttest
