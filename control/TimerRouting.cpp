// The timer's way back into the player. The platform's timer calls a
// TimerTarget; the control's routing object is that target and forwards each
// tick to the chosen handler of its owner. Built once per control and
// re-targeted in place, released by FreeThunk.

#include "control/TimerRouting.h"

#include <memory>

#include "control/ucAniGIF.h"

namespace anigif {

namespace {
constexpr const char* kCallbackTitle = "Error in ucAniGIF.cb_Callback";
}  // namespace

uint32_t TimerRoute::OnTimer(platform::HWND window, uint32_t message, uintptr_t timerId, uint32_t time) {
    // Nothing of this object is touched after the handler returns: a handler
    // may reload its control, which releases this route.
    ucAniGIF* const owner = owner_;
    switch (handler_) {
    case kFrameTick: return owner->FrameTimerTick(window, message, timerId, time);
    case kDeferredBuild: return owner->DeferredBuildTick(window, message, timerId, time);
    default: return 0;
    }
}

// nArgCount is fixed by the callback's signature (window, message, id, time);
// bDesignGuard has nothing to guard against here: no design environment hosts
// the control's code while it is not running.
platform::TimerTarget* ucAniGIF::cb_Callback(int32_t nCallbackNo, int32_t /*nArgCount*/, int32_t nThunkNo,
                                             ucAniGIF* oOwner, bool /*bDesignGuard*/) {
    if (nThunkNo != 0) {
        site_.MsgBox("nThunkNo doesn't exist.", platform::vbCritical, kCallbackTitle);
        return nullptr;
    }
    ucAniGIF& owner = oOwner != nullptr ? *oOwner : *this;
    if (nCallbackNo != TimerRoute::kFrameTick && nCallbackNo != TimerRoute::kDeferredBuild) {
        site_.MsgBox("Callback address not found.", platform::vbCritical, kCallbackTitle);
        return nullptr;
    }
    if (!thunkMemory) thunkMemory = std::make_unique<TimerRoute>(owner);
    thunkMemory->Retarget(owner, nCallbackNo);
    return thunkMemory.get();
}

void ucAniGIF::FreeThunk() {
    if (timerEntry == thunkMemory.get()) timerEntry = nullptr;
    thunkMemory.reset();
}

}  // namespace anigif
