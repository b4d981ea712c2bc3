#pragma once
// AnimatedGif, the player as a QML element (module AniGif), for scenes that
// would otherwise use AnimatedImage:
//
//   import AniGif
//   AnimatedGif {
//       source: "qrc:/spinner.gif"          // a file, ":/..." or qrc: resource, or http(s)
//       stretch: AnimatedGif.Fit
//       speed: 200                          // percent
//       onFrameChanged: (frame) => console.log(frame)
//       onError: (reason) => console.warn(reason)
//   }
//
// The same properties, signals and sources as the widget (AniGifWidget), in
// item pixels. Its implicit size is the image's. The picture sits inside the
// item at `alignment` (centred by default) and the item's `color` shows where
// the animation is transparent and around the picture. `currentFrame` can be
// written: it jumps there, composing the frame as playback would.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QSize>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <memory>
#include <vector>

#include "qt/AniGifEnums.h"

namespace anigif {

class QtPlayer;

class AniGifItem : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(AnimatedGif)
    // The player's enums, declared once for the widget and the item, named
    // through the element: AnimatedGif.Fit, AnimatedGif.Play, ...
    QML_EXTENDED_NAMESPACE(anigif::AniGif)
public:
    using Action = AniGif::Action;
    using enum AniGif::Action;
    using Stretch = AniGif::Stretch;
    using enum AniGif::Stretch;
    using Mirrored = AniGif::Mirrored;
    using enum AniGif::Mirrored;
    using DelayAnimation = AniGif::DelayAnimation;
    using enum AniGif::DelayAnimation;

private:
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY animationChanged)
    Q_PROPERTY(anigif::AniGif::Action action READ action WRITE setAction NOTIFY stateChanged)
    Q_PROPERTY(bool playing READ playing WRITE setPlaying NOTIFY stateChanged)
    Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY stateChanged)
    Q_PROPERTY(anigif::AniGif::Stretch stretch READ stretch WRITE setStretch NOTIFY settingChanged)
    Q_PROPERTY(anigif::AniGif::Mirrored mirrored READ mirrored WRITE setMirrored NOTIFY settingChanged)
    Q_PROPERTY(anigif::AniGif::DelayAnimation delayAnimation READ delayAnimation WRITE setDelayAnimation NOTIFY settingChanged)
    Q_PROPERTY(int minFrameDelay READ minFrameDelay WRITE setMinFrameDelay NOTIFY settingChanged)
    Q_PROPERTY(int loops READ loops WRITE setLoops NOTIFY settingChanged)
    Q_PROPERTY(int loopsRemaining READ loopsRemaining NOTIFY frameChanged)
    Q_PROPERTY(int speed READ speed WRITE setSpeed NOTIFY speedChanged)
    Q_PROPERTY(Qt::CursorShape mousePointer READ mousePointer WRITE setMousePointer NOTIFY settingChanged)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment NOTIFY alignmentChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(int frameCount READ frameCount NOTIFY animationChanged)
    Q_PROPERTY(int currentFrame READ currentFrame WRITE jumpToFrame NOTIFY frameChanged)
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY animationChanged)
    Q_PROPERTY(QByteArray savedState READ savedState WRITE setSavedState NOTIFY settingChanged)

public:
    explicit AniGifItem(QQuickItem* parent = nullptr);
    ~AniGifItem() override;

    QUrl source() const;
    void setSource(const QUrl& source);
    Action action() const;
    void setAction(Action command);
    bool playing() const { return action() == Play; }
    void setPlaying(bool on);
    bool paused() const { return action() == Pause; }
    void setPaused(bool on);
    Stretch stretch() const;
    void setStretch(Stretch mode);
    Mirrored mirrored() const;
    void setMirrored(Mirrored style);
    DelayAnimation delayAnimation() const;
    void setDelayAnimation(DelayAnimation mode);
    int minFrameDelay() const;
    void setMinFrameDelay(int ms);
    int loops() const;
    void setLoops(int count);
    int loopsRemaining() const;
    int speed() const;
    void setSpeed(int percent);
    Qt::CursorShape mousePointer() const;
    void setMousePointer(Qt::CursorShape shape);
    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment alignment);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    int frameCount() const;
    int currentFrame() const;
    QSize imageSize() const;
    QByteArray savedState() const;
    void setSavedState(const QByteArray& base64);

    Q_INVOKABLE bool loadData(const QByteArray& gif);
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void restart();
    Q_INVOKABLE bool jumpToNextFrame();
    Q_INVOKABLE bool jumpToFrame(int frame);
    // The composed picture on show, at the image's size, with alpha.
    Q_INVOKABLE QImage currentImage() const;
    // From a handler of remoteLoadComplete: the download is not loaded, and
    // the animation on show stays. Anywhere else it does nothing.
    Q_INVOKABLE void cancelRemoteLoad();


signals:
    void frameChanged(int frame);
    void stateChanged();
    void finished();
    void error(const QString& reason);
    void downloadProgress(qint64 received, qint64 total);
    void animationChanged();
    void settingChanged();
    void speedChanged();
    void alignmentChanged();
    void colorChanged();
    void clicked();
    void mousePressed(int button, int shift, qreal x, qreal y);
    void mouseReleased(int button, int shift, qreal x, qreal y);
    void mouseMoved(int button, int shift, qreal x, qreal y);
    void loopsEnded();
    // A download has arrived and holds a GIF of this size (pixels); it is
    // loaded when the handlers return, unless one calls cancelRemoteLoad()
    // or starts a load of its own.
    void remoteLoadComplete(qreal gifWidth, qreal gifHeight);
    void remoteLoadFailure();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;

private:
    class Face;
    friend struct AniGifItemTestPeer;  // the tests reach the site's clock through it

    QRect PictureRect() const;  // where the surface shows, inside the item
    void Stage(const QRect& part);  // the player's picture changed there (all of it: null)
    void Remember(int frame);       // staged_ is that frame's picture as playback shows it
    void Forget();                  // the frames remembered no longer show as they did
    void Unremember();              // staged_ is the picture on show, not a record of it
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

    // A frame's picture as playback showed it: while the animation and its
    // settings stay, the frame shows the same each time it comes round.
    struct Frame {
        QImage picture;  // null: not seen yet
        bool opaque = false;
    };
    const Frame* Remembered() const;  // the record on show; null: staged_ is

    std::unique_ptr<Face> face_;
    std::unique_ptr<QtPlayer> core_;
    Qt::Alignment alignment_ = Qt::AlignCenter;
    QColor color_ = Qt::white;
    bool complete_ = false;
    bool* remoteCancel_ = nullptr;  // the answer of the remoteLoadComplete being emitted
    QImage staged_;               // what the next scene-graph frame shows, unless a record is
    QRect stagedPart_;            // where staged_ changed since the last scene-graph frame
    bool stagedOpaque_ = false;   // staged_ covers its pixels with opaque ones
    bool textureStale_ = true;    // staged_ changed since the texture was made
    std::vector<Frame> frames_;   // frame k at k - 1; empty while none is remembered
    uint64_t framesEpoch_ = 1;    // changes whenever frames_ is forgotten
    int stagedFrame_ = 0;         // the frame of the last picture staged
    int rememberedFrame_ = 0;     // frames_[rememberedFrame_ - 1] is on show (0: staged_ is)
};

}  // namespace anigif
