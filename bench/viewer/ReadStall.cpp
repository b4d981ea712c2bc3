// viewer_read_stall: how a widget reading hostile sources holds the UI thread
// up and how much memory it takes. Each case loads one source into an
// AniGifWidget while a 1 ms timer beside it records the longest gap between
// its ticks (the event loop's longest stall), and reports the time to the
// error, the peak resident memory during the case and the error's text:
//
//   loadUrl, a 2 GiB body announced by Content-Length (over the limit by 2 bytes)
//   loadUrl, the same body chunked, without a length
//   loadUrl, a chunked body without end
//   loadDevice, /dev/zero
//
// The HTTP server is a child process on other cores; the UI thread is pinned
// to the first core the process may use once the network thread exists.
//
//   QT_QPA_PLATFORM=offscreen taskset -c K,POOL build/bench/viewer/viewer_read_stall [word]
//
// With a word, only the cases whose name holds it run.

#include <pthread.h>
#include <sched.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <functional>
#include <iostream>

#include "qt/AniGifWidget.h"
#include "tests/qthost/LoopbackHttp.h"

namespace {

using anigif::qthosttest::LoopbackHttp;

const QByteArray kHead = QByteArray("GIF89a\x0c\x00\x0a\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19);
constexpr qint64 kTwoGiB = qint64{1} << 31;

int Serve() {
    // The server's sending is not the player's: other cores than the first.
    cpu_set_t all;
    CPU_ZERO(&all);
    sched_getaffinity(0, sizeof all, &all);
    int first = -1;
    for (int c = 0; c < CPU_SETSIZE && first < 0; ++c) {
        if (CPU_ISSET(c, &all)) first = c;
    }
    if (CPU_COUNT(&all) > 1) CPU_CLR(first, &all);
    sched_setaffinity(0, sizeof all, &all);

    LoopbackHttp server;
    if (!server.listen()) return 1;
    server.route("/tiny.gif", {200, kHead + QByteArray(64, 'x')});
    LoopbackHttp::Route announced{200, kHead};
    announced.filler = kTwoGiB - kHead.size();
    server.route("/2g-length", announced);
    LoopbackHttp::Route chunked = announced;
    chunked.chunked = true;
    server.route("/2g-chunked", chunked);
    LoopbackHttp::Route endless{200, kHead};
    endless.filler = -1;
    server.route("/endless", endless);
    std::printf("%d\n", server.port());
    std::fflush(stdout);
    // Until the parent goes.
    QFile in;
    in.open(stdin, QIODevice::ReadOnly);
    auto* poll = new QTimer(&server);
    QObject::connect(poll, &QTimer::timeout, [] {
        if (getppid() == 1) QCoreApplication::quit();
    });
    poll->start(200);
    return QCoreApplication::exec();
}

// Peak resident memory since the last reset, in MiB.
void ResetPeak() {
    QFile refs("/proc/self/clear_refs");
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}
double PeakMiB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

struct Outcome {
    double seconds = 0;
    double longestGapMs = 0;
    double peakMiB = 0;
    QString error;
};

Outcome Measure(anigif::AniGifWidget& widget, const std::function<void()>& start) {
    Outcome out;
    QString error;
    const auto connection = QObject::connect(&widget, &anigif::AniGifWidget::error, [&](const QString& why) { error = why; });
    bool changed = false;
    const auto changes = QObject::connect(&widget, &anigif::AniGifWidget::animationChanged, [&] { changed = true; });
    ResetPeak();
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer beside;
    beside.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beside, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    beside.start(1);
    start();
    while (error.isEmpty() && !changed && clock.elapsed() < 300000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    out.seconds = clock.nsecsElapsed() / 1e9;
    // The last stretch counts too: up to the outcome.
    longest = std::max(longest, clock.nsecsElapsed() - last);
    beside.stop();
    out.longestGapMs = longest / 1e6;
    out.peakMiB = PeakMiB();
    out.error = error.isEmpty() ? QStringLiteral("(no error)") : error;
    QObject::disconnect(connection);
    QObject::disconnect(changes);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--serve") {
        QCoreApplication app(argc, argv);
        return Serve();
    }
    QApplication app(argc, argv);
    QProcess server;
    server.start(QCoreApplication::applicationFilePath(), {"--serve"});
    if (!server.waitForReadyRead(10000)) return 1;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(QString::fromLatin1(server.readLine().trimmed()));

    anigif::AniGifWidget widget;
    widget.resize(64, 64);
    widget.show();
    // Warm up: the network thread and the thread that frees large buffers
    // exist before the UI thread is pinned, and stay off its core.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    QThreadPool::globalInstance()->start([] {});
    Measure(widget, [&] { widget.loadUrl(QUrl(base + "/tiny.gif")); });
    cpu_set_t mine;
    CPU_ZERO(&mine);
    sched_getaffinity(0, sizeof mine, &mine);
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (!CPU_ISSET(c, &mine)) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(c, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        std::printf("UI thread on core %d\n", c);
        break;
    }

    struct Case {
        const char* name;
        std::function<void()> start;
    };
    QFile zero("/dev/zero");
    const Case cases[] = {
        {"loadUrl, 2 GiB, Content-Length", [&] { widget.loadUrl(QUrl(base + "/2g-length")); }},
        {"loadUrl, 2 GiB, chunked", [&] { widget.loadUrl(QUrl(base + "/2g-chunked")); }},
        {"loadUrl, endless, chunked", [&] { widget.loadUrl(QUrl(base + "/endless")); }},
        {"loadDevice, /dev/zero", [&] {
             zero.close();
             zero.open(QIODevice::ReadOnly);
             widget.loadDevice(&zero);
         }},
    };
    std::printf("%-34s %10s %16s %12s  %s\n", "case", "seconds", "longest gap ms", "peak MiB", "error");
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    for (const Case& c : cases) {
        if (!QString::fromLatin1(c.name).contains(only)) continue;
        const Outcome o = Measure(widget, c.start);
        std::printf("%-34s %10.2f %16.2f %12.0f  %s\n", c.name, o.seconds, o.longestGapMs, o.peakMiB,
                    qPrintable(o.error));
        std::fflush(stdout);
    }
    server.kill();
    server.waitForFinished();
    return 0;
}
