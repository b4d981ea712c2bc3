#pragma once
// AniGifWidget: a QWidget that hosts one ucAniGIF player and is its container.
//
// The widget implements platform::ControlSite for the player (surface DC,
// units, timers, asynchronous reads, message box, cursor, property changes)
// and forwards Qt's events to it as host notifications:
//
//   construction         Initialize
//   setSavedState()      ReadProperties, from a serialised property bag
//   show (not spontaneous), resize, paint, mouse, click
//   hide (not spontaneous)
//   destruction          Terminate
//
// Spontaneous show and hide events, which Qt sends when the window is
// minimised and restored, are not forwarded: the player's show handler would
// start a stopped animation and its hide handler would pause a playing one.
//
// The player's properties are mirrored as Qt properties and its events as Qt
// signals under the names the player's dispatch table uses, so any Qt program
// (or a QUiLoader layout) can drive it without knowing the control's classes;
// player() gives the control itself.
//
//   auto* gif = new anigif::AniGifWidget(parent);
//   gif->LoadAnimatedGIF_File("spinner.gif");
//   gif->setProperty("Stretch", 4);
//   QObject::connect(gif, &anigif::AniGifWidget::LoopsEnded, [] { ... });

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QString>
#include <QWidget>
#include <memory>

#include "platform/Host.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace anigif {

class ucAniGIF;

class AniGifWidget : public QWidget, public platform::ControlSite {
    Q_OBJECT
    // The frame on show as a one-image GIF stream (read); a GIF stream to load
    // as the picture (write; empty empties the player).
    Q_PROPERTY(QByteArray AnimatedGIF READ animatedGif WRITE setAnimatedGif)
    Q_PROPERTY(bool Enabled READ playerEnabled WRITE setPlayerEnabled)
    Q_PROPERTY(int FrameCount READ frameCount WRITE setFrameCount)
    Q_PROPERTY(int ActualWidth READ actualWidth)
    Q_PROPERTY(int ActualHeight READ actualHeight)
    Q_PROPERTY(int Stretch READ stretch WRITE setStretch)
    Q_PROPERTY(int MinFrameDelay READ minFrameDelay WRITE setMinFrameDelay)
    Q_PROPERTY(int Loops READ loops WRITE setLoops)
    Q_PROPERTY(int LoopsRemaining READ loopsRemaining)
    Q_PROPERTY(int Mirrored READ mirrored WRITE setMirrored)
    Q_PROPERTY(int Action READ action WRITE setAction)
    Q_PROPERTY(int DelayAnimation READ delayAnimation WRITE setDelayAnimation)
    Q_PROPERTY(int MousePointer READ mousePointer WRITE setMousePointer)
    // The player's saved state: a serialised property bag, base64 encoded as
    // the layout stores it. Writing restores the player from it; reading
    // saves the player into a fresh bag.
    Q_PROPERTY(QByteArray savedState READ savedState WRITE setSavedState)

public:
    explicit AniGifWidget(QWidget* parent = nullptr);
    ~AniGifWidget() override;
    AniGifWidget(const AniGifWidget&) = delete;
    AniGifWidget& operator=(const AniGifWidget&) = delete;

    anigif::ucAniGIF& player() { return *player_; }
    const anigif::ucAniGIF& player() const { return *player_; }

    // Restores the player from a property bag (its read-properties notification).
    void restore(const platform::PropertyBag& bag);

    // ---- Qt property accessors ----
    QByteArray animatedGif() const;
    void setAnimatedGif(const QByteArray& gif);
    bool playerEnabled() const;
    void setPlayerEnabled(bool value);
    int frameCount() const;
    void setFrameCount(int value);
    int actualWidth() const;
    int actualHeight() const;
    int stretch() const;
    void setStretch(int value);
    int minFrameDelay() const;
    void setMinFrameDelay(int value);
    int loops() const;
    void setLoops(int value);
    int loopsRemaining() const;
    int mirrored() const;
    void setMirrored(int value);
    int action() const;
    void setAction(int value);
    int delayAnimation() const;
    void setDelayAnimation(int value);
    int mousePointer() const;
    void setMousePointer(int value);
    QByteArray savedState() const;
    void setSavedState(const QByteArray& base64);

    // ---- The player's methods ----
    Q_INVOKABLE bool LoadAnimatedGIF_File(const QString& FileName);
    Q_INVOKABLE void LoadAnimatedGIF_Remote(const QString& RemotePath);
    Q_INVOKABLE bool LoadAnimatedGIF_Array(const QByteArray& Bytes);

    // ---- ControlSite ----
    bool UserMode() const override { return true; }
    platform::HDC hDC() override { return surfaceDc_; }
    float ScaleWidth() const override;
    float ScaleHeight() const override;
    float ScaleX(float value, int fromUnit, int toUnit) const override;
    float ScaleY(float value, int fromUnit, int toUnit) const override;
    void Size(float widthTwips, float heightTwips) override;
    Q_INVOKABLE void Refresh() override;
    void RefreshRect(const platform::RECT& rect) override;
    platform::HWND ParentHwnd() const override;
    bool Enabled() const override { return enabled_; }
    void SetEnabled(bool value) override;
    int16_t MousePointer() const override { return pointer_; }
    void SetMousePointer(int16_t value) override;
    platform::PicturePtr MouseIcon() const override { return mouseIcon_; }
    void SetMouseIcon(platform::PicturePtr value) override;
    void SetDrawStyle(int style) override;
    void SetForeColor(uint32_t colour) override;
    void PropertyChanged(const std::string& name) override;
    void RaiseEvent(int eventId, platform::EventArgs& args) override;
    void AsyncRead(const std::string& target, int asyncType, const std::string& propertyName,
                   int options) override;
    void CancelAsyncRead(const std::string& propertyName) override;
    bool FileExists(const std::string& name) const override;
    std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& name) const override;
    int MsgBox(const std::string& text, int flags, const std::string& title) override;
    uintptr_t SetTimer(platform::HWND window, uintptr_t id, uint32_t intervalMs, platform::TimerTarget* target) override;
    bool KillTimer(platform::HWND window, uintptr_t id) override;

signals:
    void Click();
    void MouseDown(short Button, short Shift, float x, float Y);
    void MouseUp(short Button, short Shift, float x, float Y);
    void MouseMove(short Button, short Shift, float x, float Y);
    void LoopsEnded();
    // Direct connections only: the handler may set Cancel to stop the load.
    void RemoteLoadComplete(float gifWidth, float gifHeight, bool& Cancel);
    void RemoteLoadFailure();
    // A saved setting changed (the player's change notice, by its bag name).
    void settingChanged(const QString& name);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Timer {
        QTimer* timer = nullptr;
        platform::TimerTarget* target = nullptr;
    };
    struct Read {
        QNetworkReply* reply = nullptr;
        QByteArray url;
        bool offlineFallback = false;
    };

    void RecreateSurface();
    void ReleaseSurface();
    void FillBackground();
    void FillBackground(const QRect& part);
    void PaintPart(const QRect& part);  // background, then the player's paint clipped to the part
    void UpdatePen();
    void DeliverResize();
    void ApplyCursor();
    void StartRead(const std::string& propertyName, Read read);
    void ReadProgress(const std::string& propertyName, qint64 received);
    void ReadFinished(const std::string& propertyName);
    void ReportReadError(const std::string& propertyName, const QString& why);

    std::unique_ptr<anigif::ucAniGIF> player_;

    // The surface: a 32-bit top-down DIB section the size of the widget,
    // selected into a memory DC; paintEvent shows its pixels as they are.
    platform::HDC surfaceDc_ = 0;
    platform::HBITMAP surfaceBitmap_ = 0;
    platform::HGDIOBJ surfaceOldBitmap_ = 0;
    platform::HPEN pen_ = 0;
    platform::HGDIOBJ oldPen_ = 0;
    platform::HBRUSH brush_ = 0;          // the background, kept while its colour holds
    platform::COLORREF brushColour_ = 0;
    uint32_t* surfaceBits_ = nullptr;
    int surfaceWidth_ = 0;
    int surfaceHeight_ = 0;
    bool inRefresh_ = false;       // paintEvent only shows the surface
    unsigned resizeEvents_ = 0;    // lets Size() tell whether Qt delivered one

    bool enabled_ = true;
    int16_t pointer_ = 0;
    platform::PicturePtr mouseIcon_;
    int drawStyle_ = 0;
    uint32_t foreColor_ = 0;
    bool pressedLeft_ = false;

    QHash<QPair<platform::HWND, uintptr_t>, Timer> timers_;
    QNetworkAccessManager* network_ = nullptr;
    QHash<QString, Read> reads_;
};

}  // namespace anigif
