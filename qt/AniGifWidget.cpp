// The widget side of the Qt host: construction and destruction, the surface,
// the notifications Qt's events turn into, units and the Qt properties.
// Timers, reads, files, the message box and the cursor: HostServices.cpp.

#include "qt/AniGifWidget.h"

#include <QHideEvent>
#include <QImage>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <atomic>
#include <cmath>

#include "control/ucAniGIF.h"
#include "qt/Guarded.h"

namespace anigif {

// The host speaks the drawing and host vocabulary throughout.
using namespace platform;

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

// Twips per unit of a scale mode, along one axis. The container lays out in
// twips, so its position and size units (9 and 10) are twips as well.
double TwipsPerUnit(int unit, bool vertical) {
    switch (unit) {
        case 0:  // the control's own scale, which is pixels
        case kPixels: return kTwipsPerPixel;
        case kTwips:
        case kContainerPosition:
        case kContainerSize: return 1.0;
        case 2: return 20.0;                      // points
        case 4: return vertical ? 240.0 : 120.0;  // characters
        case 5: return 1440.0;                    // inches
        case 6: return 1440.0 / 25.4;             // millimetres
        case 7: return 1440.0 / 2.54;             // centimetres
        case 8: return 1440.0 / 2540.0;           // HIMETRIC
        default: throw AniError(kErrInvalidCall, "ScaleX");
    }
}

float Convert(float value, int fromUnit, int toUnit, bool vertical) {
    return static_cast<float>(static_cast<double>(value) * TwipsPerUnit(fromUnit, vertical) /
                              TwipsPerUnit(toUnit, vertical));
}

COLORREF ToColorRef(const QColor& colour) {
    return static_cast<COLORREF>(colour.red()) | (static_cast<COLORREF>(colour.green()) << 8) |
           (static_cast<COLORREF>(colour.blue()) << 16);
}

// System colours arrive as 0x800000nn; the few a control uses map onto the
// widget palette, the rest onto black.
COLORREF ResolveColour(uint32_t colour, const QPalette& palette) {
    if ((colour & 0xFF000000u) != 0x80000000u) return colour & 0x00FFFFFFu;
    switch (colour & 0xFFu) {
        case 5: return ToColorRef(palette.color(QPalette::Base));             // window
        case 8: return ToColorRef(palette.color(QPalette::Text));             // window text
        case 15: return ToColorRef(palette.color(QPalette::Button));          // button face
        case 18: return ToColorRef(palette.color(QPalette::ButtonText));      // button text
        default: return ToColorRef(palette.color(QPalette::WindowText));      // frames and the rest
    }
}

}  // namespace

AniGifWidget::AniGifWidget(QWidget* parent) : QWidget(parent) {
    // Every pixel of the widget comes from the surface.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The container reports mouse moves with no button held as well.
    setMouseTracking(true);

    const HDC screen = GetDC(0);
    surfaceDc_ = CreateCompatibleDC(screen);
    ReleaseDC(0, screen);
    network_ = new QNetworkAccessManager(this);

    player_ = std::make_unique<anigif::ucAniGIF>(*this);
    Guarded("Initialize", [&] { player_->Initialize(); });
    RecreateSurface();
}

AniGifWidget::~AniGifWidget() {
    for (auto it = reads_.begin(); it != reads_.end(); ++it) {
        it->reply->disconnect(this);
        it->reply->abort();
        it->reply->deleteLater();
    }
    reads_.clear();
    Guarded("Terminate", [&] { player_->Terminate(); });
    for (const Timer& t : timers_) t.timer->stop();
    player_.reset();
    ReleaseSurface();
    if (pen_) {
        SelectObject(surfaceDc_, oldPen_);
        DeleteObject(pen_);
    }
    if (brush_) DeleteObject(brush_);
    DeleteDC(surfaceDc_);
}

void AniGifWidget::restore(const PropertyBag& bag) {
    Guarded("ReadProperties", [&] { player_->ReadProperties(bag); });
}

// ---- Surface ----

void AniGifWidget::ReleaseSurface() {
    if (surfaceBitmap_) {
        SelectObject(surfaceDc_, surfaceOldBitmap_);
        DeleteObject(surfaceBitmap_);
    }
    surfaceBitmap_ = 0;
    surfaceOldBitmap_ = 0;
    surfaceBits_ = nullptr;
    surfaceWidth_ = 0;
    surfaceHeight_ = 0;
}

void AniGifWidget::RecreateSurface() {
    const int w = std::max(width(), 0);
    const int h = std::max(height(), 0);
    if (w == surfaceWidth_ && h == surfaceHeight_ && (surfaceBitmap_ || w == 0 || h == 0)) return;
    ReleaseSurface();
    surfaceWidth_ = w;
    surfaceHeight_ = h;
    if (w == 0 || h == 0) return;
    BITMAPINFO info{};
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;  // top-down, the row order QImage reads
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(surfaceDc_, &info, DIB_RGB_COLORS, &bits, 0, 0);
    if (!bitmap) return;  // too large: the widget shows nothing rather than failing
    surfaceBitmap_ = bitmap;
    surfaceOldBitmap_ = SelectObject(surfaceDc_, bitmap);
    surfaceBits_ = static_cast<uint32_t*>(bits);
}

void AniGifWidget::FillBackground() { FillBackground(QRect(0, 0, surfaceWidth_, surfaceHeight_)); }

void AniGifWidget::FillBackground(const QRect& part) {
    if (!surfaceBitmap_ || part.isEmpty()) return;
    const COLORREF colour = ToColorRef(palette().color(backgroundRole()));
    if (!brush_ || colour != brushColour_) {
        if (brush_) DeleteObject(brush_);
        brush_ = CreateSolidBrush(colour);
        brushColour_ = colour;
    }
    RECT r;
    SetRect(&r, part.left(), part.top(), part.right() + 1, part.bottom() + 1);
    FillRect(surfaceDc_, &r, brush_);
}

void AniGifWidget::PaintPart(const QRect& part) {
    FillBackground(part);
    const bool whole = part == QRect(0, 0, surfaceWidth_, surfaceHeight_);
    if (!whole) IntersectClipRect(surfaceDc_, part.left(), part.top(), part.right() + 1, part.bottom() + 1);
    Guarded("Paint", [&] { player_->Paint(); });
    if (!whole) SelectClipRgn(surfaceDc_, 0);
}

void AniGifWidget::Refresh() {
    PaintPart(QRect(0, 0, surfaceWidth_, surfaceHeight_));
    inRefresh_ = true;
    repaint();
    inRefresh_ = false;
}

void AniGifWidget::RefreshRect(const RECT& rect) {
    // Only the part: the player draws it through a clipped surface DC, and
    // only those pixels go to the screen.
    const QRect part = QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top) &
                       QRect(0, 0, surfaceWidth_, surfaceHeight_);
    if (part.isEmpty()) return;
    PaintPart(part);
    inRefresh_ = true;
    repaint(part);
    inRefresh_ = false;
}

// ---- Notifications ----

void AniGifWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) Guarded("Show", [&] { player_->Show(); });
}

void AniGifWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) Guarded("Hide", [&] { player_->Hide(); });
}

void AniGifWidget::paintEvent(QPaintEvent* event) {
    // A repaint that Refresh asked for shows the surface just painted; any
    // other (exposure, resize) is the container's paint notification, for
    // the part Qt asks for.
    const QRect part = event->rect() & QRect(0, 0, surfaceWidth_, surfaceHeight_);
    if (!inRefresh_) PaintPart(part);
    if (!surfaceBits_ || part.isEmpty()) return;
    QPainter painter(this);
    const QImage pixels(reinterpret_cast<const uchar*>(surfaceBits_), surfaceWidth_, surfaceHeight_,
                        static_cast<qsizetype>(surfaceWidth_) * 4, QImage::Format_RGB32);
    painter.drawImage(part.topLeft(), pixels, part);
}

void AniGifWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ++resizeEvents_;
    DeliverResize();
}

void AniGifWidget::DeliverResize() {
    RecreateSurface();
    Guarded("Resize", [&] { player_->Resize(); });
}

void AniGifWidget::Size(float widthTwips, float heightTwips) {
    const int w = static_cast<int>(std::lround(widthTwips / kTwipsPerPixel));
    const int h = static_cast<int>(std::lround(heightTwips / kTwipsPerPixel));
    const unsigned before = resizeEvents_;
    resize(std::max(w, 0), std::max(h, 0));
    // A visible widget whose size changed has had its resize event inside
    // resize(); a hidden or unchanged one gets the notification here, so the
    // player always sees its nested resize before Size returns.
    if (resizeEvents_ == before) DeliverResize();
}

void AniGifWidget::mousePressEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    if (player_->HitTest(static_cast<float>(at.x()), static_cast<float>(at.y())) != 3) {
        event->ignore();
        return;
    }
    if (event->button() == Qt::LeftButton) pressedLeft_ = true;
    Guarded("MouseDown", [&] {
        player_->MouseDown(ButtonCode(event->button()), ShiftCode(event->modifiers()),
                           static_cast<float>(at.x()), static_cast<float>(at.y()));
    });
}

void AniGifWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    Guarded("MouseMove", [&] {
        player_->MouseMove(ButtonCode(event->buttons()), ShiftCode(event->modifiers()),
                           static_cast<float>(at.x()), static_cast<float>(at.y()));
    });
}

void AniGifWidget::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    Guarded("MouseUp", [&] {
        player_->MouseUp(ButtonCode(event->button()), ShiftCode(event->modifiers()),
                         static_cast<float>(at.x()), static_cast<float>(at.y()));
    });
    // A click is a left press and release both over the control.
    if (event->button() == Qt::LeftButton && pressedLeft_) {
        pressedLeft_ = false;
        if (rect().contains(at.toPoint())) Guarded("Click", [&] { player_->Click(); });
    }
}

// ---- Host control object ----

float AniGifWidget::ScaleWidth() const { return static_cast<float>(width()); }
float AniGifWidget::ScaleHeight() const { return static_cast<float>(height()); }

float AniGifWidget::ScaleX(float value, int fromUnit, int toUnit) const {
    return Convert(value, fromUnit, toUnit, false);
}

float AniGifWidget::ScaleY(float value, int fromUnit, int toUnit) const {
    return Convert(value, fromUnit, toUnit, true);
}

HWND AniGifWidget::ParentHwnd() const {
    // The form's window is identified by a number of its own, handed out the
    // first time a control on it asks; it stays with the window.
    static std::atomic<HWND> lastHandle{0};
    QWidget* form = window();
    const QVariant handle = form->property("anigifWindowHandle");
    if (handle.isValid()) return handle.value<quintptr>();
    const HWND fresh = ++lastHandle;
    form->setProperty("anigifWindowHandle", QVariant::fromValue<quintptr>(fresh));
    return fresh;
}

void AniGifWidget::SetEnabled(bool value) {
    enabled_ = value;
    setEnabled(value);
}

void AniGifWidget::SetDrawStyle(int style) {
    drawStyle_ = style;
    UpdatePen();
}

void AniGifWidget::SetForeColor(uint32_t colour) {
    foreColor_ = colour;
    UpdatePen();
}

void AniGifWidget::UpdatePen() {
    const HPEN pen = CreatePen(drawStyle_, 1, ResolveColour(foreColor_, palette()));
    if (!pen) return;
    const HGDIOBJ previous = SelectObject(surfaceDc_, pen);
    if (pen_) {
        DeleteObject(pen_);
    } else {
        oldPen_ = previous;
    }
    pen_ = pen;
}

void AniGifWidget::PropertyChanged(const std::string& name) {
    emit settingChanged(QString::fromStdString(name));
}

void AniGifWidget::RaiseEvent(int eventId, EventArgs& args) {
    switch (eventId) {
        case kEvClick: emit Click(); break;
        case kEvMouseDown: emit MouseDown(args.Button, args.Shift, args.x, args.Y); break;
        case kEvMouseUp: emit MouseUp(args.Button, args.Shift, args.x, args.Y); break;
        case kEvMouseMove: emit MouseMove(args.Button, args.Shift, args.x, args.Y); break;
        case kEvLoopsEnded: emit LoopsEnded(); break;
        case kEvRemoteLoadComplete: emit RemoteLoadComplete(args.gifWidth, args.gifHeight, args.Cancel); break;
        case kEvRemoteLoadFailure: emit RemoteLoadFailure(); break;
        default: break;
    }
}

// ---- Qt properties and methods ----

QByteArray AniGifWidget::animatedGif() const {
    const std::vector<uint8_t> gif = player_->ExportCurrentFrameBytes();
    return QByteArray(reinterpret_cast<const char*>(gif.data()), static_cast<qsizetype>(gif.size()));
}

void AniGifWidget::setAnimatedGif(const QByteArray& gif) {
    PicturePtr picture;
    if (!gif.isEmpty()) {
        picture = LoadPictureFromBytes(reinterpret_cast<const uint8_t*>(gif.constData()),
                                       static_cast<std::size_t>(gif.size()));
    }
    // A stream the picture loader refuses arrives as nothing and empties the player.
    player_->SetAnimatedGIF(std::move(picture));
}

bool AniGifWidget::playerEnabled() const { return player_->Enabled(); }
void AniGifWidget::setPlayerEnabled(bool value) { player_->SetEnabled(value); }
int AniGifWidget::frameCount() const { return player_->FrameCount(); }
void AniGifWidget::setFrameCount(int value) { player_->SetFrameCount(value); }
int AniGifWidget::actualWidth() const { return player_->ActualWidth(); }
int AniGifWidget::actualHeight() const { return player_->ActualHeight(); }
int AniGifWidget::stretch() const { return player_->Stretch(); }
void AniGifWidget::setStretch(int value) { player_->SetStretch(value); }
int AniGifWidget::minFrameDelay() const { return player_->MinFrameDelay(); }
void AniGifWidget::setMinFrameDelay(int value) { player_->SetMinFrameDelay(value); }
int AniGifWidget::loops() const { return player_->Loops(); }
void AniGifWidget::setLoops(int value) { player_->SetLoops(value); }
int AniGifWidget::loopsRemaining() const { return player_->LoopsRemaining(); }
int AniGifWidget::mirrored() const { return player_->Mirrored(); }
void AniGifWidget::setMirrored(int value) { player_->SetMirrored(value); }
int AniGifWidget::action() const { return player_->Action(); }
void AniGifWidget::setAction(int value) { player_->SetAction(value); }
int AniGifWidget::delayAnimation() const { return player_->DelayAnimation(); }
void AniGifWidget::setDelayAnimation(int value) { player_->SetDelayAnimation(value); }
int AniGifWidget::mousePointer() const { return player_->MousePointer(); }
void AniGifWidget::setMousePointer(int value) { player_->SetMousePointer(value); }

QByteArray AniGifWidget::savedState() const {
    PropertyBag bag;
    Guarded("WriteProperties", [&] { player_->WriteProperties(bag); });
    const std::vector<uint8_t> contents = bag.Contents();
    return QByteArray(reinterpret_cast<const char*>(contents.data()), static_cast<qsizetype>(contents.size()))
        .toBase64();
}

void AniGifWidget::setSavedState(const QByteArray& base64) {
    // The layout wraps the text in lines; the decoder skips the line breaks.
    const QByteArray raw = QByteArray::fromBase64(base64);
    const std::vector<uint8_t> contents(raw.begin(), raw.end());
    Guarded("ReadProperties", [&] { player_->ReadProperties(PropertyBag::FromContents(contents)); });
}

bool AniGifWidget::LoadAnimatedGIF_File(const QString& FileName) {
    return player_->LoadAnimatedGIF_File(FileName.toStdString());
}

void AniGifWidget::LoadAnimatedGIF_Remote(const QString& RemotePath) {
    player_->LoadAnimatedGIF_Remote(RemotePath.toStdString());
}

bool AniGifWidget::LoadAnimatedGIF_Array(const QByteArray& Bytes) {
    // An empty QByteArray stands for an array variable that holds no array.
    ByteArray array;
    if (!Bytes.isEmpty()) {
        array.lbound = 1;
        array.dims = {static_cast<long>(Bytes.size())};
        array.bytes.assign(Bytes.begin(), Bytes.end());
    }
    return player_->LoadAnimatedGIF_Array(array);
}

}  // namespace anigif
