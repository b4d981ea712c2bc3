/*
 * Has giflib decode a whole GIF from memory and copies the outcome into plain vectors.
 * DecodeWithGiflib takes every field before it closes the handle, since closing frees the images
 * and colour maps. ReadImages then reshapes that result, packing each colour into one integer and
 * reducing the control block to a transparent index.
 */
#include "tests/support/GiflibDecode.h"

#include "tests/support/GiflibMemory.h"

namespace anigif::support {

GiflibResult DecodeWithGiflib(const uint8_t* data, std::size_t size) {
    GiflibResult result;
    GiflibMemoryInput reader(data, size);
    int error = 0;
    GifFileType* gif = OpenGiflibFromMemory(reader, &error);
    if (!gif) {
        result.error = error;
        return result;
    }
    if (DGifSlurp(gif) == GIF_OK) {
        result.ok = true;
        result.screenWidth = gif->SWidth;
        result.screenHeight = gif->SHeight;
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& s = gif->SavedImages[i];
            GiflibImage img;
            img.left = s.ImageDesc.Left;
            img.top = s.ImageDesc.Top;
            img.width = s.ImageDesc.Width;
            img.height = s.ImageDesc.Height;
            img.interlaced = s.ImageDesc.Interlace;
            const std::size_t pixels = static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height);
            if (s.RasterBits) img.indices.assign(s.RasterBits, s.RasterBits + pixels);
            // An image's own table wins over the screen's; with neither, colours stays empty.
            const ColorMapObject* map = s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap : gif->SColorMap;
            if (map) {
                for (int c = 0; c < map->ColorCount; ++c)
                    img.colours.insert(img.colours.end(), {map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue});
            }
            // Fails for an image without a graphic control extension, which leaves hasGcb false.
            img.hasGcb = DGifSavedExtensionToGCB(gif, i, &img.gcb) == GIF_OK;
            result.images.push_back(std::move(img));
        }
    } else {
        // Has to be read before the close below, which frees gif.
        result.error = gif->Error;
    }
    DGifCloseFile(gif, &error);
    return result;
}

std::vector<DecodedImage> ReadImages(const std::vector<uint8_t>& bytes) {
    std::vector<DecodedImage> out;
    const GiflibResult r = DecodeWithGiflib(bytes);
    if (!r.ok) return out;
    for (const GiflibImage& img : r.images) {
        DecodedImage d;
        d.width = img.width;
        d.height = img.height;
        d.left = img.left;
        d.top = img.top;
        d.indices = img.indices;
        // Three bytes make one entry: 255, 128, 0 becomes 0xFF8000. Adding to c, not subtracting
        // from the size, keeps an empty vector from wrapping round.
        for (std::size_t c = 0; c + 2 < img.colours.size(); c += 3)
            d.table.push_back(uint32_t{img.colours[c]} << 16 | uint32_t{img.colours[c + 1]} << 8 | img.colours[c + 2]);
        // giflib gives -1 when the block marks no transparent colour, the same value as without a
        // block.
        if (img.hasGcb) d.transIndex = img.gcb.TransparentColor;
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace anigif::support
