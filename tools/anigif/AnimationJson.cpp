/*
 * Writes an animation's facts as JSON members and finds out whether a GIF stream carries its own
 * loop count, by planting a marker before the parse and testing it afterwards.
 */
#include "tools/anigif/AnimationJson.h"

#include <ostream>

#include "gif/GifParser.h"

namespace anigif::tool {

void WriteAnimationFacts(std::ostream& out, const AnimationFacts& facts) {
    out << "\"imageWidth\":" << facts.imageWidth << ",\"imageHeight\":" << facts.imageHeight
        << ",\"loops\":" << facts.loops << ",\"loopExtension\":" << (facts.loopExtension ? "true" : "false")
        << ",\"frameCount\":" << facts.frameCount;
}

int32_t ParseNotingLoopExtension(GifState& gif, bool& loopExtension) {
    // Only a loop block writes the count, and never a negative one.
    gif.imageInfo.loops = -1;
    const int32_t frames = ParseGif(gif);
    // A stored count of 0 also passes, so an explicit endless loop stays distinct from a missing
    // block, where -1 remains.
    loopExtension = gif.imageInfo.loops >= 0;
    if (!loopExtension) gif.imageInfo.loops = 0;
    return frames;
}

bool HasLoopExtension(const std::vector<uint8_t>& gif) {
    GifState state;
    state.GifBytes.Assign(1, gif);
    BuildPowersOfTwo(state);
    bool loopExtension = false;
    ParseNotingLoopExtension(state, loopExtension);
    return loopExtension;
}

}  // namespace anigif::tool
