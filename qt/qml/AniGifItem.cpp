#include "qt/qml/AniGifItem.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QPalette>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <QSGRendererInterface>
#include <QSGTexture>
#include <cstring>
#include <utility>

#include "control/ucAniGIF.h"
#include "platform/qt/Guarded.h"
#include "platform/qt/QtControlSite.h"
#include "qt/MessageAnswer.h"
#include "qt/QtPlayer.h"
#include "qt/qml/AnimatedGifAccessible.h"

namespace anigif {

class AniGifItem::Face final : public QtPlayer::Face {
public:
    explicit Face(AniGifItem& item) : item_(item) {}

    QSize faceSize() const override { return {qRound(item_.width()), qRound(item_.height())}; }
    void present() override { item_.Stage(QRect()); }
    void presentPart(const QRect& part) override { item_.Stage(part); }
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
        // The QML module links no Qt Widgets, so it has no message box to show:
        // the message is logged with its title and answered as if its default
        // button had been pressed.
        const int answer = DefaultAnswerOf(flags);
        qWarning("%s: %s (answered %d, the default button)", qPrintable(title), qPrintable(text), answer);
        return answer;
    }

private:
    AniGifItem& item_;
};

AniGifItem::AniGifItem(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents);
    setAcceptedMouseButtons(Qt::AllButtons);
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
    connect(core, &QtPlayer::mouseDown, this, mouse(&AniGifItem::mousePressed));
    connect(core, &QtPlayer::mouseUp, this, mouse(&AniGifItem::mouseReleased));
    connect(core, &QtPlayer::mouseMove, this, mouse(&AniGifItem::mouseMoved));
    connect(core, &QtPlayer::loopsEnded, this, &AniGifItem::loopsEnded);
    connect(core, &QtPlayer::remoteLoadFailure, this, &AniGifItem::remoteLoadFailure);
    // QML has no reference parameter to answer through, so the answer is
    // held here while the signal's handlers run, for cancelRemoteLoad().
    connect(
        core, &QtPlayer::remoteLoadComplete, this,
        [this](float gifWidth, float gifHeight, bool& cancel) {
            bool* const outer = std::exchange(remoteCancel_, &cancel);
            emit remoteLoadComplete(gifWidth, gifHeight);
            remoteCancel_ = outer;
        },
        Qt::DirectConnection);
    SetUpItemAccessibility(*this);
}

AniGifItem::~AniGifItem() = default;

// ---- The container's notifications ----

void AniGifItem::componentComplete() {
    QQuickItem::componentComplete();
    complete_ = true;
    if (isVisible()) core_->shown(false);
}

void AniGifItem::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change != ItemVisibleHasChanged || !complete_) return;
    if (value.boolValue)
        core_->shown(false);
    else
        core_->hidden(false);
}

void AniGifItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() == oldGeometry.size()) return;
    const QtPlayer::Entry entry(*core_);
    core_->resized(face_->faceSize());
    core_->exposed();
    Stage(QRect());
}

QRect AniGifItem::PictureRect() const {
    const QRect all(QPoint(0, 0), face_->faceSize());
    const QSize picture = core_->pictureSize();
    if (!picture.isValid()) return all;
    const QSize size = picture.boundedTo(all.size());
    const int x = alignment_ & Qt::AlignLeft    ? 0
                  : alignment_ & Qt::AlignRight ? all.width() - size.width()
                                                : (all.width() - size.width()) / 2;
    const int y = alignment_ & Qt::AlignTop       ? 0
                  : alignment_ & Qt::AlignBottom  ? all.height() - size.height()
                                                  : (all.height() - size.height()) / 2;
    return QRect(QPoint(x, y), size);
}

// Copies the rows of `part` of one 32-bit image into another of its size
// whose pixels start at `to`.
static void CopyRows(const QImage& from, uchar* to, qsizetype stride, const QRect& part) {
    if (part.isEmpty()) return;
    const std::size_t bytes = static_cast<std::size_t>(part.width()) * 4;
    const std::size_t left = static_cast<std::size_t>(part.left()) * 4;
    if (part.width() == from.width() && stride == from.bytesPerLine() && bytes == static_cast<std::size_t>(stride)) {
        // Whole rows without padding: one block.
        std::memcpy(to + static_cast<std::size_t>(part.top()) * bytes, from.constScanLine(part.top()),
                    bytes * static_cast<std::size_t>(part.height()));
        return;
    }
    for (int y = part.top(); y <= part.bottom(); ++y)
        std::memcpy(to + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + left,
                    from.constScanLine(y) + left, bytes);
}

// The player's picture changed in `part` of its surface (all of it when
// null): those pixels are copied into the image the next scene-graph frame
// shows, here on the GUI thread while the player's memory is the player's.
// The render thread only reads the staged image, with the GUI thread held.
void AniGifItem::Stage(const QRect& part) {
    const platform::QtControlSite::Shown shown = core_->site().picture();
    const QImage source = shown.image.isNull() ? core_->site().surface() : shown.image;
    if (source.isNull()) {
        staged_ = QImage();
        stagedPart_ = QRect();
    } else if (staged_.size() != source.size() || staged_.format() != source.format()) {
        staged_ = source.copy();
        stagedPart_ = staged_.rect();
    } else {
        const QRect r = part.isNull() ? source.rect() : part & source.rect();
        CopyRows(source, staged_.bits(), staged_.bytesPerLine(), r);
        stagedPart_ |= r;
    }
    stagedOpaque_ = shown.image.isNull() || shown.opaque;
    textureStale_ = true;
    update();
}

namespace {

// The item's scene-graph subtree: the background under and around the
// picture, then the picture as a texture. On the software scene graph the
// texture is a pixmap over `texels`, which the node keeps and updates in
// place, so a frame costs the copy of its changed rows and no allocation;
// the texture is made anew only when the picture's size or format changes.
// Other scene graphs upload a texture's image once, so there each change
// makes a texture from the staged image.
class PictureNode final : public QSGNode {
public:
    explicit PictureNode(QQuickWindow& window)
        : background(window.createRectangleNode()), image(window.createImageNode()),
          inPlace(window.rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        appendChildNode(background);
        image->setOwnsTexture(true);
        appendChildNode(image);
    }
    QSGRectangleNode* background;
    QSGImageNode* image;
    const bool inPlace;
    QImage texels;  // what the texture shows, on the software scene graph
};

}  // namespace

QSGNode* AniGifItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<PictureNode*>(old);
    if (!node) node = new PictureNode(*window());
    const QRect at = PictureRect();
    const bool covered = !staged_.isNull() && stagedOpaque_ && at == boundingRect().toAlignedRect() &&
                         staged_.width() >= at.width() && staged_.height() >= at.height();
    const QRectF under = covered ? QRectF() : boundingRect();
    if (node->background->rect() != under) node->background->setRect(under);
    if (node->background->color() != color_) node->background->setColor(color_);
    if (textureStale_ || !node->image->texture()) {
        if (staged_.isNull()) {  // nothing to show: a transparent pixel keeps the node valid
            QImage none(1, 1, QImage::Format_ARGB32_Premultiplied);
            none.fill(Qt::transparent);
            node->texels = QImage();
            node->image->setTexture(window()->createTextureFromImage(none));
        } else if (!node->inPlace) {
            node->image->setTexture(window()->createTextureFromImage(staged_));
        } else if (node->texels.size() != staged_.size() || node->texels.format() != staged_.format() ||
                   !node->image->texture()) {
            // The pixmap shares the pixels of `texels` (a texture that may
            // keep its alpha takes the image's format as it is), so that
            // writing them through constBits() below, which no copy of the
            // image notices, changes what the texture shows.
            node->texels = staged_.copy();
            node->image->setTexture(window()->createTextureFromImage(node->texels));
        } else {
            CopyRows(staged_, const_cast<uchar*>(node->texels.constBits()), node->texels.bytesPerLine(), stagedPart_);
            node->image->markDirty(QSGNode::DirtyMaterial);
        }
        stagedPart_ = QRect();
        textureStale_ = false;
    }
    const QSize shown = staged_.isNull() ? QSize() : at.size().boundedTo(staged_.size());
    const QRectF target(at.topLeft(), shown);
    const QRectF source(QPointF(0, 0), shown);
    if (node->image->rect() != target) node->image->setRect(target);
    if (node->image->sourceRect() != source) node->image->setSourceRect(source);
    return node;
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

// Hover events are taken only while a handler listens to mouseMoved: an item
// that takes them makes the window deliver one to every such item on each
// frame of the scene, which in a crowd of animations costs more than a frame.
void AniGifItem::connectNotify(const QMetaMethod& signal) {
    if (signal == QMetaMethod::fromSignal(&AniGifItem::mouseMoved)) setAcceptHoverEvents(true);
}

void AniGifItem::disconnectNotify(const QMetaMethod& signal) {
    if (signal == QMetaMethod::fromSignal(&AniGifItem::mouseMoved) && !isSignalConnected(signal))
        setAcceptHoverEvents(false);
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
    // The same source again changes nothing; an empty one always empties
    // the player (an animation from loadData() has no source).
    if (!resolved.isEmpty() && resolved == core_->source() && frameCount() != 0) return;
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
void AniGifItem::setStretch(Stretch mode) { core_->run("Stretch", [&] { core_->player().SetStretch(mode); }); }
AniGifItem::Mirrored AniGifItem::mirrored() const { return static_cast<Mirrored>(core_->player().Mirrored()); }
void AniGifItem::setMirrored(Mirrored style) {
    core_->run("Mirrored", [&] { core_->player().SetMirrored(style); });
}
AniGifItem::DelayAnimation AniGifItem::delayAnimation() const {
    return static_cast<DelayAnimation>(core_->player().DelayAnimation());
}
void AniGifItem::setDelayAnimation(DelayAnimation mode) {
    core_->run("DelayAnimation", [&] { core_->player().SetDelayAnimation(mode); });
}
int AniGifItem::minFrameDelay() const { return core_->player().MinFrameDelay(); }
void AniGifItem::setMinFrameDelay(int ms) { core_->run("MinFrameDelay", [&] { core_->player().SetMinFrameDelay(ms); }); }
int AniGifItem::loops() const { return core_->player().Loops(); }
void AniGifItem::setLoops(int count) { core_->run("Loops", [&] { core_->player().SetLoops(count); }); }
int AniGifItem::loopsRemaining() const { return core_->player().LoopsRemaining(); }
int AniGifItem::speed() const { return core_->site().speed(); }
void AniGifItem::setSpeed(int percent) {
    if (percent == speed()) return;
    if (core_->setSpeed(percent)) emit speedChanged();
}

Qt::CursorShape AniGifItem::mousePointer() const {
    return platform::QtControlSite::pointerShape(static_cast<int16_t>(core_->player().MousePointer()));
}
void AniGifItem::setMousePointer(Qt::CursorShape shape) {
    const int16_t code = platform::QtControlSite::pointerCode(shape);
    if (code < 0 || shape == mousePointer()) return;
    core_->run("MousePointer", [&] { core_->player().SetMousePointer(code); });
    emit settingChanged();
}

void AniGifItem::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
    emit alignmentChanged();
}

void AniGifItem::setColor(const QColor& color) {
    color_ = color;
    core_->run("Refresh", [&] { core_->site().Refresh(); });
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
void AniGifItem::cancelRemoteLoad() {
    if (remoteCancel_) *remoteCancel_ = true;
}

}  // namespace anigif
