#pragma once
// The drawing services the player draws through: DIB sections, memory device
// contexts, blits with raster operations, colour tables, brushes and pens.
// The vocabulary is the classic GDI one so the player's drawing code reads as
// its algorithms are stated; platform/soft implements it in software.
//
// Handles are opaque values owned by a handle table. 0 is the null handle.

#include <cstddef>
#include <cstdint>

namespace anigif::platform {

using Handle = std::uintptr_t;
using HDC = Handle;
using HBITMAP = Handle;
using HBRUSH = Handle;
using HPEN = Handle;
using HGDIOBJ = Handle;
using HWND = Handle;
using COLORREF = uint32_t;  // 0x00BBGGRR

inline constexpr uint32_t SRCCOPY = 0x00CC0020;
inline constexpr uint32_t SRCAND = 0x008800C6;
inline constexpr uint32_t SRCPAINT = 0x00EE0086;
inline constexpr int HALFTONE = 4;
inline constexpr int COLORONCOLOR = 3;
inline constexpr int BLACKONWHITE = 1;
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr uint32_t DIB_RGB_COLORS = 0;
inline constexpr uint32_t BI_RGB = 0;
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DOT = 2;

struct RGBQUAD {
    uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

struct BITMAPINFOHEADER {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;       // positive: bottom-up rows; negative: top-down
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;    // 1, 8, 24 or 32
    uint32_t biCompression = BI_RGB;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

// Header plus up to 256 colours (the classic variable-length BITMAPINFO, fixed here).
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};

struct RECT {
    int32_t left, top, right, bottom;
};

struct POINT {
    int32_t x, y;
};

// Device contexts and bitmaps.
HDC GetDC(HWND window);                      // GetDC(0): a screen DC
int ReleaseDC(HWND window, HDC dc);
HDC CreateCompatibleDC(HDC dc);
bool DeleteDC(HDC dc);
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, uint32_t usage, void** bits, Handle section,
                         uint32_t offset);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);  // returns the previous object; 0 changes nothing
bool DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int index);
// Header query when bits is null: fills biWidth, biHeight, biBitCount of info. Returns lines (or 1).
int GetDIBits(HDC dc, HBITMAP bitmap, uint32_t start, uint32_t lines, void* bits, BITMAPINFO* info,
              uint32_t usage);
uint32_t SetDIBColorTable(HDC dc, uint32_t start, uint32_t count, const RGBQUAD* colours);
uint32_t GetDIBColorTable(HDC dc, uint32_t start, uint32_t count, RGBQUAD* colours);

// Blits.
bool BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, uint32_t rop);
bool StretchBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int xSrc, int ySrc, int cxSrc, int cySrc,
                uint32_t rop);
int SetStretchBltMode(HDC dc, int mode);          // returns the previous mode
bool SetBrushOrgEx(HDC dc, int x, int y, POINT* old);

// Alpha blending: the source drawn over the destination by its alpha
// (AC_SRC_OVER), stretched like StretchBlt, HALFTONE included. With
// AC_SRC_ALPHA the source's colours are premultiplied by their own alpha:
// a 32-bit source carries it in each pixel's fourth byte, an 8-bit source in
// the rgbReserved byte of its colour table, so one table can make an index
// transparent (colour and alpha 0) and the others opaque (alpha 255). 1 and
// 24-bit sources are opaque. SourceConstantAlpha scales the whole source.
// Per channel: dst = src + dst * (255 - srcAlpha) / 255, the destination's
// alpha byte included when it has one (32 bits). Destinations of 24 and 32
// bits only; anything else fails.
inline constexpr uint8_t AC_SRC_OVER = 0x00;
inline constexpr uint8_t AC_SRC_ALPHA = 0x01;
struct BLENDFUNCTION {
    uint8_t BlendOp = AC_SRC_OVER;
    uint8_t BlendFlags = 0;
    uint8_t SourceConstantAlpha = 255;
    uint8_t AlphaFormat = AC_SRC_ALPHA;
};
bool AlphaBlend(HDC dst, int x, int y, int cx, int cy, HDC src, int xSrc, int ySrc, int cxSrc, int cySrc,
                BLENDFUNCTION blend);

// Clipping of everything drawn into a DC: one rectangle at most. A DC starts
// unclipped (its whole bitmap); IntersectClipRect narrows the clip, and
// SelectClipRgn with the null region removes it. GetClipBox gives the
// rectangle that drawing reaches. Each returns the region's kind.
inline constexpr int ERROR_REGION = 0;
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int SelectClipRgn(HDC dc, Handle region);  // only the null region (0) is supported
int GetClipBox(HDC dc, RECT* rect);

// Colours that govern colour <-> mono conversion.
COLORREF SetBkColor(HDC dc, COLORREF colour);      // default white
COLORREF SetTextColor(HDC dc, COLORREF colour);    // default black

// Rectangles, brushes, pens.
bool SetRect(RECT* rect, int left, int top, int right, int bottom);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);   // right and bottom edges excluded
HBRUSH CreateSolidBrush(COLORREF colour);
HPEN CreatePen(int style, int width, COLORREF colour);
bool Rectangle(HDC dc, int left, int top, int right, int bottom);  // outline with the DC's pen, hollow

// Bookkeeping for tests: live objects in the handle table.
struct GdiCounts {
    std::size_t dcs = 0;      // memory and screen DCs not yet deleted/released
    std::size_t bitmaps = 0;  // DIB sections not yet deleted
    std::size_t others = 0;   // brushes and pens created (stock objects not counted)
};
GdiCounts GdiObjectCounts();

// Largest number of pixels a DIB section may hold, and largest pixel buffer in
// bytes; larger requests get 0. The byte bound keeps a 24-bit canvas that a
// few bytes of GIF can ask for (two pixels far apart) from committing gigabytes.
inline constexpr std::size_t kMaxDibPixels = std::size_t{1} << 30;
inline constexpr std::size_t kMaxDibBytes = std::size_t{1} << 30;

}  // namespace anigif::platform
