// The component's folders form one stack, and a file may include only from its
// own folder and the folders below it:
//
//   base -> gif -> platform (interfaces) -> platform/soft, platform/headless, platform/qt -> control -> qt
//
// This walks the sources and holds every project include ("folder/File.h") to
// that rule, so an include that points upwards fails here rather than in a
// review.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace anigif::layering {
namespace {

namespace fs = std::filesystem;

struct Layer {
    const char* folder;                 // relative to the project root
    std::vector<std::string> mayInclude;  // folders (with their files, not their subfolders)
};

// For each folder, what its files may include besides themselves.
const Layer kLayers[] = {
    {"base", {"base"}},
    {"gif", {"base", "gif"}},
    {"platform", {"base", "platform"}},
    {"platform/soft", {"base", "gif", "platform", "platform/soft"}},
    {"platform/headless", {"base", "platform", "platform/headless"}},
    {"platform/qt", {"base", "platform", "platform/qt"}},
    {"control", {"base", "gif", "platform", "control"}},
    {"qt", {"base", "platform", "platform/qt", "control", "qt"}},
};

void PrintTo(const Layer& layer, std::ostream* os) { *os << layer.folder; }

// The folder part of an include path: "platform/soft/Raster.h" -> "platform/soft".
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

class LayeringTest : public ::testing::TestWithParam<Layer> {};

TEST_P(LayeringTest, IncludesPointOnlyDownwards) {
    const Layer& layer = GetParam();
    const fs::path dir = fs::path(ANIGIF_SOURCE_DIR) / layer.folder;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            const std::string target = m[1];
            const std::string folder = FolderOf(target);
            bool allowed = false;
            for (const std::string& ok : layer.mayInclude) allowed = allowed || folder == ok;
            EXPECT_TRUE(allowed) << entry.path().filename().string() << ":" << number << " includes \"" << target
                                 << "\", which is not below " << layer.folder;
        }
    }
    EXPECT_GT(files, 0) << "no sources in " << layer.folder;
}

INSTANTIATE_TEST_SUITE_P(Folders, LayeringTest, ::testing::ValuesIn(kLayers),
                         [](const ::testing::TestParamInfo<Layer>& info) {
                             std::string name = info.param.folder;
                             for (char& c : name) c = c == '/' ? '_' : c;
                             return name;
                         });

}  // namespace
}  // namespace anigif::layering
