#pragma once
// Turns the rendered frames into colour indices over one shared 256-entry
// table. The animation has one global table and no local ones, so the table is
// made from the colours of all frames together; frames after the first mark
// unchanged pixels with a transparent index, so that index is kept free of any
// colour.

#include <QImage>

#include <array>
#include <cstdint>
#include <vector>

namespace anigif::conicgen {

constexpr uint8_t kTransparentIndex = 144;

struct IndexedAnimation {
    int width = 0;
    int height = 0;
    // 0x00RRGGBB, most used colour first; entry kTransparentIndex is a spare
    // that no pixel of any frame refers to, entries past the colours are 0.
    std::array<uint32_t, 256> palette{};
    int colourCount = 0;  // real colours in the table, the spare not counted
    // One index per pixel, top row first, width x height each.
    std::vector<std::vector<uint8_t>> frames;
};

// Quantises with libimagequant to 255 colours without dithering: a pixel keeps
// its index as long as its colour does, which keeps the changed rectangles of
// later frames small. Frames must all have the same size. Throws
// std::runtime_error when the quantiser fails.
IndexedAnimation QuantiseFrames(const std::vector<QImage>& frames);

}  // namespace anigif::conicgen
