#include "qt/qml/AniGifItem.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlContext>
#include <QQuickWindow>
#include <QStyle>

#include "control/ucAniGIF.h"
#include "platform/qt/Guarded.h"
#include "platform/qt/QtControlSite.h"
#include "qt/AniGifWidget.h"
#include "qt/MessageBox.h"
#include "qt/QtPlayer.h"
#include "qt/qml/AnimatedGifAccessible.h"

namespace anigif {

// The item's codes are the widget's, which are the player's.
static_assert(int(AniGifItem::Restart) == int(AniGifWidget::Restart) && int(AniGifItem::Pause) == int(AniGifWidget::Pause));
static_assert(int(AniGifItem::ActualSize) == int(AniGifWidget::ActualSize) && int(AniGifItem::Fill) == int(AniGifWidget::Fill));
static_assert(int(AniGifItem::MirrorBoth) == int(AniGifWidget::MirrorBoth));
static_assert(int(AniGifItem::FirstFrameThenStopToo) == int(AniGifWidget::FirstFrameThenStopToo));

class AniGifItem::Face final : public QtPlayer::Face {
public:
    explicit Face(AniGifItem& item) : item_(item) {}

    QSize faceSize() const override { return {qRound(item_.width()), qRound(item_.height())}; }
    void present() override { item_.update(); }
    void presentPart(const QRect& part) override { item_.update(part.translated(item_.PictureRect().topLeft())); }
    bool takeSize(QSize size) override {
        // An item keeps the size the scene gives it; the picture takes its part.
        item_.core_->setPictureSize(size);
        item_.update();
        return false;
    }
    QObject* formWindow() const override {
        return item_.window() ? static_cast<QObject*>(item_.window()) : static_cast<QObject*>(&item_);
    }
    QColor background() const override { return item_.color_; }
    QColor paletteColour(int index) const override {
        const QPalette p = QGuiApplication::palette();
        return index == 5 ? p.color(QPalette::Base) : p.color(QPalette::WindowText);
    }
    bool faceEnabled() const override { return item_.isEnabled(); }
    void setFaceEnabled(bool enabled) override { item_.setEnabled(enabled); }
    void setFaceCursor(const std::optional<QCursor>& cursor) override {
        if (cursor)
            item_.setCursor(*cursor);
        else
            item_.unsetCursor();
    }
    int messageBox(const QString& text, int flags, const QString& title) override {
        // A scene without widgets has no message box to show; it is logged and taken as OK.
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) return ShowMessageBox(nullptr, text, flags, title);
        qWarning("%s: %s", qPrintable(title), qPrintable(text));
        return vbOK;
    }

private:
    AniGifItem& item_;
};

AniGifItem::AniGifItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::AllButtons);
    setAcceptHoverEvents(true);
    face_ = std::make_unique<Face>(*this);
    core_ = std::make_unique<QtPlayer>(*face_);
    QtPlayer* core = core_.get();
    connect(core, &QtPlayer::frameChanged, this, &AniGifItem::frameChanged);
    connect(core, &QtPlayer::stateChanged, this, &AniGifItem::stateChanged);
    connect(core, &QtPlayer::finished, this, &AniGifItem::finished);
    connect(core, &QtPlayer::error, this, &AniGifItem::error);
    connect(core, &QtPlayer::downloadProgress, this, &AniGifItem::downloadProgress);
    connect(core, &QtPlayer::animationChanged, this, [this] {
        const QSize image = imageSize();
        setImplicitSize(image.width(), image.height());
        emit animationChanged();
    });
    connect(core, &QtPlayer::settingChanged, this, &AniGifItem::settingChanged);
    connect(core, &QtPlayer::clicked, this, &AniGifItem::clicked);
    auto mouse = [this](void (AniGifItem::*signal)(int, int, qreal, qreal)) {
        return [this, signal](short button, short shift, QPointF at) { emit(this->*signal)(button, shift, at.x(), at.y()); };
    };
    connect(core, &QtPlayer::mouseDown, this, mouse(&AniGifItem::mouseDown));
    connect(core, &QtPlayer::mouseUp, this, mouse(&AniGifItem::mouseUp));
    connect(core, &QtPlayer::mouseMove, this, mouse(&AniGifItem::mouseMove));
    connect(core, &QtPlayer::loopsEnded, this, &AniGifItem::loopsEnded);
    connect(core, &QtPlayer::remoteLoadFailure, this, &AniGifItem::remoteLoadFailure);
    SetUpItemAccessibility(*this);
}

AniGifItem::~AniGifItem() = default;

// ---- The container's notifications ----

void AniGifItem::componentComplete() {
    QQuickPaintedItem::componentComplete();
    complete_ = true;
    if (isVisible()) core_->shown(false);
}

void AniGifItem::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    if (change != ItemVisibleHasChanged || !complete_) return;
    if (value.boolValue)
        core_->shown(false);
    else
        core_->hidden(false);
}

void AniGifItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() == oldGeometry.size()) return;
    core_->resized(face_->faceSize());
    core_->exposed();
    update();
}

QRect AniGifItem::PictureRect() const {
    const QRect all(QPoint(0, 0), face_->faceSize());
    const QSize picture = core_->pictureSize();
    return picture.isValid() ? QStyle::alignedRect(Qt::LeftToRight, alignment_, picture.boundedTo(all.size()), all) : all;
}

void AniGifItem::paint(QPainter* painter) {
    const QImage surface = core_->site().surface();
    const QRect all(QPoint(0, 0), face_->faceSize());
    const QRect at = PictureRect();
    if (at != all) painter->fillRect(all, color_);
    if (!surface.isNull()) painter->drawImage(at.topLeft(), surface, QRect(QPoint(0, 0), at.size()));
}

void AniGifItem::mousePressEvent(QMouseEvent* event) {
    core_->mousePressed(event->position(), PlayerButtons(event->button()), PlayerShift(event->modifiers()),
                        event->button() == Qt::LeftButton);
}

void AniGifItem::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    core_->mouseReleased(at, PlayerButtons(event->button()), PlayerShift(event->modifiers()),
                         event->button() == Qt::LeftButton, contains(at));
}

void AniGifItem::hoverMoveEvent(QHoverEvent* event) {
    core_->mouseMoved(event->position(), PlayerButtons(Qt::NoButton), PlayerShift(event->modifiers()));
}

// ---- Properties ----

QUrl AniGifItem::source() const { return core_->source(); }
void AniGifItem::setSource(const QUrl& source) {
    // A relative source is relative to the QML file that names it, as for Image.
    QUrl resolved = source;
    if (source.isRelative() && !source.toString().startsWith(QLatin1String(":/"))) {
        if (const QQmlContext* context = qmlContext(this)) resolved = context->resolvedUrl(source);
    }
    if (resolved == core_->source() && frameCount() != 0) return;
    core_->setSource(resolved);
}

AniGifItem::Action AniGifItem::action() const { return static_cast<Action>(core_->player().Action()); }
void AniGifItem::setAction(Action command) { core_->command(command); }

void AniGifItem::setPlaying(bool on) {
    if (on != playing()) setAction(on ? Play : Stop);
}

void AniGifItem::setPaused(bool on) {
    if (on && playing()) setAction(Pause);
    if (!on && paused()) setAction(Play);
}

AniGifItem::Stretch AniGifItem::stretch() const { return static_cast<Stretch>(core_->player().Stretch()); }
void AniGifItem::setStretch(Stretch mode) { Guarded("Stretch", [&] { core_->player().SetStretch(mode); }); }
AniGifItem::Mirrored AniGifItem::mirrored() const { return static_cast<Mirrored>(core_->player().Mirrored()); }
void AniGifItem::setMirrored(Mirrored style) {
    Guarded("Mirrored", [&] { core_->player().SetMirrored(style); });
    core_->noteState();
}
AniGifItem::DelayAnimation AniGifItem::delayAnimation() const {
    return static_cast<DelayAnimation>(core_->player().DelayAnimation());
}
void AniGifItem::setDelayAnimation(DelayAnimation mode) {
    Guarded("DelayAnimation", [&] { core_->player().SetDelayAnimation(mode); });
}
int AniGifItem::minFrameDelay() const { return core_->player().MinFrameDelay(); }
void AniGifItem::setMinFrameDelay(int ms) { Guarded("MinFrameDelay", [&] { core_->player().SetMinFrameDelay(ms); }); }
int AniGifItem::loops() const { return core_->player().Loops(); }
void AniGifItem::setLoops(int count) { Guarded("Loops", [&] { core_->player().SetLoops(count); }); }
int AniGifItem::loopsRemaining() const { return core_->player().LoopsRemaining(); }
int AniGifItem::speed() const { return core_->site().speed(); }
void AniGifItem::setSpeed(int percent) {
    if (core_->site().setSpeed(percent)) emit speedChanged();
}

void AniGifItem::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
    emit alignmentChanged();
}

void AniGifItem::setColor(const QColor& color) {
    color_ = color;
    core_->site().Refresh();
    emit colorChanged();
}

int AniGifItem::frameCount() const { return core_->frameCount(); }
int AniGifItem::currentFrame() const { return core_->currentFrame(); }
QSize AniGifItem::imageSize() const { return core_->imageSize(); }
QByteArray AniGifItem::savedState() const { return core_->savedState(); }
void AniGifItem::setSavedState(const QByteArray& base64) { core_->setSavedState(base64); }
bool AniGifItem::loadData(const QByteArray& gif) { return core_->loadData(gif); }
void AniGifItem::start() { setAction(Play); }
void AniGifItem::stop() { setAction(Stop); }
void AniGifItem::restart() { setAction(Restart); }
bool AniGifItem::jumpToNextFrame() {
    if (frameCount() == 0) return false;
    setAction(StepForward);
    return true;
}
bool AniGifItem::jumpToFrame(int frame) { return core_->jumpToFrame(frame); }
QImage AniGifItem::currentImage() const { return core_->currentImage(); }

}  // namespace anigif
