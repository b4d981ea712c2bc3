// Making the animation move: one window timer per control (identified by the
// control's address on the form's window), the frame tick, the one-shot tick
// of the deferred build, the Action commands and the timing properties.

#include <cstdlib>
#include <exception>
#include <limits>

#include "control/TimerRouting.h"
#include "control/ucAniGIF.h"
#include "base/Checked.h"

namespace anigif {

namespace {

constexpr uint32_t kTrialInterval = 60000;     // only proves that a timer can be set
constexpr uint32_t kDeferredBuildDelay = 20;   // time for frame 1 to be painted first

}  // namespace

bool ucAniGIF::SetPlayback(int32_t mode) {
    ++playbackEpoch;
    if (mode == kPlaybackStop) {
        if (site_.UserMode()) site_.KillTimer(parentWindow, TimerId());
        playState = kActionStop;
        timerEntry = nullptr;
        return false;
    }
    if (mode != kPlaybackFrames && mode != kPlaybackDeferredBuild) return false;
    if (playState == kActionPlay) return false;
    playState = kActionStop;
    if (currentFrame == 0 || !site_.UserMode()) return false;
    if (FrameTable.UBound() <= 1 && mode == kPlaybackFrames) return false;  // a single frame is never played

    // Arming must not fail loudly: a step that raises simply has no effect.
    platform::TimerTarget* entry = nullptr;
    IgnoreErrors([&] { entry = cb_Callback(mode, 4, 0, nullptr, true); });
    if (entry == nullptr) return false;
    IgnoreErrors([&] { parentWindow = site_.ParentHwnd(); });
    if (parentWindow == 0) return false;
    uintptr_t trial = 0;
    IgnoreErrors([&] { trial = site_.SetTimer(parentWindow, TimerId(), kTrialInterval, entry); });
    if (trial == 0) return false;
    IgnoreErrors([&] { site_.KillTimer(parentWindow, TimerId()); });
    IgnoreErrors([&] {
        const uint32_t interval =
            mode == kPlaybackDeferredBuild ? kDeferredBuildDelay : static_cast<uint32_t>(FrameInterval(currentFrame));
        site_.SetTimer(parentWindow, TimerId(), interval, entry);
    });
    timerEntry = entry;
    playState = kActionPlay;
    return true;
}

int32_t ucAniGIF::FrameInterval(int32_t frame) const {
    const int32_t delay = FrameTable(frame).delay;
    return delay >= minFrameDelay ? delay : minFrameDelay;
}

uint32_t ucAniGIF::FrameTimerTick(platform::HWND window, uint32_t /*message*/, uintptr_t timerId,
                                  uint32_t /*time*/) {
    // A tick already on its way when the timer was killed belongs to no
    // playback any more.
    if (playState != kActionPlay || timerEntry == nullptr || currentFrame == 0) return 0;
    platform::TimerTarget* const entry = timerEntry;
    const int32_t n = static_cast<int32_t>(FrameTable.UBound());

    site_.KillTimer(parentWindow, timerId);
    bool wrapped = false;
    ++currentFrame;
    if (currentFrame > n) {
        currentFrame = 1;
        wrapped = true;
    }
    bool again = true;
    if (n == 1) {
        loopsDone = 1;
        playState = kActionStop;
        again = false;
    } else if (wrapped && imageInfo.loops != 0) {
        // Counted up to the 16-bit limit and held there: a loop count that can
        // no longer be met (lowered below the count, or above 32767) plays on
        // instead of overflowing inside the tick.
        if (loopsDone < std::numeric_limits<int16_t>::max()) ++loopsDone;
        if (loopsDone == imageInfo.loops) {
            playState = kActionStop;
            loopsDone = 0;
            again = false;
        }
    }
    if (!again) timerEntry = nullptr;

    // The repaint reaches the container's handlers, and one of them may stop,
    // restart or reload this player (which releases the routing entry); the
    // tick then has no playback left to re-arm.
    const uint32_t epoch = playbackEpoch;
    PresentFrameChange();
    if (again && epoch != playbackEpoch) return 0;
    if (again) {
        site_.SetTimer(window, timerId, static_cast<uint32_t>(FrameInterval(currentFrame)), entry);
    } else {
        // Last: a handler may reload or even end this control.
        platform::EventArgs args;
        site_.RaiseEvent(platform::kEvLoopsEnded, args);
    }
    return 0;
}

// The second pass starts with one slice. An animation that one slice builds
// whole is finished here and starts playing, as if built in one go; a larger
// one starts playing now, as it would have after the pass, and builds the
// rest in slices between its ticks, so that no step holds the thread long.
uint32_t ucAniGIF::DeferredBuildTick(platform::HWND /*window*/, uint32_t /*message*/, uintptr_t /*timerId*/,
                                     uint32_t /*time*/) {
    if (playState != kActionPlay || timerEntry == nullptr || !HasPendingBuild()) return 0;
    // A stream still being read from its file waits for its last bytes: the
    // tick comes again rather than read them all now.
    if (!GifBytes.Arrived()) return 0;
    SetPlayback(kPlaybackStop);
    try {
        if (!CompleteTable()) {
            FailDeferredBuild();
            return 0;
        }
        if (BuildNextFrames(false)) {
            FinishBuild(true, true);
            return 0;
        }
    } catch (const std::exception&) {
        FailDeferredBuild();
        return 0;
    }
    buildSlicing = true;
    if ((delayMode & kDelayHold) == 0) SetPlayback(kPlaybackFrames);
    ArmBuildSlice();
    return 0;
}

void ucAniGIF::ArmBuildSlice() {
    // Due at once: the host runs it as soon as what is pending before it has run.
    if (site_.SetTimer(parentWindow, SliceTimerId(), 0, &sliceTarget) == 0) CompleteDeferredBuild();
}

void ucAniGIF::BuildSliceTick() {
    if (!buildSlicing || !HasPendingBuild() || currentFrame == 0) return;
    site_.KillTimer(parentWindow, SliceTimerId());
    try {
        if (BuildNextFrames(false)) {
            FinishBuild(true, false);
            return;
        }
    } catch (const std::exception&) {
        FailDeferredBuild();
        return;
    }
    ArmBuildSlice();
}

void ucAniGIF::CompleteDeferredBuild() {
    if (!HasPendingBuild() || currentFrame == 0) return;
    if (buildSlicing) {
        // Playing (or held) already: the rest of the frames now, and the
        // playback stays as it is.
        try {
            BuildNextFrames(true);
            FinishBuild(true, false);
        } catch (const std::exception&) {
            FailDeferredBuild();
        }
        return;
    }
    SetPlayback(kPlaybackStop);
    bool firstPass = false;
    if (!BuildFrames(firstPass)) FailDeferredBuild();
}

void ucAniGIF::FailDeferredBuild() {
    // The same end as a load whose build fails, shown at once, and the reason
    // kept for the host as a failed load keeps it.
    if (loadFailure == kLoadOk) NoteFailure(kLoadBuildFailed);
    GifBytes.Erase();
    ClearAnimation();
    RepaintAll();
}

int32_t ucAniGIF::Action() const { return playState; }

void ucAniGIF::SetAction(int32_t Act) {
    if (currentFrame == 0 || !site_.UserMode() || Act < kActionStop || Act > kActionRestart) return;
    // A command that stops the timer inside the deferred-build window would
    // cancel the build and leave frames 2..n empty; finish it first.
    if (Act != kActionPlay) {
        CompleteDeferredBuild();
        if (currentFrame == 0) return;
    }
    const int32_t n = static_cast<int32_t>(FrameTable.UBound());
    switch (Act) {
    case kActionStop:
        SetPlayback(kPlaybackStop);
        loopsDone = 0;
        currentFrame = 1;
        RepaintAll();
        break;
    case kActionPlay:
        SetPlayback(kPlaybackFrames);
        break;
    case kActionPause:
        if (playState != kActionStop) {
            SetPlayback(kPlaybackStop);
            playState = kActionPause;
        }
        break;
    case kActionStep:
        SetPlayback(kPlaybackStop);
        currentFrame = currentFrame + 1 > n ? 1 : currentFrame + 1;
        playState = kActionPause;
        RepaintAll();
        break;
    case kActionRestart:
        SetPlayback(kPlaybackStop);
        loopsDone = 0;
        currentFrame = 1;
        RepaintAll();
        SetPlayback(kPlaybackFrames);
        break;
    }
}

int32_t ucAniGIF::MinFrameDelay() const { return minFrameDelay; }

void ucAniGIF::SetMinFrameDelay(int32_t Delay) {
    const int32_t clamped = Delay < 10 ? 10 : (Delay > 32700 ? 32700 : Delay);
    if (clamped == minFrameDelay) return;
    minFrameDelay = CheckedNarrow<int16_t>(clamped);
    site_.PropertyChanged("Delay");
}

int32_t ucAniGIF::Loops() const {
    WholeTable();
    return imageInfo.loops;
}

void ucAniGIF::SetLoops(int32_t Count) {
    WholeTable();  // a loop block further on must not overwrite the count set here
    if (Count == imageInfo.loops) return;
    if (Count == std::numeric_limits<int32_t>::min()) RaiseOverflow();
    imageInfo.loops = std::abs(Count);
    site_.PropertyChanged("Loops");
}

int32_t ucAniGIF::LoopsRemaining() const {
    WholeTable();
    if (currentFrame == 0) return -1;
    if (imageInfo.loops == 0) return 0;
    return Sub32(imageInfo.loops, loopsDone);
}

int32_t ucAniGIF::DelayAnimation() const { return delayMode; }

void ucAniGIF::SetDelayAnimation(int32_t Mode) {
    if (Mode < kDelayOff || Mode > kDelayBuildHold || Mode == delayMode) return;
    delayMode = Mode;
    site_.PropertyChanged("DelayAnimation");
}

void ucAniGIF::Show() { SetPlayback(kPlaybackFrames); }

void ucAniGIF::Hide() { SetAction(kActionPause); }

}  // namespace anigif
