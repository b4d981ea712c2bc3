/*
 * Reduces a sequence of equally sized images to one-byte colour indices over a single table. Each
 * frame's pixels go into one histogram, which is quantised once, and the same result then remaps
 * every frame. The remapped indices are counted, the colours ranked by use, and table and pixels
 * renumbered together so that they keep agreeing. Any failure leaves by exception, so a caller
 * never receives a partly filled animation.
 */
#include "tools/conicgen/Quantise.h"

#include <libimagequant.h>
#include <omp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>

namespace anigif::conicgen {
namespace {

// One deleter type overloaded on the handle, so LiqPtr picks the matching destroy function at
// compile time and handles are released when Check throws.
struct LiqDeleter {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
    void operator()(liq_histogram* p) const { liq_histogram_destroy(p); }
    void operator()(liq_image* p) const { liq_image_destroy(p); }
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};
template <typename T>
using LiqPtr = std::unique_ptr<T, LiqDeleter>;

void Check(liq_error err, const char* what) {
    if (err != LIQ_OK) throw std::runtime_error(std::string("libimagequant: ") + what + " failed (" + std::to_string(err) + ")");
}

// Tightly packed RGBA rows, the layout liq_image_create_rgba reads.
std::vector<uint8_t> RgbaPixels(const QImage& frame) {
    // This format stores bytes in R, G, B, A order on any host, whereas Qt's 32-bit ARGB formats
    // follow the machine's byte order.
    const QImage rgba = frame.convertToFormat(QImage::Format_RGBA8888);
    const std::size_t rowBytes = static_cast<std::size_t>(rgba.width()) * 4;
    std::vector<uint8_t> pixels(rowBytes * rgba.height());
    for (int y = 0; y < rgba.height(); ++y) std::memcpy(pixels.data() + y * rowBytes, rgba.constScanLine(y), rowBytes);
    return pixels;
}

}  // namespace

IndexedAnimation QuantiseFrames(const std::vector<QImage>& frames) {
    if (frames.empty()) throw std::runtime_error("no frames to quantise");
    IndexedAnimation out;
    out.width = frames.front().width();
    out.height = frames.front().height();
    const std::size_t pixelCount = static_cast<std::size_t>(out.width) * out.height;

    // The quantiser parallelises with OpenMP and its result may depend on the
    // number of threads; one thread gives the same table on every machine.
    omp_set_num_threads(1);

    LiqPtr<liq_attr> attr(liq_attr_create());
    if (!attr) throw std::runtime_error("libimagequant: no attributes");
    // 255 rather than 256 leaves one slot of the table free for kTransparentIndex.
    Check(liq_set_max_colors(attr.get(), 255), "set_max_colors");
    Check(liq_set_speed(attr.get(), 1), "set_speed");

    // The library reads these buffers through the pointer it is given instead of copying them, so
    // they must outlive the images. Declaring rgba first makes it be destroyed last, and growth of
    // the outer vector moves the inner ones without relocating their pixels.
    std::vector<std::vector<uint8_t>> rgba;
    std::vector<LiqPtr<liq_image>> images;
    LiqPtr<liq_histogram> histogram(liq_histogram_create(attr.get()));
    if (!histogram) throw std::runtime_error("libimagequant: no histogram");
    for (const QImage& frame : frames) {
        if (frame.width() != out.width || frame.height() != out.height)
            throw std::runtime_error("frames differ in size");
        rgba.push_back(RgbaPixels(frame));
        images.emplace_back(liq_image_create_rgba(attr.get(), rgba.back().data(), out.width, out.height, 0.0));
        if (!images.back()) throw std::runtime_error("libimagequant: image not accepted");
        Check(liq_histogram_add_image(histogram.get(), attr.get(), images.back().get()), "histogram_add_image");
    }

    liq_result* raw = nullptr;
    Check(liq_histogram_quantize(histogram.get(), attr.get(), &raw), "histogram_quantize");
    LiqPtr<liq_result> result(raw);
    Check(liq_set_dithering_level(result.get(), 0.0f), "set_dithering_level");

    // The frames share one table: it is taken once, and every remapped frame
    // must still refer to that same table (a quantiser that refined the
    // palette per image would break the shared indices).
    const liq_palette* liqPalette = liq_get_palette(result.get());
    const int count = static_cast<int>(liqPalette->count);
    if (count < 1 || count > 255) throw std::runtime_error("libimagequant: unexpected palette size");
    // A copy, because the palette pointer refers to storage inside the result, and the check after
    // each remap needs the earlier values.
    const std::vector<liq_color> colours(liqPalette->entries, liqPalette->entries + count);

    std::vector<std::vector<uint8_t>> remapped(frames.size(), std::vector<uint8_t>(pixelCount));
    for (std::size_t f = 0; f < frames.size(); ++f) {
        Check(liq_write_remapped_image(result.get(), images[f].get(), remapped[f].data(), pixelCount), "write_remapped_image");
        const liq_palette* after = liq_get_palette(result.get());
        if (static_cast<int>(after->count) != count ||
            !std::equal(colours.begin(), colours.end(), after->entries, [](const liq_color& a, const liq_color& b) {
                return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
            }))
            throw std::runtime_error("libimagequant: the palette changed while remapping");
    }

    // Most used colour first (the screen descriptor says the table is sorted),
    // with the spare slipped in at the transparent index.
    std::vector<uint64_t> uses(count, 0);
    for (const auto& frame : remapped)
        for (uint8_t i : frame) {
            if (i >= count) throw std::runtime_error("libimagequant: index outside the palette");
            ++uses[i];
        }
    std::vector<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    // Stable, so equally used colours keep the quantiser's order and the table is reproducible.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return uses[a] > uses[b]; });
    std::array<uint8_t, 256> newIndex{};
    for (int rank = 0; rank < count; ++rank) {
        // Ranks 0 to 143 keep their number and later ones move up by one: rank 144 goes to slot
        // 145, and rank 254, the last possible, to slot 255. Slot 144 is never written and stays
        // 0.
        const int slot = rank < kTransparentIndex ? rank : rank + 1;
        newIndex[order[rank]] = static_cast<uint8_t>(slot);
        const liq_color& c = colours[order[rank]];
        out.palette[slot] = (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
    }
    out.colourCount = count;

    for (auto& frame : remapped) {
        // Each pixel is looked up exactly once; a second pass would treat new indices as old ones.
        for (uint8_t& i : frame) i = newIndex[i];
        out.frames.push_back(std::move(frame));
    }
    return out;
}

}  // namespace anigif::conicgen
