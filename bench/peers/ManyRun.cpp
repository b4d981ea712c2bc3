// Many small players at once in one shown window, through Qt's event loop:
// 100 of this player's widgets against 100 QLabels each playing a QMovie
// (CacheAll), and 100 of its AnimatedGif elements against 100 AnimatedImage
// in one QQuickView, every one of them on the same 64 x 48 animation of 4
// full frames, 50 ms each, looping. What a page of avatars or spinners costs:
// the fixed cost of a frame (timer, repaint, window update) dominates, not
// the pixels.
//
// Each crowd sits in a window of its own, shown throughout. The rounds take
// the crowds in a shuffled order: a crowd plays (the others paused), warms
// up, and the process's CPU time is taken over the same number of seconds of
// its playback; the frames its players showed meanwhile are counted too, so
// that a crowd that fell behind does not pass for a cheap one. In a
// QQuickView the scene graph's passes are counted and timed as well (from
// its sync to its frame on the screen, on the GUI thread with the software
// render loop): the share of the crowd's CPU that goes to Qt Quick's own
// pass over the scene, which an item changes only through the nodes it
// keeps, against what the items cost between the passes.

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMovie>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryFile>
#include <QUrl>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/peers/ChildRun.h"
#include "bench/peers/Peers.h"
#include "bench/peers/TestFiles.h"
#include "qt/AniGifWidget.h"

namespace anigif::peers {
namespace {

constexpr int kColumns = 10;

double CpuSeconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

void WhiteBackground(QWidget* w) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(kBackground));
    w->setPalette(palette);
}

// A crowd of players in one window; counts the frames they show.
class Crowd {
public:
    virtual ~Crowd() = default;
    virtual bool Start(const QByteArray& gif, int count) = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    long frames = 0;
    long passes = 0;          // the window's render passes (QQuickView only)
    double passCpu = 0;       // CPU seconds inside them

protected:
    void Place(QWidget* player, int i) {
        player->setGeometry((i % kColumns) * kManyWidth, (i / kColumns) * kManyHeight, kManyWidth, kManyHeight);
    }
    QWidget window_;
};

class AniGifCrowd final : public Crowd {
public:
    bool Start(const QByteArray& gif, int count) override {
        WhiteBackground(&window_);
        for (int i = 0; i < count; ++i) {
            auto* w = new AniGifWidget(&window_);
            WhiteBackground(w);
            w->setStretch(AniGifWidget::Clip);
            Place(w, i);
            if (!w->loadData(gif)) return false;
            QObject::connect(w, &AniGifWidget::frameChanged, [this] { ++frames; });
            players_.push_back(w);
        }
        window_.resize(kColumns * kManyWidth, (count + kColumns - 1) / kColumns * kManyHeight);
        window_.show();
        return true;
    }
    void Pause() override {
        for (AniGifWidget* w : players_) w->setPaused(true);
    }
    void Resume() override {
        for (AniGifWidget* w : players_) w->setPaused(false);
    }

private:
    std::vector<AniGifWidget*> players_;
};

class QMovieCrowd final : public Crowd {
public:
    ~QMovieCrowd() override {
        for (auto& p : players_) p.movie->stop();
    }
    bool Start(const QByteArray& gif, int count) override {
        data_ = gif;
        WhiteBackground(&window_);
        for (int i = 0; i < count; ++i) {
            Player p;
            p.buffer = std::make_unique<QBuffer>();
            p.buffer->setData(data_);
            p.buffer->open(QIODevice::ReadOnly);
            p.movie = std::make_unique<QMovie>(p.buffer.get(), QByteArray("gif"));
            p.movie->setCacheMode(QMovie::CacheAll);
            if (!p.movie->isValid()) return false;
            auto* label = new QLabel(&window_);
            WhiteBackground(label);
            label->setAutoFillBackground(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setMovie(p.movie.get());
            Place(label, i);
            QObject::connect(p.movie.get(), &QMovie::frameChanged, [this] { ++frames; });
            p.movie->start();
            players_.push_back(std::move(p));
        }
        window_.resize(kColumns * kManyWidth, (count + kColumns - 1) / kColumns * kManyHeight);
        window_.show();
        return true;
    }
    void Pause() override {
        for (auto& p : players_) p.movie->setPaused(true);
    }
    void Resume() override {
        for (auto& p : players_) p.movie->setPaused(false);
    }

private:
    struct Player {
        std::unique_ptr<QBuffer> buffer;
        std::unique_ptr<QMovie> movie;
    };
    QByteArray data_;
    std::vector<Player> players_;
};

// The floor: bare widgets, each with a timer of its own, whose paint draws
// the dirty rectangle of a frame composed ahead of time.
class FloorCrowd final : public Crowd {
public:
    bool Start(const QByteArray& gif, int count) override {
        QBuffer buffer;
        buffer.setData(gif);
        buffer.open(QIODevice::ReadOnly);
        QMovie movie(&buffer, QByteArray("gif"));
        for (int i = 0; i < kManyFrames && movie.jumpToFrame(i); ++i)
            frames_.push_back(movie.currentImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
        if (frames_.size() != static_cast<std::size_t>(kManyFrames)) return false;
        for (int i = 0; i < count; ++i) {
            auto* w = new Bare(*this);
            w->setParent(&window_);
            Place(w, i);
            players_.push_back(w);
        }
        window_.resize(kColumns * kManyWidth, (count + kColumns - 1) / kColumns * kManyHeight);
        window_.show();
        return true;
    }
    void Pause() override {
        for (Bare* w : players_) w->timer.stop();
    }
    void Resume() override {
        for (Bare* w : players_) w->timer.start(50);
    }

private:
    class Bare final : public QWidget {
    public:
        explicit Bare(FloorCrowd& crowd) : crowd_(crowd) {
            setAttribute(Qt::WA_OpaquePaintEvent);
            QObject::connect(&timer, &QTimer::timeout, this, [this] {
                frame = (frame + 1) % kManyFrames;
                ++crowd_.frames;
                update();
            });
        }
        QTimer timer;
        int frame = 0;

    protected:
        void paintEvent(QPaintEvent* event) override {
            QPainter painter(this);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(event->rect().topLeft(), crowd_.frames_[static_cast<std::size_t>(frame)], event->rect());
        }

    private:
        FloorCrowd& crowd_;
    };
    std::vector<QImage> frames_;
    std::vector<Bare*> players_;
};

// Counts a signal of any player, whatever its arguments.
class Counter final : public QObject {
    Q_OBJECT
public:
    explicit Counter(long& count) : count_(count) {}
public slots:
    void count() { ++count_; }

private:
    long& count_;
};

// Players as QML elements in one QQuickView, on a grid: this player's
// AnimatedGif, or Qt Quick's AnimatedImage reading the same file.
class QuickCrowd final : public Crowd {
public:
    explicit QuickCrowd(bool anigif) : anigif_(anigif), counter_(frames) {
        QObject::connect(
            &view_, &QQuickWindow::beforeSynchronizing, &view_, [this] { passStart_ = CpuSeconds(CLOCK_THREAD_CPUTIME_ID); },
            Qt::DirectConnection);
        QObject::connect(
            &view_, &QQuickWindow::frameSwapped, &view_,
            [this] {
                if (passStart_ < 0) return;
                passCpu += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - passStart_;
                passStart_ = -1;
                ++passes;
            },
            Qt::DirectConnection);
    }
    bool Start(const QByteArray& gif, int count) override {
        if (!file_.open()) return false;
        file_.write(gif);
        file_.flush();
        const QString element =
            anigif_ ? QStringLiteral("AnimatedGif { width: %1; height: %2; stretch: AnimatedGif.Clip; color: \"white\" }")
                    : QStringLiteral("AnimatedImage { width: %1; height: %2; source: \"%3\" }")
                          .arg(kManyWidth)
                          .arg(kManyHeight)
                          .arg(QUrl::fromLocalFile(file_.fileName()).toString());
        const QString qml = QStringLiteral("import QtQuick\n%1Rectangle { color: \"white\"; width: %2; height: %3\n"
                                           "Grid { columns: %4; Repeater { model: %5; %6 } } }\n")
                                .arg(anigif_ ? QStringLiteral("import AniGif\n") : QString())
                                .arg(kColumns * kManyWidth)
                                .arg((count + kColumns - 1) / kColumns * kManyHeight)
                                .arg(kColumns)
                                .arg(count)
                                .arg(anigif_ ? element.arg(kManyWidth).arg(kManyHeight) : element);
        view_.engine()->addImportPath(QStringLiteral(ANIGIF_QML_IMPORT_DIR));
        view_.setResizeMode(QQuickView::SizeRootObjectToView);
        view_.setSource(QUrl(QStringLiteral("data:text/plain,") + QString::fromUtf8(QUrl::toPercentEncoding(qml))));
        if (view_.status() != QQuickView::Ready || !view_.rootObject()) {
            for (const QQmlError& e : view_.errors()) std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
            return false;
        }
        // The players are the grid's items (a repeater's items are children of its parent).
        for (QQuickItem* grid : view_.rootObject()->childItems())
            for (QQuickItem* item : grid->childItems())
                if (item->property("paused").isValid() && item->property("frameCount").isValid()) players_.push_back(item);
        if (players_.size() != static_cast<std::size_t>(count)) return false;
        for (QQuickItem* item : players_) {
            if (anigif_) {
                bool loaded = false;
                QMetaObject::invokeMethod(item, "loadData", Q_RETURN_ARG(bool, loaded), Q_ARG(QByteArray, gif));
                if (!loaded) return false;
                QObject::connect(item, SIGNAL(frameChanged(int)), &counter_, SLOT(count()));
            } else {
                QObject::connect(item, SIGNAL(frameChanged()), &counter_, SLOT(count()));
            }
        }
        view_.resize(kColumns * kManyWidth, (count + kColumns - 1) / kColumns * kManyHeight);
        view_.show();
        return true;
    }
    void Pause() override {
        for (QQuickItem* item : players_) item->setProperty("paused", true);
    }
    void Resume() override {
        for (QQuickItem* item : players_) item->setProperty("paused", false);
    }

private:
    bool anigif_;
    double passStart_ = -1;  // thread CPU seconds when the pass under way began
    Counter counter_;
    QTemporaryFile file_;
    QQuickView view_;
    std::vector<QQuickItem*> players_;
};

std::unique_ptr<Crowd> MakeCrowd(const std::string& kind) {
    if (kind == "anigif-qml") return std::make_unique<QuickCrowd>(true);
    if (kind == "animatedimage") return std::make_unique<QuickCrowd>(false);
    if (kind == "qwidget-floor") return std::make_unique<FloorCrowd>();
    if (kind == "anigif") return std::make_unique<AniGifCrowd>();
    if (kind == "qmovie-cache") return std::make_unique<QMovieCrowd>();
    return nullptr;
}

}  // namespace

std::vector<uint8_t> MakeManyLoop() {
    GifDesc d;
    d.width = kManyWidth;
    d.height = kManyHeight;
    d.loops = 0;
    for (int i = 0; i < 16; ++i)
        d.globalTable.push_back(static_cast<uint32_t>((i * 16) << 16 | (255 - i * 16) << 8 | (i * 37 % 256)));
    for (int k = 0; k < kManyFrames; ++k) {
        FrameDesc f;
        f.width = kManyWidth;
        f.height = kManyHeight;
        f.delayCs = 5;
        f.disposal = 1;
        f.indices.resize(static_cast<std::size_t>(kManyWidth) * kManyHeight);
        // A spinner's worth of picture: a band that moves round by a quarter each frame.
        for (int y = 0; y < kManyHeight; ++y)
            for (int x = 0; x < kManyWidth; ++x)
                f.indices[static_cast<std::size_t>(y) * kManyWidth + x] =
                    static_cast<uint8_t>(((x / 8 + y / 8 + k) % 4) * 4 + (x * y) % 4);
        d.frames.push_back(std::move(f));
    }
    return EncodeGif(d);
}

int RunManyChild(const ChildOptions& o, int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", o.platform.c_str(), 1);
    // The software scene graph: no GPU on the offscreen platform or a virtual X server.
    setenv("QT_QUICK_BACKEND", "software", 0);
    static int qtArgc = std::min(argc, 1);
    QApplication app(qtArgc, argv);
    const std::vector<uint8_t> bytes = MakeManyLoop();
    const QByteArray gif(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));

    std::map<std::string, std::unique_ptr<Crowd>> crowds;
    for (const std::string& kind : o.kinds) {
        auto crowd = MakeCrowd(kind);
        if (!crowd) {
            std::printf("%s.many_error=no crowd of this player\n", kind.c_str());
            continue;
        }
        if (!crowd->Start(gif, o.manyPlayers)) {
            std::printf("%s.many_error=load failed\n", kind.c_str());
            continue;
        }
        crowd->Pause();
        crowds[kind] = std::move(crowd);
    }
    Spin(0.3);  // every window shown and painted once

    std::map<std::string, std::vector<double>> cpu, rate, passCpu, passRate;
    std::mt19937 shuffle(20261219);
    std::vector<std::string> order;
    for (const auto& [kind, crowd] : crowds) order.push_back(kind);
    for (int rep = 0; rep < o.repetitions; ++rep) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (const std::string& kind : order) {
            Crowd& crowd = *crowds[kind];
            crowd.Resume();
            Spin(0.3);
            const long frames = crowd.frames;
            const long passes = crowd.passes;
            const double inPasses = crowd.passCpu;
            QElapsedTimer wall;
            wall.start();
            const double start = CpuSeconds();
            Spin(o.manySeconds);
            const double used = CpuSeconds() - start;
            const double seconds = static_cast<double>(wall.nsecsElapsed()) * 1e-9;
            crowd.Pause();
            cpu[kind].push_back(used / seconds * kManyPerSeconds);
            rate[kind].push_back(static_cast<double>(crowd.frames - frames) / seconds / o.manyPlayers);
            if (crowd.passes == passes) continue;
            passCpu[kind].push_back((crowd.passCpu - inPasses) / seconds * kManyPerSeconds);
            passRate[kind].push_back(static_cast<double>(crowd.passes - passes) / seconds);
        }
    }
    for (const std::string& kind : order) {
        const std::vector<double>& v = cpu[kind];
        std::printf("%s.many_median=%.6g\n%s.many_min=%.6g\n%s.many_max=%.6g\n%s.many_fps=%.4g\n"
                    "%s.many_repetitions=%zu\n%s.many_players=%d\n%s.many_seconds=%.3g\n",
                    kind.c_str(), Median(v), kind.c_str(), *std::min_element(v.begin(), v.end()), kind.c_str(),
                    *std::max_element(v.begin(), v.end()), kind.c_str(), Median(rate[kind]), kind.c_str(), v.size(),
                    kind.c_str(), o.manyPlayers, kind.c_str(), o.manySeconds);
        if (!passCpu[kind].empty())
            std::printf("%s.many_render_median=%.6g\n%s.many_render_passes=%.4g\n", kind.c_str(),
                        Median(passCpu[kind]), kind.c_str(), Median(passRate[kind]));
    }
    crowds.clear();
    return 0;
}

}  // namespace anigif::peers

#include "ManyRun.moc"
