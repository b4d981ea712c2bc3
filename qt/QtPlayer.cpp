#include "qt/QtPlayer.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <utility>

#include "base/Limits.h"
#include "control/ShownPicture.h"
#include "control/ucAniGIF.h"
#include "platform/qt/BoundedRead.h"
#include "platform/qt/Guarded.h"
#include "platform/qt/QtControlSite.h"

namespace anigif {

using platform::BoundedRead;
using platform::EventArgs;
using platform::QtControlSite;

namespace {

// The Qt property that a change notice of the player (by its bag name) is
// about: the widget's and the item's names, not the player's.
QString QtPropertyName(const std::string& playerName) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"Stretch", "stretch"},   {"Mirrored", "mirrored"}, {"Delay", "minFrameDelay"},
        {"Loops", "loops"},       {"DelayAnimation", "delayAnimation"}, {"Enabled", "enabled"},
        {"MouseIcon", "cursor"},  {"MousePointer", "mousePointer"},     {"AnimatedGIF", "savedState"},
    };
    for (const auto& [player, qt] : kNames) {
        if (playerName == player) return QString::fromLatin1(qt);
    }
    return QString::fromStdString(playerName);
}

platform::ByteArray ToByteArray(const QByteArray& bytes) {
    platform::ByteArray array;
    array.lbound = 1;
    array.dims = {static_cast<long>(bytes.size())};
    array.bytes.assign(bytes.begin(), bytes.end());
    return array;
}

// The caller's bytes as an array that keeps them alive and unchanged: a
// shallow copy, since a later write of the caller's detaches its own array
// from them. An array over raw data (fromRawData) owns nothing that a copy
// would keep alive, so its bytes are copied once.
QByteArray Held(const QByteArray& bytes) {
    QByteArray shared = bytes;
    if (!shared.data_ptr().isMutable()) shared = QByteArray(bytes.constData(), bytes.size());
    return shared;
}

// Held bytes, lent to the player where they lie.
ByteStore::Lent Lend(const QByteArray& held) {
    auto keeper = std::make_shared<const QByteArray>(held);
    const auto* data = reinterpret_cast<const uint8_t*>(keeper->constData());
    const auto size = static_cast<std::size_t>(keeper->size());
    return {std::move(keeper), data, size};
}

bool IsReadableUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https" || scheme == "file" || scheme == "qrc");
}

// How often a sequential device that said it had nothing is asked again,
// should it not signal readyRead() (a device of the program's own).
constexpr int kDevicePollMs = 10;

}  // namespace

// The player's mouse vocabulary: buttons 1 left, 2 right, 4 middle; shift
// state 1 Shift, 2 Ctrl, 4 Alt.
int16_t PlayerButtons(Qt::MouseButtons buttons) {
    int16_t code = 0;
    if (buttons & Qt::LeftButton) code |= 1;
    if (buttons & Qt::RightButton) code |= 2;
    if (buttons & Qt::MiddleButton) code |= 4;
    return code;
}

int16_t PlayerShift(Qt::KeyboardModifiers modifiers) {
    int16_t code = 0;
    if (modifiers & Qt::ShiftModifier) code |= 1;
    if (modifiers & Qt::ControlModifier) code |= 2;
    if (modifiers & Qt::AltModifier) code |= 4;
    return code;
}

// ---- The site's view: the face for what is visual, the player's events for the rest ----

class QtPlayer::View final : public QtControlSite::View {
public:
    explicit View(QtPlayer& p) : p_(p) {}

    QSize viewSize() const override { return p_.face_.faceSize(); }
    void presentSurface() override {
        if (p_.quiet_) return;
        p_.face_.present();
        p_.presented();
    }
    void presentSurfacePart(const QRect& part) override {
        if (p_.quiet_) return;
        p_.face_.presentPart(part);
        p_.presented();
    }
    bool requestSize(QSize size) override { return p_.face_.takeSize(size); }
    QObject* formWindow() const override { return p_.face_.formWindow(); }
    QColor backgroundColour() const override { return p_.face_.background(); }
    QColor paletteColour(int index) const override { return p_.face_.paletteColour(index); }
    bool viewEnabled() const override { return p_.face_.faceEnabled(); }
    void setViewEnabled(bool enabled) override { p_.face_.setFaceEnabled(enabled); }
    void setViewCursor(const std::optional<QCursor>& cursor) override { p_.face_.setFaceCursor(cursor); }
    int messageBox(const QString& text, int flags, const QString& title) override {
        return p_.face_.messageBox(text, flags, title);
    }
    void propertyChanged(const std::string& name) override {
        const QString setting = QtPropertyName(name);
        p_.Post(Pending::Always, [p = &p_, setting] { emit p->settingChanged(setting); });
    }
    void raiseEvent(int eventId, EventArgs& args) override {
        QtPlayer* const p = &p_;
        const QPointF at = p_.lastMouse_;
        const short button = args.Button;
        const short shift = args.Shift;
        switch (eventId) {
            case platform::kEvClick: p_.Post(Pending::Always, [p] { emit p->clicked(); }); break;
            case platform::kEvMouseDown:
                p_.Post(Pending::Always, [p, button, shift, at] { emit p->mouseDown(button, shift, at); });
                break;
            case platform::kEvMouseUp:
                p_.Post(Pending::Always, [p, button, shift, at] { emit p->mouseUp(button, shift, at); });
                break;
            case platform::kEvMouseMove:
                p_.Post(Pending::Always, [p, button, shift, at] { emit p->mouseMove(button, shift, at); });
                break;
            case platform::kEvLoopsEnded:
                p_.noteState();
                p_.Post(Pending::Outcome, [p] { emit p->loopsEnded(); });
                p_.Post(Pending::Outcome, [p] { emit p->finished(); });
                break;
            case platform::kEvRemoteLoadComplete: {
                // At once: the handler's answer goes back to the player. A
                // load the handler starts supersedes this one (a clear does
                // not: the download then loads into the emptied player).
                // The player measures in the container's twips; Qt in pixels.
                const uint64_t loads = p_.sourcedLoads_;
                bool cancel = args.Cancel;
                emit p_.remoteLoadComplete(args.gifWidth / platform::kTwipsPerPixel,
                                           args.gifHeight / platform::kTwipsPerPixel, cancel);
                if (p_.sourcedLoads_ != loads) cancel = true;
                args.Cancel = cancel;
                p_.remoteAccepted_ = !cancel;
                break;
            }
            case platform::kEvRemoteLoadFailure:
                p_.Post(Pending::Outcome, [p] { emit p->remoteLoadFailure(); });
                p_.Fail(p_.urlFailure_.isEmpty() ? p_.FailureText(p_.source_.toString()) : p_.urlFailure_);
                break;
            default: break;
        }
    }
    void enterControl() override { p_.Enter(); }
    void leaveControl() override {
        // A tick ends here: whatever its paint came to, a new frame is one.
        p_.noteState();
        p_.Leave();
    }
    void readProgress(qint64 received, qint64 total) override {
        QtPlayer* const p = &p_;
        p_.Post(Pending::Always, [p, received, total] { emit p->downloadProgress(received, total); });
    }
    void readDelivered(const QByteArray& bytes) override {
        p_.remoteBytes_ = bytes;
        p_.remoteAccepted_ = false;
    }
    void readConsumed() override {
        if (p_.remoteAccepted_) {
            const bool ok = p_.frameCount() > 0;
            p_.Loaded(ok, p_.remoteBytes_, ok ? QString() : p_.FailureText(p_.source_.toString()));
        }
        p_.remoteBytes_.clear();
        p_.remoteAccepted_ = false;
    }

private:
    QtPlayer& p_;
};

// ---- A sequential device read from the event loop ----

class QtPlayer::DeviceRead final : public QObject {
public:
    DeviceRead(QtPlayer& p, QIODevice* device)
        : QObject(&p), p_(p), device_(device), bytes_(p.inputLimit_),
          // A file (a pipe, a character device) neither signals nor waits: a
          // read giving nothing is its end.
          file_(qobject_cast<QFileDevice*>(device) != nullptr) {
        bytes_.setPagesAhead(true);  // read on the UI thread
        again_.setSingleShot(true);
        // The bytes are read from the timer, one slice a pass of the event
        // loop, however often the device signals.
        connect(&again_, &QTimer::timeout, this, [this] { Step(); });
        connect(device, &QIODevice::readyRead, this, [this] { again_.start(0); });
        connect(device, &QIODevice::readChannelFinished, this, [this] {
            finished_ = true;
            again_.start(0);
        });
        // Closing: what it still buffers is read now, and that is all.
        connect(device, &QIODevice::aboutToClose, this, [this] {
            finished_ = true;
            Step(true);
        });
        connect(device, &QObject::destroyed, this, [this] { End(QStringLiteral("device: destroyed before its end")); });
        again_.start(0);
    }
    // Let go of the device; the bytes go with this object.
    void stop() {
        again_.stop();
        if (device_) device_->disconnect(this);
        disconnect();
        bytes_.discard();
    }

private:
    void Step(bool toTheEnd = false) {
        if (!device_) return;
        const Entry entry(p_);
        for (;;) {
            switch (bytes_.pump(*device_, finished_ || file_)) {
                case BoundedRead::Step::More:
                    if (toTheEnd) continue;
                    again_.start(0);
                    return;
                case BoundedRead::Step::Later:
                    if (toTheEnd) continue;
                    again_.start(1);
                    return;
                case BoundedRead::Step::Waiting:
                    if (toTheEnd) break;
                    again_.start(kDevicePollMs);
                    return;
                case BoundedRead::Step::TooLarge: End(p_.TooLargeText(QStringLiteral("device"))); return;
                case BoundedRead::Step::Failed: End(QStringLiteral("device: %1").arg(bytes_.error())); return;
                case BoundedRead::Step::End: break;
            }
            break;
        }
        const auto* file = qobject_cast<const QFileDevice*>(device_.data());
        if (file && file->error() != QFileDevice::NoError) {
            End(QStringLiteral("device: %1").arg(file->errorString()));
            return;
        }
        End({});
    }
    // The read is over: with these bytes, or with this failure.
    void End(const QString& failure) {
        const Entry entry(p_);
        std::vector<uint8_t> bytes = failure.isEmpty() ? bytes_.take() : std::vector<uint8_t>{};
        QtPlayer& p = p_;
        p.EndDeviceRead();  // this object is done with; it goes later
        if (failure.isEmpty())
            p.LoadVector(std::move(bytes), QStringLiteral("device"));
        else
            p.FailWithoutReading(failure);
    }

    QtPlayer& p_;
    QPointer<QIODevice> device_;
    BoundedRead bytes_;
    bool file_;
    bool finished_ = false;
    QTimer again_;
};

void QtPlayer::EndDeviceRead() {
    if (!deviceRead_) return;
    DeviceRead* const read = deviceRead_;
    deviceRead_ = nullptr;
    read->stop();
    read->deleteLater();
}

// ---- The player ----

QtPlayer::QtPlayer(Face& face, QObject* parent) : QObject(parent), face_(face), inputLimit_(kLargestGifStream) {
    view_ = std::make_unique<View>(*this);
    site_ = std::make_unique<QtControlSite>(*view_);
    player_ = std::make_unique<ucAniGIF>(*site_);
    site_->attach(*player_);
    const Entry entry(*this);
    Guarded("Initialize", [&] { player_->Initialize(); });
    site_->containerResized(face.faceSize());
}

QtPlayer::~QtPlayer() {
    for (Watch* w = Watch::innermost_; w != nullptr; w = w->outer_)
        if (w->p_ == this) w->p_ = nullptr;
    // Nothing is emitted any more: the face is going.
    ++depth_;
    EndDeviceRead();
    Guarded("Terminate", [&] { player_->Terminate(); });
    site_->detach();
    player_.reset();
    site_.reset();
}

// ---- Signals, held back while the player runs ----

thread_local QtPlayer::Watch* QtPlayer::Watch::innermost_ = nullptr;

void QtPlayer::Post(Pending::Kind kind, std::function<void()> signal) {
    if (depth_ == 0) {
        // Outside the player (a test driving the site itself): at once.
        if (kind == Pending::Notice)
            EmitNotice();
        else
            signal();
        return;
    }
    // A check right after a check finds what the first one found: whatever
    // a handler of the first changes comes with a check of its own.
    if (kind == Pending::Notice && !held_.empty() && held_.back().kind == Pending::Notice) return;
    held_.push_back({kind, std::move(signal), loads_});
}

void QtPlayer::Leave() {
    if (--depth_ != 0 || held_.empty()) return;
    // A tick of every frame comes through here: the list's memory goes back
    // and forth between the two vectors instead of being made anew each time.
    std::vector<Pending> items = std::exchange(held_, std::move(spare_));
    if (Flush(items)) {
        items.clear();
        spare_ = std::move(items);
    }
}

bool QtPlayer::Flush(std::vector<Pending>& items) {
    // A handler may start another call, whose Entry holds and emits its own
    // signals before it returns; it may end this object (deleteLater, or a
    // container deleting it at once): nothing is emitted after that.
    const Watch alive(*this);
    for (Pending& item : items) {
        if (!alive.alive()) return false;
        if (item.kind == Pending::Outcome && item.load != loads_) continue;  // a later load began since
        if (item.kind == Pending::Notice)
            EmitNotice();
        else
            item.signal();
    }
    return alive.alive();
}

void QtPlayer::FlushDeferred() {
    std::vector<Pending> items = std::exchange(deferred_, {});
    Flush(items);
}

void QtPlayer::EmitNotice() {
    const Watch alive(*this);
    const int frame = currentFrame();
    // A load that showed frame 1 can still fail in the deferred build (the
    // rest of the frames find no room): the player empties, and that is the
    // load's failure, reported as a failed load reports it.
    if (frame == 0 && !kept_.isEmpty() && player_->LoadFailure() != kLoadOk) {
        kept_.clear();
        Fail(FailureText(origin_));
        if (!alive.alive()) return;
        emit animationChanged();
        if (!alive.alive()) return;
    }
    if (frame != lastFrame_) {
        lastFrame_ = frame;
        if (frame != 0) {
            face_.frameShown(frame);
            if (!alive.alive()) return;
            emit frameChanged(frame);
        }
    }
    if (!alive.alive()) return;
    const int state = player_->Action();
    if (state != lastState_) {
        lastState_ = state;
        emit stateChanged(state);
    }
}

void QtPlayer::presented() { Post(Pending::Notice, {}); }

void QtPlayer::noteState() { Post(Pending::Notice, {}); }

// ---- Notifications ----

void QtPlayer::shown(bool spontaneous) {
    // Spontaneous shows and hides come with minimising and restoring the
    // window: the player's handlers would start a stopped animation and pause
    // a playing one.
    const Entry entry(*this);
    if (!spontaneous) Guarded("Show", [&] { player_->Show(); });
    noteState();
}

void QtPlayer::hidden(bool spontaneous) {
    const Entry entry(*this);
    if (!spontaneous) Guarded("Hide", [&] { player_->Hide(); });
    noteState();
}

void QtPlayer::resized(QSize size) {
    const Entry entry(*this);
    pictureSize_ = QSize();
    site_->containerResized(size);
}

void QtPlayer::exposed() {
    // Inside a paint: what the player reports waits for the event loop.
    ++depth_;
    site_->paintControl();
    if (--depth_ != 0 || held_.empty()) return;
    const bool wasEmpty = deferred_.empty();
    for (Pending& item : held_) deferred_.push_back(std::move(item));
    held_.clear();
    if (wasEmpty) QMetaObject::invokeMethod(this, &QtPlayer::FlushDeferred, Qt::QueuedConnection);
}

void QtPlayer::mousePressed(QPointF at, int16_t button, int16_t shift, bool leftButton) {
    const Entry entry(*this);
    lastMouse_ = at;
    if (leftButton) pressedLeft_ = true;
    Guarded("MouseDown", [&] {
        player_->MouseDown(button, shift, static_cast<float>(at.x()), static_cast<float>(at.y()));
    });
}

void QtPlayer::mouseMoved(QPointF at, int16_t buttons, int16_t shift) {
    const Entry entry(*this);
    lastMouse_ = at;
    Guarded("MouseMove", [&] {
        player_->MouseMove(buttons, shift, static_cast<float>(at.x()), static_cast<float>(at.y()));
    });
}

void QtPlayer::mouseReleased(QPointF at, int16_t button, int16_t shift, bool leftButton, bool inside) {
    const Entry entry(*this);
    lastMouse_ = at;
    Guarded("MouseUp", [&] {
        player_->MouseUp(button, shift, static_cast<float>(at.x()), static_cast<float>(at.y()));
    });
    // A click is a left press and release both over the control.
    if (leftButton && pressedLeft_) {
        pressedLeft_ = false;
        if (inside) Guarded("Click", [&] { player_->Click(); });
    }
}

// ---- Loads ----

QString QtPlayer::TooLargeText(const QString& origin) const {
    return QStringLiteral("%1: larger than the player's limit of %2 bytes").arg(origin).arg(inputLimit_);
}

QString QtPlayer::FailureText(const QString& origin) const {
    switch (player_->LoadFailure()) {
        case kLoadOk:
        case kLoadCancelled: return {};
        case kLoadNoData: return QStringLiteral("%1: no data").arg(origin);
        case kLoadReadError: {
            const QString detail = QString::fromStdString(player_->LoadFailureDetail());
            return QStringLiteral("%1: %2").arg(origin, detail.isEmpty() ? QStringLiteral("cannot be read") : detail);
        }
        case kLoadNotGif: return QStringLiteral("%1: not a GIF stream").arg(origin);
        case kLoadNoColourTable: return QStringLiteral("%1: the GIF has an image without a colour table").arg(origin);
        case kLoadNoFrames: return QStringLiteral("%1: the GIF has no frame that can be shown").arg(origin);
        case kLoadNoFrameDecodes: return QStringLiteral("%1: none of the GIF's frames decodes").arg(origin);
        case kLoadOverBudget:
            return QStringLiteral("%1: the frames need more than the player's memory budget of %2 MiB")
                .arg(origin)
                .arg(kPixelMemoryBudget >> 20);
        case kLoadTooLarge:
            return QStringLiteral("%1: larger than the player's limit of %2 bytes").arg(origin).arg(kLargestGifStream);
        case kLoadBuildFailed:
        default: return QStringLiteral("%1: the frames could not be built").arg(origin);
    }
}

void QtPlayer::setInputLimit(qint64 bytes) {
    inputLimit_ = std::clamp<qint64>(bytes, 0, kLargestGifStream);
    site_->setReadLimit(inputLimit_);
}

void QtPlayer::BeginLoad(const QUrl& source, bool sourced) {
    ++loads_;
    if (sourced) ++sourcedLoads_;
    errorReported_ = false;
    urlFailure_.clear();
    source_ = source;
    origin_ = source.toString();
    // A new animation's first frame is a new frame, whatever its number.
    lastFrame_ = 0;
    // A read still in flight would deliver over this load: it ends here.
    EndDeviceRead();
    site_->cancelReads();
    remoteBytes_.clear();
    remoteAccepted_ = false;
}

void QtPlayer::Fail(const QString& failure) {
    if (failure.isEmpty() || errorReported_) return;
    errorReported_ = true;
    Post(Pending::Outcome, [this, failure] { emit error(failure); });
}

void QtPlayer::Loaded(bool ok, const QByteArray& bytes, const QString& failure, std::shared_ptr<const void> keeper) {
    kept_ = ok ? bytes : QByteArray();
    keptKeeper_ = ok ? std::move(keeper) : nullptr;
    if (!ok) Fail(failure);
    Post(Pending::Outcome, [this] { emit animationChanged(); });
    noteState();
}

void QtPlayer::FailWithoutReading(const QString& failure) {
    // A load that cannot even read its source empties the player like any other failed load.
    Guarded("AnimatedGIF", [&] { player_->SetAnimatedGIF(nullptr); });
    Loaded(false, {}, failure);
}

bool QtPlayer::LoadBytes(const QByteArray& bytes, const QString& origin) {
    const QByteArray gif = Held(bytes);
    return LoadLent(gif, Lend(gif), origin);
}

bool QtPlayer::LoadLent(const QByteArray& gif, ByteStore::Lent lent, const QString& origin) {
    origin_ = origin;
    bool ok = false;
    std::shared_ptr<const void> keeper = lent.keeper;
    if (gif.isEmpty()) {
        Guarded("AnimatedGIF", [&] { player_->SetAnimatedGIF(nullptr); });
    } else {
        Guarded("LoadAnimatedGIF_Array", [&] { ok = player_->LoadAnimatedGIF_Array(std::move(lent)); });
    }
    // At run time the player's load ends on its own repaint (frame 1, or the
    // emptied player); in a designer it leaves the paint to its container.
    if (!site_->UserMode()) site_->Refresh();
    Loaded(ok, gif, ok ? QString() : FailureText(origin), std::move(keeper));
    return ok;
}

bool QtPlayer::LoadVector(std::vector<uint8_t>&& gif, const QString& origin) {
    if (gif.empty()) return LoadBytes({}, origin);
    // The buffer read is both the player's copy of the stream and the bytes
    // a saved state writes: lent to the player, viewed for the saved state.
    auto keeper = std::make_shared<const std::vector<uint8_t>>(std::move(gif));
    const QByteArray view =
        QByteArray::fromRawData(reinterpret_cast<const char*>(keeper->data()), static_cast<qsizetype>(keeper->size()));
    const uint8_t* data = keeper->data();
    const std::size_t size = keeper->size();
    return LoadLent(view, {std::move(keeper), data, size}, origin);
}

bool QtPlayer::loadFile(const QString& path) {
    const Entry entry(*this);
    BeginLoad(path.startsWith(QLatin1String(":/")) ? QUrl(QStringLiteral("qrc") + path)
                                                    : QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    const QFileInfo info(path);
    QString failure;
    if (!info.isFile()) {
        failure = QStringLiteral("%1: no such file").arg(path);
    } else if (info.size() > inputLimit_) {
        failure = TooLargeText(path);
    } else if (const auto read = platform::ArrivingFile::Open(path, inputLimit_, failure)) {
        // Its first part is read; the rest comes between the event loop's passes.
        if (read->view().isEmpty()) return LoadBytes({}, path);
        return LoadLent(read->view(), platform::ArrivingFile::Lend(read), path);
    } else if (failure.isEmpty()) {
        failure = TooLargeText(path);
    }
    FailWithoutReading(failure);
    return false;
}

bool QtPlayer::loadData(const QByteArray& gif) {
    const Entry entry(*this);
    BeginLoad({});
    return LoadBytes(gif, QStringLiteral("data"));
}

bool QtPlayer::loadDevice(QIODevice* device) {
    const Entry entry(*this);
    BeginLoad({});
    const QString origin = QStringLiteral("device");
    QString failure;
    std::shared_ptr<platform::ArrivingFile> fileRead;
    if (!device) {
        failure = QStringLiteral("device: none given");
    } else if (!device->isOpen() && !device->open(QIODevice::ReadOnly)) {
        failure = QStringLiteral("device: %1").arg(device->errorString());
    } else if (!device->isReadable()) {
        failure = QStringLiteral("device: not open for reading");
    } else if (device->isSequential()) {
        // Read as its bytes come, from the event loop; the outcome comes later.
        deviceRead_ = new DeviceRead(*this, device);
        return true;
    } else if (device->size() - device->pos() > inputLimit_) {
        failure = TooLargeText(origin);  // refused before a byte is read
    } else if (auto* file = qobject_cast<QFileDevice*>(device);
               file && !(file->openMode() & QIODevice::Text) &&
               (fileRead = platform::ArrivingFile::FromDevice(*file, failure))) {
        // A file: its first part now, the rest between the event loop's passes.
        return LoadLent(fileRead->view(), platform::ArrivingFile::Lend(fileRead), origin);
    } else if (!failure.isEmpty()) {
        failure = QStringLiteral("device: %1").arg(failure);
    } else {
        // All there: read at once, straight into the buffer the player keeps.
        BoundedRead read(inputLimit_);
        read.expect(device->size() - device->pos());
        BoundedRead::Step step;
        do step = read.pump(*device, true);
        while (step == BoundedRead::Step::More);
        if (step == BoundedRead::Step::TooLarge) {
            failure = TooLargeText(origin);
        } else if (step == BoundedRead::Step::Failed) {
            failure = QStringLiteral("device: %1").arg(read.error());
        } else if (const auto* file = qobject_cast<const QFileDevice*>(device);
                   file && file->error() != QFileDevice::NoError) {
            failure = QStringLiteral("device: %1").arg(file->errorString());
        } else {
            return LoadVector(read.take(), origin);
        }
    }
    FailWithoutReading(failure);
    return false;
}

void QtPlayer::loadUrl(const QUrl& url) {
    const Entry entry(*this);
    BeginLoad(url);
    if (!IsReadableUrl(url)) urlFailure_ = QStringLiteral("%1: not a URL this player can read").arg(url.toString());
    Guarded("LoadAnimatedGIF_Remote", [&] { player_->LoadAnimatedGIF_Remote(url.toString().toStdString()); });
}

void QtPlayer::setSource(const QUrl& source) {
    const QString text = source.toString();
    const QString scheme = source.scheme().toLower();
    if (source.isEmpty()) {
        clear();
    } else if (scheme == QLatin1String("qrc")) {
        loadFile(QLatin1Char(':') + source.path());
    } else if (source.isLocalFile()) {
        loadFile(source.toLocalFile());
    } else if (scheme.isEmpty() || text.startsWith(QLatin1String(":/"))) {
        loadFile(text);
    } else {
        loadUrl(source);
    }
}

void QtPlayer::clear() {
    const Entry entry(*this);
    BeginLoad({}, false);
    Guarded("AnimatedGIF", [&] { player_->SetAnimatedGIF(nullptr); });
    Loaded(false, {}, {});
}

// ---- Commands ----

void QtPlayer::command(int action) {
    run("Action", [&] { player_->SetAction(action); });
}

bool QtPlayer::setSpeed(int percent) {
    const Entry entry(*this);
    return site_->setSpeed(percent);
}

bool QtPlayer::jumpToFrame(int frame) {
    const Entry entry(*this);
    if (frame < 1 || frame > frameCount() || !site_->UserMode()) return false;
    const bool playing = player_->Action() == 1;
    // Frame n is composed over frames 1..n-1 as playback composes it: stop on
    // frame 1, then step. The steps are painted but not shown.
    quiet_ = true;
    Guarded("Action", [&] {
        player_->SetAction(0);
        for (int i = 1; i < frame; ++i) player_->SetAction(3);
    });
    quiet_ = false;
    if (playing) Guarded("Action", [&] { player_->SetAction(1); });
    face_.present();
    presented();
    return player_->CurrentFrameIndex() == frame;
}

// ---- What is on show ----

int QtPlayer::frameCount() const { return player_->FrameCount(); }
int QtPlayer::currentFrame() const { return player_->CurrentFrameIndex(); }

QSize QtPlayer::imageSize() const {
    if (player_->CurrentFrameIndex() == 0) return {};
    return {player_->ImagePixelWidth(), player_->ImagePixelHeight()};
}

QImage QtPlayer::currentImage() const {
    const ShownPicture shown = ComposeShownPicture(*player_);
    if (shown.argb.empty()) return {};
    QImage image(shown.width, shown.height, QImage::Format_ARGB32);
    for (int y = 0; y < shown.height; ++y) {
        std::memcpy(image.scanLine(y), shown.argb.data() + static_cast<std::size_t>(y) * shown.width,
                    static_cast<std::size_t>(shown.width) * 4);
    }
    return image;
}

int QtPlayer::nextFrameDelay() const {
    const int frame = player_->CurrentFrameIndex();
    if (frame == 0) return -1;
    const int interval = std::max(player_->FrameDelay(frame), player_->MinFrameDelay());
    return static_cast<int>(static_cast<int64_t>(interval) * 100 / site_->speed());
}

// ---- Saved state ----

QByteArray QtPlayer::savedState() const {
    platform::PropertyBag bag;
    if (!Guarded("WriteProperties", [&] { player_->WriteProperties(bag); })) return {};
    if (player_->CurrentFrameIndex() != 0) {
        if (kept_.isEmpty() && !player_->HoldsSourceBytes()) {
            // Loaded behind this player's back (through player()) and the
            // control has let go of the bytes: a bag without them would empty
            // whatever restores it.
            qWarning("savedState: the animation on show was not loaded through the Qt player; its bytes are gone");
            return {};
        }
        if (!kept_.isEmpty()) bag.WriteProperty("GIF", ToByteArray(kept_), platform::Variant{});
    }
    const std::vector<uint8_t> contents = bag.Contents();
    return QByteArray(reinterpret_cast<const char*>(contents.data()), static_cast<qsizetype>(contents.size()))
        .toBase64();
}

void QtPlayer::setSavedState(const QByteArray& base64) {
    const Entry entry(*this);
    // A layout wraps the text in lines; the decoder skips the line breaks.
    const QByteArray raw = QByteArray::fromBase64(base64);
    if (raw.isEmpty()) return;
    BeginLoad({});
    const std::vector<uint8_t> contents(raw.begin(), raw.end());
    QByteArray gif;
    const bool read = Guarded("ReadProperties", [&] {
        const platform::PropertyBag bag = platform::PropertyBag::FromContents(contents);
        const platform::ByteArray stored = platform::ToBytes(bag.ReadProperty("GIF", platform::ByteArray{}));
        gif = QByteArray(reinterpret_cast<const char*>(stored.bytes.data()), static_cast<qsizetype>(stored.bytes.size()));
        player_->ReadProperties(bag);
    });
    site_->Refresh();
    const bool ok = player_->CurrentFrameIndex() != 0;
    QString failure;
    if (!read) {
        failure = QStringLiteral("saved state: damaged");
    } else if (!ok && !gif.isEmpty()) {
        failure = FailureText(QStringLiteral("saved state"));
    }
    Loaded(ok, gif, failure);
}

}  // namespace anigif
