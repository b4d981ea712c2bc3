#include "qt/QtPlayer.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <algorithm>
#include <cstring>

#include "control/ShownPicture.h"
#include "control/ucAniGIF.h"
#include "platform/qt/Guarded.h"
#include "platform/qt/QtControlSite.h"

namespace anigif {

using platform::EventArgs;
using platform::QtControlSite;

namespace {

bool HasGifSignature(const QByteArray& bytes) {
    const QByteArray head = bytes.left(6).toLower();
    return head == "gif87a" || head == "gif89a";
}

QString NotShown(const QString& origin, const QByteArray& bytes) {
    return HasGifSignature(bytes) ? QStringLiteral("%1: the GIF has no frame that can be shown").arg(origin)
                                  : QStringLiteral("%1: not a GIF stream").arg(origin);
}

platform::ByteArray ToByteArray(const QByteArray& bytes) {
    platform::ByteArray array;
    array.lbound = 1;
    array.dims = {static_cast<long>(bytes.size())};
    array.bytes.assign(bytes.begin(), bytes.end());
    return array;
}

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
    void propertyChanged(const std::string& name) override { emit p_.settingChanged(QString::fromStdString(name)); }
    void raiseEvent(int eventId, EventArgs& args) override {
        const QPointF at = p_.lastMouse_;
        switch (eventId) {
            case platform::kEvClick: emit p_.clicked(); break;
            case platform::kEvMouseDown: emit p_.mouseDown(args.Button, args.Shift, at); break;
            case platform::kEvMouseUp: emit p_.mouseUp(args.Button, args.Shift, at); break;
            case platform::kEvMouseMove: emit p_.mouseMove(args.Button, args.Shift, at); break;
            case platform::kEvLoopsEnded:
                p_.noteState();
                emit p_.loopsEnded();
                emit p_.finished();
                break;
            case platform::kEvRemoteLoadComplete: {
                // The player measures in the container's twips; Qt in pixels.
                bool cancel = args.Cancel;
                emit p_.remoteLoadComplete(args.gifWidth / platform::kTwipsPerPixel,
                                           args.gifHeight / platform::kTwipsPerPixel, cancel);
                args.Cancel = cancel;
                p_.remoteAccepted_ = !cancel;
                break;
            }
            case platform::kEvRemoteLoadFailure:
                emit p_.remoteLoadFailure();
                p_.Fail(p_.readError_.isEmpty() ? NotShown(p_.source_.toString(), p_.remoteBytes_) : p_.readError_);
                break;
            default: break;
        }
    }
    void readFailed(const QString& why) override { p_.readError_ = why; }
    void readProgress(qint64 received, qint64 total) override { emit p_.downloadProgress(received, total); }
    void readDelivered(const QByteArray& bytes) override {
        p_.remoteBytes_ = bytes;
        p_.remoteAccepted_ = false;
    }
    void readConsumed() override {
        if (p_.remoteAccepted_) {
            const bool ok = p_.frameCount() > 0;
            p_.Loaded(ok, p_.remoteBytes_, ok ? QString() : NotShown(p_.source_.toString(), p_.remoteBytes_));
        }
        p_.remoteBytes_.clear();
        p_.remoteAccepted_ = false;
    }

private:
    QtPlayer& p_;
};

QtPlayer::QtPlayer(Face& face, QObject* parent) : QObject(parent), face_(face) {
    view_ = std::make_unique<View>(*this);
    site_ = std::make_unique<QtControlSite>(*view_);
    player_ = std::make_unique<ucAniGIF>(*site_);
    site_->attach(*player_);
    Guarded("Initialize", [&] { player_->Initialize(); });
    site_->containerResized(face.faceSize());
}

QtPlayer::~QtPlayer() {
    Guarded("Terminate", [&] { player_->Terminate(); });
    site_->detach();
    player_.reset();
    site_.reset();
}

// ---- Notifications ----

void QtPlayer::shown(bool spontaneous) {
    // Spontaneous shows and hides come with minimising and restoring the
    // window: the player's handlers would start a stopped animation and pause
    // a playing one.
    if (!spontaneous) Guarded("Show", [&] { player_->Show(); });
    noteState();
}

void QtPlayer::hidden(bool spontaneous) {
    if (!spontaneous) Guarded("Hide", [&] { player_->Hide(); });
    noteState();
}

void QtPlayer::resized(QSize size) {
    pictureSize_ = QSize();
    site_->containerResized(size);
}

void QtPlayer::exposed() { site_->paintControl(); }

void QtPlayer::mousePressed(QPointF at, int16_t button, int16_t shift, bool leftButton) {
    lastMouse_ = at;
    if (leftButton) pressedLeft_ = true;
    Guarded("MouseDown", [&] {
        player_->MouseDown(button, shift, static_cast<float>(at.x()), static_cast<float>(at.y()));
    });
}

void QtPlayer::mouseMoved(QPointF at, int16_t buttons, int16_t shift) {
    lastMouse_ = at;
    Guarded("MouseMove", [&] {
        player_->MouseMove(buttons, shift, static_cast<float>(at.x()), static_cast<float>(at.y()));
    });
}

void QtPlayer::mouseReleased(QPointF at, int16_t button, int16_t shift, bool leftButton, bool inside) {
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

// ---- Signals that follow the player ----

void QtPlayer::presented() {
    const int frame = currentFrame();
    if (frame != lastFrame_) {
        lastFrame_ = frame;
        if (frame != 0) emit frameChanged(frame);
    }
    noteState();
}

void QtPlayer::noteState() {
    const int state = player_->Action();
    if (state != lastState_) {
        lastState_ = state;
        emit stateChanged(state);
    }
}

// ---- Loads ----

void QtPlayer::Fail(const QString& failure) {
    if (failure.isEmpty() || errorReported_) return;
    errorReported_ = true;
    emit error(failure);
}

void QtPlayer::Loaded(bool ok, const QByteArray& bytes, const QString& failure) {
    kept_ = ok ? bytes : QByteArray();
    if (!ok) Fail(failure);
    emit animationChanged();
    noteState();
}

bool QtPlayer::LoadBytes(const QByteArray& gif, const QString& origin) {
    bool ok = false;
    if (gif.isEmpty()) {
        Guarded("AnimatedGIF", [&] { player_->SetAnimatedGIF(nullptr); });
    } else {
        Guarded("LoadAnimatedGIF_Array", [&] { ok = player_->LoadAnimatedGIF_Array(ToByteArray(gif)); });
    }
    // At run time the player's load ends on its own repaint (frame 1, or the
    // emptied player); in a designer it leaves the paint to its container.
    if (!site_->UserMode()) site_->Refresh();
    Loaded(ok, gif, gif.isEmpty() ? QStringLiteral("%1: no data").arg(origin) : NotShown(origin, gif));
    return ok;
}

bool QtPlayer::loadFile(const QString& path) {
    errorReported_ = false;
    source_ = path.startsWith(QLatin1String(":/")) ? QUrl(QStringLiteral("qrc") + path)
                                                    : QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    QFile file(path);
    QString failure;
    QByteArray bytes;
    if (!QFileInfo(path).isFile()) {
        failure = QStringLiteral("%1: no such file").arg(path);
    } else if (!file.open(QIODevice::ReadOnly)) {
        failure = QStringLiteral("%1: %2").arg(path, file.errorString());
    } else {
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) failure = QStringLiteral("%1: %2").arg(path, file.errorString());
    }
    if (failure.isEmpty()) return LoadBytes(bytes, path);
    // A load that cannot even read its source empties the player like any other failed load.
    Guarded("AnimatedGIF", [&] { player_->SetAnimatedGIF(nullptr); });
    Loaded(false, {}, failure);
    return false;
}

bool QtPlayer::loadData(const QByteArray& gif) {
    errorReported_ = false;
    source_ = QUrl();
    return LoadBytes(gif, QStringLiteral("data"));
}

bool QtPlayer::loadDevice(QIODevice* device) {
    errorReported_ = false;
    source_ = QUrl();
    QString failure;
    QByteArray bytes;
    if (!device) {
        failure = QStringLiteral("device: none given");
    } else if (!device->isOpen() && !device->open(QIODevice::ReadOnly)) {
        failure = QStringLiteral("device: %1").arg(device->errorString());
    } else if (!device->isReadable()) {
        failure = QStringLiteral("device: not open for reading");
    } else {
        bytes = device->readAll();
    }
    if (failure.isEmpty()) return LoadBytes(bytes, QStringLiteral("device"));
    Guarded("AnimatedGIF", [&] { player_->SetAnimatedGIF(nullptr); });
    Loaded(false, {}, failure);
    return false;
}

void QtPlayer::loadUrl(const QUrl& url) {
    errorReported_ = false;
    source_ = url;
    readError_.clear();
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https" && scheme != "file" && scheme != "qrc")) {
        readError_ = QStringLiteral("%1: not a URL this player can read").arg(url.toString());
    }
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
    errorReported_ = false;
    source_ = QUrl();
    Guarded("AnimatedGIF", [&] { player_->SetAnimatedGIF(nullptr); });
    Loaded(false, {}, {});
}

// ---- Commands ----

void QtPlayer::command(int action) {
    Guarded("Action", [&] { player_->SetAction(action); });
    noteState();
}

bool QtPlayer::jumpToFrame(int frame) {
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
    errorReported_ = false;
    // A layout wraps the text in lines; the decoder skips the line breaks.
    const QByteArray raw = QByteArray::fromBase64(base64);
    if (raw.isEmpty()) return;
    const std::vector<uint8_t> contents(raw.begin(), raw.end());
    QByteArray gif;
    const bool read = Guarded("ReadProperties", [&] {
        const platform::PropertyBag bag = platform::PropertyBag::FromContents(contents);
        const platform::ByteArray stored = platform::ToBytes(bag.ReadProperty("GIF", platform::ByteArray{}));
        gif = QByteArray(reinterpret_cast<const char*>(stored.bytes.data()), static_cast<qsizetype>(stored.bytes.size()));
        player_->ReadProperties(bag);
    });
    source_ = QUrl();
    site_->Refresh();
    const bool ok = player_->CurrentFrameIndex() != 0;
    QString failure;
    if (!read) {
        failure = QStringLiteral("saved state: damaged");
    } else if (!ok && !gif.isEmpty()) {
        failure = NotShown(QStringLiteral("saved state"), gif);
    }
    Loaded(ok, gif, failure);
}

}  // namespace anigif
