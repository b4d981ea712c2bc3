#pragma once
// A DIB section selected into its own memory DC, with pixel access that works
// out the memory layout itself (row order, 4-byte row padding, bit order), so
// the tests check the drawing code against their own reading of the format.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Gdi.h"
#include "platform/soft/Raster.h"

namespace anigif::softtest {

using namespace anigif::platform;

// Colours in the tests are 0x00RRGGBB; 32-bit pixels are read as 0xAARRGGBB.
inline RGBQUAD Quad(uint32_t rgb) {
    return RGBQUAD{static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16), 0};
}
inline COLORREF Ref(uint32_t rgb) {
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

class TestDib {
public:
    TestDib(int width, int height, int bpp, bool topDown = false, const std::vector<uint32_t>& table = {})
        : w(width), h(height), bpp(bpp), topDown(topDown) {
        BITMAPINFO info{};
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = topDown ? -height : height;
        info.bmiHeader.biBitCount = static_cast<uint16_t>(bpp);
        info.bmiHeader.biClrUsed = static_cast<uint32_t>(table.size());
        for (std::size_t i = 0; i < table.size(); ++i) info.bmiColors[i] = Quad(table[i]);
        HDC screen = GetDC(0);
        void* p = nullptr;
        bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &p, 0, 0);
        dc = CreateCompatibleDC(screen);
        ReleaseDC(0, screen);
        bits = static_cast<uint8_t*>(p);
        stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
        old = SelectObject(dc, bitmap);
    }
    ~TestDib() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    TestDib(const TestDib&) = delete;
    TestDib& operator=(const TestDib&) = delete;

    uint8_t* Row(int y) const { return bits + stride * static_cast<std::size_t>(topDown ? y : h - 1 - y); }

    uint32_t Get(int x, int y) const {
        const uint8_t* r = Row(y);
        switch (bpp) {
            case 1: return (r[x / 8] >> (7 - x % 8)) & 1;
            case 8: return r[x];
            case 24: return r[3 * x] | (r[3 * x + 1] << 8) | (r[3 * x + 2] << 16);
            default:
                return r[4 * x] | (r[4 * x + 1] << 8) | (r[4 * x + 2] << 16) | (uint32_t{r[4 * x + 3]} << 24);
        }
    }
    void Set(int x, int y, uint32_t v) {
        uint8_t* r = Row(y);
        switch (bpp) {
            case 1:
                if (v) r[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                else r[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
                break;
            case 8: r[x] = static_cast<uint8_t>(v); break;
            case 24:
                r[3 * x] = static_cast<uint8_t>(v), r[3 * x + 1] = static_cast<uint8_t>(v >> 8);
                r[3 * x + 2] = static_cast<uint8_t>(v >> 16);
                break;
            default:
                for (int k = 0; k < 4; ++k) r[4 * x + k] = static_cast<uint8_t>(v >> (8 * k));
                break;
        }
    }
    // Rows as text, one character per pixel, for readable literal expectations.
    std::string Picture(char (*glyph)(uint32_t)) const {
        std::string s;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) s += glyph(Get(x, y));
            s += '\n';
        }
        return s;
    }

    int w, h, bpp;
    bool topDown;
    std::size_t stride = 0;
    HDC dc = 0;
    HBITMAP bitmap = 0;
    HGDIOBJ old = 0;
    uint8_t* bits = nullptr;
};

// While it lives, the drawing services take their SSE4.1 rows even where the
// processor has the wider AVX-512 ones (wide false), so both are tested.
class RowWidth {
public:
    explicit RowWidth(bool wide) { anigif::platform::soft::AllowWideRows(wide); }
    ~RowWidth() { anigif::platform::soft::AllowWideRows(true); }
    RowWidth(const RowWidth&) = delete;
    RowWidth& operator=(const RowWidth&) = delete;
};

// A small deterministic generator, so every run draws the same pictures.
class Lcg {
public:
    explicit Lcg(uint32_t seed) : s_(seed) {}
    uint32_t Next() {
        s_ = s_ * 1664525u + 1013904223u;
        return s_ >> 8;
    }

private:
    uint32_t s_;
};

}  // namespace anigif::softtest
