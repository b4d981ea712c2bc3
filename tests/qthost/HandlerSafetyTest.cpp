// Every public call of the widget and of the QML item, made from inside each
// of their signals, while an animation plays and while a load runs: nothing
// the tick, the paint, the read or the load was in the middle of may use what
// the handler released (the sanitizer build says so when it does), and what
// the handler did is what stays: the animation it loaded, the emptied player,
// the setting it made, the face it let go of.
//
// The table: a trigger is a signal and the stimulus that raises it (ticks, a
// click, a load, a download); a call is what the handler does, once, the
// first time the signal comes. Each pair runs on a fresh face of each kind;
// a pair a face cannot reach (a signal or a call it lacks) is skipped.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <tuple>

#include "tests/qthost/Hosts.h"
#include "tests/qthost/LoopbackHttp.h"

namespace anigif::qthosttest {
namespace {

constexpr int kPlay = 1;
constexpr int kFramesA = 3;  // on show before the stimulus, two loops
constexpr int kFramesB = 4;  // what the stimulus loads
constexpr int kFramesC = 5;  // what the handler loads

// What every pair shares: the streams, a file and a saved state of C, and a
// server that sends B whole, B slowly, C, a 404 and a page.
class Fixture {
public:
    static Fixture& Get() {
        static Fixture fixture;
        return fixture;
    }
    QByteArray a = SolidGif(12, 10, kFramesA, 2);
    QByteArray b = SolidGif(12, 10, kFramesB);
    QByteArray c = SolidGif(12, 10, kFramesC);
    QByteArray garbage = "<html>not a picture</html>";
    QTemporaryDir dir;
    QString cPath;
    QByteArray cState;
    LoopbackHttp server;

private:
    Fixture() {
        cPath = dir.filePath("c.gif");
        QFile file(cPath);
        if (file.open(QIODevice::WriteOnly)) file.write(c);
        file.close();
        {
            std::unique_ptr<Host> saver = MakeWidgetHost();
            saver->loadData(c);
            cState = saver->savedState();
        }
        server.listen();
        server.route("/b.gif", {200, b});
        LoopbackHttp::Route slow{200, b};
        slow.pieceBytes = 24;
        slow.pieceMs = 5;
        server.route("/b-slow.gif", slow);
        server.route("/c.gif", {200, c});
        server.route("/page.html", {200, garbage});
    }
};

// Advances the player's clock in small steps with the event loop running,
// until cond holds, the face is gone, or the limit passes.
void Drive(Host& host, VirtualClock& clock, const std::function<bool()>& cond, int steps = 600) {
    for (int i = 0; i < steps && host.alive() && !cond(); ++i) {
        clock.advanceMs(10);
        QTest::qWait(1);
    }
}

// The same, for what waits on real I/O (a loopback download, a trickling
// device): bounded by wall time, so a loaded machine that serves the bytes
// slowly still gets them, while the clock keeps moving as above.
void DriveIo(Host& host, VirtualClock& clock, const std::function<bool()>& cond) {
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < 30000 && host.alive() && !cond()) {
        clock.advanceMs(10);
        QTest::qWait(1);
    }
}

// ---- Triggers ----

struct Trigger {
    const char* name;
    Signal signal;
    bool playing;  // A plays before the stimulus
    bool device;   // the stimulus needs loadDevice
    std::function<void(Host&, VirtualClock&, const bool& fired, Fixture&)> stimulus;
};

void Ticks(Host& host, VirtualClock& clock, const bool& fired, Fixture&) {
    Drive(host, clock, [&] { return fired; });
}

std::function<void(Host&, VirtualClock&, const bool&, Fixture&)> Download(const char* path) {
    return [path](Host& host, VirtualClock& clock, const bool& fired, Fixture& fx) {
        host.loadUrl(QUrl(fx.server.url(path)));
        DriveIo(host, clock, [&] { return fired; });
    };
}

std::function<void(Host&, VirtualClock&, const bool&, Fixture&)> DeviceLoad(bool valid) {
    return [valid](Host& host, VirtualClock& clock, const bool& fired, Fixture& fx) {
        auto* device = new TrickleDevice(valid ? fx.b : fx.garbage, 16, 2, host.object());
        host.loadDevice(device);
        DriveIo(host, clock, [&] { return fired; });
    };
}

const Trigger kTriggers[] = {
    // While A plays: its ticks, a setting, a click, a download arriving.
    {"FrameChangedWhilePlaying", Signal::FrameChanged, true, false, Ticks},
    {"StateChangedWhilePlaying", Signal::StateChanged, true, false, Ticks},  // the loops end
    {"FinishedWhilePlaying", Signal::Finished, true, false, Ticks},
    {"LoopsEndedWhilePlaying", Signal::LoopsEnded, true, false, Ticks},
    {"SettingChangedWhilePlaying", Signal::SettingChanged, true, false,
     [](Host& host, VirtualClock&, const bool&, Fixture&) { host.setLoops(7); }},
    {"ClickedWhilePlaying", Signal::Clicked, true, false, [](Host& host, VirtualClock&, const bool&, Fixture&) { host.click(); }},
    {"MousePressedWhilePlaying", Signal::MousePressed, true, false,
     [](Host& host, VirtualClock&, const bool&, Fixture&) { host.click(); }},
    {"MouseReleasedWhilePlaying", Signal::MouseReleased, true, false,
     [](Host& host, VirtualClock&, const bool&, Fixture&) { host.click(); }},
    {"ErrorWhilePlaying", Signal::Error, true, false, Download("/missing.gif")},
    {"AnimationChangedWhilePlaying", Signal::AnimationChanged, true, false, Download("/b.gif")},
    {"DownloadProgressWhilePlaying", Signal::DownloadProgress, true, false, Download("/b-slow.gif")},
    {"RemoteLoadCompleteWhilePlaying", Signal::RemoteLoadComplete, true, false, Download("/b.gif")},
    {"RemoteLoadFailureWhilePlaying", Signal::RemoteLoadFailure, true, false, Download("/page.html")},
    // Raised by a load in progress (and with its frames still to be built).
    {"FrameChangedDuringALoad", Signal::FrameChanged, true, false,
     [](Host& host, VirtualClock&, const bool&, Fixture& fx) { host.loadData(fx.b); }},
    {"StateChangedDuringALoad", Signal::StateChanged, false, false,
     [](Host& host, VirtualClock&, const bool&, Fixture& fx) { host.loadData(fx.b); }},
    {"AnimationChangedDuringALoad", Signal::AnimationChanged, false, false,
     [](Host& host, VirtualClock&, const bool&, Fixture& fx) { host.loadData(fx.b); }},
    {"ErrorDuringALoad", Signal::Error, true, false,
     [](Host& host, VirtualClock&, const bool&, Fixture& fx) { host.loadData(fx.garbage); }},
    {"SettingChangedDuringAClear", Signal::SettingChanged, true, false,
     [](Host& host, VirtualClock&, const bool&, Fixture&) { host.clear(); }},
    {"DownloadProgressDuringADownload", Signal::DownloadProgress, false, false, Download("/b-slow.gif")},
    {"RemoteLoadCompleteDuringADownload", Signal::RemoteLoadComplete, false, false, Download("/b.gif")},
    {"RemoteLoadFailureDuringADownload", Signal::RemoteLoadFailure, false, false, Download("/missing.gif")},
    {"ErrorDuringADownload", Signal::Error, false, false, Download("/page.html")},
    {"AnimationChangedDuringADownload", Signal::AnimationChanged, false, false, Download("/b.gif")},
    {"FrameChangedDuringADownload", Signal::FrameChanged, false, false, Download("/b.gif")},
    {"AnimationChangedDuringADeviceRead", Signal::AnimationChanged, false, true, DeviceLoad(true)},
    {"FrameChangedDuringADeviceRead", Signal::FrameChanged, true, true, DeviceLoad(true)},
    {"ErrorDuringADeviceRead", Signal::Error, true, true, DeviceLoad(false)},
};

// ---- Calls ----

struct Call {
    const char* name;
    std::function<void(Host&, Fixture&)> run;
    // What must hold once things have settled; the trigger says what else ran.
    std::function<void(Host&, const Trigger&)> expect;
    bool device = false;  // needs loadDevice
    bool remote = false;  // completes from the event loop
};

// A stimulus that is a download loads B after a handler's clear that ran
// inside remoteLoadComplete (the download goes on into the emptied player).
bool DownloadGoesOnAfter(const Trigger& t) { return t.signal == Signal::RemoteLoadComplete; }

void ExpectC(Host& host, const Trigger&) {
    ASSERT_TRUE(host.alive());
    EXPECT_EQ(host.frameCount(), kFramesC) << "the handler's load did not stay";
}

const Call kCalls[] = {
    {"loadData", [](Host& h, Fixture& fx) { h.loadData(fx.c); }, ExpectC},
    {"loadFile", [](Host& h, Fixture& fx) { h.loadFile(fx.cPath); }, ExpectC},
    {"setSourceFile", [](Host& h, Fixture& fx) { h.setSource(QUrl::fromLocalFile(fx.cPath)); }, ExpectC},
    {"setSourceHttp", [](Host& h, Fixture& fx) { h.setSource(QUrl(fx.server.url("/c.gif"))); }, ExpectC, false, true},
    {"loadUrl", [](Host& h, Fixture& fx) { h.loadUrl(QUrl(fx.server.url("/c.gif"))); }, ExpectC, false, true},
    {"loadDeviceBuffer",
     [](Host& h, Fixture& fx) {
         QBuffer buffer(&fx.c);
         h.loadDevice(&buffer);
     },
     ExpectC, true},
    {"loadDeviceSequential",
     [](Host& h, Fixture& fx) { h.loadDevice(new TrickleDevice(fx.c, 64, 2, h.object())); }, ExpectC, true, true},
    {"setSavedState", [](Host& h, Fixture& fx) { h.setSavedState(fx.cState); }, ExpectC},
    {"clear", [](Host& h, Fixture&) { h.clear(); },
     [](Host& h, const Trigger& t) {
         ASSERT_TRUE(h.alive());
         EXPECT_EQ(h.frameCount(), DownloadGoesOnAfter(t) ? kFramesB : 0);
     }},
    {"stop", [](Host& h, Fixture&) { h.stop(); }, nullptr},
    {"setActionRestart", [](Host& h, Fixture&) { h.setAction(4); }, nullptr},
    {"setActionStep", [](Host& h, Fixture&) { h.setAction(3); }, nullptr},
    {"setActionPause", [](Host& h, Fixture&) { h.setAction(2); }, nullptr},
    {"setActionPlay", [](Host& h, Fixture&) { h.setAction(kPlay); }, nullptr},
    {"jumpToFrame", [](Host& h, Fixture&) { h.jumpToFrame(2); }, nullptr},
    {"setSpeed", [](Host& h, Fixture&) { h.setSpeed(400); },
     [](Host& h, const Trigger&) {
         ASSERT_TRUE(h.alive());
         EXPECT_EQ(h.speed(), 400);
     }},
    {"setStretch", [](Host& h, Fixture&) { h.setStretch(2); },
     [](Host& h, const Trigger&) {
         ASSERT_TRUE(h.alive());
         EXPECT_EQ(h.stretch(), 2);
     }},
    {"setMirrored", [](Host& h, Fixture&) { h.setMirrored(3); },
     [](Host& h, const Trigger&) {
         ASSERT_TRUE(h.alive());
         EXPECT_EQ(h.mirrored(), 3);
     }},
    {"setLoops", [](Host& h, Fixture&) { h.setLoops(0); }, nullptr},
    {"resize", [](Host& h, Fixture&) { h.resize(QSize(7, 5)); }, nullptr},
    {"resizeLarger", [](Host& h, Fixture&) { h.resize(QSize(300, 200)); }, nullptr},
    {"deleteLater", [](Host& h, Fixture&) { h.deleteLater(); },
     [](Host& h, const Trigger&) { EXPECT_FALSE(h.alive()) << "deleteLater did not end the face"; }},
};

// ---- The table ----

using Param = std::tuple<const char*, int, int>;  // face, trigger, call

class HandlerSafety : public ::testing::TestWithParam<Param> {};

TEST_P(HandlerSafety, EveryCallFromEverySignal) {
    const auto [face, t, c] = GetParam();
    const Trigger& trigger = kTriggers[t];
    const Call& call = kCalls[c];
    Fixture& fx = Fixture::Get();
    ASSERT_TRUE(fx.server.port() != 0);
    std::unique_ptr<Host> host = MakeHost(face);
    if ((trigger.device || call.device) && !host->hasLoadDevice()) GTEST_SKIP() << host->name() << " has no loadDevice";

    VirtualClock clock(*host);
    host->setLoops(0);
    if (trigger.playing) {
        ASSERT_TRUE(host->loadData(fx.a));
        clock.advanceMs(20);  // frames 2..n built
        clock.advanceMs(100);  // frame 2 on show
        ASSERT_EQ(host->action(), kPlay);
        ASSERT_EQ(host->currentFrame(), 2);
    }

    bool fired = false;
    Host* const h = host.get();
    host->on(trigger.signal, [&fired, h, &call, &fx] {
        if (fired) return;
        fired = true;
        call.run(*h, fx);
    });
    trigger.stimulus(*host, clock, fired, fx);
    ASSERT_TRUE(fired) << "the stimulus raised no " << Name(trigger.signal);

    // What was under way goes on: ticks, paints, reads, the deferred build.
    Drive(*host, clock, [] { return false; }, 60);
    if (call.remote) DriveIo(*host, clock, [&] { return host->frameCount() == kFramesC; });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (call.expect) call.expect(*host, trigger);
    if (host->alive()) {
        // Still a working player.
        const int frames = host->frameCount();
        EXPECT_TRUE(frames == 0 || frames == kFramesA || frames == kFramesB || frames == kFramesC) << frames;
    }
}

std::string ParamName(const ::testing::TestParamInfo<Param>& info) {
    const auto [face, t, c] = info.param;
    return std::string(face) + "_" + kTriggers[t].name + "_" + kCalls[c].name;
}

INSTANTIATE_TEST_SUITE_P(Table, HandlerSafety,
                         ::testing::Combine(::testing::Values("widget", "item"),
                                            ::testing::Range(0, static_cast<int>(std::size(kTriggers))),
                                            ::testing::Range(0, static_cast<int>(std::size(kCalls)))),
                         ParamName);

}  // namespace
}  // namespace anigif::qthosttest
