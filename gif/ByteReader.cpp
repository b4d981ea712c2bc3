#include "gif/ByteReader.h"

#include <algorithm>
#include <cstring>

#include "base/AniError.h"
#include "base/Checked.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ANIGIF_TABLE_SHUFFLE 1
#endif

namespace anigif {

namespace {

// Whether the `count` bytes from ReadPos on all lie in GifBytes; computed wide
// so that a cursor far past the end cannot wrap.
bool Fits(const GifState& gif, long long count) {
    return static_cast<long long>(gif.ReadPos) + count - 1 <= gif.GifBytes.UBound();
}

#if ANIGIF_TABLE_SHUFFLE
// Four colours a step, one byte shuffle from the stream's red, green, blue
// to 0x00RRGGBB; each step reads 16 bytes, so the steps stop while 16 are
// still within the table. Returns how many colours it stored.
__attribute__((target("ssse3"))) int32_t ShuffleColours(const uint8_t* rgb, int32_t colours, int32_t* table) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    int32_t i = 0;
    for (; 3 * (colours - i) >= 16; i += 4, rgb += 12)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(table + i),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb)), order));
    return i;
}
#endif

}  // namespace

uint8_t ReadByte(GifState& gif) {
    if (!Fits(gif, 1)) RaiseEndOfFile();
    const uint8_t b = gif.GifBytes(gif.ReadPos);
    gif.ReadPos = Add32(gif.ReadPos, 1);
    return b;
}

uint16_t ReadWord(GifState& gif) {
    if (!Fits(gif, 2)) RaiseEndOfFile();
    const uint16_t w = static_cast<uint16_t>(gif.GifBytes(gif.ReadPos) | gif.GifBytes(gif.ReadPos + 1) << 8);
    gif.ReadPos = Add32(gif.ReadPos, 2);
    return w;
}

void ReadBytes(GifState& gif, int n) {
    if (n < 1 || n > 255) RaiseEndOfFile();
    gif.readBuffer.Redim(0, n - 1);
    if (!Fits(gif, n)) return;
    gif.GifBytes.CheckRange(gif.ReadPos, n);
    std::memcpy(gif.readBuffer.Data(), gif.GifBytes.At(gif.ReadPos), static_cast<std::size_t>(n));
    gif.ReadPos = Add32(gif.ReadPos, n);
}

void SkipSubBlocks(GifState& gif) {
    // Each length byte sits a block (mostly 256 bytes) past the last: the
    // bytes sixteen blocks on are asked for early, so that walking a large
    // stream waits for memory once rather than at every block.
    constexpr long kAhead = 4096;
    const uint8_t* bytes = gif.GifBytes.Data();
    const long last = gif.GifBytes.UBound();
    while (gif.ReadPos <= last) {
        const uint8_t size = gif.GifBytes(gif.ReadPos);
        if (size == 0) break;
        if (gif.ReadPos + kAhead <= last) __builtin_prefetch(bytes + (gif.ReadPos - gif.GifBytes.LBound()) + kAhead);
        gif.ReadPos = Add32(gif.ReadPos, size + 1);
    }
    gif.ReadPos = Add32(gif.ReadPos, 1);
}

void ReadColourTable(GifState& gif, int t, int sizeIndex) {
    gif.colourTables.RedimPreserve(0, 256, 0, t);
    int32_t* table = gif.colourTables.Column(t);
    std::fill(table, table + 257, 0);

    const int32_t colours = gif.powersOfTwo(sizeIndex);
    if (!Fits(gif, 3LL * colours)) RaiseEndOfFile();
    gif.GifBytes.CheckRange(gif.ReadPos, 3L * colours);
    const uint8_t* rgb = gif.GifBytes.At(gif.ReadPos);
    int32_t i = 0;
#if ANIGIF_TABLE_SHUFFLE
    static const bool shuffle = __builtin_cpu_supports("ssse3");
    if (shuffle) i = ShuffleColours(rgb, colours, table);
    rgb += 3 * i;
#endif
    for (; i < colours; ++i, rgb += 3) table[i] = rgb[0] << 16 | rgb[1] << 8 | rgb[2];
    gif.ReadPos = Add32(gif.ReadPos, 3 * colours);
    table[256] = colours;
}

}  // namespace anigif
