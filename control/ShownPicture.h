#pragma once
/// @file
/// The picture a player shows, as straight-alpha pixels, for hosts that hand it
/// on (a Qt widget's currentImage(), a QML item's): at the animation's own size,
/// mirrored as the player mirrors it, not scaled.
///
/// Alpha is 0 where the player leaves its host's background showing and 255
/// where it paints; colours are the frames' own. The picture is composed from
/// the frames the player holds, by the same rules its paints follow: each loop
/// starts on an empty picture, a frame draws its opaque pixels over what is
/// there, disposal 2 empties the frame's rectangle before the next frame and
/// disposal 3 puts back what was there before it. A player that composes
/// without a mask shows places no frame has painted as black, and so does this.
/// Colour indices past the end of a frame's table are black.
///
/// The cost is one pass over frames 1..n for frame n of a composed animation,
/// and one frame for the rest; nothing of the player changes.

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

/// The picture `player` shows now, composed as described above.
ShownPicture ComposeShownPicture(const ucAniGIF& player);

}  // namespace anigif
