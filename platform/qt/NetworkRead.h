#pragma once
/// @file
/// NetworkRead: one download through QNetworkAccessManager, read on a thread
/// of its own (one for the process, started with the first read), into a
/// BoundedRead, so that the UI thread never copies the body, never touches
/// the pages it lands on and never frees the network layer's buffers. (Those
/// are the network thread's allocations: freeing them on the UI thread waits
/// for that thread's allocator lock, for as long as the network thread is
/// kept off its core with the lock held.)
///
/// The thread that starts it gets progress() and, once, ended(); after
/// ended() the read does nothing more and what it came to is read from it
/// there. Deleting it (deleteLater(), which any thread may call) aborts the
/// download and lets go of the bytes. The limit holds as in BoundedRead: a
/// body whose Content-Length is over it ends before a byte of it is read, a
/// longer one when it gets there. A server's error page is read and dropped
/// like any body (its length is no reason to fail).

#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtGlobal>
#include <cstdint>
#include <vector>

#include "platform/qt/BoundedRead.h"

class QTimer;

namespace anigif::platform {

class NetworkRead final : public QObject {
    Q_OBJECT
public:
    enum class End {
        Complete,  ///< the reply finished (successfully or with an error: see error())
        TooLarge,  ///< more than the limit arrived, or was announced
        Failed,    ///< the bytes could not be kept (failure() says why)
    };

    /// A GET of `url`, with at most `limit` bytes of body kept, on the
    /// reading thread; it begins with start(), once its signals are
    /// connected (a file can be read to its end before a connection made
    /// after the start would be there).
    static NetworkRead* Make(const QUrl& url, qint64 limit);
    void start();
    ~NetworkRead() override;

    // What the read came to, once ended() has arrived.
    End end() const { return end_; }
    QString failure() const { return failure_; }
    QNetworkReply::NetworkError error() const { return error_; }
    QString errorString() const { return errorString_; }
    int httpStatus() const { return httpStatus_; }  ///< 0 when there was none
    QUrl finalUrl() const { return finalUrl_; }     ///< after redirects
    std::vector<uint8_t> takeBytes() { return bytes_.take(); }
    void discardBytes() { bytes_.discard(); }

signals:
    void progress(qint64 received, qint64 total);
    void ended();

private:
    NetworkRead(const QUrl& url, qint64 limit);
    void Begin();  // on the reading thread
    void Headers();
    void Pump();
    void Finish(End end, const QString& failure = {});
    void DropReply();

    QUrl url_;
    BoundedRead bytes_;
    QNetworkReply* reply_ = nullptr;
    QTimer* again_ = nullptr;  // the next slice, after one that ran out with bytes still coming
    bool replyFinished_ = false;
    bool over_ = false;

    End end_ = End::Complete;
    QString failure_;
    QNetworkReply::NetworkError error_ = QNetworkReply::NoError;
    QString errorString_;
    int httpStatus_ = 0;
    QUrl finalUrl_;
};

}  // namespace anigif::platform
