#pragma once
// A 2 x 1 GIF made by hand: the smallest picture a bag can carry.

#include <cstdint>
#include <vector>

namespace anigif::hosttest {

inline std::vector<uint8_t> TinyGif() {
    return {
        'G', 'I', 'F', '8', '9', 'a',              // signature and version
        0x02, 0x00, 0x01, 0x00,                    // logical screen 2 x 1
        0x80, 0x00, 0x00,                          // global table of 2 colours, background 0, no aspect
        0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF,        // colour 0 red, colour 1 blue
        0x2C, 0x00, 0x00, 0x00, 0x00,              // image descriptor at (0, 0)
        0x02, 0x00, 0x01, 0x00, 0x00,              // 2 x 1, no local table, not interlaced
        0x02,                                      // LZW minimum code size 2
        0x02, 0x44, 0x0A,                          // 3-bit codes: clear, 0, 1, end
        0x00,                                      // end of image data
        0x3B,                                      // trailer
    };
}

}  // namespace anigif::hosttest
