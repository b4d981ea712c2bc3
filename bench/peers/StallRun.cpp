// How long each player holds Qt's event loop up while it loads a large
// animation and plays it, in a shown window: this player's AniGifWidget
// against QMovie on a QLabel (CacheAll), and its AnimatedGif against
// AnimatedImage in a QQuickView. What a user feels as a frozen window: the
// longest gap between the ticks of a 1 ms timer beside the player, from the
// moment the load is asked for (the load call itself counts) through a
// stretch of playback.
//
// Each repetition makes the window afresh with an empty player, shows it and
// lets it settle, then loads and plays; the players take their repetitions
// in a shuffled order. "anigif-file" is the widget loading the file itself
// (its read counts), "anigif-file-clip" the same unscaled, where frame 1 is
// shown before the rest of the file is read. The figure is the median of the repetitions' longest
// gaps, with the largest and every repetition's beside it (and when each
// began, from the load call on), and the median time of the load call itself. The kind "idle" is an empty window of the
// same size that loads nothing: what the event loop's gaps are on this
// machine at that moment without any player.

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMovie>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/peers/ChildRun.h"
#include "bench/peers/TestFiles.h"
#include "qt/AniGifWidget.h"

namespace anigif::peers {
namespace {

// One player in a window of its own, empty until Load().
class Stalled {
public:
    virtual ~Stalled() = default;
    virtual bool Show(int width, int height) = 0;
    virtual bool Load() = 0;
};

class IdleStalled final : public Stalled {
public:
    bool Show(int width, int height) override {
        window_.resize(width, height);
        window_.show();
        return true;
    }
    bool Load() override { return true; }

private:
    QWidget window_;
};

// The widget given the bytes in memory, or (with a file) loading the file
// itself, scaled to fit as it is by default or shown at the image's size.
class WidgetStalled final : public Stalled {
public:
    explicit WidgetStalled(const QByteArray& gif, const QString& file = {}, bool clip = false)
        : gif_(gif), file_(file) {
        if (clip) widget_.setStretch(AniGifWidget::Clip);
    }
    bool Show(int width, int height) override {
        widget_.resize(width, height);
        widget_.show();
        return true;
    }
    bool Load() override { return file_.isEmpty() ? widget_.loadData(gif_) : widget_.loadFile(file_); }

private:
    const QByteArray& gif_;
    QString file_;
    AniGifWidget widget_;
};

class MovieStalled final : public Stalled {
public:
    explicit MovieStalled(const QByteArray& gif) { buffer_.setData(gif); }
    ~MovieStalled() override {
        if (movie_) movie_->stop();
    }
    bool Show(int width, int height) override {
        label_.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label_.resize(width, height);
        label_.show();
        return buffer_.open(QIODevice::ReadOnly);
    }
    bool Load() override {
        movie_ = std::make_unique<QMovie>(&buffer_, QByteArray("gif"));
        movie_->setCacheMode(QMovie::CacheAll);
        label_.setMovie(movie_.get());
        movie_->start();
        return movie_->isValid();
    }

private:
    QBuffer buffer_;
    QLabel label_;
    std::unique_ptr<QMovie> movie_;
};

// A QML element in a QQuickView: this player's AnimatedGif (given the bytes)
// or Qt Quick's AnimatedImage (given the file).
class QuickStalled final : public Stalled {
public:
    QuickStalled(bool anigif, const QByteArray& gif, const QString& file) : anigif_(anigif), gif_(gif), file_(file) {}
    bool Show(int width, int height) override {
        const QString qml = QStringLiteral("import QtQuick\n%1Rectangle { color: \"white\"\n%2 { anchors.fill: parent } }\n")
                                .arg(anigif_ ? QStringLiteral("import AniGif\n") : QString(),
                                     anigif_ ? QStringLiteral("AnimatedGif") : QStringLiteral("AnimatedImage"));
        view_.engine()->addImportPath(QStringLiteral(ANIGIF_QML_IMPORT_DIR));
        view_.setResizeMode(QQuickView::SizeRootObjectToView);
        view_.setSource(QUrl(QStringLiteral("data:text/plain,") + QString::fromUtf8(QUrl::toPercentEncoding(qml))));
        if (view_.status() != QQuickView::Ready || !view_.rootObject() || view_.rootObject()->childItems().isEmpty())
            return false;
        item_ = view_.rootObject()->childItems().first();
        view_.resize(width, height);
        view_.show();
        return true;
    }
    bool Load() override {
        if (!anigif_) {
            item_->setProperty("source", QUrl::fromLocalFile(file_));
            return item_->property("frameCount").toInt() > 0;
        }
        bool loaded = false;
        QMetaObject::invokeMethod(item_, "loadData", Q_RETURN_ARG(bool, loaded), Q_ARG(QByteArray, gif_));
        return loaded;
    }

private:
    bool anigif_;
    const QByteArray& gif_;
    QString file_;
    QQuickView view_;
    QQuickItem* item_ = nullptr;
};

struct Gap {
    double longest = -1;  // milliseconds; negative when the load failed
    double load = 0;      // milliseconds in the load call itself
    double at = 0;        // milliseconds from the load call to the longest gap's start
};

// The longest gap between the ticks of a 1 ms timer, from just before `load`
// through `seconds` of what follows.
Gap LongestGap(const std::function<bool()>& load, double seconds) {
    QElapsedTimer clock;
    qint64 last = 0, longest = 0, longestAt = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (now - last > longest) {
            longest = now - last;
            longestAt = last;
        }
        last = now;
    });
    bool loaded = true;
    qint64 loadTime = 0;
    QTimer::singleShot(0, [&] {
        clock.start();
        probe.start(1);
        loaded = load();
        loadTime = clock.nsecsElapsed();
    });
    Spin(seconds);
    if (clock.nsecsElapsed() - last > longest) {
        longest = clock.nsecsElapsed() - last;
        longestAt = last;
    }
    return {loaded ? static_cast<double>(longest) / 1e6 : -1, static_cast<double>(loadTime) / 1e6,
            static_cast<double>(longestAt) / 1e6};
}

std::string Joined(const std::vector<double>& v) {
    std::string text;
    for (const double x : v) {
        char one[32];
        std::snprintf(one, sizeof one, "%s%.4g", text.empty() ? "" : ",", x);
        text += one;
    }
    return text;
}

}  // namespace

int RunStallChild(const ChildOptions& o, int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", o.platform.c_str(), 1);
    // The software scene graph: no GPU on the offscreen platform or a virtual X server.
    setenv("QT_QUICK_BACKEND", "software", 0);
    std::vector<uint8_t> bytes;
    if (!ReadFile(o.file, bytes)) {
        std::printf("error=cannot read the file\n");
        return 0;
    }
    static int qtArgc = std::min(argc, 1);
    QApplication app(qtArgc, argv);
    const QByteArray gif(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));

    auto make = [&](const std::string& kind) -> std::unique_ptr<Stalled> {
        if (kind == "idle") return std::make_unique<IdleStalled>();
        if (kind == "anigif") return std::make_unique<WidgetStalled>(gif);
        if (kind == "anigif-file" || kind == "anigif-file-clip")
            return std::make_unique<WidgetStalled>(gif, QString::fromStdString(o.file), kind == "anigif-file-clip");
        if (kind == "qmovie-cache") return std::make_unique<MovieStalled>(gif);
        if (kind == "anigif-qml" || kind == "animatedimage")
            return std::make_unique<QuickStalled>(kind == "anigif-qml", gif, QString::fromStdString(o.file));
        return nullptr;
    };
    std::vector<std::string> order;
    for (const std::string& kind : o.kinds) {
        if (make(kind))
            order.push_back(kind);
        else
            std::printf("%s.stall_error=no shown form of this player\n", kind.c_str());
    }
    std::map<std::string, std::vector<double>> gaps, loads, ats;
    std::map<std::string, std::string> failed;
    std::mt19937 shuffle(20261219);
    for (int rep = 0; rep < o.repetitions; ++rep) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (const std::string& kind : order) {
            if (failed.count(kind)) continue;
            const auto player = make(kind);
            if (!player->Show(o.screenWidth, o.screenHeight)) {
                failed[kind] = "could not be shown";
                continue;
            }
            Spin(0.2);  // shown and painted, the toolkit warm
            const Gap gap = LongestGap([&] { return player->Load(); }, o.stallSeconds);
            if (gap.longest < 0) {
                failed[kind] = "load failed";
            } else {
                gaps[kind].push_back(gap.longest);
                loads[kind].push_back(gap.load);
                ats[kind].push_back(gap.at);
            }
        }
    }
    for (const auto& [kind, why] : failed) std::printf("%s.stall_error=%s\n", kind.c_str(), why.c_str());
    for (const auto& [kind, v] : gaps) {
        if (failed.count(kind) || v.empty()) continue;
        std::printf("%s.stall_median=%.4g\n%s.stall_max=%.4g\n%s.stall_repetitions=%zu\n%s.stall_seconds=%.3g\n",
                    kind.c_str(), Median(v), kind.c_str(), *std::max_element(v.begin(), v.end()), kind.c_str(),
                    v.size(), kind.c_str(), o.stallSeconds);
        std::printf("%s.stall_all=%s\n%s.stall_at=%s\n%s.stall_load_median=%.4g\n", kind.c_str(), Joined(v).c_str(),
                    kind.c_str(), Joined(ats[kind]).c_str(), kind.c_str(), Median(loads[kind]));
    }
    return 0;
}

}  // namespace anigif::peers
