#pragma once
// The five reads the container parser makes over GifBytes. Each advances the
// 1-based cursor ReadPos, and each checks the cursor against the stream
// before it touches a byte, so ReadPos may stand anywhere past the end.
//
// What happens at the end of the stream differs on purpose, and the parser is
// written against exactly these three behaviours:
//   ReadByte, ReadWord, ReadColourTable  throw AniError(kErrEndOfFile, "ReadGifFile")
//                                        and leave ReadPos where it was;
//   ReadBytes                            fills readBuffer with n zeros and leaves ReadPos;
//   SkipSubBlocks                        stops at the end; ReadPos may then stand past it.
// So a block cut short ends the parse through the exception, while an
// identifier that does not fit (ReadBytes) simply fails to match.

#include <cstdint>

#include "gif/GifState.h"

namespace anigif {

// GifBytes(ReadPos); ReadPos + 1.
uint8_t ReadByte(GifState& gif);

// Little-endian GifBytes(ReadPos) + 256 x GifBytes(ReadPos + 1); ReadPos + 2.
uint16_t ReadWord(GifState& gif);

// readBuffer becomes exactly n bytes (0..n-1). When the n bytes lie in the
// stream they are copied and ReadPos moves by n; otherwise readBuffer holds n
// zeros and ReadPos stays. A count outside 1..255 cannot come from a block
// size byte and raises the reader error.
void ReadBytes(GifState& gif, int n);

// The cursor stands on the size byte of the first data sub-block; afterwards it
// stands on the byte after the zero-length terminator, or past the end of the
// stream when the chain ran out (by the unread rest of the last block plus one).
void SkipSubBlocks(GifState& gif);

// Reads powersOfTwo(sizeIndex) RGB triplets into table t of colourTables as
// 0x00RRGGBB, entry 256 = colour count. The store is re-dimensioned to tables
// 0..t first, keeping the earlier ones, and table t starts all zero, so a table
// that does not fit in the stream (reader error) is left existing and zero.
void ReadColourTable(GifState& gif, int t, int sizeIndex);

}  // namespace anigif
