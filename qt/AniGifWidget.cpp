// The widget: its player, the site the player lives in, Qt's events turned
// into the player's notifications, and the Qt-facing properties and loads.

#include "qt/AniGifWidget.h"

#include <QFile>
#include <QFileInfo>
#include <QHideEvent>
#include <QIODevice>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStyle>
#include <algorithm>
#include <cstring>

#include "control/ShownPicture.h"
#include "control/ucAniGIF.h"
#include "platform/qt/Guarded.h"
#include "platform/qt/QtControlSite.h"
#include "qt/MessageBox.h"

namespace anigif {

using platform::EventArgs;
using platform::QtControlSite;

namespace {

// The player's mouse vocabulary: buttons 1 left, 2 right, 4 middle; shift
// state 1 Shift, 2 Ctrl, 4 Alt.
int16_t ButtonCode(Qt::MouseButtons buttons) {
    int16_t code = 0;
    if (buttons & Qt::LeftButton) code |= 1;
    if (buttons & Qt::RightButton) code |= 2;
    if (buttons & Qt::MiddleButton) code |= 4;
    return code;
}

int16_t ShiftCode(Qt::KeyboardModifiers modifiers) {
    int16_t code = 0;
    if (modifiers & Qt::ShiftModifier) code |= 1;
    if (modifiers & Qt::ControlModifier) code |= 2;
    if (modifiers & Qt::AltModifier) code |= 4;
    return code;
}

bool HasGifSignature(const QByteArray& bytes) {
    const QByteArray head = bytes.left(6).toLower();
    return head == "gif87a" || head == "gif89a";
}

QString NotShown(const QString& origin, const QByteArray& bytes) {
    return HasGifSignature(bytes) ? QStringLiteral("%1: the GIF has no frame that can be shown").arg(origin)
                                  : QStringLiteral("%1: not a GIF stream").arg(origin);
}

bool LaysOut(const QLayout* layout, const QWidget* widget) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget) return true;
        if (item->layout() && LaysOut(item->layout(), widget)) return true;
    }
    return false;
}

platform::ByteArray ToByteArray(const QByteArray& bytes) {
    platform::ByteArray array;
    array.lbound = 1;
    array.dims = {static_cast<long>(bytes.size())};
    array.bytes.assign(bytes.begin(), bytes.end());
    return array;
}

}  // namespace

// ---- The view the site shows the player through ----

class AniGifWidget::View final : public QtControlSite::View {
public:
    explicit View(AniGifWidget& w) : w_(w) {}

    QSize viewSize() const override { return w_.size(); }
    void presentSurface() override {
        if (w_.quiet_) return;
        w_.inRefresh_ = true;
        w_.repaint();
        w_.inRefresh_ = false;
        w_.Presented();
    }
    bool requestSize(QSize size) override {
        if (w_.InLayout()) {
            // The layout owns the widget's size; the picture takes its part of it.
            w_.pictureSize_ = size;
            w_.updateGeometry();
            w_.update();
            return false;
        }
        w_.pictureSize_ = QSize();
        const QSize before = w_.size();
        w_.resize(size);
        w_.updateGeometry();
        return w_.size() != before;
    }
    QObject* formWindow() const override { return w_.window(); }
    QColor backgroundColour() const override { return w_.palette().color(w_.backgroundRole()); }
    QColor paletteColour(int index) const override {
        const QPalette& p = w_.palette();
        switch (index) {
            case 5: return p.color(QPalette::Base);         // window
            case 8: return p.color(QPalette::Text);         // window text
            case 15: return p.color(QPalette::Button);      // button face
            case 18: return p.color(QPalette::ButtonText);  // button text
            default: return p.color(QPalette::WindowText);  // frames and the rest
        }
    }
    // The widget's own setting, not whether a parent disables it.
    bool viewEnabled() const override { return !w_.testAttribute(Qt::WA_ForceDisabled); }
    void setViewEnabled(bool enabled) override { w_.setEnabled(enabled); }
    void setViewCursor(const std::optional<QCursor>& cursor) override {
        if (cursor)
            w_.setCursor(*cursor);
        else
            w_.unsetCursor();
    }
    int messageBox(const QString& text, int flags, const QString& title) override {
        return ShowMessageBox(w_.window(), text, flags, title);
    }
    void propertyChanged(const std::string& name) override { emit w_.settingChanged(QString::fromStdString(name)); }
    void raiseEvent(int eventId, EventArgs& args) override {
        const auto x = static_cast<float>(w_.lastMouse_.x());
        const auto y = static_cast<float>(w_.lastMouse_.y());
        switch (eventId) {
            case platform::kEvClick: emit w_.Click(); break;
            case platform::kEvMouseDown: emit w_.MouseDown(args.Button, args.Shift, x, y); break;
            case platform::kEvMouseUp: emit w_.MouseUp(args.Button, args.Shift, x, y); break;
            case platform::kEvMouseMove: emit w_.MouseMove(args.Button, args.Shift, x, y); break;
            case platform::kEvLoopsEnded:
                w_.AfterCommand();
                emit w_.LoopsEnded();
                emit w_.finished();
                break;
            case platform::kEvRemoteLoadComplete: {
                // The player measures in the container's twips; the widget in pixels.
                bool cancel = args.Cancel;
                emit w_.RemoteLoadComplete(args.gifWidth / platform::kTwipsPerPixel,
                                           args.gifHeight / platform::kTwipsPerPixel, cancel);
                args.Cancel = cancel;
                w_.remoteAccepted_ = !cancel;
                break;
            }
            case platform::kEvRemoteLoadFailure:
                emit w_.RemoteLoadFailure();
                if (!w_.errorReported_) {
                    w_.errorReported_ = true;
                    emit w_.error(readError_.isEmpty() ? NotShown(w_.source_.toString(), w_.remoteBytes_) : readError_);
                }
                break;
            default: break;
        }
    }
    void readFailed(const QString& why) override { readError_ = why; }
    void readProgress(qint64 received, qint64 total) override { emit w_.downloadProgress(received, total); }
    void readDelivered(const QByteArray& bytes) override {
        w_.remoteBytes_ = bytes;
        w_.remoteAccepted_ = false;
    }
    void readConsumed() override {
        if (w_.remoteAccepted_) {
            const bool ok = w_.frameCount() > 0;
            w_.Loaded(ok, w_.remoteBytes_, ok ? QString() : NotShown(w_.source_.toString(), w_.remoteBytes_));
        }
        w_.remoteBytes_.clear();
        w_.remoteAccepted_ = false;
    }
    void startRead() { readError_.clear(); }

private:
    AniGifWidget& w_;
    QString readError_;
};

// ---- Construction ----

AniGifWidget::AniGifWidget(QWidget* parent) : QWidget(parent) {
    // Every pixel of the widget comes from the surface or the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The container reports mouse moves with no button held as well.
    setMouseTracking(true);
    view_ = std::make_unique<View>(*this);
    site_ = std::make_unique<QtControlSite>(*view_);
    player_ = std::make_unique<ucAniGIF>(*site_);
    site_->attach(*player_);
    Guarded("Initialize", [&] { player_->Initialize(); });
    site_->containerResized(size());
}

AniGifWidget::~AniGifWidget() {
    Guarded("Terminate", [&] { player_->Terminate(); });
    site_->detach();
    player_.reset();
    site_.reset();
}

// ---- Notifications ----

void AniGifWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) Guarded("Show", [&] { player_->Show(); });
    AfterCommand();
}

void AniGifWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) Guarded("Hide", [&] { player_->Hide(); });
    AfterCommand();
}

void AniGifWidget::paintEvent(QPaintEvent*) {
    // A repaint that Refresh asked for shows the surface just painted; any
    // other (exposure, resize) is the container's paint notification.
    if (!inRefresh_) site_->paintControl();
    QPainter painter(this);
    const QImage surface = site_->surface();
    const QRect picture = PictureRect();
    if (picture != rect()) painter.fillRect(rect(), palette().color(backgroundRole()));
    if (!surface.isNull()) painter.drawImage(picture.topLeft(), surface, QRect(QPoint(0, 0), picture.size()));
    if (!inRefresh_) Presented();
}

void AniGifWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    pictureSize_ = QSize();
    site_->containerResized(size());
}

void AniGifWidget::mousePressEvent(QMouseEvent* event) {
    lastMouse_ = event->position();
    if (player_->HitTest(static_cast<float>(lastMouse_.x()), static_cast<float>(lastMouse_.y())) != 3) {
        event->ignore();
        return;
    }
    if (event->button() == Qt::LeftButton) pressedLeft_ = true;
    Guarded("MouseDown", [&] {
        player_->MouseDown(ButtonCode(event->button()), ShiftCode(event->modifiers()),
                           static_cast<float>(lastMouse_.x()), static_cast<float>(lastMouse_.y()));
    });
}

void AniGifWidget::mouseMoveEvent(QMouseEvent* event) {
    lastMouse_ = event->position();
    Guarded("MouseMove", [&] {
        player_->MouseMove(ButtonCode(event->buttons()), ShiftCode(event->modifiers()),
                           static_cast<float>(lastMouse_.x()), static_cast<float>(lastMouse_.y()));
    });
}

void AniGifWidget::mouseReleaseEvent(QMouseEvent* event) {
    lastMouse_ = event->position();
    Guarded("MouseUp", [&] {
        player_->MouseUp(ButtonCode(event->button()), ShiftCode(event->modifiers()),
                         static_cast<float>(lastMouse_.x()), static_cast<float>(lastMouse_.y()));
    });
    // A click is a left press and release both over the control.
    if (event->button() == Qt::LeftButton && pressedLeft_) {
        pressedLeft_ = false;
        if (rect().contains(lastMouse_.toPoint())) Guarded("Click", [&] { player_->Click(); });
    }
}

// ---- Signals that follow the player ----

void AniGifWidget::Presented() {
    const int frame = currentFrameNumber();
    if (frame != lastFrame_) {
        lastFrame_ = frame;
        if (frame != 0) emit frameChanged(frame);
    }
    AfterCommand();
}

void AniGifWidget::AfterCommand() {
    const int state = player_->Action();
    if (state != lastState_) {
        lastState_ = state;
        emit stateChanged(static_cast<Action>(state));
    }
}

bool AniGifWidget::InLayout() const {
    const QWidget* parent = parentWidget();
    return parent && parent->layout() && LaysOut(parent->layout(), this);
}

QRect AniGifWidget::PictureRect() const {
    if (!pictureSize_.isValid() || !InLayout()) return rect();
    return QStyle::alignedRect(layoutDirection(), alignment_, pictureSize_.boundedTo(size()), rect());
}

// ---- Loading ----

void AniGifWidget::Loaded(bool ok, const QByteArray& bytes, const QString& failure) {
    kept_ = ok ? bytes : QByteArray();
    if (!ok && !failure.isEmpty() && !errorReported_) {
        errorReported_ = true;
        emit error(failure);
    }
    updateGeometry();
    emit animationChanged();
    AfterCommand();
}

bool AniGifWidget::LoadBytes(const QByteArray& gif, const QString& origin) {
    bool ok = false;
    if (!gif.isEmpty()) Guarded("LoadAnimatedGIF_Array", [&] { ok = player_->LoadAnimatedGIF_Array(ToByteArray(gif)); });
    if (gif.isEmpty()) Guarded("AnimatedGIF", [&] { player_->SetAnimatedGIF(nullptr); });
    // Frame 1 of a new animation is on show at once, and a failed load shows
    // the emptied player, whatever the player painted on its way.
    site_->Refresh();
    Loaded(ok, gif, gif.isEmpty() ? QStringLiteral("%1: no data").arg(origin) : NotShown(origin, gif));
    return ok;
}

bool AniGifWidget::loadFile(const QString& path) {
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

bool AniGifWidget::loadData(const QByteArray& gif) {
    errorReported_ = false;
    source_ = QUrl();
    return LoadBytes(gif, QStringLiteral("data"));
}

bool AniGifWidget::loadDevice(QIODevice* device) {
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
        if (bytes.isEmpty() && !device->errorString().isEmpty() && device->errorString() != QLatin1String("Unknown error"))
            failure = QStringLiteral("device: %1").arg(device->errorString());
    }
    if (failure.isEmpty()) return LoadBytes(bytes, QStringLiteral("device"));
    Guarded("AnimatedGIF", [&] { player_->SetAnimatedGIF(nullptr); });
    Loaded(false, {}, failure);
    return false;
}

void AniGifWidget::loadUrl(const QUrl& url) {
    errorReported_ = false;
    source_ = url;
    view_->startRead();
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https" && scheme != "file" && scheme != "qrc")) {
        view_->readFailed(QStringLiteral("%1: not a URL this widget can read").arg(url.toString()));
    }
    Guarded("LoadAnimatedGIF_Remote", [&] { player_->LoadAnimatedGIF_Remote(url.toString().toStdString()); });
}

void AniGifWidget::setSource(const QUrl& source) {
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

void AniGifWidget::clear() {
    errorReported_ = false;
    source_ = QUrl();
    Guarded("AnimatedGIF", [&] { player_->SetAnimatedGIF(nullptr); });
    Loaded(false, {}, {});
}

// ---- Settings ----

AniGifWidget::Action AniGifWidget::action() const { return static_cast<Action>(player_->Action()); }

void AniGifWidget::setAction(Action command) {
    Guarded("Action", [&] { player_->SetAction(command); });
    AfterCommand();
}

AniGifWidget::Stretch AniGifWidget::stretch() const { return static_cast<Stretch>(player_->Stretch()); }

void AniGifWidget::setStretch(Stretch mode) {
    Guarded("Stretch", [&] { player_->SetStretch(mode); });
    updateGeometry();
    AfterCommand();
}

AniGifWidget::Mirrored AniGifWidget::mirrored() const { return static_cast<Mirrored>(player_->Mirrored()); }

void AniGifWidget::setMirrored(Mirrored style) {
    Guarded("Mirrored", [&] { player_->SetMirrored(style); });
    AfterCommand();
}

AniGifWidget::DelayAnimation AniGifWidget::delayAnimation() const {
    return static_cast<DelayAnimation>(player_->DelayAnimation());
}

void AniGifWidget::setDelayAnimation(DelayAnimation mode) {
    Guarded("DelayAnimation", [&] { player_->SetDelayAnimation(mode); });
}

int AniGifWidget::minFrameDelay() const { return player_->MinFrameDelay(); }
void AniGifWidget::setMinFrameDelay(int ms) { Guarded("MinFrameDelay", [&] { player_->SetMinFrameDelay(ms); }); }
int AniGifWidget::loops() const { return player_->Loops(); }
void AniGifWidget::setLoops(int count) { Guarded("Loops", [&] { player_->SetLoops(count); }); }
int AniGifWidget::loopsRemaining() const { return player_->LoopsRemaining(); }
int AniGifWidget::mousePointer() const { return player_->MousePointer(); }
void AniGifWidget::setMousePointer(int pointer) {
    Guarded("MousePointer", [&] { player_->SetMousePointer(pointer); });
}
int AniGifWidget::speed() const { return site_->speed(); }
void AniGifWidget::setSpeed(int percent) { site_->setSpeed(percent); }

void AniGifWidget::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

bool AniGifWidget::designMode() const { return !site_->UserMode(); }
void AniGifWidget::setDesignMode(bool on) {
    site_->setUserMode(!on);
    site_->Refresh();
}

// ---- What is on show ----

int AniGifWidget::frameCount() const { return player_->FrameCount(); }
int AniGifWidget::currentFrameNumber() const { return player_->CurrentFrameIndex(); }

QSize AniGifWidget::imageSize() const {
    if (player_->CurrentFrameIndex() == 0) return {};
    return {player_->Info().width, std::abs(player_->Info().height)};
}

QImage AniGifWidget::currentImage() const {
    const ShownPicture shown = ComposeShownPicture(*player_);
    if (shown.argb.empty()) return {};
    QImage image(shown.width, shown.height, QImage::Format_ARGB32);
    for (int y = 0; y < shown.height; ++y) {
        std::memcpy(image.scanLine(y), shown.argb.data() + static_cast<std::size_t>(y) * shown.width,
                    static_cast<std::size_t>(shown.width) * 4);
    }
    return image;
}

int AniGifWidget::nextFrameDelay() const {
    const int frame = player_->CurrentFrameIndex();
    if (frame == 0) return -1;
    const int interval = std::max(player_->Frames()(frame).delay, player_->MinFrameDelay());
    return static_cast<int>(static_cast<int64_t>(interval) * 100 / site_->speed());
}

QSize AniGifWidget::sizeHint() const {
    const QSize image = imageSize();
    // Nothing loaded: the player's own size when newly placed on a form.
    return image.isValid() && !image.isEmpty() ? image : QSize(87, 82);
}

QSize AniGifWidget::minimumSizeHint() const {
    return stretch() == ActualSize ? sizeHint() : QSize(1, 1);
}

// ---- Saved state ----

QByteArray AniGifWidget::savedState() const {
    platform::PropertyBag bag;
    if (!Guarded("WriteProperties", [&] { player_->WriteProperties(bag); })) return {};
    if (player_->CurrentFrameIndex() != 0) {
        if (kept_.isEmpty() && player_->SourceBytes().Empty()) {
            // Loaded behind the widget's back (through player()) and the
            // player has let go of the bytes: a bag without them would empty
            // whatever restores it.
            qWarning("savedState: the animation on show was not loaded through the widget; its bytes are gone");
            return {};
        }
        if (!kept_.isEmpty()) bag.WriteProperty("GIF", ToByteArray(kept_), platform::Variant{});
    }
    const std::vector<uint8_t> contents = bag.Contents();
    return QByteArray(reinterpret_cast<const char*>(contents.data()), static_cast<qsizetype>(contents.size()))
        .toBase64();
}

void AniGifWidget::setSavedState(const QByteArray& base64) {
    errorReported_ = false;
    // The layout wraps the text in lines; the decoder skips the line breaks.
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

// ---- Commands ----

void AniGifWidget::start() { setAction(Play); }
void AniGifWidget::stop() { setAction(Stop); }
void AniGifWidget::restart() { setAction(Restart); }

void AniGifWidget::setPaused(bool paused) {
    if (paused) {
        setAction(Pause);
    } else if (action() == Pause) {
        setAction(Play);
    }
}

bool AniGifWidget::jumpToNextFrame() {
    if (frameCount() == 0 || designMode()) return false;
    setAction(StepForward);
    return true;
}

bool AniGifWidget::jumpToFrame(int frame) {
    if (frame < 1 || frame > frameCount() || designMode()) return false;
    const bool playing = action() == Play;
    // Frame n is composed over frames 1..n-1 as playback composes it: stop on
    // frame 1, then step. The steps are painted but not shown.
    quiet_ = true;
    Guarded("Action", [&] {
        player_->SetAction(Stop);
        for (int i = 1; i < frame; ++i) player_->SetAction(StepForward);
    });
    quiet_ = false;
    if (playing) Guarded("Action", [&] { player_->SetAction(Play); });
    view_->presentSurface();
    return player_->CurrentFrameIndex() == frame;
}

}  // namespace anigif
