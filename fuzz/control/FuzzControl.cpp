// The whole load pipeline of the player from bytes: load through
// LoadAnimatedGIF_Array at run time with every frame built at once, on a
// surface of the size, Stretch and Mirrored the input's last bytes give (see
// FuzzSettings.h), paint every frame by stepping, mirror again, export the
// frame on show and load the export again. Faults are crashes, sanitizer
// reports, a broken invariant (abort) or a drawing object left behind.

#include <cstdlib>
#include <memory>

#include "control/ucAniGIF.h"
#include "control/ucAniGIFTestPeer.h"
#include "fuzz/control/FuzzBudget.h"
#include "fuzz/control/FuzzSettings.h"
#include "platform/headless/HeadlessHost.h"
#include "tests/support/HostedPlayer.h"

namespace {

constexpr int32_t kStep = 3;  // Action: next frame, stay paused

void Require(bool condition) {
    if (!condition) std::abort();
}

anigif::platform::ByteArray Array(const std::vector<uint8_t>& bytes) { return anigif::support::ArrayOf(bytes); }

void PlayThrough(const std::vector<uint8_t>& gif, const fuzzsettings::Settings& settings,
                 const anigif::fuzzbudget::Budget& budget) {
    anigif::platform::HeadlessHost host(settings.width, settings.height);
    auto player = std::make_unique<anigif::ucAniGIF>(host);
    host.attach(*player);
    player->SetDelayAnimation(0);
    // Plain and scaled paints, shrinks of any ratio into a single pixel included.
    player->SetStretch(settings.stretch);
    player->SetMirrored(settings.mirrorBefore);
    const bool loaded = player->LoadAnimatedGIF_Array(Array(gif));
    Require(loaded == (player->CurrentFrameIndex() == 1));
    if (loaded) {
        const int32_t n = player->FrameCount();
        Require(n >= 1 && anigif::ucAniGIFTestPeer::SourceBytes(*player).Empty());
        host.Refresh();
        for (int32_t k = 2; k <= budget.paintFrames; ++k) {
            player->SetAction(kStep);
            Require(player->CurrentFrameIndex() == k);
        }
        // A mirror change flips the frames and the canvas in place and repaints.
        player->SetMirrored(settings.mirrorAfter);
        Require(player->Mirrored() == settings.mirrorAfter);
        const std::vector<uint8_t> stream = player->ExportCurrentFrameBytes();
        const anigif::platform::PicturePtr picture = player->AnimatedGIF();
        if (picture) {
            // The export is a one-frame GIF of the frame's own size.
            const anigif::FrameRecord& r = anigif::ucAniGIFTestPeer::Frames(*player)(player->CurrentFrameIndex());
            Require(picture->PixelWidth() == r.width && picture->PixelHeight() == r.height);
            anigif::platform::HeadlessHost again(64, 64);
            auto reloaded = std::make_unique<anigif::ucAniGIF>(again);
            again.attach(*reloaded);
            Require(reloaded->LoadAnimatedGIF_Array(Array(stream)));
            Require(reloaded->FrameCount() == 1);
            Require(anigif::ucAniGIFTestPeer::Info(*reloaded).width == r.width && anigif::ucAniGIFTestPeer::Info(*reloaded).height == r.height);
            again.detach();
        }
    } else {
        Require(player->FrameCount() == 0 && anigif::ucAniGIFTestPeer::SourceBytes(*player).Empty());
    }
    host.detach();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzzsettings::Input input = fuzzsettings::Split(data, size);
    const anigif::fuzzbudget::Budget budget = anigif::fuzzbudget::ForSurface(
        anigif::fuzzbudget::Assess(input.gif), input.settings.width, input.settings.height);
    if (!budget.take) return 0;
    const anigif::platform::GdiCounts before = anigif::platform::GdiObjectCounts();
    PlayThrough(input.gif, input.settings, budget);
    const anigif::platform::GdiCounts after = anigif::platform::GdiObjectCounts();
    Require(after.dcs == before.dcs && after.bitmaps == before.bitmaps);
    return 0;
}
