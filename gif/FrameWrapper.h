#pragma once
// The single-frame builder: rewraps frame i of GifBytes as a standalone GIF in
// streamBuffer, so that any GIF picture loader can decode one frame.
//
// The player wants colour indices, not colours, from the loader: the real
// colours and the transparency are applied later, at composition. So the
// frame is placed at (0, 0) on a screen of its own size, every colour table
// is replaced by the index ramp (entry i = red 0, green 0, blue i) and the
// transparency flag is cleared. Decoded into an 8-bit strip whose table is the
// same ramp, each pixel keeps its own index, the transparent one included.
// The LZW data, size, interlace flag, delay, disposal and transparent index
// pass through unchanged; the LZW data is never decoded here. The header is
// always "GIF89a", whatever letter case the source's signature had (the
// parser takes any case; loaders do not), and a frame that the stream's end
// cut inside its data is closed well formed (see WrapFrame).
//
// Stream layout (offset = buffer position - 1):
//   0    6    "GIF89a" (never the source's own signature)
//   6    4    screen width and height = the frame's image size
//   10   1    the source's screen packed byte OR 0x87 (256-entry global table)
//   11   2    background index and aspect ratio, copied
//   13   768  global colour table: the index ramp
//   781  8    only when the frame had a graphic control extension: 21 F9 04,
//             packed with bit 0 cleared, delay (2), transparent index, 00
//             (fields a shorter source block does not hold are 0)
//   D    L    the frame's span (D = 789 with an extension, 781 without), with
//             left/top zeroed and a local table, if any, replaced by the ramp
//   D+L  1    trailer 0x3B

#include <array>
#include <cstdint>

#include "gif/GifState.h"

namespace anigif {

// 256 RGB triplets in GIF order: bytes 3i, 3i + 1 = 0, byte 3i + 2 = i.
const std::array<uint8_t, 768>& IndexRamp();

// Once per load: streamBuffer becomes positions 1..maxSpan + 790 (maxSpan = the
// largest FrameSpan length), enough for the largest frame with its extension and
// trailer, and receives the header, the forced packed byte and the global ramp.
// A last frame cut inside its data may need one position more (its terminator).
void PrepareFrameStreams(GifState& gif, int32_t maxSpan);

// Once per frame, after PrepareFrameStreams: writes frame i from offset 781 on,
// patches the screen size and returns N, the stream's byte count (= the buffer
// position of the trailer); the stream is streamBuffer positions 1..N.
// A span that the stream's end cut inside its data sub-blocks is passed on
// with the length of its last sub-block set to the bytes really there, and
// with a zero terminator added when the cut took it.
// GifBytes is only read. A span that does not fit the prepared buffer, or that
// is shorter than an image descriptor, raises the out-of-range error.
int32_t WrapFrame(GifState& gif, int32_t i);

}  // namespace anigif
