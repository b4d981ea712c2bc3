#include "tools/capture/PlayerCapture.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "control/ucAniGIF.h"
#include "control/ucAniGIFTestPeer.h"
#include "gif/GifParser.h"
#include "platform/headless/HeadlessHost.h"

namespace anigif::capture {

namespace {

// One player on its own host and form, the host filling with transparent black.
struct Lane {
    Lane(int w, int h) : host(w, h), player(std::make_unique<ucAniGIF>(host)) {
        host.setTransparentBackground(true);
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
    // The clock forward to the next timer; false when none is armed.
    bool AdvanceToNextTick() {
        const auto due = NextDue();
        if (!due) return false;
        host.form().advance(*due - host.form().now());
        return true;
    }
    anigif::platform::HeadlessHost host;
    std::unique_ptr<ucAniGIF> player;
};

}  // namespace

void StraightRow(const ShownFrame& shown, int y, uint8_t* rgba) {
    const uint8_t* p = shown.surface + static_cast<std::size_t>(y) * shown.width * 4;
    for (int x = 0; x < shown.width; ++x, p += 4, rgba += 4) {
        const int a = p[3];
        if (a == 255) {  // opaque: the colour as it is
            rgba[0] = p[2], rgba[1] = p[1], rgba[2] = p[0], rgba[3] = 255;
            continue;
        }
        if (a == 0) {  // the background: nothing painted
            std::memset(rgba, 0, 4);
            continue;
        }
        for (int c = 0; c < 3; ++c)  // red, green, blue from the surface's blue, green, red
            rgba[c] = static_cast<uint8_t>(std::min(255, (p[2 - c] * 255 + a / 2) / a));
        rgba[3] = static_cast<uint8_t>(a);
    }
}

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
        ShownFrame copy{shown.frame, shown.width, shown.height, {}, shown.interval};
        copy.rgba.resize(static_cast<std::size_t>(shown.width) * shown.height * 4);
        for (int y = 0; y < shown.height; ++y)
            StraightRow(shown, y, copy.rgba.data() + static_cast<std::size_t>(y) * shown.width * 4);
        kept.shown.push_back(std::move(copy));
        return std::string();
    });
    played.shown = std::move(kept.shown);
    return played;
}

Playback Play(const std::vector<uint8_t>& gif, const Options& options, const FrameSink& sink) {
    using anigif::platform::HeadlessHost;
    Playback result;
    if (const auto measured = AnimationSize(gif)) {
        result.imageWidth = measured->first;
        result.imageHeight = measured->second;
    }
    const std::pair<int, int> size =
        options.size.value_or(std::pair<int, int>{std::max(result.imageWidth, 1), std::max(result.imageHeight, 1)});
    if (!HeadlessHost::SurfaceFits(size.first, size.second)) {
        result.problem = "a surface of " + std::to_string(size.first) + "x" + std::to_string(size.second) +
                         " pixels is more than the " + std::to_string(HeadlessHost::kMaxSurfacePixels) +
                         " a surface can hold";
        return result;
    }

    Lane lane(size.first, size.second);
    const anigif::platform::ByteArray array{1, {static_cast<long>(gif.size())}, gif};
    if (options.stretch) lane.player->SetStretch(*options.stretch);
    if (options.mirror) lane.player->SetMirrored(*options.mirror);
    result.loaded = lane.player->LoadAnimatedGIF_Array(array);
    if (!result.loaded) return result;
    // The host shows the control and paints it: frame 1.
    lane.player->Show();
    lane.host.Refresh();
    // Frames 2..n are built about 20 ms after frame 1 is shown; playback starts then.
    // What one slice does not build is built at once: every frame is there to be shown.
    while (anigif::ucAniGIFTestPeer::HasPendingBuild(*lane.player) &&
           !anigif::ucAniGIFTestPeer::BuildsInSlices(*lane.player) && lane.AdvanceToNextTick()) {
    }
    anigif::ucAniGIFTestPeer::CompleteDeferredBuild(*lane.player);
    // The player may have sized its surface to the image (Stretch 1, 3, 4).
    result.width = lane.host.surfaceWidth();
    result.height = lane.host.surfaceHeight();
    result.loops = lane.player->Loops();
    result.records = anigif::ucAniGIFTestPeer::Frames(*lane.player).Vector();

    const int32_t n = lane.player->FrameCount();
    for (int32_t k = 1; k <= n; ++k) {
        if (k > 1 && !lane.AdvanceToNextTick()) {
            result.stopped = true;
            break;
        }
        if (lane.player->CurrentFrameIndex() != k) {
            result.problem = "playback left frame " + std::to_string(k) + " out";
            break;
        }
        ShownFrame shown;
        shown.frame = k;
        shown.width = lane.host.surfaceWidth();
        shown.height = lane.host.surfaceHeight();
        shown.surface = lane.host.surfaceBits();
        // A timer armed now times the frame just shown; a frame playback never
        // times (a single frame, the end of the loops) has no interval.
        shown.interval = lane.NextDue() ? lane.LastInterval() : std::nullopt;
        if (std::string problem = sink(shown); !problem.empty()) {
            result.problem = std::move(problem);
            break;
        }
        result.shown.push_back(ShownFrame{shown.frame, shown.width, shown.height, {}, shown.interval});
    }
    return result;
}

}  // namespace anigif::capture
