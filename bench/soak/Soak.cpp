// anigif_soak: thousands of load, paint, play and clear cycles on one player
// in one process, over the corpus files in turn (ANIGIF_CORPUS) or generated
// animations. After every clear the handle table must hold only the host's
// own objects; resident memory (VmRSS) is sampled at a fixed stride, and the
// growth between two cycles is printed, which for a player that gives back
// what it takes stays near zero once the allocator has warmed up.
//
//   anigif_soak [--cycles N] [--every K] [--play MS] [--fresh]
//   anigif_soak --hostile
//
// --fresh makes and destroys a host and player for every cycle instead of
// keeping one. --hostile plays each of the hostile-size streams once, each in
// a child process of its own, and prints its wall time and peak resident memory.
// The exit status is 1 when any cycle misbehaved or the table is not empty at the end.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/reliability/HostileGifs.h"
#include "tests/reliability/PlayCycle.h"

namespace {

using anigif::reliability::Bytes;

// A figure in kB from /proc/self/status ("VmRSS", "VmHWM"); -1 when absent.
long StatusKib(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

struct Settings {
    long cycles = 10000;
    long every = 500;
    uint64_t playMs = 400;
    bool fresh = false;
    bool hostile = false;
};

bool Parse(int argc, char** argv, Settings& s) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](long& out) {
            if (i + 1 >= argc) return false;
            out = std::strtol(argv[++i], nullptr, 10);
            return out > 0;
        };
        long v = 0;
        if (a == "--cycles" && value(v)) {
            s.cycles = v;
        } else if (a == "--every" && value(v)) {
            s.every = v;
        } else if (a == "--play" && value(v)) {
            s.playMs = static_cast<uint64_t>(v);
        } else if (a == "--fresh") {
            s.fresh = true;
        } else if (a == "--hostile") {
            s.hostile = true;
        } else {
            return false;
        }
    }
    return true;
}

int Soak(const Settings& s) {
    std::vector<Bytes> inputs;
    for (const auto& file : anigif::reliability::CorpusGifs()) inputs.push_back(anigif::reliability::ReadFile(file));
    const bool corpus = !inputs.empty();
    if (!corpus) inputs = anigif::reliability::GeneratedGifs();
    std::printf("soak: %ld cycles over %zu %s GIFs, %llu ms of playback each, %s player\n", s.cycles, inputs.size(),
                corpus ? "corpus" : "generated", static_cast<unsigned long long>(s.playMs),
                s.fresh ? "a fresh" : "one kept");
    std::printf("%8s %10s\n", "cycle", "VmRSS kB");
    std::printf("%8d %10ld\n", 0, StatusKib("VmRSS"));

    long loaded = 0, faults = 0, rssAt1000 = -1, rssLast = -1;
    const auto start = std::chrono::steady_clock::now();
    {
        std::unique_ptr<anigif::reliability::KeptPlayer> kept;
        if (!s.fresh) kept = std::make_unique<anigif::reliability::KeptPlayer>();
        const anigif::reliability::CycleOptions options{s.playMs};
        for (long cycle = 1; cycle <= s.cycles; ++cycle) {
            const Bytes& bytes = inputs[static_cast<std::size_t>(cycle - 1) % inputs.size()];
            const anigif::reliability::CycleResult r =
                s.fresh ? anigif::reliability::PlayCycle(bytes, options) : kept->Cycle(bytes, options);
            loaded += r.loaded ? 1 : 0;
            if (!r.fault.empty() && faults++ < 10) std::printf("cycle %ld: %s\n", cycle, r.fault.c_str());
            if (cycle % s.every == 0) {
                rssLast = StatusKib("VmRSS");
                if (cycle == 1000) rssAt1000 = rssLast;
                std::printf("%8ld %10ld\n", cycle, rssLast);
                std::fflush(stdout);
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const anigif::platform::GdiCounts end = anigif::platform::GdiObjectCounts();
    const bool empty = anigif::reliability::SameCounts(end, anigif::platform::GdiCounts{});
    std::printf("soak: %ld loaded, %ld faults, %.1f s; handle table at the end: %s\n", loaded, faults, seconds,
                empty ? "empty" : anigif::reliability::CountsText(end).c_str());
    if (rssAt1000 > 0 && s.cycles >= 1000 && s.cycles % s.every == 0)
        std::printf("soak: VmRSS growth from cycle 1000 to %ld: %+ld kB (%+.2f%%)\n", s.cycles, rssLast - rssAt1000,
                    100.0 * static_cast<double>(rssLast - rssAt1000) / static_cast<double>(rssAt1000));
    std::printf("soak: peak VmHWM %ld kB\n", StatusKib("VmHWM"));
    return faults == 0 && empty ? 0 : 1;
}

// Each hostile stream in a child of its own, so that the peak memory is its own.
int Hostile() {
    int status = 0;
    std::printf("%-40s %10s %9s %12s  %s\n", "stream", "bytes", "seconds", "peak kB", "outcome");
    std::fflush(stdout);
    for (const anigif::reliability::HostileGif& gif : anigif::reliability::HostileGifs()) {
        const pid_t child = fork();
        if (child < 0) return 1;
        if (child == 0) {
            const auto start = std::chrono::steady_clock::now();
            const anigif::reliability::CycleResult r = anigif::reliability::PlayCycle(gif.bytes);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("%-40s %10zu %9.3f %12ld  %s%s%s\n", gif.name.c_str(), gif.bytes.size(), seconds,
                        StatusKib("VmHWM"), r.loaded ? ("loaded, " + std::to_string(r.frames) + " frames").c_str()
                                                     : "refused",
                        r.fault.empty() ? "" : "; fault: ", r.fault.c_str());
            std::fflush(stdout);
            _exit(r.fault.empty() ? 0 : 1);
        }
        int childStatus = 0;
        waitpid(child, &childStatus, 0);
        if (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0) status = 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    if (!Parse(argc, argv, s)) {
        std::fprintf(stderr, "usage: anigif_soak [--cycles N] [--every K] [--play MS] [--fresh] | --hostile\n");
        return 2;
    }
    return s.hostile ? Hostile() : Soak(s);
}
