// `anigif info` as a user runs it: the built tool in a child process, its
// standard output, standard error and exit status.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/gif/GifFixture.h"
#include "tests/support/ToolRun.h"

namespace anigif {
namespace {

namespace fs = std::filesystem;
using support::ToolRun;
using test::Bytes;
using test::GifBuilder;

// Runs the built tool on GIF files written for each test and checks its exit status, standard
// output and standard error. SetUp makes a scratch directory, Write puts a stream into it and
// returns the path, Tool runs the child process, and TearDown removes the directory with its
// files. The process id in the directory's name keeps test processes running at the same time
// apart.
class AnigifInfo : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(testing::TempDir()) / ("anigif_info_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Write(const std::string& name, const Bytes& bytes) {
        const fs::path p = dir_ / name;
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before the tool runs; opening truncates, so a reused name keeps nothing of the earlier
        // content.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p;
    }

    ToolRun Tool(const std::vector<std::string>& args) { return support::RunTool(ANIGIF_TOOL, args, dir_); }

    fs::path dir_;
};

TEST_F(AnigifInfo, PrintsTheParseAsOneJsonObject) {
    const fs::path gif = Write("two.gif", GifBuilder()
                                              .Header("GIF89a", 300, 300, 0x80)  // screen size is not reported
                                              .ColourTable(2)
                                              .Netscape(3)
                                              .Gce(0x05, 12, 9)                  // disposal 1, transparent index 9
                                              .Image(4, 5, 6, 7)
                                              .Gce(0x08, 0)                      // disposal 2
                                              .Image(0, 0, 2, 20, 0x80)          // own colour table
                                              .Trailer()
                                              .Get());
    const ToolRun run = Tool({"info", gif.string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // The image size is the extent of the frames: width is the larger of 4+6 and 0+2, so 10, and
    // height the larger of 5+7 and 0+20, so 20. The delay of 12 hundredths of a second prints as
    // 120 milliseconds. Palette 0 is the global table, 1 the second frame's own.
    EXPECT_EQ(run.out,
              "{\"imageWidth\":10,\"imageHeight\":20,\"loops\":3,\"loopExtension\":true,\"frameCount\":2,"
              "\"frames\":["
              "{\"frame\":1,\"left\":4,\"top\":5,\"width\":6,\"height\":7,\"delay\":120,\"disposal\":1,"
              "\"transparent\":true,\"transIndex\":9,\"palette\":0},"
              "{\"frame\":2,\"left\":0,\"top\":0,\"width\":2,\"height\":20,\"delay\":0,\"disposal\":2,"
              "\"transparent\":false,\"transIndex\":0,\"palette\":1}]}\n");
}

// Streams the parser refuses: status 1 and one line naming the file. (What
// the arguments lead to is in the tool's own test.)
TEST_F(AnigifInfo, RejectedStreamsGiveStatusOne) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"BadSignature", {'G', 'I', 'F', '8', '8', 'a', 1, 0, 1, 0}},
        {"Empty", {}},
        {"NoColourTable", GifBuilder().Header("GIF87a", 1, 1, 0x00).Image(0, 0, 1, 1).Trailer().Get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(std::string(c.name) + ".gif", c.bytes).string();
        const ToolRun run = Tool({"info", path});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        // Needed before the newline check: on an empty string find gives npos and size() - 1 wraps
        // to the same value, so that check would pass.
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_EQ(run.err.rfind("anigif info: " + path + ": rejected", 0), 0u) << run.err;
    }
}

TEST_F(AnigifInfo, EveryPrefixOfAStreamGivesAStatus) {
    GifBuilder b;
    b.Header().ColourTable(2).Netscape(0).Gce(0x04, 5).Image(0, 0, 1, 1).Comment("x").Image(0, 0, 1, 1).Trailer();
    const Bytes& full = b.Get();
    // Runs from the empty file up to and including the whole stream.
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        const fs::path p = Write("cut.gif", Bytes(full.begin(), full.begin() + static_cast<long>(cut)));
        const ToolRun run = Tool({"info", p.string()});
        // A prefix of cut bytes holds offsets 0 to cut - 1, so the first image's code size byte is
        // in it once cut exceeds its offset. From there the frame counts, even with no pixel data
        // after it.
        const bool hasFrame = cut > b.Images()[0].codeSize;
        EXPECT_EQ(run.status, hasFrame ? 0 : 1) << cut;
        EXPECT_EQ(run.out.empty(), !hasFrame) << cut;
    }
}

}  // namespace
}  // namespace anigif
