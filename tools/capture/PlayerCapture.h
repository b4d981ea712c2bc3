#pragma once
// Plays a GIF the way a container shows it and keeps every frame on show as
// RGBA: a player on a host without a window, at run time, driven by the host's
// virtual clock one frame tick at a time. The anigif tool and the conformance
// tests both look at the player through this.
//
// The player paints over its host's background and leaves it showing where
// the animation is transparent, so two players run in lockstep on a black and
// a white background; a pixel that differs between them shows the background.
// Per pixel, with channels in 0..1: a = 1 - (white - black), colour = black / a.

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
    std::vector<uint8_t> rgba;         // width x height, rows top-down
    std::optional<uint32_t> interval;  // how long playback keeps it up, in ms; none when never timed
};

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

// The surface side the headless host allows.
int MaxSide();

// The animation's size as the player measures it (the largest right and bottom
// edge of its frames); nothing when the parser rejects the stream.
std::optional<std::pair<int, int>> AnimationSize(const std::vector<uint8_t>& gif);

// Loads the bytes into the players, shows frame 1 and then every following
// frame as the frame ticks would, up to frame n.
Playback Play(const std::vector<uint8_t>& gif, const Options& options);

// The same, handing each frame to `sink` as it is shown instead of keeping its
// pixels: Playback::shown holds every frame without them. One frame's pixels
// are held at a time, however many frames the animation has.
Playback Play(const std::vector<uint8_t>& gif, const Options& options, const FrameSink& sink);

}  // namespace anigif::capture
