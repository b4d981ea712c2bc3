// libFuzzer target: the project's LZW decoder and giflib on the same image
// data. Every pixel giflib delivers must come out the same; with the data cut
// back to the whole sub-blocks giflib reads, both must stop at the same pixel;
// pixels no code reached are 0; an interlaced decode puts the same rows in
// pass order, and bottom-up rows with room between them the same rows, with
// nothing written between them; with fewer colours than the code size
// reaches, the indices past them come out as 0. Any difference aborts as a
// finding.
//
// Input: a GIF (every image it holds is compared), or otherwise a width byte,
// a height byte and the image data (code size byte and sub-blocks).

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gif/LzwDecoder.h"
#include "tests/gif/LzwOracle.h"

namespace {

using anigif::test::Bytes;

void Check(bool ok, const char* what, std::size_t at = 0) {
    if (ok) return;
    std::fprintf(stderr, "decoders differ: %s (%zu)\n", what, at);
    std::abort();
}

anigif::LzwDecoder& Decoder() {
    static anigif::LzwDecoder decoder;
    return decoder;
}

void Compare(const uint8_t* data, std::size_t size, int width, int height) {
    const std::size_t total = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    Bytes ours(total, 0xA5);
    const anigif::LzwResult r = Decoder().Decode(data, size, {ours.data(), width, width, height, false});
    Check(r.pixels <= total, "pixels reached within the image");
    Check((r.status == anigif::LzwStatus::Complete) == (r.pixels == total), "complete exactly when every pixel is reached");
    for (std::size_t i = r.pixels; i < total; ++i) Check(ours[i] == 0, "an unreached pixel is 0", i);

    // The same data interlaced: the same rows, in pass order.
    Bytes rows(total, 0x5A);
    const anigif::LzwResult ri = Decoder().Decode(data, size, {rows.data(), width, width, height, true});
    Check(ri.pixels == r.pixels && ri.status == r.status, "interlacing changes nothing but where rows go");
    for (int y = 0; y < height; ++y) {
        const std::size_t s = static_cast<std::size_t>(anigif::StreamRow(y, height, true));
        Check(std::memcmp(rows.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                          ours.data() + s * static_cast<std::size_t>(width), static_cast<std::size_t>(width)) == 0,
              "interlaced row", static_cast<std::size_t>(y));
    }

    // Bottom-up rows with room between them: the same rows, and nothing
    // written between them.
    constexpr int kPad = 5;
    const std::ptrdiff_t stride = width + kPad;
    Bytes memory(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0xC3);
    uint8_t* top = memory.data() + (height - 1) * stride;
    const anigif::LzwResult ru = Decoder().Decode(data, size, {top, -stride, width, height, false});
    Check(ru.pixels == r.pixels && ru.status == r.status, "the stride changes nothing but where rows go");
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = top - y * stride;
        Check(std::memcmp(row, ours.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                          static_cast<std::size_t>(width)) == 0,
              "bottom-up row", static_cast<std::size_t>(y));
        for (int x = width; x < stride; ++x) Check(row[x] == 0xC3, "between rows", static_cast<std::size_t>(y));
    }

    // A table of fewer colours than the code size reaches: the same pixels,
    // those at or past the count as 0.
    const auto colours = static_cast<uint32_t>((size * 7 + static_cast<std::size_t>(width)) % 257);
    Bytes mapped(total, 0x3C);
    const anigif::LzwResult rm =
        Decoder().Decode(data, size, {mapped.data(), width, width, height, false, true, colours});
    Check(rm.pixels == r.pixels && rm.status == r.status, "the colour count changes nothing but indices past it");
    for (std::size_t i = 0; i < total; ++i)
        Check(mapped[i] == (ours[i] < colours ? ours[i] : 0), "an index past the colour count is 0", i);

    const anigif::test::GiflibPixels g = anigif::test::GiflibDecode(data, size, width, height);
    if (!g.opened) return;
    Check(r.pixels >= g.delivered, "at least the pixels giflib delivers");
    for (std::size_t i = 0; i < g.delivered; ++i) Check(ours[i] == g.pixels[i], "pixel", i);
    const std::size_t whole = anigif::test::WholeBlocks(data, size);
    if (whole != size) {
        const anigif::LzwResult cut = Decoder().Decode(data, whole, {ours.data(), width, width, height, false});
        Check(cut.pixels == g.delivered, "stops where giflib stops on whole sub-blocks", cut.pixels);
    } else {
        Check(r.pixels == g.delivered, "stops where giflib stops", r.pixels);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 6 && std::memcmp(data, "GIF", 3) == 0) {
        const Bytes gif(data, data + size);
        for (const anigif::test::ImageData& im : anigif::test::Images(gif)) {
            const std::size_t pixels = static_cast<std::size_t>(im.width) * static_cast<std::size_t>(im.height);
            if (pixels == 0 || pixels > (std::size_t{1} << 18)) continue;
            Compare(gif.data() + im.offset, im.size, im.width, im.height);
        }
        return 0;
    }
    if (size < 3) return 0;
    Compare(data + 2, size - 2, 1 + data[0] % 64, 1 + data[1] % 64);
    return 0;
}
