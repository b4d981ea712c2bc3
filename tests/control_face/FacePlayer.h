#pragma once
// One player in the headless host, and the fixture animations the face tests share.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "control/ucAniGIF.h"
#include "control/ucAniGIFTestPeer.h"
#include "platform/headless/HeadlessHost.h"
#include "tests/support/GifWriter.h"
#include "tests/support/HostedPlayer.h"
#include "tests/support/GiflibDecode.h"

namespace anigif::facetest {

// The player, with a look at the load path's scratch buffers (members it
// shares with the GIF layer).
class PeekGif : public anigif::ucAniGIF {
public:
    using ucAniGIF::ucAniGIF;
    struct Scratch {
        std::vector<uint8_t> streamBuffer;
        std::vector<int32_t> powersOfTwo;
        std::vector<std::pair<int32_t, int32_t>> spans;  // length, start
        bool operator==(const Scratch&) const = default;
    };
    Scratch LoaderScratch() const {
        using Peer = anigif::ucAniGIFTestPeer;
        Scratch s{Peer::StreamBuffer(*this).Vector(), Peer::PowersOfTwo(*this).Vector(), {}};
        for (const anigif::FrameSpan& span : Peer::FrameSpans(*this).Vector()) s.spans.emplace_back(span.length, span.start);
        return s;
    }
};

struct Player : anigif::support::HostedPlayer<PeekGif> {
    explicit Player(bool runTime = true, int width = 64, int height = 64) : HostedPlayer(width, height, runTime) {}
    // Runs the clock until the deferred second build pass has run.
    void FinishBuild() {
        for (int i = 0; i < 10 && anigif::ucAniGIFTestPeer::HasPendingBuild(*player); ++i) host.form().advance(20);
        ASSERT_FALSE(anigif::ucAniGIFTestPeer::HasPendingBuild(*player));
    }
    anigif::ucAniGIF& operator*() { return *player; }
    anigif::ucAniGIF* operator->() { return player.get(); }
};

// Three frames of a 12 x 8 animation with a loop count of 3:
//   1  the whole image, global table of 8 colours, opaque
//   2  5 x 3 at (2, 1), a local table of 4 colours, transparent index 2
//   3  4 x 4 at (7, 4), the global table, transparent index 5, disposal 2
// Frames 2 and 3 are smaller than the tallest frame, so they sit in the top
// rows of their strip columns.
inline anigif::support::GifPlan ThreeFrames() {
    anigif::support::GifPlan g;
    g.screenWidth = 12;
    g.screenHeight = 8;
    g.globalTable = anigif::support::Table(8, 0x102030);
    g.loops = 3;
    anigif::support::FramePlan f1;
    f1.width = 12;
    f1.height = 8;
    f1.delayCs = 10;
    f1.indices = anigif::support::Pattern(12, 8, 8, 0);
    anigif::support::FramePlan f2;
    f2.left = 2;
    f2.top = 1;
    f2.width = 5;
    f2.height = 3;
    f2.delayCs = 10;
    f2.indices = anigif::support::Pattern(5, 3, 4, 1);
    f2.localTable = anigif::support::Table(4, 0x405060);
    f2.transIndex = 2;
    f2.disposal = 1;
    anigif::support::FramePlan f3;
    f3.left = 7;
    f3.top = 4;
    f3.width = 4;
    f3.height = 4;
    f3.delayCs = 10;
    f3.indices = anigif::support::Pattern(4, 4, 8, 5);
    f3.transIndex = 5;
    f3.disposal = 2;
    g.frames = {f1, f2, f3};
    return g;
}

// A one-frame, one-pixel GIF: the smallest picture for the picture-valued properties.
inline std::vector<uint8_t> OnePixelGif() {
    anigif::support::GifPlan g;
    g.screenWidth = 1;
    g.screenHeight = 1;
    g.globalTable = {0xFF0000, 0x0000FF};
    anigif::support::FramePlan f;
    f.width = 1;
    f.height = 1;
    f.indices = {1};
    f.gce = false;
    g.frames = {f};
    return anigif::support::WriteGif(g);
}

inline anigif::platform::PicturePtr OnePixelPicture() {
    const std::vector<uint8_t> bytes = OnePixelGif();
    return anigif::platform::LoadPictureFromBytes(bytes.data(), bytes.size());
}

}  // namespace anigif::facetest
