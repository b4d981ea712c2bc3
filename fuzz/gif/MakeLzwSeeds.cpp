// Writes seeds for fuzz_lzw_giflib into the directory given as the only
// argument: a width byte, a height byte and image data, encoded at every code
// size (with and without a clear when the table fills), with codes past the
// table, and cut. Generated at fuzzing time, never committed.

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <random>
#include <string>

#include "fuzz/SeedFiles.h"
#include "tests/gif/LzwOracle.h"

namespace {

using anigif::test::Bytes;

void Write(const std::string& dir, const std::string& name, int width, int height, const Bytes& data) {
    Bytes seed = {static_cast<uint8_t>(width - 1), static_cast<uint8_t>(height - 1)};
    seed.insert(seed.end(), data.begin(), data.end());
    anigif::fuzzseeds::WriteSeed(dir, name, seed);
}

}  // namespace

int main(int argc, char** argv) {
    const char* folder = anigif::fuzzseeds::SeedFolder(argc, argv);
    if (!folder) return 2;
    const std::string dir = folder;
    std::mt19937 rng(1);
    for (int minSize = 0; minSize <= 11; ++minSize) {
        for (int shape = 0; shape < 3; ++shape) {
            const int width = 1 + static_cast<int>(rng() % 64), height = 1 + static_cast<int>(rng() % 64);
            Bytes indices(static_cast<std::size_t>(width * height));
            const unsigned colours = 1u << std::min(minSize, 8);
            for (auto& v : indices) v = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % colours : 0);
            std::vector<int> codes = anigif::test::EncodeCodes(minSize, indices, shape == 1);
            if (shape == 2 && codes.size() > 4) codes[codes.size() / 2] = std::min(4095, (1 << minSize) + 2 + static_cast<int>(codes.size()));
            Bytes data = anigif::test::PackCodes(minSize, codes, shape == 2 ? 7 : 255);
            const std::string name = "lzw-" + std::to_string(minSize) + "-" + std::to_string(shape);
            Write(dir, name, width, height, data);
            data.resize(data.size() * 2 / 3);
            Write(dir, name + "-cut", width, height, data);
        }
    }
    return 0;
}
