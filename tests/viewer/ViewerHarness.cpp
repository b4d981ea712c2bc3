/*
 * Gives the viewer's tests their observers, their loopback server and their GIF data. The logs and
 * the modal watcher are driven by Qt events, signals and a timer, so they fill up only while the
 * event loop runs, which is what WaitFor() is for. The server works on the same loop and thread as
 * the player it feeds, so a test must not block while it expects an answer. The stored-layout
 * helpers build on one another: the saved state is cut out of the form's XML, wrapped as a
 * property bag, and the GIF bytes are read from that bag.
 */
#include "tests/viewer/ViewerHarness.h"

#include <gif_lib.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPaintEvent>
#include <QTcpSocket>
#include <QTest>
#include <QWidget>
#include <QXmlStreamReader>
#include <stdexcept>

#include "control/ucAniGIF.h"
#include "qt/AniGifWidget.h"
#include "viewer/FormLoader.h"
#include "tests/support/GiflibMemory.h"
#include "tests/support/QtWait.h"

namespace anigif::viewertest {

bool WaitFor(const std::function<bool()>& cond, int limitMs) { return support::WaitFor(cond, limitMs); }

bool ShowAndExpose(QWidget* window) {
    window->show();
    return QTest::qWaitForWindowExposed(window, 30000);
}

// ---- PaintLog ----

PaintLog::PaintLog(anigif::AniGifWidget* player) : player_(player) { player->installEventFilter(this); }

// The filter runs before the player handles the paint, so the number noted is the frame current
// when painting starts. Returning false lets the event go on to the player.
bool PaintLog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == player_ && event->type() == QEvent::Paint) frames_.append(player_->player().CurrentFrameIndex());
    return false;
}

int PaintLog::firstOtherThan(int other) const {
    for (int f : frames_) {
        if (f != other) return f;
    }
    // Frames are numbered from 1, so 0 cannot be mistaken for one.
    return 0;
}

// ---- ShownLog ----

ShownLog::ShownLog(anigif::AniGifWidget* player) {
    // With this object as context, Qt drops the connection when the log is destroyed, even if the
    // player lives on.
    connect(player, &anigif::AniGifWidget::frameChanged, this, [this](int frame) { frames_.append(frame); });
}

int ShownLog::firstOtherThan(int other) const {
    for (int f : frames_) {
        if (f != other) return f;
    }
    return 0;
}

// ---- CompleteLog ----

CompleteLog::CompleteLog(anigif::AniGifWidget* player) {
    // The bool argument is a reference into the emitter, so the slot has to run inside the emit.
    // It is left untouched, and only the two sizes are kept.
    connect(
        player, &anigif::AniGifWidget::remoteLoadComplete, this,
        [this](float gifWidth, float gifHeight, bool&) { events_.append({gifWidth, gifHeight}); },
        Qt::DirectConnection);
}

// ---- ModalWatcher ----

ModalWatcher::ModalWatcher() {
    // The timer also fires inside the nested loop of a box's exec(), which is how a box gets
    // answered while the code that opened it is still blocked.
    poll_.setInterval(10);
    connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
    poll_.start();
}

void ModalWatcher::Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The cast gives null when nothing modal is open or when the modal widget is no message box. A
    // box not yet on screen is left for a later poll.
    if (!box || !box->isVisible()) return;
    Seen seen;
    seen.text = box->text();
    seen.title = box->windowTitle();
    seen.icon = box->icon();
    seen.buttons = box->standardButtons();
    // Recorded before the button is pressed, because the press ends the box and its owner may then
    // destroy it.
    seen_.append(seen);
    if (QAbstractButton* button = box->defaultButton()) {
        button->click();
    } else {
        // A box without a default button is rejected instead, so that it does not hold up the
        // test.
        box->reject();
    }
}

// ---- ScriptedHttpServer ----

ScriptedHttpServer::ScriptedHttpServer() {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is drained until it
        // returns null.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    // Port 0 lets the system pick a free port, which url() then reads back. A failure to listen
    // shows through listening().
    server_.listen(QHostAddress::LocalHost, 0);
}

QString ScriptedHttpServer::url(const QByteArray& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(QString::fromLatin1(path));
}

void ScriptedHttpServer::Serve(QTcpSocket* socket) {
    // A request may arrive in pieces, so the bytes gather here per socket until the blank line
    // that ends the headers.
    QByteArray& request = pending_[socket];
    request += socket->readAll();
    const qsizetype end = request.indexOf("\r\n\r\n");
    if (end < 0) return;
    // "GET /path HTTP/1.1"
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    // This ends the life of the reference above; the words are copies and stay valid.
    pending_.remove(socket);
    // Drops the readyRead connection, so later bytes do not start a second answer. The deleteLater
    // connection has the socket itself as receiver and survives.
    socket->disconnect(this);
    // The second word of the request line is the path. With fewer than two words the lookup counts
    // as a miss and gets the 404.
    const auto route = words.size() >= 2 ? routes_.find(words[1]) : routes_.end();
    const Response response = route != routes_.end() ? route->second : Response{404, "no such file", -1};
    const QByteArray reason = response.status == 200 ? "OK" : response.status == 404 ? "Not Found" : "Error";
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason + "\r\n";
    head += "Content-Type: application/octet-stream\r\n";
    // Taken from the whole body even when cutAfter shortens what is sent, which lets the client
    // tell a cut from a normal end.
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    socket->write(response.cutAfter < 0 ? response.body : response.body.left(response.cutAfter));
    // Closes once the bytes above are written; for a cut response that is
    // before the announced length.
    socket->disconnectFromHost();
}

// ---- GIF streams ----

namespace {

}  // namespace

std::vector<uint8_t> MakeSolidFramesGif(int w, int h, int frames) {
    std::vector<uint8_t> out;
    int error = 0;
    // giflib hands its output to the callback, which appends to the vector, so the vector must
    // outlive the handle.
    GifFileType* gif = EGifOpen(&out, anigif::support::GiflibAppendToVector, &error);
    if (!gif) throw std::runtime_error("EGifOpen failed");
    // Has to come before the screen descriptor, since giflib writes the version signature along
    // with it.
    EGifSetGifVersion(gif, true);
    const GifColorType colours[4] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {230, 230, 40}};
    // giflib accepts only a power of two as the number of entries.
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(gif, w, h, 2, 0, map);
    // NETSCAPE2.0: loop forever.
    const GifByteType netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // Sub-block id 1, then the loop count in two bytes, low byte first; 0 means endless.
    const GifByteType loops[] = {1, 0, 0};
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, sizeof netscape, netscape);
    EGifPutExtensionBlock(gif, sizeof loops, loops);
    EGifPutExtensionTrailer(gif);
    std::vector<GifPixelType> row(static_cast<std::size_t>(w));
    for (int f = 0; f < frames; ++f) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        // In hundredths of a second, so 10 is 100 ms a frame.
        gcb.DelayTime = 10;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        EGifGCBToExtension(&gcb, extension);
        // A graphics control extension applies to the image that follows it, so it goes out before
        // the image descriptor.
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
        // Colours repeat from the fifth frame on: frame index 4 gives 4 % 4 = 0, the first colour
        // again. Neighbouring frames still differ.
        std::fill(row.begin(), row.end(), static_cast<GifPixelType>(f % 4));
        for (int y = 0; y < h; ++y) EGifPutLine(gif, row.data(), w);
    }
    // Closing writes the trailer, so the stream is complete only after this call.
    EGifCloseFile(gif, &error);
    // giflib keeps its own copy of the table, so this one is still ours to free.
    GifFreeMapObject(map);
    return out;
}

// ---- The stored layout ----

QByteArray StoredSavedState() {
    // Comes before the open below, which reads the layout from the resource system.
    anigif::viewer::RegisterStoredLayouts();
    QFile layout(QStringLiteral(":/viewer/Form1.ui"));
    if (!layout.open(QIODevice::ReadOnly)) return {};
    QXmlStreamReader xml(&layout);
    bool inPlayer = false;
    // atEnd() also turns true on malformed XML, so a broken layout ends in the empty result below.
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == QLatin1String("widget")) {
            // Set anew at each widget element, so a savedState property counts only while the last
            // widget opened is a player. The first match is returned.
            inPlayer = xml.attributes().value("class") == QLatin1String("anigif::AniGifWidget");
        } else if (inPlayer && xml.name() == QLatin1String("property") &&
                   xml.attributes().value("name") == QLatin1String("savedState")) {
            // The property's value sits in a child element, so the reader steps into it before
            // taking the text.
            xml.readNextStartElement();
            return QByteArray::fromBase64(xml.readElementText().toLatin1());
        }
    }
    return {};
}

anigif::platform::PropertyBag StoredBag() {
    const QByteArray raw = StoredSavedState();
    return anigif::platform::PropertyBag::FromContents(std::vector<uint8_t>(raw.begin(), raw.end()));
}

std::vector<uint8_t> StoredGifBytes() {
    const anigif::platform::Variant gif = StoredBag().ReadProperty("GIF", anigif::platform::Empty{});
    return anigif::platform::ToBytes(gif).bytes;
}

// The fixed format lets images be compared pixel by pixel, whatever format the grab came in.
QImage Grab(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace anigif::viewertest
