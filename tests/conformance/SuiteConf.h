#pragma once
// The test descriptions of the GIF decoder test suite: an INI file per test
// naming the input, the logical screen, the loop count and the expected
// composed frames (raw 8-bit RGBA files of the screen's size) with their delays.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace anigif::conformance {

struct SuiteFrame {
    std::string pixels;         // file name of the raw RGBA frame; empty when the frame gives a PNG only
    std::optional<int> delay;   // hundredths of a second
};

struct SuiteTest {
    std::string name;
    std::string input;
    int width = 0, height = 0;
    std::string loopCount;      // "0": no loop block, "infinite": the value 0, N: the value N
    bool forceAnimation = false;
    std::vector<SuiteFrame> frames;
};

// Sections and their key = value pairs; '#' starts a comment line.
using Ini = std::map<std::string, std::map<std::string, std::string>>;
Ini ParseIni(const std::string& text);

// Nothing when the description lacks its [config] input.
std::optional<SuiteTest> ReadSuiteTest(const std::string& name, const std::string& text);

}  // namespace anigif::conformance
