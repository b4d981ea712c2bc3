// The loader of plug-in decoders: which libraries it takes, and how a taken
// one is driven (frames presented over the background, the next loop from a
// fresh open, the build only where the library has one).

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <iterator>

#include "bench/peers/Peers.h"

namespace anigif::peers {
namespace {

// The surface's pixel at (x, y) as 0x00RRGGBB.
uint32_t PixelAt(const Peer& p, int x, int y) {
    const uint8_t* q = p.SurfaceBits() + static_cast<std::size_t>(y) * p.SurfaceStride() + 4 * x;
    return (uint32_t{q[2]} << 16) | (uint32_t{q[1]} << 8) | q[0];
}

int Counter(const char* library, const char* name) {
    void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return -1;
    const int value = *static_cast<int*>(dlsym(handle, name));
    dlclose(handle);
    return value;
}

TEST(ExternalPeer, RefusesWhatItCannotDrive) {
    const struct {
        const char* name;
        const char* path;
        const char* why;  // a part of the reason given
    } cases[] = {
        {"other", ANIGIF_FIXTURE_OTHER_ABI, "interface 2"},
        {"missing", "/nonexistent/libpeer.so", "libpeer.so"},
        {"giflib", ANIGIF_FIXTURE_PEER, "taken"},
        {"a.b", ANIGIF_FIXTURE_PEER, "name"},
        {"", ANIGIF_FIXTURE_PEER, "name"},
    };
    for (const auto& c : cases) {
        const std::string problem = AddExternalPeer(c.name, c.path);
        EXPECT_NE(problem.find(c.why), std::string::npos) << c.name << ": " << problem;
        EXPECT_FALSE(IsExternalPeer(c.name)) << c.name;
    }
}

TEST(ExternalPeer, PresentsFramesOverTheBackgroundAndStartsTheNextLoopAfresh) {
    ASSERT_EQ(AddExternalPeer("fixture", ANIGIF_FIXTURE_PEER), "");
    EXPECT_NE(AddExternalPeer("fixture", ANIGIF_FIXTURE_PEER).find("taken"), std::string::npos);
    EXPECT_EQ(ExternalPeerTitle("fixture"), "fixture decoder");
    const std::vector<std::string> args = ExternalPeerArgs();
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[args.size() - 2], "--peer");
    EXPECT_EQ(args.back(), std::string("fixture=") + ANIGIF_FIXTURE_PEER);

    const uint8_t bytes[] = {'G', 'I', 'F'};
    const Input input{bytes, sizeof bytes, 3, 2, 3};
    auto p = MakeExternalPeer("fixture", input);
    ASSERT_NE(p, nullptr);
    const int opens = Counter(ANIGIF_FIXTURE_PEER, "fixture_opens");
    ASSERT_TRUE(p->Load(false));
    // Frames 1, 2, 3, then frame 1 of the next loop, from a fresh open.
    const int shownFrames[] = {1, 2, 3, 1};
    for (std::size_t i = 0; i < std::size(shownFrames); ++i) {
        const int shown = shownFrames[i];
        if (i > 0) {
            ASSERT_TRUE(p->ComposeNext()) << "step " << i;
        }
        p->Present();
        EXPECT_EQ(PixelAt(*p, 0, 0), kBackground) << "step " << i;
        const uint32_t colour = (uint32_t(shown) << 16) | (uint32_t(10 * shown) << 8) | uint32_t(100 + shown);
        EXPECT_EQ(PixelAt(*p, 2, 1), colour) << "step " << i;
        EXPECT_EQ(p->SurfaceBits()[p->SurfaceStride() + 4 * 2 + 3], 0xFF) << "step " << i;
    }
    EXPECT_EQ(Counter(ANIGIF_FIXTURE_PEER, "fixture_opens"), opens + 2);

    ASSERT_TRUE(p->CanBuild());
    const int builds = Counter(ANIGIF_FIXTURE_PEER, "fixture_builds");
    EXPECT_TRUE(MakeExternalPeer("fixture", input)->Build());
    EXPECT_EQ(Counter(ANIGIF_FIXTURE_PEER, "fixture_builds"), builds + 1);
    // A stream the library cannot open fails the load instead of crashing it.
    EXPECT_FALSE(MakeExternalPeer("fixture", Input{bytes, 0, 3, 2, 3})->Load(false));
}

TEST(ExternalPeer, WithoutABuildHasNoBuild) {
    ASSERT_EQ(AddExternalPeer("nobuild", ANIGIF_FIXTURE_NO_BUILD), "");
    EXPECT_FALSE(ExternalPeerBuilds("nobuild"));
    const uint8_t bytes[] = {'G', 'I', 'F'};
    auto p = MakeExternalPeer("nobuild", Input{bytes, sizeof bytes, 3, 2, 3});
    EXPECT_FALSE(p->CanBuild());
    EXPECT_FALSE(p->Build());
    EXPECT_TRUE(p->Load(false));
}

}  // namespace
}  // namespace anigif::peers
