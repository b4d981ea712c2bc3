#include "tools/capture/PlayerCapture.h"

#include <algorithm>
#include <memory>

#include "control/ucAniGIF.h"
#include "control/ucAniGIFTestPeer.h"
#include "gif/GifParser.h"
#include "platform/headless/HeadlessHost.h"

namespace anigif::capture {

namespace {

// One player on its own host and form; the black and the white lane get the
// same calls in the same order.
struct Lane {
    Lane(int w, int h, anigif::platform::COLORREF background)
        : host(w, h, background), player(std::make_unique<ucAniGIF>(host)) {
        host.attach(*player);
    }
    ~Lane() {
        host.detach();
        player.reset();  // before its host, which it may still call
    }
    // The player's frame timer (the deferred build's tick comes on it too).
    std::optional<uint64_t> NextDue() {
        const auto& calls = host.form().timerCalls();
        const uintptr_t id = anigif::ucAniGIFTestPeer::FrameTimerId(*player);
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->id == id) return host.form().dueTime(it->window, id);
        return std::nullopt;
    }
    // The interval the player last set on its frame timer: after a tick, the
    // one of the frame it has just shown.
    std::optional<uint32_t> LastInterval() {
        const auto& calls = host.form().timerCalls();
        const uintptr_t id = anigif::ucAniGIFTestPeer::FrameTimerId(*player);
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->kind == anigif::platform::HeadlessForm::TimerCall::Set && it->id == id) return it->interval;
        return std::nullopt;
    }
    anigif::platform::HeadlessHost host;
    std::unique_ptr<ucAniGIF> player;
};

// Both lanes' clocks forward to the next timer of the black lane; false when
// none is armed or the lanes disagree on it.
bool AdvanceToNextTick(Lane& black, Lane& white) {
    const auto due = black.NextDue();
    if (!due || white.NextDue() != due) return false;
    const uint64_t step = *due - black.host.form().now();
    black.host.form().advance(step);
    white.host.form().advance(step);
    return true;
}

// Straight from the two surfaces (blue, green, red, reserved per pixel, rows
// top-down, the same size) into `out`, whose storage is kept from frame to frame.
void RecoverRGBA(const anigif::platform::HeadlessHost& black, const anigif::platform::HeadlessHost& white, std::vector<uint8_t>& out) {
    const std::size_t pixels = static_cast<std::size_t>(black.surfaceWidth()) * black.surfaceHeight();
    out.resize(pixels * 4);
    const uint8_t* b = black.surfaceBits();
    const uint8_t* w = white.surfaceBits();
    if (b == nullptr || w == nullptr) return;
    for (std::size_t i = 0; i < pixels; ++i) {
        const uint8_t* pb = b + 4 * i;
        const uint8_t* pw = w + 4 * i;
        uint8_t* o = &out[4 * i];
        if (pb[0] == pw[0] && pb[1] == pw[1] && pb[2] == pw[2]) {  // opaque: the colour as it is
            o[0] = pb[2], o[1] = pb[1], o[2] = pb[0], o[3] = 255;
            continue;
        }
        int spread = 0;
        for (int c = 0; c < 3; ++c) spread = std::max(spread, pw[c] - pb[c]);
        const int a = 255 - std::clamp(spread, 0, 255);
        for (int c = 0; c < 3; ++c)  // red, green, blue from the surface's blue, green, red
            o[c] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255, (pb[2 - c] * 255 + a / 2) / a));
        o[3] = static_cast<uint8_t>(a);
    }
}

}  // namespace

int MaxSide() { return anigif::platform::HeadlessHost::kMaxSurfaceSide; }

std::optional<std::pair<int, int>> AnimationSize(const std::vector<uint8_t>& gif) {
    GifState probe;
    probe.GifBytes.Assign(1, gif);
    BuildPowersOfTwo(probe);
    if (ParseGif(probe) == 0) return std::nullopt;
    return std::pair<int, int>{probe.imageInfo.width, probe.imageInfo.height};
}

Playback Play(const std::vector<uint8_t>& gif, const Options& options) {
    Playback kept;
    Playback played = Play(gif, options, [&kept](const ShownFrame& shown) {
        kept.shown.push_back(shown);
        return std::string();
    });
    played.shown = std::move(kept.shown);
    return played;
}

Playback Play(const std::vector<uint8_t>& gif, const Options& options, const FrameSink& sink) {
    Playback result;
    if (const auto measured = AnimationSize(gif)) {
        result.imageWidth = measured->first;
        result.imageHeight = measured->second;
    }
    const std::pair<int, int> size =
        options.size.value_or(std::pair<int, int>{std::clamp(result.imageWidth, 1, MaxSide()),
                                                  std::clamp(result.imageHeight, 1, MaxSide())});

    Lane black(size.first, size.second, 0x000000);
    Lane white(size.first, size.second, 0xFFFFFF);
    const anigif::platform::ByteArray array{1, {static_cast<long>(gif.size())}, gif};
    for (Lane* lane : {&black, &white}) {
        if (options.stretch) lane->player->SetStretch(*options.stretch);
        if (options.mirror) lane->player->SetMirrored(*options.mirror);
        result.loaded = lane->player->LoadAnimatedGIF_Array(array);
        if (!result.loaded) return result;
    }
    // The host shows the control and paints it: frame 1.
    for (Lane* lane : {&black, &white}) {
        lane->player->Show();
        lane->host.Refresh();
    }
    // Frames 2..n are built about 20 ms after frame 1 is shown; playback starts then.
    // What one slice does not build is built at once: every frame is there to be shown.
    while (anigif::ucAniGIFTestPeer::HasPendingBuild(*black.player) &&
           !anigif::ucAniGIFTestPeer::BuildsInSlices(*black.player) && AdvanceToNextTick(black, white)) {
    }
    for (Lane* lane : {&black, &white}) anigif::ucAniGIFTestPeer::CompleteDeferredBuild(*lane->player);
    // The player may have sized its surface to the image (Stretch 1, 3, 4).
    result.width = black.host.surfaceWidth();
    result.height = black.host.surfaceHeight();
    result.loops = black.player->Loops();
    result.records = anigif::ucAniGIFTestPeer::Frames(*black.player).Vector();

    const int32_t n = black.player->FrameCount();
    ShownFrame shown;  // its pixel storage serves every frame in turn
    for (int32_t k = 1; k <= n; ++k) {
        if (k > 1 && !AdvanceToNextTick(black, white)) {
            result.stopped = true;
            break;
        }
        if (black.player->CurrentFrameIndex() != k || white.player->CurrentFrameIndex() != k) {
            result.problem = "playback left frame " + std::to_string(k) + " out";
            break;
        }
        shown.frame = k;
        shown.width = black.host.surfaceWidth();
        shown.height = black.host.surfaceHeight();
        if (shown.width != white.host.surfaceWidth() || shown.height != white.host.surfaceHeight()) {
            result.problem = "the two players' surfaces differ";
            break;
        }
        RecoverRGBA(black.host, white.host, shown.rgba);
        // A timer armed now times the frame just shown; a frame playback never
        // times (a single frame, the end of the loops) has no interval.
        shown.interval = black.NextDue() ? black.LastInterval() : std::nullopt;
        if (std::string problem = sink(shown); !problem.empty()) {
            result.problem = std::move(problem);
            break;
        }
        result.shown.push_back(ShownFrame{shown.frame, shown.width, shown.height, {}, shown.interval});
    }
    return result;
}

}  // namespace anigif::capture
