#pragma once
// QtPlayer: one ucAniGIF player in its QtControlSite, with the Qt-facing
// behaviour that the widget (AniGifWidget) and the QML item (AniGif's
// AnimatedGif) share: the loads and the reasons they fail, the signals that
// follow the player, jumps, the picture on show and the saved state. Each of
// them owns one and adds only what makes it a widget or an item (the Face).
//
// Settings and commands are the player's integer codes here; the widget and
// the item give them their enum types.

#include <QByteArray>
#include <QColor>
#include <QCursor>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <memory>
#include <optional>

class QIODevice;

namespace anigif {

class ucAniGIF;
namespace platform {
class QtControlSite;
}

// The player's mouse vocabulary: buttons 1 left, 2 right, 4 middle; shift
// state 1 Shift, 2 Ctrl, 4 Alt.
int16_t PlayerButtons(Qt::MouseButtons buttons);
int16_t PlayerShift(Qt::KeyboardModifiers modifiers);

class QtPlayer final : public QObject {
    Q_OBJECT
public:
    // What makes the player a widget or an item.
    class Face {
    public:
        virtual ~Face() = default;
        virtual QSize faceSize() const = 0;
        // The surface has been painted: show it (now, or at the next frame of the scene).
        virtual void present() = 0;
        // The player asks for this size (see QtControlSite::View::requestSize).
        virtual bool takeSize(QSize size) = 0;
        virtual QObject* formWindow() const = 0;
        virtual QColor background() const = 0;
        virtual QColor paletteColour(int systemColourIndex) const = 0;
        virtual bool faceEnabled() const = 0;
        virtual void setFaceEnabled(bool enabled) = 0;
        virtual void setFaceCursor(const std::optional<QCursor>& cursor) = 0;
        virtual int messageBox(const QString& text, int flags, const QString& title) = 0;
    };

    explicit QtPlayer(Face& face, QObject* parent = nullptr);
    ~QtPlayer() override;
    QtPlayer(const QtPlayer&) = delete;
    QtPlayer& operator=(const QtPlayer&) = delete;

    ucAniGIF& player() { return *player_; }
    const ucAniGIF& player() const { return *player_; }
    platform::QtControlSite& site() { return *site_; }
    const platform::QtControlSite& site() const { return *site_; }

    // ---- Loads: each replaces the animation; false (and error()) when it cannot be shown ----
    bool loadFile(const QString& path);
    bool loadData(const QByteArray& gif);
    bool loadDevice(QIODevice* device);
    void loadUrl(const QUrl& url);
    void setSource(const QUrl& source);
    QUrl source() const { return source_; }
    void clear();

    // ---- Commands ----
    void command(int action);
    bool jumpToFrame(int frame);

    // ---- The container's notifications ----
    void shown(bool spontaneous);
    void hidden(bool spontaneous);
    void resized(QSize size);
    // A paint the container asks for (an expose): the player paints its surface.
    void exposed();
    void mousePressed(QPointF at, int16_t button, int16_t shift, bool leftButton);
    void mouseMoved(QPointF at, int16_t buttons, int16_t shift);
    void mouseReleased(QPointF at, int16_t button, int16_t shift, bool leftButton, bool inside);

    // ---- What is on show ----
    int frameCount() const;
    int currentFrame() const;
    QSize imageSize() const;
    QImage currentImage() const;
    int nextFrameDelay() const;
    // The picture's part of the face when the face keeps its own size (the
    // last size the player asked for); invalid when the picture fills the face.
    QSize pictureSize() const { return pictureSize_; }
    void setPictureSize(QSize size) { pictureSize_ = size; }

    QByteArray savedState() const;
    void setSavedState(const QByteArray& base64);

    // Whether a command in progress shows its paints (a jump paints its steps unseen).
    bool quiet() const { return quiet_; }
    // Called by the face after each paint it shows.
    void presented();
    // Called after any setting or command that may change the play state.
    void noteState();

signals:
    void frameChanged(int frame);
    void stateChanged(int state);
    void finished();
    void error(const QString& reason);
    void downloadProgress(qint64 received, qint64 total);
    void animationChanged();
    void settingChanged(const QString& name);
    void clicked();
    void mouseDown(short button, short shift, QPointF at);
    void mouseUp(short button, short shift, QPointF at);
    void mouseMove(short button, short shift, QPointF at);
    void loopsEnded();
    void remoteLoadComplete(float gifWidth, float gifHeight, bool& cancel);
    void remoteLoadFailure();

private:
    class View;
    friend class View;

    bool LoadBytes(const QByteArray& gif, const QString& origin);
    void Loaded(bool ok, const QByteArray& bytes, const QString& failure);
    void Fail(const QString& failure);

    Face& face_;
    std::unique_ptr<View> view_;
    std::unique_ptr<platform::QtControlSite> site_;
    std::unique_ptr<ucAniGIF> player_;

    QUrl source_;
    QByteArray kept_;             // the GIF bytes of the animation on show, for savedState
    QByteArray remoteBytes_;      // a download on its way into the player
    QString readError_;           // why the download on its way failed
    bool remoteAccepted_ = false;
    bool errorReported_ = false;  // one error() per load
    QSize pictureSize_;
    bool quiet_ = false;
    bool pressedLeft_ = false;
    QPointF lastMouse_;           // position of the mouse event on its way to the player
    int lastFrame_ = 0;
    int lastState_ = 0;
};

}  // namespace anigif
