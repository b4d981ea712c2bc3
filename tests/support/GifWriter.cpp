#include "tests/support/GifWriter.h"

#include <gif_lib.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "tests/support/GiflibMemory.h"

namespace anigif::support {

namespace {

// Bits of the smallest power-of-two table (at least 2 entries) holding `colours`.
int BitsFor(std::size_t colours) {
    int bits = 1;
    while ((std::size_t{1} << bits) < colours) ++bits;
    return bits;
}

// A table of at least 2^minBits entries (black past its own), so that giflib
// keeps indices up to that size.
ColorMapObject* MakeWideColourMap(const std::vector<uint32_t>& table, int minBits) {
    if (table.empty()) return nullptr;
    const int size = 1 << std::max(minBits, BitsFor(table.size()));
    std::vector<GifColorType> colours(static_cast<std::size_t>(size), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < table.size(); ++i) {
        colours[i].Red = static_cast<GifByteType>(table[i] >> 16);
        colours[i].Green = static_cast<GifByteType>(table[i] >> 8);
        colours[i].Blue = static_cast<GifByteType>(table[i]);
    }
    return GifMakeMapObject(size, colours.data());
}

// Bits the indices of a frame need: giflib masks every index to the bits of
// the frame's table.
int IndexBits(const FramePlan& f) {
    const uint8_t top = f.indices.empty() ? 0 : *std::max_element(f.indices.begin(), f.indices.end());
    return BitsFor(std::size_t{top} + 1);
}

// A table that giflib wrote wider than its own size, to keep indices past it:
// the packed byte at `packedAt` and the table after `tableAt` are cut back to
// 2^ownBits entries once the stream is written.
struct WideTable {
    std::size_t packedAt, tableAt;
    int ownBits, writtenBits;
};

void CutBack(std::vector<uint8_t>& out, const WideTable& t) {
    out[t.packedAt] = static_cast<uint8_t>((out[t.packedAt] & ~7) | (t.ownBits - 1));
    const auto from = out.begin() + static_cast<std::ptrdiff_t>(t.tableAt + 3 * (std::size_t{1} << t.ownBits));
    out.erase(from, from + static_cast<std::ptrdiff_t>(3 * ((std::size_t{1} << t.writtenBits) -
                                                            (std::size_t{1} << t.ownBits))));
}

void Check(int status, const char* what) {
    if (status != GIF_OK) throw std::runtime_error(std::string("giflib refused the fixture: ") + what);
}

void WriteLoopCount(GifFileType* gif, int loops) {
    const GifByteType loop[3] = {1, static_cast<GifByteType>(loops & 0xFF), static_cast<GifByteType>(loops >> 8)};
    Check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), "application extension");
    Check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"), "application identifier");
    Check(EGifPutExtensionBlock(gif, 3, loop), "loop count");
    Check(EGifPutExtensionTrailer(gif), "application extension end");
}

void WriteFrame(GifFileType* gif, const std::vector<uint8_t>& out, const FramePlan& f, std::vector<WideTable>& wide) {
    if (f.gce) {
        // packed (disposal in bits 2-4, transparency in bit 0), delay, transparent index.
        const GifByteType gce[4] = {
            static_cast<GifByteType>((f.disposal & 7) << 2 | (f.transIndex >= 0 ? 1 : 0)),
            static_cast<GifByteType>(f.delayCs & 0xFF), static_cast<GifByteType>(f.delayCs >> 8),
            static_cast<GifByteType>(f.transIndex >= 0 ? f.transIndex : 0)};
        Check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce), "graphic control extension");
    }
    ColorMapObject* local = MakeWideColourMap(f.localTable, IndexBits(f));
    const std::size_t descriptorAt = out.size();
    Check(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local), "image descriptor");
    if (local != nullptr && local->BitsPerPixel > BitsFor(f.localTable.size()))
        wide.push_back({descriptorAt + 9, descriptorAt + 10, BitsFor(f.localTable.size()), local->BitsPerPixel});
    GifFreeMapObject(local);
    static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const int passes = f.interlaced ? 4 : 1;
    std::vector<GifPixelType> row(static_cast<std::size_t>(f.width));
    for (int pass = 0; pass < passes; ++pass) {
        const int y0 = f.interlaced ? kStart[pass] : 0, dy = f.interlaced ? kStep[pass] : 1;
        for (int y = y0; y < f.height; y += dy) {
            std::copy_n(f.indices.begin() + static_cast<std::ptrdiff_t>(y) * f.width, f.width, row.begin());
            Check(EGifPutLine(gif, row.data(), f.width), "image line");
        }
    }
    // giflib keeps its own copy of a local table and drops it without freeing
    // when the next image is described; free it here.
    if (gif->Image.ColorMap != nullptr) {
        GifFreeMapObject(gif->Image.ColorMap);
        gif->Image.ColorMap = nullptr;
    }
}

}  // namespace

ColorMapObject* MakeColourMap(const std::vector<uint32_t>& table) { return MakeWideColourMap(table, 1); }

std::vector<uint8_t> WriteGif(const GifPlan& plan) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = OpenGiflibToVector(out, &error);
    if (gif == nullptr) throw std::runtime_error("giflib refused the fixture: EGifOpen");
    EGifSetGifVersion(gif, true);

    int width = plan.screenWidth, height = plan.screenHeight;
    for (const FramePlan& f : plan.frames) {
        if (plan.screenWidth == 0) width = std::max(width, f.left + f.width);
        if (plan.screenHeight == 0) height = std::max(height, f.top + f.height);
    }
    // Indices past a frame's table are written as they are: the table goes
    // out wide enough for them and is cut back to its own size afterwards.
    std::vector<WideTable> wide;
    int globalBits = 1;
    for (const FramePlan& f : plan.frames)
        if (f.localTable.empty()) globalBits = std::max(globalBits, IndexBits(f));
    ColorMapObject* global = MakeWideColourMap(plan.globalTable, globalBits);
    const int screen = EGifPutScreenDesc(gif, width, height, 8, 0, global);
    if (global != nullptr && global->BitsPerPixel > BitsFor(plan.globalTable.size()))
        wide.push_back({10, 13, BitsFor(plan.globalTable.size()), global->BitsPerPixel});
    GifFreeMapObject(global);
    Check(screen, "screen descriptor");
    if (plan.loops >= 0) WriteLoopCount(gif, plan.loops);
    for (const FramePlan& f : plan.frames) WriteFrame(gif, out, f, wide);
    if (EGifCloseFile(gif, &error) != GIF_OK) throw std::runtime_error("giflib refused the fixture: EGifCloseFile");
    for (auto t = wide.rbegin(); t != wide.rend(); ++t) CutBack(out, *t);
    return out;
}

std::vector<uint32_t> DistinctTable(int n, uint32_t seed) {
    std::vector<uint32_t> t(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const uint32_t k = static_cast<uint32_t>(i) + seed;
        const uint32_t r = (k * 67u + 13u) & 0xFF, g = (k * 151u + 71u) & 0xFF, b = (k * 29u + 191u) & 0xFF;
        uint32_t c = (r << 16) | (g << 8) | b;
        if (c == 0xFF00FF) c = 0xFE00FF;  // the engine tests' background colour stays out of every table
        t[static_cast<std::size_t>(i)] = c;
    }
    return t;
}

std::vector<uint32_t> Table(int count, uint32_t salt) {
    std::vector<uint32_t> out;
    for (int i = 0; i < count; ++i) out.push_back((static_cast<uint32_t>(i) * 0x0B1A27u + salt) & 0xFFFFFFu);
    return out;
}

std::vector<uint8_t> Pattern(int width, int height, int colours, int salt) {
    std::vector<uint8_t> out(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out[static_cast<std::size_t>(y) * width + x] = static_cast<uint8_t>((x * 7 + y * 3 + salt) % colours);
    return out;
}

}  // namespace anigif::support
