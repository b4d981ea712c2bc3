#pragma once
/// @file
/// The GIF-side state of one player: the source bytes, the reader's cursor and
/// scratch buffers, the colour tables and the frame table the parser fills.
/// The player control holds it as a private base, so the reader, the parser and
/// the single-frame builder work on the control's own members by these names,
/// and a stand-alone GifState serves the tools and tests that parse alone.

#include <cstdint>

#include "base/BoundedArray.h"
#include "base/ByteStore.h"

namespace anigif {

/// What happens to a frame's area before the next frame is drawn; the parser
/// stores only these four values.
enum Disposal : uint8_t {
    kDisposalNone = 0,        ///< unspecified: the frame stays, like kDisposalKeep
    kDisposalKeep = 1,        ///< the frame stays and the next one draws over it
    kDisposalBackground = 2,  ///< the frame's area is cleared
    kDisposalPrevious = 3,    ///< the area is put back as it was before the frame
};

/// One frame as the parser records it. Positions and sizes are in pixels.
struct FrameRecord {
    int32_t left = 0;        ///< x of the frame in the animation; mirrored by the mirroring step
    int32_t top = 0;         ///< y of the frame in the animation
    int32_t width = 0;       ///< frame width
    int32_t height = 0;      ///< frame height
    int32_t delay = 0;       ///< milliseconds (hundredths x 10)
    int32_t palette = 0;     ///< 0 global table, k the k-th local table
    int32_t position = 0;    ///< byte index of the frame's first byte, later its x offset in the strip
    uint8_t transIndex = 0;  ///< the transparent colour index, when transparent is 1
    uint8_t transparent = 0; ///< 1 when the frame has a transparent colour index
    uint8_t disposal = 0;    ///< a Disposal value after normalisation
};

/// Where one image's bytes lie in GifBytes.
struct FrameSpan {
    int32_t length = 0;      ///< 0x2C through the data's zero terminator, inclusive
    int32_t start = 0;       ///< 1-based index of the 0x2C in GifBytes
};

/// The whole animation's size, loop count and scale factors.
struct ImageInfo {
    int32_t width = 0;       ///< largest left + width, in pixels
    int32_t height = 0;      ///< largest top + height, in pixels; negative while a resize runs
    int32_t loops = 0;       ///< NETSCAPE2.0 count, 0 = forever
    float scaleX = 0.0f;     ///< horizontal draw scale (1.0: none)
    float scaleY = 0.0f;     ///< vertical draw scale (1.0: none)
};

/// Where a parse that stopped after frame 1 goes on from: frame 1 is complete
/// and the second image's descriptor, colour table and code-size byte are
/// read (so the stream holds at least two frames), the cursor on its data.
struct ParseProgress {
    bool stopped = false;      ///< the walk stopped on the second image's data and goes on from there
    bool rejected = false;     ///< an image without any table rejected the stream
    bool globalTable = false;  ///< the stream has a global colour table
    int16_t frames = 0;        ///< frames complete in FrameTable
    int32_t localTables = 0;   ///< local colour tables read so far
    int32_t readPos = 0;       ///< the cursor: the second image's first data sub-block
    FrameRecord pending;       ///< the second image's record, waiting for its span
};

/// Colour table store: (entry 0..256, table 0..t), colours 0x00RRGGBB, entry 256 = count.
using ColourTables = BoundedArray2D<int32_t>;

/// Everything the GIF layer reads and writes for one stream.
struct GifState {
    BoundedArray<FrameRecord> FrameTable;   ///< 1..n
    BoundedArray<FrameSpan> FrameSpans;     ///< 1..m, m >= n, grows by 5
    ByteStore GifBytes;                     ///< 1..size
    int32_t ReadPos = 0;                    ///< 1-based cursor while parsing
    BoundedArray<uint8_t> readBuffer;       ///< 0..n-1 after ReadBytes(n)
    BoundedArray<uint8_t> streamBuffer;     ///< 1..maxSpan+790, single-frame streams
    BoundedArray<int32_t> powersOfTwo;      ///< 0..8
    ColourTables colourTables;              ///< table 0 the global one, k the k-th local one
    int32_t activePalette = 0;              ///< the number of local tables
    ImageInfo imageInfo;                    ///< size, loop count and scale of the animation
    ParseProgress parseRest;                ///< a parse that stopped after frame 1
};

}  // namespace anigif
