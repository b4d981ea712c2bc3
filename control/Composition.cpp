// Turning colour indices into pictures. BlitFrame draws one stored frame or
// the whole canvas anywhere, plain or stretched, with transparency; ComposeTo
// keeps the canvas showing the frame on show, composing each frame once: the
// disposal of the frame before it (clear for restore to background, the saved
// pixels back for restore to previous), a save of what a restore to previous
// will need, then the frame itself in one pass over its rectangle.
//
// The canvas is 32-bit with alpha: 0 where nothing is painted (the host's
// background shows there), 255 where a frame painted. A frame's transparent
// index, and every pixel its decoder did not reach, leave the canvas as it was.

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <smmintrin.h>
#endif

#include "control/ucAniGIF.h"
#include "base/Checked.h"
#include "control/ReachedRuns.h"
#include "control/RectUnion.h"

namespace anigif {

static_assert(std::endian::native == std::endian::little,
              "canvas pixels are read and written in the memory layout of 32-bit DIB pixels");

int32_t RowBytes(uint8_t bitsPerPixel, int32_t width) {
    return (Add32(Mul32(bitsPerPixel, width), 31) & ~31) / 8;
}

namespace {

// Colour count of a table, entry 256; never more than the store's table holds.
int32_t TableCount(const ColourTables& tables, int32_t table) {
    return std::clamp(tables(256, table), 0, 256);
}

// The first destination pixel whose centre samples source position s or
// beyond, for a destination of dn pixels drawn from n source pixels.
int64_t FirstSampling(int64_t s, int64_t n, int64_t dn) {
    const int64_t num = 2 * s * dn - n, den = 2 * n;
    return num >= 0 ? (num + den - 1) / den : -((-num) / den);
}

constexpr platform::BLENDFUNCTION kOver{platform::AC_SRC_OVER, 0, 255, platform::AC_SRC_ALPHA};

}  // namespace

// The frame's colours, its transparent index as transparent black and every
// index past its table as opaque black, into the colour table of the band
// selected; the alpha of each entry in its reserved byte, as the alpha blend
// reads it.
bool ucAniGIF::LoadFrameColours(const FrameRecord& f) {
    const int32_t transparent = f.transparent == 1 ? f.transIndex : -1;
    StoreBand& band = frameStrip.bands[static_cast<std::size_t>(frameStrip.selected)];
    if (band.palette == f.palette && band.transparent == transparent) return true;
    // 0x00RRGGBB in memory is blue, green, red, 0: an RGBQUAD but for its
    // reserved byte. On the stack: no allocation on the paint path.
    platform::RGBQUAD quads[256];
    const int32_t count = TableCount(colourTables, f.palette);
    const int32_t* colours = colourTables.Column(f.palette);
    for (int32_t i = 0; i < 256; ++i) {
        const uint32_t c = i < count ? static_cast<uint32_t>(colours[i]) : 0u;
        quads[i] = platform::RGBQUAD{static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                                     static_cast<uint8_t>(c >> 16), 0xFF};
    }
    if (transparent >= 0) quads[transparent] = platform::RGBQUAD{0, 0, 0, 0};
    platform::SetDIBColorTable(frameStrip.dc, 0, 256, quads);
    band.palette = f.palette;
    band.transparent = transparent;
    activePalette = transparent >= 0 ? -1 : f.palette;
    return true;
}

// destRect is a rectangle (left, top, right, bottom); its width and height are
// the destination extents of the blit.
void ucAniGIF::BlitFrame(int32_t frameIndex, platform::HDC targetDc, bool stretch, const platform::RECT& destRect) {
    const int32_t w = Sub32(destRect.right, destRect.left);
    const int32_t h = Sub32(destRect.bottom, destRect.top);
    if (w < 1 || h < 1) return;
    if (frameIndex < 0) static_cast<void>(FrameTable(-static_cast<long>(frameIndex)));  // a number in the table

    int oldMode = 0;
    platform::POINT oldOrigin{0, 0};
    if (stretch) {
        oldMode = platform::SetStretchBltMode(targetDc, platform::HALFTONE);
        platform::SetBrushOrgEx(targetDc, 0, 0, &oldOrigin);
    }
    if (frameIndex < 0) {
        // The canvas: a plain copy while every pixel is opaque, otherwise
        // over what the surface shows (the host's background).
        const int32_t W = imageInfo.width, H = ImageHeight();
        if (canvasOpaque) {
            if (stretch)
                platform::StretchBlt(targetDc, destRect.left, destRect.top, w, h, canvas.dc, 0, 0, W, H,
                                     platform::SRCCOPY);
            else
                platform::BitBlt(targetDc, destRect.left, destRect.top, w, h, canvas.dc, 0, 0, platform::SRCCOPY);
        } else {
            platform::AlphaBlend(targetDc, destRect.left, destRect.top, w, h, canvas.dc, 0, 0, stretch ? W : w,
                                 stretch ? H : h, kOver);
        }
    } else {
        DrawStoredFrame(frameIndex, targetDc, stretch, destRect);
    }
    if (stretch) {
        platform::SetStretchBltMode(targetDc, oldMode);
        platform::SetBrushOrgEx(targetDc, oldOrigin.x, oldOrigin.y, nullptr);
    }
}

// One frame from the store into destRect: opaque frames by a plain copy,
// transparent ones by an alpha blend through a table whose transparent entry
// has alpha 0. Of a frame cut short only what the decoder reached is drawn:
// unscaled as the reached rectangles themselves, scaled as the whole frame
// under a clip to where each of them lands, so that it samples as the whole
// frame would.
void ucAniGIF::DrawStoredFrame(int32_t frameIndex, platform::HDC targetDc, bool stretch,
                               const platform::RECT& destRect) {
    const FrameRecord& f = FrameTable(frameIndex);
    if (f.width < 1 || f.height < 1 || !EnsureStored(frameIndex)) return;
    const FrameReach& reach = frameReach(frameIndex);
    if (reach.pixels == 0 || reach.band < 0) return;
    SelectBand(reach.band);
    LoadFrameColours(f);
    const bool opaque = f.transparent != 1;
    const int32_t dw = destRect.right - destRect.left, dh = destRect.bottom - destRect.top;
    auto draw = [&](int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t sx, int32_t sy, int32_t scx, int32_t scy) {
        if (opaque && stretch)
            platform::StretchBlt(targetDc, x, y, cx, cy, frameStrip.dc, sx, sy, scx, scy, platform::SRCCOPY);
        else if (opaque)
            platform::BitBlt(targetDc, x, y, cx, cy, frameStrip.dc, sx, sy, platform::SRCCOPY);
        else
            platform::AlphaBlend(targetDc, x, y, cx, cy, frameStrip.dc, sx, sy, scx, scy, kOver);
    };
    auto whole = [&] {
        draw(destRect.left, destRect.top, dw, dh, 0, f.position, stretch ? f.width : dw, stretch ? f.height : dh);
    };
    if (Complete(f, reach)) {
        whole();
        return;
    }
    if (!stretch && dw == f.width && dh == f.height) {
        ForEachReachedRun(f, reach, [&](const ReachedRun& r) {
            draw(destRect.left + r.x0, destRect.top + r.y0, r.x1 - r.x0, r.y1 - r.y0, r.x0, f.position + r.y0,
                 r.x1 - r.x0, r.y1 - r.y0);
        });
        return;
    }
    platform::RECT box{};
    if (platform::GetClipBox(targetDc, &box) == platform::NULLREGION) return;
    ForEachReachedRun(f, reach, [&](const ReachedRun& r) {
        const auto x0 = static_cast<int32_t>(destRect.left + FirstSampling(r.x0, f.width, dw));
        const auto x1 = static_cast<int32_t>(destRect.left + FirstSampling(r.x1, f.width, dw));
        const auto y0 = static_cast<int32_t>(destRect.top + FirstSampling(r.y0, f.height, dh));
        const auto y1 = static_cast<int32_t>(destRect.top + FirstSampling(r.y1, f.height, dh));
        if (x0 >= x1 || y0 >= y1) return;
        platform::IntersectClipRect(targetDc, x0, y0, x1, y1);
        whole();
        platform::SelectClipRgn(targetDc, 0);
        platform::IntersectClipRect(targetDc, box.left, box.top, box.right, box.bottom);
    });
}

void ucAniGIF::ResetComposition() {
    composedFrame = 0;
    canvasOpaque = false;
    restoreSave.clear();
    restoreSaveOpaque = false;
    shownFrame = 0;
    deltaFrame = 0;
    aloneFrame = 0;
    presentedFrame = 0;
    frameColoursPalette = -2;
}

void ucAniGIF::ComposeTo(int32_t k, platform::RECT* touched, const platform::FramePixels* out) {
    if (canvas.bits == nullptr || k <= 0 || k == composedFrame) return;
    int32_t from = composedFrame != 0 && k > composedFrame ? composedFrame + 1 : 1;
    // A frame that paints every pixel opaque leaves nothing of the frames
    // before it in the picture: composing from the latest such frame gives
    // the same canvas (one that restores to previous would need their
    // picture for its save).
    for (int32_t j = k; j > from; --j) {
        if (CoversImage(j) && FrameTable(j).disposal != kDisposalPrevious) {
            from = j;
            break;
        }
    }
    for (int32_t i = from; i <= k; ++i) ComposeFrame(i, touched, i == k ? out : nullptr);
}

// The frame paints every pixel of the image opaque: it is at the image's
// place and size, without a transparent index, and decoded whole. Only the
// frames the store keeps are looked at: past the budget a look would decode.
bool ucAniGIF::CoversImage(int32_t frame) {
    const FrameRecord& f = FrameTable(frame);
    if (f.left != 0 || f.top != 0 || f.width != imageInfo.width || f.height != ImageHeight() || f.transparent == 1 ||
        !frameStreams.empty() || !EnsureStored(frame))
        return false;
    return Complete(f, frameReach(frame));
}

// Canvas pixels are addressed in memory: rows top-down, four bytes a pixel.
// Frames lie inside the image by construction (its size is their largest
// right and bottom edge), so every row and pixel below is inside the canvas.
// With `out`, the canvas's rows inside its clip go on to the host's pixels as
// well: the frame's rows in the pass that draws them, and the rest of the
// clip after.
void ucAniGIF::ComposeFrame(int32_t i, platform::RECT* touched, const platform::FramePixels* out) {
    const FrameRecord& f = FrameTable(i);
    const int32_t W = imageInfo.width, H = ImageHeight();
    const std::size_t stride = static_cast<std::size_t>(W) * 4;
    auto row = [&](int32_t y, int32_t x) { return reinterpret_cast<uint32_t*>(canvas.bits + y * stride) + x; };
    const bool hasArea = f.width > 0 && f.height > 0;
    if (hasArea && !EnsureStored(i)) {
        if (out != nullptr) CopyCanvasRows(*out, out->clip.top, out->clip.bottom);
        return;
    }
    const FrameReach& reach = frameReach(i);
    // The host shows the picture of the frame before this one, which leaves
    // the canvas as it is: where this frame is transparent, both stay.
    const bool keepsShown = out != nullptr && out->holdsLastWrite && i > 1 && composedFrame == i - 1 &&
                            presentedFrame == i - 1 && FrameTable(i - 1).disposal <= kDisposalKeep;

    if (i == 1) {
        // A new loop starts on an empty canvas. A first frame that paints
        // every pixel needs no clearing, unless it restores to previous
        // (its save must be of the empty canvas).
        const bool covers = f.left == 0 && f.top == 0 && f.width == W && f.height == H && f.transparent != 1 &&
                            Complete(f, reach) && f.disposal != kDisposalPrevious;
        if (!canvasEmpty && !covers) {
            std::memset(canvas.bits, 0, static_cast<std::size_t>(H) * stride);
            canvasEmpty = true;
        }
        composedFrame = 0;
        canvasOpaque = false;
        AddRect(touched, 0, 0, W, H);
    } else {
        DisposeComposedFrame(touched);
    }

    restoreSave.clear();
    if (f.disposal == kDisposalPrevious && hasArea) {
        // Appended row by row: the save is written once, never zeroed first,
        // and its memory stays for the next frame that needs one.
        restoreSave.reserve(static_cast<std::size_t>(f.width) * f.height);
        for (int32_t y = 0; y < f.height; ++y) {
            const uint32_t* from = row(f.top + y, f.left);
            restoreSave.insert(restoreSave.end(), from, from + f.width);
        }
        restoreSaveOpaque = canvasOpaque;
    }

    // The rows of the clip that the frame's drawing copies out itself.
    int32_t copiedTop = 0, copiedBottom = 0;
    if (hasArea) {
        const bool complete = Complete(f, reach);
        if (out != nullptr && complete && reach.band >= 0) {
            DrawFrameRows(i, *out, keepsShown);
            copiedTop = f.top;
            copiedBottom = f.top + f.height;
        } else {
            BlitFrame(i, canvas.dc, false, platform::RECT{f.left, f.top, f.left + f.width, f.top + f.height});
        }
        if (reach.pixels > 0) canvasEmpty = false;
        if (f.left == 0 && f.top == 0 && f.width == W && f.height == H && f.transparent != 1 && complete)
            canvasOpaque = true;
        AddRect(touched, f.left, f.top, f.left + f.width, f.top + f.height);
    }
    composedFrame = i;
    if (out != nullptr) {
        const platform::RECT& clip = out->clip;
        CopyCanvasRows(*out, clip.top, std::min(clip.bottom, copiedTop));
        CopyCanvasRows(*out, std::max(clip.top, copiedBottom), clip.bottom);
    }
}

namespace {

#if defined(__SSE2__)
#define ANIGIF_SSE41 __attribute__((target("sse4.1")))

bool HaveSse41() {
    static const bool have = __builtin_cpu_supports("sse4.1");
    return have;
}

// Four pixels of a frame's colours `c` (0 at the transparent index) over the
// canvas's, into the canvas, and the result on to `out` (when there is one)
// over `under`. With `keep` (`out` shows the canvas as it is), four
// transparent pixels change nothing, in either.
inline void ComposeFour(__m128i c, uint32_t* canvas, uint32_t* out, __m128i under, bool keep) {
    const __m128i zero = _mm_setzero_si128();
    auto* const at = reinterpret_cast<__m128i*>(canvas);
    const __m128i clear = _mm_cmpeq_epi32(c, zero);
    if (keep && _mm_movemask_ps(_mm_castsi128_ps(clear)) == 0xF) return;
    const __m128i v = _mm_or_si128(c, _mm_and_si128(clear, _mm_loadu_si128(at)));
    _mm_storeu_si128(at, v);
    if (out != nullptr) {
        const __m128i empty = _mm_cmpeq_epi32(_mm_srli_epi32(v, 24), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_or_si128(_mm_andnot_si128(empty, v), _mm_and_si128(empty, under)));
    }
}

// The colours of four indices. The table lookups are what a row costs:
// inserting each colour into its lane takes fewer instructions than
// moving four into registers and shuffling them together, as SSE2 must.
ANIGIF_SSE41 inline __m128i ColoursOfFour(const uint8_t* from, const uint32_t* colours) {
    uint32_t four;
    std::memcpy(&four, from, 4);
    __m128i v = _mm_cvtsi32_si128(static_cast<int>(colours[four & 0xFF]));
    v = _mm_insert_epi32(v, static_cast<int>(colours[(four >> 8) & 0xFF]), 1);
    v = _mm_insert_epi32(v, static_cast<int>(colours[(four >> 16) & 0xFF]), 2);
    return _mm_insert_epi32(v, static_cast<int>(colours[four >> 24]), 3);
}

// The pixels ComposeRow and IndicesToPixels take in vectors, sixteen at a
// time (four lookups in flight per register); the number done. With `keep`,
// sixteen transparent indices (`clear`) are passed over without a lookup.
ANIGIF_SSE41 int32_t ComposeRowSse41(const uint8_t* from, int32_t width, const uint32_t* colours, uint32_t* canvas,
                                     uint32_t* out, uint32_t background, bool keep, int32_t clear) {
    const __m128i under = _mm_set1_epi32(static_cast<int>(background));
    const __m128i clearIndex = _mm_set1_epi8(static_cast<char>(clear));
    keep = keep && clear >= 0;
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        if (keep && _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x)),
                                                     clearIndex)) == 0xFFFF)
            continue;
        const __m128i a = ColoursOfFour(from + x, colours), b = ColoursOfFour(from + x + 4, colours);
        const __m128i c = ColoursOfFour(from + x + 8, colours), d = ColoursOfFour(from + x + 12, colours);
        ComposeFour(a, canvas + x, out != nullptr ? out + x : nullptr, under, keep);
        ComposeFour(b, canvas + x + 4, out != nullptr ? out + x + 4 : nullptr, under, keep);
        ComposeFour(c, canvas + x + 8, out != nullptr ? out + x + 8 : nullptr, under, keep);
        ComposeFour(d, canvas + x + 12, out != nullptr ? out + x + 12 : nullptr, under, keep);
    }
    return x;
}

ANIGIF_SSE41 int32_t IndicesToPixelsSse41(const uint8_t* from, int32_t width, const uint32_t* colours, uint32_t* to) {
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i a = ColoursOfFour(from + x, colours), b = ColoursOfFour(from + x + 4, colours);
        const __m128i c = ColoursOfFour(from + x + 8, colours), d = ColoursOfFour(from + x + 12, colours);
        auto* const at = reinterpret_cast<__m128i*>(to + x);
        _mm_storeu_si128(at, a);
        _mm_storeu_si128(at + 1, b);
        _mm_storeu_si128(at + 2, c);
        _mm_storeu_si128(at + 3, d);
    }
    return x;
}
#endif

// One row of a frame over a canvas row: each pixel the frame's colour, or the
// canvas's as it was where `colours` gives 0 (the transparent index), and
// the result on to `out` (when there is one) over `background`; with `keep`
// (`out` shows the canvas as it is) only where the pixel is the frame's, not
// its transparent index `clear` (-1: none).
void ComposeRow(const uint8_t* from, int32_t width, const uint32_t* colours, uint32_t* canvas, uint32_t* out,
                uint32_t background, bool keep = false, int32_t clear = -1) {
    int32_t x = 0;
#if defined(__SSE2__)
    if (HaveSse41()) {
        x = ComposeRowSse41(from, width, colours, canvas, out, background, keep, clear);
    } else {
        const __m128i under = _mm_set1_epi32(static_cast<int>(background));
        for (; x + 4 <= width; x += 4) {
            const __m128i c = _mm_setr_epi32(static_cast<int>(colours[from[x]]), static_cast<int>(colours[from[x + 1]]),
                                             static_cast<int>(colours[from[x + 2]]),
                                             static_cast<int>(colours[from[x + 3]]));
            ComposeFour(c, canvas + x, out != nullptr ? out + x : nullptr, under, keep);
        }
    }
#endif
    for (; x < width; ++x) {
        const uint32_t c = colours[from[x]];
        if (keep && c == 0) continue;
        const uint32_t v = c != 0 ? c : canvas[x];
        canvas[x] = v;
        if (out != nullptr) out[x] = v >> 24 != 0 ? v : background;
    }
}

}  // namespace

// A whole stored frame into the canvas a row at a time, as BlitFrame draws
// it, each row of `out`'s clip written on to the host's pixels in the same
// pass; the clip's columns beside the frame are copied from the canvas.
// `keepsShown`: the host's pixels show the canvas as it is before the frame,
// so the frame's transparent pixels are left alone in both.
void ucAniGIF::DrawFrameRows(int32_t i, const platform::FramePixels& out, bool keepsShown) {
    const FrameRecord& f = FrameTable(i);
    const StoreBand& band = frameStrip.bands[static_cast<std::size_t>(frameReach(i).band)];
    const uint32_t* const colours = FrameColours(f);
    const std::size_t stride = static_cast<std::size_t>(imageInfo.width) * 4;
    const platform::RECT& clip = out.clip;
    // The frame's columns inside the clip, and the clip's columns on either side.
    const int32_t x0 = std::clamp(clip.left, f.left, f.left + f.width);
    const int32_t x1 = std::clamp(clip.right, x0, f.left + f.width);
    for (int32_t y = 0; y < f.height; ++y) {
        const int32_t row = f.top + y;
        const uint8_t* const from = band.Row(f.position + y);
        uint32_t* const to = reinterpret_cast<uint32_t*>(canvas.bits + row * stride);
        if (row < clip.top || row >= clip.bottom || x0 >= x1) {
            ComposeRow(from, f.width, colours, to + f.left, nullptr, out.background);
            continue;
        }
        uint32_t* const host = reinterpret_cast<uint32_t*>(out.bits + row * out.stride);
        ComposeRow(from, x0 - f.left, colours, to + f.left, nullptr, out.background);
        ComposeRow(from + (x0 - f.left), x1 - x0, colours, to + x0, host + x0, out.background, keepsShown,
                   frameColoursTransparent);
        ComposeRow(from + (x1 - f.left), f.left + f.width - x1, colours, to + x1, nullptr, out.background);
        CopyCanvasColumns(out, row, clip.left, x0);
        CopyCanvasColumns(out, row, x1, clip.right);
    }
}

// Canvas rows [top, bottom) inside `out`'s clip onto the host's pixels, over
// its background. Unscaled, every canvas pixel is opaque or empty, and an
// opaque canvas (drawing over it keeps it so) is copied as it is: in vector
// moves rather than memcpy, which for rows this long copies with
// `rep movsb`, several times slower when the two rows lie a few bytes apart
// in their pages, as the canvas's and Qt's backing store's do.
void ucAniGIF::CopyCanvasRows(const platform::FramePixels& out, int32_t top, int32_t bottom) const {
    for (int32_t y = top; y < bottom; ++y) CopyCanvasColumns(out, y, out.clip.left, out.clip.right);
}

// Columns [left, right) of canvas row y onto the host's pixels, as above.
void ucAniGIF::CopyCanvasColumns(const platform::FramePixels& out, int32_t y, int32_t left, int32_t right) const {
    const std::size_t stride = static_cast<std::size_t>(imageInfo.width) * 4;
    const int32_t width = right - left;
    const uint32_t* const from = reinterpret_cast<const uint32_t*>(canvas.bits + y * stride) + left;
    uint32_t* const to = reinterpret_cast<uint32_t*>(out.bits + y * out.stride) + left;
    int32_t x = 0;
#if defined(__SSE2__)
    if (canvasOpaque) {
        for (; x + 16 <= width; x += 16) {
            const auto* s = reinterpret_cast<const __m128i*>(from + x);
            auto* d = reinterpret_cast<__m128i*>(to + x);
            const __m128i a = _mm_loadu_si128(s), b = _mm_loadu_si128(s + 1);
            const __m128i c = _mm_loadu_si128(s + 2), e = _mm_loadu_si128(s + 3);
            _mm_storeu_si128(d, a);
            _mm_storeu_si128(d + 1, b);
            _mm_storeu_si128(d + 2, c);
            _mm_storeu_si128(d + 3, e);
        }
    }
#endif
    for (; x < width; ++x) to[x] = from[x] >> 24 != 0 ? from[x] : out.background;
}

// The frame's colours as pixels: opaque, an index past its table black, its
// transparent index 0 (no opaque colour is); made again only when the
// frame's table differs from the last frame's.
const uint32_t* ucAniGIF::FrameColours(const FrameRecord& f) {
    const int32_t transparent = f.transparent == 1 ? f.transIndex : -1;
    if (frameColoursPalette == f.palette && frameColoursTransparent == transparent) return frameColours;
    const int32_t count = TableCount(colourTables, f.palette);
    const int32_t* colours = colourTables.Column(f.palette);
    for (int32_t i = 0; i < 256; ++i)
        frameColours[i] = 0xFF000000u | (i < count ? static_cast<uint32_t>(colours[i]) & 0xFFFFFFu : 0u);
    if (transparent >= 0 && transparent < 256) frameColours[transparent] = 0;
    frameColoursPalette = f.palette;
    frameColoursTransparent = transparent;
    return frameColours;
}

void IndicesToPixels(const uint8_t* from, int32_t width, const uint32_t* colours, uint32_t* to) {
    int32_t x = 0;
#if defined(__SSE2__)
    if (HaveSse41()) x = IndicesToPixelsSse41(from, width, colours, to);
#endif
    for (; x + 4 <= width; x += 4) {
        const uint32_t a = colours[from[x]], b = colours[from[x + 1]];
        const uint32_t c = colours[from[x + 2]], d = colours[from[x + 3]];
        to[x] = a, to[x + 1] = b, to[x + 2] = c, to[x + 3] = d;
    }
    for (; x < width; ++x) to[x] = colours[from[x]];
}

// What the frame the canvas holds leaves for the next one: its rectangle
// cleared (restore to background) or put back as it was (restore to previous).
void ucAniGIF::DisposeComposedFrame(platform::RECT* touched) {
    if (composedFrame == 0) return;
    const FrameRecord& g = FrameTable(composedFrame);
    if (g.width <= 0 || g.height <= 0) return;
    const std::size_t stride = static_cast<std::size_t>(imageInfo.width) * 4;
    auto row = [&](int32_t y) { return reinterpret_cast<uint32_t*>(canvas.bits + (g.top + y) * stride) + g.left; };
    if (g.disposal == kDisposalBackground) {
        for (int32_t y = 0; y < g.height; ++y) std::memset(row(y), 0, static_cast<std::size_t>(g.width) * 4);
        canvasOpaque = false;
        AddRect(touched, g.left, g.top, g.left + g.width, g.top + g.height);
    } else if (g.disposal == kDisposalPrevious &&
               restoreSave.size() == static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height)) {
        for (int32_t y = 0; y < g.height; ++y)
            std::memcpy(row(y), restoreSave.data() + static_cast<std::size_t>(y) * g.width,
                        static_cast<std::size_t>(g.width) * 4);
        canvasOpaque = restoreSaveOpaque;
        AddRect(touched, g.left, g.top, g.left + g.width, g.top + g.height);
    }
}

// The canvas (and the save under the frame it holds) flipped in place by a
// mirror style, as the frames were: the picture stays the composition of
// the flipped frames.
void ucAniGIF::FlipCanvas(int32_t style) {
    presentedFrame = 0;
    auto flip = [style](uint32_t* pixels, int32_t width, int32_t height) {
        const std::size_t w = static_cast<std::size_t>(width);
        if (style & kMirrorHorizontal)
            for (int32_t y = 0; y < height; ++y) std::reverse(pixels + y * w, pixels + (y + 1) * w);
        if (style & kMirrorVertical)
            for (int32_t y = 0; y < height / 2; ++y)
                std::swap_ranges(pixels + y * w, pixels + (y + 1) * w, pixels + (height - 1 - y) * w);
    };
    flip(reinterpret_cast<uint32_t*>(canvas.bits), imageInfo.width, ImageHeight());
    if (composedFrame != 0 && !restoreSave.empty()) {
        const FrameRecord& g = FrameTable(composedFrame);
        flip(restoreSave.data(), g.width, g.height);
    }
}

}  // namespace anigif
