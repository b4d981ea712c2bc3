#pragma once
// A player in a headless host of its own, as the tests, benchmarks and fuzzers
// run it, and the byte array a container hands to LoadAnimatedGIF_Array.
// Header only: whoever includes it links the control and the headless host.

#include <cstdint>
#include <memory>
#include <vector>

#include "control/ucAniGIF.h"
#include "platform/headless/HeadlessHost.h"

namespace anigif::support {

// The bytes as a one-dimensional array with lower bound `lbound`.
inline platform::ByteArray ArrayOf(const std::vector<uint8_t>& bytes, long lbound = 1) {
    return platform::ByteArray{lbound, {static_cast<long>(bytes.size())}, bytes};
}

// The host is made first and the player attached to it; the player is
// detached and destroyed before the host, as a container does.
template <typename Player = ucAniGIF>
struct HostedPlayer {
    explicit HostedPlayer(int width = 64, int height = 64, bool runTime = true) : host(width, height) {
        host.setUserMode(runTime);
        player = std::make_unique<Player>(host);
        host.attach(*player);
    }
    ~HostedPlayer() {
        host.detach();
        player.reset();
    }
    HostedPlayer(const HostedPlayer&) = delete;
    HostedPlayer& operator=(const HostedPlayer&) = delete;

    bool Load(const std::vector<uint8_t>& bytes) { return player->LoadAnimatedGIF_Array(ArrayOf(bytes)); }

    platform::HeadlessHost host;
    std::unique_ptr<Player> player;
};

}  // namespace anigif::support
