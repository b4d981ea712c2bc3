// The accessors that pass through to the host control object, and the click,
// mouse and hit-test handlers.

#include <gtest/gtest.h>

#include <utility>

#include "tests/control_face/FacePlayer.h"

namespace anigif::facetest {
namespace {

// Sets values through the control's public accessors and calls its input handlers, then reads the
// outcome from two sides: the control's getters, and the host's record of change notices and
// raised events. Looking at both tells a value that was taken silently from one that was also
// reported. Every test, and every row of the table-driven ones, starts with a fresh Player, so
// defaults hold and the host's records are empty at the start. Only the tests of size and frame
// count load an animation.
TEST(FreshPlayer, ReportsItsDefaults) {
    Player p;
    EXPECT_EQ(p->Stretch(), 1);
    EXPECT_EQ(p->MinFrameDelay(), 50);
    EXPECT_EQ(p->DelayAnimation(), 1);
    EXPECT_EQ(p->Mirrored(), 0);
    EXPECT_EQ(p->Loops(), 0);
    EXPECT_EQ(p->Action(), 0);
    EXPECT_EQ(p->FrameCount(), 0);
    EXPECT_EQ(p->LoopsRemaining(), -1);
    EXPECT_EQ(p->ActualWidth(), 0);
    EXPECT_EQ(p->ActualHeight(), 0);
    EXPECT_EQ(p->AnimatedGIF(), nullptr);
    EXPECT_TRUE(p->Enabled());
    EXPECT_EQ(p->MousePointer(), 0);
    EXPECT_EQ(p->MouseIcon(), nullptr);
}

// The image is 12 x 8 pixels; at 15 twips per pixel the getters give 180 and 120. The frame count
// is a plain number and is not scaled.
TEST(Accessors, SizeIsReportedInContainerUnits) {
    Player p;
    ASSERT_TRUE(p.Load(anigif::support::WriteGif(ThreeFrames())));
    EXPECT_EQ(p->ActualWidth(), 12 * anigif::platform::kTwipsPerPixel);
    EXPECT_EQ(p->ActualHeight(), 8 * anigif::platform::kTwipsPerPixel);
    EXPECT_EQ(p->FrameCount(), 3);
}

// The setter accepts the call but changes nothing and sends no change notice. It is tried both
// empty, where the count stays 0, and loaded, where it stays 3.
TEST(Accessors, FrameCountCannotBeAssigned) {
    Player p;
    p->SetFrameCount(7);
    EXPECT_EQ(p->FrameCount(), 0);
    ASSERT_TRUE(p.Load(anigif::support::WriteGif(ThreeFrames())));
    p->SetFrameCount(7);
    EXPECT_EQ(p->FrameCount(), 3);
    EXPECT_TRUE(p.host.changes().empty());
}

TEST(Accessors, EnabledGoesToTheHostAndIsReported) {
    Player p;
    p->SetEnabled(false);
    EXPECT_FALSE(p.host.Enabled());
    EXPECT_FALSE(p->Enabled());
    EXPECT_EQ(p.host.changes(), std::vector<std::string>{"Enabled"});
}

// The two directions differ: setting a picture keeps pointer 99, while clearing it also resets the
// pointer to 0. That reset is silent, as are direct pointer changes, so the host records just the
// two MouseIcon notices.
TEST(Accessors, MouseIconOfNothingPutsTheDefaultPointerBack) {
    Player p;
    const anigif::platform::PicturePtr icon = OnePixelPicture();
    ASSERT_NE(icon, nullptr);
    p->SetMousePointer(99);
    p->SetMouseIcon(icon);
    EXPECT_EQ(p->MouseIcon(), icon);
    EXPECT_EQ(p->MousePointer(), 99) << "a picture leaves the pointer as it is";
    p->SetMouseIcon(nullptr);
    EXPECT_EQ(p->MouseIcon(), nullptr);
    EXPECT_EQ(p->MousePointer(), 0);
    EXPECT_EQ(p.host.changes(), (std::vector<std::string>{"MouseIcon", "MouseIcon"}));
}

// Starting from 11 tells a dropped value apart from both the default 0 and a value cut to 16 bits:
// 65536 + 3 would become 3 if it were narrowed without a range check. The value -1 fits 16 bits
// and still leaves 11 in place.
TEST(Accessors, MousePointerDropsWhatTheHostOrSixteenBitsCannotTake) {
    struct Case {
        int32_t value;
        int16_t expected;  // after the pointer was 11
    };
    const Case cases[] = {
        {3, 3},
        {99, 99},
        {200, 11},     // a code the host refuses
        {70000, 11},   // does not fit 16 bits
        {65536 + 3, 11},
        {-1, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Player p;
        p->SetMousePointer(11);
        // A refusal by the host must not reach the caller as an exception; the old pointer simply
        // stays.
        EXPECT_NO_THROW(p->SetMousePointer(c.value));
        EXPECT_EQ(p->MousePointer(), c.expected);
        EXPECT_TRUE(p.host.changes().empty());
    }
}

TEST(Handlers, ClickRaisesClick) {
    Player p;
    p->Click();
    ASSERT_EQ(p.host.events().size(), 1u);
    EXPECT_EQ(p.host.events()[0].id, anigif::platform::kEvClick);
}

TEST(Handlers, MousePositionsAreWholeContainerUnitsRoundedDown) {
    // Pixels in, twips (15 per pixel) out, rounded towards minus infinity.
    struct Case {
        float x, y;                  // pixels
        float reportedX, reportedY;  // twips
    };
    // The halves tell floor from its neighbours: 7.5 would round to 8, and -0.5 would truncate to
    // 0 instead of giving -1. Whole results such as -30 must stay as they are, and 100.25 px is
    // 1503.75 twips, reported as 1503.
    const Case cases[] = {
        {0.5f, -1.0f / 30.0f, 7.0f, -1.0f},  // 7.5 and -0.5
        {-0.5f, 1.0f / 30.0f, -8.0f, 0.0f},  // -7.5 and 0.5
        {2.0f, -2.0f, 30.0f, -30.0f},
        {0.0f, 100.25f, 0.0f, 1503.0f},
    };
    using Handler = void (anigif::ucAniGIF::*)(int16_t, int16_t, float, float);
    // The three handlers share one signature, so member pointers let the same positions run
    // through each, with just the expected event id differing.
    const std::pair<Handler, int> handlers[] = {
        {&anigif::ucAniGIF::MouseDown, anigif::platform::kEvMouseDown},
        {&anigif::ucAniGIF::MouseMove, anigif::platform::kEvMouseMove},
        {&anigif::ucAniGIF::MouseUp, anigif::platform::kEvMouseUp},
    };
    for (const auto& [handler, eventId] : handlers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "event " << eventId << " at " << c.x << ", " << c.y << " px");
            // A new player for each position keeps the event list at exactly one entry.
            Player p;
            ((*p).*handler)(2, 1, c.x, c.y);
            ASSERT_EQ(p.host.events().size(), 1u);
            const auto& e = p.host.events()[0];
            EXPECT_EQ(e.id, eventId);
            // Button and Shift get different values, 2 and 1, so swapped arguments would show.
            EXPECT_EQ(e.args.Button, 2);
            EXPECT_EQ(e.args.Shift, 1);
            EXPECT_EQ(e.args.x, c.reportedX);
            EXPECT_EQ(e.args.Y, c.reportedY);
        }
    }
}

// Negative and far-off points give the same answer as the origin, so the result does not depend on
// the control's bounds.
TEST(Handlers, HitTestClaimsEveryPoint) {
    Player p;
    for (const auto& [x, y] : {std::pair{0.f, 0.f}, {-5.f, 3.f}, {1e6f, -1e6f}}) EXPECT_EQ(p->HitTest(x, y), 3);
}

}  // namespace
}  // namespace anigif::facetest
