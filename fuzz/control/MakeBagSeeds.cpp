// Writes seed property bags for fuzz_control_bag into the directory given as
// the only argument: the bags a player saves with its defaults, with every
// setting changed, and with values of the wrong kinds. Generated at fuzzing
// time, never committed.

#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "fuzz/SeedFiles.h"
#include "gif/GifEncoder.h"
#include "platform/PropertyBag.h"

namespace {

using anigif::fuzzseeds::Put;

// A 4 x 3 GIF of two frames: the screen with a global table of four colours,
// then per frame a graphic control extension (100 ms; the second frame
// transparent on index 3), its image descriptor and its data, compressed by
// the player's own encoder from a bottom-up bitmap, and the trailer.
std::vector<uint8_t> TwoFrameGif() {
    std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 3, 0, 0x81, 0, 0};
    Put(b, {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
    const uint8_t bits[3 * 4] = {3, 2, 1, 0, 0, 1, 2, 3, 1, 1, 2, 2};  // rows bottom-up, stride 4
    for (int f = 0; f < 2; ++f) {
        Put(b, {0x21, 0xF9, 4, uint8_t(f == 1 ? 0x01 : 0x00), 10, 0, 3, 0});
        const uint8_t w = f == 0 ? 4 : 2, h = f == 0 ? 3 : 2;
        Put(b, {0x2C, uint8_t(f), 0, uint8_t(f), 0, w, 0, h, 0, 0, 8});
        const std::vector<uint8_t> data = anigif::CompressIndices({bits, 4, 3}, 0, w, h);
        b.insert(b.end(), data.begin(), data.end());
    }
    b.push_back(0x3B);
    return b;
}

void Write(const std::string& dir, const std::string& name, const anigif::platform::PropertyBag& bag) {
    anigif::fuzzseeds::WriteSeed(dir, name, bag.Contents());
}

const anigif::platform::Variant kUnset = std::string("\x7f unset");

}  // namespace

int main(int argc, char** argv) {
    const char* folder = anigif::fuzzseeds::SeedFolder(argc, argv);
    if (!folder) return 2;
    const std::string dir = folder;
    const std::vector<uint8_t> bytes = TwoFrameGif();
    const anigif::platform::ByteArray gif{1, {static_cast<long>(bytes.size())}, bytes};

    anigif::platform::PropertyBag defaults;
    defaults.WriteProperty("GIF", gif, anigif::platform::Empty{});
    Write(dir, "bag-defaults.bin", defaults);

    anigif::platform::PropertyBag all;
    all.WriteProperty("GIF", gif, kUnset);
    all.WriteProperty("Delay", int16_t{5}, kUnset);
    all.WriteProperty("Stretch", int32_t{2}, kUnset);
    all.WriteProperty("Loops", int32_t{3}, kUnset);
    all.WriteProperty("DelayLoad", int32_t{-1}, kUnset);
    all.WriteProperty("Mirror", int32_t{3}, kUnset);
    all.WriteProperty("MouseIcon", anigif::platform::LoadPictureFromBytes(bytes.data(), bytes.size()), kUnset);
    all.WriteProperty("MousePointer", int16_t{11}, kUnset);
    all.WriteProperty("Enabled", false, kUnset);
    Write(dir, "bag-all-keys.bin", all);

    anigif::platform::PropertyBag wrong;
    wrong.WriteProperty("GIF", gif, kUnset);
    wrong.WriteProperty("Stretch", std::string("wide"), kUnset);
    wrong.WriteProperty("Loops", 1.5f, kUnset);
    Write(dir, "bag-wrong-kinds.bin", wrong);
    return 0;
}
