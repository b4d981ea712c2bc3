#pragma once
/// @file
/// The picture a player shows, as straight-alpha pixels, for hosts that hand it
/// on (a Qt widget's currentImage(), a QML item's): at the animation's own size,
/// mirrored as the player mirrors it, not scaled.
///
/// Alpha is 0 where the player leaves its host's background showing and 255
/// where it paints; colours are the frames' own. It is the player's own
/// composed picture: the canvas it presents on every paint (brought to the
/// frame on show first, should no paint have done so yet), or, for a player
/// that draws without a canvas, the frame on show drawn alone.
///
/// The cost is a copy of the canvas, or one frame drawn; what the player shows
/// does not change.

#include <cstdint>
#include <vector>

namespace anigif {

class ucAniGIF;

/// The picture on show, straight alpha.
struct ShownPicture {
    int width = 0;               ///< the animation's width in pixels
    int height = 0;              ///< the animation's height in pixels
    std::vector<uint32_t> argb;  ///< 0xAARRGGBB, rows top-down; empty when nothing is on show
};

/// The picture `player` shows now, as described above.
ShownPicture ComposeShownPicture(ucAniGIF& player);

}  // namespace anigif
