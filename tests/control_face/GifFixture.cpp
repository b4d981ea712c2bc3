/*
 * Builds small GIFs in memory from a plan with giflib's encoder, and turns a stream back into
 * images with its decoder. Write follows the order of the format: screen descriptor, optional loop
 * block, then for each frame an optional control extension, the descriptor and the rows, and at
 * last the close. Giflib reaches the memory through two callbacks, which find their vector or read
 * cursor in UserData. A refusal while encoding throws, whereas a stream that cannot be decoded
 * gives an empty list.
 */
#include "tests/control_face/GifFixture.h"

#include <gif_lib.h>

#include <cstring>
#include <stdexcept>

namespace anigif::fixture {

namespace {

// UserData is the pointer handed to EGifOpen, here the vector that Write returns. Giflib takes a
// count other than the requested length as a write error.
int Append(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// The bytes are borrowed, so they must outlive the decoder; pos never passes their end.
struct Input {
    const std::vector<uint8_t>* bytes;
    std::size_t pos;
};

// Hands out at most what is left: with 10 bytes remaining, a request for 16 copies 10 and returns
// 10. Giflib treats the short count as a read error, which is how a truncated stream gets refused.
int Take(GifFileType* gif, GifByteType* data, int length) {
    auto* in = static_cast<Input*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), in->bytes->size() - in->pos);
    std::memcpy(data, in->bytes->data() + in->pos, n);
    in->pos += n;
    return static_cast<int>(n);
}

// The caller owns the map and frees it with GifFreeMapObject. An empty table gives null, which
// tells giflib to write no table.
ColorMapObject* MakeMap(const std::vector<uint32_t>& table) {
    if (table.empty()) return nullptr;
    // GifMakeMapObject accepts only powers of two, so 5 colours take 8 entries and a single colour
    // takes 2.
    int size = 2;
    while (size < static_cast<int>(table.size())) size *= 2;
    std::vector<GifColorType> colours(static_cast<std::size_t>(size), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < table.size(); ++i) {
        colours[i].Red = static_cast<GifByteType>(table[i] >> 16);
        colours[i].Green = static_cast<GifByteType>(table[i] >> 8);
        colours[i].Blue = static_cast<GifByteType>(table[i]);
    }
    return GifMakeMapObject(size, colours.data());
}

void Check(int result) {
    if (result != GIF_OK) throw std::runtime_error("giflib refused the fixture");
}

// The padding added by MakeMap comes back too: a table written with 5 colours is read as 8.
std::vector<uint32_t> FromMap(const ColorMapObject* map) {
    std::vector<uint32_t> out;
    if (map == nullptr) return out;
    for (int i = 0; i < map->ColorCount; ++i) {
        const GifColorType& c = map->Colors[i];
        out.push_back(uint32_t{c.Red} << 16 | uint32_t{c.Green} << 8 | c.Blue);
    }
    return out;
}

}  // namespace

std::vector<uint8_t> Write(const Gif& gifPlan) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, Append, &error);
    if (gif == nullptr) throw std::runtime_error("EGifOpen failed");
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = MakeMap(gifPlan.globalTable);
    // Giflib copies the map, so ours can be freed at once.
    Check(EGifPutScreenDesc(gif, gifPlan.screenWidth, gifPlan.screenHeight, 8, 0, global));
    GifFreeMapObject(global);
    if (gifPlan.loops >= 0) {
        // A sub-block id of 1, then the count with its low byte first: 3 loops give 1, 3, 0.
        const GifByteType loop[3] = {1, static_cast<GifByteType>(gifPlan.loops & 0xFF),
                                     static_cast<GifByteType>(gifPlan.loops >> 8)};
        Check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE));
        Check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"));
        Check(EGifPutExtensionBlock(gif, 3, loop));
        Check(EGifPutExtensionTrailer(gif));
    }
    for (const Frame& f : gifPlan.frames) {
        if (f.gce) {
            // Disposal sits in bits 2 to 4 and the transparency flag in bit 0, so disposal 2 with
            // a transparent index gives 9.
            const GifByteType gce[4] = {
                static_cast<GifByteType>((f.disposal & 7) << 2 | (f.transIndex >= 0 ? 1 : 0)),
                static_cast<GifByteType>(f.delayCs & 0xFF), static_cast<GifByteType>(f.delayCs >> 8),
                static_cast<GifByteType>(f.transIndex >= 0 ? f.transIndex : 0)};
            Check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce));
        }
        ColorMapObject* local = MakeMap(f.localTable);
        Check(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, local));
        GifFreeMapObject(local);
        // EGifPutLine wants a writable row, and the plan is const, so each row is copied here
        // first.
        std::vector<GifPixelType> row(static_cast<std::size_t>(f.width));
        for (int y = 0; y < f.height; ++y) {
            std::memcpy(row.data(), f.indices.data() + static_cast<std::size_t>(y) * f.width, row.size());
            Check(EGifPutLine(gif, row.data(), f.width));
        }
        // giflib keeps a copy of a local table and drops it unfreed when the
        // next image is described.
        if (gif->Image.ColorMap != nullptr) {
            GifFreeMapObject(gif->Image.ColorMap);
            // Closing the file frees a map still attached here, so the pointer must be cleared to
            // avoid a second free.
            gif->Image.ColorMap = nullptr;
        }
    }
    // The close writes the trailer and releases gif, so out is complete only after it.
    if (EGifCloseFile(gif, &error) != GIF_OK) throw std::runtime_error("EGifCloseFile failed");
    return out;
}

std::vector<Decoded> Read(const std::vector<uint8_t>& bytes) {
    Input in{&bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&in, Take, &error);
    std::vector<Decoded> out;
    if (gif == nullptr) return out;
    if (DGifSlurp(gif) == GIF_OK) {
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& image = gif->SavedImages[i];
            Decoded d;
            d.width = image.ImageDesc.Width;
            d.height = image.ImageDesc.Height;
            d.left = image.ImageDesc.Left;
            d.top = image.ImageDesc.Top;
            // The raster belongs to gif and goes away with DGifCloseFile, hence the copy.
            d.indices.assign(image.RasterBits, image.RasterBits + static_cast<std::size_t>(d.width) * d.height);
            d.table = FromMap(image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap);
            GraphicsControlBlock gcb;
            // Without a control extension the call fails and transIndex keeps its -1.
            if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) d.transIndex = gcb.TransparentColor;
            out.push_back(std::move(d));
        }
    }
    DGifCloseFile(gif, &error);
    return out;
}

// With 4 colours and salt 1, a first row of five pixels reads 1, 0, 3, 2, 1.
std::vector<uint8_t> Pattern(int width, int height, int colours, int salt) {
    std::vector<uint8_t> out(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out[static_cast<std::size_t>(y) * width + x] = static_cast<uint8_t>((x * 7 + y * 3 + salt) % colours);
    return out;
}

// The salt is the first colour: 0x102030 is followed by 0x1B3A57. The mask keeps each sum within
// 24 bits.
std::vector<uint32_t> Table(int count, uint32_t salt) {
    std::vector<uint32_t> out;
    for (int i = 0; i < count; ++i) out.push_back((static_cast<uint32_t>(i) * 0x0B1A27u + salt) & 0xFFFFFFu);
    return out;
}

}  // namespace anigif::fixture
