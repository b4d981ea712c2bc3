// The widget's Qt face: its signals in order, the picture it hands out, jumps,
// speed against a virtual clock, its loads and their errors, the saved state
// at run time, and its place in layouts.

#include <gtest/gtest.h>

#include <QBackingStore>
#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "control/ucAniGIF.h"
#include "control/ucAniGIFTestPeer.h"
#include "qt/AniGifWidget.h"
#include "tests/support/GifWriter.h"
#include "tests/viewer/ViewerHarness.h"
#include "tests/viewer/WidgetPeer.h"
#include "tools/capture/PlayerCapture.h"

namespace {

using anigif::AniGifWidget;
using anigif::viewertest::WaitFor;

using anigif::viewertest::SiteOf;

using anigif::viewertest::Bytes;

QByteArray SolidGif(int frames) { return Bytes(anigif::viewertest::MakeSolidFramesGif(12, 10, frames)); }

// 24 x 16 with everything a composed picture depends on: frame 1 leaves
// places uncovered and has holes, frame 2 is emptied after it is shown
// (disposal 2), frame 3 is taken back (disposal 3), frame 4 draws over what
// is left. Index 0 is transparent in every frame.
// A frame of 10 cs at (l, t), w x h, its indices from indexAt(x, y).
template <typename IndexAt>
anigif::support::FramePlan TimedFrame(int l, int t, int w, int h, int disposal, int transIndex, IndexAt indexAt) {
    anigif::support::FramePlan f = anigif::support::MakeFrame(l, t, w, h, indexAt);
    f.disposal = disposal;
    f.delayCs = 10;
    f.transIndex = transIndex;
    return f;
}

QByteArray ComposedGif() {
    anigif::support::GifPlan plan;
    plan.screenWidth = 24;
    plan.screenHeight = 16;
    plan.globalTable = anigif::support::DistinctTable(8);
    plan.loops = 0;
    auto frame = [](int l, int t, int w, int h, int disposal, auto indexAt) {
        return TimedFrame(l, t, w, h, disposal, 0, indexAt);
    };
    plan.frames = {
        frame(2, 2, 16, 12, 1, [](int x, int y) { return (x + y) % 5 == 0 ? 0 : 1 + x % 3; }),
        frame(8, 4, 10, 8, 2, [](int x, int y) { return x == y ? 0 : 4; }),
        frame(0, 8, 12, 6, 3, [](int x, int) { return x % 2 == 0 ? 0 : 5; }),
        frame(18, 10, 6, 6, 1, [](int, int y) { return 6 + y % 2; }),
    };
    return Bytes(anigif::support::WriteGif(plan));
}

// 40 x 30, every disposal among partial frames: frame 1 covers the image
// with holes; then frames with and without transparency over the frames
// before them, cleared (2) and taken back (3), one with a table of its own,
// an opaque frame over the whole image in the middle (the window takes it
// straight from its indices while the canvas lags behind), a frame cut by
// the image's right and bottom edges, and a frame of one pixel.
QByteArray DisposalMixGif() {
    anigif::support::GifPlan plan;
    plan.screenWidth = 40;
    plan.screenHeight = 30;
    plan.globalTable = anigif::support::DistinctTable(16);
    plan.loops = 0;
    auto frame = [](int l, int t, int w, int h, int disposal, int transIndex, auto indexAt) {
        return TimedFrame(l, t, w, h, disposal, transIndex, indexAt);
    };
    auto holes = [](int x, int y) { return (x / 3 + y / 3) % 4 == 0 ? 0 : 1 + (x + 2 * y) % 15; };
    anigif::support::FramePlan local = frame(20, 2, 14, 12, 1, 3, [](int x, int y) { return (x * y) % 7; });
    local.localTable = anigif::support::Table(8, 0x305070);
    plan.frames = {
        frame(0, 0, 40, 30, 1, 0, holes),
        frame(4, 3, 18, 10, 2, 0, [](int x, int y) { return (x + y) % 3 == 0 ? 0 : 5; }),
        frame(10, 8, 12, 14, 3, -1, [](int x, int y) { return 6 + (x ^ y) % 4; }),
        local,
        frame(2, 18, 30, 9, 0, 0, [](int x, int) { return x % 4 == 0 ? 0 : 11; }),
        frame(0, 0, 40, 30, 1, -1, [](int x, int y) { return 1 + (3 * x + y) % 15; }),
        frame(6, 6, 20, 16, 3, 0, holes),
        frame(16, 12, 24, 18, 2, 0, [](int x, int y) { return x == y ? 0 : 12 + x % 3; }),
        frame(25, 20, 15, 10, 3, 2, [](int x, int y) { return (x + y) % 5; }),
        frame(39, 29, 1, 1, 1, -1, [](int, int) { return 13; }),
    };
    return Bytes(anigif::support::WriteGif(plan));
}

// 20 x 8, every frame over the whole image with transparent places and
// cleared after it is shown (disposal 2), every other frame with a table of
// its own and another transparent index: each frame shows alone over the
// background, nothing of the frame before it.
QByteArray ClearedFullFramesGif() {
    anigif::support::GifPlan plan;
    plan.globalTable = anigif::support::DistinctTable(8);
    plan.loops = 0;
    auto frame = [](bool local, int shift) {
        const int transIndex = local ? 5 : 0;
        anigif::support::FramePlan f = TimedFrame(0, 0, 20, 8, 2, transIndex, [=](int x, int y) {
            return (x + y + shift) % 3 == 0 ? transIndex : 1 + (x + shift) % 4;
        });
        if (local) f.localTable = anigif::support::Table(8, 0x7040a0);
        return f;
    };
    plan.frames = {frame(false, 0), frame(true, 1), frame(false, 2), frame(true, 0), frame(false, 1), frame(true, 2)};
    return Bytes(anigif::support::WriteGif(plan));
}

// Two frames of 65535 x 1 (or 1 x 65535): a picture limited by its area, not
// by a side. Frame 2 leaves a transparent gap over frame 1 at the far end.
QByteArray LongThinGif(bool wide) {
    anigif::support::GifPlan plan;
    plan.globalTable = anigif::support::DistinctTable(4);
    plan.loops = 0;
    const int w = wide ? 65535 : 1, h = wide ? 1 : 65535;
    auto frame = [&](auto indexAt) { return TimedFrame(0, 0, w, h, 1, 0, indexAt); };
    plan.frames = {
        frame([](int x, int y) { return 1 + (x + y) % 3; }),
        frame([](int x, int y) { return x + y > 65500 ? 0 : 3; }),
    };
    return Bytes(anigif::support::WriteGif(plan));
}

// The player's clock under the test's hand: the site's timers are due on it,
// and an advance fires what falls due, as Qt's wake-ups would.
class VirtualClock {
public:
    explicit VirtualClock(AniGifWidget& widget) : site_(SiteOf(widget)) {
        site_.setClock([this] { return now_; });
    }
    ~VirtualClock() { site_.setClock(nullptr); }
    int64_t now() const { return now_; }
    void advanceTo(int64_t ns) {
        now_ = ns;
        site_.runDueTimers();
    }
    void advanceMs(double ms) { advanceTo(now_ + static_cast<int64_t>(ms * 1e6)); }

private:
    anigif::platform::QtControlSite& site_;
    int64_t now_ = 1'000'000'000;
};

std::optional<int64_t> FrameTimerDue(AniGifWidget& widget) {
    anigif::platform::QtControlSite& site = SiteOf(widget);
    return site.dueTime(site.ParentHwnd(), reinterpret_cast<uintptr_t>(&widget.player()));
}

QImage RgbaImage(const anigif::capture::ShownFrame& frame) {
    return QImage(frame.rgba.data(), frame.width, frame.height, frame.width * 4, QImage::Format_RGBA8888)
        .convertToFormat(QImage::Format_ARGB32);
}

// ---- Signals ----

TEST(Widget, SignalsFollowThePlayerInOrderWithTheirArguments) {
    AniGifWidget widget;
    VirtualClock clock(widget);
    QStringList seen;
    QObject::connect(&widget, &AniGifWidget::frameChanged, [&](int f) { seen << QStringLiteral("frame %1").arg(f); });
    QObject::connect(&widget, &AniGifWidget::stateChanged, [&](AniGifWidget::Action s) { seen << QStringLiteral("state %1").arg(s); });
    QObject::connect(&widget, &AniGifWidget::animationChanged, [&] { seen << "animation"; });
    QObject::connect(&widget, &AniGifWidget::loopsEnded, [&] { seen << "loopsEnded"; });
    QObject::connect(&widget, &AniGifWidget::finished, [&] { seen << "finished"; });
    QObject::connect(&widget, &AniGifWidget::error, [&](const QString& why) { seen << "error " + why; });

    ASSERT_TRUE(widget.loadData(SolidGif(3)));
    widget.setLoops(1);
    EXPECT_EQ(seen, (QStringList{"frame 1", "state 1", "animation"}));
    seen.clear();
    clock.advanceMs(20);  // frames 2..3 are built; playback goes on
    for (int i = 0; i < 3; ++i) clock.advanceMs(100);
    EXPECT_EQ(seen, (QStringList{"frame 2", "frame 3", "frame 1", "state 0", "loopsEnded", "finished"}));
    EXPECT_EQ(widget.action(), AniGifWidget::Stop);

    seen.clear();
    widget.setAction(AniGifWidget::StepForward);
    widget.setPaused(false);
    EXPECT_EQ(seen, (QStringList{"frame 2", "state 2", "state 1"}));

    seen.clear();
    EXPECT_FALSE(widget.loadData("GIF89a but not much else"));
    EXPECT_EQ(seen, (QStringList{"state 0", "error data: the GIF has no frame that can be shown", "animation"}));
}

// ---- The picture on show ----

struct PictureCase {
    const char* name;
    std::function<QByteArray()> gif;
    AniGifWidget::Mirrored mirror;
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

// What the headless host shows of the animation, frame by frame.
anigif::capture::Playback HeadlessFrames(const QByteArray& gif, AniGifWidget::Mirrored mirror) {
    anigif::capture::Options options;
    options.mirror = mirror;
    return anigif::capture::Play(std::vector<uint8_t>(gif.begin(), gif.end()), options);
}

class CurrentImageTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(CurrentImageTest, EqualsTheFramesTheHeadlessHostComposes) {
    const QByteArray gif = GetParam().gif();
    const anigif::capture::Playback reference = HeadlessFrames(gif, GetParam().mirror);
    ASSERT_TRUE(reference.loaded);

    AniGifWidget widget;
    widget.setMirrored(GetParam().mirror);
    widget.setDelayAnimation(AniGifWidget::BuildAllThenPlay);
    ASSERT_TRUE(widget.loadData(gif));
    ASSERT_EQ(static_cast<std::size_t>(widget.frameCount()), reference.shown.size());
    for (const anigif::capture::ShownFrame& frame : reference.shown) {
        SCOPED_TRACE(frame.frame);
        ASSERT_TRUE(widget.jumpToFrame(frame.frame));
        const QImage shown = widget.currentImage();
        ASSERT_EQ(shown.size(), QSize(frame.width, frame.height));
        EXPECT_EQ(shown, RgbaImage(frame));
    }
}

// The frames as the window's backing store shows them while the widget plays
// tick by tick, placed inside a larger window: each frame the headless host
// composes, over the widget's background, and the window's own background
// around it. The paint writes the store itself where it can; a grab of the
// widget goes through QPainter and must show the same.
class WindowPictureTest : public ::testing::TestWithParam<PictureCase> {
protected:
    void SetUp() override {
        const QByteArray gif = GetParam().gif();
        reference_ = HeadlessFrames(gif, GetParam().mirror);
        ASSERT_TRUE(reference_.loaded);
        ASSERT_FALSE(reference_.shown.empty());
        size_ = QSize(reference_.shown.front().width, reference_.shown.front().height);
        window_.resize(size_ + QSize(20, 12));
        widget_ = new AniGifWidget(&window_);
        QPalette palette = widget_->palette();
        palette.setColor(widget_->backgroundRole(), kBackground);
        widget_->setPalette(palette);
        widget_->setGeometry(QRect(QPoint(7, 5), size_));
        widget_->setStretch(AniGifWidget::Clip);
        widget_->setMirrored(GetParam().mirror);
        widget_->setDelayAnimation(AniGifWidget::BuildAllThenPlay);
        clock_ = std::make_unique<VirtualClock>(*widget_);
        ASSERT_TRUE(widget_->loadData(gif));
        ASSERT_TRUE(anigif::viewertest::ShowAndExpose(&window_));
        ASSERT_NE(window_.backingStore(), nullptr);
        ASSERT_EQ(window_.backingStore()->paintDevice()->devType(), QInternal::Image);
    }
    void TearDown() override { clock_.reset(); }

    // The frame over the widget's background.
    QImage Expected(const anigif::capture::ShownFrame& frame) const {
        QImage expected(size_, QImage::Format_RGB32);
        expected.fill(kBackground);
        QPainter(&expected).drawImage(0, 0, RgbaImage(frame));
        return expected;
    }
    // What the window's backing store holds of the widget.
    QImage Shown() const {
        return static_cast<QImage*>(window_.backingStore()->paintDevice())
            ->copy(widget_->geometry())
            .convertToFormat(QImage::Format_RGB32);
    }
    // The frame the headless host composes as frame `number`.
    const anigif::capture::ShownFrame& Reference(int number) const {
        for (const anigif::capture::ShownFrame& frame : reference_.shown)
            if (frame.frame == number) return frame;
        throw std::out_of_range("no such frame");
    }

    const QColor kBackground{10, 200, 30};
    anigif::capture::Playback reference_;
    QSize size_;
    QWidget window_;
    AniGifWidget* widget_ = nullptr;
    std::unique_ptr<VirtualClock> clock_;
};

TEST_P(WindowPictureTest, TheWindowShowsEveryFrameTheHeadlessHostComposes) {
    for (int loop = 0; loop < 2; ++loop) {
        for (const anigif::capture::ShownFrame& frame : reference_.shown) {
            SCOPED_TRACE(testing::Message() << "loop " << loop << " frame " << frame.frame);
            if (frame.frame != 1 || loop != 0) clock_->advanceMs(widget_->nextFrameDelay());
            QCoreApplication::processEvents();
            ASSERT_EQ(widget_->currentFrameNumber(), frame.frame);
            const QImage expected = Expected(frame);
            EXPECT_EQ(Shown(), expected);
            // A grab now and then, with frames on the screen that the
            // player's own picture has not taken yet.
            if (frame.frame % 3 == 0) {
                EXPECT_EQ(widget_->grab().toImage().convertToFormat(QImage::Format_RGB32), expected);
            }
        }
    }
}

// Ticks faster than the window paints: one paint after several frames shows
// the frame on show, whatever the frames it never showed changed.
TEST_P(WindowPictureTest, OnePaintAfterSeveralTicksShowsTheFrameOnShow) {
    const int steps[] = {2, 1, 3, 1, 1, 4, 2, 5, 1, 3};
    for (int repeat = 0; repeat < 3; ++repeat) {
        for (const int ticks : steps) {
            for (int t = 0; t < ticks; ++t) clock_->advanceMs(widget_->nextFrameDelay());
            QCoreApplication::processEvents();
            SCOPED_TRACE(testing::Message() << ticks << " ticks to frame " << widget_->currentFrameNumber());
            EXPECT_EQ(Shown(), Expected(Reference(widget_->currentFrameNumber())));
        }
    }
}

// With a widget over the player (one that paints nothing), ticks reach the
// window through paint events; the player's own picture taken between two
// ticks composes its canvas ahead of the window, and the paint that follows
// must not take the window for showing that picture already.
TEST_P(WindowPictureTest, APictureTakenBetweenTicksLeavesTheWindowWhole) {
    auto* over = new QWidget(&window_);
    over->setGeometry(widget_->geometry());
    over->show();
    QCoreApplication::processEvents();
    for (int loop = 0; loop < 2; ++loop) {
        for (std::size_t i = 0; i < reference_.shown.size(); ++i) {
            clock_->advanceMs(widget_->nextFrameDelay());
            if (i % 2 == 0) {
                static_cast<void>(widget_->currentImage());
                continue;
            }
            QCoreApplication::processEvents();
            SCOPED_TRACE(testing::Message() << "loop " << loop << " frame " << widget_->currentFrameNumber());
            EXPECT_EQ(Shown(), Expected(Reference(widget_->currentFrameNumber())));
        }
    }
}

// Counts the paint events of one widget.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::Paint) ++paints;
        return false;
    }
    int paints = 0;

private:
    QWidget* widget_;
};

// A tick writes the window's pixels itself only where they are the
// player's alone: with a widget stacked over part of it (a sibling, or a
// child of its own), the ticks go through paint events and leave that widget
// showing; with nothing over it, no paint event is needed. Either way the
// rest of the player shows each frame.
TEST(Widget, ATickShowsItsFrameAndLeavesAWidgetAboveItShowing) {
    const QByteArray gif = SolidGif(4);
    const anigif::capture::Playback reference = HeadlessFrames(gif, AniGifWidget::NotMirrored);
    ASSERT_TRUE(reference.loaded);
    const QSize size(reference.shown.front().width, reference.shown.front().height);
    enum class Above { Nothing, Sibling, Child };
    for (const Above above : {Above::Nothing, Above::Sibling, Above::Child}) {
        SCOPED_TRACE(static_cast<int>(above));
        QWidget window;
        window.resize(size + QSize(20, 12));
        auto* widget = new AniGifWidget(&window);
        widget->setGeometry(QRect(QPoint(7, 5), size));
        widget->setStretch(AniGifWidget::Clip);
        widget->setDelayAnimation(AniGifWidget::BuildAllThenPlay);
        const QColor cover(250, 0, 200);
        QWidget* over = nullptr;
        if (above != Above::Nothing) {
            over = new QWidget(above == Above::Sibling ? &window : widget);
            QPalette palette = over->palette();
            palette.setColor(QPalette::Window, cover);
            over->setPalette(palette);
            over->setAutoFillBackground(true);
            // Over the player's left half, in the window's coordinates.
            const QRect place(7, 5, size.width() / 2, size.height());
            over->setGeometry(above == Above::Sibling ? place : place.translated(-7, -5));
        }
        VirtualClock clock(*widget);
        ASSERT_TRUE(widget->loadData(gif));
        ASSERT_TRUE(anigif::viewertest::ShowAndExpose(&window));
        QCoreApplication::processEvents();
        PaintCount paints(widget);
        auto* store = window.backingStore();
        ASSERT_NE(store, nullptr);
        ASSERT_EQ(store->paintDevice()->devType(), QInternal::Image);
        for (std::size_t i = 1; i < reference.shown.size(); ++i) {
            const anigif::capture::ShownFrame& frame = reference.shown[i];
            SCOPED_TRACE(frame.frame);
            clock.advanceMs(widget->nextFrameDelay());
            QCoreApplication::processEvents();
            ASSERT_EQ(widget->currentFrameNumber(), frame.frame);
            const QImage shown = static_cast<QImage*>(store->paintDevice())->copy(widget->geometry()).convertToFormat(QImage::Format_RGB32);
            const QImage expected = RgbaImage(frame).convertToFormat(QImage::Format_RGB32);
            const int covered = above == Above::Nothing ? 0 : size.width() / 2;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    ASSERT_EQ(shown.pixelColor(x, y), x < covered ? cover : expected.pixelColor(x, y)) << x << "," << y;
        }
        if (above == Above::Nothing)
            EXPECT_EQ(paints.paints, 0);
        else
            EXPECT_GT(paints.paints, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Animations, WindowPictureTest,
    ::testing::Values(PictureCase{"Composed", ComposedGif, AniGifWidget::NotMirrored},
                      PictureCase{"ComposedMirroredBoth", ComposedGif, AniGifWidget::MirrorBoth},
                      PictureCase{"OpaqueFullFrames", [] { return SolidGif(4); }, AniGifWidget::NotMirrored},
                      PictureCase{"DisposalMix", DisposalMixGif, AniGifWidget::NotMirrored},
                      PictureCase{"DisposalMixMirroredBoth", DisposalMixGif, AniGifWidget::MirrorBoth},
                      PictureCase{"ClearedFullFrames", ClearedFullFramesGif, AniGifWidget::NotMirrored},
                      PictureCase{"ViewerAnimationMirrored",
                                  [] { return Bytes(anigif::viewertest::StoredGifBytes()); },
                                  AniGifWidget::MirrorLeftRight}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Animations, CurrentImageTest,
    ::testing::Values(PictureCase{"Composed", ComposedGif, AniGifWidget::NotMirrored},
                      PictureCase{"ComposedMirroredBoth", ComposedGif, AniGifWidget::MirrorBoth},
                      PictureCase{"ViewerAnimationMirrored",
                                  [] { return Bytes(anigif::viewertest::StoredGifBytes()); },
                                  AniGifWidget::MirrorLeftRight},
                      PictureCase{"Wide65535x1", [] { return LongThinGif(true); }, AniGifWidget::NotMirrored},
                      PictureCase{"Tall1x65535Mirrored", [] { return LongThinGif(false); },
                                  AniGifWidget::MirrorBoth}),
    [](const auto& info) { return std::string(info.param.name); });

// At actual size the widget takes the whole long side and paints it: the
// far end shows the same pixels as the picture on show.
TEST(Widget, ALongThinAnimationShowsWholeAtActualSize) {
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide" : "tall");
        AniGifWidget widget;
        widget.setStretch(AniGifWidget::ActualSize);
        widget.setDelayAnimation(AniGifWidget::BuildAllThenPlay);
        ASSERT_TRUE(widget.loadData(LongThinGif(wide)));
        widget.stop();
        const QSize size = wide ? QSize(65535, 1) : QSize(1, 65535);
        EXPECT_EQ(widget.size(), size);
        ASSERT_TRUE(anigif::viewertest::ShowAndExpose(&widget));
        const QImage shown = anigif::viewertest::Grab(&widget);
        ASSERT_EQ(shown.size(), size);
        const QImage picture = widget.currentImage();
        for (const QPoint at : {QPoint(0, 0), QPoint(size.width() - 1, size.height() - 1)})
            EXPECT_EQ(shown.pixelColor(at), picture.pixelColor(at)) << at.x() << "," << at.y();
    }
}

TEST(Widget, JumpToFrameShowsWhatSteppingThereShows) {
    for (AniGifWidget::Stretch stretch : {AniGifWidget::Fit, AniGifWidget::Fill}) {
        SCOPED_TRACE(stretch);
        AniGifWidget jumped, stepped;
        for (AniGifWidget* w : {&jumped, &stepped}) {
            w->resize(50, 35);
            w->setStretch(stretch);
            w->setDelayAnimation(AniGifWidget::BuildAllThenPlay);
            ASSERT_TRUE(w->loadData(ComposedGif()));
        }
        QSignalSpy changed(&jumped, &AniGifWidget::frameChanged);
        for (int frame = 4; frame >= 1; --frame) {
            SCOPED_TRACE(frame);
            stepped.stop();
            for (int i = 1; i < frame; ++i) stepped.jumpToNextFrame();
            changed.clear();
            ASSERT_TRUE(jumped.jumpToFrame(frame));
            EXPECT_EQ(jumped.currentFrameNumber(), frame);
            EXPECT_EQ(SiteOf(jumped).surface(), SiteOf(stepped).surface());
            // One signal for the frame landed on, none for the frames composed on the way.
            ASSERT_EQ(changed.count(), 1);
            EXPECT_EQ(changed.first().first().toInt(), frame);
        }
        EXPECT_FALSE(jumped.jumpToFrame(0));
        EXPECT_FALSE(jumped.jumpToFrame(5));
    }
}

TEST(Widget, JumpWhilePlayingPlaysOnFromTheFrameLandedOn) {
    AniGifWidget widget;
    VirtualClock clock(widget);
    widget.setDelayAnimation(AniGifWidget::BuildAllThenPlay);
    ASSERT_TRUE(widget.loadData(ComposedGif()));
    ASSERT_EQ(widget.action(), AniGifWidget::Play);
    ASSERT_TRUE(widget.jumpToFrame(3));
    EXPECT_EQ(widget.action(), AniGifWidget::Play);
    EXPECT_EQ(FrameTimerDue(widget), clock.now() + 100'000'000);
    clock.advanceMs(100);
    EXPECT_EQ(widget.currentFrameNumber(), 4);
    widget.setPaused(true);
    ASSERT_TRUE(widget.jumpToFrame(2));
    EXPECT_EQ(widget.action(), AniGifWidget::Pause);
}

// ---- Timing ----

struct SpeedCase {
    int percent;
    int minFrameDelay;
    int64_t intervalNs;  // each frame's time on show
};

class SpeedTest : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(SpeedTest, ScalesTheTimeEachFrameStaysOnShow) {
    AniGifWidget widget;
    VirtualClock clock(widget);
    widget.setSpeed(GetParam().percent);
    widget.setMinFrameDelay(GetParam().minFrameDelay);
    widget.setDelayAnimation(AniGifWidget::BuildAllThenPlay);
    ASSERT_TRUE(widget.loadData(SolidGif(4)));  // 100 ms a frame
    // Each tick is due one interval after the one before, fired on time or late.
    int64_t due = clock.now() + GetParam().intervalNs;
    for (int tick = 0; tick < 6; ++tick) {
        SCOPED_TRACE(tick);
        ASSERT_EQ(FrameTimerDue(widget), due);
        const int before = widget.currentFrameNumber();
        clock.advanceTo(due + (tick % 2) * 3'000'000);  // every other tick 3 ms late
        EXPECT_EQ(widget.currentFrameNumber(), before % 4 + 1);
        due += GetParam().intervalNs;
    }
    EXPECT_EQ(widget.nextFrameDelay(), static_cast<int>(GetParam().intervalNs / 1'000'000));
}

INSTANTIATE_TEST_SUITE_P(Percent, SpeedTest,
                         ::testing::Values(SpeedCase{50, 50, 200'000'000}, SpeedCase{100, 50, 100'000'000},
                                           SpeedCase{200, 50, 50'000'000}, SpeedCase{200, 150, 75'000'000},
                                           SpeedCase{300, 50, 33'333'333}),
                         [](const auto& info) {
                             return "At" + std::to_string(info.param.percent) + "Min" +
                                    std::to_string(info.param.minFrameDelay);
                         });

TEST(Widget, ATickLaterThanTheNextDueTimeStartsTheScheduleAfresh) {
    AniGifWidget widget;
    VirtualClock clock(widget);
    widget.setDelayAnimation(AniGifWidget::BuildAllThenPlay);
    ASSERT_TRUE(widget.loadData(SolidGif(4)));
    const int64_t due = *FrameTimerDue(widget);
    clock.advanceTo(due + 250'000'000);  // two and a half frames late: one tick, no burst
    EXPECT_EQ(widget.currentFrameNumber(), 2);
    EXPECT_EQ(FrameTimerDue(widget), clock.now() + 100'000'000);
    // A command from outside a tick counts from now.
    widget.setPaused(true);
    clock.advanceMs(40);
    widget.start();
    EXPECT_EQ(FrameTimerDue(widget), clock.now() + 100'000'000);
}

// ---- Loads ----

struct LoadCase {
    const char* name;
    std::function<bool(AniGifWidget&, const QTemporaryDir&)> load;
    int frames;             // 0: the load fails
    const char* errorText;  // part of the error's reason
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadTest : public ::testing::TestWithParam<LoadCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        write("three.gif", SolidGif(3));
        write("page.html", "<html>not a picture</html>");
        write("empty.gif", "");
        // A GIF with a screen and no image: header, screen (12 x 10, no table), trailer.
        write("noframes.gif", QByteArray("GIF89a\x0c\x00\x0a\x00\x00\x00\x00\x3b", 14));
    }
    void write(const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QTemporaryDir dir;
};

TEST_P(LoadTest, LoadsOrSaysWhyNot) {
    AniGifWidget widget;
    // Something on show first: a failed load empties the player.
    ASSERT_TRUE(widget.loadData(SolidGif(2)));
    QSignalSpy errors(&widget, &AniGifWidget::error);
    EXPECT_EQ(GetParam().load(widget, dir), GetParam().frames != 0);
    EXPECT_EQ(widget.frameCount(), GetParam().frames);
    if (GetParam().frames != 0) {
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_EQ(widget.imageSize(), QSize(12, 10));
        EXPECT_EQ(widget.currentFrameNumber(), 1);
    } else {
        ASSERT_EQ(errors.count(), 1);
        EXPECT_TRUE(errors.first().first().toString().contains(GetParam().errorText))
            << errors.first().first().toString().toStdString();
        EXPECT_EQ(widget.imageSize(), QSize());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, LoadTest,
    ::testing::Values(
        LoadCase{"File", [](AniGifWidget& w, const QTemporaryDir& d) { return w.loadFile(d.filePath("three.gif")); }, 3, ""},
        LoadCase{"FileMissing", [](AniGifWidget& w, const QTemporaryDir& d) { return w.loadFile(d.filePath("gone.gif")); }, 0, "no such file"},
        LoadCase{"FileNotAGif", [](AniGifWidget& w, const QTemporaryDir& d) { return w.loadFile(d.filePath("page.html")); }, 0, "not a GIF stream"},
        LoadCase{"FileEmpty", [](AniGifWidget& w, const QTemporaryDir& d) { return w.loadFile(d.filePath("empty.gif")); }, 0, "no data"},
        LoadCase{"FileWithoutFrames", [](AniGifWidget& w, const QTemporaryDir& d) { return w.loadFile(d.filePath("noframes.gif")); }, 0, "no frame that can be shown"},
        LoadCase{"Resource", [](AniGifWidget& w, const QTemporaryDir&) { return w.loadFile(":/viewertest/three.gif"); }, 3, ""},
        LoadCase{"ResourceNotAGif", [](AniGifWidget& w, const QTemporaryDir&) { return w.loadFile(":/viewer/Form1.ui"); }, 0, "not a GIF stream"},
        LoadCase{"SourceQrcUrl", [](AniGifWidget& w, const QTemporaryDir&) { w.setSource(QUrl("qrc:/viewertest/three.gif")); return w.frameCount() != 0; }, 3, ""},
        LoadCase{"SourceLocalPath", [](AniGifWidget& w, const QTemporaryDir& d) { w.setSource(QUrl::fromLocalFile(d.filePath("three.gif"))); return w.frameCount() != 0; }, 3, ""},
        LoadCase{"Data", [](AniGifWidget& w, const QTemporaryDir&) { return w.loadData(SolidGif(3)); }, 3, ""},
        LoadCase{"DataEmpty", [](AniGifWidget& w, const QTemporaryDir&) { return w.loadData({}); }, 0, "no data"},
        LoadCase{"Device", [](AniGifWidget& w, const QTemporaryDir&) {
            QByteArray bytes = SolidGif(3);
            QBuffer buffer(&bytes);
            return w.loadDevice(&buffer);  // opened for reading when closed
        }, 3, ""},
        LoadCase{"DeviceThatCannotOpen", [](AniGifWidget& w, const QTemporaryDir& d) {
            QFile file(d.filePath("gone.gif"));
            return w.loadDevice(&file);
        }, 0, "No such file"},
        LoadCase{"DeviceWriteOnly", [](AniGifWidget& w, const QTemporaryDir&) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            return w.loadDevice(&buffer);
        }, 0, "not open for reading"}),
    [](const auto& info) { return std::string(info.param.name); });

struct UrlCase {
    const char* name;
    const char* path;
    anigif::viewertest::ScriptedHttpServer::Response response;
    int frames;
    const char* errorText;
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

class UrlLoadTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlLoadTest, ReportsProgressAndTheOutcome) {
    anigif::viewertest::ScriptedHttpServer server;
    ASSERT_TRUE(server.listening());
    server.route(GetParam().path, GetParam().response);
    AniGifWidget widget;
    QSignalSpy errors(&widget, &AniGifWidget::error);
    QSignalSpy progress(&widget, &AniGifWidget::downloadProgress);
    QSignalSpy changed(&widget, &AniGifWidget::animationChanged);
    widget.setSource(QUrl(server.url(GetParam().path)));
    EXPECT_EQ(widget.source(), QUrl(server.url(GetParam().path)));
    ASSERT_TRUE(WaitFor([&] { return !errors.isEmpty() || !changed.isEmpty(); }));
    EXPECT_EQ(widget.frameCount(), GetParam().frames);
    if (GetParam().frames != 0) {
        EXPECT_TRUE(errors.isEmpty());
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.last().at(0).toLongLong(), GetParam().response.body.size());
    } else {
        ASSERT_EQ(errors.count(), 1);
        EXPECT_TRUE(errors.first().first().toString().contains(GetParam().errorText))
            << errors.first().first().toString().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Http, UrlLoadTest,
    ::testing::Values(UrlCase{"Valid", "/a.gif", {200, SolidGif(3), -1}, 3, ""},
                      UrlCase{"NotFound", "/b.gif", {404, "gone", -1}, 0, "(HTTP status 404)"},
                      UrlCase{"Forbidden", "/c.gif", {403, SolidGif(3), -1}, 0, "(HTTP status 403)"},
                      UrlCase{"NotAGif", "/d.html", {200, "<html>not a picture</html>", -1}, 0, "not a GIF stream"},
                      UrlCase{"NoFrames", "/e.gif", {200, QByteArray("GIF89a\x0c\x00\x0a\x00\x00\x00\x00\x3b\x00\x00\x00\x00", 18), -1}, 0, "no frame that can be shown"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Widget, QrcUrlsLoadThroughTheRemotePathToo) {
    AniGifWidget widget;
    QSignalSpy changed(&widget, &AniGifWidget::animationChanged);
    widget.loadUrl(QUrl("qrc:/viewertest/three.gif"));
    EXPECT_EQ(widget.frameCount(), 0);  // asynchronous
    ASSERT_TRUE(WaitFor([&] { return !changed.isEmpty(); }));
    EXPECT_EQ(widget.frameCount(), 3);

    QSignalSpy errors(&widget, &AniGifWidget::error);
    widget.loadUrl(QUrl("ftp://127.0.0.1/a.gif"));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_TRUE(errors.first().first().toString().contains("not a URL this player can read"));
}

// ---- Saved state ----

TEST(Widget, SavedStateReadAtRunTimeRestoresTheSameAnimationAndSettings) {
    AniGifWidget original;
    original.setStretch(AniGifWidget::Fill);
    ASSERT_TRUE(original.loadData(ComposedGif()));
    original.setMirrored(AniGifWidget::MirrorTopBottom);
    original.setMinFrameDelay(70);
    original.setLoops(2);
    ASSERT_TRUE(WaitFor([&] { return !anigif::ucAniGIFTestPeer::HasPendingBuild(original.player()); }));
    // The player has let go of the bytes it was built from.
    ASSERT_TRUE(!original.player().HoldsSourceBytes());
    original.stop();

    AniGifWidget copy;
    copy.setSavedState(original.savedState());
    EXPECT_EQ(copy.frameCount(), 4);
    EXPECT_EQ(copy.stretch(), AniGifWidget::Fill);
    EXPECT_EQ(copy.mirrored(), AniGifWidget::MirrorTopBottom);
    EXPECT_EQ(copy.minFrameDelay(), 70);
    EXPECT_EQ(copy.loops(), 2);
    ASSERT_TRUE(WaitFor([&] { return !anigif::ucAniGIFTestPeer::HasPendingBuild(copy.player()); }));
    copy.stop();
    EXPECT_EQ(copy.currentImage(), original.currentImage());
    // And again from the copy, which itself was restored at run time.
    AniGifWidget again;
    again.setSavedState(copy.savedState());
    EXPECT_EQ(again.frameCount(), 4);

    // The viewer's stored state makes the same trip.
    AniGifWidget viewer;
    viewer.setSavedState(anigif::viewertest::StoredSavedState().toBase64());
    ASSERT_TRUE(WaitFor([&] { return !anigif::ucAniGIFTestPeer::HasPendingBuild(viewer.player()); }));
    AniGifWidget viewerCopy;
    viewerCopy.setSavedState(viewer.savedState());
    EXPECT_EQ(viewerCopy.frameCount(), 51);
    EXPECT_EQ(viewerCopy.mirrored(), AniGifWidget::MirrorLeftRight);
}

TEST(Widget, SavedStateRefusesWhenTheBytesAreGone) {
    // Loaded through the control's own face, behind the widget's back.
    AniGifWidget widget;
    widget.player().SetDelayAnimation(0);
    const QByteArray gif = SolidGif(3);
    anigif::platform::ByteArray array{1, {static_cast<long>(gif.size())}, std::vector<uint8_t>(gif.begin(), gif.end())};
    ASSERT_TRUE(widget.player().LoadAnimatedGIF_Array(array));
    ASSERT_TRUE(!widget.player().HoldsSourceBytes());
    EXPECT_TRUE(widget.savedState().isEmpty());

    // An empty state restores nothing and leaves a player as it is.
    AniGifWidget other;
    ASSERT_TRUE(other.loadData(gif));
    other.setSavedState({});
    EXPECT_EQ(other.frameCount(), 3);
}

// ---- Layouts ----

struct PlacementCase {
    const char* name;  // the case's name in the test's name
    Qt::Alignment alignment;
    QPoint topLeft;  // of the 12 x 10 picture in a 100 x 50 widget
};
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, APictureSmallerThanItsLayoutCellSitsAtTheAlignment) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* widget = new AniGifWidget;
    layout->addWidget(widget);
    widget->setStretch(AniGifWidget::ShrinkToFit);
    widget->setAlignment(GetParam().alignment);
    window.resize(100, 50);
    ASSERT_TRUE(anigif::viewertest::ShowAndExpose(&window));
    ASSERT_TRUE(widget->loadData(SolidGif(2)));
    widget->stop();
    EXPECT_EQ(widget->size(), QSize(100, 50));  // the layout's, not the picture's
    EXPECT_EQ(layout->sizeHint(), QSize(12, 10));
    const QImage shown = anigif::viewertest::Grab(widget);
    const QColor frame1(200, 30, 30);
    const QColor background = widget->palette().color(widget->backgroundRole());
    const QPoint at = GetParam().topLeft;
    EXPECT_EQ(shown.pixelColor(at), frame1);
    EXPECT_EQ(shown.pixelColor(at + QPoint(11, 9)), frame1);
    for (const QPoint outside : {at - QPoint(1, 1), at + QPoint(12, 10)}) {
        if (shown.rect().contains(outside)) {
            EXPECT_EQ(shown.pixelColor(outside), background);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Alignments, PlacementTest,
                         ::testing::Values(PlacementCase{"Centre", Qt::AlignCenter, {44, 20}},
                                           PlacementCase{"TopLeft", Qt::AlignLeft | Qt::AlignTop, {0, 0}},
                                           PlacementCase{"BottomRight", Qt::AlignRight | Qt::AlignBottom, {88, 40}}),
                         [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST(Widget, SizeHintIsTheImageSizeAndAFreeWidgetTakesThePicturesSize) {
    struct Row {
        AniGifWidget::Stretch stretch;
        QSize placed;  // a free 40 x 40 widget after the load (Clip and Fill keep its size)
    };
    const Row rows[] = {
        {AniGifWidget::Clip, {40, 40}},   {AniGifWidget::Fit, {40, 33}},        {AniGifWidget::Fill, {40, 40}},
        {AniGifWidget::ShrinkToFit, {12, 10}}, {AniGifWidget::ActualSize, {12, 10}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stretch);
        AniGifWidget widget;
        EXPECT_EQ(widget.sizeHint(), QSize(87, 82));  // nothing loaded: the player's size on a new form
        widget.resize(40, 40);
        widget.setStretch(row.stretch);
        ASSERT_TRUE(widget.loadData(SolidGif(2)));
        EXPECT_EQ(widget.sizeHint(), QSize(12, 10));
        EXPECT_EQ(widget.size(), row.placed);
    }
}

}  // namespace

// ---- Reentrant handlers ----

// A handler of the frame tick's own signal that starts the animation over
// ("on frame 2, load it again"): the tick must not go on with the playback
// the handler has just replaced.
TEST(Widget, AFrameChangedHandlerMayReloadWhilePlaying) {
    AniGifWidget widget;
    VirtualClock clock(widget);
    const QByteArray gif = SolidGif(3);
    int reloads = 0;
    QObject::connect(&widget, &AniGifWidget::frameChanged, [&](int frame) {
        if (frame == 2 && reloads < 3) {
            ++reloads;
            EXPECT_TRUE(widget.loadData(gif));
        }
    });
    ASSERT_TRUE(widget.loadData(gif));
    for (int i = 0; i < 20; ++i) clock.advanceMs(50);
    EXPECT_EQ(reloads, 3);
    EXPECT_EQ(widget.action(), AniGifWidget::Play);
    EXPECT_EQ(widget.frameCount(), 3);
}

// Players of one window tick in one wake-up of the thread's clock; a
// frameChanged handler there may delete its own widget at once, or another
// one of the same wake-up, and the others play on.
TEST(Widget, AFrameChangedHandlerMayDeleteItsWidgetOrAnotherOfTheSameWakeUp) {
    QWidget window;
    window.resize(300, 100);
    const QByteArray gif = SolidGif(3);
    QPointer<AniGifWidget> players[3];
    for (int i = 0; i < 3; ++i) {
        players[i] = new AniGifWidget(&window);
        players[i]->setGeometry(i * 100, 0, 100, 100);
        ASSERT_TRUE(players[i]->loadData(gif));
    }
    int survivorFrames = 0;
    QObject::connect(players[0], &AniGifWidget::frameChanged, &window, [&] { delete players[0]; });
    QObject::connect(players[1], &AniGifWidget::frameChanged, &window, [&] {
        ++survivorFrames;
        delete players[2];
    });
    window.show();
    ASSERT_TRUE(WaitFor([&] { return !players[0] && !players[2]; }));
    const int before = survivorFrames;
    ASSERT_TRUE(WaitFor([&] { return survivorFrames >= before + 2; }));
    ASSERT_TRUE(players[1]);
    EXPECT_EQ(players[1]->action(), AniGifWidget::Play);
}
