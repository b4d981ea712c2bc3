#pragma once
// The format facts of the viewer's embedded animation, checked on its bytes.
// The viewer's layout and the player's behaviour at start-up (the frame
// strip's size, the transparent overdraw of later frames, the endless loop,
// the 100 ms step) depend on them, so the bytes stored in the layout are held
// to them by test:
//   GIF89a; logical screen 528 x 304 with packed byte 0xFF, background 0,
//   aspect 0; a NETSCAPE2.0 loop count of 0 before the first frame; 51 frames,
//   each preceded by a graphic control extension with delay 10 and disposal 0;
//   frame 1 the whole screen at (0, 0) and opaque; frames 2..51 smaller
//   rectangles inside the screen, transparent with index 144; no local colour
//   tables, no interlacing, LZW minimum code size 8.
// The check walks the stream block by block (header, screen, global table,
// extensions with their sub-blocks, image descriptors with their data) the way
// a decoder does, so bytes inside data or comments can never pass for blocks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace anigif::conicgen {

// Every way in which the bytes depart from the facts above, in stream order;
// empty when all of them hold. After the trailer only zero bytes may follow
// (the layout keeps the stream followed by zero padding).
std::vector<std::string> CheckAssetFacts(const uint8_t* data, std::size_t size);

inline std::vector<std::string> CheckAssetFacts(const std::vector<uint8_t>& bytes) {
    return CheckAssetFacts(bytes.data(), bytes.size());
}

}  // namespace anigif::conicgen
