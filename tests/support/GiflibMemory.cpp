/*
 * Connects giflib to memory: the open calls pass the address of the caller's object as UserData,
 * and the callbacks cast it back, so the two types must match.
 */
#include "tests/support/GiflibMemory.h"

#include <algorithm>
#include <cstring>

namespace anigif::support {

int GiflibReadFromMemory(GifFileType* gif, GifByteType* buffer, int length) {
    auto* in = static_cast<GiflibMemoryInput*>(gif->UserData);
    // Clamped to what is left: with 10 bytes, pos 8 and length 5, it copies 2, and at the end 0.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), in->size - in->pos);
    if (n != 0) std::memcpy(buffer, in->data + in->pos, n);
    in->pos += n;
    return static_cast<int>(n);
}

int GiflibAppendToVector(GifFileType* gif, const GifByteType* buffer, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), buffer, buffer + length);
    return length;
}

GifFileType* OpenGiflibFromMemory(GiflibMemoryInput& in, int* error) {
    return DGifOpen(&in, GiflibReadFromMemory, error);
}

GifFileType* OpenGiflibToVector(std::vector<uint8_t>& out, int* error) {
    return EGifOpen(&out, GiflibAppendToVector, error);
}

}  // namespace anigif::support
