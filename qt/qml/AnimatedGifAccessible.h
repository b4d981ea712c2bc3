#pragma once
// AnimatedGif as assistive technology sees it: an animation with a name and
// a description of its state (qt/AnimationAccessibility.h has the words).

namespace anigif {

class AniGifItem;

// Makes the item answer as an animation and announces its changes while
// assistive technology listens; once, from the item's constructor.
void SetUpItemAccessibility(AniGifItem& item);

}  // namespace anigif
