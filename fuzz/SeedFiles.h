#pragma once
// What the seed writers share: the byte builders of GIF blocks, the one
// argument they take (the folder to write into) and the writing of a seed.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace anigif::fuzzseeds {

using Bytes = std::vector<uint8_t>;

inline void Put(Bytes& b, std::initializer_list<uint8_t> bytes) { b.insert(b.end(), bytes); }
inline void Word(Bytes& b, int v) { Put(b, {uint8_t(v & 0xFF), uint8_t(v >> 8)}); }

// Graphic control extension: packed (disposal << 2 | transparency), delay, index.
inline void Gce(Bytes& b, uint8_t packed, int delay, uint8_t index) {
    Put(b, {0x21, 0xF9, 0x04, packed});
    Word(b, delay);
    Put(b, {index, 0x00});
}

// The folder named by the only argument, or nullptr after a usage line.
inline const char* SeedFolder(int argc, char** argv) {
    if (argc == 2) return argv[1];
    std::fprintf(stderr, "usage: %s DIR\n", argc > 0 ? argv[0] : "seeds");
    return nullptr;
}

// One seed: the bytes as they are, in the file `name` of `dir`.
inline void WriteSeed(const std::string& dir, const std::string& name, const Bytes& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace anigif::fuzzseeds
