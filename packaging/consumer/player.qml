// Plays the GIF at `gif` (beside this file, unless a host sets it) in a window
// of the animation's own size, mirrored left to right; a click pauses and
// resumes it, and when its loops are used up it stays on the last frame.
import QtQuick
import AniGif

Window {
    id: window
    property url gif: "conics.gif"
    width: Math.max(player.implicitWidth, 1)
    height: Math.max(player.implicitHeight, 1)
    visible: true
    title: "frame " + player.currentFrame + " of " + player.frameCount + (player.paused ? ", paused" : "")

    AnimatedGif {
        id: player
        anchors.fill: parent
        source: window.gif
        stretch: AnimatedGif.Fit
        mirrored: AnimatedGif.MirrorLeftRight
        onError: (reason) => console.warn(reason)
        onFinished: jumpToFrame(frameCount)
        onClicked: paused = !paused
    }
}
