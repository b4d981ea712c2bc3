// One player on one file, in a process of its own: its peak memory is then
// its own, and no toolkit state leaks from one player into the next.
//
// Order of work: warm the toolkit up on a tiny GIF (plug-ins, type systems),
// reset the process's high-water mark, load and show every frame once and
// play one loop (peak memory, and a picture of frames 1 and n to check that
// the players agree), then the timings under Google Benchmark:
//   first_frame  from the bytes in memory to frame 1 in the surface
//   all_frames   from the bytes to every frame composed and shown once
//   playback     one displayed frame in steady playback
// This player composes only while it paints, so "shown in the surface" is
// part of both load figures for every player, not just for this one.

#include "bench/peers/ChildRun.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bench/peers/Peers.h"
#include "bench/peers/TestFiles.h"

namespace peers {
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

// FNV-1a over blue, green, red of the logical screen as the surface shows
// it; places beyond the surface count as background.
uint64_t PictureHash(const Peer& p, int width, int height) {
    uint64_t h = 1469598103934665603ULL;
    auto mix = [&](uint8_t b) {
        h ^= b;
        h *= 1099511628211ULL;
    };
    const uint8_t* bits = p.SurfaceBits();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (bits && x < p.SurfaceWidth() && y < p.SurfaceHeight()) {
                const uint8_t* px = bits + static_cast<std::size_t>(y) * p.SurfaceStride() + static_cast<std::size_t>(x) * 4;
                mix(px[0]);
                mix(px[1]);
                mix(px[2]);
            } else {
                mix(kBackground & 0xFF);
                mix((kBackground >> 8) & 0xFF);
                mix((kBackground >> 16) & 0xFF);
            }
        }
    return h;
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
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
            const std::string name = r.run_name.function_name;
            Figure& f = figures[name];
            if (r.error_occurred) f.error = r.error_message;
            if (r.run_type == Run::RT_Iteration) {
                f.iterations = r.iterations;
                f.repetitions = r.repetitions;
                continue;
            }
            if (r.aggregate_name == "median") f.median = r.GetAdjustedCPUTime();
            // A ratio, kept unscaled by the time unit and the iteration count.
            if (r.aggregate_name == "cv") f.cv = r.cpu_accumulated_time;
        }
    }
};

std::string Hex(uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

}  // namespace

int RunChild(const ChildOptions& o, int argc, char** argv) {
    alarm(o.timeLimitSeconds);  // a player that hangs ends the child, not the comparison
    // Large blocks always straight from the system, as in a process that
    // loads its first animation. Left to itself, glibc raises this threshold
    // after the first large free, and from then on every repeated load would
    // get recycled heap that calloc must clear, which a real first load never
    // pays (and malloc users never see).
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    std::vector<uint8_t> bytes;
    if (!ReadFile(o.file, bytes)) {
        std::printf("error=cannot read the file\n");
        return 0;
    }
    Input input{bytes.data(), bytes.size(), o.screenWidth, o.screenHeight, o.frames};

    InitToolkit(o.kind, argc, argv);
    {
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
        const Input warmInput{warm.data(), warm.size(), 4, 4, 2};
        auto p = MakePeer(o.kind, warmInput);
        if (!p) {
            std::printf("error=unknown player %s\n", o.kind.c_str());
            return 0;
        }
        if (p->Load(true) && p->ComposeNext()) {
            p->Present();
            p->StartPlayback();
            p->PlayNext();
        }
    }
    malloc_trim(0);  // what the warm-up freed must not hide the load's own growth
    if (!ResetPeak()) std::printf("note=peak not reset\n");
    const long baseline = StatusKib("VmHWM");

    // Everything the player holds while it shows the animation.
    std::unique_ptr<Peer> player = MakePeer(o.kind, input);
    const double t0 = CpuSeconds();
    if (!player->Load(true)) {
        std::printf("error=load failed\n");
        return 0;
    }
    player->Present();
    const uint64_t first = PictureHash(*player, o.screenWidth, o.screenHeight);
    for (int i = 1; i < o.frames; ++i) {
        if (!player->ComposeNext()) {
            std::printf("error=frame %d failed\n", i + 1);
            return 0;
        }
        player->Present();
    }
    const double allFramesOnce = CpuSeconds() - t0;
    const uint64_t last = PictureHash(*player, o.screenWidth, o.screenHeight);
    player->StartPlayback();
    for (int i = 0; i < o.frames; ++i) {
        if (!player->PlayNext()) {
            std::printf("error=playback stopped\n");
            return 0;
        }
    }
    const long peak = StatusKib("VmHWM");

    std::printf("baseline_kib=%ld\npeak_kib=%ld\nhash_first=%s\nhash_last=%s\n", baseline, peak, Hex(first).c_str(),
                Hex(last).c_str());
    std::fflush(stdout);

    const std::string kind = o.kind;
    const int frames = o.frames;
    // A load that costs most of the time budget by itself needs fewer rounds
    // for a stable median.
    const int heavyReps = allFramesOnce > 0.5 ? std::min(o.repetitions, 3) : o.repetitions;
    auto settle = [&](benchmark::internal::Benchmark* b, int reps) {
        b->MeasureProcessCPUTime()->Repetitions(reps)->MinTime(o.minTime);
    };
    settle(benchmark::RegisterBenchmark("first_frame",
                                        [&](benchmark::State& state) {
                                            for (auto _ : state) {
                                                state.PauseTiming();
                                                auto p = MakePeer(kind, input);
                                                state.ResumeTiming();
                                                if (!p->Load(false)) state.SkipWithError("load failed");
                                                p->Present();
                                                benchmark::DoNotOptimize(p->SurfaceBits());
                                                state.PauseTiming();
                                                p.reset();
                                                state.ResumeTiming();
                                            }
                                        })
               ->Unit(benchmark::kMillisecond),
           heavyReps);
    settle(benchmark::RegisterBenchmark("all_frames",
                                        [&](benchmark::State& state) {
                                            for (auto _ : state) {
                                                state.PauseTiming();
                                                auto p = MakePeer(kind, input);
                                                state.ResumeTiming();
                                                bool ok = p->Load(true);
                                                if (ok) p->Present();
                                                for (int i = 1; ok && i < frames; ++i) {
                                                    ok = p->ComposeNext();
                                                    if (ok) p->Present();
                                                }
                                                if (!ok) state.SkipWithError("decode failed");
                                                benchmark::DoNotOptimize(p->SurfaceBits());
                                                state.PauseTiming();
                                                p.reset();
                                                state.ResumeTiming();
                                            }
                                        })
               ->Unit(benchmark::kMillisecond),
           heavyReps);
    settle(benchmark::RegisterBenchmark("playback",
                                        [&](benchmark::State& state) {
                                            for (auto _ : state) {
                                                if (!player->PlayNext()) state.SkipWithError("playback stopped");
                                            }
                                        })
               ->Unit(benchmark::kMicrosecond),
           o.repetitions);

    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector, o.only.empty() ? std::string(".") : o.only);
    benchmark::Shutdown();
    for (const auto& [name, f] : collector.figures) {
        if (!f.error.empty()) std::printf("error_%s=%s\n", name.c_str(), f.error.c_str());
        std::printf("%s_median=%.6g\n%s_cv=%.4g\n%s_iterations=%lld\n%s_repetitions=%lld\n", name.c_str(), f.median,
                    name.c_str(), f.cv, name.c_str(), f.iterations, name.c_str(), f.repetitions);
    }
    return 0;
}

}  // namespace peers
