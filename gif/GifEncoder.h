#pragma once
// The player's own GIF encoder: one frame of the 8-bit frame strip, read in
// place, written as a one-image GIF89a stream, with a variable-width LZW
// compressor in the manner of the classic compress/GIF encoders (open-addressing
// hash of 5003 slots, clear code when the next code would be 4096).
//
// Stream layout (byte offsets):
//   0    6    "GIF89a"
//   6    4    frame width and height, low 16 bits each, little-endian
//   10   3    87 00 00: a 256-entry global table, background 0, aspect 0
//   13   768  the frame's colours; entries past the table's count are zero
//   781  8    only for a transparent frame: 21 F9 04 01 00 00 transIndex 00
//   p    10   2C, left 0, top 0, width, height, packed 0 (p = 781 or 789)
//   p+10 1    LZW minimum code size 8
//   p+11 n    data sub-blocks: full ones of 254 bytes (length byte FE), then the rest
//   ...  2    00 terminator, 3B trailer
// No delay, no disposal, no loop extension: it is a still picture of one frame.

#include <cstdint>
#include <vector>

#include "gif/GifState.h"

namespace anigif {

// An 8-bit bottom-up bitmap seen in place: memory row r (0..rows-1) is image
// row rows-1-r, and the pixel at memory row r, column x is bits[r * stride + x].
struct PixelView {
    const uint8_t* bits;
    int32_t stride;
    int32_t rows;
};

// The stream for the frame at columns rec.position .. rec.position + rec.width - 1
// of the top rec.height image rows of the view. colourTable is one table of the
// colour store: 257 entries, colours 0x00RRGGBB, the count at [256]. Uses
// rec.position, width, height, transparent and transIndex.
// A frame that does not lie inside the view, or a missing table, raises the
// out-of-range error; nothing outside the frame is read.
std::vector<uint8_t> EncodeFrameStream(const PixelView& view, const FrameRecord& rec, const int32_t* colourTable);

// The LZW image data for the frame at columns position .. position + width - 1 of
// the top `height` image rows, at minimum code size 8: the data sub-blocks as
// the stream carries them, then the 00 block terminator (the code-size byte is
// not included). A frame without pixels gives just a clear and an end code, a
// valid empty image. Allocates nothing per pixel: fixed hash arrays, cleared
// with one fill, and one 255-byte block buffer appended whole.
std::vector<uint8_t> CompressIndices(const PixelView& view, int32_t position, int32_t width, int32_t height);

// The same data from the plain loop that looks every pixel up in the table,
// without the shortcut for runs of one index: CompressIndices must give
// exactly these bytes, and the tests hold it to that.
std::vector<uint8_t> CompressIndicesPixelByPixel(const PixelView& view, int32_t position, int32_t width,
                                                 int32_t height);

}  // namespace anigif
