#pragma once
/// @file
/// AniGifWidget: a QWidget that plays an animated GIF with one ucAniGIF player.
/// The class's page has the usage and the rules of placement, forms and speed.

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>

#include "qt/AniGifEnums.h"

class QIODevice;

namespace anigif {

class QtPlayer;
class ucAniGIF;
namespace platform {
struct FramePixels;
struct PicturePixels;
}

/// A QWidget that plays an animated GIF, in pixels and Qt's vocabulary.
///
///     auto* gif = new anigif::AniGifWidget(parent);
///     gif->setStretch(anigif::AniGifWidget::Fit);
///     connect(gif, &anigif::AniGifWidget::error, [](const QString& why) { ... });
///     connect(gif, &anigif::AniGifWidget::frameChanged, [](int frame) { ... });
///     gif->loadFile(":/spinner.gif");   // or loadData(), loadDevice(), loadUrl(), setSource()
///
/// Units are pixels throughout: imageSize(), the mouse signals (widget
/// coordinates), sizeHint(). Frames are numbered from 1; 0 means nothing is
/// loaded. The player's commands, modes and settings keep their numeric
/// values (Action, Stretch, Mirrored, DelayAnimation below).
///
/// Placement. A player sizes itself to its picture in every stretch mode but
/// Fill (Clip and ShrinkToFit never larger than the image, Fit scaled to fit
/// the widget keeping the proportions, ActualSize the image's own size). A
/// widget placed freely (no layout) takes that size, its top-left corner
/// staying where it is. A widget that a layout manages keeps the size the
/// layout gives it, and the picture sits inside it at `alignment`, centred by
/// default; the rest shows the widget's background.
///
/// Forms. A .ui form names the animation's `source` (a file path or a qrc:
/// URL), as a QLabel names its pixmap, and the built program loads it from
/// there. With `embedAnimation` on, the form stores `savedState` instead: the
/// player's property bag (settings and the GIF bytes), base64 encoded. A form
/// restored from saved state keeps embedding when saved again. Read at run
/// time, savedState holds the animation this widget loaded (the player itself
/// lets go of the bytes once every frame is built), so writing it back
/// restores the same animation and settings.
///
/// Design mode (setDesignMode(true) before the first load, as the Qt Designer
/// plugin does): the player shows frame 1 only, draws a dotted outline, runs
/// no timer and keeps the GIF bytes, so that savedState can save them.
///
/// Speed. setSpeed(percent) scales the time each frame stays on show (200 is
/// twice as fast); the frames' own delays and minFrameDelay keep their meaning
/// in milliseconds of the animation.
///
/// player() is the control itself, for containers that drive it by its
/// dispatch ids and names; everything else is Qt's vocabulary. The codes behind
/// the enums and the player's defaults are on the @ref properties page.

class AniGifWidget : public QWidget {
    Q_OBJECT
public:
    // The player's commands and modes (qt/AniGifEnums.h), named through the
    // widget as well: AniGifWidget::Fit, AniGifWidget::Play, ...
    using Action = AniGif::Action;  ///< commands written to `action`; reading it gives Stop, Play or Pause
    using enum AniGif::Action;
    using Stretch = AniGif::Stretch;  ///< how the picture fits the widget
    using enum AniGif::Stretch;
    using Mirrored = AniGif::Mirrored;  ///< how the picture is mirrored
    using enum AniGif::Mirrored;
    using DelayAnimation = AniGif::DelayAnimation;  ///< when frames 2..n are built and whether playback then starts
    using enum AniGif::DelayAnimation;

private:
    /// The playback state (read) or a command (write).
    Q_PROPERTY(anigif::AniGif::Action action READ action WRITE setAction NOTIFY stateChanged DESIGNABLE false STORED false)
    /// How the picture fits the widget; Fit by default.
    Q_PROPERTY(anigif::AniGif::Stretch stretch READ stretch WRITE setStretch NOTIFY settingChanged)
    /// How the picture is mirrored; NotMirrored by default.
    Q_PROPERTY(anigif::AniGif::Mirrored mirrored READ mirrored WRITE setMirrored NOTIFY settingChanged)
    /// When the frames are built; FirstFrameThenPlay by default.
    Q_PROPERTY(anigif::AniGif::DelayAnimation delayAnimation READ delayAnimation WRITE setDelayAnimation NOTIFY settingChanged)
    /// Shortest time a frame stays on show, in ms (10..32700, default 50).
    Q_PROPERTY(int minFrameDelay READ minFrameDelay WRITE setMinFrameDelay NOTIFY settingChanged)
    /// Loops before playback stops; 0 without end. A load sets it from the stream.
    Q_PROPERTY(int loops READ loops WRITE setLoops NOTIFY settingChanged)
    /// Loops left: -1 with nothing loaded, 0 without end.
    Q_PROPERTY(int loopsRemaining READ loopsRemaining NOTIFY frameChanged)
    /// The pointer's shape over the widget (the player's pointer codes as
    /// Qt's shapes; Qt::BitmapCursor shows the custom picture).
    Q_PROPERTY(Qt::CursorShape mousePointer READ mousePointer WRITE setMousePointer NOTIFY settingChanged)
    /// Playback speed in percent of the animation's own (100 by default).
    Q_PROPERTY(int speed READ speed WRITE setSpeed)
    /// Where the picture sits in a larger widget; centred by default.
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)
    /// Frames loaded; 0 with nothing loaded.
    Q_PROPERTY(int frameCount READ frameCount NOTIFY animationChanged)
    /// The frame on show, from 1; 0 with nothing loaded.
    Q_PROPERTY(int currentFrameNumber READ currentFrameNumber NOTIFY frameChanged)
    /// The animation's size in pixels.
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY animationChanged)
    /// True while the widget is in a form designer (see the file's notes).
    Q_PROPERTY(bool designMode READ designMode WRITE setDesignMode DESIGNABLE false STORED false)
    /// Whether a form keeps the animation's bytes (in savedState) instead of
    /// naming its source; off by default, on for a form restored from saved state.
    Q_PROPERTY(bool embedAnimation READ embedAnimation WRITE setEmbedAnimation NOTIFY embedAnimationChanged)
    /// The animation's source as setSource() takes it; empty when none. A form
    /// names it unless it embeds the animation; after the settings, so that
    /// the load sees them.
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY animationChanged)
    /// The player's saved state, base64; what a form that embeds the animation
    /// stores. Last, so that a layout that also names settings restores the
    /// bag after them.
    Q_PROPERTY(QByteArray savedState READ savedState WRITE setSavedState DESIGNABLE false)

public:
    /// An empty player.
    explicit AniGifWidget(QWidget* parent = nullptr);
    ~AniGifWidget() override;
    AniGifWidget(const AniGifWidget&) = delete;
    AniGifWidget& operator=(const AniGifWidget&) = delete;

    /// The control itself, for containers that drive it by dispatch id.
    ucAniGIF& player();
    /// The control itself, for containers that drive it by dispatch id.
    const ucAniGIF& player() const;

    /// @name Loading
    /// Each replaces the animation; false (and error()) when it cannot be
    /// shown. Each, and clear(), ends a read still in flight (loadUrl(), a
    /// sequential loadDevice()): it delivers nothing afterwards. A file, a
    /// device or a download longer than the player's input limit (2 GiB less
    /// two bytes) fails with an error() that names the limit.
    /// @{
    bool loadFile(const QString& path);  ///< a file, or a Qt resource ":/..."
    bool loadData(const QByteArray& gif);  ///< GIF bytes in memory
    /// From its position to its end. A random-access device (a file, a
    /// QBuffer) is read at once and the result is the load's; one whose
    /// size() is over the limit fails before a byte is read. A sequential one
    /// (a socket, a pipe, a process, /dev/zero) is read from the event loop
    /// in slices as its bytes come, never holding the loop up: true means the
    /// read has begun (the animation on show stays meanwhile) and its end
    /// brings animationChanged() with the new animation, or error(). The
    /// device must stay alive until then; false only when it cannot be read at all.
    bool loadDevice(QIODevice* device);
    /// Asynchronous: http, https, file and qrc URLs; downloadProgress() while
    /// it runs, then the animation or error(). The body goes into one buffer
    /// as it arrives, in slices from the event loop; one announced over the
    /// limit fails at once, one sent past it fails when it gets there.
    void loadUrl(const QUrl& url);
    /// A file path, ":/..." or qrc: resource, file: URL (loaded at once) or a
    /// remote URL (loadUrl); an empty one empties the player.
    void setSource(const QUrl& source);
    QUrl source() const;  ///< the last load's source (a file as file:, a resource as qrc:); empty after loadData(), loadDevice(), clear()
    void clear();         ///< empties the player
    /// @}

    /// @name Settings
    /// @{
    Action action() const;                       ///< Stop, Play or Pause
    void setAction(Action command);              ///< obeyed with frames loaded, outside design mode
    Stretch stretch() const;                     ///< how the picture fits
    void setStretch(Stretch mode);               ///< sets stretch
    Mirrored mirrored() const;                   ///< how the picture is mirrored
    void setMirrored(Mirrored style);            ///< sets mirrored
    DelayAnimation delayAnimation() const;       ///< when frames are built
    void setDelayAnimation(DelayAnimation mode); ///< applies from the next load
    int minFrameDelay() const;                   ///< ms
    void setMinFrameDelay(int ms);  ///< clamped to 10..32700
    int loops() const;              ///< 0: forever
    void setLoops(int count);       ///< stored as its absolute value
    int loopsRemaining() const;     ///< -1 nothing loaded, 0 forever, else loops left
    Qt::CursorShape mousePointer() const;          ///< the pointer's shape; Qt::ArrowCursor by default
    void setMousePointer(Qt::CursorShape shape);   ///< a shape no pointer code shows changes nothing
    int speed() const;              ///< percent
    void setSpeed(int percent);  ///< below 1 is ignored
    Qt::Alignment alignment() const { return alignment_; }  ///< where the picture sits
    void setAlignment(Qt::Alignment alignment);             ///< sets alignment
    bool designMode() const;        ///< true in a form designer
    void setDesignMode(bool on);    ///< before the first load (see the file's notes)
    /// @}

    /// @name What is on show
    /// @{
    int frameCount() const;          ///< frames loaded; 0 with nothing loaded
    int currentFrameNumber() const;  ///< from 1; 0 with nothing loaded
    QSize imageSize() const;         ///< pixels; empty with nothing loaded
    /// The composed picture on show at the animation's own size, mirrored as
    /// shown, with alpha 0 where the background shows through (Format_ARGB32).
    /// A null image when nothing is loaded.
    QImage currentImage() const;
    /// The player's frame duration in ms at the current speed; -1 when none.
    int nextFrameDelay() const;
    /// @}

    QByteArray savedState() const;                  ///< the player's property bag, base64
    /// Restores the player from it; a bag that holds an animation turns embedAnimation on.
    void setSavedState(const QByteArray& base64);
    bool embedAnimation() const { return embedAnimation_; }  ///< whether a form embeds the bytes
    void setEmbedAnimation(bool on);                         ///< sets embedAnimation

    QSize sizeHint() const override;         ///< the image's size at the current stretch
    QSize minimumSizeHint() const override;  ///< the image's size with ActualSize, else 1 x 1

public slots:
    void start();                  ///< play from the frame on show
    void stop();                   ///< stop and show frame 1
    void setPaused(bool paused);   ///< pause, or resume when paused
    bool jumpToNextFrame();        ///< step one frame and stay paused
    void restart();                ///< frame 1, then play
    /// Shows frame n (1..frameCount()) composed as playback composes it; a
    /// playing animation plays on from there, any other stays paused on it.
    bool jumpToFrame(int frame);

signals:
    /// After each paint that shows a frame other than the one before.
    void frameChanged(int frame);
    /// The playback state changed.
    void stateChanged(anigif::AniGifWidget::Action state);
    /// The loop count is used up; frame 1 stays on show.
    void finished();
    /// A load failed; the reason in words (a missing file, not a GIF, no
    /// frames, a network error with its HTTP status).
    void error(const QString& reason);
    /// A download's progress in bytes; total is -1 when unknown.
    void downloadProgress(qint64 received, qint64 total);
    /// Any load or clear ended: frameCount, imageSize and source may differ.
    void animationChanged();
    /// A saved setting changed (the player's change notice, by its bag name).
    void settingChanged(const QString& name);
    /// embedAnimation changed.
    void embedAnimationChanged(bool embed);

    /// @name The player's own events; positions in widget pixels
    /// @{
    void clicked();                                                    ///< a click on the widget
    void mousePressed(short button, short shift, float x, float y);   ///< a button pressed
    void mouseReleased(short button, short shift, float x, float y);  ///< a button released
    void mouseMoved(short button, short shift, float x, float y);     ///< the pointer moved
    void loopsEnded();                                                 ///< the loops are used up, before finished()
    /// The downloaded image's size in pixels. Direct connections only: the
    /// handler may set Cancel to stop the load.
    void remoteLoadComplete(float gifWidth, float gifHeight, bool& cancel);
    void remoteLoadFailure();  ///< a download failed or held no GIF
    /// @}

protected:
    void showEvent(QShowEvent* event) override;          ///< the player's Show, unless spontaneous
    void hideEvent(QHideEvent* event) override;          ///< the player's Hide, unless spontaneous
    void paintEvent(QPaintEvent* event) override;        ///< shows the surface at the alignment
    void resizeEvent(QResizeEvent* event) override;      ///< a new surface, then the player's Resize
    void mousePressEvent(QMouseEvent* event) override;   ///< mousePressed
    void mouseMoveEvent(QMouseEvent* event) override;    ///< mouseMoved
    void mouseReleaseEvent(QMouseEvent* event) override; ///< mouseReleased, then clicked

private:
    class Face;
    friend struct AniGifWidgetTestPeer;  // the tests reach the site's clock through it

    QRect PictureRect() const;
    bool InLayout() const;
    void Request(const QRect& part);  // an update of the window that shows the surface there
    // A frame tick's part written into the window's backing store at once and
    // flushed with the window's other players of that wake-up, without a paint
    // event; false where the paint must do it (see the definition).
    bool PresentNow(const QRect& part);
    // The window's pixels under the widget's `part` come from it alone: its
    // origin in the window when nothing covers, clips, masks or redirects it.
    std::optional<QPoint> Uncovered(const QRect& part) const;
    // The raster store a paint writes into: the window's during PresentNow,
    // else the one Qt's paint redirects to; null where QPainter must draw.
    QImage* PaintTarget(QPoint& origin);
    // The player's own picture at `picture`, over the background where it
    // does not reach: written straight into the raster backing store when
    // the paint lands there pixel for pixel (false when it does not), else
    // through a QPainter.
    bool PaintStraight(const QPaintEvent& event, const QRect& picture, const platform::PicturePixels& shown,
                       const QColor& background);
    // The player's picture written by the player straight into the raster
    // backing store at the rectangles [begin, end), when they lie inside the
    // picture; false, with nothing written, otherwise. `vouch`: the window's
    // backing store still holds what the widget last wrote into it (see
    // storeHoldsWrites_).
    bool PaintOwn(const QRect* begin, const QRect* end, const QRect& picture, bool vouch);
    void PaintPicture(const QPaintEvent& event, const QRect& picture, const platform::PicturePixels& shown,
                      const QColor& background);

    std::unique_ptr<Face> face_;
    std::unique_ptr<QtPlayer> core_;
    Qt::Alignment alignment_ = Qt::AlignCenter;
    QRect requested_;  // around what the player has painted since the widget's last paint
    QImage* presentStore_ = nullptr;  // the window's backing store while PresentNow writes it
    // The window's backing store holds, under the widget, what the widget
    // last wrote there: since a paint of the whole widget, every paint has
    // been one the player asked for, with no resize or hide between.
    bool storeHoldsWrites_ = false;
    QPoint presentOrigin_;            // the widget's origin in it
    QRegion tickRegion_;              // the window's part the last direct write began a paint on
    bool embedAnimation_ = false;
};

}  // namespace anigif
