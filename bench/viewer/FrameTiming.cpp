// viewer_frame_timing: runs the real viewer for about six seconds and reports
// how evenly it shows its frames. The animation asks for 100 ms per frame.
// The Qt host re-arms the frame timer from inside each tick against the time
// the tick was due, so the paint's cost and the timer's lateness show as
// jitter of single intervals but do not add up: the mean stays at 100 ms and
// a loop of 51 frames takes 5.1 s.
//
//   QT_QPA_PLATFORM=offscreen build/bench/viewer/viewer_frame_timing [seconds]
//
// Reports the mean and 99th percentile of the interval between new frames on
// show (frameChanged, which follows the frame's pixels into the window, by a
// paint or by the tick itself), and the drift of the first whole loop (51 frames) against
// 51 x 100 ms.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "control/ucAniGIF.h"
#include "control/ucAniGIFTestPeer.h"
#include "qt/AniGifWidget.h"
#include "viewer/Form1.h"

namespace {

constexpr double kFrameMs = 100.0;

class FrameClock : public QObject {
public:
    explicit FrameClock(anigif::AniGifWidget* player) : player_(player) {
        clock_.start();
        connect(player, &anigif::AniGifWidget::frameChanged, this, [this](int frame) {
            if (frame != lastFrame_ && !anigif::ucAniGIFTestPeer::HasPendingBuild(player_->player()))
                times_.push_back(clock_.nsecsElapsed() / 1e6);
            lastFrame_ = frame;
        });
    }
    const std::vector<double>& times() const { return times_; }

private:
    anigif::AniGifWidget* player_;
    QElapsedTimer clock_;
    std::vector<double> times_;  // ms, at each new frame on show
    int lastFrame_ = 0;
};

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const std::size_t rank = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 6.0;
    anigif::viewer::Form1 form;
    anigif::AniGifWidget* player = form.ucAniGIF().first();
    FrameClock clock(player);
    form.window()->show();
    QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QApplication::quit);
    app.exec();

    const std::vector<double>& t = clock.times();
    if (t.size() < 3) {
        std::fprintf(stderr, "viewer_frame_timing: only %zu frames shown\n", t.size());
        return 1;
    }
    std::vector<double> intervals;
    for (std::size_t i = 1; i < t.size(); ++i) intervals.push_back(t[i] - t[i - 1]);
    const double mean = std::accumulate(intervals.begin(), intervals.end(), 0.0) / static_cast<double>(intervals.size());

    std::printf("platform          %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("frames shown      %zu in %.1f s\n", t.size(), seconds);
    std::printf("interval mean     %.3f ms (asked: %.0f ms)\n", mean, kFrameMs);
    std::printf("interval p50      %.3f ms\n", Percentile(intervals, 50));
    std::printf("interval p99      %.3f ms\n", Percentile(intervals, 99));
    std::printf("interval min/max  %.3f / %.3f ms\n", *std::min_element(intervals.begin(), intervals.end()),
                *std::max_element(intervals.begin(), intervals.end()));
    const std::size_t loop = static_cast<std::size_t>(player->frameCount());
    if (loop > 0 && t.size() > loop) {
        const double drift = t[loop] - t[0] - static_cast<double>(loop) * kFrameMs;
        std::printf("drift over %zu    %+.3f ms (%.3f ms per frame)\n", loop, drift, drift / static_cast<double>(loop));
    } else {
        std::printf("drift over a loop: run longer, fewer than %zu frames shown\n", loop + 1);
    }
    return 0;
}
