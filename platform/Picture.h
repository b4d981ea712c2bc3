#pragma once
/// @file
/// Picture objects: a decoded single-image GIF that keeps its indices, its
/// colour table and the bytes it came from, and draws itself into a DC.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Gdi.h"

namespace anigif::platform {

/// A decoded single-image GIF (LoadPictureFromBytes()).
class Picture {
public:
    virtual ~Picture() = default;
    /// Width in HIMETRIC units (2540 per inch, 96 pixels per inch).
    virtual int32_t Width() const = 0;
    /// Height in HIMETRIC units (2540 per inch, 96 pixels per inch).
    virtual int32_t Height() const = 0;
    /// Width of the image in pixels.
    virtual int32_t PixelWidth() const = 0;
    /// Height of the image in pixels.
    virtual int32_t PixelHeight() const = 0;
    /// Draws the source rectangle (HIMETRIC, origin bottom-left, a negative cySrc
    /// taken from the bottom edge draws upright) scaled into (x, y, cx, cy) of dc.
    /// Every pixel opaque; colours matched exactly into an 8-bit target's table.
    /// Drawn whole at its own size into an 8-bit target whose table gives
    /// every index its own entry (the index ramp), before anything else
    /// decoded it, an image cut short writes only the pixels its data
    /// reached (DecodedPixels()) and leaves the rest of the target as it was.
    virtual void Render(HDC dc, int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t xSrc, int32_t ySrc,
                        int32_t cxSrc, int32_t cySrc) const = 0;
    /// The GIF stream the picture was loaded from.
    virtual const std::vector<uint8_t>& GifData() const = 0;
    /// Row-major top-down colour indices. Pixels no code reached (see
    /// DecodedPixels()) are index 0.
    virtual const std::vector<uint8_t>& Indices() const = 0;
    /// The stream's colour table, 0x00RRGGBB.
    virtual const std::vector<uint32_t>& Palette() const = 0;

    /// How many pixels the image data reached. A frame cut short or damaged
    /// decodes up to where its data stops; this says which pixels it reached,
    /// so that a caller can leave the others transparent (the picture below
    /// shows through them) instead of drawing them as colour 0: DecodedPixels()
    /// pixels in stream order, that is row by row from the top, or for an
    /// interlaced image row by row in the order of its four passes (rows 0, 8,
    /// 16, ...; 4, 12, ...; 2, 6, ...; 1, 3, ...). Pixel (x, y) was reached when
    ///
    ///     StreamRow(y, PixelHeight(), Interlaced()) * PixelWidth() + x < DecodedPixels()
    ///
    /// (StreamRow is the GIF layer's row order). A complete image gives
    /// PixelWidth() * PixelHeight(). Known once the picture has been decoded,
    /// by its first Render() or by Indices(); asked earlier, it decodes the
    /// picture (into Indices()).
    virtual uint64_t DecodedPixels() const = 0;
    /// True when the image's rows are stored in the four interlace passes.
    virtual bool Interlaced() const = 0;
};

/// A shared, immutable picture; null is "nothing".
using PicturePtr = std::shared_ptr<const Picture>;

/// Decodes a single-image GIF from memory; nothing (null) when the stream is refused.
PicturePtr LoadPictureFromBytes(const uint8_t* bytes, std::size_t count);

/// LoadPictureFromBytes() without the copy: the picture reads the caller's
/// bytes in place, for a caller that draws it and lets it go. The bytes must
/// stay as they are for as long as the picture lives; GifData() copies them.
PicturePtr LendPictureBytes(const uint8_t* bytes, std::size_t count);

/// Pixels to HIMETRIC at 96 dpi, rounded to the nearest unit.
inline int32_t PixelsToHimetric(int32_t px) { return static_cast<int32_t>((px * 2540LL + 48) / 96); }

}  // namespace anigif::platform
