// `anigif info` as a user runs it: the built tool in a child process, its
// standard output, standard error and exit status.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/gif/GifFixture.h"

extern char** environ;

namespace anigif {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::GifBuilder;

struct ToolRun {
    int status = -1;  // exit status; -1 when the tool did not exit normally
    std::string out, err;
};

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AnigifInfo : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(testing::TempDir()) / ("anigif_info_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Write(const std::string& name, const Bytes& bytes) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p;
    }

    ToolRun Tool(const std::vector<std::string>& args) {
        const fs::path outFile = dir_ / "stdout", errFile = dir_ / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> words = {ANIGIF_TOOL};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ToolRun run;
        const int rc = posix_spawn(&pid, ANIGIF_TOOL, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            ADD_FAILURE() << "cannot start " << ANIGIF_TOOL;
            return run;
        }
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
        run.out = Slurp(outFile);
        run.err = Slurp(errFile);
        return run;
    }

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
    EXPECT_EQ(run.out,
              "{\"frames\":2,\"width\":10,\"height\":20,\"loops\":3,\"frame\":["
              "{\"left\":4,\"top\":5,\"width\":6,\"height\":7,\"delay\":120,\"disposal\":1,\"transparent\":1,"
              "\"transIndex\":9,\"palette\":0},"
              "{\"left\":0,\"top\":0,\"width\":2,\"height\":20,\"delay\":0,\"disposal\":2,\"transparent\":0,"
              "\"transIndex\":0,\"palette\":1}]}\n");
}

TEST_F(AnigifInfo, ExitStatusTellsRejectedFromUnreadable) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
    };
    const std::string rejected = Write("bad.gif", {'G', 'I', 'F', '8', '8', 'a', 1, 0, 1, 0}).string();
    const std::string empty = Write("empty.gif", {}).string();
    const std::string noTable =
        Write("notable.gif", GifBuilder().Header("GIF87a", 1, 1, 0x00).Image(0, 0, 1, 1).Trailer().Get()).string();
    const Case cases[] = {
        {"BadSignature", {"info", rejected}, 1},
        {"Empty", {"info", empty}, 1},
        {"NoColourTable", {"info", noTable}, 1},
        {"Missing", {"info", (dir_ / "missing.gif").string()}, 2},
        {"Directory", {"info", dir_.string()}, 2},
        {"NoFile", {"info"}, 2},
        {"TwoFiles", {"info", rejected, rejected}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = Tool(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        // One line saying what went wrong, naming the file when there is one.
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_EQ(run.err.rfind("anigif info: ", 0), 0u) << run.err;
        if (c.args.size() == 2) {
            EXPECT_NE(run.err.find(c.args[1]), std::string::npos) << run.err;
        }
    }
}

TEST_F(AnigifInfo, EveryPrefixOfAStreamGivesAStatus) {
    GifBuilder b;
    b.Header().ColourTable(2).Netscape(0).Gce(0x04, 5).Image(0, 0, 1, 1).Comment("x").Image(0, 0, 1, 1).Trailer();
    const Bytes& full = b.Get();
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        const fs::path p = Write("cut.gif", Bytes(full.begin(), full.begin() + static_cast<long>(cut)));
        const ToolRun run = Tool({"info", p.string()});
        const bool hasFrame = cut > b.Images()[0].codeSize;
        EXPECT_EQ(run.status, hasFrame ? 0 : 1) << cut;
        EXPECT_EQ(run.out.empty(), !hasFrame) << cut;
    }
}

TEST_F(AnigifInfo, UsageWithoutArguments) {
    const ToolRun bare = Tool({});
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.out, "");
    EXPECT_NE(bare.err.find("usage: anigif COMMAND"), std::string::npos);
    EXPECT_NE(bare.err.find("info FILE"), std::string::npos);
    const ToolRun help = Tool({"help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, bare.err);
    const ToolRun unknown = Tool({"nosuchcommand"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown command 'nosuchcommand'"), std::string::npos);
}

}  // namespace
}  // namespace anigif
