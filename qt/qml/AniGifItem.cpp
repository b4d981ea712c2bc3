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
    // A setting may change how every frame shows from the player's next
    // tick on, without a repaint now (a mirror while playing): the frames
    // remembered go with any change of setting or animation.
    connect(core, &QtPlayer::animationChanged, this, [this] {
        Forget();
        const QSize image = imageSize();
        setImplicitSize(image.width(), image.height());
        emit animationChanged();
    });
    connect(core, &QtPlayer::settingChanged, this, [this] {
        Forget();
        emit settingChanged();
    });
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

namespace {

// The most bytes of pictures an item keeps of the frames it has shown: every
// frame of a small animation, so that from its second pass on a frame costs
// no composition, no copy and no upload; none of a larger one.
constexpr qsizetype kRememberedBytes = qsizetype{8} << 20;

}  // namespace

// The player's picture changed in `part` of its surface (all of it when
// null): those pixels are copied into the image the next scene-graph frame
// shows, here on the GUI thread while the player's memory is the player's.
// The render thread only reads the staged image, with the GUI thread held.
//
// A repaint inside the player's own tick that shows another frame is a step
// of its playback: the animation and every setting are as they were (the
// player holds its signals back until the tick ends, so no handler ran), and
// the frame shows as it did the last time it came round. Any other repaint
// (a load, a setting, a resize, the colour, a show) may change how every
// frame shows, and the frames remembered are forgotten.
void AniGifItem::Stage(const QRect& part) {
    const int frame = core_->currentFrame();
    const bool step = frame > 0 && frame != stagedFrame_ && core_->site().ticking();
    if (!step) Forget();
    stagedFrame_ = frame;
    if (step && static_cast<std::size_t>(frame) <= frames_.size() &&
        !frames_[static_cast<std::size_t>(frame) - 1].picture.isNull()) {
        // From the second pass on this is every frame of a small animation:
        // the record is shown as it is, nothing is copied or counted.
        rememberedFrame_ = frame;
        textureStale_ = true;
        update();
        return;
    }
    Unremember();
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
    if (step) Remember(frame);
    update();
}

const AniGifItem::Frame* AniGifItem::Remembered() const {
    return rememberedFrame_ == 0 ? nullptr : &frames_[static_cast<std::size_t>(rememberedFrame_) - 1];
}

// The record on show becomes the staged picture again, all of it changed
// for the live texture: what a repaint of a part, or the live texture
// after the records are gone, starts from.
void AniGifItem::Unremember() {
    const Frame* const seen = Remembered();
    if (!seen) return;
    staged_ = seen->picture;
    stagedOpaque_ = seen->opaque;
    stagedPart_ = staged_.rect();
    rememberedFrame_ = 0;
}

// The staged picture shares its pixels with the frame's record; the next
// copy into it makes it a picture of its own.
void AniGifItem::Remember(int frame) {
    const auto count = static_cast<std::size_t>(frameCount());
    if (staged_.isNull() || static_cast<std::size_t>(frame) > count ||
        staged_.sizeInBytes() > kRememberedBytes / static_cast<qsizetype>(count))
        return;
    if (frames_.size() < count) frames_.resize(count);
    frames_[static_cast<std::size_t>(frame) - 1] = Frame{staged_, stagedOpaque_};
}

void AniGifItem::Forget() {
    if (frames_.empty()) return;
    const bool fromRecord = rememberedFrame_ != 0;
    // The picture on show stays, in the live texture.
    Unremember();
    frames_.clear();
    ++framesEpoch_;
    if (!fromRecord) return;
    textureStale_ = true;
    update();
}

namespace {

// The item's scene-graph subtree: the background under and around the
// picture, then the picture as a texture. The live texture shows the staged
// picture: on the software scene graph it is a pixmap over `texels`, which
// the node keeps and updates in place, so a frame costs the copy of its
// changed rows and no allocation; it is made anew only when the picture's
// size or format changes. Other scene graphs upload a texture's image once,
// so there each change makes a live texture from the staged image. Beside
// it, one texture per remembered frame, made the first time the frame is
// shown from the record and kept while the records are.
//
// The background is in the tree only where the picture leaves some of the
// item to show through: a renderer walks, sorts and clips every node it
// holds on each frame of the scene, and in a crowd of animations that cover
// their items, nodes that draw nothing took a quarter of the render.
class PictureNode final : public QSGNode {
public:
    explicit PictureNode(QQuickWindow& window)
        : background(window.createRectangleNode()), image(window.createImageNode()),
          inPlace(window.rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        background->setFlag(QSGNode::OwnedByParent, false);
        appendChildNode(image);
    }
    ~PictureNode() override {
        if (background->parent()) removeChildNode(background.get());
        // The image node goes before the textures it shows.
        removeChildNode(image);
        delete image;
    }
    PictureNode(const PictureNode&) = delete;
    PictureNode& operator=(const PictureNode&) = delete;

    void Show(std::unique_ptr<QSGTexture>& slot, QSGTexture* fresh) {
        image->setTexture(fresh);
        slot.reset(fresh);
    }
    // The background under the picture, over `rect`, or none.
    void Underlay(const QRectF& rect, const QColor& colour) {
        if (rect.isEmpty()) {
            if (background->parent()) removeChildNode(background.get());
            return;
        }
        if (background->rect() != rect) background->setRect(rect);
        if (background->color() != colour) background->setColor(colour);
        if (!background->parent()) prependChildNode(background.get());
    }

    const std::unique_ptr<QSGRectangleNode> background;
    QSGImageNode* image;
    const bool inPlace;
    QImage texels;  // what the live texture shows, on the software scene graph
    std::unique_ptr<QSGTexture> live;
    std::vector<std::unique_ptr<QSGTexture>> frames;  // frame k at k - 1
    uint64_t framesEpoch = 0;  // the item's records these textures show
};

}  // namespace

QSGNode* AniGifItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<PictureNode*>(old);
    if (!node) node = new PictureNode(*window());
    const Frame* const seen = Remembered();
    const QImage& picture = seen ? seen->picture : staged_;
    const QRect at = PictureRect();
    const bool covered = !picture.isNull() && (seen ? seen->opaque : stagedOpaque_) &&
                         at == boundingRect().toAlignedRect() && picture.width() >= at.width() &&
                         picture.height() >= at.height();
    node->Underlay(covered ? QRectF() : boundingRect(), color_);
    // Textures of forgotten records; the image node may show one of them
    // until it takes its new texture below.
    std::vector<std::unique_ptr<QSGTexture>> retired;
    if (node->framesEpoch != framesEpoch_) {
        retired = std::exchange(node->frames, {});
        node->framesEpoch = framesEpoch_;
    }
    if (textureStale_ || !node->image->texture() || !retired.empty()) {
        if (seen) {
            if (node->frames.size() < frames_.size()) node->frames.resize(frames_.size());
            std::unique_ptr<QSGTexture>& slot = node->frames[static_cast<std::size_t>(rememberedFrame_) - 1];
            if (slot)
                node->image->setTexture(slot.get());
            else
                node->Show(slot, window()->createTextureFromImage(seen->picture));
        } else if (staged_.isNull()) {  // nothing to show: a transparent pixel keeps the node valid
            QImage none(1, 1, QImage::Format_ARGB32_Premultiplied);
            none.fill(Qt::transparent);
            node->texels = QImage();
            node->Show(node->live, window()->createTextureFromImage(none));
        } else if (!node->inPlace) {
            node->Show(node->live, window()->createTextureFromImage(staged_));
        } else if (node->texels.size() != staged_.size() || node->texels.format() != staged_.format() ||
                   !node->live) {
            // The pixmap shares the pixels of `texels` (a texture that may
            // keep its alpha takes the image's format as it is), so that
            // writing them through constBits() below, which no copy of the
            // image notices, changes what the texture shows.
            node->texels = staged_.copy();
            node->Show(node->live, window()->createTextureFromImage(node->texels));
        } else {
            CopyRows(staged_, const_cast<uchar*>(node->texels.constBits()), node->texels.bytesPerLine(), stagedPart_);
            if (node->image->texture() != node->live.get())
                node->image->setTexture(node->live.get());
            else
                node->image->markDirty(QSGNode::DirtyMaterial);
        }
        if (!seen) stagedPart_ = QRect();
        textureStale_ = false;
    }
    const QSize shown = picture.isNull() ? QSize() : at.size().boundedTo(picture.size());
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
