// Nanoseconds per target pixel of the blits a paint is made of, on the
// viewer's canvas size (528 x 304):
//   8 -> 24 bits through a colour table     the opaque frame into the canvas
//   transparent two-pass draw               mask AND and colour OR from the strip
//   24 -> 32 bits, AND then OR               the canvas presented without a mask
//   1 -> 32 AND, then 24 -> 32 OR            the canvas presented with its mask
//   8 -> 1 AND                               a transparent frame printed into the mask
//   HALFTONE 24 -> 32 at half and double size
//   one whole paint of a transparent frame   composed and presented, per frame
// and those the 32-bit canvas with alpha is made of (wide: AVX-512 rows where
// the processor has them, sse: the SSE4.1 rows):
//   8 -> 32 alpha blend, frame table         a transparent frame into the canvas
//   32 -> 32 copy                             an opaque canvas presented
//   32 -> 32 alpha blend                      a canvas with transparent places presented
//   HALFTONE 32 -> 32 alpha blend at half and double size
//   one whole frame tick                      composed in one pass and presented

#include <benchmark/benchmark.h>

#include <vector>

#include "platform/Gdi.h"
#include "platform/soft/Raster.h"

using namespace anigif::platform;

namespace {

constexpr int kW = 528, kH = 304;

struct Surface {
    Surface(int w, int h, int bpp, bool topDown = false) {
        BITMAPINFO info{};
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = topDown ? -h : h;
        info.bmiHeader.biBitCount = static_cast<uint16_t>(bpp);
        for (int i = 0; i < 256; ++i) info.bmiColors[i] = RGBQUAD{uint8_t(i), uint8_t(i * 7), uint8_t(i * 13), 0};
        void* p = nullptr;
        bitmap = CreateDIBSection(0, &info, DIB_RGB_COLORS, &p, 0, 0);
        bits = static_cast<uint8_t*>(p);
        dc = CreateCompatibleDC(0);
        old = SelectObject(dc, bitmap);
        const std::size_t stride = ((std::size_t(w) * bpp + 31) / 32) * 4;
        uint32_t s = 12345;
        for (std::size_t i = 0; i < stride * std::size_t(h); ++i) bits[i] = uint8_t((s = s * 1664525u + 1013904223u) >> 24);
    }
    ~Surface() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    HDC dc = 0;
    HBITMAP bitmap = 0;
    HGDIOBJ old = 0;
    uint8_t* bits = nullptr;
};

void PerPixel(benchmark::State& state, double pixels) {
    state.counters["ns_per_px"] =
        benchmark::Counter(pixels * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A strip of four frames, like the player's, with the frame on show at position 528.
struct Scene {
    Surface strip{4 * kW, kH, 8};
    Surface canvas{kW, kH, 24};
    std::vector<RGBQUAD> real = std::vector<RGBQUAD>(256), mask = std::vector<RGBQUAD>(256, RGBQUAD{0, 0, 0, 0});
    Scene() {
        for (int i = 0; i < 256; ++i) real[i] = RGBQUAD{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
        real[144] = RGBQUAD{0, 0, 0, 0};
        mask[144] = RGBQUAD{255, 255, 255, 0};
    }
};

void BM_Blit8To24(benchmark::State& state) {
    Scene s;
    SetDIBColorTable(s.strip.dc, 0, 256, s.real.data());
    for (auto _ : state) {
        BitBlt(s.canvas.dc, 0, 0, kW, kH, s.strip.dc, kW, 0, SRCCOPY);
        benchmark::ClobberMemory();
    }
    PerPixel(state, double(kW) * kH);
}
BENCHMARK(BM_Blit8To24);

void BM_TransparentTwoPass(benchmark::State& state) {
    Scene s;
    for (auto _ : state) {
        SetDIBColorTable(s.strip.dc, 0, 256, s.mask.data());
        BitBlt(s.canvas.dc, 0, 0, kW, kH, s.strip.dc, kW, 0, SRCAND);
        SetDIBColorTable(s.strip.dc, 0, 256, s.real.data());
        BitBlt(s.canvas.dc, 0, 0, kW, kH, s.strip.dc, kW, 0, SRCPAINT);
        benchmark::ClobberMemory();
    }
    PerPixel(state, double(kW) * kH);
}
BENCHMARK(BM_TransparentTwoPass);

void BM_PresentCanvas(benchmark::State& state) {
    Surface canvas(kW, kH, 24), surface(kW, kH, 32, true);
    for (auto _ : state) {
        BitBlt(surface.dc, 0, 0, kW, kH, canvas.dc, 0, 0, SRCAND);
        BitBlt(surface.dc, 0, 0, kW, kH, canvas.dc, 0, 0, SRCPAINT);
        benchmark::ClobberMemory();
    }
    PerPixel(state, double(kW) * kH);
}
BENCHMARK(BM_PresentCanvas);

// The present of a canvas with a mask: the 1-bit mask ANDed, then the canvas ORed.
void BM_PresentMaskedCanvas(benchmark::State& state) {
    Surface canvas(kW, kH, 24), mask(kW, kH, 1), surface(kW, kH, 32, true);
    for (auto _ : state) {
        BitBlt(surface.dc, 0, 0, kW, kH, mask.dc, 0, 0, SRCAND);
        BitBlt(surface.dc, 0, 0, kW, kH, canvas.dc, 0, 0, SRCPAINT);
        benchmark::ClobberMemory();
    }
    PerPixel(state, double(kW) * kH);
}
BENCHMARK(BM_PresentMaskedCanvas);

// A transparent frame printed into the mask: the strip through black and white, ANDed into 1 bit.
void BM_MaskPrint(benchmark::State& state) {
    Scene s;
    Surface mask(kW, kH, 1);
    SetDIBColorTable(s.strip.dc, 0, 256, s.mask.data());
    for (auto _ : state) {
        BitBlt(mask.dc, 0, 0, kW, kH, s.strip.dc, kW, 0, SRCAND);
        benchmark::ClobberMemory();
    }
    PerPixel(state, double(kW) * kH);
}
BENCHMARK(BM_MaskPrint);

// HALFTONE from the canvas to a 32-bit surface; range(0) is the target width.
void BM_HalftoneCopy(benchmark::State& state) {
    const int w = int(state.range(0)), h = w * kH / kW;
    Surface canvas(kW, kH, 24), surface(w, h, 32, true);
    SetStretchBltMode(surface.dc, HALFTONE);
    for (auto _ : state) {
        StretchBlt(surface.dc, 0, 0, w, h, canvas.dc, 0, 0, kW, kH, SRCCOPY);
        benchmark::ClobberMemory();
    }
    PerPixel(state, double(w) * h);
}
BENCHMARK(BM_HalftoneCopy)->Arg(kW / 2)->Arg(kW * 2);

// The presenting pair of a stretched paint without a mask: AND, then OR.
void BM_HalftonePresent(benchmark::State& state) {
    const int w = int(state.range(0)), h = w * kH / kW;
    Surface canvas(kW, kH, 24), surface(w, h, 32, true);
    SetStretchBltMode(surface.dc, HALFTONE);
    for (auto _ : state) {
        StretchBlt(surface.dc, 0, 0, w, h, canvas.dc, 0, 0, kW, kH, SRCAND);
        StretchBlt(surface.dc, 0, 0, w, h, canvas.dc, 0, 0, kW, kH, SRCPAINT);
        benchmark::ClobberMemory();
    }
    PerPixel(state, double(w) * h);
}
BENCHMARK(BM_HalftonePresent)->Arg(kW / 2)->Arg(kW * 2);

// One paint of a full-size transparent frame at scale 1: the frame composed
// onto the canvas in two passes, the canvas presented in two passes. The
// reported time is per frame.
void BM_PaintTransparentFrame(benchmark::State& state) {
    Scene s;
    Surface surface(kW, kH, 32, true);
    for (auto _ : state) {
        SetDIBColorTable(s.strip.dc, 0, 256, s.mask.data());
        BitBlt(s.canvas.dc, 0, 0, kW, kH, s.strip.dc, kW, 0, SRCAND);
        SetDIBColorTable(s.strip.dc, 0, 256, s.real.data());
        BitBlt(s.canvas.dc, 0, 0, kW, kH, s.strip.dc, kW, 0, SRCPAINT);
        BitBlt(surface.dc, 0, 0, kW, kH, s.canvas.dc, 0, 0, SRCAND);
        BitBlt(surface.dc, 0, 0, kW, kH, s.canvas.dc, 0, 0, SRCPAINT);
        benchmark::ClobberMemory();
    }
    PerPixel(state, double(kW) * kH);
}
BENCHMARK(BM_PaintTransparentFrame)->Unit(benchmark::kMicrosecond);

// The in-place flip of one strip frame, as a mirror change does it.
void BM_MirrorFrameInPlace(benchmark::State& state) {
    Surface strip(4 * kW, kH, 8);
    for (auto _ : state) {
        StretchBlt(strip.dc, kW, 0, kW, kH, strip.dc, 2 * kW - 1, 0, -kW, kH, SRCCOPY);
        benchmark::ClobberMemory();
    }
    PerPixel(state, double(kW) * kH);
}
BENCHMARK(BM_MirrorFrameInPlace);

// ---- The 32-bit canvas with alpha ----

// A frame of the viewer's kind in the strip's second slot: the transparent
// index over most of it, drawn bands and lines elsewhere; and the table the
// player loads for it, transparent entry 144 at alpha 0, the rest opaque.
struct FrameScene {
    Surface strip{4 * kW, kH, 8};
    Surface canvas{kW, kH, 32, true};
    FrameScene() {
        const std::size_t stride = 4 * kW;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool drawn = (x + 2 * y) % 97 < 9 || (x * x + y * y) % 1013 < 60;
                strip.bits[std::size_t(kH - 1 - y) * stride + kW + x] = drawn ? uint8_t((x + y) % 140) : uint8_t(144);
            }
        RGBQUAD table[256];
        for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 255};
        table[144] = RGBQUAD{0, 0, 0, 0};
        SetDIBColorTable(strip.dc, 0, 256, table);
    }
};

constexpr BLENDFUNCTION kOver{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};

// range(0): 1 for the wide rows where there are any, 0 for the SSE4.1 rows.
void UseRows(benchmark::State& state) {
    anigif::platform::soft::AllowWideRows(state.range(0) != 0);
    state.SetLabel(state.range(0) != 0 && anigif::platform::soft::HaveWideRows() ? "wide" : "sse");
}

void BM_ComposeFrameTable(benchmark::State& state) {
    UseRows(state);
    FrameScene s;
    for (auto _ : state) {
        AlphaBlend(s.canvas.dc, 0, 0, kW, kH, s.strip.dc, kW, 0, kW, kH, kOver);
        benchmark::ClobberMemory();
    }
    PerPixel(state, double(kW) * kH);
    anigif::platform::soft::AllowWideRows(true);
}
BENCHMARK(BM_ComposeFrameTable)->Arg(1)->Arg(0);

void BM_PresentOpaqueCanvas(benchmark::State& state) {
    Surface canvas(kW, kH, 32, true), surface(kW, kH, 32, true);
    for (auto _ : state) {
        BitBlt(surface.dc, 0, 0, kW, kH, canvas.dc, 0, 0, SRCCOPY);
        benchmark::ClobberMemory();
    }
    PerPixel(state, double(kW) * kH);
}
BENCHMARK(BM_PresentOpaqueCanvas);

// A canvas half transparent (alpha 0, black) and half opaque, in runs.
void FillHalfTransparent(Surface& canvas) {
    auto* px = reinterpret_cast<uint32_t*>(canvas.bits);
    for (int i = 0; i < kW * kH; ++i) px[i] = (i / 37) % 2 ? 0u : 0xFF000000u | (px[i] & 0xFFFFFF);
}

void BM_PresentAlphaCanvas(benchmark::State& state) {
    Surface canvas(kW, kH, 32, true), surface(kW, kH, 32, true);
    FillHalfTransparent(canvas);
    for (auto _ : state) {
        AlphaBlend(surface.dc, 0, 0, kW, kH, canvas.dc, 0, 0, kW, kH, kOver);
        benchmark::ClobberMemory();
    }
    PerPixel(state, double(kW) * kH);
}
BENCHMARK(BM_PresentAlphaCanvas);

void BM_HalftoneAlphaPresent(benchmark::State& state) {
    const int w = int(state.range(0)), h = w * kH / kW;
    Surface canvas(kW, kH, 32, true), surface(w, h, 32, true);
    FillHalfTransparent(canvas);
    SetStretchBltMode(surface.dc, HALFTONE);
    for (auto _ : state) {
        AlphaBlend(surface.dc, 0, 0, w, h, canvas.dc, 0, 0, kW, kH, kOver);
        benchmark::ClobberMemory();
    }
    PerPixel(state, double(w) * h);
}
BENCHMARK(BM_HalftoneAlphaPresent)->Arg(kW / 2)->Arg(kW * 2);

// One frame tick of a full-size transparent frame at scale 1 over an opaque
// canvas: the frame composed in one pass, the canvas copied to the surface.
// The reported time is per frame.
void BM_FrameTickOnePass(benchmark::State& state) {
    UseRows(state);
    FrameScene s;
    Surface surface(kW, kH, 32, true);
    for (auto _ : state) {
        AlphaBlend(s.canvas.dc, 0, 0, kW, kH, s.strip.dc, kW, 0, kW, kH, kOver);
        BitBlt(surface.dc, 0, 0, kW, kH, s.canvas.dc, 0, 0, SRCCOPY);
        benchmark::ClobberMemory();
    }
    PerPixel(state, double(kW) * kH);
    anigif::platform::soft::AllowWideRows(true);
}
BENCHMARK(BM_FrameTickOnePass)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
