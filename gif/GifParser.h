#pragma once
// The container parser: one walk over GifBytes that fills the frame table, the
// frame spans, the colour tables and the image size and loop count. It decodes
// no pixels; the frame builder later cuts each image out by its span.

#include <cstdint>

#include "gif/GifState.h"

namespace anigif {

// powersOfTwo(0..8) = 1, 2, 4, ..., 256; the loader builds it before every parse.
void BuildPowersOfTwo(GifState& gif);

// Parses GifBytes and returns the number of frames stored in FrameTable (1..n).
//
// Expects FrameTable empty, imageInfo zero, activePalette 0 and powersOfTwo built.
// Two policies:
//  - A structurally wrong stream is rejected whole and the result is 0: a
//    signature other than GIF87a/GIF89a in any letter case (a stream shorter
//    than 6 bytes included), or an image with no local colour table in a stream
//    without a global one, even when earlier images were fine.
//  - A stream that merely ends early, or goes wrong inside the block loop in any
//    other way (a read past the end, an overflow, a bad index), keeps every frame
//    read so far. An image counts once its descriptor, colour table and code-size
//    byte were read; its span then stops at the end of the stream if its data ran out.
// Extensions are skipped by their own block sizes: an application extension
// with block size 0 ends there, and a graphic control extension gives the
// fields its block holds. Disposal values above 3 become 0; 3 stays 3 on the
// first image too (it restores to the empty picture before it). The frame
// count is 16 bits wide: the 32768th image ends the parse with 32767 frames.
// FrameSpans starts as 1..10 and grows by 5, so it may hold more elements than
// frames; nothing leaves this function but the count.
int32_t ParseGif(GifState& gif);

}  // namespace anigif
