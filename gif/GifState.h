#pragma once
// The GIF-side state of one player: the source bytes, the reader's cursor and
// scratch buffers, the colour tables and the frame table the parser fills.
// The player control holds it as a private base, so the reader, the parser and
// the single-frame builder work on the control's own members by these names,
// and a stand-alone GifState serves the tools and tests that parse alone.

#include <cstdint>

#include "base/BoundedArray.h"

namespace anigif {

// What happens to a frame's area before the next frame is drawn; the parser
// stores only these four values.
enum Disposal : uint8_t {
    kDisposalNone = 0,        // unspecified: the frame stays, like kDisposalKeep
    kDisposalKeep = 1,        // the frame stays and the next one draws over it
    kDisposalBackground = 2,  // the frame's area is cleared
    kDisposalPrevious = 3,    // the area is put back as it was before the frame
};

struct FrameRecord {
    int32_t left = 0;        // mirrored by the mirroring step
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t delay = 0;       // milliseconds (hundredths x 10)
    int32_t palette = 0;     // 0 global table, k the k-th local table
    int32_t position = 0;    // byte index of the frame's first byte, later its x offset in the strip
    uint8_t transIndex = 0;
    uint8_t transparent = 0;
    uint8_t disposal = 0;    // a Disposal value after normalisation
};

struct FrameSpan {
    int32_t length = 0;      // 0x2C through the data's zero terminator, inclusive
    int32_t start = 0;       // 1-based index of the 0x2C in GifBytes
};

struct ImageInfo {
    int32_t width = 0;       // largest left + width
    int32_t height = 0;      // largest top + height; negative while a resize runs
    int32_t loops = 0;       // NETSCAPE2.0 count, 0 = forever
    float scaleX = 0.0f;
    float scaleY = 0.0f;
};

// Colour table store: (entry 0..256, table 0..t), colours 0x00RRGGBB, entry 256 = count.
using ColourTables = BoundedArray2D<int32_t>;

struct GifState {
    BoundedArray<FrameRecord> FrameTable;   // 1..n
    BoundedArray<FrameSpan> FrameSpans;     // 1..m, m >= n, grows by 5
    BoundedArray<uint8_t> GifBytes;         // 1..size
    int32_t ReadPos = 0;                    // 1-based cursor while parsing
    BoundedArray<uint8_t> readBuffer;       // 0..n-1 after ReadBytes(n)
    BoundedArray<uint8_t> streamBuffer;     // 1..maxSpan+790, single-frame streams
    BoundedArray<int32_t> powersOfTwo;      // 0..8
    ColourTables colourTables;
    int32_t activePalette = 0;
    ImageInfo imageInfo;
};

}  // namespace anigif
