#include "platform/qt/NetworkRead.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <mutex>
#include <utility>

namespace anigif::platform {

namespace {

// The most a download buffers in the network layer before it waits for the
// read to take the bytes: they go into the read's own buffer, not into a
// second one.
constexpr qint64 kReplyBuffer = qint64{512} << 10;

std::mutex threadLock;
QThread* readingThread = nullptr;

// Runs when the application object goes: the downloads still open are
// aborted with the thread's end.
void StopReadingThread() {
    const std::lock_guard<std::mutex> lock(threadLock);
    if (!readingThread) return;
    readingThread->quit();
    readingThread->wait();
    delete readingThread;
    readingThread = nullptr;
}

QThread* ReadingThread() {
    const std::lock_guard<std::mutex> lock(threadLock);
    if (!readingThread) {
        readingThread = new QThread;
        readingThread->setObjectName(QStringLiteral("anigif reads"));
        readingThread->start();
        qAddPostRoutine(StopReadingThread);
    }
    return readingThread;
}

// The reading thread's manager, made with its first download and gone with the thread.
QNetworkAccessManager& Manager() {
    static thread_local QNetworkAccessManager* manager = nullptr;
    if (!manager) {
        manager = new QNetworkAccessManager;
        QObject::connect(QThread::currentThread(), &QThread::finished, manager, &QObject::deleteLater);
    }
    return *manager;
}

}  // namespace

NetworkRead* NetworkRead::Make(const QUrl& url, qint64 limit) {
    auto* read = new NetworkRead(url, limit);
    read->moveToThread(ReadingThread());
    return read;
}

void NetworkRead::start() { QMetaObject::invokeMethod(this, &NetworkRead::Begin, Qt::QueuedConnection); }

NetworkRead::NetworkRead(const QUrl& url, qint64 limit) : url_(url), bytes_(limit), again_(new QTimer(this)) {
    again_->setSingleShot(true);
    connect(again_, &QTimer::timeout, this, &NetworkRead::Pump);
}

NetworkRead::~NetworkRead() { DropReply(); }

void NetworkRead::Begin() {
    QNetworkRequest request(url_);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    reply_ = Manager().get(request);
    reply_->setReadBufferSize(kReplyBuffer);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &NetworkRead::Headers);
    connect(reply_, &QNetworkReply::readyRead, this, &NetworkRead::Pump);
    connect(reply_, &QNetworkReply::downloadProgress, this, &NetworkRead::progress);
    connect(reply_, &QNetworkReply::finished, this, [this] {
        replyFinished_ = true;
        Pump();
    });
}

void NetworkRead::Headers() {
    if (over_) return;
    // Only the body that would become the animation is held to the limit at once.
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() >= 300) return;
    bool known = false;
    const qint64 total = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && !bytes_.expect(total)) Finish(End::TooLarge);
}

void NetworkRead::Pump() {
    if (over_ || !reply_) return;
    switch (bytes_.pump(*reply_, replyFinished_)) {
        case BoundedRead::Step::More: again_->start(0); return;
        case BoundedRead::Step::Later: again_->start(1); return;
        case BoundedRead::Step::Waiting: return;
        case BoundedRead::Step::TooLarge: Finish(End::TooLarge); return;
        case BoundedRead::Step::Failed: Finish(End::Failed, bytes_.error()); return;
        case BoundedRead::Step::End: break;
    }
    // A download is complete when its reply says so, whatever read() gave.
    if (!replyFinished_) return;
    error_ = reply_->error();
    errorString_ = reply_->errorString();
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    httpStatus_ = status.isValid() ? status.toInt() : 0;
    finalUrl_ = reply_->url();
    Finish(End::Complete);
}

void NetworkRead::Finish(End end, const QString& failure) {
    over_ = true;
    end_ = end;
    failure_ = failure;
    if (end != End::Complete) bytes_.discard();
    again_->stop();
    DropReply();
    emit ended();
}

void NetworkRead::DropReply() {
    if (!reply_) return;
    QNetworkReply* const reply = std::exchange(reply_, nullptr);
    reply->disconnect(this);
    if (!reply->isFinished()) reply->abort();
    reply->deleteLater();
}

}  // namespace anigif::platform
