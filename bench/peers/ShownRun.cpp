// Playback in a shown widget, through Qt's event loop and its real timers:
// this player in an AniGifWidget, QMovie on a QLabel (cache on and off), and
// the floor (a bare QWidget drawing cached frames), each a top-level window
// of the animation's size over the same background.
//
// A displayed frame is a paint of the widget that shows a frame other than
// the one its last paint showed. Each player is loaded and shown once and
// plays one whole loop first (its frames built, QMovie's cache filled), with
// every displayed frame checked against giflib's composition: as the window
// shows it, and as the widget paints it again when asked.
// Then the repetitions: the players in a shuffled order, each resumed for a
// run of frames and paused again; the figure is the process's CPU time from
// the paint of the run's first frame to the paint of the frame after its
// last, divided by the frames.
//
// The frames' delays are set to one value in a copy of the bytes, and this
// player's minimum delay to the same, so that both play at one rate and a
// run takes a fraction of a second; a frame's CPU cost does not depend on
// how long it stays up. 20 ms is the shortest: Qt's GIF reader, like the
// browsers, shows a delay under 2 hundredths for 100 ms.

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QMovie>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/peers/ChildRun.h"
#include "bench/peers/FrameCheck.h"
#include "bench/peers/Peers.h"
#include "bench/peers/TestFiles.h"
#include "control/ucAniGIF.h"
#include "qt/AniGifWidget.h"

namespace anigif::peers {
namespace {

constexpr int32_t kActionPlay = 1;
constexpr int32_t kActionPause = 2;
constexpr int32_t kStretchActual = 4;  // the control takes the image's size

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// A copy of the stream with every graphic control block's delay set to
// `centiseconds` and the loop count of its NETSCAPE2.0 block set to 0 (for
// ever). Empty when a frame has no control block, there is no loop block or
// the stream cannot be walked: then the players would not play alike.
std::vector<uint8_t> WithFixedTiming(const std::vector<uint8_t>& in, int centiseconds) {
    std::vector<uint8_t> out = in;
    const std::size_t n = out.size();
    if (n < 13) return {};
    std::size_t p = 13;
    if (out[10] & 0x80) p += 3u << ((out[10] & 7) + 1);
    bool loopBlock = false, controlPending = false, everyFrame = true;
    int frames = 0;
    auto skipBlocks = [&](std::size_t& at) {
        while (at < n && out[at] != 0) at += out[at] + 1u;
        if (at >= n) return false;
        ++at;
        return true;
    };
    while (p < n) {
        const uint8_t kind = out[p];
        if (kind == 0x3B) break;
        if (kind == 0x21) {
            if (p + 2 >= n) return {};
            const uint8_t label = out[p + 1];
            std::size_t at = p + 2;
            if (label == 0xF9 && at + 4 < n && out[at] >= 4) {
                out[at + 2] = static_cast<uint8_t>(centiseconds & 0xFF);
                out[at + 3] = static_cast<uint8_t>((centiseconds >> 8) & 0xFF);
                controlPending = true;
            } else if (label == 0xFF && at + 15 < n && out[at] == 11 &&
                       std::equal(out.begin() + static_cast<long>(at) + 1, out.begin() + static_cast<long>(at) + 12,
                                  "NETSCAPE2.0") &&
                       out[at + 12] >= 3 && out[at + 13] == 1) {
                out[at + 14] = 0;
                out[at + 15] = 0;
                loopBlock = true;
            }
            if (!skipBlocks(at)) return {};
            p = at;
        } else if (kind == 0x2C) {
            if (p + 10 >= n) return {};
            const uint8_t flags = out[p + 9];
            std::size_t at = p + 10;
            if (flags & 0x80) at += 3u << ((flags & 7) + 1);
            ++at;  // the LZW minimum code size
            if (!skipBlocks(at)) return {};
            p = at;
            ++frames;
            everyFrame = everyFrame && controlPending;
            controlPending = false;
        } else {
            return {};
        }
    }
    if (!loopBlock || !everyFrame || frames < 2) return {};
    return out;
}

// giflib's pictures, stepped forward to whichever frame is asked for.
class Reference {
public:
    explicit Reference(const Input& input) : peer_(MakeGiflibPeer(input)), frames_(input.frames) {
        ok_ = peer_->Load(true);
        peer_->Present();
    }
    bool ok() const { return ok_; }
    const Peer& At(int frame) {
        for (int steps = 0; ok_ && current_ != frame && steps <= frames_; ++steps) {
            peer_->ComposeNext();
            current_ = current_ % frames_ + 1;
        }
        peer_->Present();
        return *peer_;
    }

private:
    std::unique_ptr<Peer> peer_;
    int frames_;
    int current_ = 1;
    bool ok_ = false;
};

long DifferingPixels(const QImage& shown, const Peer& ref, int width, int height) {
    const QImage img = shown.convertToFormat(QImage::Format_RGB32);
    long differ = 0;
    for (int y = 0; y < height; ++y) {
        const auto* want = reinterpret_cast<const uint32_t*>(ref.SurfaceBits() + static_cast<std::size_t>(y) * ref.SurfaceStride());
        const auto* got = y < img.height() ? reinterpret_cast<const uint32_t*>(img.constScanLine(y)) : nullptr;
        const int covered = got ? std::min(width, img.width()) : 0;
        for (int x = 0; x < width; ++x) {
            const uint32_t g = x < covered ? got[x] : kBackground;
            differ += ((g ^ want[x]) & 0xFFFFFFu) != 0;
        }
    }
    return differ;
}

void WhiteBackground(QWidget* w) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(kBackground));
    w->setPalette(palette);
}

// One shown player. Counts the paints that show a new frame.
class Shown : public QObject {
public:
    ~Shown() override = default;
    // Loads, shows at width x height and starts playing.
    virtual bool Start(const std::vector<uint8_t>& bytes, int width, int height, int delayMs) = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual int FrameOnShow() const = 0;  // from 1
    virtual QWidget* Widget() = 0;

    // Called at the start of every paint that shows a new frame.
    std::function<void(int frame)> onNewFrame;

protected:
    void Watch() { Widget()->installEventFilter(this); }
    // A frame reaches the window: at a paint, or where a player writes the
    // window's pixels at its tick without one, when it says so.
    void Shows(int frame) {
        if (frame != last_ && frame > 0) {
            last_ = frame;
            if (onNewFrame) onNewFrame(frame);
        }
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == Widget() && event->type() == QEvent::Paint) Shows(FrameOnShow());
        return false;
    }

private:
    int last_ = 0;
};

class ShownAniGif final : public Shown {
public:
    bool Start(const std::vector<uint8_t>& bytes, int width, int height, int delayMs) override {
        widget_ = std::make_unique<anigif::AniGifWidget>();
        WhiteBackground(widget_.get());
        Watch();
        // An uncovered widget puts a tick's frame into the window's pixels
        // itself, without a paint event.
        QObject::connect(widget_.get(), &anigif::AniGifWidget::frameChanged, this, [this](int frame) { Shows(frame); });
        anigif::ucAniGIF& player = widget_->player();
        player.SetStretch(kStretchActual);
        player.SetMinFrameDelay(delayMs);
        widget_->resize(width, height);
        widget_->show();
        anigif::platform::ByteArray array;
        array.dims = {static_cast<long>(bytes.size())};
        array.bytes = bytes;
        if (!player.LoadAnimatedGIF_Array(std::move(array))) return false;
        player.SetAction(kActionPlay);
        return true;
    }
    void Pause() override { widget_->player().SetAction(kActionPause); }
    void Resume() override { widget_->player().SetAction(kActionPlay); }
    int FrameOnShow() const override { return widget_->player().CurrentFrameIndex(); }
    QWidget* Widget() override { return widget_.get(); }

private:
    std::unique_ptr<anigif::AniGifWidget> widget_;
};

class ShownQMovie final : public Shown {
public:
    explicit ShownQMovie(bool cacheAll) : cacheAll_(cacheAll) {}
    ~ShownQMovie() override {
        if (movie_) movie_->stop();
        label_.reset();
        movie_.reset();
    }
    bool Start(const std::vector<uint8_t>& bytes, int width, int height, int) override {
        data_ = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
        buffer_.setData(data_);
        buffer_.open(QIODevice::ReadOnly);
        movie_ = std::make_unique<QMovie>(&buffer_, QByteArray("gif"));
        movie_->setCacheMode(cacheAll_ ? QMovie::CacheAll : QMovie::CacheNone);
        if (!movie_->isValid()) return false;
        label_ = std::make_unique<QLabel>();
        WhiteBackground(label_.get());
        label_->setAutoFillBackground(true);
        label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        Watch();
        label_->setMovie(movie_.get());
        label_->resize(width, height);
        label_->show();
        movie_->start();
        return movie_->state() == QMovie::Running;
    }
    void Pause() override { movie_->setPaused(true); }
    void Resume() override { movie_->setPaused(false); }
    int FrameOnShow() const override { return movie_->currentFrameNumber() + 1; }
    QWidget* Widget() override { return label_.get(); }

private:
    bool cacheAll_;
    QByteArray data_;
    QBuffer buffer_;
    std::unique_ptr<QMovie> movie_;
    std::unique_ptr<QLabel> label_;
};

// The floor of a shown frame: a bare widget with a timer of its own whose
// paint draws the dirty rectangle of a frame composed ahead of time (giflib's
// composition, every frame cached as a QImage). No player does less.
class ShownFloor final : public Shown {
public:
    explicit ShownFloor(const Input& input) : input_(input) {}
    bool Start(const std::vector<uint8_t>&, int width, int height, int delayMs) override {
        Reference reference(input_);
        if (!reference.ok()) return false;
        for (int k = 1; k <= input_.frames; ++k) {
            const Peer& p = reference.At(k);
            QImage frame(p.SurfaceBits(), p.SurfaceWidth(), p.SurfaceHeight(), static_cast<qsizetype>(p.SurfaceStride()),
                         QImage::Format_RGB32);
            frames_.push_back(frame.copy());
        }
        // What each frame changes over the one before it, the first frame after the last.
        for (std::size_t k = 0; k < frames_.size(); ++k) {
            const QImage& before = frames_[(k + frames_.size() - 1) % frames_.size()];
            const QImage& now = frames_[k];
            QRect dirty;
            for (int y = 0; y < now.height(); ++y) {
                const auto* a = reinterpret_cast<const uint32_t*>(before.constScanLine(y));
                const auto* b = reinterpret_cast<const uint32_t*>(now.constScanLine(y));
                int x0 = 0, x1 = now.width();
                while (x0 < x1 && a[x0] == b[x0]) ++x0;
                while (x1 > x0 && a[x1 - 1] == b[x1 - 1]) --x1;
                if (x0 < x1) dirty |= QRect(x0, y, x1 - x0, 1);
            }
            dirty_.push_back(dirty);
        }
        widget_ = std::make_unique<Bare>(*this);
        Watch();
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(delayMs);
        QObject::connect(&timer_, &QTimer::timeout, widget_.get(), [this] {
            frame_ = (frame_ + 1) % static_cast<int>(frames_.size());
            widget_->update(dirty_[static_cast<std::size_t>(frame_)]);
        });
        widget_->resize(width, height);
        widget_->show();
        timer_.start();
        return true;
    }
    void Pause() override { timer_.stop(); }
    void Resume() override { timer_.start(); }
    int FrameOnShow() const override { return frame_ + 1; }
    QWidget* Widget() override { return widget_.get(); }

private:
    class Bare final : public QWidget {
    public:
        explicit Bare(ShownFloor& floor) : floor_(floor) { setAttribute(Qt::WA_OpaquePaintEvent); }

    protected:
        void paintEvent(QPaintEvent* event) override {
            QPainter painter(this);
            const QRect r = event->rect();
            painter.drawImage(r.topLeft(), floor_.frames_[static_cast<std::size_t>(floor_.frame_)], r);
        }

    private:
        ShownFloor& floor_;
    };
    Input input_;
    std::vector<QImage> frames_;
    std::vector<QRect> dirty_;
    int frame_ = 0;
    QTimer timer_;
    std::unique_ptr<Bare> widget_;
};

std::unique_ptr<Shown> MakeShown(const std::string& kind, const Input& input) {
    if (kind == "qwidget-floor") return std::make_unique<ShownFloor>(input);
    if (kind == "anigif") return std::make_unique<ShownAniGif>();
    if (kind == "qmovie-cache") return std::make_unique<ShownQMovie>(true);
    if (kind == "qmovie-nocache") return std::make_unique<ShownQMovie>(false);
    return nullptr;
}

// Runs the event loop until `frames` new frames have been painted after the
// first one; the CPU seconds between those paints, or a negative number when
// the player stopped painting.
double RunFrames(Shown& s, int frames, int delayMs, const std::function<void(int)>& each = {}) {
    QEventLoop loop;
    int seen = 0;
    double start = 0, end = -1;
    s.onNewFrame = [&](int frame) {
        if (each) each(frame);
        if (seen == 0) start = CpuSeconds();
        if (seen++ == frames) {
            end = CpuSeconds();
            loop.quit();
        }
    };
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(10000 + (frames + 1) * delayMs * 20);
    s.Resume();
    loop.exec();
    s.Pause();
    s.onNewFrame = nullptr;
    return end < 0 ? -1 : end - start;
}

}  // namespace

int RunShownChild(const ChildOptions& o, int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", o.platform.c_str(), 1);
    std::vector<uint8_t> original;
    if (!ReadFile(o.file, original)) {
        std::printf("error=cannot read the file\n");
        return 0;
    }
    const int delayMs = o.delayCs * 10;
    const std::vector<uint8_t> bytes = WithFixedTiming(original, o.delayCs);
    if (bytes.empty()) {
        for (const std::string& kind : o.kinds)
            std::printf("%s.shown_error=left out: not every frame has a delay, or no loop block\n", kind.c_str());
        return 0;
    }
    // Alive until every widget has gone; a static one would outlive Qt's own
    // statics at exit.
    static int qtArgc = std::min(argc, 1);
    QApplication app(qtArgc, argv);
    const Input input{bytes.data(), bytes.size(), o.screenWidth, o.screenHeight, o.frames};

    // Started, warmed up over one loop, and checked frame by frame.
    std::map<std::string, std::unique_ptr<Shown>> players;
    const long pixels = static_cast<long>(o.screenWidth) * o.screenHeight;
    for (const std::string& kind : o.kinds) {
        auto s = MakeShown(kind, input);
        if (!s) {
            std::printf("%s.shown_error=no shown form of this player\n", kind.c_str());
            continue;
        }
        if (!s->Start(bytes, o.screenWidth, o.screenHeight, delayMs)) {
            std::printf("%s.shown_error=load failed\n", kind.c_str());
            continue;
        }
        Reference reference(input);
        FrameCheck displayed, repainted;
        int unchecked = 0;
        Shown* shown = s.get();
        QObject grabs;  // a grab still pending when the loop is over is dropped with it
        int previous = 0;
        bool looped = false;
        auto grab = [&, shown](int frame) {
            // The first loop is over once the frames count down again.
            looped = looped || frame < previous;
            previous = frame;
            // After the paint has finished; a frame that has moved on by then
            // is left unchecked rather than compared with the wrong one.
            QTimer::singleShot(0, &grabs, [&, shown, frame, nextLoop = looped] {
                QWidget* w = shown->Widget();
                // A player that shows its tick through a paint says so at the
                // tick, before Qt's update of the window (a low-priority event
                // behind this one) has painted the frame: that update first.
                QCoreApplication::sendPostedEvents(w->window(), QEvent::UpdateRequest);
                // What the window shows, without painting it again.
                const QImage image = w->screen() ? w->screen()->grabWindow(w->winId()).toImage() : QImage();
                if (shown->FrameOnShow() != frame || !reference.ok() || image.isNull()) {
                    ++unchecked;
                    return;
                }
                const Peer& want = reference.At(frame);
                displayed.Add(frame, DifferingPixels(image, want, o.screenWidth, o.screenHeight), pixels, nextLoop);
                // The same frame painted again, as an exposure would.
                repainted.Add(frame, DifferingPixels(w->grab().toImage(), want, o.screenWidth, o.screenHeight),
                              pixels, nextLoop);
            });
        };
        if (RunFrames(*s, o.frames, delayMs, grab) < 0) {
            std::printf("%s.shown_error=stopped painting in its first loop\n", kind.c_str());
            continue;
        }
        QApplication::processEvents();  // the last grab
        displayed.Print(kind + ".shown_check_");
        repainted.Print(kind + ".repaint_check_");
        if (unchecked) std::printf("%s.shown_check_unchecked=%d\n", kind.c_str(), unchecked);
        players[kind] = std::move(s);
    }

    // The repetitions, every player once per round in a shuffled order.
    std::map<std::string, std::vector<double>> perFrame;  // microseconds
    std::mt19937 shuffle(20261218);
    std::vector<std::string> order;
    for (const auto& [kind, s] : players) order.push_back(kind);
    for (int rep = 0; rep < o.repetitions; ++rep) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (const std::string& kind : order) {
            const double seconds = RunFrames(*players[kind], o.shownFrames, delayMs);
            if (seconds >= 0) perFrame[kind].push_back(seconds / o.shownFrames * 1e6);
        }
    }
    for (const std::string& kind : order) {
        std::vector<double>& v = perFrame[kind];
        if (v.empty()) {
            std::printf("%s.shown_error=stopped painting\n", kind.c_str());
            continue;
        }
        std::sort(v.begin(), v.end());
        const double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        double mean = 0, var = 0;
        for (double x : v) mean += x / static_cast<double>(v.size());
        for (double x : v) var += (x - mean) * (x - mean) / static_cast<double>(v.size());
        std::printf("%s.shown_median=%.6g\n%s.shown_cv=%.4g\n%s.shown_repetitions=%zu\n%s.shown_frames=%d\n",
                    kind.c_str(), median, kind.c_str(), mean > 0 ? std::sqrt(var) / mean : 0.0, kind.c_str(),
                    v.size(), kind.c_str(), o.shownFrames);
    }
    players.clear();
    return 0;
}

}  // namespace anigif::peers
