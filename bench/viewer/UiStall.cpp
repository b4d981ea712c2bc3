// viewer_ui_stall: how long the event loop is held while an AniGifWidget
// loads and starts playing a large animation (a tool, not a test). A 1 ms
// QTimer beside the widget records the longest gap between its ticks from
// the load to the end of the run, and separately the load call itself (the
// first frame, decoded and painted before loadData returns).
//
//   QT_QPA_PLATFORM=offscreen build/bench/viewer/viewer_ui_stall [FILE] [seconds]
//
// Without FILE it plays the benchmark's 1280 x 720 animation of 120 full
// frames. Prints the load time, the longest gap (over the run and while
// frames were still being built), how many gaps passed 8 ms and when each of
// them began (from the load call on, which the first gap holds), the time
// until every frame is built and the number of frames shown in the run.

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "bench/peers/TestFiles.h"
#include "control/ucAniGIFTestPeer.h"
#include "qt/AniGifWidget.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QByteArray gif;
    if (argc > 1 && QFile::exists(argv[1])) {
        QFile file(argv[1]);
        if (!file.open(QIODevice::ReadOnly)) return 2;
        gif = file.readAll();
    } else {
        const std::vector<uint8_t> bytes = anigif::peers::MakeHd720();
        gif = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;

    anigif::AniGifWidget widget;
    widget.resize(1280, 720);
    widget.show();
    QElapsedTimer clock;
    clock.start();
    double last = 0, longest = 0, longestBuilding = 0, longestPlaying = 0, loaded = 0, builtAt = -1;
    std::vector<std::pair<double, double>> over8;  // (began after the load's start, length), ms
    int frames = 0, lastFrame = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double now = clock.nsecsElapsed() / 1e6;
        longest = std::max(longest, now - last);
        (builtAt < 0 ? longestBuilding : longestPlaying) = std::max(builtAt < 0 ? longestBuilding : longestPlaying, now - last);
        if (now - last > 8.0) over8.emplace_back(last - loaded, now - last);
        last = now;
        if (builtAt < 0 && !anigif::ucAniGIFTestPeer::HasPendingBuild(widget.player())) builtAt = now;
        if (widget.currentFrameNumber() != lastFrame) {
            lastFrame = widget.currentFrameNumber();
            ++frames;
        }
    });
    QTimer::singleShot(200, [&] {
        last = loaded = clock.nsecsElapsed() / 1e6;
        probe.start(1);
        QElapsedTimer load;
        load.start();
        if (!widget.loadData(gif)) {
            std::fprintf(stderr, "the load failed\n");
            app.exit(1);
            return;
        }
        const double loadMs = load.nsecsElapsed() / 1e6;
        std::printf("load (first frame): %.2f ms\n", loadMs);
        QTimer::singleShot(static_cast<int>(seconds * 1000), [&] {
            std::printf("longest event-loop gap from the load on: %.2f ms (while frames were built: %.2f ms, "
                        "playing after: %.2f ms)\n",
                        longest, longestBuilding, longestPlaying);
            std::printf("gaps over 8 ms: %zu\n", over8.size());
            for (const auto& [at, length] : over8) std::printf("  %.2f ms at %.1f ms\n", length, at);
            std::printf("every frame built after: %.1f ms\n", builtAt < 0 ? -1.0 : builtAt - loaded);
            std::printf("frame changes seen: %d\n", frames);
            app.exit(0);
        });
    });
    return app.exec();
}
