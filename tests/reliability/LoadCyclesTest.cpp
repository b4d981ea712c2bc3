// Hundreds of load, paint, play and clear cycles on one player kept for all of
// them, over the corpus files in turn (or generated animations when there is
// no corpus): after every clear the handle table holds only the host's own
// objects, and once player and host are gone it is empty. The long version,
// with resident memory, is the soak program in bench/soak.

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "tests/reliability/PlayCycle.h"

namespace anigif::reliability {
namespace {

constexpr int kCycles = 500;
constexpr uint64_t kPlayMs = 400;  // a few ticks of the frame timer per cycle

TEST(LoadCycles, HandleTableHoldsOnlyTheHostAfterEveryClear) {
    std::vector<Bytes> inputs;
    for (const auto& file : CorpusGifs()) inputs.push_back(ReadFile(file));
    const bool corpus = !inputs.empty();
    if (!corpus) inputs = GeneratedGifs();

    const anigif::platform::GdiCounts empty = anigif::platform::GdiObjectCounts();
    ASSERT_TRUE(SameCounts(empty, anigif::platform::GdiCounts{})) << CountsText(empty);
    int loaded = 0, faults = 0;
    {
        KeptPlayer kept;
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            const CycleResult r = kept.Cycle(inputs[static_cast<std::size_t>(cycle) % inputs.size()], {kPlayMs});
            loaded += r.loaded ? 1 : 0;
            if (!r.fault.empty() && faults++ < 10) ADD_FAILURE() << "cycle " << cycle << ": " << r.fault;
        }
    }
    EXPECT_EQ(faults, 0);
    EXPECT_GT(loaded, 0);
    const anigif::platform::GdiCounts end = anigif::platform::GdiObjectCounts();
    EXPECT_TRUE(SameCounts(end, anigif::platform::GdiCounts{})) << "left behind: " << CountsText(end);
    std::cout << kCycles << " cycles over " << inputs.size() << (corpus ? " corpus" : " generated") << " GIFs, "
              << loaded << " loaded\n";
}

}  // namespace
}  // namespace anigif::reliability
