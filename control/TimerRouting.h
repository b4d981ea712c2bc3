#pragma once
// The routing object between a window timer and one player instance. A timer
// callback gets only (window, message, id, time); this object remembers which
// control and which of its two tick handlers the next tick belongs to, so the
// timer can be given a plain TimerTarget*. One object per control, re-targeted
// in place, so the frame timer armed after the deferred-build tick reuses the
// same entry.

#include <cstdint>

#include "control/ucAniGIF.h"
#include "platform/Host.h"

namespace anigif {

class TimerRoute final : public platform::TimerTarget {
public:
    // Handler numbers, the same as the playback modes that arm them.
    static constexpr int32_t kFrameTick = kPlaybackFrames;
    static constexpr int32_t kDeferredBuild = kPlaybackDeferredBuild;

    explicit TimerRoute(ucAniGIF& owner) : owner_(&owner) {}

    void Retarget(ucAniGIF& owner, int32_t handler) {
        owner_ = &owner;
        handler_ = handler;
    }
    int32_t Handler() const { return handler_; }

    uint32_t OnTimer(platform::HWND window, uint32_t message, uintptr_t timerId, uint32_t time) override;

private:
    ucAniGIF* owner_;
    int32_t handler_ = 0;
};

}  // namespace anigif
