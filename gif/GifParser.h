#pragma once
// The container parser: one walk over GifBytes that fills the frame table, the
// frame spans, the colour tables, the image size and the loop count. It
// decodes no pixels; the frame builder later cuts each image out by its span.
//
// The blocks it reads (offset and length in bytes; the header and the screen
// descriptor from the start of the stream, the others from their first byte):
//   header            0  6  "GIF87a" or "GIF89a", letters in any case
//   screen descriptor 6  7  width, height (ignored: the frames' extent is used),
//                           packed (bit 7 global table, bits 0-2 its size), background, aspect
//   extension         0  2  0x21, label; then data sub-blocks (size byte, bytes), 0x00
//     0xF9 graphic control: size 4, packed (bits 2-4 disposal, bit 0 transparency),
//                           delay in hundredths (2), transparent index
//     0xFF application:     size 11, "NETSCAPE2.0", then a 3-byte sub-block: id, loop count (2)
//   image descriptor  0 10  0x2C, left, top, width, height (2 each), packed
//                           (bit 7 local table, bits 0-2 its size); then the table,
//                           the LZW code size byte and the data sub-blocks
//   trailer           0  1  0x3B; any byte that starts no block ends the walk too

#include <cstdint>

#include "gif/GifState.h"

namespace anigif {

// powersOfTwo(0..8) = 1, 2, 4, ..., 256; the loader builds it before every parse.
void BuildPowersOfTwo(GifState& gif);

// Parses GifBytes and returns the number of frames stored in FrameTable (1..n).
// Call it with FrameTable empty, imageInfo zero, activePalette 0 and
// powersOfTwo built. It never throws. imageInfo.loops is written only by a
// NETSCAPE2.0 loop block, so a caller that must tell "no loop block" from a
// count of 0 (loop forever) may start it at -1 instead.
//
// Returns 0, rejecting the stream whole, when the stream is not a GIF: a
// wrong signature (or fewer than 6 bytes; any letter case of GIF87a/GIF89a
// passes), or an image without a local colour table in a stream without a
// global one, even after good images.
//
// Keeps every frame read so far when the stream merely ends early or goes
// wrong inside the block loop (a read past the end, an overflow, a bad
// index): a damaged tail should not cost the frames before it. An image
// counts once its descriptor, colour table and code-size byte were read; if
// its data ran out, its span ends with the stream.
//
// Extensions are skipped by their own block sizes, as other readers skip
// them: an application extension with block size 0 ends at that zero, and a
// graphic control extension gives only the fields its block holds.
//
// Disposal values above 3 become 0 (kDisposalNone); 3 stays 3 on the first
// image too (it restores to the empty picture before it). The count is 16
// bits wide: the 32768th image ends the parse with 32767 frames. FrameSpans
// starts as 1..10 and grows by 5, so it may hold more elements than there are
// frames.
int32_t ParseGif(GifState& gif);

// ParseGif up to the second image's data, so that frame 1 can be shown
// before the rest of a long stream is walked: the result and FrameTable are
// those of the whole parse when the stream holds one frame (or is rejected
// before a second one); otherwise 1, with parseRest.stopped set.
int32_t ParseGifFirstFrame(GifState& gif);

// Whether the rest of a parse that ParseGifFirstFrame stopped would reject
// the stream (an image further on without a table, in a stream without a
// global one), found by walking it without keeping anything: no table,
// record or span is read, and the parse stays stopped where it was.
bool RestRejectsStream(GifState& gif);

// The rest of a parse that ParseGifFirstFrame stopped: afterwards everything
// stands as ParseGif would have left it, and the result is its result (0 for
// a stream a later image rejects). Nothing is walked when it did not stop.
// The reader's cursor and scratch buffer are its own in between.
int32_t ContinueParse(GifState& gif);

}  // namespace anigif
