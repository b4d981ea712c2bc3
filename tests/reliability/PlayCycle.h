#pragma once
// One trip of a GIF stream through the player, as an application drives it:
// load at run time with every frame built at once, paint every frame by
// stepping, export the frame on show, optionally play on the virtual clock,
// then clear and destroy. After the clear and again after the destruction the
// drawing services' handle table must hold exactly what it held before, and
// no timer may stay armed. Whatever goes wrong is reported as text, so a sweep
// over thousands of inputs can name the first few that misbehave.
//
// Shared by the reliability tests and the soak program (no test framework here).

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "control/ucAniGIF.h"
#include "control/ucAniGIFTestPeer.h"
#include "platform/Gdi.h"
#include "platform/headless/HeadlessHost.h"
#include "tests/support/HostedPlayer.h"
#include "tests/reliability/GifBytes.h"

namespace anigif::reliability {

inline constexpr int32_t kStep = 3;  // Action: next frame, stay paused
inline constexpr int32_t kPlay = 1;  // Action: play from the frame on show

struct CycleOptions {
    uint64_t playMs = 0;  // virtual time to play after the steps; 0: no playback
};

struct CycleResult {
    bool loaded = false;
    int32_t frames = 0;    // FrameCount after the load
    int32_t painted = 0;   // frames painted by stepping
    bool exported = false; // the frame on show came back as a picture
    std::string fault;     // the first thing that went wrong; empty when nothing did
};

inline bool SameCounts(const anigif::platform::GdiCounts& a, const anigif::platform::GdiCounts& b) {
    return a.dcs == b.dcs && a.bitmaps == b.bitmaps && a.others == b.others;
}

inline std::string CountsText(const anigif::platform::GdiCounts& c) {
    return std::to_string(c.dcs) + " DCs, " + std::to_string(c.bitmaps) + " bitmaps, " +
           std::to_string(c.others) + " others";
}

// Pixel bytes of a bitmap, as the drawing services report its size; 0 for none.
inline int64_t BitmapBytes(platform::HDC dc, platform::HBITMAP bitmap) {
    if (bitmap == 0) return 0;
    platform::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(platform::BITMAPINFOHEADER);
    if (platform::GetDIBits(dc, bitmap, 0, 0, nullptr, &info, platform::DIB_RGB_COLORS) == 0) return 0;
    const int64_t height = info.bmiHeader.biHeight < 0 ? -int64_t{info.bmiHeader.biHeight} : info.bmiHeader.biHeight;
    return (int64_t{info.bmiHeader.biBitCount} * info.bmiHeader.biWidth + 31) / 32 * 4 * height;
}

// What a loaded player holds against the rules for its surfaces: all of them
// within the pixel budget; empty when it keeps them.
inline std::string SurfaceFault(const anigif::ucAniGIF& player) {
    const anigif::CanvasSurface& canvas = anigif::ucAniGIFTestPeer::Canvas(player);
    const int64_t bytes = anigif::ucAniGIFTestPeer::StoreBytes(player) + BitmapBytes(canvas.dc, canvas.bitmap);
    if (bytes > anigif::kPixelMemoryBudget) return "surfaces of " + std::to_string(bytes) + " bytes, past the budget";
    return {};
}

// Load, paint, export, play and clear on a player the caller keeps, whose
// host has width x height pixels. `settled` is the handle table as it was with
// the host and the player made and nothing loaded: the host's surface, and the
// pen the player set on it. After the clear, with the host at its first size
// again (the player may have resized it to fit the image: a resize replaces
// the host's surface, or takes it away at a size of 0), the table must be
// exactly that again.
inline void RunCycle(anigif::platform::HeadlessHost& host, anigif::ucAniGIF& player, const anigif::platform::GdiCounts& settled,
                     const Bytes& bytes, const CycleOptions& options, int width, int height, CycleResult& r) {
    auto fail = [&r](std::string what) {
        if (r.fault.empty()) r.fault = std::move(what);
    };
    r.loaded = player.LoadAnimatedGIF_Array(anigif::support::ArrayOf(bytes));
    r.frames = player.FrameCount();
    if (r.loaded != (player.CurrentFrameIndex() == 1)) fail("load status disagrees with the frame on show");
    if (!r.loaded) {
        if (r.frames != 0) fail("refused load left " + std::to_string(r.frames) + " frames");
        if (!anigif::ucAniGIFTestPeer::SourceBytes(player).Empty()) fail("refused load kept its bytes");
        if (player.AnimatedGIF() != nullptr) fail("refused load exports a picture");
    } else {
        if (r.frames < 1) fail("loaded without frames");
        if (anigif::ucAniGIFTestPeer::HasPendingBuild(player)) fail("a build is pending although every frame was built at once");
        if (const std::string surfaces = SurfaceFault(player); !surfaces.empty()) fail(surfaces);
        host.Refresh();
        // FrameCount steps paint frames 2..n and come back to frame 1.
        for (int32_t k = 1; k <= r.frames; ++k) {
            player.SetAction(kStep);
            const int32_t expected = k % r.frames + 1;
            if (player.CurrentFrameIndex() != expected) {
                fail("step " + std::to_string(k) + " shows frame " + std::to_string(player.CurrentFrameIndex()));
                break;
            }
            ++r.painted;
        }
        r.exported = player.AnimatedGIF() != nullptr;
        if (options.playMs > 0) {
            player.SetAction(kPlay);
            host.form().advance(options.playMs);
        }
    }
    // Clearing: an empty picture unloads whatever is loaded.
    player.SetAnimatedGIF(nullptr);
    if (player.FrameCount() != 0 || player.CurrentFrameIndex() != 0) fail("the clear left frames");
    if (host.form().armedCount() != 0) fail("a timer is still armed after the clear");
    if (host.surfaceWidth() != width || host.surfaceHeight() != height) host.containerResize(width, height);
    const anigif::platform::GdiCounts cleared = anigif::platform::GdiObjectCounts();
    if (!SameCounts(cleared, settled))
        fail("after the clear " + CountsText(cleared) + " instead of " + CountsText(settled));
}

// The cycle in a host and player of its own, destroyed at the end: the handle
// table must then be as it was before they were made.
inline CycleResult PlayCycle(const Bytes& bytes, const CycleOptions& options = {}, int width = 64,
                             int height = 64) {
    CycleResult r;
    const anigif::platform::GdiCounts before = anigif::platform::GdiObjectCounts();
    try {
        anigif::platform::HeadlessHost host(width, height);
        anigif::ucAniGIF player(host);
        host.attach(player);
        player.SetDelayAnimation(0);
        RunCycle(host, player, anigif::platform::GdiObjectCounts(), bytes, options, width, height, r);
        host.detach();
    } catch (const std::exception& e) {
        if (r.fault.empty()) r.fault = std::string("exception escaped: ") + e.what();
    }
    const anigif::platform::GdiCounts after = anigif::platform::GdiObjectCounts();
    if (r.fault.empty() && !SameCounts(after, before))
        r.fault = "after destruction " + CountsText(after) + " instead of " + CountsText(before);
    return r;
}

// A host and player kept over many cycles, as an application that shows one
// file after another keeps them.
class KeptPlayer {
public:
    KeptPlayer(int width = 64, int height = 64) : width_(width), height_(height), host_(width, height), player_(host_) {
        host_.attach(player_);
        player_.SetDelayAnimation(0);
        settled_ = anigif::platform::GdiObjectCounts();
    }
    ~KeptPlayer() { host_.detach(); }
    KeptPlayer(const KeptPlayer&) = delete;
    KeptPlayer& operator=(const KeptPlayer&) = delete;

    CycleResult Cycle(const Bytes& bytes, const CycleOptions& options = {}) {
        CycleResult r;
        try {
            RunCycle(host_, player_, settled_, bytes, options, width_, height_, r);
        } catch (const std::exception& e) {
            if (r.fault.empty()) r.fault = std::string("exception escaped: ") + e.what();
        }
        // The headless host records every call for inspection; over thousands
        // of cycles those records would be the only thing that grows.
        host_.clearRecords();
        host_.form().clearRecords();
        return r;
    }
    const anigif::platform::GdiCounts& Settled() const { return settled_; }

private:
    int width_, height_;
    anigif::platform::HeadlessHost host_;
    anigif::ucAniGIF player_;
    anigif::platform::GdiCounts settled_;
};

// ---- Inputs ----

// Every *.gif under $ANIGIF_CORPUS, in path order; empty when it is unset.
inline std::vector<std::filesystem::path> CorpusGifs() {
    std::vector<std::filesystem::path> files;
    const char* corpus = std::getenv("ANIGIF_CORPUS");
    if (corpus == nullptr || *corpus == '\0' || !std::filesystem::is_directory(corpus)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (entry.is_regular_file() && ext == ".gif") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

inline Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Animations of the kinds a corpus holds, for runs without one: opaque full
// frames, transparent sub-rectangles over each disposal, a still picture.
inline std::vector<Bytes> GeneratedGifs() {
    std::vector<Bytes> gifs;
    {  // 12 opaque 48 x 32 frames, looping for ever
        Bytes b;
        Header(b, 48, 32, 8);
        LoopExtension(b, 0);
        for (int k = 0; k < 12; ++k) {
            ControlExtension(b, 0, 4, -1);
            Descriptor(b, 0, 0, 48, 32);
            ImageData(b, 48, 32, [k](int x, int y) { return (x * 5 + y * 3 + k * 17) & 0xFF; });
        }
        Trailer(b);
        gifs.push_back(std::move(b));
    }
    {  // a full first frame, then transparent 20 x 14 frames with disposals 1, 2, 3 in turn
        Bytes b;
        Header(b, 40, 30, 8);
        LoopExtension(b, 3);
        ControlExtension(b, 1, 2, -1);
        Descriptor(b, 0, 0, 40, 30);
        ImageData(b, 40, 30, [](int x, int y) { return (x + y) % 200; });
        for (int k = 1; k <= 9; ++k) {
            ControlExtension(b, 1 + k % 3, 3, 255);
            Descriptor(b, k, k / 2, 20, 14);
            ImageData(b, 20, 14, [k](int x, int y) { return (x + y + k) % 3 == 0 ? 255 : (x * 7 + k) % 250; });
        }
        Trailer(b);
        gifs.push_back(std::move(b));
    }
    {  // one still 100 x 80 picture
        Bytes b;
        Header(b, 100, 80, 8);
        Descriptor(b, 0, 0, 100, 80);
        ImageData(b, 100, 80, [](int x, int y) { return (x ^ y) & 0xFF; });
        Trailer(b);
        gifs.push_back(std::move(b));
    }
    return gifs;
}

}  // namespace anigif::reliability
