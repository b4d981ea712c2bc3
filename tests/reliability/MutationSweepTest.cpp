// Every corpus GIF cut short at many byte offsets, and with single bytes
// changed at many positions, through the whole player: each damaged stream
// either loads (and then every frame paints and the frame on show exports) or
// is refused, and either way the clear and the destruction give back every
// drawing object.
//
// Budget. Cuts: every offset below everyCutBelow, then spreadCuts offsets
// spread evenly over the rest of the file. Flips: every position of a file no
// longer than `flips` bytes, else `flips` positions drawn by a seeded
// generator; each flip XORs a non-zero value drawn by the same generator.
// A file over 64 KiB takes a whole second or more to play through, so in the
// default budget, which keeps the run within CI's time, such a file gets a few
// spread cuts and flips only. ANIGIF_SWEEP=full runs the large sweep: every
// offset of the first 4 KiB, 2,000 spread cuts and 3,000 flips for every
// file. The sanitizer build, many times slower, takes a smaller default
// budget still. ANIGIF_SWEEP_SHARD=k/n runs only every n-th input from the k-th
// (k = 0..n-1), so that the large sweep can be spread over processes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "tests/reliability/PlayCycle.h"

namespace anigif::reliability {
namespace {

struct Budget {
    std::size_t everyCutBelow;
    std::size_t spreadCuts, largeSpreadCuts;
    std::size_t flips, largeFlips;
};

constexpr std::size_t kLargeFile = 64 * 1024;

Budget SweepBudget() {
    const char* mode = std::getenv("ANIGIF_SWEEP");
    if (mode != nullptr && std::string(mode) == "full") return {4096, 2000, 2000, 3000, 3000};
#if defined(__SANITIZE_ADDRESS__)
    return {128, 16, 2, 8, 1};  // the sanitizer build runs many times slower
#else
    return {256, 32, 4, 40, 4};
#endif
}

// Which inputs this process runs: every n-th from the k-th.
struct Shard {
    std::size_t k = 0, n = 1;
    bool Mine(std::size_t input) const { return input % n == k; }
};

Shard SweepShard() {
    Shard s;
    if (const char* text = std::getenv("ANIGIF_SWEEP_SHARD")) {
        unsigned long k = 0, n = 1;
        if (std::sscanf(text, "%lu/%lu", &k, &n) == 2 && n > 0 && k < n) s = {k, n};
    }
    return s;
}

constexpr uint64_t kSeed = 0x616E696769660001;  // fixed, so a fault found once is found again

std::vector<std::size_t> CutPoints(std::size_t size, const Budget& budget) {
    std::vector<std::size_t> cuts;
    for (std::size_t c = 0; c < size && c < budget.everyCutBelow; ++c) cuts.push_back(c);
    if (size > budget.everyCutBelow) {
        const std::size_t rest = size - budget.everyCutBelow;
        const std::size_t spread = size > kLargeFile ? budget.largeSpreadCuts : budget.spreadCuts;
        for (std::size_t i = 0; i < spread; ++i) {
            const std::size_t c = budget.everyCutBelow + i * rest / spread;
            if (cuts.back() != c) cuts.push_back(c);
        }
    }
    return cuts;
}

struct Tally {
    std::size_t tried = 0, loaded = 0, refused = 0, exported = 0, painted = 0, faults = 0;
    std::vector<std::string> firstFaults;

    void Add(const CycleResult& r, const std::string& input) {
        ++tried;
        (r.loaded ? loaded : refused) += 1;
        exported += r.exported ? 1 : 0;
        painted += static_cast<std::size_t>(r.painted);
        if (r.fault.empty()) return;
        ++faults;
        if (firstFaults.size() < 10) firstFaults.push_back(input + ": " + r.fault);
    }
    void Report(const char* what, std::size_t files, const Shard& shard) const {
        std::cout << what;
        if (shard.n > 1) std::cout << " (shard " << shard.k << "/" << shard.n << ")";
        std::cout << ": " << tried << " inputs from " << files << " corpus GIFs, " << loaded << " loaded, "
                  << refused << " refused, " << painted << " frames painted, " << exported << " frames exported, "
                  << faults << " faults\n";
        for (const std::string& f : firstFaults) ADD_FAILURE() << f;
    }
};

TEST(MutationSweep, EveryCutLoadsOrFailsCleanly) {
    const auto files = CorpusGifs();
    if (files.empty()) GTEST_SKIP() << "ANIGIF_CORPUS is not set (or holds no GIF)";
    const Budget budget = SweepBudget();
    const Shard shard = SweepShard();
    Tally tally;
    std::size_t input = 0;
    for (const auto& file : files) {
        const Bytes whole = ReadFile(file);
        for (const std::size_t cut : CutPoints(whole.size(), budget)) {
            if (!shard.Mine(input++)) continue;
            const Bytes head(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            tally.Add(PlayCycle(head), file.string() + " cut at " + std::to_string(cut));
        }
    }
    tally.Report("cuts", files.size(), shard);
    EXPECT_EQ(tally.faults, 0u);
}

TEST(MutationSweep, SingleByteFlipsLoadOrFailCleanly) {
    const auto files = CorpusGifs();
    if (files.empty()) GTEST_SKIP() << "ANIGIF_CORPUS is not set (or holds no GIF)";
    const Budget budget = SweepBudget();
    const Shard shard = SweepShard();
    Tally tally;
    std::size_t input = 0;
    for (std::size_t f = 0; f < files.size(); ++f) {
        Bytes bytes = ReadFile(files[f]);
        if (bytes.empty()) continue;
        std::mt19937_64 random(kSeed + f);
        const std::size_t flips = bytes.size() > kLargeFile ? budget.largeFlips : budget.flips;
        const bool everyPosition = bytes.size() <= flips;
        const std::size_t count = everyPosition ? bytes.size() : flips;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = everyPosition ? i : static_cast<std::size_t>(random() % bytes.size());
            const auto change = static_cast<uint8_t>(1 + random() % 255);
            if (!shard.Mine(input++)) continue;
            bytes[at] ^= change;
            tally.Add(PlayCycle(bytes), files[f].string() + " byte " + std::to_string(at) + " ^ " +
                                                  std::to_string(change));
            bytes[at] ^= change;
        }
    }
    tally.Report("flips", files.size(), shard);
    EXPECT_EQ(tally.faults, 0u);
}

}  // namespace
}  // namespace anigif::reliability
