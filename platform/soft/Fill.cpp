// Rectangles: SetRect, FillRect with a solid brush, and Rectangle, the hollow
// outline drawn with the DC's pen.

#include <algorithm>

#include "platform/soft/SoftGdi.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace anigif::platform {
namespace soft {
namespace {

// A colour as the stored value of a pixel of dib: the colour itself for 24 and
// 32 bits (reserved byte 0xFF), the matching table entry for 1 and 8 bits.
uint32_t StoredValue(const Dib& dib, COLORREF colour) {
    const uint32_t pixel = PixelFromColorref(colour);
    return dib.bpp >= 24 ? pixel : NearestIndex(dib, pixel);
}

void PutPixel(const Dib& dib, int32_t x, int32_t y, uint32_t value) {
    uint8_t* row = dib.Row(y);
    switch (dib.bpp) {
        case 1: {
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
            row[x >> 3] = value ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
            break;
        }
        case 8: row[x] = static_cast<uint8_t>(value); break;
        case 24:
            row[3 * x] = static_cast<uint8_t>(value);
            row[3 * x + 1] = static_cast<uint8_t>(value >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(value >> 16);
            break;
        default: std::memcpy(row + 4 * x, &value, 4); break;
    }
}

void FillSpan(const Dib& dib, int32_t y, int32_t x0, int32_t x1, uint32_t value) {
    uint8_t* row = dib.Row(y);
    switch (dib.bpp) {
        case 8: std::memset(row + x0, static_cast<int>(value), static_cast<std::size_t>(x1 - x0)); break;
        case 24: {
            // Four pixels are three whole words of a repeating pattern.
            const uint32_t c = value & 0xFFFFFF;
            const uint32_t words[3] = {c | (c << 24), (c >> 8) | (c << 16), (c >> 16) | (c << 8)};
            uint8_t* p = row + 3 * static_cast<std::size_t>(x0);
            int32_t x = x0;
            for (; x + 4 <= x1; x += 4, p += 12) std::memcpy(p, words, 12);
            for (; x < x1; ++x, p += 3) {
                p[0] = static_cast<uint8_t>(c);
                p[1] = static_cast<uint8_t>(c >> 8);
                p[2] = static_cast<uint8_t>(c >> 16);
            }
            break;
        }
        case 32: {
            // Rows of a 32-bit DIB start on four-byte boundaries: whole words,
            // four to a store where the processor has 16-byte stores (the
            // host's background under every paint is such a fill).
            uint32_t* p = reinterpret_cast<uint32_t*>(row) + x0;
            int32_t n = x1 - x0;
#if defined(__SSE2__)
            const __m128i four = _mm_set1_epi32(static_cast<int>(value));
            auto* q = reinterpret_cast<__m128i*>(p);
            for (; n >= 16; n -= 16, q += 4) {
                _mm_storeu_si128(q, four);
                _mm_storeu_si128(q + 1, four);
                _mm_storeu_si128(q + 2, four);
                _mm_storeu_si128(q + 3, four);
            }
            for (; n >= 4; n -= 4, ++q) _mm_storeu_si128(q, four);
            p = reinterpret_cast<uint32_t*>(q);
#endif
            std::fill_n(p, n, value);
            break;
        }
        default: {
            // Bits up to the first whole byte, whole bytes, then the bits after the last.
            int32_t x = x0;
            for (; x < x1 && (x & 7) != 0; ++x) PutPixel(dib, x, y, value);
            const int32_t bytes = (x1 - x) / 8;
            if (bytes > 0) {
                std::memset(row + x / 8, value ? 0xFF : 0x00, static_cast<std::size_t>(bytes));
                x += 8 * bytes;
            }
            for (; x < x1; ++x) PutPixel(dib, x, y, value);
            break;
        }
    }
}

// On and off run lengths of the pen styles, in pixels along the outline.
struct DashPattern {
    int runs[6];
    int count;
};
constexpr DashPattern kDash{{18, 6}, 2};
constexpr DashPattern kDot{{3, 3}, 2};
constexpr DashPattern kDashDot{{9, 6, 3, 6}, 4};
constexpr DashPattern kDashDotDot{{9, 3, 3, 3, 3, 3}, 6};

const DashPattern* PatternOf(int style) {
    switch (style) {
        case 1: return &kDash;
        case PS_DOT: return &kDot;
        case 3: return &kDashDot;
        case 4: return &kDashDotDot;
        default: return nullptr;
    }
}

// One outline, clockwise from the top-left corner, each pixel visited once.
// The pattern runs on along the whole outline; its gaps leave the target as it was.
void Outline(const Dib& dib, const DrawWindow& window, int32_t l, int32_t t, int32_t r, int32_t b, uint32_t value,
             const DashPattern* p, long& step) {
    auto plot = [&](int32_t x, int32_t y) {
        bool on = true;
        if (p) {
            int period = 0;
            for (int i = 0; i < p->count; ++i) period += p->runs[i];
            int pos = static_cast<int>(step % period);
            int run = 0;
            while (pos >= p->runs[run]) pos -= p->runs[run++];
            on = run % 2 == 0;
        }
        ++step;
        const bool inside = x >= window.x0 && x < window.x1 && y >= window.y0 && y < window.y1;
        if (on && inside) PutPixel(dib, x, y, value);
    };
    for (int32_t x = l; x < r; ++x) plot(x, t);
    for (int32_t y = t + 1; y < b; ++y) plot(r - 1, y);
    if (b - 1 > t)
        for (int32_t x = r - 2; x >= l; --x) plot(x, b - 1);
    if (r - 1 > l)
        for (int32_t y = b - 2; y > t; --y) plot(l, y);
}

}  // namespace
}  // namespace soft

bool SetRect(RECT* rect, int left, int top, int right, int bottom) {
    if (!rect) return false;
    *rect = RECT{left, top, right, bottom};
    return true;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    auto& t = soft::Table();
    std::lock_guard lock(t.Mutex());
    const soft::Dc* d = t.GetDc(dc);
    const auto* b = t.Get<soft::Brush>(brush, soft::Kind::Brush);
    const soft::Dib* dib = d ? t.Surface(*d) : nullptr;
    if (!rect || !b || !dib) return 0;
    const soft::DrawWindow window = soft::WindowOf(*d, *dib);
    const int32_t x0 = std::max(rect->left, window.x0), x1 = std::min(rect->right, window.x1);
    const int32_t y0 = std::max(rect->top, window.y0), y1 = std::min(rect->bottom, window.y1);
    const uint32_t value = soft::StoredValue(*dib, b->colour);
    for (int32_t y = y0; y < y1 && x0 < x1; ++y) soft::FillSpan(*dib, y, x0, x1, value);
    return 1;
}

// The outline covers columns left .. right-1 and rows top .. bottom-1. A pen
// wider than one pixel draws solid, its extra width inside the rectangle.
bool Rectangle(HDC dc, int left, int top, int right, int bottom) {
    auto& t = soft::Table();
    std::lock_guard lock(t.Mutex());
    const soft::Dc* d = t.GetDc(dc);
    const soft::Dib* dib = d ? t.Surface(*d) : nullptr;
    const auto* pen = d ? t.Get<soft::Pen>(d->pen, soft::Kind::Pen) : nullptr;
    if (!dib || !pen) return false;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    if (pen->style == 5) return true;  // the null pen draws nothing
    const uint32_t value = soft::StoredValue(*dib, pen->colour);
    const soft::DashPattern* pattern = pen->width > 1 ? nullptr : soft::PatternOf(pen->style);
    long step = 0;
    const soft::DrawWindow window = soft::WindowOf(*d, *dib);
    for (int i = 0; i < pen->width && left + i < right - i && top + i < bottom - i; ++i)
        soft::Outline(*dib, window, left + i, top + i, right - i, bottom - i, value, pattern, step);
    return true;
}

}  // namespace anigif::platform
