// The services the Qt host gives its player besides drawing: window timers,
// asynchronous reads, files, the message box and the mouse pointer.

#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QTimer>
#include <QUrl>
#include <chrono>

#include "control/ucAniGIF.h"
#include "qt/AniGifWidget.h"
#include "qt/Guarded.h"
#include "qt/MessageBox.h"

namespace anigif {

// The host speaks the drawing and host vocabulary throughout.
using namespace platform;

namespace {

// Status codes of read progress besides the error code 0.
constexpr int kStatusDownloadingData = 5;
constexpr int kStatusEndDownloadData = 6;

// The shortest interval a window timer runs at, as the window system clamps it.
constexpr uint32_t kMinTimerMs = 10;
constexpr uint32_t kMaxTimerMs = 0x7FFFFFFF;

uint32_t TickCount() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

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
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https" && scheme != "file")) return {};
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

// ---- Timers ----

uintptr_t AniGifWidget::SetTimer(HWND window, uintptr_t id, uint32_t intervalMs, TimerTarget* target) {
    if (!target) return 0;
    const QPair<HWND, uintptr_t> key(window, id);
    Timer& entry = timers_[key];
    if (!entry.timer) {
        // Kept for the key's lifetime: a player re-sets its timer on every frame.
        entry.timer = new QTimer(this);
        entry.timer->setTimerType(Qt::PreciseTimer);
        connect(entry.timer, &QTimer::timeout, this, [this, key] {
            const auto it = timers_.constFind(key);
            if (it == timers_.cend() || !it->target) return;
            TimerTarget* callback = it->target;
            Guarded("Timer", [&] { callback->OnTimer(key.first, WM_TIMER, key.second, TickCount()); });
        });
    }
    entry.target = target;
    entry.timer->start(static_cast<int>(std::clamp(intervalMs, kMinTimerMs, kMaxTimerMs)));
    return id != 0 ? id : 1;
}

bool AniGifWidget::KillTimer(HWND window, uintptr_t id) {
    const auto it = timers_.find(QPair<HWND, uintptr_t>(window, id));
    if (it == timers_.end() || !it->target) return false;
    it->timer->stop();
    it->target = nullptr;
    return true;
}

// ---- Asynchronous reads ----
//
// Reads go through QNetworkAccessManager (http, https, file URLs, and
// absolute paths as file URLs). The network is always asked first; with the
// offline option a transport failure falls back to the last complete copy of
// the same URL this process downloaded. Progress and completion arrive on the
// UI thread from the reply's signals. A failure is reported as progress with
// the error status, and no completion follows.

void AniGifWidget::AsyncRead(const std::string& target, int asyncType, const std::string& propertyName,
                             int options) {
    if (asyncType != vbAsyncTypeByteArray) RaiseCannotRead(target);
    const QUrl url = ReadableUrl(target);
    if (url.isEmpty()) RaiseCannotRead(target);

    CancelAsyncRead(propertyName);  // a read under the same name replaces the one before
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    Read read;
    read.reply = network_->get(request);
    read.url = url.toEncoded();
    read.offlineFallback = (options & vbAsyncReadOfflineOperation) != 0;
    StartRead(propertyName, read);
}

void AniGifWidget::StartRead(const std::string& propertyName, Read read) {
    QNetworkReply* reply = read.reply;
    reads_.insert(QString::fromStdString(propertyName), read);
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, propertyName](qint64 received, qint64) { ReadProgress(propertyName, received); });
    connect(reply, &QNetworkReply::finished, this, [this, propertyName] { ReadFinished(propertyName); });
}

void AniGifWidget::CancelAsyncRead(const std::string& propertyName) {
    const auto it = reads_.find(QString::fromStdString(propertyName));
    if (it == reads_.end()) return;
    QNetworkReply* reply = it->reply;
    reads_.erase(it);
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void AniGifWidget::ReadProgress(const std::string& propertyName, qint64 received) {
    AsyncProperty progress;
    progress.PropertyName = propertyName;
    progress.BytesRead = static_cast<long>(received);
    progress.StatusCode = kStatusDownloadingData;
    Guarded("AsyncReadProgress", [&] { player_->AsyncReadProgress(progress); });
}

void AniGifWidget::ReportReadError(const std::string& propertyName, const QString& why) {
    AsyncProperty progress;
    progress.PropertyName = propertyName;
    progress.StatusCode = vbAsyncStatusCodeError;
    progress.Status = why.toStdString();
    Guarded("AsyncReadProgress", [&] { player_->AsyncReadProgress(progress); });
}

void AniGifWidget::ReadFinished(const std::string& propertyName) {
    const auto it = reads_.find(QString::fromStdString(propertyName));
    if (it == reads_.end()) return;
    const Read read = *it;
    reads_.erase(it);
    read.reply->deleteLater();

    QByteArray bytes;
    const QNetworkReply::NetworkError error = read.reply->error();
    if (error == QNetworkReply::NoError) {
        bytes = read.reply->readAll();
        if (read.reply->url().scheme() != "file") OfflineCache::Instance().Store(read.url, bytes);
    } else if (const QByteArray* cached = OfflineCache::Instance().Find(read.url);
               read.offlineFallback && IsNetworkFailure(error) && cached) {
        bytes = *cached;
    } else {
        ReportReadError(propertyName, read.reply->errorString());
        return;
    }

    AsyncProperty done;
    done.PropertyName = propertyName;
    done.Value.assign(bytes.begin(), bytes.end());
    done.BytesRead = static_cast<long>(bytes.size());
    done.StatusCode = kStatusEndDownloadData;
    Guarded("AsyncReadComplete", [&] { player_->AsyncReadComplete(done); });
}

// ---- Files ----

bool AniGifWidget::FileExists(const std::string& name) const {
    const QFileInfo info(QString::fromStdString(name));
    return info.exists() && !info.isDir();
}

std::optional<std::vector<uint8_t>> AniGifWidget::ReadWholeFile(const std::string& name) const {
    QFile file(QString::fromStdString(name));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// ---- Message box ----

int AniGifWidget::MsgBox(const std::string& text, int flags, const std::string& title) {
    return ShowMessageBox(window(), QString::fromStdString(text), flags, QString::fromStdString(title));
}

// ---- Mouse pointer ----

void AniGifWidget::SetMousePointer(int16_t value) {
    if ((value < 0 || value > 15) && value != kCustomPointer) {
        throw AniError(kErrInvalidPropertyValue, "MousePointer");
    }
    pointer_ = value;
    ApplyCursor();
}

void AniGifWidget::SetMouseIcon(PicturePtr value) {
    mouseIcon_ = std::move(value);
    ApplyCursor();
}

void AniGifWidget::ApplyCursor() {
    if (pointer_ == 0) {
        unsetCursor();
    } else if (pointer_ == kCustomPointer) {
        const QPixmap pixmap = mouseIcon_ ? PixmapOf(*mouseIcon_) : QPixmap();
        if (pixmap.isNull()) {
            unsetCursor();
        } else {
            setCursor(QCursor(pixmap));
        }
    } else {
        setCursor(ShapeOf(pointer_));
    }
}

}  // namespace anigif
