// Window timers on the headless form's virtual clock.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "platform/headless/HeadlessHost.h"

namespace {

using namespace anigif::platform;

// One firing as the callback saw it: (window, message, id, time).
using Tick = std::tuple<HWND, uint32_t, uintptr_t, uint32_t>;

// A callback object that records its ticks and can run a step inside them.
class Recorder : public TimerTarget {
public:
    // Held by reference, so two recorders can share one log and their ticks appear in the order
    // they fired. The vector must outlive the recorder.
    explicit Recorder(std::vector<Tick>& log) : log_(log) {}
    // Runs after the tick has been logged, so a step that kills the timer or throws still leaves
    // its tick in the log. Left empty, the callback only records.
    std::function<void(HWND, uintptr_t)> inside;
    uint32_t OnTimer(HWND window, uint32_t message, uintptr_t id, uint32_t time) override {
        log_.emplace_back(window, message, id, time);
        if (inside) inside(window, id);
        return 0;
    }

private:
    std::vector<Tick>& log_;
};

// The timers are keyed by this number together with the id. No window is created for it here.
constexpr HWND kWin = 0x1234;

TEST(HeadlessTimers, FireInVirtualTimeWithTheFourValues) {
    HeadlessForm form;
    std::vector<Tick> ticks;
    Recorder r(ticks);
    // With a window and an id given, the return value is that same id. Zero is kept for failure.
    EXPECT_EQ(form.SetTimer(kWin, 7, 100, &r), 7u);
    // One unit short of the interval, so the next advance by 1 lands exactly on the due time and
    // must fire.
    form.advance(99);
    EXPECT_TRUE(ticks.empty());
    form.advance(1);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0], Tick(kWin, WM_TIMER, 7, 100));
    form.advance(250);  // a window timer keeps running: 200 and 300
    EXPECT_EQ(ticks, (std::vector<Tick>{{kWin, WM_TIMER, 7, 100}, {kWin, WM_TIMER, 7, 200}, {kWin, WM_TIMER, 7, 300}}));
    EXPECT_EQ(form.now(), 350u);
    // Counted from the last firing and not from the present time: 300 + 100 = 400, while the clock
    // stands at 350.
    EXPECT_EQ(form.dueTime(kWin, 7), 400u);
}

TEST(HeadlessTimers, SettingTheSameKeyReplacesTheTimer) {
    HeadlessForm form;
    std::vector<Tick> ticks;
    Recorder a(ticks), b(ticks);
    form.SetTimer(kWin, 7, 100, &a);
    form.advance(50);
    form.SetTimer(kWin, 7, 30, &b);  // due at 80 now, no longer at 100
    EXPECT_EQ(form.armedCount(), 1u);
    EXPECT_EQ(form.armedInterval(kWin, 7), 30u);
    form.advance(60);
    // The new timer counts from when it was set: 50 + 30 = 80, then 110. The second tick falls
    // exactly on the end of the advance, 50 + 60, so the end is included.
    EXPECT_EQ(ticks, (std::vector<Tick>{{kWin, WM_TIMER, 7, 80}, {kWin, WM_TIMER, 7, 110}}));
}

TEST(HeadlessTimers, KillStopsOnlyItsOwnKey) {
    HeadlessForm form;
    std::vector<Tick> ticks;
    Recorder r(ticks);
    form.SetTimer(kWin, 1, 20, &r);
    form.SetTimer(kWin, 2, 20, &r);
    form.SetTimer(kWin + 1, 1, 20, &r);  // same id on another window: another timer
    EXPECT_TRUE(form.KillTimer(kWin, 1));
    EXPECT_FALSE(form.KillTimer(kWin, 1)) << "nothing left to kill";
    EXPECT_FALSE(form.KillTimer(kWin, 99));
    form.advance(20);
    EXPECT_EQ(ticks, (std::vector<Tick>{{kWin, WM_TIMER, 2, 20}, {kWin + 1, WM_TIMER, 1, 20}}));
}

TEST(HeadlessTimers, FireInTimeOrderAndTiesInSetOrder) {
    HeadlessForm form;
    std::vector<Tick> ticks;
    Recorder r(ticks);
    // C is set before B so that sorting by id would give a different result. At 60 all three are
    // due together, and A leads because it was set first, although its interval is longer.
    form.SetTimer(kWin, 'A', 30, &r);
    form.SetTimer(kWin, 'C', 20, &r);
    form.SetTimer(kWin, 'B', 20, &r);
    form.advance(60);
    std::vector<std::pair<uintptr_t, uint32_t>> order;
    for (const Tick& t : ticks) order.emplace_back(std::get<2>(t), std::get<3>(t));
    EXPECT_EQ(order, (std::vector<std::pair<uintptr_t, uint32_t>>{
                         {'C', 20}, {'B', 20}, {'A', 30}, {'C', 40}, {'B', 40}, {'A', 60}, {'C', 60}, {'B', 60}}));
}

TEST(HeadlessTimers, ReArmedInItsCallbackCountsFromTheFiring) {
    HeadlessForm form;
    std::vector<Tick> ticks;
    Recorder r(ticks);
    // What a frame tick does: kill, then set again with the next frame's delay.
    std::vector<uint32_t> delays = {50, 70, 0};
    // Picks the delay for the current firing. The list covers exactly three firings, and its
    // closing 0 means the timer is not set again, so the index is never used beyond the end.
    std::size_t next = 0;
    r.inside = [&](HWND w, uintptr_t id) {
        form.KillTimer(w, id);
        // During the callback the clock must stand at the firing time, not at the end of the
        // advance. The single advance to 1000 then gives 20, 20 + 50 = 70 and 70 + 70 = 140.
        if (delays[next] != 0) form.SetTimer(w, id, delays[next], &r);
        ++next;
    };
    form.SetTimer(kWin, 9, 20, &r);
    form.advance(1000);
    std::vector<uint32_t> times;
    for (const Tick& t : ticks) times.push_back(std::get<3>(t));
    EXPECT_EQ(times, (std::vector<uint32_t>{20, 70, 140}));
    EXPECT_EQ(form.armedCount(), 0u);
}

TEST(HeadlessTimers, KillingInsideACallbackWorksForItselfAndForOthersDueAtOnce) {
    HeadlessForm form;
    std::vector<Tick> ticks;
    Recorder first(ticks), second(ticks);
    first.inside = [&](HWND w, uintptr_t id) {
        form.KillTimer(w, id);
        form.KillTimer(w, 2);  // due at the same moment, must not fire any more
    };
    // Set first, so it wins the tie at 10 and can kill timer 2 before that one has had its turn. A
    // list of due timers fixed beforehand would still fire timer 2.
    form.SetTimer(kWin, 1, 10, &first);
    form.SetTimer(kWin, 2, 10, &second);
    // Runs far past 10, so that a killed timer which was armed again by mistake would show up as a
    // later tick.
    form.advance(100);
    EXPECT_EQ(ticks, (std::vector<Tick>{{kWin, WM_TIMER, 1, 10}}));
}

TEST(HeadlessTimers, CanBeMadeToFail) {
    HeadlessForm form;
    std::vector<Tick> ticks;
    Recorder r(ticks);
    form.setFailSetTimer(true);
    EXPECT_EQ(form.SetTimer(kWin, 5, 10, &r), 0u);
    EXPECT_EQ(form.armedCount(), 0u);
    form.advance(100);
    EXPECT_TRUE(ticks.empty());
    // A failed attempt is still recorded, with result 0, although it arms nothing.
    ASSERT_EQ(form.timerCalls().size(), 1u);
    EXPECT_EQ(form.timerCalls()[0].result, 0u);
    form.setFailSetTimer(false);
    EXPECT_EQ(form.SetTimer(kWin, 5, 10, &r), 5u);
}

TEST(HeadlessTimers, RecordsEverySetAndKillWithItsTime) {
    HeadlessForm form;
    std::vector<Tick> ticks;
    Recorder r(ticks);
    form.SetTimer(kWin, 3, 60000, &r);
    form.KillTimer(kWin, 3);
    form.advance(5);
    form.SetTimer(kWin, 3, 40, &r);
    // Calls are listed oldest first. The third carries time 5 because the clock moved by 5 between
    // the kill and the second set.
    const auto& calls = form.timerCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, HeadlessForm::TimerCall::Set);
    EXPECT_EQ(calls[0].interval, 60000u);
    EXPECT_EQ(calls[1].kind, HeadlessForm::TimerCall::Kill);
    EXPECT_EQ(calls[1].result, 1u);
    EXPECT_EQ(calls[2].at, 5u);
    EXPECT_EQ(calls[2].interval, 40u);
}

TEST(HeadlessTimers, ShortIntervalsAreClampedToTheMinimum) {
    HeadlessForm form;
    std::vector<Tick> ticks;
    Recorder r(ticks);
    form.SetTimer(kWin, 1, 0, &r);
    // The stored interval is already the raised one, so an asked-for 0 cannot make a timer that is
    // due again at the same moment without end.
    EXPECT_EQ(form.armedInterval(kWin, 1), HeadlessForm::kMinInterval);
    form.advance(35);
    EXPECT_EQ(ticks.size(), 3u);  // 10, 20, 30
}

TEST(HeadlessTimers, AdvancingFromACallbackIsRefused) {
    HeadlessForm form;
    std::vector<Tick> ticks;
    Recorder r(ticks);
    r.inside = [&](HWND, uintptr_t) { form.advance(10); };
    form.SetTimer(kWin, 1, 10, &r);
    // The inner advance throws inside the callback, and the exception travels through the outer
    // advance to the test. The tick was logged before that, so it counts as the first of the two
    // expected below.
    EXPECT_THROW(form.advance(10), std::logic_error);
    r.inside = nullptr;
    form.advance(10);  // the form is usable afterwards
    EXPECT_EQ(ticks.size(), 2u);
}

TEST(HeadlessTimers, TwoControlsOnOneFormRunIndependentTimersOnOneClock) {
    // Both hosts hold the same form, and with it one clock and one set of timers. Hence equal
    // window handles, and ids that must differ between the controls.
    auto form = std::make_shared<HeadlessForm>();
    HeadlessHost first(form, 10, 10), second(form, 10, 10);
    ASSERT_NE(first.ParentHwnd(), 0u);
    EXPECT_EQ(first.ParentHwnd(), second.ParentHwnd());
    std::vector<Tick> ticks;
    Recorder a(ticks), b(ticks);
    // Each control keys its timer by its own identifier on the shared window.
    const HWND w = first.ParentHwnd();
    first.SetTimer(w, 0xA000, 30, &a);
    second.SetTimer(w, 0xB000, 20, &b);
    // Timers are set through the hosts but time moves through the form, so one advance drives both
    // controls.
    form->advance(60);
    std::vector<std::pair<uintptr_t, uint32_t>> order;
    for (const Tick& t : ticks) order.emplace_back(std::get<2>(t), std::get<3>(t));
    EXPECT_EQ(order, (std::vector<std::pair<uintptr_t, uint32_t>>{
                         {0xB000, 20}, {0xA000, 30}, {0xB000, 40}, {0xA000, 60}, {0xB000, 60}}));
    second.KillTimer(w, 0xB000);
    EXPECT_EQ(form->armedInterval(w, 0xA000), 30u);
    // A key with no armed timer yields an empty result that tests as false.
    EXPECT_FALSE(form->armedInterval(w, 0xB000));

    HeadlessHost elsewhere(10, 10);  // a host of its own form
    EXPECT_NE(elsewhere.ParentHwnd(), w);
}

TEST(HeadlessTimers, WithoutWindowOrIdAFreshIdIsGiven) {
    HeadlessForm form;
    std::vector<Tick> ticks;
    Recorder r(ticks);
    // Both calls pass zeros, yet the second must not replace the first: with no window and no id
    // there is no key to match.
    const uintptr_t one = form.SetTimer(0, 0, 10, &r);
    const uintptr_t two = form.SetTimer(0, 0, 10, &r);
    EXPECT_NE(one, 0u);
    EXPECT_NE(one, two);
    // Passing back an id handed out earlier does name a timer. Its interval is replaced and the
    // count stays at 2.
    EXPECT_EQ(form.SetTimer(0, one, 20, &r), one) << "an existing id is replaced";
    EXPECT_EQ(form.armedCount(), 2u);
}

}  // namespace
