// A scripting container reaching the player by dispatch id: arguments arrive
// as Variants and are converted as the container converts them, by-reference
// arguments come back in the parameter's type, and a call the interface does
// not offer is refused.

#include <gtest/gtest.h>

#include <functional>

#include "control/Dispatch.h"
#include "base/AniError.h"
#include "tests/control_face/FacePlayer.h"

namespace anigif::facetest {
namespace {

using anigif::ucAniGIF;
using Kind = ucAniGIF::InvokeKind;
using anigif::platform::Variant;

// The empty list needs a name because Invoke works on the caller's vector, as Let relies on.
Variant Get(Player& p, int32_t dispid) {
    std::vector<Variant> none;
    return p->Invoke(dispid, Kind::PropertyGet, none);
}

// Returns the argument as Invoke left it, not the property's new value, so a test can see whether
// a conversion was written back.
Variant Let(Player& p, int32_t dispid, Variant value) {
    std::vector<Variant> args{std::move(value)};
    p->Invoke(dispid, Kind::PropertyLet, args);
    return args[0];
}

// Gives 0 when the call returns normally. Only AniError is caught; another exception escapes and
// fails the test.
int ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const anigif::AniError& e) {
        return e.number();
    }
    return 0;
}

// Whatever type is assigned, the get must answer with a Long.
TEST(Invoke, LongPropertiesRoundTrip) {
    struct Case {
        int32_t dispid;
        Variant value;
        int32_t read;  // what the get then returns
    };
    // An ignored value leaves the default of a new player, which is 1 for both Stretch and
    // DelayAnimation. Other values are adjusted instead: a delay of 5 is raised to 10, and -3
    // loops are read back as 3. Assigning FrameCount is accepted without an error, yet the empty
    // player still reports 0.
    const Case cases[] = {
        {anigif::kDispStretch, int32_t{0}, 0},
        {anigif::kDispStretch, int32_t{5}, 1},  // out of range: ignored
        {anigif::kDispMinFrameDelay, int16_t{5}, 10},
        {anigif::kDispMinFrameDelay, std::string("120"), 120},
        {anigif::kDispMinFrameDelay, 99.5f, 100},  // halves go to even
        {anigif::kDispLoops, int32_t{-3}, 3},
        {anigif::kDispMirrored, int32_t{2}, 2},
        {anigif::kDispDelayAnimation, true, 1},    // true is -1: out of range, ignored
        {anigif::kDispDelayAnimation, int16_t{3}, 3},
        {anigif::kDispMousePointer, int32_t{11}, 11},
        {anigif::kDispFrameCount, int32_t{7}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.dispid << std::dec << " <- " << c.read);
        // A new player for each case, so that an ignored value is compared with the default and
        // not with what an earlier case left.
        Player p;
        Let(p, c.dispid, c.value);
        const Variant got = Get(p, c.dispid);
        // The kind is asserted first because std::get throws when the Variant holds another type.
        ASSERT_EQ(anigif::platform::KindOf(got), anigif::platform::VarKind::Long);
        EXPECT_EQ(std::get<int32_t>(got), c.read);
    }
}

// Variants are equal only if both type and value match, so an int16_t -3 would not pass for an
// int32_t -3. The Loops argument comes back as -3, although the property then reads 3: what is
// written back is the converted argument, not the stored value.
TEST(Invoke, ByReferenceArgumentsComeBackInTheParametersType) {
    Player p;
    // Loops takes its argument by reference, MinFrameDelay by value.
    EXPECT_TRUE(Let(p, anigif::kDispLoops, int16_t{-3}) == Variant{int32_t{-3}});
    // Passed by value, the argument keeps its int16_t type and its 5, even though the property
    // takes 10.
    EXPECT_TRUE(Let(p, anigif::kDispMinFrameDelay, int16_t{5}) == Variant{int16_t{5}});
    // Enabled is by reference as well, so the number 0 comes back as a Boolean false.
    EXPECT_TRUE(Let(p, anigif::kDispEnabled, int32_t{0}) == Variant{false});
}

TEST(Invoke, EnabledAndThePictureProperties) {
    Player p;
    Let(p, anigif::kDispEnabled, false);
    // The state is checked in the host as well as through the get, since the property must reach
    // both.
    EXPECT_FALSE(p.host.Enabled());
    EXPECT_TRUE(Get(p, anigif::kDispEnabled) == Variant{false});

    const anigif::platform::PicturePtr picture = OnePixelPicture();
    std::vector<Variant> args{picture};
    p->Invoke(anigif::kDispMouseIcon, Kind::PropertySet, args);
    EXPECT_EQ(p.host.MouseIcon(), picture);
    // Comparing picture pointers shows that the get returns the very object that was set.
    EXPECT_TRUE(Get(p, anigif::kDispMouseIcon) == Variant{picture});

    // AnimatedGIF set loads the picture's GIF; get hands back the frame on show.
    EXPECT_TRUE(Get(p, anigif::kDispAnimatedGIF) == Variant{anigif::platform::PicturePtr{}});
    args = {picture};
    p->Invoke(anigif::kDispAnimatedGIF, Kind::PropertySet, args);
    EXPECT_EQ(p->FrameCount(), 1);
    const Variant shown = Get(p, anigif::kDispAnimatedGIF);
    ASSERT_EQ(anigif::platform::KindOf(shown), anigif::platform::VarKind::Picture);
    ASSERT_NE(std::get<anigif::platform::PicturePtr>(shown), nullptr);
    // Pixels are compared here, not pointers, because the get builds its picture from the frame on
    // show.
    EXPECT_EQ(std::get<anigif::platform::PicturePtr>(shown)->Indices(), picture->Indices());
    // The let form with nothing empties the control.
    Let(p, anigif::kDispAnimatedGIF, anigif::platform::Empty{});
    EXPECT_EQ(p->FrameCount(), 0);
}

// The steps share one player and build on each other: the load supplies the frames for the size
// and repaint checks, and the failed file load then has something to empty.
TEST(Invoke, Methods) {
    Player p;
    const std::vector<uint8_t> gif = anigif::support::WriteGif(ThreeFrames());
    std::vector<Variant> args{anigif::platform::ByteArray{0, {static_cast<long>(gif.size())}, gif}};
    EXPECT_TRUE(p->Invoke(anigif::kDispLoadAnimatedGIF_Array, Kind::Method, args) == Variant{true});
    EXPECT_EQ(std::get<int32_t>(Get(p, anigif::kDispFrameCount)), 3);
    // The 12 x 8 screen of the fixture is reported times 15, as 180 and 120.
    EXPECT_EQ(std::get<int32_t>(Get(p, anigif::kDispActualWidth)), 12 * 15);
    EXPECT_EQ(std::get<int32_t>(Get(p, anigif::kDispActualHeight)), 8 * 15);

    // Counted after the load, so that only the repaint asked for by Refresh makes the difference
    // of one.
    const int repaints = p.host.repaintCount();
    std::vector<Variant> none;
    // A method without a result answers with Empty.
    EXPECT_TRUE(p->Invoke(anigif::kDispRefresh, Kind::Method, none) == Variant{anigif::platform::Empty{}});
    EXPECT_EQ(p.host.repaintCount(), repaints + 1);

    // Once every frame is built the bytes are gone, so a missing file empties the control.
    p.FinishBuild();
    args = {std::string("no such file.gif")};
    EXPECT_TRUE(p->Invoke(anigif::kDispLoadAnimatedGIF_File, Kind::Method, args) == Variant{false});
    EXPECT_EQ(p->FrameCount(), 0);

    args = {std::string("http://example.invalid/a.gif")};
    p->Invoke(anigif::kDispLoadAnimatedGIF_Remote, Kind::Method, args);
    // Nothing is fetched here: the call only has to leave one request with the host, carrying the
    // address unchanged and the property name the result belongs to.
    ASSERT_EQ(p.host.asyncRequests().size(), 1u);
    EXPECT_EQ(p.host.asyncRequests()[0].target, "http://example.invalid/a.gif");
    EXPECT_EQ(p.host.asyncRequests()[0].propertyName, "remoteGIF");
}

// Besides the error number, each refusal must leave the player untouched, with Stretch still at
// its default and no change reported to the host.
TEST(Invoke, CallsTheInterfaceDoesNotOfferAreRefused) {
    struct Case {
        const char* what;
        int32_t dispid;
        Kind kind;
        std::size_t args;
        int error;
    };
    // A form of access that is not offered is refused before the value is looked at: the set on
    // Stretch also carries a text, yet gives kErrNotSupported. Only the last case has both an
    // offered form and the right count, so it gets as far as the conversion and fails there with
    // kErrTypeMismatch.
    const Case cases[] = {
        {"unknown id", 0x12345, Kind::PropertyGet, 0, anigif::kErrNotSupported},
        {"an event id", 1, Kind::Method, 0, anigif::kErrNotSupported},
        {"let on a read-only property", anigif::kDispActualWidth, Kind::PropertyLet, 1, anigif::kErrNotSupported},
        {"let on LoopsRemaining", anigif::kDispLoopsRemaining, Kind::PropertyLet, 1, anigif::kErrNotSupported},
        {"set on a Long property", anigif::kDispStretch, Kind::PropertySet, 1, anigif::kErrNotSupported},
        {"a property called as a method", anigif::kDispStretch, Kind::Method, 0, anigif::kErrNotSupported},
        {"a method read as a property", anigif::kDispRefresh, Kind::PropertyGet, 0, anigif::kErrNotSupported},
        {"a get with an argument", anigif::kDispStretch, Kind::PropertyGet, 1, anigif::kErrWrongArgCount},
        {"a let without its value", anigif::kDispStretch, Kind::PropertyLet, 0, anigif::kErrWrongArgCount},
        {"a method without its argument", anigif::kDispLoadAnimatedGIF_File, Kind::Method, 0,
         anigif::kErrWrongArgCount},
        {"a text where a number belongs", anigif::kDispStretch, Kind::PropertyLet, 1, anigif::kErrTypeMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player p;
        // Every argument is the text abc, which no case can turn into a number.
        std::vector<Variant> args(c.args, Variant{std::string("abc")});
        EXPECT_EQ(ErrorOf([&] { p->Invoke(c.dispid, c.kind, args); }), c.error);
        EXPECT_EQ(p->Stretch(), 1);
        EXPECT_TRUE(p.host.changes().empty());
    }
    // The refusal carries the container's text.
    Player p;
    std::vector<Variant> none;
    try {
        p->Invoke(0x12345, Kind::PropertyGet, none);
        // Reached only if Invoke returns without throwing, which must count as a failure.
        FAIL();
    } catch (const anigif::AniError& e) {
        EXPECT_EQ(e.description(), "Object doesn't support this property or method");
    }
}

}  // namespace
}  // namespace anigif::facetest
