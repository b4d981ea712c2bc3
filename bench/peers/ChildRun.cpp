// The figures:
//   first_frame  from the bytes in memory to frame 1 in the surface, by the
//                player's quickest way there
//   build        from the bytes to every frame decoded and kept, nothing
//                shown (the players that build ahead: this one, giflib's
//                DGifSlurp)
//   all_frames   from the bytes to every frame composed and shown once
//   playback     one displayed frame in steady playback
//   lzw          this player's LZW decoder alone over every image's data
//                into one scratch raster: no parse, no store, no composition
//                (this player only; against a decoder's indexed decode)
//   memory       growth of the high-water mark over the process's baseline
//                while the player loads, shows every frame once and plays
//                a loop
//   check        every frame's picture against giflib's, composed by the
//                plain compositor
// This player composes only while it paints, so "shown in the surface" is
// part of both load figures for every player, not just for this one.

#include "bench/peers/ChildRun.h"

#include <benchmark/benchmark.h>
#include <QEventLoop>
#include <QTimer>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "bench/peers/FrameCheck.h"
#include "bench/peers/Peers.h"
#include "bench/peers/TestFiles.h"
#include "gif/LzwDecoder.h"
#include "tests/gif/LzwOracle.h"

namespace anigif::peers {
namespace {

long StatusKib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

// Brings the high-water mark down to what is resident now.
bool ResetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return static_cast<bool>(out);
}

// Pixels of the logical screen whose blue, green or red differ between two
// surfaces; places beyond a surface count as background.
long DifferingPixels(const Peer& a, const Peer& b, int width, int height) {
    std::vector<uint32_t> rowA(static_cast<std::size_t>(std::max(width, 0))), rowB(rowA.size());
    auto row = [width](const Peer& p, int y, std::vector<uint32_t>& out) {
        std::fill(out.begin(), out.end(), kBackground & 0xFFFFFFu);
        if (!p.SurfaceBits() || y >= p.SurfaceHeight()) return;
        const int w = std::min(width, p.SurfaceWidth());
        std::memcpy(out.data(), p.SurfaceBits() + static_cast<std::size_t>(y) * p.SurfaceStride(),
                    static_cast<std::size_t>(std::max(w, 0)) * 4);
    };
    long differ = 0;
    for (int y = 0; y < height; ++y) {
        row(a, y, rowA);
        row(b, y, rowB);
        for (std::size_t x = 0; x < rowA.size(); ++x) differ += ((rowA[x] ^ rowB[x]) & 0xFFFFFFu) != 0;
    }
    return differ;
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Large blocks always straight from the system, as in a process that loads
// its first animation. Left to itself, glibc raises this threshold after the
// first large free, and from then on every repeated load would get recycled
// heap that calloc must clear, which a real first load never pays (and
// malloc users never see).
void FirstLoadHeap() { mallopt(M_MMAP_THRESHOLD, 256 * 1024); }

// Plug-ins, type systems and one-time tables, on a 4 x 4 GIF of two frames.
bool WarmUp(const std::string& kind) {
    GifDesc tiny;
    tiny.width = tiny.height = 4;
    tiny.globalTable = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    tiny.loops = 0;
    for (int k = 0; k < 2; ++k) {
        FrameDesc f;
        f.width = f.height = 4;
        f.indices.assign(16, static_cast<uint8_t>(k + 1));
        f.indices[0] = 0;
        f.transIndex = 0;
        f.delayCs = 10;
        tiny.frames.push_back(f);
    }
    const std::vector<uint8_t> warm = EncodeGif(tiny);
    auto p = MakePeer(kind, Input{warm.data(), warm.size(), 4, 4, 2});
    if (!p) return false;
    if (p->Load(true) && p->ComposeNext()) {
        p->Present();
        p->StartPlayback();
        p->PlayNext();
    }
    return true;
}

// Load, show every frame once, start playing and play one loop: everything
// a player holds while it shows the animation. Empty on success, else what
// failed.
std::string ShowAll(Peer& p, int frames) {
    if (!p.Load(true)) return "load failed";
    p.Present();
    for (int i = 1; i < frames; ++i) {
        if (!p.ComposeNext()) return "frame " + std::to_string(i + 1) + " failed";
        p.Present();
    }
    p.StartPlayback();
    for (int i = 0; i < frames; ++i)
        if (!p.PlayNext()) return "playback stopped";
    return {};
}

// Keeps the median and the coefficient of variation of each benchmark's
// repetitions, in the benchmark's own time unit.
class Collector final : public benchmark::BenchmarkReporter {
public:
    struct Figure {
        double median = -1, cv = -1;
        long long iterations = 0;  // per repetition
        long long repetitions = 0;
        std::string error;
    };
    std::map<std::string, Figure> figures;

    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            Figure& f = figures[r.run_name.function_name];
            if (r.error_occurred) f.error = r.error_message;
            if (r.run_type == Run::RT_Iteration) {
                f.iterations = r.iterations;
                f.repetitions = r.repetitions;
                // A single repetition has no aggregates: it is its own median.
                if (r.repetitions <= 1) f.median = r.GetAdjustedCPUTime();
                continue;
            }
            if (r.aggregate_name == "median") f.median = r.GetAdjustedCPUTime();
            // A ratio, kept unscaled by the time unit and the iteration count.
            if (r.aggregate_name == "cv") f.cv = r.cpu_accumulated_time;
        }
    }
};

}  // namespace

int RunMemoryChild(const ChildOptions& o, int argc, char** argv) {
    FirstLoadHeap();
    const std::string& kind = o.kinds.at(0);
    std::vector<uint8_t> bytes;
    if (!ReadFile(o.file, bytes)) {
        std::printf("error=cannot read the file\n");
        return 0;
    }
    const Input input{bytes.data(), bytes.size(), o.screenWidth, o.screenHeight, o.frames};
    InitToolkit(kind, argc, argv);
    if (!WarmUp(kind)) {
        std::printf("error=unknown player %s\n", kind.c_str());
        return 0;
    }
    malloc_trim(0);  // what the warm-up freed must not hide the load's own growth
    if (!ResetPeak()) std::printf("note=peak not reset\n");
    const long baseline = StatusKib("VmHWM");

    std::unique_ptr<Peer> player = MakePeer(kind, input);
    const std::string problem = ShowAll(*player, o.frames);
    if (!problem.empty()) {
        std::printf("error=%s\n", problem.c_str());
        return 0;
    }
    const long peak = StatusKib("VmHWM");
    std::printf("baseline_kib=%ld\npeak_kib=%ld\n", baseline, peak);
    return 0;
}

int RunCheckChild(const ChildOptions& o, int argc, char** argv) {
    const std::string& kind = o.kinds.at(0);
    std::vector<uint8_t> bytes;
    if (!ReadFile(o.file, bytes)) {
        std::printf("check_error=cannot read the file\n");
        return 0;
    }
    const Input input{bytes.data(), bytes.size(), o.screenWidth, o.screenHeight, o.frames};
    InitToolkit(kind, argc, argv);
    // The reference: giflib's decode of every image, composed in order.
    auto reference = MakeGiflibPeer(input);
    auto player = MakePeer(kind, input);
    if (!player) {
        std::printf("check_error=unknown player %s\n", kind.c_str());
        return 0;
    }
    if (!reference->Load(true)) {
        std::printf("check_error=giflib cannot read it\n");
        return 0;
    }
    // The player's own way to frame 1 (for giflib: the streamed decode, so
    // that it is checked against its slurped self), then every frame by
    // stepping, and frame 1 once more as the second loop starts.
    FrameCheck check;
    const long pixels = static_cast<long>(o.screenWidth) * o.screenHeight;
    bool ok = player->Load(false);
    for (int frame = 1; ok && frame <= o.frames + 1; ++frame) {
        if (frame > 1) ok = player->ComposeNext() && reference->ComposeNext();
        if (!ok) {
            std::printf("check_error=frame %d could not be composed\n", frame);
            break;
        }
        player->Present();
        reference->Present();
        const bool nextLoop = frame > o.frames;
        check.Add(nextLoop ? 1 : frame, DifferingPixels(*player, *reference, o.screenWidth, o.screenHeight), pixels,
                  nextLoop);
    }
    if (!ok && check.checked == 0) std::printf("check_error=load failed\n");
    check.Print("check_");
    return 0;
}

int RunTimingChild(const ChildOptions& o, int argc, char** argv) {
    FirstLoadHeap();
    std::vector<uint8_t> bytes;
    if (!ReadFile(o.file, bytes)) {
        std::printf("error=cannot read the file\n");
        return 0;
    }
    const Input input{bytes.data(), bytes.size(), o.screenWidth, o.screenHeight, o.frames};

    // Each player's own copy of the animation playing, for its steady playback.
    std::map<std::string, std::unique_ptr<Peer>> playing;
    for (const std::string& kind : o.kinds) {
        InitToolkit(kind, argc, argv);
        if (!WarmUp(kind)) {
            std::printf("%s.error=unknown player\n", kind.c_str());
            continue;
        }
        auto p = MakePeer(kind, input);
        const double t0 = CpuSeconds();
        const std::string problem = ShowAll(*p, o.frames);
        const double once = CpuSeconds() - t0;
        if (!problem.empty()) {
            std::printf("%s.error=%s\n", kind.c_str(), problem.c_str());
            continue;
        }
        // A load that costs most of a repetition's budget by itself needs
        // fewer rounds for a stable median.
        const int loadReps = once > 1.0 ? std::min(o.repetitions, 3) : o.repetitions;
        auto settle = [&](benchmark::internal::Benchmark* b, int reps) {
            b->MeasureProcessCPUTime()->Repetitions(reps)->MinTime(o.minTime);
        };
        const int frames = o.frames;
        settle(benchmark::RegisterBenchmark((kind + "/first_frame").c_str(),
                                            [kind, input](benchmark::State& state) {
                                                for (auto _ : state) {
                                                    state.PauseTiming();
                                                    auto fresh = MakePeer(kind, input);
                                                    state.ResumeTiming();
                                                    if (!fresh->Load(false)) {
                                                        // A skipped run may not pause its timer again.
                                                        state.SkipWithError("load failed");
                                                        break;
                                                    }
                                                    fresh->Present();
                                                    benchmark::DoNotOptimize(fresh->SurfaceBits());
                                                    state.PauseTiming();
                                                    fresh.reset();
                                                    state.ResumeTiming();
                                                }
                                            })
                   ->Unit(benchmark::kMillisecond),
               loadReps);
        settle(benchmark::RegisterBenchmark((kind + "/all_frames").c_str(),
                                            [kind, input, frames](benchmark::State& state) {
                                                for (auto _ : state) {
                                                    state.PauseTiming();
                                                    auto fresh = MakePeer(kind, input);
                                                    state.ResumeTiming();
                                                    bool ok = fresh->Load(true);
                                                    if (ok) fresh->Present();
                                                    for (int i = 1; ok && i < frames; ++i) {
                                                        ok = fresh->ComposeNext();
                                                        if (ok) fresh->Present();
                                                    }
                                                    if (!ok) {
                                                        state.SkipWithError("decode failed");
                                                        break;
                                                    }
                                                    benchmark::DoNotOptimize(fresh->SurfaceBits());
                                                    state.PauseTiming();
                                                    fresh.reset();
                                                    state.ResumeTiming();
                                                }
                                            })
                   ->Unit(benchmark::kMillisecond),
               loadReps);
        if (p->CanBuild()) {
            settle(benchmark::RegisterBenchmark((kind + "/build").c_str(),
                                                [kind, input](benchmark::State& state) {
                                                    for (auto _ : state) {
                                                        state.PauseTiming();
                                                        auto fresh = MakePeer(kind, input);
                                                        state.ResumeTiming();
                                                        if (!fresh->Build()) {
                                                            state.SkipWithError("build failed");
                                                            break;
                                                        }
                                                        state.PauseTiming();
                                                        fresh.reset();
                                                        state.ResumeTiming();
                                                    }
                                                })
                       ->Unit(benchmark::kMillisecond),
                   loadReps);
        }
        if (kind == "anigif") {
            // The decoder's own share of the build: the images' data, found
            // ahead of the timing where the stream holds it, each decoded into
            // top-down rows that follow one another, its plainest target (a
            // frame store's bottom-up rows break strings at each row's end).
            auto images = std::make_shared<std::vector<test::ImageData>>(test::Images(bytes));
            std::size_t most = 0;
            for (const auto& im : *images) most = std::max(most, std::size_t(im.width) * std::size_t(im.height));
            auto rows = std::make_shared<std::vector<uint8_t>>(most);
            auto decoder = std::make_shared<LzwDecoder>();
            const uint8_t* data = bytes.data();
            settle(benchmark::RegisterBenchmark((kind + "/lzw").c_str(),
                                                [images, rows, decoder, data](benchmark::State& state) {
                                                    for (auto _ : state) {
                                                        uint64_t reached = 0;
                                                        for (const auto& im : *images)
                                                            reached += decoder->Decode(data + im.offset, im.size,
                                                                                       {rows->data(), im.width, im.width,
                                                                                        im.height, im.interlaced})
                                                                           .pixels;
                                                        benchmark::DoNotOptimize(reached);
                                                    }
                                                })
                       ->Unit(benchmark::kMillisecond),
                   loadReps);
        }
        Peer* steady = p.get();
        settle(benchmark::RegisterBenchmark((kind + "/playback").c_str(),
                                            [steady](benchmark::State& state) {
                                                for (auto _ : state)
                                                    if (!steady->PlayNext()) state.SkipWithError("playback stopped");
                                            })
                   ->Unit(benchmark::kMicrosecond),
               o.repetitions);
        playing[kind] = std::move(p);
    }

    // Repetitions of all players in one shuffled order.
    std::string program = argc > 0 ? argv[0] : "peer_compare";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    char* flags[] = {program.data(), interleave.data(), nullptr};
    int flagCount = 2;
    benchmark::Initialize(&flagCount, flags);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector, o.only.empty() ? std::string(".") : o.only);
    benchmark::Shutdown();
    for (const auto& [name, f] : collector.figures) {
        // "kind/figure" -> "kind.figure_..."
        const auto slash = name.find('/');
        const std::string key = name.substr(0, slash) + "." + name.substr(slash + 1);
        if (!f.error.empty()) std::printf("%s_error=%s\n", key.c_str(), f.error.c_str());
        std::printf("%s_median=%.6g\n%s_cv=%.4g\n%s_iterations=%lld\n%s_repetitions=%lld\n", key.c_str(), f.median,
                    key.c_str(), f.cv, key.c_str(), f.iterations, key.c_str(), f.repetitions);
    }
    return 0;
}

void Spin(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace anigif::peers
