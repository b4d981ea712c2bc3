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
// and first the same loop with nothing loading for three seconds: the
// machine's own floor (a busy host wakes an idle thread late).
//
// The HTTP server is a child process on other cores. The UI thread is pinned
// to the first core the process may use, and every other thread of the
// process (the network thread, the pool's threads, any started later) is
// kept off that core: the scheduler would otherwise put them on the one idle
// core while the others are busy, and their time slices would show as the
// UI thread's stalls. The slowest event delivered on the UI thread is named
// beside the gap, to tell the player's work from the toolkit's.
//
//   QT_QPA_PLATFORM=offscreen taskset -c K,POOL build/bench/viewer/viewer_read_stall [word]
//
// With a word, only the cases whose name holds it run.

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QThread>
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

// The slowest event the UI thread delivered since the last reset, and to what.
class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
        QElapsedTimer took;
        took.start();
        const QEvent::Type type = event->type();
        const char* const what = receiver->metaObject()->className();
        const bool done = QApplication::notify(receiver, event);
        if (const qint64 ns = took.nsecsElapsed(); ns > slowestNs) {
            slowestNs = ns;
            slowest = QStringLiteral("%1 event %2").arg(QString::fromLatin1(what)).arg(static_cast<int>(type));
        }
        return done;
    }
    qint64 slowestNs = 0;
    QString slowest;
};

// The UI thread's core and the others: every thread of the process but the
// UI thread goes to the others, those started since the last call too.
struct Cores {
    int ui = -1;
    cpu_set_t rest;
};
void KeepOthersOff(const Cores& cores) {
    if (cores.ui < 0) return;
    const pid_t self = gettid();
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const pid_t tid = task.toInt();
        if (tid != self) sched_setaffinity(tid, sizeof cores.rest, &cores.rest);
    }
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
    double slowestMs = 0;
    QString slowest;
    QString error;
};

Outcome Measure(TimedApplication& app, const Cores& cores, anigif::AniGifWidget& widget,
                const std::function<void()>& start) {
    Outcome out;
    KeepOthersOff(cores);
    QTimer repin;
    QObject::connect(&repin, &QTimer::timeout, [&] { KeepOthersOff(cores); });
    repin.start(50);
    QString error;
    const auto connection = QObject::connect(&widget, &anigif::AniGifWidget::error, [&](const QString& why) { error = why; });
    bool changed = false;
    const auto changes = QObject::connect(&widget, &anigif::AniGifWidget::animationChanged, [&] { changed = true; });
    ResetPeak();
    app.slowestNs = 0;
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
    if (start) start();
    const qint64 until = start ? 300000 : 3000;
    while (error.isEmpty() && !changed && clock.elapsed() < until) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    out.seconds = clock.nsecsElapsed() / 1e9;
    // The last stretch counts too: up to the outcome.
    longest = std::max(longest, clock.nsecsElapsed() - last);
    beside.stop();
    out.longestGapMs = longest / 1e6;
    out.peakMiB = PeakMiB();
    out.slowestMs = app.slowestNs / 1e6;
    out.slowest = app.slowest;
    out.error = !error.isEmpty() ? error : start ? QStringLiteral("(no error)") : QString();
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
    TimedApplication app(argc, argv);
    QProcess server;
    server.start(QCoreApplication::applicationFilePath(), {"--serve"});
    if (!server.waitForReadyRead(10000)) return 1;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(QString::fromLatin1(server.readLine().trimmed()));

    anigif::AniGifWidget widget;
    widget.resize(64, 64);
    widget.show();
    // Warm up: the network thread and the thread that frees large buffers
    // exist before the UI thread is pinned.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    QThreadPool::globalInstance()->start([] {});
    Cores cores;
    Measure(app, cores, widget, [&] { widget.loadUrl(QUrl(base + "/tiny.gif")); });
    cpu_set_t mine;
    CPU_ZERO(&mine);
    sched_getaffinity(0, sizeof mine, &mine);
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (!CPU_ISSET(c, &mine)) continue;
        cores.ui = c;
        cores.rest = mine;
        if (CPU_COUNT(&mine) > 1) CPU_CLR(c, &cores.rest);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(c, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        std::printf("UI thread on core %d, the process's other threads off it\n", c);
        break;
    }

    struct Case {
        const char* name;
        std::function<void()> start;
    };
    QFile zero("/dev/zero");
    const Case cases[] = {
        {"idle, nothing loading", {}},
        {"loadUrl, 2 GiB, Content-Length", [&] { widget.loadUrl(QUrl(base + "/2g-length")); }},
        {"loadUrl, 2 GiB, chunked", [&] { widget.loadUrl(QUrl(base + "/2g-chunked")); }},
        {"loadUrl, endless, chunked", [&] { widget.loadUrl(QUrl(base + "/endless")); }},
        {"loadDevice, /dev/zero", [&] {
             zero.close();
             zero.open(QIODevice::ReadOnly);
             widget.loadDevice(&zero);
         }},
    };
    std::printf("%-34s %10s %16s %12s  %-40s  %s\n", "case", "seconds", "longest gap ms", "peak MiB",
                "slowest event (ms, receiver)", "error");
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    for (const Case& c : cases) {
        if (!QString::fromLatin1(c.name).contains(only)) continue;
        const Outcome o = Measure(app, cores, widget, c.start);
        const QString slowest = QStringLiteral("%1 %2").arg(o.slowestMs, 0, 'f', 2).arg(o.slowest);
        std::printf("%-34s %10.2f %16.2f %12.0f  %-40s  %s\n", c.name, o.seconds, o.longestGapMs, o.peakMiB,
                    qPrintable(slowest), qPrintable(o.error));
        std::fflush(stdout);
    }
    server.kill();
    server.waitForFinished();
    return 0;
}
