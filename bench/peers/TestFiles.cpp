/*
 * Builds test GIFs from arithmetic and picks real ones from disk. Each generator fills a GifDesc
 * with a colour table and one index picture per frame, either whole or cut down to the rectangle
 * that changed, and EncodeGif turns that into bytes in memory through giflib. The other half goes
 * the opposite way: ReadFile loads a file, ReadFacts decodes it, and DefaultCorpusFiles chooses by
 * those facts. Encoding failures throw, while trouble with files on disk comes back in return
 * values. Pixels, colours and sizes follow from constants and a seeded generator, so changing a
 * formula changes the file being measured.
 */
#include "bench/peers/TestFiles.h"
#include "tests/support/GifWriter.h"
#include "tests/support/GiflibMemory.h"

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <stdexcept>

namespace anigif::peers {
namespace {

// A small fixed generator: the files must come out the same on every
// machine, which the standard distributions do not promise.
class Rng {
public:
    // A zero state would stay zero through every shift and xor, so seed 0 becomes 1.
    explicit Rng(uint64_t seed) : s_(seed ? seed : 1) {}
    // An xorshift step with a multiplied output, of which the upper 32 bits are returned. The
    // sequence depends on the seed and the number of earlier calls alone.
    uint32_t Next() {
        s_ ^= s_ >> 12;
        s_ ^= s_ << 25;
        s_ ^= s_ >> 27;
        return static_cast<uint32_t>((s_ * 0x2545F4914F6CDD1DULL) >> 32);
    }
    // Both ends are included: Between(30, 340) picks among 311 values. Needs lo <= hi; with hi =
    // lo - 1 the modulus would be zero.
    int Between(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1)); }

private:
    uint64_t s_;
};

// Packs 0xRRGGBB, so Rgb(10, 20, 70) is 0x0A1446. The clamp keeps a channel outside 0..255 from
// spilling into its neighbour's bits.
uint32_t Rgb(int r, int g, int b) {
    auto c = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
    return (c(r) << 16) | (c(g) << 8) | c(b);
}

// Blends each channel by itself and rounds to nearest: black to Rgb(230, 40, 40) at t = 1/16 gives
// 14.375, 2.5 and 2.5, hence 14, 3, 3. t must lie in 0..1, as the result is not clamped before it
// is shifted into place.
uint32_t Mix(uint32_t a, uint32_t b, double t) {
    auto ch = [&](int shift) {
        const double x = ((a >> shift) & 0xFF) * (1 - t) + ((b >> shift) & 0xFF) * t;
        return static_cast<uint32_t>(std::lround(x)) << shift;
    };
    return ch(16) | ch(8) | ch(0);
}

// Colour maps come from giflib's own allocation and must go back through its matching call, not
// delete.
struct ColorMapFree {
    void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};
using ColorMap = std::unique_ptr<ColorMapObject, ColorMapFree>;

// giflib wants a power-of-two table; the padding entries are black.
ColorMap MakeMap(const std::vector<uint32_t>& table) {
    // An empty table gives a null map, which EncodeGif hands to giflib as "no table here"; a frame
    // without a local table then uses the global one.
    if (table.empty()) return nullptr;
    ColorMap map(support::MakeColourMap(table));
    if (!map) throw std::runtime_error("giflib: no colour map");
    return map;
}

// The frame that turns picture `before` into picture `after` with disposal
// 0: the bounding box of the changed pixels, unchanged ones transparent.
FrameDesc ChangedRect(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, int width, int height,
                      uint8_t transparent) {
    // The box starts inside out, so the first changed pixel sets all four sides, and x1 still
    // being -1 afterwards means that no pixel differed.
    int x0 = width, y0 = height, x1 = -1, y1 = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            if (before[i] == after[i]) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    // Without this the width would come out as -width, for example -528. The single pixel keeps
    // the frame in the file, so its delay still counts in the animation's timing.
    if (x1 < 0) x0 = y0 = x1 = y1 = 0;  // nothing changed: one transparent pixel
    FrameDesc f;
    f.left = x0;
    f.top = y0;
    f.width = x1 - x0 + 1;
    f.height = y1 - y0 + 1;
    f.indices.resize(static_cast<std::size_t>(f.width) * f.height);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y0 + y) * width + (x0 + x);
            // The transparent index must not occur as a colour in the pictures: a pixel changing
            // to it would leave the old colour on show.
            f.indices[static_cast<std::size_t>(y) * f.width + x] = before[i] == after[i] ? transparent : after[i];
        }
    f.transIndex = transparent;
    return f;
}

// Frame 1 the whole scene at time 0, opaque; every later frame the changed
// rectangle from the scene before, `delayCs` each.
void AddChangedFrames(GifDesc& d, const std::function<std::vector<uint8_t>(int)>& scene, int frames,
                      uint8_t transparent, int delayCs) {
    // Kept beside the copy in frame 1, because the next frame is worked out as a difference from
    // it.
    std::vector<uint8_t> previous = scene(0);
    FrameDesc first;
    first.width = d.width;
    first.height = d.height;
    first.indices = previous;
    first.delayCs = delayCs;
    d.frames.push_back(std::move(first));
    // Comparing with the previous scene is enough because nothing is erased between frames: the
    // canvas already shows scene t - 1 when frame t is drawn over it.
    for (int t = 1; t < frames; ++t) {
        std::vector<uint8_t> next = scene(t);
        FrameDesc f = ChangedRect(previous, next, d.width, d.height, transparent);
        f.delayCs = delayCs;
        d.frames.push_back(std::move(f));
        previous = std::move(next);
    }
}

}  // namespace

// Writes the stream in the order the format demands: header and screen, loop block, then for each
// frame its control extension, descriptor and rows. Each frame's indices must hold width * height
// entries, since the rows are copied without a check.
std::vector<uint8_t> EncodeGif(const GifDesc& desc) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, &support::GiflibAppendToVector, &error);
    if (!gif) throw std::runtime_error("giflib: cannot open the encoder");
    // The encoder is a raw handle that no destructor releases, so it is closed before the
    // exception leaves. Callers can rely on fail not returning.
    auto fail = [&](const char* what) {
        EGifCloseFile(gif, &error);
        throw std::runtime_error(std::string("giflib: ") + what);
    };
    // Selects GIF89a, the version that has extension blocks. It has to precede the screen
    // descriptor, as the header goes out with that call.
    EGifSetGifVersion(gif, true);
    ColorMap global = MakeMap(desc.globalTable);
    if (EGifPutScreenDesc(gif, desc.width, desc.height, 8, 0, global.get()) == GIF_ERROR) fail("screen descriptor");
    // A negative count writes no loop block, and 0 means repeat for ever. The count is stored in
    // 16 bits, low byte first: 300 becomes 0x2C, 0x01, and higher bits are dropped.
    if (desc.loops >= 0) {
        const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        const GifByteType sub[] = {1, static_cast<GifByteType>(desc.loops & 0xFF),
                                   static_cast<GifByteType>((desc.loops >> 8) & 0xFF)};
        if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(gif, sizeof app, app) == GIF_ERROR ||
            EGifPutExtensionBlock(gif, sizeof sub, sub) == GIF_ERROR || EGifPutExtensionTrailer(gif) == GIF_ERROR)
            fail("loop block");
    }
    std::vector<GifPixelType> row;
    for (const FrameDesc& f : desc.frames) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = f.disposal;
        gcb.UserInputFlag = false;
        gcb.DelayTime = f.delayCs;
        // Index 0 is a valid transparent colour, so only negative values mean "none".
        gcb.TransparentColor = f.transIndex < 0 ? NO_TRANSPARENT_COLOR : f.transIndex;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        // The control extension applies to the image that follows it, so it must be written before
        // that image's descriptor.
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_ERROR) fail("graphic control extension");
        ColorMap local = MakeMap(f.localTable);
        if (EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, local.get()) == GIF_ERROR)
            fail("image descriptor");
        // EGifPutLine takes a row it may write to, while desc is const; each line therefore passes
        // through this buffer, which is reused from frame to frame.
        row.resize(static_cast<std::size_t>(f.width));
        for (int y = 0; y < f.height; ++y) {
            std::copy_n(f.indices.data() + static_cast<std::size_t>(y) * f.width, f.width, row.data());
            if (EGifPutLine(gif, row.data(), f.width) == GIF_ERROR) fail("image data");
        }
    }
    // Closing also writes the end of the stream, so out is complete only after this. A failure
    // here throws directly, because fail would close the handle a second time.
    if (EGifCloseFile(gif, &error) == GIF_ERROR) throw std::runtime_error("giflib: cannot finish the stream");
    return out;
}

// A shaded ellipse drifts and flattens over a still backdrop with a grid, so after frame 1 only
// the region around the ellipse is stored.
std::vector<uint8_t> MakeViewerLike() {
    constexpr int W = 528, H = 304, kFrames = 51;
    constexpr uint8_t kTransparent = 144;
    GifDesc d;
    d.width = W;
    d.height = H;
    d.loops = 0;
    // 0..63 the backdrop, 64 the grid, 145..244 the shaded body, 250 its rim;
    // 144 is kept free for the later frames' transparency.
    d.globalTable.assign(256, 0);
    // Dividing by 63, not 64, makes the last entry exactly the end colour; the other ramps do
    // likewise.
    for (int i = 0; i < 64; ++i) d.globalTable[i] = Mix(Rgb(24, 30, 60), Rgb(190, 200, 230), i / 63.0);
    d.globalTable[64] = Rgb(120, 120, 140);
    for (int i = 0; i < 100; ++i) d.globalTable[145 + i] = Mix(Rgb(250, 220, 90), Rgb(150, 30, 20), i / 99.0);
    d.globalTable[250] = Rgb(10, 10, 10);
    d.globalTable[kTransparent] = Rgb(0, 255, 0);

    auto scene = [&](int t) {
        std::vector<uint8_t> p(static_cast<std::size_t>(W) * H);
        const double phase = 2 * std::numbers::pi * t / kFrames;
        const double cx = 268 + 4 * std::sin(phase), cy = 150 + 30 * std::sin(phase / 2);
        // The half-height b falls from 145 to 15 at t = 50. It is a divisor below, so more frames
        // or a steeper slope must not bring it to 0.
        const double a = 150 + 10 * std::cos(phase), b = 145 - 2.6 * t;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint8_t v = static_cast<uint8_t>(y * 64 / H);
                if (x % 48 == 0 || y % 48 == 0) v = 64;
                const double u = (x - cx) / a, w = (y - cy) / b;
                const double r = u * u + w * w;
                // r is the squared distance in ellipse units. The rim takes everything above 0.94,
                // so the body reaches 145 + 93 = 238 at most; r = 0.5 gives 194. Neither backdrop
                // nor body produces 144, which keeps the transparent index free.
                if (r <= 1.0) v = r > 0.94 ? 250 : static_cast<uint8_t>(145 + std::min(99.0, r * 99));
                p[static_cast<std::size_t>(y) * W + x] = v;
            }
        return p;
    };

    AddChangedFrames(d, scene, kFrames, kTransparent, 10);
    return EncodeGif(d);
}

// The background moves everywhere in each frame, so every frame is stored whole and opaque. All
// 120 index pictures, 921,600 bytes each, are held in memory together, about 110 MB, before
// encoding starts.
std::vector<uint8_t> MakeHd720() {
    constexpr int W = 1280, H = 720, kFrames = 120;
    GifDesc d;
    d.width = W;
    d.height = H;
    d.loops = 0;
    // 0..127 a gradient, 128..191 four hues of 16 shades, 192..255 greys.
    d.globalTable.assign(256, 0);
    for (int i = 0; i < 128; ++i) d.globalTable[i] = Mix(Rgb(10, 20, 70), Rgb(250, 150, 40), i / 127.0);
    const uint32_t hues[4] = {Rgb(230, 40, 40), Rgb(40, 200, 70), Rgb(60, 90, 240), Rgb(240, 230, 60)};
    // Shades start at s + 1, so the darkest is a sixteenth of the hue rather than black.
    for (int h = 0; h < 4; ++h)
        for (int s = 0; s < 16; ++s) d.globalTable[128 + 16 * h + s] = Mix(Rgb(0, 0, 0), hues[h], (s + 1) / 16.0);
    for (int i = 0; i < 64; ++i) d.globalTable[192 + i] = Rgb(i * 4, i * 4, i * 4);

    // r is the radius, ax and ay the swing in pixels, fx and fy the turns per loop, and px a phase
    // offset for the horizontal swing. Whole-number turns bring each disc back to its start when
    // the animation repeats.
    struct Disc {
        double r, ax, ay, fx, fy, px;
    };
    const Disc discs[6] = {{110, 500, 250, 1, 2, 0.0}, {80, 550, 260, 2, 1, 1.0}, {60, 580, 280, 3, 2, 2.0},
                           {95, 420, 220, 1, 3, 3.0},  {70, 560, 240, 2, 3, 4.0}, {40, 600, 300, 3, 1, 5.0}};
    for (int t = 0; t < kFrames; ++t) {
        FrameDesc f;
        f.width = W;
        f.height = H;
        f.disposal = 1;
        f.delayCs = 4;
        f.indices.resize(static_cast<std::size_t>(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Diagonal bands advance one table entry per frame: x = 100, y = 50 gives 200 / 23
                // = 8 at t = 0 and 18 at t = 10.
                uint8_t v = static_cast<uint8_t>(((x + 2 * y) / 23 + t) % 128);
                // A checkered strip sliding 8 pixels a frame. Its pattern repeats every 64 pixels,
                // or 8 frames, and so closes cleanly after 120. Entries 200 and 235 are greys of
                // level 32 and 172.
                if (y >= 600 && y < 660) v = (((x + 8 * t) / 32 + y / 32) & 1) ? 200 : 235;
                f.indices[static_cast<std::size_t>(y) * W + x] = v;
            }
        const double phase = 2 * std::numbers::pi * t / kFrames;
        for (int k = 0; k < 6; ++k) {
            const Disc& c = discs[k];
            const double cx = 640 + c.ax * std::sin(c.fx * phase + c.px), cy = 330 + c.ay * std::sin(c.fy * phase);
            // The box is clipped because discs do leave the picture: the first can reach 330 - 250
            // - 110 = -30 at the top.
            const int y0 = std::max(0, static_cast<int>(cy - c.r)), y1 = std::min(H - 1, static_cast<int>(cy + c.r));
            const int x0 = std::max(0, static_cast<int>(cx - c.r)), x1 = std::min(W - 1, static_cast<int>(cx + c.r));
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    const double dist = std::hypot(x - cx, y - cy) / c.r;
                    if (dist > 1) continue;
                    // Brightest in the middle: dist 0 gives 16, held to 15, and dist 0.5 gives 8.
                    // With k % 4 the last two discs reuse the first two hues, and later discs
                    // cover earlier ones.
                    const int shade = std::min(15, static_cast<int>((1 - dist) * 16));
                    f.indices[static_cast<std::size_t>(y) * W + x] = static_cast<uint8_t>(128 + 16 * (k % 4) + shade);
                }
        }
        d.frames.push_back(std::move(f));
    }
    return EncodeGif(d);
}

std::vector<uint8_t> MakeHd720Partial() {
    constexpr int W = 1280, H = 720, kFrames = 60;
    constexpr uint8_t kTransparent = 255;
    GifDesc d;
    d.width = W;
    d.height = H;
    d.loops = 0;
    // 0..99 the desktop's gradient, 100..163 a window's greys, 164..227 a
    // moving chart's hues, 228 black; 255 is kept free for transparency.
    d.globalTable.assign(256, 0);
    for (int i = 0; i < 100; ++i) d.globalTable[i] = Mix(Rgb(30, 60, 110), Rgb(120, 170, 210), i / 99.0);
    for (int i = 0; i < 64; ++i) d.globalTable[100 + i] = Rgb(150 + i, 150 + i, 155 + i);
    for (int i = 0; i < 64; ++i) d.globalTable[164 + i] = Mix(Rgb(20, 160, 60), Rgb(230, 60, 30), i / 63.0);
    d.globalTable[228] = Rgb(0, 0, 0);

    // A desktop with a window in it; inside the window a chart scrolls and
    // a pointer moves over the desktop: most of the picture stays put.
    auto scene = [&](int t) {
        std::vector<uint8_t> p(static_cast<std::size_t>(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) p[static_cast<std::size_t>(y) * W + x] = static_cast<uint8_t>((x + y) * 99 / (W + H));
        // The window's top 30 rows are the single grey 120; below them, blocks of 40 pixels step
        // through 100..107.
        for (int y = 120; y < 600; ++y)
            for (int x = 200; x < 1000; ++x)
                p[static_cast<std::size_t>(y) * W + x] = static_cast<uint8_t>(100 + ((y < 150) ? 20 : (x / 40 + y / 40) % 8));
        // Two waves scroll at 9 and 4 pixels a frame, so the chart changes shape as well as place.
        // v stays within 0.7 either way, which puts top between 255 and 465, inside the window.
        for (int x = 240; x < 960; ++x) {
            const double v = std::sin((x + 9 * t) / 37.0) * 0.5 + std::sin((x + 4 * t) / 11.0) * 0.2;
            const int top = 360 - static_cast<int>(v * 150);
            // Each column is filled between the midline at row 360 and the curve; min and max are
            // needed because the curve may lie on either side.
            for (int y = std::min(top, 360); y <= std::max(top, 360); ++y)
                p[static_cast<std::size_t>(y) * W + x] = static_cast<uint8_t>(164 + (y * 63 / H));
        }
        // The pointer goes from (100, 650) to (1103, 119) at t = 59. The bounds test below starts
        // to matter if more frames are added.
        const int px = 100 + 17 * t, py = 650 - 9 * t;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x <= y / 2; ++x)
                if (px + x < W && py + y < H && py + y >= 0) p[static_cast<std::size_t>(py + y) * W + px + x] = 228;
        return p;
    };

    // A frame stores one box around all changes, so it spans the chart, both pointer positions and
    // the still area between them, which is filled with transparent pixels.
    AddChangedFrames(d, scene, kFrames, kTransparent, 4);
    return EncodeGif(d);
}

// Exercises all four disposal modes with overlapping rectangles of random place and size, with and
// without transparency and local tables.
std::vector<uint8_t> MakeDisposalMix() {
    constexpr int W = 528, H = 304, kFrames = 90;
    // One generator serves colours, positions and transparent indices in turn, so adding, removing
    // or reordering a draw alters everything drawn after it.
    Rng rng(0x5eed2024);
    GifDesc d;
    d.width = W;
    d.height = H;
    d.loops = 0;
    auto table = [&](int n) {
        std::vector<uint32_t> t(static_cast<std::size_t>(n));
        for (auto& c : t) c = rng.Next() & 0xFFFFFF;
        return t;
    };
    d.globalTable = table(128);

    // Frame 1 covers the image but has holes, so the picture shows the
    // background through it from the start.
    FrameDesc first;
    first.width = W;
    first.height = H;
    first.disposal = 1;
    first.delayCs = 5;
    first.transIndex = 0;
    first.indices.resize(static_cast<std::size_t>(W) * H);
    // Holes are 20-pixel blocks along every fifth diagonal. The other pixels use 1..127, so none
    // of them turns transparent by accident.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            first.indices[static_cast<std::size_t>(y) * W + x] =
                ((x / 20 + y / 20) % 5 == 0) ? 0 : static_cast<uint8_t>(1 + ((x * x + y * y) / 97) % 127);
    d.frames.push_back(std::move(first));

    // 0 leaves disposal unspecified, 1 keeps the frame, 2 clears its area to the background and 3
    // restores what was there before it. Frame k = 1 starts at the second entry.
    const int disposals[8] = {2, 3, 1, 3, 2, 0, 3, 2};
    for (int k = 1; k < kFrames; ++k) {
        FrameDesc f;
        // Size is drawn before position so that the position's range can depend on it. The largest
        // size, 340 by 200, still fits, so every rectangle lies wholly inside the image.
        f.width = rng.Between(30, 340);
        f.height = rng.Between(20, 200);
        f.left = rng.Between(0, W - f.width);
        f.top = rng.Between(0, H - f.height);
        f.disposal = disposals[k % 8];
        f.delayCs = 5;
        int colours = 128;
        // Every third frame brings its own table: 64 colours for odd k such as 3, 256 for even k
        // such as 6. colours then bounds both the transparent index and the pixels.
        if (k % 3 == 0) {
            colours = (k % 2) ? 64 : 256;
            f.localTable = table(colours);
        }
        if (k % 4 != 0) f.transIndex = rng.Between(0, colours - 1);
        const int ring = 17 + k % 13;
        f.indices.resize(static_cast<std::size_t>(f.width) * f.height);
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                int v = ((x * x + y * y) / ring + k) % colours;
                if (f.transIndex >= 0) {
                    // Makes one in four of the 8-pixel blocks transparent. Elsewhere a ring colour
                    // that equals the transparent index moves on to the next, wrapping 63 to 0 in
                    // a 64-colour table, so the holes are exactly this pattern.
                    if ((((x ^ y) >> 3) & 3) == 0) v = f.transIndex;
                    else if (v == f.transIndex) v = (v + 1) % colours;
                }
                f.indices[static_cast<std::size_t>(y) * f.width + x] = static_cast<uint8_t>(v);
            }
        d.frames.push_back(std::move(f));
    }
    return EncodeGif(d);
}

// Decodes the whole file, not just its headers, so ok means that giflib could read every image.
// Otherwise problem carries the reason and the sizes are not filled in.
GifFacts ReadFacts(const std::vector<uint8_t>& bytes) {
    GifFacts facts;
    support::GiflibMemoryInput cursor(bytes);
    int error = 0;
    GifFileType* gif = DGifOpen(&cursor, &support::GiflibReadFromMemory, &error);
    if (!gif) {
        // GifErrorString returns null for a code it does not know, hence the fallback text.
        facts.problem = GifErrorString(error) ? GifErrorString(error) : "not a GIF";
        return facts;
    }
    if (DGifSlurp(gif) == GIF_ERROR) {
        const char* why = GifErrorString(gif->Error);
        facts.problem = why ? why : "unreadable";
    } else if (gif->ImageCount < 1) {
        facts.problem = "no image";
    } else {
        facts.ok = true;
        facts.screenWidth = gif->SWidth;
        facts.screenHeight = gif->SHeight;
        facts.frames = gif->ImageCount;
        for (int i = 0; i < gif->ImageCount; ++i) {
            const GifImageDesc& d = gif->SavedImages[i].ImageDesc;
            // Widened to 64 bits before multiplying, so large frames cannot overflow. A negative
            // side counts as 0 instead of becoming a huge unsigned number.
            facts.pixels += static_cast<std::uint64_t>(std::max(d.Width, 0)) * static_cast<std::uint64_t>(std::max(d.Height, 0));
            if (d.ColorMap) ++facts.localTables;
        }
    }
    // The saved images belong to the handle, so it is closed only once the facts are copied out;
    // this runs after a failed decode too.
    DGifCloseFile(gif, &error);
    return facts;
}

// Returns the count largest usable files, then one more if none of those has a local table in
// every frame. With count = 3 that can mean four files. The extra one is the largest remaining
// file that qualifies.
std::vector<CorpusFile> DefaultCorpusFiles(const std::string& root, int count, std::vector<std::string>& skipped) {
    namespace fs = std::filesystem;
    std::vector<CorpusFile> all;
    if (count <= 0) return all;
    std::error_code ec;
    // An error while advancing ends the walk but keeps the files found so far. Errors from calls
    // in the body do not end it, because increment sets ec anew.
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::string ext = it->path().extension().string();
        // Lower-casing lets ".GIF" match too. The unsigned char parameter matters: tolower is
        // undefined for negative values other than EOF.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext != ".gif") continue;
        all.push_back({it->path().string(), fs::relative(it->path(), root, ec).string(), it->file_size(ec)});
    }
    // Equal sizes are ordered by name, so the choice does not depend on the order in which the
    // directory is listed.
    std::sort(all.begin(), all.end(), [](const CorpusFile& a, const CorpusFile& b) {
        return a.size != b.size ? a.size > b.size : a.name < b.name;
    });
    auto everyFrameLocal = [](const GifFacts& facts) { return facts.frames > 1 && facts.localTables == facts.frames; };
    std::vector<CorpusFile> picked;
    bool haveLocal = false;
    for (const CorpusFile& f : all) {
        const bool wantLargest = static_cast<int>(picked.size()) < count;
        // With the count filled, the search goes on down the list only while a file with local
        // tables throughout is still wanted.
        if (!wantLargest && haveLocal) break;
        std::vector<uint8_t> bytes;
        if (!ReadFile(f.path, bytes)) continue;
        const GifFacts facts = ReadFacts(bytes);
        constexpr int kMaxSide = 16384;  // the side of the largest square surface the headless host makes
        if (!facts.ok || facts.screenWidth < 1 || facts.screenHeight < 1 || facts.screenWidth > kMaxSide ||
            facts.screenHeight > kMaxSide) {
            // Rejected files are reported only while the count is being filled. They take no place
            // in it, so the next smaller file moves up.
            if (wantLargest) skipped.push_back(f.name + " (" + (facts.ok ? std::string("screen size") : facts.problem) + ")");
            continue;
        }
        if (!wantLargest && !everyFrameLocal(facts)) continue;
        haveLocal = haveLocal || everyFrameLocal(facts);
        picked.push_back(f);
    }
    return picked;
}

// Tries the path as given first, then under root if it is relative. If neither is a regular file,
// the result is an empty CorpusFile.
CorpusFile NamedFile(const std::string& given, const std::string& root) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path path = given;
    if (!fs::is_regular_file(path, ec) && !root.empty() && path.is_relative()) path = fs::path(root) / given;
    if (!fs::is_regular_file(path, ec)) return {};
    CorpusFile f;
    f.path = path.string();
    f.size = fs::file_size(path, ec);
    f.name = path.filename().string();
    if (!root.empty()) {
        // Both paths are resolved first so that links and ".." do not mislead the comparison. For
        // root /a, /a/b/c.gif is named b/c.gif, while /d/c.gif would start with ".." and keeps its
        // plain file name.
        const fs::path inside = fs::weakly_canonical(path, ec).lexically_relative(fs::weakly_canonical(root, ec));
        if (!ec && !inside.empty() && *inside.begin() != "..") f.name = inside.string();
    }
    return f;
}

// Replaces what out held, but leaves it alone if the file cannot be opened. An empty file succeeds
// with an empty result.
bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Replaces an existing file. If opening fails, the stream is already in a failed state, the write
// does nothing and the result is false.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace anigif::peers
