#pragma once
// The animations every player is measured on, made in memory with giflib's
// encoder so that no binary file lives in the repository, and the pick of
// the largest files of an external corpus.

#include <cstdint>
#include <string>
#include <vector>

namespace anigif::peers {

struct FrameDesc {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> indices;      // width * height, rows top to bottom
    std::vector<uint32_t> localTable;  // 0x00RRGGBB; empty: the global table
    int disposal = 0;
    int delayCs = 0;                   // hundredths of a second
    int transIndex = -1;               // -1: opaque
};

struct GifDesc {
    int width = 0, height = 0;
    std::vector<uint32_t> globalTable;  // 0x00RRGGBB
    int loops = -1;                     // -1: no NETSCAPE2.0 block, 0: forever
    std::vector<FrameDesc> frames;
};

// The whole stream; throws std::runtime_error when giflib refuses a part.
std::vector<uint8_t> EncodeGif(const GifDesc& desc);

// 528 x 304, 51 frames: frame 1 full and opaque, frames 2..51 the changed
// sub-rectangles with index 144 transparent, disposal 0, 100 ms each. Stands
// in for the viewer's animation when its generator has not been built.
std::vector<uint8_t> MakeViewerLike();
// 1280 x 720, 120 full, opaque frames of moving shapes over gradients, 40 ms each.
std::vector<uint8_t> MakeHd720();
// 1280 x 720, 60 frames, 40 ms each: frame 1 full and opaque, then the
// changed sub-rectangles (a chart in a window, a pointer) with index 255
// transparent, disposal 0, as a screen recording stores them.
std::vector<uint8_t> MakeHd720Partial();
// 528 x 304, 90 sub-rectangle frames mixing disposal 2 and 3 with 0 and 1,
// most of them transparent, every third one with a local colour table.
std::vector<uint8_t> MakeDisposalMix();

struct GifFacts {
    bool ok = false;
    int screenWidth = 0, screenHeight = 0;
    int frames = 0;
    std::uint64_t pixels = 0;  // of every image's own rectangle, as a decoder writes them
    int localTables = 0;       // images that carry a colour table of their own
    std::string problem;  // why giflib refused it
};
// What giflib reads from the stream (DGifSlurp).
GifFacts ReadFacts(const std::vector<uint8_t>& bytes);

struct CorpusFile {
    std::string path;      // to open
    std::string name;      // relative to the corpus folder, for the report
    std::uintmax_t size = 0;
};
// The `count` largest *.gif files under `root` that giflib reads and, when
// none of them is one, the largest animation whose every frame carries its
// own colour table (the files a decoder remaps frame by frame); the refused
// ones met on the way are listed in `skipped`.
std::vector<CorpusFile> DefaultCorpusFiles(const std::string& root, int count, std::vector<std::string>& skipped);
// A file named on the command line: a path as given, else relative to the
// corpus folder `root`; named relative to `root` when it lies inside it, else
// by its file name. Empty `path` when there is no such file.
CorpusFile NamedFile(const std::string& given, const std::string& root);

bool ReadFile(const std::string& path, std::vector<uint8_t>& out);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace anigif::peers
