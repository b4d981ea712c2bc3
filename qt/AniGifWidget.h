#pragma once
/// @file
/// AniGifWidget: a QWidget that hosts one ucAniGIF player and is its container.
///
/// The widget implements platform::ControlSite for the player (surface DC,
/// units, timers, asynchronous reads, message box, cursor, property changes)
/// and forwards Qt's events to it as host notifications:
///
///     construction         Initialize
///     setSavedState()      ReadProperties, from a serialised property bag
///     show (not spontaneous), resize, paint, mouse, click
///     hide (not spontaneous)
///     destruction          Terminate
///
/// Spontaneous show and hide events, which Qt sends when the window is
/// minimised and restored, are not forwarded: the player's show handler would
/// start a stopped animation and its hide handler would pause a playing one.
///
/// The player's properties are mirrored as Qt properties and its events as Qt
/// signals under the names the player's dispatch table uses, so any Qt program
/// (or a QUiLoader layout) can drive it without knowing the control's classes;
/// player() gives the control itself. Their codes, units and defaults are on
/// the @ref properties page; sizes and positions are in twips, 15 to the pixel.
///
///     auto* gif = new anigif::AniGifWidget(parent);
///     gif->LoadAnimatedGIF_File("spinner.gif");
///     gif->setProperty("Stretch", 4);
///     QObject::connect(gif, &anigif::AniGifWidget::LoopsEnded, [] { ... });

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

/// A QWidget that plays an animated GIF with one ucAniGIF player.
class AniGifWidget : public QWidget, public platform::ControlSite {
    Q_OBJECT
    /// The frame on show as a one-image GIF stream (read); a GIF stream to load
    /// as the picture (write; empty empties the player).
    Q_PROPERTY(QByteArray AnimatedGIF READ animatedGif WRITE setAnimatedGif)
    /// The player's Enabled (whether it takes mouse input).
    Q_PROPERTY(bool Enabled READ playerEnabled WRITE setPlayerEnabled)
    /// Frames loaded; writing changes nothing.
    Q_PROPERTY(int FrameCount READ frameCount WRITE setFrameCount)
    /// The animation's width in twips.
    Q_PROPERTY(int ActualWidth READ actualWidth)
    /// The animation's height in twips.
    Q_PROPERTY(int ActualHeight READ actualHeight)
    /// How the picture fits the widget: a StretchMode code.
    Q_PROPERTY(int Stretch READ stretch WRITE setStretch)
    /// Shortest time a frame stays on show, in ms (10..32700).
    Q_PROPERTY(int MinFrameDelay READ minFrameDelay WRITE setMinFrameDelay)
    /// Loops before playback stops; 0 without end.
    Q_PROPERTY(int Loops READ loops WRITE setLoops)
    /// Loops left; -1 with nothing loaded, 0 without end.
    Q_PROPERTY(int LoopsRemaining READ loopsRemaining)
    /// A MirrorStyle code.
    Q_PROPERTY(int Mirrored READ mirrored WRITE setMirrored)
    /// An ActionCode to obey (write); the playback state (read).
    Q_PROPERTY(int Action READ action WRITE setAction)
    /// A DelayMode code.
    Q_PROPERTY(int DelayAnimation READ delayAnimation WRITE setDelayAnimation)
    /// The pointer code over the widget (0 default .. 15, 99 custom).
    Q_PROPERTY(int MousePointer READ mousePointer WRITE setMousePointer)
    /// The player's saved state: a serialised property bag, base64 encoded as
    /// the layout stores it. Writing restores the player from it; reading
    /// saves the player into a fresh bag.
    Q_PROPERTY(QByteArray savedState READ savedState WRITE setSavedState)

public:
    /// A widget with a player, initialised and empty.
    explicit AniGifWidget(QWidget* parent = nullptr);
    ~AniGifWidget() override;
    AniGifWidget(const AniGifWidget&) = delete;
    AniGifWidget& operator=(const AniGifWidget&) = delete;

    /// The player itself.
    anigif::ucAniGIF& player() { return *player_; }
    /// The player itself.
    const anigif::ucAniGIF& player() const { return *player_; }

    /// Restores the player from a property bag (its read-properties notification).
    void restore(const platform::PropertyBag& bag);

    /// @name Qt property accessors
    /// @{
    QByteArray animatedGif() const;               ///< reads AnimatedGIF
    void setAnimatedGif(const QByteArray& gif);   ///< writes AnimatedGIF
    bool playerEnabled() const;                   ///< reads Enabled
    void setPlayerEnabled(bool value);            ///< writes Enabled
    int frameCount() const;                       ///< reads FrameCount
    void setFrameCount(int value);                ///< writes FrameCount (ignored)
    int actualWidth() const;                      ///< reads ActualWidth
    int actualHeight() const;                     ///< reads ActualHeight
    int stretch() const;                          ///< reads Stretch
    void setStretch(int value);                   ///< writes Stretch
    int minFrameDelay() const;                    ///< reads MinFrameDelay
    void setMinFrameDelay(int value);             ///< writes MinFrameDelay
    int loops() const;                            ///< reads Loops
    void setLoops(int value);                     ///< writes Loops
    int loopsRemaining() const;                   ///< reads LoopsRemaining
    int mirrored() const;                         ///< reads Mirrored
    void setMirrored(int value);                  ///< writes Mirrored
    int action() const;                           ///< reads Action
    void setAction(int value);                    ///< writes Action
    int delayAnimation() const;                   ///< reads DelayAnimation
    void setDelayAnimation(int value);            ///< writes DelayAnimation
    int mousePointer() const;                     ///< reads MousePointer
    void setMousePointer(int value);              ///< writes MousePointer
    QByteArray savedState() const;                ///< reads savedState
    void setSavedState(const QByteArray& base64); ///< writes savedState
    /// @}

    /// @name The player's methods
    /// @{
    Q_INVOKABLE bool LoadAnimatedGIF_File(const QString& FileName);     ///< ucAniGIF::LoadAnimatedGIF_File()
    Q_INVOKABLE void LoadAnimatedGIF_Remote(const QString& RemotePath); ///< ucAniGIF::LoadAnimatedGIF_Remote()
    Q_INVOKABLE bool LoadAnimatedGIF_Array(const QByteArray& Bytes);    ///< ucAniGIF::LoadAnimatedGIF_Array()
    /// @}

    // ControlSite, as documented there, on the widget and Qt's services.
    bool UserMode() const override { return true; }
    platform::HDC hDC() override { return surfaceDc_; }
    float ScaleWidth() const override;
    float ScaleHeight() const override;
    float ScaleX(float value, int fromUnit, int toUnit) const override;
    float ScaleY(float value, int fromUnit, int toUnit) const override;
    void Size(float widthTwips, float heightTwips) override;
    Q_INVOKABLE void Refresh() override;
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
    /// A QTimer per (window, id), on the UI thread.
    uintptr_t SetTimer(platform::HWND window, uintptr_t id, uint32_t intervalMs, platform::TimerTarget* target) override;
    /// Stops the QTimer of (window, id).
    bool KillTimer(platform::HWND window, uintptr_t id) override;

signals:
    /// The player's Click event.
    void Click();
    /// The player's MouseDown event; x and Y in twips.
    void MouseDown(short Button, short Shift, float x, float Y);
    /// The player's MouseUp event; x and Y in twips.
    void MouseUp(short Button, short Shift, float x, float Y);
    /// The player's MouseMove event; x and Y in twips.
    void MouseMove(short Button, short Shift, float x, float Y);
    /// Playback used up its loop count.
    void LoopsEnded();
    /// A download passed the header check; sizes in twips. Direct connections
    /// only: the handler may set Cancel to stop the load.
    void RemoteLoadComplete(float gifWidth, float gifHeight, bool& Cancel);
    /// A download failed or held no GIF.
    void RemoteLoadFailure();
    /// A saved setting changed (the player's change notice, by its bag name).
    void settingChanged(const QString& name);

protected:
    void showEvent(QShowEvent* event) override;          ///< Show, unless spontaneous
    void hideEvent(QHideEvent* event) override;          ///< Hide, unless spontaneous
    void paintEvent(QPaintEvent* event) override;        ///< shows the surface
    void resizeEvent(QResizeEvent* event) override;      ///< a new surface, then Resize
    void mousePressEvent(QMouseEvent* event) override;   ///< MouseDown
    void mouseMoveEvent(QMouseEvent* event) override;    ///< MouseMove
    void mouseReleaseEvent(QMouseEvent* event) override; ///< MouseUp, and Click after a left press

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
