#pragma once
// How the whole-pipeline fuzz target reads the player's settings from its
// input: the last four bytes are the surface's width and height (1..256
// pixels each), Stretch and Mirrored, and everything before them is the GIF.
// GIF readers stop at the trailer, so a GIF with these bytes after it is still
// the same GIF to any other target; an input shorter than four bytes is all
// GIF, on a 64 x 64 surface with the default Stretch.
//
//   byte n-4   width - 1
//   byte n-3   height - 1
//   byte n-2   Stretch, taken modulo 5
//   byte n-1   Mirrored before the load (bits 0-1) and after the first paint (bits 2-3)

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzsettings {

inline constexpr std::size_t kBytes = 4;

struct Settings {
    int width = 64, height = 64;
    int32_t stretch = 1;
    int32_t mirrorBefore = 0, mirrorAfter = 0;
};

struct Input {
    Settings settings;
    std::vector<uint8_t> gif;
};

inline Input Split(const uint8_t* data, std::size_t size) {
    Input in;
    if (size < kBytes) {
        in.gif.assign(data, data + size);
        return in;
    }
    const uint8_t* s = data + size - kBytes;
    in.settings.width = 1 + s[0];
    in.settings.height = 1 + s[1];
    in.settings.stretch = s[2] % 5;
    in.settings.mirrorBefore = s[3] & 3;
    in.settings.mirrorAfter = (s[3] >> 2) & 3;
    in.gif.assign(data, data + size - kBytes);
    return in;
}

// The input that gives `gif` these settings.
inline std::vector<uint8_t> Join(const std::vector<uint8_t>& gif, const Settings& s) {
    std::vector<uint8_t> out = gif;
    out.push_back(static_cast<uint8_t>(s.width - 1));
    out.push_back(static_cast<uint8_t>(s.height - 1));
    out.push_back(static_cast<uint8_t>(s.stretch));
    out.push_back(static_cast<uint8_t>((s.mirrorBefore & 3) | (s.mirrorAfter & 3) << 2));
    return out;
}

}  // namespace fuzzsettings
