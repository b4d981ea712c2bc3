#pragma once
// giflib as the independent reference decoder: every image of a stream in
// memory as giflib reads it (DGifSlurp).

#include <gif_lib.h>

#include <cstdint>
#include <vector>

namespace anigif::support {

struct GiflibImage {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::vector<uint8_t> indices;  // display order, width x height
    std::vector<uint8_t> colours;  // RGB triplets of the map the image uses; empty when none
    bool hasGcb = false;
    GraphicsControlBlock gcb{};
};

struct GiflibResult {
    bool ok = false;
    int error = 0;  // giflib's error code when not ok
    int screenWidth = 0, screenHeight = 0;
    std::vector<GiflibImage> images;
};

GiflibResult DecodeWithGiflib(const uint8_t* data, std::size_t size);
inline GiflibResult DecodeWithGiflib(const std::vector<uint8_t>& bytes) {
    return DecodeWithGiflib(bytes.data(), bytes.size());
}

// One image in the terms of a fixture plan: its table as 0x00RRGGBB and its
// transparent index (-1 when none).
struct DecodedImage {
    int width = 0, height = 0, left = 0, top = 0;
    std::vector<uint8_t> indices;
    std::vector<uint32_t> table;  // the table the image uses (local, else global)
    int transIndex = -1;
};
// Every image of the stream; empty when giflib refuses it.
std::vector<DecodedImage> ReadImages(const std::vector<uint8_t>& bytes);

}  // namespace anigif::support
