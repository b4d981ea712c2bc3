// The Qt host on its own: what a player may rely on from its container.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <QBackingStore>
#include <QPaintEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "control/ucAniGIF.h"
#include "control/ucAniGIFTestPeer.h"
#include "base/AniError.h"
#include "qt/AniGifWidget.h"
#include "qt/MessageBox.h"
#include "tests/viewer/ViewerHarness.h"
#include "tests/viewer/WidgetPeer.h"

namespace {

using anigif::AniGifWidget;
using anigif::viewertest::WaitFor;

using anigif::viewertest::SiteOf;

using anigif::viewertest::Bytes;

struct CountingTarget : anigif::platform::TimerTarget {
    uint32_t OnTimer(anigif::platform::HWND window, uint32_t message, uintptr_t timerId, uint32_t) override {
        ++ticks;
        lastWindow = window;
        lastMessage = message;
        lastId = timerId;
        if (killOnTick) site->KillTimer(window, timerId);
        return 0;
    }
    int ticks = 0;
    anigif::platform::HWND lastWindow = 0;
    uint32_t lastMessage = 0;
    uintptr_t lastId = 0;
    bool killOnTick = false;
    anigif::platform::ControlSite* site = nullptr;
};

TEST(QtHost, ConvertsBetweenPixelsTwipsAndTheContainersUnits) {
    AniGifWidget widget;
    anigif::platform::QtControlSite& host = SiteOf(widget);
    struct Row {
        float value;
        int from, to;
        float expected;
    };
    const Row rows[] = {
        {528, anigif::platform::kPixels, anigif::platform::kTwips, 7920},
        {528, anigif::platform::kPixels, anigif::platform::kContainerSize, 7920},
        {7.5f, anigif::platform::kPixels, anigif::platform::kContainerPosition, 112.5f},
        {7920, anigif::platform::kTwips, anigif::platform::kPixels, 528},
        {1440, anigif::platform::kTwips, 5, 1},  // inches
        {96, anigif::platform::kPixels, 8, 2540},  // HIMETRIC
    };
    for (const Row& row : rows) {
        EXPECT_FLOAT_EQ(host.ScaleX(row.value, row.from, row.to), row.expected);
        EXPECT_FLOAT_EQ(host.ScaleY(row.value, row.from, row.to), row.expected);
    }
    EXPECT_THROW(host.ScaleX(1, 42, anigif::platform::kPixels), anigif::AniError);
}

TEST(QtHost, SizeResizesAndDeliversTheNestedResizeBeforeReturning) {
    QWidget form;
    form.resize(800, 600);
    auto* host = new AniGifWidget(&form);
    host->setGeometry(0, 0, 50, 40);
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown);
        if (shown) {
            ASSERT_TRUE(anigif::viewertest::ShowAndExpose(&form));
        }
        // Actual size: the player sizes its host to the animation's 12 x 10.
        ASSERT_TRUE(host->loadData(Bytes(anigif::viewertest::MakeSolidFramesGif(12, 10, 2))));
        host->setStretch(AniGifWidget::ActualSize);
        EXPECT_EQ(host->size(), QSize(12, 10));
        SiteOf(*host).Size(300 * 15.0f, 150 * 15.0f);
        // The nested resize ran inside Size with the size already taken, and
        // actual-size mode put the animation's size back at once.
        EXPECT_EQ(host->size(), QSize(12, 10));
        host->setStretch(AniGifWidget::Fill);
        SiteOf(*host).Size(300 * 15.0f, 150 * 15.0f);
        EXPECT_EQ(host->size(), QSize(300, 150));
        EXPECT_FLOAT_EQ(anigif::ucAniGIFTestPeer::Info(host->player()).scaleX, 25.0f);
        EXPECT_FLOAT_EQ(anigif::ucAniGIFTestPeer::Info(host->player()).scaleY, 15.0f);
        host->setStretch(AniGifWidget::Fit);
    }
}

// A Refresh has the player's picture ready when it returns; the window
// shows it at its next update, once, whatever else changed meanwhile.
TEST(QtHost, RefreshShowsThePictureOnceAtTheWindowsNextUpdate) {
    AniGifWidget host;
    host.resize(12, 10);
    ASSERT_TRUE(anigif::viewertest::ShowAndExpose(&host));
    ASSERT_TRUE(host.loadData(Bytes(anigif::viewertest::MakeSolidFramesGif(12, 10, 2))));
    host.setAction(AniGifWidget::StepForward);
    QCoreApplication::processEvents();
    anigif::viewertest::PaintLog log(&host);
    host.stop();
    SiteOf(host).Refresh();
    // Frame 1 is the first colour of the table, all over.
    const QImage picture = SiteOf(host).picture().image;
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.pixelColor(0, 0), QColor(200, 30, 30));
    EXPECT_EQ(picture.pixelColor(11, 9), QColor(200, 30, 30));
    EXPECT_TRUE(log.frames().isEmpty());
    ASSERT_TRUE(WaitFor([&] { return !log.frames().isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(log.frames(), QList<int>{1});
    const QImage shown = anigif::viewertest::Grab(&host);
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(200, 30, 30));
    EXPECT_EQ(shown.pixelColor(11, 9), QColor(200, 30, 30));
}

TEST(QtHost, TimersAreKeyedByWindowAndIdAndReplacedWhenSetAgain) {
    AniGifWidget widget;
    anigif::platform::QtControlSite& host = SiteOf(widget);
    CountingTarget first, second;
    second.site = &host;
    second.killOnTick = true;
    const anigif::platform::HWND window = host.ParentHwnd();
    ASSERT_NE(window, 0u);
    EXPECT_EQ(host.ParentHwnd(), window);  // the same window every time
    EXPECT_NE(host.SetTimer(window, 77, 10, &first), 0u);
    // The same key again: the second target replaces the first.
    EXPECT_NE(host.SetTimer(window, 77, 10, &second), 0u);
    ASSERT_TRUE(WaitFor([&] { return second.ticks > 0; }));
    EXPECT_EQ(first.ticks, 0);
    EXPECT_EQ(second.lastWindow, window);
    EXPECT_EQ(second.lastMessage, anigif::platform::WM_TIMER);
    EXPECT_EQ(second.lastId, 77u);
    // The tick killed its own timer.
    EXPECT_FALSE(host.KillTimer(window, 77));
    EXPECT_FALSE(host.KillTimer(window, 78));
}

// The players of one thread share one clock: timers due at the same moment
// tick in one wake-up, a handler may end another player of that wake-up
// (which then does not tick), and the others tick on.
TEST(QtHost, PlayersOfOneThreadTickTogetherAndAHandlerMayEndAnotherOfTheSameWakeUp) {
    struct Target : anigif::platform::TimerTarget {
        uint32_t OnTimer(anigif::platform::HWND, uint32_t, uintptr_t, uint32_t time) override {
            times.push_back(time);
            if (onTick) onTick();
            return 0;
        }
        std::vector<uint32_t> times;
        std::function<void()> onTick;
    };
    auto a = std::make_unique<AniGifWidget>();
    auto b = std::make_unique<AniGifWidget>();
    auto c = std::make_unique<AniGifWidget>();
    Target ta, tb, tc;
    anigif::platform::QtControlSite* sites[] = {&SiteOf(*a), &SiteOf(*b), &SiteOf(*c)};
    Target* targets[] = {&ta, &tb, &tc};
    for (int i = 0; i < 3; ++i) sites[i]->SetTimer(sites[i]->ParentHwnd(), 5, 30, targets[i]);
    ASSERT_TRUE(WaitFor([&] { return !ta.times.empty() && !tb.times.empty() && !tc.times.empty(); }));
    // Armed within a millisecond of each other: one wake-up, one tick time.
    EXPECT_EQ(ta.times.front(), tb.times.front());
    EXPECT_EQ(tb.times.front(), tc.times.front());

    // Whichever of the two ticks first ends the other.
    ta.onTick = [&] { b.reset(); };
    tb.onTick = [&] { a.reset(); };
    const std::size_t before = tc.times.size();
    ASSERT_TRUE(WaitFor([&] { return tc.times.size() >= before + 2; }));
    EXPECT_TRUE(!a != !b) << "exactly one of the two is left";
    c.reset();
    QTest::qWait(70);
}

// Timers that are set and killed over and over (players started and stopped,
// speeds changed) leave nothing behind on the clock that could wake the
// others out of order, or in place of a player that has ended and whose
// place a new one took.
TEST(QtHost, TimersSetAndKilledOverAndOverLeaveTheOthersTickingInDueOrder) {
    struct Target : anigif::platform::TimerTarget {
        explicit Target(std::vector<int>& order, int name) : order(order), name(name) {}
        uint32_t OnTimer(anigif::platform::HWND window, uint32_t, uintptr_t id, uint32_t) override {
            order.push_back(name);
            site->KillTimer(window, id);
            return 0;
        }
        std::vector<int>& order;
        int name;
        anigif::platform::ControlSite* site = nullptr;
    };
    std::vector<int> order;
    auto churn = std::make_unique<AniGifWidget>();
    anigif::platform::QtControlSite& busy = SiteOf(*churn);
    Target never(order, 0);
    for (int i = 0; i < 5000; ++i) {
        busy.SetTimer(busy.ParentHwnd(), 9, 10 + i % 7, &never);
        if (i % 3 == 0) busy.setSpeed(50 + i % 100);
        busy.KillTimer(busy.ParentHwnd(), 9);
    }
    // Players ended and made anew take the places of the ones before.
    for (int i = 0; i < 50; ++i) {
        AniGifWidget passing;
        SiteOf(passing).SetTimer(SiteOf(passing).ParentHwnd(), 3, 10, &never);
    }
    AniGifWidget slow, middle, fast;
    Target s(order, 3), m(order, 2), f(order, 1);
    s.site = &SiteOf(slow);
    m.site = &SiteOf(middle);
    f.site = &SiteOf(fast);
    SiteOf(slow).SetTimer(SiteOf(slow).ParentHwnd(), 4, 60, &s);
    SiteOf(middle).SetTimer(SiteOf(middle).ParentHwnd(), 4, 40, &m);
    SiteOf(fast).SetTimer(SiteOf(fast).ParentHwnd(), 4, 20, &f);
    ASSERT_TRUE(WaitFor([&] { return order.size() >= 3; }));
    QTest::qWait(30);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(busy.armedTimers(), 0u);
}

TEST(QtHost, WindowsOfDifferentFormsHaveDifferentHandles) {
    QWidget a, b;
    auto* onA = new AniGifWidget(&a);
    auto* alsoOnA = new AniGifWidget(&a);
    auto* onB = new AniGifWidget(&b);
    EXPECT_EQ(SiteOf(*onA).ParentHwnd(), SiteOf(*alsoOnA).ParentHwnd());
    EXPECT_NE(SiteOf(*onA).ParentHwnd(), SiteOf(*onB).ParentHwnd());
}

TEST(QtHost, MessageBoxTakesItsIconAndButtonsFromTheFlags) {
    anigif::viewertest::ModalWatcher boxes;
    struct Row {
        int flags;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        int answer;  // the default button's
    };
    const Row rows[] = {
        {anigif::platform::vbOKOnly | anigif::platform::vbInformation, QMessageBox::Information, QMessageBox::Ok, anigif::vbOK},
        {anigif::platform::vbCritical, QMessageBox::Critical, QMessageBox::Ok, anigif::vbOK},
        {4 | 0x20, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, anigif::vbYes},
        {4 | 0x30 | 0x100, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, anigif::vbNo},
        {5, QMessageBox::NoIcon, QMessageBox::Retry | QMessageBox::Cancel, anigif::vbRetry},
    };
    AniGifWidget widget;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        boxes.clear();
        EXPECT_EQ(SiteOf(widget).MsgBox("text", row.flags, "title"), row.answer);
        ASSERT_EQ(boxes.seen().size(), 1);
        EXPECT_EQ(boxes.seen().first().icon, row.icon);
        EXPECT_EQ(boxes.seen().first().buttons, row.buttons);
        EXPECT_EQ(boxes.seen().first().title, "title");
        EXPECT_EQ(boxes.seen().first().text, "text");
    }
}

TEST(QtHost, MousePointerCodesBecomeCursorShapes) {
    AniGifWidget host;
    host.player().SetMousePointer(11);
    EXPECT_EQ(host.cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(host.mousePointer(), Qt::WaitCursor);
    host.setMousePointer(Qt::CrossCursor);
    EXPECT_EQ(host.player().MousePointer(), 2);
    EXPECT_EQ(host.cursor().shape(), Qt::CrossCursor);
    // A shape no code shows changes nothing; nor does a code the host refuses
    // (the player discards the refusal and keeps the pointer it had).
    host.setMousePointer(Qt::OpenHandCursor);
    EXPECT_EQ(host.mousePointer(), Qt::CrossCursor);
    host.player().SetMousePointer(16);
    EXPECT_EQ(host.player().MousePointer(), 2);
    EXPECT_THROW(SiteOf(host).SetMousePointer(16), anigif::AniError);
    // A custom pointer made from the mouse icon.
    const std::vector<uint8_t> gif = anigif::viewertest::MakeSolidFramesGif(16, 16, 1);
    host.player().SetMouseIcon(anigif::platform::LoadPictureFromBytes(gif.data(), gif.size()));
    host.setMousePointer(Qt::BitmapCursor);
    EXPECT_EQ(host.player().MousePointer(), 99);
    EXPECT_EQ(host.cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(host.cursor().pixmap().size(), QSize(16, 16));
    // The arrow is the default pointer.
    host.setMousePointer(Qt::ArrowCursor);
    EXPECT_EQ(host.player().MousePointer(), 0);
    EXPECT_EQ(host.cursor().shape(), Qt::ArrowCursor);
}

TEST(QtHost, MouseEventsReachThePlayerAndComeBackAsSignalsInWidgetPixels) {
    AniGifWidget host;
    host.resize(40, 30);
    ASSERT_TRUE(anigif::viewertest::ShowAndExpose(&host));
    QList<QString> order;
    QList<QPointF> at;
    QObject::connect(&host, &AniGifWidget::mousePressed, [&](short button, short, float x, float y) {
        order.append(QStringLiteral("down %1").arg(button));
        at.append({x, y});
    });
    QObject::connect(&host, &AniGifWidget::mouseReleased, [&](short button, short, float, float) {
        order.append(QStringLiteral("up %1").arg(button));
    });
    QObject::connect(&host, &AniGifWidget::clicked, [&] { order.append("click"); });
    QTest::mouseClick(&host, Qt::LeftButton, Qt::NoModifier, QPoint(7, 5));
    QTest::mouseClick(&host, Qt::RightButton, Qt::NoModifier, QPoint(7, 5));
    EXPECT_EQ(order, (QList<QString>{"down 1", "up 1", "click", "down 2", "up 2"}));
    ASSERT_FALSE(at.isEmpty());
    EXPECT_EQ(at.first(), QPointF(7, 5));
}

TEST(QtHost, PropertiesAndSignalsMirrorThePlayer) {
    AniGifWidget host;
    QSignalSpy changed(&host, &AniGifWidget::settingChanged);
    EXPECT_TRUE(host.setProperty("stretch", QVariant::fromValue(AniGifWidget::ShrinkToFit)));
    EXPECT_EQ(host.player().Stretch(), 3);
    EXPECT_TRUE(host.setProperty("minFrameDelay", 5));
    EXPECT_EQ(host.property("minFrameDelay").toInt(), 10);
    host.player().SetEnabled(false);
    EXPECT_FALSE(host.isEnabled());
    EXPECT_EQ(host.property("loopsRemaining").toInt(), -1);
    EXPECT_EQ(host.property("frameCount").toInt(), 0);
    const QStringList names = [&] {
        QStringList n;
        for (const QList<QVariant>& args : changed) n.append(args.at(0).toString());
        return n;
    }();
    EXPECT_EQ(names, (QStringList{"stretch", "minFrameDelay", "enabled"}));

    // A saved state goes in and comes back out.
    ASSERT_TRUE(host.loadData(Bytes(anigif::viewertest::MakeSolidFramesGif(12, 10, 2))));
    host.setMirrored(AniGifWidget::MirrorLeftRight);
    AniGifWidget copy;
    copy.setProperty("savedState", host.property("savedState"));
    EXPECT_EQ(copy.stretch(), 3);
    EXPECT_EQ(copy.minFrameDelay(), 10);
    EXPECT_EQ(copy.mirrored(), 1);
}

// Paint events of a widget, by the rectangle Qt was asked to repaint.
class PaintRects : public QObject {
public:
    explicit PaintRects(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::Paint) rects.append(static_cast<QPaintEvent*>(event)->rect());
        return false;
    }
    QList<QRect> rects;

private:
    QWidget* widget_;
};

// The viewer's animation played in a widget of its own size: a frame tick
// repaints only the part that changed, and the window then holds what a
// whole repaint of the widget draws.
TEST(QtHost, AFrameTickRepaintsOnlyThePartThatChanged) {
    QWidget window;
    auto* host = new AniGifWidget(&window);
    host->setGeometry(0, 0, 528, 304);
    window.resize(528, 304);
    // A widget that paints nothing, over all of it: the ticks then go through
    // paint events, which are what this test watches (with nothing over it a
    // tick writes the window's pixels itself).
    auto* glass = new QWidget(&window);
    glass->setGeometry(0, 0, 528, 304);
    host->setStretch(AniGifWidget::Clip);
    host->setDelayAnimation(AniGifWidget::BuildAllThenPlay);
    ASSERT_TRUE(host->loadData(Bytes(anigif::viewertest::StoredGifBytes())));
    host->setAction(AniGifWidget::Pause);
    ASSERT_TRUE(anigif::viewertest::ShowAndExpose(&window));
    host->setAction(AniGifWidget::Stop);
    PaintRects paints(host);
    host->setAction(AniGifWidget::Play);
    ASSERT_TRUE(WaitFor([&] { return host->player().CurrentFrameIndex() >= 5; }));
    host->setAction(AniGifWidget::Pause);
    QTest::qWait(20);
    bool partial = false;
    for (const QRect& r : paints.rects) partial = partial || (r.width() * r.height() < 528 * 304 && !r.isEmpty());
    EXPECT_TRUE(partial) << "every tick repainted the whole widget";

    auto* store = window.backingStore();
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->paintDevice()->devType(), QInternal::Image);
    const QImage shown = static_cast<QImage*>(store->paintDevice())->copy(0, 0, 528, 304).convertToFormat(QImage::Format_RGB32);
    const QImage whole = anigif::viewertest::Grab(host);
    ASSERT_EQ(shown.size(), whole.size());
    int differ = 0;
    for (int y = 0; y < 304; ++y)
        for (int x = 0; x < 528; ++x) differ += (shown.pixel(x, y) & 0xFFFFFF) != (whole.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(differ, 0);
}

}  // namespace
