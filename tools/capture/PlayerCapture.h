#pragma once
// Plays a GIF the way a container shows it and keeps every frame on show as
// RGBA: a player on a host without a window, at run time, driven by the host's
// virtual clock one frame tick at a time. The anigif tool and the conformance
// tests both look at the player through this.
//
// The player paints over its host's background and leaves it showing where
// the animation is transparent. The host here fills that background with
// transparent black, so the player's alpha blends leave premultiplied colour
// and coverage in its one surface: alpha 0 where the background shows.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gif/GifState.h"

namespace anigif::capture {

struct ShownFrame {
    int32_t frame = 0;                 // the player's frame number, 1-based
    int width = 0, height = 0;         // the surface when it was shown
    std::vector<uint8_t> rgba;         // width x height, rows top-down; filled only by the Play that keeps frames
    std::optional<uint32_t> interval;  // how long playback keeps it up, in ms; none when never timed
    // Inside a sink: the host's surface, width x height pixels of blue, green,
    // red and alpha, premultiplied, rows top-down. Null once the sink returns.
    const uint8_t* surface = nullptr;
};

// Row y (0 = top) of a frame's surface as straight RGBA, width x 4 bytes.
void StraightRow(const ShownFrame& shown, int y, uint8_t* rgba);

// Takes each frame as it is shown; what it says is wrong ends the capture
// (it becomes Playback::problem), an empty answer goes on.
using FrameSink = std::function<std::string(const ShownFrame&)>;

struct Options {
    std::optional<int32_t> stretch;              // Stretch set before the load
    std::optional<int32_t> mirror;               // Mirrored set before the load
    std::optional<std::pair<int, int>> size;     // surface in pixels; default the animation's size
};

struct Playback {
    bool loaded = false;
    int width = 0, height = 0;             // the surface once frame 1 is up
    int imageWidth = 0, imageHeight = 0;   // the animation's size as the player measures it
    int32_t loops = 0;                     // the player's Loops after the load
    std::vector<FrameRecord> records;      // as the player holds them once built
    std::vector<ShownFrame> shown;         // frames 1..n in the order playback shows them
    bool stopped = false;                  // playback armed no further tick before frame n
    std::string problem;                   // an inconsistency that ended the capture, if any
};

// The animation's size as the player measures it (the largest right and bottom
// edge of its frames); nothing when the parser rejects the stream.
std::optional<std::pair<int, int>> AnimationSize(const std::vector<uint8_t>& gif);

// Loads the bytes into the player, shows frame 1 and then every following
// frame as the frame ticks would, up to frame n. A surface the host cannot
// make (more than HeadlessHost::kMaxSurfacePixels) is a problem, not a load.
Playback Play(const std::vector<uint8_t>& gif, const Options& options);

// The same, handing each frame to `sink` as it is shown instead of keeping its
// pixels: Playback::shown holds every frame without them. The host's surface
// is the only picture held, however many frames the animation has.
Playback Play(const std::vector<uint8_t>& gif, const Options& options, const FrameSink& sink);

}  // namespace anigif::capture
