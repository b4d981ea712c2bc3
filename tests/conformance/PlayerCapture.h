#pragma once
// Plays a GIF the way a container shows it and keeps every frame on show as
// RGBA: a player on a host without a window, at run time, on a surface of the
// animation's size, driven by the host's virtual clock one frame tick at a time.
//
// The player paints over its host's background and leaves it showing where
// the animation is transparent, so two players run in lockstep on a black and
// a white background; a pixel that differs between them shows the background.
// Per pixel, with channels in 0..1: a = 1 - (white - black), colour = black / a.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gif/GifState.h"

namespace conformance {

struct ShownFrame {
    int32_t frame = 0;              // the player's frame number, 1-based
    std::vector<uint8_t> rgba;      // width x height, rows top-down
    std::optional<uint32_t> interval;  // how long playback keeps it up, in ms; none when never timed
};

struct Playback {
    bool loaded = false;
    int width = 0, height = 0;      // the surface (the animation's size, at most kMaxSide a side)
    int imageWidth = 0, imageHeight = 0;  // the animation's size as the player measures it
    int32_t loops = 0;              // the player's Loops after the load
    std::vector<anigif::FrameRecord> records;  // as the player holds them once built
    std::vector<ShownFrame> shown;  // frames 1..n in the order playback shows them
    std::string problem;            // why the capture stopped early, if it did
};

// The surface side the headless host allows.
int MaxSide();

// Loads the bytes into the players with the given Stretch, shows frame 1 and
// then every following frame as the frame ticks would, up to frame n.
Playback Play(const std::vector<uint8_t>& gif, int32_t stretch);

}  // namespace conformance
