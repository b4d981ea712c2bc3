// widget_cost: what a load and each frame cost in the Qt widget, in CPU time
// on the user-interface thread, for one GIF at one widget size and stretch.
//
//   QT_QPA_PLATFORM=offscreen build/bench/viewer/widget_cost FILE [WxH] [STRETCH] [STEPS]
//
// Defaults: 1920x1080, Fill (2), 20 steps. The load is the load itself and the
// first paint; a step is one frame forward and its paint; the jump is
// jumpToFrame to the last frame from frame 1. Reports the load, the mean and
// largest step and the jump, in milliseconds.

#include <QApplication>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <string>
#include <vector>

#include "qt/AniGifWidget.h"

namespace {

double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: widget_cost FILE [WxH] [STRETCH] [STEPS]\n");
        return 2;
    }
    int width = 1920, height = 1080, stretch = anigif::AniGifWidget::Fill, steps = 20;
    if (argc > 2 && std::sscanf(argv[2], "%dx%d", &width, &height) != 2) return 2;
    if (argc > 3) stretch = std::atoi(argv[3]);
    if (argc > 4) steps = std::atoi(argv[4]);

    anigif::AniGifWidget widget;
    widget.resize(width, height);
    widget.setStretch(static_cast<anigif::AniGifWidget::Stretch>(stretch));
    widget.setDelayAnimation(anigif::AniGifWidget::BuildAllThenPlay);
    widget.show();
    app.processEvents();

    const double start = CpuMs();
    if (!widget.loadFile(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "widget_cost: %s: the widget cannot load it\n", argv[1]);
        return 1;
    }
    widget.stop();
    widget.repaint();
    const double load = CpuMs() - start;

    std::vector<double> costs;
    for (int i = 0; i < steps; ++i) {
        const double before = CpuMs();
        widget.jumpToNextFrame();
        widget.repaint();
        costs.push_back(CpuMs() - before);
    }
    widget.stop();
    const double beforeJump = CpuMs();
    widget.jumpToFrame(widget.frameCount());
    const double jump = CpuMs() - beforeJump;
    const double mean = costs.empty() ? 0 : std::accumulate(costs.begin(), costs.end(), 0.0) / costs.size();
    const double worst = costs.empty() ? 0 : *std::max_element(costs.begin(), costs.end());
    std::printf("%s at %dx%d, stretch %d: load %.1f ms, %d steps: mean %.2f ms, largest %.2f ms; jump to frame %d: %.1f ms\n",
                argv[1], width, height, stretch, load, steps, mean, worst, widget.frameCount(), jump);
    return 0;
}
