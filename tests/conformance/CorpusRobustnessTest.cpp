// Every GIF of the corpus, valid, damaged or hostile, goes through the whole
// player: load at run time, build every frame, paint every frame (stepping),
// export the frame on show, and destruction. Each either loads or is refused
// cleanly, and leaves no drawing object behind.

#include <gtest/gtest.h>

#include <gif_lib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include "tests/support/GiflibMemory.h"
#include "control/ucAniGIF.h"
#include "control/ucAniGIFTestPeer.h"
#include "platform/headless/HeadlessHost.h"
#include "tests/support/HostedPlayer.h"

namespace anigif::conformance {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kStep = 3;  // Action: next frame, stay paused

std::vector<fs::path> CorpusGifs() {
    std::vector<fs::path> files;
    const char* corpus = std::getenv("ANIGIF_CORPUS");
    if (corpus == nullptr || *corpus == '\0') return files;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (entry.is_regular_file() && ext == ".gif") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Width and height of the one image giflib reads from an exported stream.
std::optional<std::pair<int, int>> GiflibImageSize(const std::vector<uint8_t>& bytes) {
    support::GiflibMemoryInput in(bytes);
    int error = 0;
    GifFileType* gif = support::OpenGiflibFromMemory(in, &error);
    if (gif == nullptr) return std::nullopt;
    std::optional<std::pair<int, int>> size;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1)
        size = std::pair{gif->SavedImages[0].ImageDesc.Width, gif->SavedImages[0].ImageDesc.Height};
    DGifCloseFile(gif, &error);
    return size;
}

struct Outcome {
    int loaded = 0, refused = 0, frames = 0, exported = 0;
};

void PlayThrough(const fs::path& file, Outcome& outcome) {
    SCOPED_TRACE(file.string());
    const std::vector<uint8_t> bytes = ReadFile(file);
    const anigif::platform::GdiCounts before = anigif::platform::GdiObjectCounts();
    {
        anigif::platform::HeadlessHost host(64, 64);
        auto player = std::make_unique<anigif::ucAniGIF>(host);
        host.attach(*player);
        const bool loaded =
            player->LoadAnimatedGIF_Array(anigif::support::ArrayOf(bytes));
        if (!loaded) {
            ++outcome.refused;
            EXPECT_EQ(player->FrameCount(), 0);
            EXPECT_EQ(player->CurrentFrameIndex(), 0);
            EXPECT_TRUE(anigif::ucAniGIFTestPeer::SourceBytes(*player).Empty());
            EXPECT_EQ(player->AnimatedGIF(), nullptr);
        } else {
            ++outcome.loaded;
            const int32_t n = player->FrameCount();
            EXPECT_GE(n, 1);
            player->Show();
            host.Refresh();
            // Stepping first completes a pending build, then paints each frame.
            for (int32_t k = 1; k <= n; ++k) {
                if (k > 1) player->SetAction(kStep);
                ASSERT_EQ(player->CurrentFrameIndex(), k);
                ++outcome.frames;
                const std::vector<uint8_t> stream = player->ExportCurrentFrameBytes();
                const anigif::FrameRecord& r = anigif::ucAniGIFTestPeer::Frames(*player)(k);
                if (stream.empty()) continue;
                if (r.width == 0 || r.height == 0) {
                    // A frame without pixels encodes as an empty image, which
                    // the picture loader (giflib) refuses: no picture.
                    EXPECT_EQ(player->AnimatedGIF(), nullptr);
                    continue;
                }
                ++outcome.exported;
                EXPECT_EQ(GiflibImageSize(stream), (std::pair{r.width, r.height}))
                    << "frame " << k << " exports as a GIF of its own size";
            }
            EXPECT_FALSE(anigif::ucAniGIFTestPeer::HasPendingBuild(*player));
            EXPECT_TRUE(anigif::ucAniGIFTestPeer::SourceBytes(*player).Empty()) << "the bytes go once every frame is built";
        }
        host.detach();
    }
    const anigif::platform::GdiCounts after = anigif::platform::GdiObjectCounts();
    EXPECT_EQ(after.dcs, before.dcs);
    EXPECT_EQ(after.bitmaps, before.bitmaps);
}

TEST(Corpus, EveryGifLoadsOrIsRefusedCleanly) {
    const std::vector<fs::path> files = CorpusGifs();
    if (files.empty()) GTEST_SKIP() << "ANIGIF_CORPUS is not set (or holds no GIF)";
    Outcome outcome;
    for (const fs::path& file : files) PlayThrough(file, outcome);
    std::cout << "corpus: " << files.size() << " GIFs, " << outcome.loaded << " loaded, " << outcome.refused
              << " refused; " << outcome.frames << " frames painted, " << outcome.exported
              << " exported and read back by giflib\n";
}

}  // namespace
}  // namespace anigif::conformance
