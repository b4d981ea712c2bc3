#pragma once
/// @file
/// The drawing services the player draws through: DIB sections, memory device
/// contexts, blits with raster operations, colour tables, brushes and pens.
/// The vocabulary is the classic GDI one so the player's drawing code reads as
/// its algorithms are stated; platform/soft implements it in software.
///
/// Handles are opaque values owned by a handle table. 0 is the null handle.

#include <cstddef>
#include <cstdint>

/// What the player needs of its platform: the host and the drawing, timer and
/// picture services, with a software implementation and a headless host.
namespace anigif::platform {

using Handle = std::uintptr_t;  ///< an entry of the handle table; 0 is none
using HDC = Handle;             ///< a device context
using HBITMAP = Handle;         ///< a bitmap (a DIB section)
using HBRUSH = Handle;          ///< a brush
using HPEN = Handle;            ///< a pen
using HGDIOBJ = Handle;         ///< any object a DC can select
using HWND = Handle;            ///< a window identifier
using COLORREF = uint32_t;      ///< a colour, 0x00BBGGRR

inline constexpr uint32_t SRCCOPY = 0x00CC0020;   ///< raster operation: destination = source
inline constexpr uint32_t SRCAND = 0x008800C6;    ///< raster operation: destination AND source
inline constexpr uint32_t SRCPAINT = 0x00EE0086;  ///< raster operation: destination OR source
inline constexpr int HALFTONE = 4;                ///< stretch mode: filtered (area average down, bilinear up)
inline constexpr int COLORONCOLOR = 3;            ///< stretch mode: nearest pixel
inline constexpr int BLACKONWHITE = 1;            ///< stretch mode: accepted; stretches as COLORONCOLOR does
inline constexpr int WHITE_BRUSH = 0;             ///< GetStockObject(): the white brush
inline constexpr int BLACK_BRUSH = 4;             ///< GetStockObject(): the black brush
inline constexpr uint32_t DIB_RGB_COLORS = 0;     ///< colour tables hold RGB values
inline constexpr uint32_t BI_RGB = 0;             ///< uncompressed bitmap
inline constexpr int PS_SOLID = 0;                ///< pen style: solid
inline constexpr int PS_DOT = 2;                  ///< pen style: dotted

/// One colour-table entry.
struct RGBQUAD {
    uint8_t rgbBlue;      ///< blue, 0..255
    uint8_t rgbGreen;     ///< green, 0..255
    uint8_t rgbRed;       ///< red, 0..255
    uint8_t rgbReserved;  ///< unused, 0
};

/// The shape of a DIB section.
struct BITMAPINFOHEADER {
    uint32_t biSize = 40;              ///< size of this header in bytes
    int32_t biWidth = 0;               ///< pixels per row
    int32_t biHeight = 0;              ///< rows; positive: bottom-up rows; negative: top-down
    uint16_t biPlanes = 1;             ///< always 1
    uint16_t biBitCount = 0;           ///< 1, 8, 24 or 32
    uint32_t biCompression = BI_RGB;   ///< always BI_RGB
    uint32_t biSizeImage = 0;          ///< bytes of pixels; 0 lets the size follow from the shape
    int32_t biXPelsPerMeter = 0;       ///< unused
    int32_t biYPelsPerMeter = 0;       ///< unused
    uint32_t biClrUsed = 0;            ///< colour-table entries in use; 0: all for the bit count
    uint32_t biClrImportant = 0;       ///< unused
};

/// Header plus up to 256 colours (the classic variable-length BITMAPINFO, fixed here).
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;  ///< the shape
    RGBQUAD bmiColors[256];      ///< the colour table of a 1- or 8-bit section
};

/// A rectangle; right and bottom lie just outside it.
struct RECT {
    int32_t left;    ///< first column
    int32_t top;     ///< first row
    int32_t right;   ///< column after the last
    int32_t bottom;  ///< row after the last
};

/// A point.
struct POINT {
    int32_t x;  ///< column
    int32_t y;  ///< row
};

/// @name Device contexts and bitmaps
/// @{
HDC GetDC(HWND window);                      ///< GetDC(0): a screen DC
int ReleaseDC(HWND window, HDC dc);          ///< gives back a DC from GetDC()
HDC CreateCompatibleDC(HDC dc);              ///< a memory DC, holding a default bitmap until one is selected
bool DeleteDC(HDC dc);                       ///< deletes a memory DC
/// A DIB section of the given shape; `*bits` receives its pixels. 0 when the
/// shape is refused (see kMaxDibPixels, kMaxDibBytes).
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, uint32_t usage, void** bits, Handle section,
                         uint32_t offset);
/// What CreateDIBSectionEx does beyond CreateDIBSection.
struct SectionOptions {
    /// The pixels start out as the memory held them, not cleared: for a
    /// section whose owner writes every pixel before it reads it.
    bool uncleared = false;
    /// The rows of an 8-bit section follow one another unpadded, `width`
    /// bytes apart, rather than padded to four bytes.
    bool packedRows = false;
    /// Made on the memory of a pixel section (CreatePixelSection) rather
    /// than on memory of its own; its pixels must fit there, and start as
    /// that memory holds them.
    Handle section = 0;
    /// Where in the pixel section's memory its pixels start: a multiple of four bytes.
    std::size_t offset = 0;
};
/// CreateDIBSection(dc, info, DIB_RGB_COLORS, bits, 0, 0) with `options`.
HBITMAP CreateDIBSectionEx(HDC dc, const BITMAPINFO* info, const SectionOptions& options, void** bits);
/// `bytes` of pixel memory for several DIB sections to share, as a large
/// section's own memory is (cleared unless `uncleared`); `*bits` receives its
/// address. Each section made on it keeps the memory, so the pixel section
/// may be deleted (DeleteObject) as soon as they are made. 0 when refused.
Handle CreatePixelSection(std::size_t bytes, bool uncleared, void** bits);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);  ///< returns the previous object; 0 changes nothing
bool DeleteObject(HGDIOBJ object);             ///< deletes a bitmap, brush or pen not selected anywhere
HGDIOBJ GetStockObject(int index);             ///< a stock brush (WHITE_BRUSH, BLACK_BRUSH)
/// Header query when bits is null: fills biWidth, biHeight, biBitCount of info. Returns lines (or 1).
int GetDIBits(HDC dc, HBITMAP bitmap, uint32_t start, uint32_t lines, void* bits, BITMAPINFO* info,
              uint32_t usage);
/// Sets entries start.. of the colour table of the section selected in dc; returns how many were set.
uint32_t SetDIBColorTable(HDC dc, uint32_t start, uint32_t count, const RGBQUAD* colours);
/// Reads entries start.. of the colour table of the section selected in dc; returns how many were read.
uint32_t GetDIBColorTable(HDC dc, uint32_t start, uint32_t count, RGBQUAD* colours);
/// @}

/// @name Blits
/// @{

/// Copies cx x cy pixels from (x1, y1) of src to (x, y) of dst with a raster operation.
bool BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, uint32_t rop);
/// Scales a source rectangle into a destination rectangle; a negative extent mirrors.
bool StretchBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int xSrc, int ySrc, int cxSrc, int cySrc,
                uint32_t rop);
int SetStretchBltMode(HDC dc, int mode);          ///< returns the previous mode
bool SetBrushOrgEx(HDC dc, int x, int y, POINT* old);  ///< sets the brush origin; `old` receives the previous one
/// @}

/// @name Alpha blending
/// The source drawn over the destination by its alpha (AC_SRC_OVER), stretched
/// like StretchBlt, HALFTONE included. With AC_SRC_ALPHA the source's colours
/// are premultiplied by their own alpha: a 32-bit source carries it in each
/// pixel's fourth byte, an 8-bit source in the rgbReserved byte of its colour
/// table, so one table can make an index transparent (colour and alpha 0) and
/// the others opaque (alpha 255). 1 and 24-bit sources are opaque.
/// SourceConstantAlpha scales the whole source. Per channel:
/// dst = src + dst * (255 - srcAlpha) / 255, the destination's alpha byte
/// included when it has one (32 bits). Destinations of 24 and 32 bits only;
/// anything else fails.
/// @{
inline constexpr uint8_t AC_SRC_OVER = 0x00;   ///< the one blend operation: source over destination
inline constexpr uint8_t AC_SRC_ALPHA = 0x01;  ///< the source carries premultiplied alpha
/// How an alpha blend combines its source.
struct BLENDFUNCTION {
    uint8_t BlendOp = AC_SRC_OVER;       ///< AC_SRC_OVER
    uint8_t BlendFlags = 0;              ///< 0
    uint8_t SourceConstantAlpha = 255;   ///< scales the whole source; 255 leaves it
    uint8_t AlphaFormat = AC_SRC_ALPHA;  ///< AC_SRC_ALPHA, or 0 for an opaque source
};
/// The source rectangle laid over the destination rectangle, scaled as StretchBlt scales.
bool AlphaBlend(HDC dst, int x, int y, int cx, int cy, HDC src, int xSrc, int ySrc, int cxSrc, int cySrc,
                BLENDFUNCTION blend);
/// @}

/// @name Clipping
/// Of everything drawn into a DC: one rectangle at most. A DC starts unclipped
/// (its whole bitmap); IntersectClipRect narrows the clip, and SelectClipRgn
/// with the null region removes it. GetClipBox gives the rectangle that
/// drawing reaches. Each returns the region's kind.
/// @{
inline constexpr int ERROR_REGION = 0;  ///< the call failed
inline constexpr int NULLREGION = 1;    ///< nothing can be drawn
inline constexpr int SIMPLEREGION = 2;  ///< one rectangle can be drawn
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);  ///< the clip narrowed to the rectangle
int SelectClipRgn(HDC dc, Handle region);  ///< only the null region (0): the clip removed
int GetClipBox(HDC dc, RECT* rect);        ///< the rectangle drawing reaches
/// @}

/// @name Colours that govern colour <-> mono conversion
/// @{
COLORREF SetBkColor(HDC dc, COLORREF colour);      ///< default white; returns the previous colour
COLORREF SetTextColor(HDC dc, COLORREF colour);    ///< default black; returns the previous colour
/// @}

/// @name Rectangles, brushes, pens
/// @{
bool SetRect(RECT* rect, int left, int top, int right, int bottom);  ///< fills in a RECT
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);   ///< right and bottom edges excluded
HBRUSH CreateSolidBrush(COLORREF colour);               ///< a brush of one colour
HPEN CreatePen(int style, int width, COLORREF colour);  ///< a pen (PS_SOLID, PS_DOT)
bool Rectangle(HDC dc, int left, int top, int right, int bottom);  ///< outline with the DC's pen, hollow
/// @}

/// Bookkeeping for tests: live objects in the handle table.
struct GdiCounts {
    std::size_t dcs = 0;      ///< memory and screen DCs not yet deleted/released
    std::size_t bitmaps = 0;  ///< DIB sections not yet deleted
    std::size_t others = 0;   ///< brushes and pens created (stock objects not counted)
};
/// The live objects now.
GdiCounts GdiObjectCounts();

/// Largest number of pixels a DIB section may hold; larger requests get 0.
inline constexpr std::size_t kMaxDibPixels = std::size_t{1} << 30;
/// Largest pixel buffer in bytes; larger requests get 0. The byte bound keeps
/// a 24-bit canvas that a few bytes of GIF can ask for (two pixels far apart)
/// from committing gigabytes.
inline constexpr std::size_t kMaxDibBytes = std::size_t{1} << 30;

}  // namespace anigif::platform
