/*
 * Plays one animation through two players, one over black and one over white, and rebuilds each
 * shown frame's RGBA from the pair of surfaces. Play parses the bytes for the picture size, loads
 * both lanes, lets a pending build finish, then captures from frame 1 on. Between frames
 * AdvanceToNextTick moves both virtual clocks by the same amount, so Recover compares surfaces
 * from the same moment. A failed load or lanes that fall out of step end the capture early.
 */
#include "tests/conformance/PlayerCapture.h"

#include <algorithm>
#include <memory>

#include "control/ucAniGIF.h"
#include "gif/GifParser.h"
#include "platform/headless/HeadlessHost.h"

namespace conformance {

namespace {

struct Lane {
    Lane(int w, int h, platform::COLORREF background)
        : host(w, h, background), player(std::make_unique<anigif::ucAniGIF>(host)) {
        host.attach(*player);
    }
    // The host lets go of the player before the player is destroyed, and the host itself goes
    // last.
    ~Lane() {
        host.detach();
        player.reset();
    }
    std::optional<uint64_t> NextDue() {
        const auto& calls = host.form().timerCalls();
        if (calls.empty()) return std::nullopt;
        return host.form().dueTime(calls.back().window, calls.back().id);
    }
    std::optional<uint32_t> LastInterval() {
        const auto& calls = host.form().timerCalls();
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->kind == platform::HeadlessForm::TimerCall::Set) return it->interval;
        return std::nullopt;
    }
    platform::HeadlessHost host;
    std::unique_ptr<anigif::ucAniGIF> player;
};

// Returns false, with both clocks untouched, when black has no tick due or white's is due at
// another time.
bool AdvanceToNextTick(Lane& black, Lane& white) {
    const auto due = black.NextDue();
    if (!due || white.NextDue() != due) return false;
    const uint64_t step = *due - black.host.form().now();
    black.host.form().advance(step);
    white.host.form().advance(step);
    return true;
}

// The widest white-minus-black gap of the three channels gives alpha for the whole pixel. With
// black 100 and white 227 the gap is 127, alpha is 128 and the colour is (100 * 255 + 64) / 128 =
// 199.
std::vector<uint8_t> Recover(const platform::HeadlessHost& black, const platform::HeadlessHost& white) {
    const std::vector<uint8_t> b = black.surfaceRGBA();
    const std::vector<uint8_t> w = white.surfaceRGBA();
    std::vector<uint8_t> out(b.size());
    for (std::size_t i = 0; i + 3 < b.size(); i += 4) {
        int spread = 0;
        for (int c = 0; c < 3; ++c) spread = std::max(spread, w[i + c] - b[i + c]);
        const int a = 255 - std::clamp(spread, 0, 255);
        // Alpha 0 has no colour to recover and would divide by zero; min keeps rounding or uneven
        // channels within a byte.
        for (int c = 0; c < 3; ++c)
            out[i + c] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255, (b[i + c] * 255 + a / 2) / a));
        out[i + 3] = static_cast<uint8_t>(a);
    }
    return out;
}

}  // namespace

int MaxSide() { return platform::HeadlessHost::kMaxSurfaceSide; }

Playback Play(const std::vector<uint8_t>& gif, int32_t stretch) {
    Playback result;
    {
        anigif::GifState probe;
        probe.GifBytes.Assign(1, gif);
        anigif::BuildPowersOfTwo(probe);
        if (anigif::ParseGif(probe) != 0) {
            result.imageWidth = probe.imageInfo.width;
            result.imageHeight = probe.imageInfo.height;
        }
    }
    // A failed parse leaves the size at 0, which still becomes a 1 x 1 surface.
    result.width = std::clamp(result.imageWidth, 1, MaxSide());
    result.height = std::clamp(result.imageHeight, 1, MaxSide());

    Lane black(result.width, result.height, 0x000000);
    Lane white(result.width, result.height, 0xFFFFFF);
    const platform::ByteArray array{1, {static_cast<long>(gif.size())}, gif};
    for (Lane* lane : {&black, &white}) {
        lane->player->SetStretch(stretch);
        result.loaded = lane->player->LoadAnimatedGIF_Array(array);
        if (!result.loaded) return result;
        lane->player->Show();
        lane->host.Refresh();
    }
    while (black.player->HasPendingBuild() && AdvanceToNextTick(black, white)) {
    }
    // The player sizes its surface to the image for Stretch 4 (and 1, 3).
    result.width = black.host.surfaceWidth();
    result.height = black.host.surfaceHeight();
    if (result.width != white.host.surfaceWidth() || result.height != white.host.surfaceHeight()) {
        result.problem = "the two players' surfaces differ";
        return result;
    }
    result.loops = black.player->Loops();
    result.records = black.player->Frames().Vector();

    const int32_t n = black.player->FrameCount();
    for (int32_t k = 1; k <= n; ++k) {
        // Frame 1 is already up after the load, so only later frames need a tick.
        if (k > 1 && !AdvanceToNextTick(black, white)) {
            result.problem = "playback stopped before frame " + std::to_string(k);
            break;
        }
        if (black.player->CurrentFrameIndex() != k || white.player->CurrentFrameIndex() != k) {
            result.problem = "playback skipped frame " + std::to_string(k);
            break;
        }
        if (black.host.surfaceWidth() != result.width || black.host.surfaceHeight() != result.height) {
            result.problem = "the surface changed size during playback";
            break;
        }
        ShownFrame shown;
        shown.frame = k;
        shown.rgba = Recover(black.host, white.host);
        // The newest Set call holds this frame's interval only while a tick is due; otherwise it
        // would be left over from an earlier frame.
        if (black.NextDue()) shown.interval = black.LastInterval();
        result.shown.push_back(std::move(shown));
    }
    return result;
}

}  // namespace conformance
