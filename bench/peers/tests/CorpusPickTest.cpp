// Which files the comparison measures: the corpus's largest files, the
// animation with a table per frame that joins them, and files named by path.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bench/peers/TestFiles.h"

namespace anigif::peers {
namespace {

namespace fs = std::filesystem;

// `frames` frames of `side` x `side` noise (so that the size grows with the
// side), each with a table of its own when `local`.
std::vector<uint8_t> Animation(int side, int frames, bool local) {
    GifDesc d;
    d.width = d.height = side;
    d.globalTable = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // The fixed start value gives the same pixels on every run, and because the seed runs on from
    // frame to frame, the frames differ.
    uint32_t seed = 12345;
    for (int k = 0; k < frames; ++k) {
        FrameDesc f;
        f.width = f.height = side;
        for (int i = 0; i < side * side; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Bits 16 and 17 are taken because the low bits of such a generator repeat quickly,
            // the lowest two every four steps. The mask keeps the index within the four-entry
            // tables.
            f.indices.push_back(static_cast<uint8_t>((seed >> 16) & 3));
        }
        // The first entry varies with the frame (0x000000, 0x101010, 0x202020, ...) and stays
        // within 24 bits up to k = 15.
        if (local) f.localTable = {0x101010u * static_cast<uint32_t>(k), 0xFFFFFF, 0x808080, 0x202020};
        d.frames.push_back(std::move(f));
    }
    return EncodeGif(d);
}

class CorpusPick : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("corpus-pick-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Files left under the same name by an earlier run would otherwise be counted among the
        // picks.
        fs::remove_all(root_);
        fs::create_directories(root_ / "sub");
    }
    void TearDown() override { fs::remove_all(root_); }
    // A failed assertion here returns from Put alone; the calling test is marked failed but runs
    // on.
    void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(WriteFile((root_ / name).string(), bytes));
    }
    std::vector<std::string> Picked(int count) {
        std::vector<std::string> names;
        // Cleared first, so that skipped_ tells of the latest pick only.
        skipped_.clear();
        for (const CorpusFile& f : DefaultCorpusFiles(root_.string(), count, skipped_)) names.push_back(f.name);
        return names;
    }
    fs::path root_;
    std::vector<std::string> skipped_;
};

TEST_F(CorpusPick, TheLargestThenTheLargestAnimationWithATablePerFrame) {
    // Two-bit noise hardly compresses, so file sizes follow the pixel counts: 43200 here, then
    // 24300, 6400, 1600 and 10000 for the still.
    Put("big.gif", Animation(120, 3, false));
    Put("mid.gif", Animation(90, 3, false));
    Put("sub/local.gif", Animation(40, 4, true));
    Put("sub/local-small.gif", Animation(20, 4, true));
    Put("one-local-still.gif", Animation(100, 1, true));  // a still picture is no animation
    Put("broken.gif", {'G', 'I', 'F', '8', '9', 'a', 1});

    // The joined animation comes on top of the count, so asking for one gives two names.
    EXPECT_EQ(Picked(1), (std::vector<std::string>{"big.gif", "sub/local.gif"}));
    EXPECT_EQ(Picked(2), (std::vector<std::string>{"big.gif", "mid.gif", "sub/local.gif"}));
    // Already among the largest: not twice.
    EXPECT_EQ(Picked(4), (std::vector<std::string>{"big.gif", "mid.gif", "one-local-still.gif", "sub/local.gif"}));
    // Four readable files are larger than the broken one, so it goes unreported until the count
    // reaches past them.
    EXPECT_TRUE(skipped_.empty());
    EXPECT_EQ(Picked(9), (std::vector<std::string>{"big.gif", "mid.gif", "one-local-still.gif", "sub/local.gif",
                                                   "sub/local-small.gif"}));
    ASSERT_EQ(skipped_.size(), 1u);
    // The entry has to start with the name; more text may follow it.
    EXPECT_EQ(skipped_[0].rfind("broken.gif", 0), 0u);
    EXPECT_TRUE(Picked(0).empty());
}

TEST_F(CorpusPick, ANamedFileByPathOrRelativeToTheCorpus) {
    Put("sub/local.gif", Animation(10, 2, true));
    // A sibling of the corpus whose path begins with the root's own text, so comparing bare string
    // prefixes would wrongly place it inside.
    const fs::path outside = root_.parent_path() / (root_.filename().string() + "-outside.gif");
    ASSERT_TRUE(WriteFile(outside.string(), Animation(10, 2, false)));

    const CorpusFile inCorpus = NamedFile("sub/local.gif", root_.string());
    EXPECT_EQ(inCorpus.path, (root_ / "sub/local.gif").string());
    EXPECT_EQ(inCorpus.name, "sub/local.gif");
    EXPECT_EQ(NamedFile((root_ / "sub/local.gif").string(), root_.string()).name, "sub/local.gif");

    const CorpusFile elsewhere = NamedFile(outside.string(), root_.string());
    EXPECT_EQ(elsewhere.path, outside.string());
    EXPECT_EQ(elsewhere.name, outside.filename().string());
    EXPECT_EQ(NamedFile(outside.string(), "").name, outside.filename().string());

    // An empty path is how a file that does not exist is reported.
    EXPECT_TRUE(NamedFile("sub/none.gif", root_.string()).path.empty());
    // It lies beside root_, so TearDown does not remove it.
    fs::remove(outside);
}

}  // namespace
}  // namespace anigif::peers
