// Playback: frames and intervals in virtual time, loop counts and LoopsEnded,
// every Action in every state, the timing properties, show and hide, two
// controls on one form, and the timer routing behind the ticks.

#include <gtest/gtest.h>

#include <limits>

#include "EngineRig.h"
#include "Fixtures.h"
#include "base/AniError.h"

namespace anigif::enginetest {
namespace {

using Shown = RecordingGif::Shown;
using anigif::platform::kEvLoopsEnded;

// The control's own address serves as its timer id. Controls on one form share the window handle,
// so this id is what tells their timers apart, both when querying `armedInterval` and when calling
// a tick by hand.
uintptr_t IdOf(const anigif::ucAniGIF& c) { return reinterpret_cast<uintptr_t>(&c); }

// `paints` holds pairs of virtual time in ms and 1-based frame number, in paint order. `ends` says
// whether LoopsEnded must be raised within the window.
struct LoopCase {
    int loops;
    std::vector<Shown> paints;  // within the first 2000 ms
    bool ends;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the same namespace as the struct.
void PrintTo(const LoopCase& c, std::ostream* os) { *os << "Loops " << c.loops; }

class LoopTest : public ::testing::TestWithParam<LoopCase> {};

// Frames of 100, 200 and 300 ms; frame 1 is shown at 0, by the load itself.
TEST_P(LoopTest, FramesIntervalsAndLoopsEnded) {
    const LoopCase& c = GetParam();
    Rig rig(6, 4);
    // With 0 the load builds every frame and starts playing before it returns, so time 0 is the
    // paint of frame 1. The default would leave a deferred build pending and shift the times
    // below.
    rig.gif.SetDelayAnimation(0);
    std::size_t paintsAtEvent = 0;
    // Records how many paints had happened when the event arrived. If that equals the full
    // expected list, the closing repaint of frame 1 came before the event and nothing was painted
    // after it.
    rig.host.setEventHandler(kEvLoopsEnded, [&](anigif::platform::EventArgs&) { paintsAtEvent = rig.gif.paints.size(); });
    ASSERT_TRUE(rig.Load(WriteGif(Plain({10, 20, 30}, c.loops))));
    // GIF delays are in hundredths of a second, so 10, 20 and 30 make a loop of 600 ms. In 2000 ms
    // that gives three full loops ending at 1800, plus frame 2 at 1900; frame 3 would be due at
    // 2100.
    rig.form->advance(2000);
    EXPECT_EQ(rig.gif.paints, c.paints);
    int ended = 0;
    for (const auto& e : rig.host.events()) ended += e.id == kEvLoopsEnded;
    EXPECT_EQ(ended, c.ends ? 1 : 0);
    if (c.ends) {
        EXPECT_EQ(paintsAtEvent, c.paints.size()) << "raised after frame 1 was painted";
        EXPECT_EQ(rig.gif.Action(), 0);
        EXPECT_EQ(rig.gif.CurrentFrameIndex(), 1);
        EXPECT_EQ(rig.form->armedCount(), 0u);
    } else {
        EXPECT_EQ(rig.gif.Action(), 1);
    }
}

// A finite count ends on the wrap back to frame 1, not on the last frame: one loop still paints
// frame 1 at 600, and two loops paint it at 600 and 1200. Count 0 has no end, so its list stops
// only because the window does.
INSTANTIATE_TEST_SUITE_P(
    Playback, LoopTest,
    ::testing::Values(
        LoopCase{0,
                 {{0, 1}, {100, 2}, {300, 3}, {600, 1}, {700, 2}, {900, 3}, {1200, 1}, {1300, 2}, {1500, 3},
                  {1800, 1}, {1900, 2}},
                 false},
        LoopCase{1, {{0, 1}, {100, 2}, {300, 3}, {600, 1}}, true},
        LoopCase{2, {{0, 1}, {100, 2}, {300, 3}, {600, 1}, {700, 2}, {900, 3}, {1200, 1}}, true}),
    [](const auto& info) { return "Loops_" + std::to_string(info.param.loops); });

// Only a wrap lowers the count. With three frames of 100 ms, ticks 1 and 2 leave it at 2, tick 3
// wraps and gives 1, and tick 6 wraps again, stops playback and puts it back to 2 rather than
// leaving 0, which is the reading for endless looping.
TEST(Playback, LoopsRemainingCountsDownAndResetsWhenTheLoopsAreUsedUp) {
    Rig rig(6, 4);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(Plain({10, 10, 10}, 2))));
    std::vector<int> remaining{rig.gif.LoopsRemaining()};
    for (int tick = 0; tick < 6; ++tick) {
        rig.form->advance(100);
        remaining.push_back(rig.gif.LoopsRemaining());
    }
    EXPECT_EQ(remaining, (std::vector<int>{2, 2, 2, 1, 1, 1, 2}));
    EXPECT_EQ(rig.gif.Action(), 0);
    // Playing again runs both loops again.
    rig.host.clearRecords();
    rig.gif.SetAction(1);
    rig.form->advance(600);
    EXPECT_EQ(rig.host.events().size(), 1u);
    EXPECT_EQ(rig.gif.Action(), 0);
}

TEST(Playback, NothingLoadedReadsMinusOneAndLoopForeverReadsZero) {
    Rig rig(6, 4);
    EXPECT_EQ(rig.gif.LoopsRemaining(), -1);
    ASSERT_TRUE(rig.Load(WriteGif(Plain({10, 10}, 0))));
    EXPECT_EQ(rig.gif.LoopsRemaining(), 0);
}

// A loop count that can no longer be met plays on; the count holds at the
// 16-bit limit instead of overflowing inside the tick.
TEST(Playback, AnUnreachableLoopCountPlaysOnWithoutOverflowing) {
    Rig rig(6, 4);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(Plain({10, 10}, 3))));
    rig.form->advance(400);  // two loops done
    ASSERT_EQ(rig.gif.LoopsRemaining(), 1);
    // Two loops are already done, so a count of 1 lies behind the player. The end must not be
    // taken as reached here, and further wraps only move away from it.
    rig.gif.SetLoops(1);
    EXPECT_NO_THROW(rig.form->advance(1000));
    EXPECT_EQ(rig.gif.Action(), 1);

    rig.gif.SetLoops(40000);
    // Starts one below the limit so the cap is hit quickly. Each loop lasts 200 ms: the first of
    // the five wraps gives 32767 and the other four must leave it there. The target of 40000 stays
    // out of reach, so playback goes on with 7233 remaining.
    Peer::SetLoopsDone(rig.gif, 32766);
    EXPECT_NO_THROW(rig.form->advance(1000));  // five more wraps
    EXPECT_EQ(Peer::LoopsDone(rig.gif), 32767);
    EXPECT_EQ(rig.gif.LoopsRemaining(), 40000 - 32767);
    EXPECT_EQ(rig.gif.Action(), 1);
}

TEST(Playback, ALoopsEndedHandlerMayLoadAnotherAnimation) {
    Rig rig(6, 4);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(Plain({10, 10}, 1))));
    const std::vector<uint8_t> next = WriteGif(Plain({10, 10, 10}));
    // The handler runs inside the tick that ended the old animation, so the load replaces the
    // frames and timer while that tick is still on the stack. When the tick resumes it must not
    // stop or advance the new animation, which is why Action must read 1 and frame 2 must come
    // exactly 100 ms later.
    rig.host.setEventHandler(kEvLoopsEnded, [&](anigif::platform::EventArgs&) { rig.Load(next); });
    rig.form->advance(200);
    EXPECT_EQ(rig.gif.FrameCount(), 3);
    EXPECT_EQ(rig.gif.Action(), 1);
    rig.form->advance(100);
    EXPECT_EQ(rig.gif.CurrentFrameIndex(), 2);
}

// ---- Timing properties ----

TEST(Playback, MinFrameDelayIsClampedAndReportedOnlyWhenItChanges) {
    struct Case {
        int32_t set;
        int32_t stored;
        bool notice;
    };
    Rig rig(6, 4);
    // The order matters, since each case starts from the value the previous one stored. The first
    // set matches the default of 50 and so is silent; 5 is raised to 10 and reported, and the
    // following 10 is then no change. Values are held within 10 to 32700.
    for (const Case c : {Case{50, 50, false}, Case{5, 10, true}, Case{10, 10, false}, Case{40000, 32700, true},
                         Case{32700, 32700, false}, Case{-100, 10, true}, Case{150, 150, true}}) {
        // Limits the change list to the one set that follows.
        rig.host.clearRecords();
        rig.gif.SetMinFrameDelay(c.set);
        EXPECT_EQ(rig.gif.MinFrameDelay(), c.stored) << c.set;
        EXPECT_EQ(rig.host.changes(), c.notice ? std::vector<std::string>{"Delay"} : std::vector<std::string>{})
            << c.set;
    }
}

TEST(Playback, AFrameStaysForTheLargerOfItsDelayAndMinFrameDelay) {
    Rig rig(6, 4);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(Plain({0, 10, 20}))));  // 0, 100 and 200 ms
    // The default minimum is 50 ms, so the delays of 0, 100 and 200 ms become 50, 100 and 200. The
    // sum ends exactly on the wrap back to frame 1 at 350.
    rig.form->advance(50 + 100 + 200);
    // Frame 1 at 0 is the load's own paint.
    EXPECT_EQ(rig.gif.paints, (std::vector<Shown>{{0, 1}, {50, 2}, {150, 3}, {350, 1}}));
    rig.gif.SetMinFrameDelay(150);  // the armed timer keeps its 50 ms
    // The new minimum applies from the next arming: frame 2 appears at 400 after the old 50 ms,
    // its 100 ms delay is raised to 150, giving frame 3 at 550, and the 200 ms of frame 3 are
    // already above the minimum, giving 750.
    rig.form->advance(50 + 150 + 200);
    EXPECT_EQ(rig.gif.paints,
              (std::vector<Shown>{{0, 1}, {50, 2}, {150, 3}, {350, 1}, {400, 2}, {550, 3}, {750, 1}}));
}

TEST(Playback, LoopsStoresTheAbsoluteValueAndReportsEveryChange) {
    Rig rig(6, 4);
    rig.gif.SetLoops(-3);
    EXPECT_EQ(rig.gif.Loops(), 3);
    rig.gif.SetLoops(3);
    rig.gif.SetLoops(-3);  // compared before the sign is dropped: a change
    EXPECT_EQ(rig.host.changes(), (std::vector<std::string>{"Loops", "Loops"}));
    // The smallest 32-bit value has no positive counterpart, so taking its absolute value would
    // overflow. The set must throw and leave the stored 3 untouched.
    EXPECT_THROW(rig.gif.SetLoops(std::numeric_limits<int32_t>::min()), anigif::AniError);
    EXPECT_EQ(rig.gif.Loops(), 3);
}

TEST(Playback, DelayAnimationTakesZeroToThreeAndReportsChanges) {
    Rig rig(6, 4);
    // The default is 1, so the first set changes nothing; 4 and -1 are refused without a notice or
    // an exception; the second 3 is a repeat. That leaves two reports, for 3 and for 0.
    for (int v : {1, 4, -1, 3, 3, 0}) rig.gif.SetDelayAnimation(v);
    EXPECT_EQ(rig.gif.DelayAnimation(), 0);
    EXPECT_EQ(rig.host.changes(), (std::vector<std::string>{"DelayAnimation", "DelayAnimation"}));
}

// ---- Action in every state ----

enum class State { Stopped, Playing, Paused, PausedOnLast, Deferred };

// As the cases show, 0 stops on frame 1, 1 plays, 2 pauses, 3 steps one frame and pauses, and 4
// restarts from frame 1. Read back, Action is only 0 stopped, 1 playing or 2 paused.
struct ActionCase {
    State state;
    int act;
    int action;  // Action afterwards
    int frame;   // frame on show afterwards
};

std::string StateName(State s) {
    switch (s) {
    case State::Stopped: return "stopped";
    case State::Playing: return "playing_frame_2";
    case State::Paused: return "paused_frame_3";
    case State::PausedOnLast: return "paused_last_frame";
    case State::Deferred: return "deferred_build";
    }
    return "?";
}
void PrintTo(const ActionCase& c, std::ostream* os) { *os << StateName(c.state) << ", Action " << c.act; }

class ActionTest : public ::testing::TestWithParam<ActionCase> {};

TEST_P(ActionTest, StateAndFrameAfterTheCommand) {
    const ActionCase& c = GetParam();
    const GifPlan plan = Plain({10, 10, 10, 10});
    Rig rig(6, 4);
    // Value 2 leaves the control stopped once the deferred build has run, 1 keeps the build
    // pending after the load, and 0 gives a finished build already playing from frame 1.
    rig.gif.SetDelayAnimation(c.state == State::Stopped ? 2 : c.state == State::Deferred ? 1 : 0);
    ASSERT_TRUE(rig.Load(WriteGif(plan)));
    switch (c.state) {
    case State::Stopped: rig.RunDeferred(); break;
    case State::Playing: rig.form->advance(100); break;
    // Each step moves one frame and leaves the control paused, so two steps from frame 1 reach
    // frame 3 and three steps in the next case reach frame 4, the last.
    case State::Paused: rig.gif.SetAction(3); rig.gif.SetAction(3); break;
    case State::PausedOnLast: for (int i = 0; i < 3; ++i) rig.gif.SetAction(3); break;
    case State::Deferred: break;
    }
    rig.gif.SetAction(c.act);
    EXPECT_EQ(rig.gif.Action(), c.action);
    EXPECT_EQ(rig.gif.CurrentFrameIndex(), c.frame);
    // Play and out-of-range commands leave the pending build alone, because Action already reads 1
    // in that window. The others need finished frames or cancel the timer that the second pass
    // depends on, so they complete the build first.
    const bool stillPending = c.state == State::Deferred && (c.act == 1 || c.act < 0 || c.act > 4);
    EXPECT_EQ(anigif::ucAniGIFTestPeer::HasPendingBuild(rig.gif), stillPending);
    if (!stillPending) {
        // Never an empty slot, whatever the command interrupted.
        for (int k = 1; k <= 4; ++k) EXPECT_EQ(StripIndices(rig.gif, k), plan.frames[k - 1].indices) << k;
        // Exactly one timer runs while playing and none otherwise. Skipped for a pending build,
        // whose deferred tick occupies the timer.
        EXPECT_EQ(rig.form->armedCount(), c.action == 1 ? 1u : 0u);
    }
    // Playing moves on from the frame on show with its full interval; the rest stays.
    rig.form->advance(stillPending ? 120 : 100);
    // Next frame with wrap-around over four frames: 3 gives 4, and 4 gives 1.
    const int expected = c.action == 1 ? c.frame % 4 + 1 : c.frame;
    EXPECT_EQ(rig.gif.CurrentFrameIndex(), expected);
}

// Pausing a stopped control keeps it stopped, while stepping turns it into a paused one on frame
// 2. Playing from pause resumes at frame 3, whereas 4 goes back to frame 1. A step from the last
// frame wraps to frame 1 and stays paused. Commands 5 and -1 change neither state nor frame.
std::vector<ActionCase> ActionCases() {
    return {
        {State::Stopped, 0, 0, 1},  {State::Stopped, 1, 1, 1},  {State::Stopped, 2, 0, 1},
        {State::Stopped, 3, 2, 2},  {State::Stopped, 4, 1, 1},  {State::Stopped, 5, 0, 1},
        {State::Playing, 0, 0, 1},  {State::Playing, 1, 1, 2},  {State::Playing, 2, 2, 2},
        {State::Playing, 3, 2, 3},  {State::Playing, 4, 1, 1},  {State::Playing, -1, 1, 2},
        {State::Paused, 0, 0, 1},   {State::Paused, 1, 1, 3},   {State::Paused, 2, 2, 3},
        {State::Paused, 3, 2, 4},   {State::Paused, 4, 1, 1},   {State::Paused, 5, 2, 3},
        {State::PausedOnLast, 3, 2, 1},
        // Inside the deferred-build window a stopping command completes the build first.
        {State::Deferred, 0, 0, 1}, {State::Deferred, 1, 1, 1}, {State::Deferred, 2, 2, 1},
        {State::Deferred, 3, 2, 2}, {State::Deferred, 4, 1, 1}, {State::Deferred, 5, 1, 1},
    };
}

// GoogleTest accepts only letters, digits and underscores in these names, so a negative command is
// spelled out: -1 becomes `minus1`.
INSTANTIATE_TEST_SUITE_P(Playback, ActionTest, ::testing::ValuesIn(ActionCases()), [](const auto& info) {
    const int act = info.param.act;
    return StateName(info.param.state) + "_Action_" + (act < 0 ? "minus" + std::to_string(-act) : std::to_string(act));
});

TEST(Playback, ActionIsIgnoredAtDesignTimeAndWithNothingLoaded) {
    Rig design(6, 4, false);
    ASSERT_TRUE(design.Load(WriteGif(Plain({10, 10, 10}))));
    Rig empty(6, 4);
    // The records are not cleared after the rigs are set up, so the empty timer list and zero
    // repaints also cover the design-time load itself.
    for (Rig* rig : {&design, &empty}) {
        for (int act = 0; act <= 4; ++act) rig->gif.SetAction(act);
        rig->gif.Show();
        EXPECT_EQ(rig->gif.Action(), 0);
        EXPECT_TRUE(rig->form->timerCalls().empty());
        EXPECT_EQ(rig->host.repaintCount(), 0);
    }
    EXPECT_EQ(design.gif.CurrentFrameIndex(), 1);
}

TEST(Playback, ASingleFrameIsNeverPlayed) {
    Rig rig(5, 3);
    ASSERT_TRUE(rig.Load(WriteGif(SingleFrame())));
    rig.gif.SetAction(1);
    EXPECT_EQ(rig.gif.Action(), 0);
    rig.gif.SetAction(4);
    EXPECT_EQ(rig.gif.Action(), 0);
    EXPECT_EQ(rig.form->armedCount(), 0u);
}

// ---- Show and hide ----

TEST(Playback, HidePausesAndShowResumesWithTheFullInterval) {
    Rig rig(6, 4);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(Plain({10, 10, 10}))));
    // Frame 2 has used 50 of its 100 ms when the control is hidden. The 99 + 1 ms split after the
    // show proves that the interval starts afresh instead of running the remaining 50 ms.
    rig.form->advance(150);  // frame 2 since 100 ms
    rig.gif.Hide();
    EXPECT_EQ(rig.gif.Action(), 2);
    rig.form->advance(1000);
    EXPECT_EQ(rig.gif.CurrentFrameIndex(), 2);
    rig.gif.Show();
    EXPECT_EQ(rig.gif.Action(), 1);
    // Arming again while already playing would restart the interval of the current frame, so a
    // second show must make no timer call at all.
    const std::size_t calls = rig.form->timerCalls().size();
    rig.gif.Show();  // already playing: nothing
    EXPECT_EQ(rig.form->timerCalls().size(), calls);
    rig.form->advance(99);
    EXPECT_EQ(rig.gif.CurrentFrameIndex(), 2);
    rig.form->advance(1);
    EXPECT_EQ(rig.gif.CurrentFrameIndex(), 3);
}

// Hiding must not turn a stopped control into a paused one. Showing does not tell the two apart:
// it starts playback from either state.
TEST(Playback, HideWhileStoppedStaysStoppedAndShowStartsPlayback) {
    Rig rig(6, 4);
    rig.gif.SetDelayAnimation(2);
    ASSERT_TRUE(rig.Load(WriteGif(Plain({10, 10, 10}))));
    rig.RunDeferred();
    rig.gif.Hide();
    EXPECT_EQ(rig.gif.Action(), 0);
    rig.gif.Show();
    EXPECT_EQ(rig.gif.Action(), 1);
}

TEST(Playback, ShowInsideTheDeferredWindowChangesNothingAndHideCompletesTheBuild) {
    const GifPlan plan = Plain({10, 10, 10});
    Rig rig(6, 4);
    ASSERT_TRUE(rig.Load(WriteGif(plan)));
    rig.gif.Show();
    EXPECT_TRUE(anigif::ucAniGIFTestPeer::HasPendingBuild(rig.gif));
    // Hiding acts like the pause command: it needs a finished build, so the second pass runs here
    // instead of waiting for its tick, and the control ends up paused on frame 1.
    rig.gif.Hide();
    EXPECT_FALSE(anigif::ucAniGIFTestPeer::HasPendingBuild(rig.gif));
    EXPECT_EQ(rig.gif.Action(), 2);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(StripIndices(rig.gif, k), plan.frames[k - 1].indices) << k;
}

// ---- Two controls, one form ----

TEST(Playback, TwoControlsOnOneFormRunIndependentTimers) {
    auto form = std::make_shared<anigif::platform::HeadlessForm>();
    Rig fast(6, 4, true, form);
    Rig slow(6, 4, true, form);
    fast.gif.SetDelayAnimation(0);
    slow.gif.SetDelayAnimation(0);
    ASSERT_TRUE(fast.Load(WriteGif(Plain({10, 10, 10}))));
    ASSERT_TRUE(slow.Load(WriteGif(Plain({30, 30, 30}))));
    EXPECT_NE(Peer::Entry(fast.gif), Peer::Entry(slow.gif));
    // Six ticks of 100 ms take the fast control through two full loops to frame 1, and two ticks
    // of 300 ms take the slow one to frame 3.
    form->advance(600);
    EXPECT_EQ(fast.gif.CurrentFrameIndex(), 1);  // six ticks
    EXPECT_EQ(slow.gif.CurrentFrameIndex(), 3);  // two ticks
    // Stopping one control must kill only its own timer. The slow one keeps its 300 ms timer and
    // wraps to frame 1 on its third tick.
    fast.gif.SetAction(0);
    form->advance(300);
    EXPECT_EQ(fast.gif.CurrentFrameIndex(), 1);
    EXPECT_EQ(slow.gif.CurrentFrameIndex(), 1);
    EXPECT_FALSE(form->armedInterval(form->window(), IdOf(fast.gif)));
    EXPECT_EQ(form->armedInterval(form->window(), IdOf(slow.gif)), 300u);
}

// ---- Timer routing ----

TEST(TimerRouting, TheTwoFailuresTellTheUserAndReturnNothing) {
    struct Case {
        int32_t callback, thunk;
        const char* text;
    };
    // Callback numbers 1 and 2 exist, and so does thunk 0. A new rig for each case keeps the
    // message box count at exactly one.
    for (const Case c : {Case{1, 1, "nThunkNo doesn't exist."}, Case{3, 0, "Callback address not found."},
                         Case{0, 0, "Callback address not found."}}) {
        Rig rig(6, 4);
        EXPECT_EQ(Peer::Callback(rig.gif, c.callback, c.thunk), nullptr);
        ASSERT_EQ(rig.host.messageBoxes().size(), 1u);
        EXPECT_EQ(rig.host.messageBoxes()[0].text, c.text);
        EXPECT_EQ(rig.host.messageBoxes()[0].flags, anigif::platform::vbCritical);
        EXPECT_EQ(rig.host.messageBoxes()[0].title, "Error in ucAniGIF.cb_Callback");
    }
}

// Asking for another callback redirects the existing entry instead of making a second one, so a
// timer armed with the first pointer stays valid. After a release the route is gone, and the next
// request has to build a new one.
TEST(TimerRouting, RetargetingReturnsTheSameEntryAndFreeThunkReleasesIt) {
    Rig rig(6, 4);
    anigif::platform::TimerTarget* a = Peer::Callback(rig.gif, 2, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Peer::Callback(rig.gif, 1, 0), a);
    EXPECT_TRUE(rig.host.messageBoxes().empty());
    Peer::FreeThunk(rig.gif);
    EXPECT_EQ(Peer::Route(rig.gif), nullptr);
    Peer::FreeThunk(rig.gif);  // a second release finds nothing
    EXPECT_NE(Peer::Callback(rig.gif, 1, 0), nullptr);
}

TEST(TimerRouting, TheDeferredTickAndTheFrameTimerShareOneEntry) {
    Rig rig(6, 4);
    ASSERT_TRUE(rig.Load(WriteGif(Plain({10, 10, 10}))));
    anigif::platform::TimerTarget* deferred = Peer::Entry(rig.gif);
    ASSERT_NE(deferred, nullptr);
    rig.RunDeferred();
    EXPECT_EQ(Peer::Entry(rig.gif), deferred);
    rig.form->advance(100);
    EXPECT_EQ(rig.gif.CurrentFrameIndex(), 2) << "the same entry now runs the frame tick";
}

TEST(TimerRouting, ALoadReleasesTheRouteAndTheNextArmingMakesAFreshOne) {
    Rig rig(6, 4);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(Plain({10, 10}))));
    ASSERT_NE(Peer::Route(rig.gif), nullptr);
    // A single frame needs neither a deferred tick nor a frame timer, so the route released at the
    // start of this load is not replaced.
    ASSERT_TRUE(rig.Load(WriteGif(SingleFrame())));  // never armed
    EXPECT_EQ(Peer::Route(rig.gif), nullptr);
    ASSERT_TRUE(rig.Load(WriteGif(Plain({10, 10}))));
    EXPECT_NE(Peer::Route(rig.gif), nullptr);
}

TEST(TimerRouting, ATickAfterItsTimerWasKilledDoesNothing) {
    Rig rig(6, 4);
    rig.gif.SetDelayAnimation(0);
    ASSERT_TRUE(rig.Load(WriteGif(Plain({10, 10, 10}))));
    rig.gif.SetAction(2);
    const int repaints = rig.host.repaintCount();
    // On Windows, killing a timer does not remove a WM_TIMER message that is already queued, so a
    // tick can still arrive afterwards. Both ticks are called directly to imitate that; neither
    // may move the frame, repaint or arm a timer while paused.
    Peer::FrameTimerTick(rig.gif, rig.form->window(), anigif::platform::WM_TIMER, IdOf(rig.gif), 0);
    Peer::DeferredBuildTick(rig.gif, rig.form->window(), anigif::platform::WM_TIMER, IdOf(rig.gif), 0);
    EXPECT_EQ(rig.gif.CurrentFrameIndex(), 1);
    EXPECT_EQ(rig.gif.Action(), 2);
    EXPECT_EQ(rig.host.repaintCount(), repaints);
    EXPECT_EQ(rig.form->armedCount(), 0u);
}

TEST(TimerRouting, ArmingFailsQuietly) {
    for (const bool noParent : {true, false}) {
        SCOPED_TRACE(noParent ? "no parent window" : "timer refused");
        Rig rig(6, 4);
        rig.gif.SetDelayAnimation(2);
        ASSERT_TRUE(rig.Load(WriteGif(Plain({10, 10, 10}))));
        // The build has to finish before the failure is switched on, so that the refused arming is
        // the one made by the play command and not one made during the load.
        rig.RunDeferred();
        if (noParent)
            rig.host.setParentHwnd(0);
        else
            rig.form->setFailSetTimer(true);
        // A play command that gets no timer must fall back to stopped. Reporting 1 would claim a
        // playback that no tick drives.
        EXPECT_NO_THROW(rig.gif.SetAction(1));
        EXPECT_EQ(rig.gif.Action(), 0);
        EXPECT_EQ(Peer::Entry(rig.gif), nullptr);
        EXPECT_TRUE(rig.host.messageBoxes().empty());
    }
}

// Without the one-shot tick the second pass would never run: the build then
// finishes inside the load.
TEST(TimerRouting, ABuildWhoseTickCannotBeArmedFinishesAtOnce) {
    const GifPlan plan = Plain({10, 10, 10});
    Rig rig(6, 4);
    // Set before the load, so the deferred tick is refused as well as the frame timer. The frames
    // are then complete and the source bytes released when the load returns, but the control stays
    // stopped.
    rig.form->setFailSetTimer(true);
    ASSERT_TRUE(rig.Load(WriteGif(plan)));
    EXPECT_FALSE(anigif::ucAniGIFTestPeer::HasPendingBuild(rig.gif));
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(StripIndices(rig.gif, k), plan.frames[k - 1].indices) << k;
    EXPECT_TRUE(anigif::ucAniGIFTestPeer::SourceBytes(rig.gif).Empty());
    EXPECT_EQ(rig.gif.Action(), 0);
}

}  // namespace
}  // namespace anigif::enginetest
