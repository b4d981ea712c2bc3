// The widget: a QtPlayer with a QWidget face. Qt's events become the
// player's notifications; the surface is shown with QPainter, inside a
// layout at the alignment.

#include "qt/AniGifWidget.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QHideEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStyle>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "control/ucAniGIF.h"
#include "platform/qt/Guarded.h"
#include "platform/qt/QtControlSite.h"
#include "qt/AnimationAccessibility.h"
#include "qt/MessageBox.h"
#include "qt/QtPlayer.h"

namespace anigif {

namespace {

bool LaysOut(const QLayout* layout, const QWidget* widget) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget) return true;
        if (item->layout() && LaysOut(item->layout(), widget)) return true;
    }
    return false;
}

// Where a paint of `widget` lands when Qt paints it into a raster backing
// store: that store's image, when it takes 32-bit pixels one for one, and
// the widget's origin in it. Null for any other target (a grab or render,
// a shared painter, a scaled screen, another paint engine), which takes the
// painter's path.
QImage* RasterStore(QPaintDevice* device, QPoint redirection, bool sharedPainter, QPoint& origin) {
    if (device == nullptr || sharedPainter || device->devType() != QInternal::Image) return nullptr;
    auto* image = static_cast<QImage*>(device);
    const QImage::Format format = image->format();
    if (image->devicePixelRatio() != 1.0 ||
        (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
         format != QImage::Format_ARGB32_Premultiplied))
        return nullptr;
    // The painter translates by the negated redirection offset.
    origin = -redirection;
    return image;
}

// Premultiplied `s` over the opaque `under`, as QPainter composes it; the
// player's unscaled pixels are opaque or empty, which take the quick ways.
inline uint32_t Over(uint32_t s, uint32_t under) {
    const uint32_t a = s >> 24;
    if (a == 255) return s;
    if (a == 0) return under;
    const uint32_t rest = 255 - a;
    auto channel = [&](int shift) {
        const uint32_t t = ((under >> shift) & 0xFF) * rest + 0x80;
        return ((((t >> 8) + t) >> 8) + ((s >> shift) & 0xFF)) << shift;
    };
    return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

// What one round of direct presents (the ticks of a wake-up, up to the
// flush that ends it) keeps: the windows written, with the parts written,
// and, for the wake-up under way, each parent's visible child widgets in
// stacking order with their places, taken once for all its players instead
// of once for each. A widget that a tick's handler moves, raises or shows is
// repainted by Qt after the wake-up, over whatever the wake-up wrote there.
struct Round {
    struct Written {
        QPointer<QWidget> window;
        std::vector<QRect> parts;  // in the window, in the order written
    };
    struct Children {
        const QWidget* parent = nullptr;
        std::vector<std::pair<const QObject*, QRect>> shown;
        bool overlap = false;  // two of them overlap: each query looks at what lies above it
    };
    bool open = false;
    std::vector<Written> written;
    std::vector<Children> children;
    uint64_t childrenOf = 0;  // the wake-up `children` were taken in
};
thread_local Round round;

// What a window's flush after a round covers: the rectangle around the
// parts written where they fill at least half of it (a page of players side
// by side, whose union as a region would cost every tick a merge, and the
// flush a transfer for each), else the region they make. What lies between
// them is what the window showed already.
QRegion Flushed(const std::vector<QRect>& parts) {
    QRect around;
    qint64 area = 0;
    for (const QRect& r : parts) {
        around |= r;
        area += qint64{r.width()} * r.height();
    }
    if (2 * area >= qint64{around.width()} * around.height()) return QRegion(around);
    QRegion region;
    for (const QRect& r : parts) region += r;
    return region;
}

void EndRound() {
    const std::vector<Round::Written> windows = std::exchange(round.written, {});
    round.children.clear();
    round.open = false;
    for (const Round::Written& w : windows) {
        if (!w.window) continue;
        QBackingStore* const backing = w.window->backingStore();
        QWindow* const handle = w.window->windowHandle();
        if (backing != nullptr && handle != nullptr) backing->flush(Flushed(w.parts), handle);
    }
}

Round& OpenRound() {
    if (!round.open) {
        round.open = true;
        QMetaObject::invokeMethod(QCoreApplication::instance(), &EndRound, Qt::QueuedConnection);
    }
    return round;
}

// Whether any two of these rectangles overlap: in order of their left edges,
// each is compared with those that begin before it ends.
bool AnyOverlap(const std::vector<std::pair<const QObject*, QRect>>& shown) {
    std::vector<QRect> byLeft;
    byLeft.reserve(shown.size());
    for (const auto& c : shown)
        if (!c.second.isEmpty()) byLeft.push_back(c.second);
    std::sort(byLeft.begin(), byLeft.end(), [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
    for (std::size_t i = 0; i < byLeft.size(); ++i)
        for (std::size_t j = i + 1; j < byLeft.size() && byLeft[j].left() <= byLeft[i].right(); ++j)
            if (byLeft[j].top() <= byLeft[i].bottom() && byLeft[i].top() <= byLeft[j].bottom()) return true;
    return false;
}

// Whether a visible child widget of `parent` stacked above `child` overlaps
// `r`, in the parent's coordinates.
bool CoveredAbove(const QWidget* parent, const QObject* child, const QRect& r) {
    Round& now = OpenRound();
    if (now.childrenOf != platform::QtControlSite::wakeups()) {
        now.children.clear();
        now.childrenOf = platform::QtControlSite::wakeups();
    }
    auto it = std::find_if(now.children.begin(), now.children.end(),
                           [&](const Round::Children& c) { return c.parent == parent; });
    if (it == now.children.end()) {
        Round::Children taken{parent, {}};
        for (const QObject* o : parent->children()) {
            if (!o->isWidgetType()) continue;
            const auto* w = static_cast<const QWidget*>(o);
            if (w->isVisible() && !w->isWindow()) taken.shown.emplace_back(o, w->geometry());
        }
        taken.overlap = AnyOverlap(taken.shown);
        now.children.push_back(std::move(taken));
        it = now.children.end() - 1;
    }
    // Side by side, as a page of players is laid out, none lies over another.
    if (!it->overlap) return false;
    const auto& shown = it->shown;
    auto above = std::find_if(shown.begin(), shown.end(), [&](const auto& c) { return c.first == child; });
    if (above != shown.end()) ++above;
    return std::any_of(above, shown.end(), [&](const auto& c) { return c.second.intersects(r); });
}

}  // namespace

class AniGifWidget::Face final : public QtPlayer::Face {
public:
    explicit Face(AniGifWidget& w) : w_(w) {}

    QSize faceSize() const override { return w_.size(); }
    // The window shows the surface at its next update: the updates of every
    // player in it that changed meanwhile make one paint of the window.
    void present() override { w_.Request(w_.rect()); }
    // A frame tick's part: only those pixels go to the screen.
    void presentPart(const QRect& part) override {
        const QRect picture = w_.PictureRect();
        w_.Request(part.translated(picture.topLeft()) & picture);
    }
    bool takeSize(QSize size) override {
        if (w_.InLayout()) {
            // The layout owns the widget's size; the picture takes its part of it.
            w_.core_->setPictureSize(size);
            w_.updateGeometry();
            w_.update();
            return false;
        }
        w_.core_->setPictureSize(QSize());
        const QSize before = w_.size();
        w_.resize(size);
        w_.updateGeometry();
        return w_.size() != before;
    }
    QObject* formWindow() const override { return w_.window(); }
    QColor background() const override { return w_.palette().color(w_.backgroundRole()); }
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
    bool faceEnabled() const override { return !w_.testAttribute(Qt::WA_ForceDisabled); }
    void setFaceEnabled(bool enabled) override { w_.setEnabled(enabled); }
    void setFaceCursor(const std::optional<QCursor>& cursor) override {
        if (cursor)
            w_.setCursor(*cursor);
        else
            w_.unsetCursor();
    }
    int messageBox(const QString& text, int flags, const QString& title) override {
        return ShowMessageBox(w_.window(), text, flags, title);
    }
    void frameShown(int frame) override { emit w_.frameChanged(frame); }

private:
    AniGifWidget& w_;
};

AniGifWidget::AniGifWidget(QWidget* parent) : QWidget(parent) {
    // Every pixel of the widget comes from the surface or the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The container reports mouse moves with no button held as well.
    setMouseTracking(true);
    face_ = std::make_unique<Face>(*this);
    core_ = std::make_unique<QtPlayer>(*face_);
    QtPlayer* core = core_.get();
    connect(core, &QtPlayer::stateChanged, this, [this](int state) { emit stateChanged(static_cast<Action>(state)); });
    connect(core, &QtPlayer::finished, this, &AniGifWidget::finished);
    connect(core, &QtPlayer::error, this, &AniGifWidget::error);
    connect(core, &QtPlayer::downloadProgress, this, &AniGifWidget::downloadProgress);
    connect(core, &QtPlayer::animationChanged, this, [this] {
        updateGeometry();
        emit animationChanged();
    });
    connect(core, &QtPlayer::settingChanged, this, &AniGifWidget::settingChanged);
    connect(core, &QtPlayer::clicked, this, &AniGifWidget::clicked);
    auto mouse = [this](void (AniGifWidget::*signal)(short, short, float, float)) {
        return [this, signal](short button, short shift, QPointF at) {
            emit(this->*signal)(button, shift, static_cast<float>(at.x()), static_cast<float>(at.y()));
        };
    };
    connect(core, &QtPlayer::mouseDown, this, mouse(&AniGifWidget::mousePressed));
    connect(core, &QtPlayer::mouseUp, this, mouse(&AniGifWidget::mouseReleased));
    connect(core, &QtPlayer::mouseMove, this, mouse(&AniGifWidget::mouseMoved));
    connect(core, &QtPlayer::loopsEnded, this, &AniGifWidget::loopsEnded);
    // Direct: the handler's Cancel must reach the player before it goes on.
    connect(core, &QtPlayer::remoteLoadComplete, this, &AniGifWidget::remoteLoadComplete, Qt::DirectConnection);
    connect(core, &QtPlayer::remoteLoadFailure, this, &AniGifWidget::remoteLoadFailure);
    SetUpWidgetAccessibility(*this);
}

AniGifWidget::~AniGifWidget() = default;

ucAniGIF& AniGifWidget::player() { return core_->player(); }
const ucAniGIF& AniGifWidget::player() const { return core_->player(); }

// ---- Notifications ----

void AniGifWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    core_->shown(event->spontaneous());
}

void AniGifWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    storeHoldsWrites_ = false;
    core_->hidden(event->spontaneous());
}

void AniGifWidget::Request(const QRect& part) {
    if (part.isEmpty()) return;
    if (PresentNow(part)) return;
    requested_ |= part;
    update(part);
}

// A frame tick of many players costs each of them a paint event through Qt's
// repaint manager (dirty lists, clipping against every sibling, the event's
// dispatch) around a few thousand pixels. Where the window's pixels under the
// part are this widget's alone, the tick writes them itself, as its paint
// would, and the window is flushed once for all its players of the wake-up.
bool AniGifWidget::PresentNow(const QRect& part) {
    if (!core_->site().ticking()) return false;
    const std::optional<QPoint> origin = Uncovered(part);
    if (!origin) return false;
    QWidget* const form = window();
    QBackingStore* const backing = form->backingStore();
    const QRect inWindow = part.translated(*origin);
    // A region is made anew only when the tick's part moves or changes size:
    // a looping animation paints the same few parts over and over.
    if (tickRegion_.rectCount() != 1 || tickRegion_.boundingRect() != inWindow) tickRegion_ = QRegion(inWindow);
    backing->beginPaint(tickRegion_);
    QPaintDevice* const device = backing->paintDevice();
    QPoint none;
    presentStore_ = RasterStore(device, QPoint(), false, none);
    presentOrigin_ = *origin;
    bool drawn = false;
    if (presentStore_ != nullptr && presentStore_->rect().contains(inWindow)) {
        const QRect picture = PictureRect();
        // One rectangle, without the region a paint event would allocate
        // for it: only the painter's way below needs one.
        drawn = PaintOwn(&part, &part + 1, picture, storeHoldsWrites_);
        if (!drawn) {
            if (const platform::PicturePixels shown = core_->site().picturePixels(); shown.bits != nullptr)
                drawn = PaintStraight(QPaintEvent(part), picture, shown, palette().color(backgroundRole()));
        }
    }
    presentStore_ = nullptr;
    backing->endPaint();
    if (drawn) {
        Round& now = OpenRound();
        const auto it = std::find_if(now.written.begin(), now.written.end(),
                                     [&](const Round::Written& w) { return w.window == form; });
        if (it != now.written.end())
            it->parts.push_back(inWindow);
        else
            now.written.push_back({form, {inWindow}});
    }
    return drawn;
}

std::optional<QPoint> AniGifWidget::Uncovered(const QRect& part) const {
    if (!isVisible() || !updatesEnabled()) return std::nullopt;
    auto plain = [](const QWidget* w) {
        return w->graphicsEffect() == nullptr && w->mask().isEmpty() && !w->testAttribute(Qt::WA_PaintOnScreen);
    };
    // Children lie over the widget; later siblings lie over earlier ones, at
    // every level up to the window, which must show the part whole.
    for (const QObject* o : children()) {
        if (o->isWidgetType() && static_cast<const QWidget*>(o)->isVisible() &&
            static_cast<const QWidget*>(o)->geometry().intersects(part))
            return std::nullopt;
    }
    const QWidget* w = this;
    QRect r = part;
    while (!w->isWindow()) {
        if (!plain(w) || w->testAttribute(Qt::WA_NativeWindow) || !w->rect().contains(r)) return std::nullopt;
        const QWidget* const parent = w->parentWidget();
        r.translate(w->pos());
        if (CoveredAbove(parent, w, r)) return std::nullopt;
        w = parent;
    }
    // A window that composes textures (an OpenGL or Quick widget inside it)
    // flushes through its own path, which this one would bypass.
    const QWindow* const handle = w->windowHandle();
    if (!plain(w) || !w->rect().contains(r) || w->backingStore() == nullptr || handle == nullptr ||
        !handle->isExposed() || handle->surfaceType() != QSurface::RasterSurface)
        return std::nullopt;
    return r.topLeft() - part.topLeft();
}

QImage* AniGifWidget::PaintTarget(QPoint& origin) {
    if (presentStore_ != nullptr) {
        origin = presentOrigin_;
        return presentStore_;
    }
    QPoint redirection;
    return RasterStore(redirected(&redirection), redirection, sharedPainter() != nullptr, origin);
}

void AniGifWidget::paintEvent(QPaintEvent* event) {
    const QRect picture = PictureRect();
    // Any other paint (an exposure, a scroll, a new surface) may follow
    // changes to the store that the widget did not make; one of the whole
    // widget writes it all.
    const bool ours = requested_.contains(event->region().boundingRect());
    const bool vouch = ours && storeHoldsWrites_;
    storeHoldsWrites_ = vouch || event->region().contains(rect());
    // The player writes the backing store itself first: it composes what
    // changed as it goes, a pass over the pixels that taking its composed
    // picture would add.
    if (PaintOwn(event->region().begin(), event->region().end(), picture, vouch)) {
        requested_ = QRect();
        return;
    }
    const QColor background = palette().color(backgroundRole());
    const platform::PicturePixels shown = core_->site().picturePixels();
    if (shown.bits != nullptr) {
        requested_ = QRect();
        if (PaintStraight(*event, picture, shown, background)) return;
        PaintPicture(*event, picture, shown, background);
        return;
    }
    QPainter painter(this);
    const QRect part = event->rect();
    // A paint inside what the player asked for shows the surface it painted
    // (which holds the player's whole picture: only a new size empties it);
    // any other (exposure, resize) is the container's paint notification.
    // Only the part Qt repaints is drawn.
    const bool asked = requested_.contains(part);
    requested_ = QRect();
    // What the paint's notification makes the player report waits for the
    // event loop (see QtPlayer::exposed()): nothing is emitted from a paint.
    if (!asked) core_->exposed();
    const QImage surface = core_->site().surface();
    if (picture != rect()) painter.fillRect(part, background);
    const QRect inside = part & picture;
    if (!surface.isNull() && !inside.isEmpty())
        painter.drawImage(inside.topLeft(), surface, inside.translated(-picture.topLeft()));
}

bool AniGifWidget::PaintStraight(const QPaintEvent& event, const QRect& picture, const platform::PicturePixels& shown,
                                 const QColor& background) {
    if (background.alpha() != 255 || devicePixelRatio() != 1.0) return false;
    QPoint origin;
    QImage* const store = PaintTarget(origin);
    if (store == nullptr) return false;
    const QRect target = store->rect().translated(-origin);
    const QRect inPicture = QRect(picture.topLeft(), QSize(shown.width, shown.height)) & picture;
    const uint32_t under = background.rgba();
    // bits() rather than a read-only view: a store shared with another image
    // is detached first, as a painter beginning on it would.
    uchar* const bits = store->bits();
    const qsizetype storeStride = store->bytesPerLine();
    // The store's pixel under the widget's pixel (x, y), inside `target`.
    auto storeAt = [&](int x, int y) {
        return reinterpret_cast<uint32_t*>(bits + (y + origin.y()) * storeStride) + (x + origin.x());
    };
    for (const QRect& dirty : event.region()) {
        const QRect part = dirty & target;
        if (part.isEmpty()) continue;
        const QRect drawn = part & inPicture;
        for (int y = part.top(); y <= part.bottom(); ++y) {
            if (drawn.isEmpty() || y < drawn.top() || y > drawn.bottom()) {
                std::fill_n(storeAt(part.left(), y), part.width(), under);
                continue;
            }
            std::fill_n(storeAt(part.left(), y), drawn.left() - part.left(), under);
            std::fill_n(storeAt(drawn.right() + 1, y), part.right() - drawn.right(), under);
            uint32_t* const line = storeAt(drawn.left(), y);
            const auto* from = reinterpret_cast<const uint32_t*>(shown.bits + static_cast<std::size_t>(y - picture.top()) *
                                                                                  shown.stride) +
                               (drawn.left() - picture.left());
            if (shown.opaque) {
                std::memcpy(line, from, static_cast<std::size_t>(drawn.width()) * 4);
            } else {
                for (int x = 0; x < drawn.width(); ++x) line[x] = Over(from[x], under);
            }
        }
    }
    return true;
}

bool AniGifWidget::PaintOwn(const QRect* begin, const QRect* end, const QRect& picture, bool vouch) {
    QRect bounds;
    for (const QRect* r = begin; r != end; ++r) bounds |= *r;
    if (devicePixelRatio() != 1.0 || !picture.contains(bounds)) return false;
    QPoint origin;
    QImage* const store = PaintTarget(origin);
    if (store == nullptr || !store->rect().translated(-origin).contains(bounds)) return false;
    // bits() rather than a read-only view: a store shared with another image
    // is detached first, as a painter beginning on it would.
    uchar* const bits = store->bits();
    const qsizetype storeStride = store->bytesPerLine();
    const QPoint at = picture.topLeft() + origin;
    platform::FramePixels target;
    target.bits = bits + at.y() * storeStride + at.x() * 4;
    target.stride = storeStride;
    // Only the window's own store, not a render into another image.
    QBackingStore* const backing = window()->backingStore();
    target.holdsLastWrite = vouch && backing != nullptr && backing->paintDevice() == store;
    // The player writes each rectangle of the region, and nothing between
    // them: what lies there may be another widget's. Should it refuse one
    // (a part outside its picture), the painter's way paints the region
    // whole again. A frame that covers the paint needs no background, so
    // the palette is asked only when the player refuses to go without one.
    bool withBackground = false;
    for (const QRect* dirty = begin; dirty != end; ++dirty) {
        const QRect part = dirty->translated(-picture.topLeft());
        target.clip = platform::RECT{part.left(), part.top(), part.right() + 1, part.bottom() + 1};
        if (core_->site().presentPicture(target)) continue;
        if (withBackground) return false;
        withBackground = true;
        target.background = palette().color(backgroundRole()).rgba();
        if (!core_->site().presentPicture(target)) return false;
    }
    return true;
}

void AniGifWidget::PaintPicture(const QPaintEvent& event, const QRect& picture, const platform::PicturePixels& shown,
                                const QColor& background) {
    // Every pixel opaque: the same memory read as RGB32, which Qt copies
    // into the window as it is instead of blending it.
    const QImage image(shown.bits, shown.width, shown.height, static_cast<qsizetype>(shown.stride),
                       shown.opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    QPainter painter(this);
    const QRect part = event.rect();
    // The composed picture goes straight from the player's canvas to the
    // window, in one pass over the pixels that changed; the background
    // only where it shows: around the picture, and under it where the
    // picture has transparent pixels.
    const QRect at = QRect(picture.topLeft(), image.size()) & picture;
    const QRegion& region = event.region();
    // One rectangle (a frame's change) needs no region arithmetic.
    if (region.rectCount() == 1 && (at.contains(part) || !shown.opaque)) {
        if (!shown.opaque || !at.contains(part)) painter.fillRect(part, background);
        if (shown.opaque) painter.setCompositionMode(QPainter::CompositionMode_Source);
        const QRect drawn = part & at;
        if (!drawn.isEmpty()) painter.drawImage(drawn.topLeft(), image, drawn.translated(-picture.topLeft()));
        return;
    }
    const QRegion uncovered = shown.opaque ? region.subtracted(at) : region;
    for (const QRect& r : uncovered) painter.fillRect(r, background);
    if (shown.opaque) painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : region & at) painter.drawImage(r.topLeft(), image, r.translated(-picture.topLeft()));
}

void AniGifWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    requested_ = QRect();  // the surface is made anew: nothing of it is painted yet
    storeHoldsWrites_ = false;
    core_->resized(size());
}

void AniGifWidget::mousePressEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    if (player().HitTest(static_cast<float>(at.x()), static_cast<float>(at.y())) != 3) {
        event->ignore();
        return;
    }
    core_->mousePressed(at, PlayerButtons(event->button()), PlayerShift(event->modifiers()),
                      event->button() == Qt::LeftButton);
}

void AniGifWidget::mouseMoveEvent(QMouseEvent* event) {
    core_->mouseMoved(event->position(), PlayerButtons(event->buttons()), PlayerShift(event->modifiers()));
}

void AniGifWidget::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    core_->mouseReleased(at, PlayerButtons(event->button()), PlayerShift(event->modifiers()),
                        event->button() == Qt::LeftButton, rect().contains(at.toPoint()));
}

bool AniGifWidget::InLayout() const {
    const QWidget* parent = parentWidget();
    return parent && parent->layout() && LaysOut(parent->layout(), this);
}

QRect AniGifWidget::PictureRect() const {
    const QSize picture = core_->pictureSize();
    if (!picture.isValid() || !InLayout()) return rect();
    return QStyle::alignedRect(layoutDirection(), alignment_, picture.boundedTo(size()), rect());
}

// ---- Loads ----

bool AniGifWidget::loadFile(const QString& path) { return core_->loadFile(path); }
bool AniGifWidget::loadData(const QByteArray& gif) { return core_->loadData(gif); }
bool AniGifWidget::loadDevice(QIODevice* device) { return core_->loadDevice(device); }
void AniGifWidget::loadUrl(const QUrl& url) { core_->loadUrl(url); }
void AniGifWidget::setSource(const QUrl& source) { core_->setSource(source); }
QUrl AniGifWidget::source() const { return core_->source(); }
void AniGifWidget::clear() { core_->clear(); }

// ---- Settings ----

AniGifWidget::Action AniGifWidget::action() const { return static_cast<Action>(player().Action()); }
void AniGifWidget::setAction(Action command) { core_->command(command); }

AniGifWidget::Stretch AniGifWidget::stretch() const { return static_cast<Stretch>(player().Stretch()); }
void AniGifWidget::setStretch(Stretch mode) {
    core_->run("Stretch", [&] {
        player().SetStretch(mode);
        updateGeometry();
    });
}

AniGifWidget::Mirrored AniGifWidget::mirrored() const { return static_cast<Mirrored>(player().Mirrored()); }
void AniGifWidget::setMirrored(Mirrored style) {
    core_->run("Mirrored", [&] { player().SetMirrored(style); });
}

AniGifWidget::DelayAnimation AniGifWidget::delayAnimation() const {
    return static_cast<DelayAnimation>(player().DelayAnimation());
}
void AniGifWidget::setDelayAnimation(DelayAnimation mode) {
    core_->run("DelayAnimation", [&] { player().SetDelayAnimation(mode); });
}

int AniGifWidget::minFrameDelay() const { return player().MinFrameDelay(); }
void AniGifWidget::setMinFrameDelay(int ms) { core_->run("MinFrameDelay", [&] { player().SetMinFrameDelay(ms); }); }
int AniGifWidget::loops() const { return player().Loops(); }
void AniGifWidget::setLoops(int count) { core_->run("Loops", [&] { player().SetLoops(count); }); }
int AniGifWidget::loopsRemaining() const { return player().LoopsRemaining(); }
Qt::CursorShape AniGifWidget::mousePointer() const {
    return platform::QtControlSite::pointerShape(static_cast<int16_t>(player().MousePointer()));
}
void AniGifWidget::setMousePointer(Qt::CursorShape shape) {
    const int16_t code = platform::QtControlSite::pointerCode(shape);
    if (code < 0) return;
    core_->run("MousePointer", [&] { player().SetMousePointer(code); });
}
int AniGifWidget::speed() const { return core_->site().speed(); }
void AniGifWidget::setSpeed(int percent) { core_->setSpeed(percent); }

void AniGifWidget::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

bool AniGifWidget::designMode() const { return !core_->site().UserMode(); }
void AniGifWidget::setDesignMode(bool on) {
    core_->run("Refresh", [&] {
        core_->site().setUserMode(!on);
        core_->site().Refresh();
    });
}

// ---- What is on show ----

int AniGifWidget::frameCount() const { return core_->frameCount(); }
int AniGifWidget::currentFrameNumber() const { return core_->currentFrame(); }
QSize AniGifWidget::imageSize() const { return core_->imageSize(); }
QImage AniGifWidget::currentImage() const { return core_->currentImage(); }
int AniGifWidget::nextFrameDelay() const { return core_->nextFrameDelay(); }
QByteArray AniGifWidget::savedState() const { return core_->savedState(); }
void AniGifWidget::setSavedState(const QByteArray& base64) {
    core_->setSavedState(base64);
    // A form that embedded its animation keeps embedding it when saved again.
    if (frameCount() != 0) setEmbedAnimation(true);
}

void AniGifWidget::setEmbedAnimation(bool on) {
    if (on == embedAnimation_) return;
    embedAnimation_ = on;
    emit embedAnimationChanged(on);
}

QSize AniGifWidget::sizeHint() const {
    const QSize image = imageSize();
    // Nothing loaded: the player's own size when newly placed on a form.
    return image.isValid() && !image.isEmpty() ? image : QSize(87, 82);
}

QSize AniGifWidget::minimumSizeHint() const { return stretch() == ActualSize ? sizeHint() : QSize(1, 1); }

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

bool AniGifWidget::jumpToFrame(int frame) { return core_->jumpToFrame(frame); }

}  // namespace anigif
