// The player against giflib plus a straightforward compositor, on the same
// two animations, in one run:
//   viewer  528 x 304, 51 frames, like the viewer's: frame 1 opaque and full
//           size, frames 2..51 transparent (index 144) sub-rectangles
//   hd      1280 x 720, 120 frames of the same make
//   mix     528 x 304, 51 frames like the viewer's, but frames 2..51 restore to
//           the background or to the previous picture in turn, so the canvas
//           has transparent places and is presented by an alpha blend
// All are written here with giflib's encoder, 100 ms a frame, looping.
//
//   Player/FirstFrame   load with the deferred build (frame 1 only) and paint frame 1
//   Player/WholeBuild   load with every frame built at once (no painting)
//   Player/Playback     one frame tick of steady playback: compose and present
//   Player/Memory       what a loaded animation holds (counters, in bytes)
//   Giflib/FullDecode   DGifSlurp of the whole stream
//   Giflib/FirstFrame   decode image 1 only, compose and present it
//   Giflib/Playback     compose the next decoded frame and present it
//   Giflib/Memory       the decoded stream plus the compositor's canvas
//
// The player runs at run time in the headless host; "present" is its paint
// into the host's 32-bit surface, as the compositor's is a copy into one.
// The player's first-frame and whole-build benchmarks also time one full
// giflib decode of the same bytes in every iteration, right after the
// player's run and outside the reported time, and report their own time as a
// fraction of it (vs_giflib_decode): both sides of the ratio see the same load
// of the machine.

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/control/HeapCounter.h"
#include "control/ucAniGIF.h"
#include "control/ucAniGIFTestPeer.h"
#include "platform/headless/HeadlessHost.h"
#include "tests/support/GiflibMemory.h"
#include "tests/support/HostedPlayer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kTransparent = 144;

struct Animation {
    const char* name;
    int width, height, frames;
    int subLeft, subTop, subWidth, subHeight;  // the rectangle of frames 2..n
    bool disposalMix = false;                  // frames 2..n dispose by kMixDisposals, else keep
};

constexpr Animation kViewer{"viewer", 528, 304, 51, 30, 12, 467, 280};
constexpr Animation kHd{"hd", 1280, 720, 120, 80, 40, 1120, 640};
constexpr Animation kMix{"mix", 528, 304, 51, 30, 12, 467, 280, true};
constexpr int kMixDisposals[8] = {2, 3, 1, 3, 2, 0, 3, 2};

// ---- Writing the animations ----

void Check(int result) {
    if (result != GIF_OK) throw std::runtime_error("giflib refused the benchmark animation");
}

// Frame 1: soft diagonal bands over the whole image. Frames 2..n: a ring and a
// line that move from frame to frame, over the transparent index elsewhere;
// roughly what a drawing of curves compresses like.
Bytes WriteAnimation(const Animation& a) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, anigif::support::GiflibAppendToVector, &error);
    EGifSetGifVersion(gif, true);
    std::vector<GifColorType> colours(256);
    for (int i = 0; i < 256; ++i)
        colours[static_cast<std::size_t>(i)] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                                                static_cast<GifByteType>((i * 7) & 255)};
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    Check(EGifPutScreenDesc(gif, a.width, a.height, 8, 0, map));
    GifFreeMapObject(map);
    const GifByteType loop[3] = {1, 0, 0};
    Check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE));
    Check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"));
    Check(EGifPutExtensionBlock(gif, 3, loop));
    Check(EGifPutExtensionTrailer(gif));

    for (int k = 0; k < a.frames; ++k) {
        const bool first = k == 0;
        const int disposal = first ? 0 : a.disposalMix ? kMixDisposals[k % 8] : 0;
        const GifByteType gce[4] = {static_cast<GifByteType>((disposal << 2) | (first ? 0 : 1)), 10, 0,
                                    static_cast<GifByteType>(first ? 0 : kTransparent)};
        Check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce));
        const int left = first ? 0 : a.subLeft, top = first ? 0 : a.subTop;
        const int w = first ? a.width : a.subWidth, h = first ? a.height : a.subHeight;
        Check(EGifPutImageDesc(gif, left, top, w, h, false, nullptr));
        std::vector<GifPixelType> row(static_cast<std::size_t>(w));
        const double cx = w / 2.0, cy = h / 2.0;
        const double rx = w * (0.2 + 0.25 * k / a.frames), ry = h * (0.35 - 0.2 * k / a.frames);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int v;
                if (first) {
                    v = 16 + ((x / 5 + y / 3) % 120);
                } else {
                    const double e = std::hypot((x - cx) / rx, (y - cy) / ry);
                    const bool ring = std::abs(e - 1.0) < 0.02;
                    const bool line = std::abs((y - cy) - (x - cx) * (k - a.frames / 2.0) / a.frames) < 1.0;
                    v = ring ? 200 + (x + y) % 40 : line ? 180 : kTransparent;
                }
                row[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(v);
            }
            Check(EGifPutLine(gif, row.data(), w));
        }
    }
    if (EGifCloseFile(gif, &error) != GIF_OK) throw std::runtime_error("EGifCloseFile failed");
    return out;
}

const Bytes& AnimationBytes(const Animation& a) {
    if (a.disposalMix) {
        static const Bytes mix = WriteAnimation(kMix);
        return mix;
    }
    if (a.width == kViewer.width) {
        static const Bytes viewer = WriteAnimation(kViewer);
        return viewer;
    }
    static const Bytes hd = WriteAnimation(kHd);
    return hd;
}

// ---- giflib and the compositor ----

struct Slurped {
    anigif::support::GiflibMemoryInput reader;
    GifFileType* gif = nullptr;
    explicit Slurped(const Bytes& bytes) : reader(bytes) {
        int error = 0;
        gif = DGifOpen(&reader, anigif::support::GiflibReadFromMemory, &error);
        if (gif == nullptr || DGifSlurp(gif) != GIF_OK) throw std::runtime_error("giflib cannot read it");
    }
    ~Slurped() {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// Composes decoded images in RGBA (0xAARRGGBB, 0 = transparent) with their
// disposal and transparency, and presents the canvas into a 32-bit surface
// over a white background, as a container shows it.
class Compositor {
public:
    Compositor(int w, int h)
        : w_(w), h_(h), canvas_(static_cast<std::size_t>(w) * h), saved_(canvas_.size()), surface_(canvas_.size()) {}

    void Compose(const GifFileType* gif, int k) {
        if (k == 0) {
            std::fill(canvas_.begin(), canvas_.end(), 0u);
        } else {
            const GraphicsControlBlock before = Gcb(gif, k - 1);
            const GifImageDesc& d = gif->SavedImages[k - 1].ImageDesc;
            if (before.DisposalMode == DISPOSE_BACKGROUND) Fill(d, 0u);
            if (before.DisposalMode == DISPOSE_PREVIOUS) canvas_ = saved_;
        }
        const GraphicsControlBlock gcb = Gcb(gif, k);
        if (gcb.DisposalMode == DISPOSE_PREVIOUS) saved_ = canvas_;
        const SavedImage& image = gif->SavedImages[k];
        const GifImageDesc& d = image.ImageDesc;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        uint32_t table[256] = {};
        for (int i = 0; i < map->ColorCount; ++i)
            table[i] = 0xFF000000u | uint32_t{map->Colors[i].Red} << 16 | uint32_t{map->Colors[i].Green} << 8 |
                       map->Colors[i].Blue;
        const int transparent = gcb.TransparentColor;
        for (int y = 0; y < d.Height; ++y) {
            const GifByteType* src = image.RasterBits + static_cast<std::size_t>(y) * d.Width;
            uint32_t* dst = &canvas_[static_cast<std::size_t>(d.Top + y) * w_ + d.Left];
            for (int x = 0; x < d.Width; ++x)
                if (src[x] != transparent) dst[x] = table[src[x]];
        }
    }

    void Present() {
        for (std::size_t i = 0; i < canvas_.size(); ++i) {
            const uint32_t c = canvas_[i];
            surface_[i] = (c >> 24) ? (c & 0xFFFFFFu) : 0xFFFFFFu;  // memory order blue, green, red, unused
        }
        benchmark::DoNotOptimize(surface_.data());
    }

    std::size_t Bytes() const { return (canvas_.size() + saved_.size() + surface_.size()) * 4; }

private:
    static GraphicsControlBlock Gcb(const GifFileType* gif, int k) {
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        DGifSavedExtensionToGCB(const_cast<GifFileType*>(gif), k, &gcb);
        return gcb;
    }
    void Fill(const GifImageDesc& d, uint32_t value) {
        for (int y = 0; y < d.Height; ++y)
            std::fill_n(&canvas_[static_cast<std::size_t>(d.Top + y) * w_ + d.Left], d.Width, value);
    }
    int w_, h_;
    std::vector<uint32_t> canvas_, saved_, surface_;
};

double GiflibDecodeSeconds(const Bytes& bytes) {
    const auto start = Clock::now();
    Slurped s(bytes);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- The player ----

struct Hosted : anigif::support::HostedPlayer<> {
    explicit Hosted(const Animation& a) : HostedPlayer(a.width, a.height) {}
    bool Load(const Bytes& bytes, int32_t delayMode) {
        player->SetDelayAnimation(delayMode);
        return HostedPlayer::Load(bytes);
    }
};

void ReportAgainstGiflib(benchmark::State& state, double seconds, double giflib) {
    state.counters["vs_giflib_decode"] = seconds / giflib;
    state.counters["giflib_decode_ms"] = giflib / static_cast<double>(state.iterations()) * 1e3;
}

void PlayerFirstFrame(benchmark::State& state, const Animation& a) {
    const Bytes& bytes = AnimationBytes(a);
    double seconds = 0, giflib = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto hosted = std::make_unique<Hosted>(a);
        state.ResumeTiming();
        const auto start = Clock::now();
        if (!hosted->Load(bytes, 1)) state.SkipWithError("load failed");
        hosted->host.Refresh();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        if (!anigif::ucAniGIFTestPeer::HasPendingBuild(*hosted->player)) state.SkipWithError("frames 2..n were built at once");
        hosted.reset();
        giflib += GiflibDecodeSeconds(bytes);
        state.ResumeTiming();
    }
    ReportAgainstGiflib(state, seconds, giflib);
}

void PlayerWholeBuild(benchmark::State& state, const Animation& a) {
    const Bytes& bytes = AnimationBytes(a);
    double seconds = 0, giflib = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto hosted = std::make_unique<Hosted>(a);
        state.ResumeTiming();
        const auto start = Clock::now();
        if (!hosted->Load(bytes, 0)) state.SkipWithError("load failed");
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        hosted.reset();
        giflib += GiflibDecodeSeconds(bytes);
        state.ResumeTiming();
    }
    ReportAgainstGiflib(state, seconds, giflib);
}

void PlayerPlayback(benchmark::State& state, const Animation& a) {
    Hosted hosted(a);
    if (!hosted.Load(AnimationBytes(a), 0)) {
        state.SkipWithError("load failed");
        return;
    }
    hosted.player->Show();
    anigif::platform::HeadlessForm& form = hosted.host.form();
    const int paintsBefore = hosted.host.repaintCount();
    for (auto _ : state) {
        // The next frame tick: the player advances, composes and paints.
        const auto& last = form.timerCalls().back();
        const auto due = form.dueTime(last.window, last.id);
        if (!due) {
            state.SkipWithError("playback stopped");
            break;
        }
        form.advance(*due - form.now());
    }
    state.counters["paints_per_tick"] =
        static_cast<double>(hosted.host.repaintCount() - paintsBefore) / static_cast<double>(state.iterations());
}

void PlayerMemory(benchmark::State& state, const Animation& a) {
    const Bytes& bytes = AnimationBytes(a);
    for (auto _ : state) {
        Hosted hosted(a);
        anigif::heap::ResetPeak();
        const long long before = anigif::heap::InUse();
        if (!hosted.Load(bytes, 0)) state.SkipWithError("load failed");
        const long long after = anigif::heap::InUse();
        const long long peak = anigif::heap::Peak();
        const anigif::ucAniGIF& p = *hosted.player;
        const int64_t strip = anigif::ucAniGIFTestPeer::StoreBytes(p);
        const int64_t canvas = anigif::ucAniGIFTestPeer::CanvasBytes(p);
        const int64_t tables = int64_t{257} * 4 * (anigif::ucAniGIFTestPeer::Tables(p).Empty() ? 0 : anigif::ucAniGIFTestPeer::Tables(p).UBound(2) + 1) +
                               int64_t{anigif::ucAniGIFTestPeer::Frames(p).Count()} * int64_t{sizeof(anigif::FrameRecord)};
        state.counters["strip_bytes"] = static_cast<double>(strip);
        state.counters["canvas_bytes"] = static_cast<double>(canvas);
        state.counters["tables_bytes"] = static_cast<double>(tables);
        state.counters["held_after_load"] = static_cast<double>(after - before);
        state.counters["peak_during_load"] = static_cast<double>(peak - before);
        state.counters["gif_bytes"] = static_cast<double>(bytes.size());
    }
}

void GiflibFullDecode(benchmark::State& state, const Animation& a) {
    const Bytes& bytes = AnimationBytes(a);
    for (auto _ : state) {
        Slurped s(bytes);
        benchmark::DoNotOptimize(s.gif->SavedImages);
    }
}

void GiflibFirstFrame(benchmark::State& state, const Animation& a) {
    const Bytes& bytes = AnimationBytes(a);
    for (auto _ : state) {
        anigif::support::GiflibMemoryInput reader(bytes);
        int error = 0;
        GifFileType* gif = DGifOpen(&reader, anigif::support::GiflibReadFromMemory, &error);
        // Up to the first image only; its extensions are kept so that the
        // compositor sees its transparency.
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        std::vector<ExtensionBlock> blocks;
        SavedImage image{};
        while (DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
            if (type == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* block = nullptr;
                DGifGetExtension(gif, &code, &block);
                while (block != nullptr) DGifGetExtensionNext(gif, &block);
            } else if (type == IMAGE_DESC_RECORD_TYPE) {
                DGifGetImageDesc(gif);
                image.ImageDesc = gif->Image;
                const std::size_t n = static_cast<std::size_t>(gif->Image.Width) * gif->Image.Height;
                image.RasterBits = static_cast<GifByteType*>(std::malloc(n));
                DGifGetLine(gif, image.RasterBits, static_cast<int>(n));
                break;
            }
        }
        // A one-image view for the compositor: the image just read, no extension.
        GifFileType view = *gif;
        view.ImageCount = 1;
        view.SavedImages = &image;
        image.ExtensionBlockCount = 0;
        image.ExtensionBlocks = nullptr;
        Compositor compositor(a.width, a.height);
        compositor.Compose(&view, 0);
        compositor.Present();
        std::free(image.RasterBits);
        DGifCloseFile(gif, &error);
    }
}

void GiflibPlayback(benchmark::State& state, const Animation& a) {
    Slurped s(AnimationBytes(a));
    Compositor compositor(a.width, a.height);
    int k = 0;
    for (auto _ : state) {
        compositor.Compose(s.gif, k);
        compositor.Present();
        k = (k + 1) % s.gif->ImageCount;
    }
}

void GiflibMemory(benchmark::State& state, const Animation& a) {
    const Bytes& bytes = AnimationBytes(a);
    for (auto _ : state) {
        anigif::heap::ResetPeak();
        const long long before = anigif::heap::InUse();
        auto s = std::make_unique<Slurped>(bytes);
        auto compositor = std::make_unique<Compositor>(a.width, a.height);
        state.counters["held_after_load"] = static_cast<double>(anigif::heap::InUse() - before);
        state.counters["peak_during_load"] = static_cast<double>(anigif::heap::Peak() - before);
        state.counters["compositor_bytes"] = static_cast<double>(compositor->Bytes());
    }
}

void Register() {
    for (const Animation* a : {&kViewer, &kHd, &kMix}) {
        const std::string n = a->name;
        benchmark::RegisterBenchmark(("Player/FirstFrame/" + n).c_str(), PlayerFirstFrame, *a)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Giflib/FirstFrame/" + n).c_str(), GiflibFirstFrame, *a)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Player/WholeBuild/" + n).c_str(), PlayerWholeBuild, *a)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Giflib/FullDecode/" + n).c_str(), GiflibFullDecode, *a)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Player/Playback/" + n).c_str(), PlayerPlayback, *a)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Giflib/Playback/" + n).c_str(), GiflibPlayback, *a)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Player/Memory/" + n).c_str(), PlayerMemory, *a)->Iterations(1);
        benchmark::RegisterBenchmark(("Giflib/Memory/" + n).c_str(), GiflibMemory, *a)->Iterations(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
