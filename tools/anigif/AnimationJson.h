#pragma once
// The facts about a whole animation that `anigif info` and the frames
// command's frames.json both report, written by one function so that the two
// documents use the same keys with the same meaning:
//   "imageWidth", "imageHeight"  the animation's size in pixels: the largest right
//                                and bottom edge of its frames (the logical screen
//                                size in the header is not used)
//   "loops"                      times playback runs through the frames before it
//                                stops; 0 = without end
//   "loopExtension"              true when the stream carries a NETSCAPE2.0 loop
//                                count, false when it has none (the player then
//                                loops without end as well)
//   "frameCount"                 frames in the animation

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "gif/GifState.h"

namespace anigif::tool {

struct AnimationFacts {
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    int32_t loops = 0;
    bool loopExtension = false;
    int32_t frameCount = 0;
};

// The members above as JSON object members, comma separated, without braces.
void WriteAnimationFacts(std::ostream& out, const AnimationFacts& facts);

// ParseGif on a state ready for it, noting whether a NETSCAPE2.0 loop block
// set the loop count (imageInfo.loops is 0 without one, as after ParseGif).
// Returns ParseGif's frame count.
int32_t ParseNotingLoopExtension(GifState& gif, bool& loopExtension);

// Whether the GIF stream holds a NETSCAPE2.0 loop count, as the parser reads it.
bool HasLoopExtension(const std::vector<uint8_t>& gif);

}  // namespace anigif::tool
