#include "GifWriter.h"

#include <gif_lib.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace enginetest {

namespace {

int WriteToVector(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + count);
    return count;
}

int BitsFor(std::size_t colours) {
    int bits = 1;
    while ((std::size_t{1} << bits) < colours) ++bits;
    return bits;
}

// A table of at least 2^bits entries (black past its own), so that giflib
// keeps indices up to that size.
ColorMapObject* MakeMap(const std::vector<uint32_t>& table, int bits = 0) {
    if (table.empty()) return nullptr;
    bits = std::max(bits, BitsFor(table.size()));
    std::vector<GifColorType> colours(std::size_t{1} << bits);
    for (std::size_t i = 0; i < table.size(); ++i) {
        colours[i].Red = static_cast<GifByteType>(table[i] >> 16);
        colours[i].Green = static_cast<GifByteType>(table[i] >> 8);
        colours[i].Blue = static_cast<GifByteType>(table[i]);
    }
    return GifMakeMapObject(1 << bits, colours.data());
}

void Check(int status, const char* what) {
    if (status != GIF_OK) throw std::runtime_error(std::string("giflib: ") + what);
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

}  // namespace

std::vector<uint8_t> WriteGif(const GifPlan& plan) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToVector, &error);
    if (gif == nullptr) throw std::runtime_error("giflib: EGifOpen");
    EGifSetGifVersion(gif, true);

    int width = plan.screenWidth, height = plan.screenHeight;
    for (const FramePlan& f : plan.frames) {
        if (plan.screenWidth == 0) width = std::max(width, f.left + f.width);
        if (plan.screenHeight == 0) height = std::max(height, f.top + f.height);
    }
    // Indices past a frame's table are written as they are: the table goes
    // out wide enough for them and is cut back to its own size afterwards.
    std::vector<WideTable> wide;
    int globalBits = 0;
    for (const FramePlan& f : plan.frames)
        if (f.localTable.empty()) globalBits = std::max(globalBits, IndexBits(f));
    ColorMapObject* global = MakeMap(plan.globalTable, globalBits);
    Check(EGifPutScreenDesc(gif, width, height, 8, 0, global), "screen");
    if (global != nullptr && global->BitsPerPixel > BitsFor(plan.globalTable.size()))
        wide.push_back({10, 13, BitsFor(plan.globalTable.size()), global->BitsPerPixel});
    GifFreeMapObject(global);

    if (plan.loops >= 0) {
        const GifByteType loop[3] = {1, static_cast<GifByteType>(plan.loops & 0xFF),
                                     static_cast<GifByteType>(plan.loops >> 8)};
        Check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), "app leader");
        Check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"), "app id");
        Check(EGifPutExtensionBlock(gif, 3, loop), "app loops");
        Check(EGifPutExtensionTrailer(gif), "app trailer");
    }

    for (const FramePlan& f : plan.frames) {
        if (f.gce) {
            GraphicsControlBlock gcb;
            gcb.DisposalMode = f.disposal;
            gcb.UserInputFlag = false;
            gcb.DelayTime = f.delayCs;
            gcb.TransparentColor = f.transIndex < 0 ? NO_TRANSPARENT_COLOR : f.transIndex;
            GifByteType ext[4];
            const size_t n = EGifGCBToExtension(&gcb, ext);
            Check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext), "gce");
        }
        ColorMapObject* local = MakeMap(f.localTable, IndexBits(f));
        const std::size_t descriptorAt = out.size();
        Check(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, local), "image");
        if (local != nullptr && local->BitsPerPixel > BitsFor(f.localTable.size()))
            wide.push_back({descriptorAt + 9, descriptorAt + 10, BitsFor(f.localTable.size()), local->BitsPerPixel});
        GifFreeMapObject(local);
        std::vector<GifPixelType> row(static_cast<std::size_t>(f.width));
        for (int y = 0; y < f.height; ++y) {
            std::copy_n(f.indices.begin() + static_cast<std::ptrdiff_t>(y) * f.width, f.width, row.begin());
            Check(EGifPutLine(gif, row.data(), f.width), "line");
        }
        // giflib keeps its own copy of a local table and drops it without
        // freeing when the next image is described; free it here.
        if (gif->Image.ColorMap != nullptr) {
            GifFreeMapObject(gif->Image.ColorMap);
            gif->Image.ColorMap = nullptr;
        }
    }
    if (EGifCloseFile(gif, &error) != GIF_OK) throw std::runtime_error("giflib: close");
    for (auto t = wide.rbegin(); t != wide.rend(); ++t) CutBack(out, *t);
    return out;
}

std::vector<uint32_t> DistinctTable(int n, uint32_t seed) {
    std::vector<uint32_t> t(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const uint32_t k = static_cast<uint32_t>(i) + seed;
        const uint32_t r = (k * 67u + 13u) & 0xFF, g = (k * 151u + 71u) & 0xFF, b = (k * 29u + 191u) & 0xFF;
        uint32_t c = (r << 16) | (g << 8) | b;
        if (c == 0xFF00FF) c = 0xFE00FF;  // the tests' background colour stays out of every table
        t[static_cast<std::size_t>(i)] = c;
    }
    return t;
}

}  // namespace enginetest
