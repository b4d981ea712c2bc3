// Past the pixel budget the frames are kept compressed and decoded as they
// are shown; that must change the cost, never the result. Every file is
// loaded twice, once with the budget the control has and once with a budget
// one byte short of what that load held (so the frames no longer fit and are
// decoded on show), and both runs must agree on the load, on the picture of
// every frame and on every frame's exported bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "control/ShownPicture.h"
#include "control/ucAniGIF.h"
#include "control/ucAniGIFTestPeer.h"
#include "tests/reliability/GifBytes.h"
#include "tests/reliability/PlayCycle.h"
#include "tests/support/HostedPlayer.h"

namespace anigif::reliability {
namespace {

using Peer = anigif::ucAniGIFTestPeer;

uint64_t Fnv(const void* data, std::size_t bytes, uint64_t h = 1469598103934665603ull) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (std::size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// What a run shows: the load, and per frame the picture on show and the
// stream its export encodes.
struct Shown {
    bool loaded = false;
    int32_t frames = 0;
    bool decodedOnShow = false;
    int64_t pixelBytes = 0;
    std::vector<uint64_t> pictures;
    std::vector<std::vector<uint8_t>> exports;
};

// budget 0: the control's own.
Shown Play(const Bytes& bytes, int64_t budget) {
    support::HostedPlayer<> p(64, 64);
    if (budget > 0) Peer::SetPixelBudget(*p.player, budget);
    p.player->SetDelayAnimation(0);
    Shown r;
    r.loaded = p.Load(bytes);
    r.frames = p.player->FrameCount();
    r.decodedOnShow = Peer::DecodesOnShow(*p.player);
    r.pixelBytes = Peer::PixelBytes(*p.player);
    for (int32_t k = 1; r.loaded && k <= r.frames; ++k) {
        if (k > 1) p.player->SetAction(kStep);
        const ShownPicture shown = ComposeShownPicture(*p.player);
        r.pictures.push_back(Fnv(shown.argb.data(), shown.argb.size() * 4, Fnv(&shown.width, sizeof shown.width)));
        r.exports.push_back(p.player->ExportCurrentFrameBytes());
    }
    return r;
}

// Frames that hold more than one frame's slot: past the budget they must be
// decoded on show, not stored whole.
bool MoreThanOneFrameWithPixels(const Bytes& bytes) {
    support::HostedPlayer<> p(16, 16);
    p.player->SetDelayAnimation(0);
    if (!p.Load(bytes)) return false;
    const auto& frames = Peer::Frames(*p.player);
    int withPixels = 0;
    for (long i = 1; i <= frames.UBound(); ++i) withPixels += frames(i).width > 0 && frames(i).height > 0;
    return withPixels > 1;
}

void ExpectSameBothWays(const Bytes& bytes, const std::string& name) {
    const Shown within = Play(bytes, 0);
    if (within.loaded && within.frames < 2) return;  // one frame is its own slot: nothing to decode on show
    const int64_t shortBudget = within.loaded ? within.pixelBytes - 1 : 1;
    const Shown past = Play(bytes, shortBudget);
    ASSERT_EQ(past.loaded, within.loaded) << name;
    if (!within.loaded) return;
    if (!within.decodedOnShow && MoreThanOneFrameWithPixels(bytes)) {
        EXPECT_TRUE(past.decodedOnShow) << name;
    }
    EXPECT_LE(past.pixelBytes, shortBudget) << name;
    ASSERT_EQ(past.frames, within.frames) << name;
    for (std::size_t k = 0; k < within.pictures.size(); ++k) {
        EXPECT_EQ(past.pictures[k], within.pictures[k]) << name << ": the picture of frame " << k + 1;
        EXPECT_EQ(past.exports[k], within.exports[k]) << name << ": the export of frame " << k + 1;
    }
}

// Code size 2, 3-bit codes: a clear (4) and the end (5), no pixel.
void BlankData(Bytes& b) { Put(b, {0x02, 0x01, 0x2C, 0x00}); }

// Code size 2: clear, 1, 2, 3, 0 (four pixels in stream order), end.
void FourPixelData(Bytes& b) { Put(b, {0x02, 0x03, 0x4C, 0x12, 0x05, 0x00}); }

// A code size no decoder reads (12): the picture loader refuses the frame.
void RefusedData(Bytes& b) { Put(b, {0x0C, 0x02, 0x44, 0x01, 0x00}); }

struct Fixture {
    const char* name;
    Bytes bytes;
};

std::vector<Fixture> Fixtures() {
    std::vector<Fixture> out;
    {  // frame 1 decodes nothing, frames 2 and 3 four pixels each
        Bytes b;
        Header(b, 32, 32, 2);
        for (int k = 0; k < 3; ++k) {
            ControlExtension(b, 1, 10, -1);
            Descriptor(b, 0, 0, 32, 32);
            k == 0 ? BlankData(b) : FourPixelData(b);
        }
        Trailer(b);
        out.push_back({"first_frame_blank", std::move(b)});
    }
    {  // a full frame, then one the picture loader refuses, then a small one
        Bytes b;
        Header(b, 24, 16, 8);
        ControlExtension(b, 1, 10, -1);
        Descriptor(b, 0, 0, 24, 16);
        ImageData(b, 24, 16, [](int x, int y) { return (x * 7 + y * 3) & 0xFF; });
        ControlExtension(b, 1, 10, -1);
        Descriptor(b, 0, 0, 24, 16);
        RefusedData(b);
        ControlExtension(b, 2, 10, 5);
        Descriptor(b, 4, 4, 8, 6);
        ImageData(b, 8, 6, [](int x, int y) { return x == y ? 5 : 200 + x; });
        Trailer(b);
        out.push_back({"refused_middle_frame", std::move(b)});
    }
    {  // frames of their own sizes, one cut short, over each disposal
        Bytes b;
        Header(b, 40, 30, 8);
        ControlExtension(b, 1, 10, -1);
        Descriptor(b, 0, 0, 40, 30);
        ImageData(b, 40, 30, [](int x, int y) { return (x + 2 * y) & 0xFF; });
        ControlExtension(b, 3, 10, 9);
        Descriptor(b, 3, 2, 31, 5);
        ImageData(b, 31, 5, [](int x, int y) { return (x + y) % 3 == 0 ? 9 : 100 + x; });
        ControlExtension(b, 2, 10, -1);
        Descriptor(b, 10, 7, 4, 21);
        ImageData(b, 4, 21, [](int x, int y) { return 50 + x * y; });
        ControlExtension(b, 1, 10, -1);
        Descriptor(b, 1, 1, 20, 20);
        OnePixelData(b);
        Trailer(b);
        out.push_back({"mixed_sizes_and_a_cut_frame", std::move(b)});
    }
    int i = 0;
    for (Bytes& b : GeneratedGifs()) out.push_back({i++ == 0 ? "generated_0" : "generated", std::move(b)});
    return out;
}

TEST(BudgetEquivalence, FixturesDecodeOnShowAsTheyDecodeAhead) {
    for (const Fixture& f : Fixtures()) ExpectSameBothWays(f.bytes, f.name);
}

// What a refused frame exports past the budget is what it holds: index 0
// wherever nothing was decoded, not the frame the slot held before.
TEST(BudgetEquivalence, ARefusedFrameExportsItsOwnBlankPixels) {
    const Bytes bytes = Fixtures()[1].bytes;
    const Shown within = Play(bytes, 0);
    const Shown past = Play(bytes, within.pixelBytes - 1);
    ASSERT_TRUE(past.loaded);
    ASSERT_TRUE(past.decodedOnShow);
    ASSERT_EQ(past.exports.size(), 3u);
    EXPECT_NE(past.exports[1], past.exports[0]);
    EXPECT_EQ(past.exports[1], within.exports[1]);
}

TEST(BudgetEquivalence, CorpusDecodesOnShowAsItDecodesAhead) {
    const auto files = CorpusGifs();
    if (files.empty()) GTEST_SKIP() << "ANIGIF_CORPUS is not set (or holds no GIF)";
    for (const auto& path : files) ExpectSameBothWays(ReadFile(path), path.filename().string());
}

}  // namespace
}  // namespace anigif::reliability
