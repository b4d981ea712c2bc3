#pragma once
// giflib reading from and writing to memory: the two callbacks every test and
// benchmark that asks giflib about bytes needs, and the calls that open a
// reader or a writer on them.

#include <gif_lib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace anigif::support {

// The bytes a reader takes from, and how far it has come. The caller keeps the
// bytes and this object alive until DGifCloseFile.
struct GiflibMemoryInput {
    explicit GiflibMemoryInput(const std::vector<uint8_t>& bytes) : data(bytes.data()), size(bytes.size()) {}
    explicit GiflibMemoryInput(const std::vector<uint8_t>* bytes) : GiflibMemoryInput(*bytes) {}
    GiflibMemoryInput(const uint8_t* bytes, std::size_t count) : data(bytes), size(count) {}
    const uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
};

// DGifOpen's input function over a GiflibMemoryInput.
int GiflibReadFromMemory(GifFileType* gif, GifByteType* buffer, int length);
// EGifOpen's output function appending to a std::vector<uint8_t>.
int GiflibAppendToVector(GifFileType* gif, const GifByteType* buffer, int length);

// Null on failure, with giflib's error code in *error.
GifFileType* OpenGiflibFromMemory(GiflibMemoryInput& in, int* error);
GifFileType* OpenGiflibToVector(std::vector<uint8_t>& out, int* error);

}  // namespace anigif::support
