// Creation and end of a player: the defaults it starts with and the release of
// everything it owns.

#include "control/TimerRouting.h"
#include "control/ucAniGIF.h"

namespace anigif {

namespace {
constexpr int kDrawStyleDot = 2;                  // dotted outline in a form designer
constexpr uint32_t kColorWindowFrame = 0x80000006;  // system colour: window frame
}  // namespace

// Creating the object is the creation notification: the defaults are in place
// before any host can restore properties into it. A host that delivers
// Initialize again only sets the same defaults once more.
ucAniGIF::ucAniGIF(platform::ControlSite& site) : site_(site) { Initialize(); }

ucAniGIF::~ucAniGIF() { Terminate(); }

void ucAniGIF::Initialize() {
    minFrameDelay = 50;
    stretchMode = kStretchFit;
    delayMode = kDelayBuild;
    site_.SetDrawStyle(kDrawStyleDot);
    site_.SetForeColor(kColorWindowFrame);
}

// Safe to run more than once: the host's terminate notification and the
// destructor both end here, and the second run finds nothing left to free.
void ucAniGIF::Terminate() {
    ClearAnimation();
    FreeThunk();
}

}  // namespace anigif
