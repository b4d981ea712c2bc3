#pragma once
// giflib reading a stream held in memory, for the checks that ask giflib what it makes of bytes.
#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace anigif::conformance {

struct GiflibMemoryInput {
    const std::vector<uint8_t>* bytes;
    std::size_t pos = 0;
};

inline int GiflibReadFromMemory(GifFileType* gif, GifByteType* data, int length) {
    auto* src = static_cast<GiflibMemoryInput*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), src->bytes->size() - src->pos);
    std::memcpy(data, src->bytes->data() + src->pos, n);
    src->pos += n;
    return static_cast<int>(n);
}

// The caller keeps `in` alive until DGifCloseFile.
inline GifFileType* OpenGiflibFromMemory(GiflibMemoryInput& in, int* error) {
    return DGifOpen(&in, GiflibReadFromMemory, error);
}

}  // namespace anigif::conformance
