#pragma once
/// @file
/// The player's commands and modes as Qt enums, declared once for every Qt
/// face of the player: AniGifWidget takes them in as its own members
/// (anigif::AniGifWidget::Fit) and the QML element AnimatedGif as its
/// enums (AnimatedGif.Fit). Each value is the player's own code.

#include <QObject>

#include "control/ucAniGIF.h"

namespace anigif::AniGif {
Q_NAMESPACE

/// Commands written to `action`; reading it gives Stop (stopped), Play or Pause.
enum Action {
    Stop = kActionStop,            ///< stop and show frame 1
    Play = kActionPlay,            ///< play from the frame on show
    Pause = kActionPause,          ///< stay on the frame on show
    StepForward = kActionStep,     ///< show the next frame and stay paused
    Restart = kActionRestart,      ///< play from frame 1
};
Q_ENUM_NS(Action)

/// How the picture fits the widget or the item.
enum Stretch {
    Clip = kStretchClip,            ///< image size; a smaller face cuts it
    Fit = kStretchFit,              ///< scaled to fit, proportions kept (the default)
    Fill = kStretchFill,            ///< scaled to the face on each axis
    ShrinkToFit = kStretchShrink,   ///< as Fit, but never larger than the image
    ActualSize = kStretchActual,    ///< the image's own size
};
Q_ENUM_NS(Stretch)

/// How the picture is mirrored.
enum Mirrored {
    NotMirrored = kMirrorNone,            ///< as stored (the default)
    MirrorLeftRight = kMirrorHorizontal,  ///< left and right swapped
    MirrorTopBottom = kMirrorVertical,    ///< top and bottom swapped
    MirrorBoth = kMirrorBoth,             ///< both (a half turn)
};
Q_ENUM_NS(Mirrored)

/// When frames 2..n are built and whether playback then starts.
enum DelayAnimation {
    BuildAllThenPlay = kDelayOff,            ///< every frame at the load, then play
    FirstFrameThenPlay = kDelayBuild,        ///< frame 1 at once, the rest 20 ms later, then play (the default)
    FirstFrameThenStop = kDelayHold,         ///< as FirstFrameThenPlay, but stay stopped until played
    FirstFrameThenStopToo = kDelayBuildHold, ///< the same as FirstFrameThenStop
};
Q_ENUM_NS(DelayAnimation)

}  // namespace anigif::AniGif
