// Saving the player's settings and GIF bytes in a property bag, and restoring
// them: which keys are written with which value kinds, the order and defaults
// of the restore, and what a damaged bag does.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/AniError.h"
#include "tests/control_face/FacePlayer.h"

namespace anigif::facetest {
namespace {

using anigif::platform::PropertyBag;
using anigif::platform::VarKind;
using anigif::platform::Variant;

std::vector<std::string> Keys(const PropertyBag& bag) {
    std::vector<std::string> keys;
    for (const auto& [name, value] : bag.Items()) keys.push_back(name);
    return keys;
}

// Stores the value whatever it is: the default it is written with is a text
// no test value equals.
void Put(PropertyBag& bag, const std::string& key, const Variant& value) {
    bag.WriteProperty(key, value, std::string("\x7f unset"));
}

anigif::platform::ByteArray Array(const std::vector<uint8_t>& bytes) { return anigif::support::ArrayOf(bytes); }

TEST(Save, DefaultsStoreTheBytesOnly) {
    Player p;
    PropertyBag bag;
    p->WriteProperties(bag);
    EXPECT_EQ(Keys(bag), std::vector<std::string>{"GIF"});
}

TEST(Save, EachChangedSettingUnderItsKeyAndKind) {
    const anigif::platform::PicturePtr icon = OnePixelPicture();
    ASSERT_NE(icon, nullptr);
    struct Case {
        const char* key;
        std::function<void(anigif::ucAniGIF&)> change;
        Variant stored;  // value and kind
    };
    const Case cases[] = {
        {"Delay", [](auto& g) { g.SetMinFrameDelay(120); }, int16_t{120}},
        {"Stretch", [](auto& g) { g.SetStretch(0); }, int32_t{0}},
        {"Loops", [](auto& g) { g.SetLoops(-4); }, int32_t{4}},
        {"DelayLoad", [](auto& g) { g.SetDelayAnimation(2); }, int32_t{2}},
        {"Mirror", [](auto& g) { g.SetMirrored(3); }, int32_t{3}},
        {"MouseIcon", [&](auto& g) { g.SetMouseIcon(icon); }, icon},
        {"MousePointer", [](auto& g) { g.SetMousePointer(11); }, int16_t{11}},
        {"Enabled", [](auto& g) { g.SetEnabled(false); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Player p;
        c.change(*p);
        PropertyBag bag;
        p->WriteProperties(bag);
        ASSERT_EQ(Keys(bag), (std::vector<std::string>{"GIF", c.key}));
        const Variant& v = bag.Items()[1].second;
        EXPECT_EQ(anigif::platform::KindOf(v), anigif::platform::KindOf(c.stored));
        EXPECT_TRUE(v == c.stored);
    }
}

TEST(Save, AllNineKeysInTheirOrder) {
    Player p(false);
    ASSERT_TRUE(p.Load(anigif::support::WriteGif(ThreeFrames())));
    p->SetMinFrameDelay(70);
    p->SetStretch(2);
    p->SetLoops(9);
    p->SetDelayAnimation(0);
    p->SetMirrored(1);
    p->SetMouseIcon(OnePixelPicture());
    p->SetMousePointer(2);
    p->SetEnabled(false);
    PropertyBag bag;
    p->WriteProperties(bag);
    EXPECT_EQ(Keys(bag), (std::vector<std::string>{"GIF", "Delay", "Stretch", "Loops", "DelayLoad", "Mirror",
                                                   "MouseIcon", "MousePointer", "Enabled"}));
}

TEST(Save, DesignTimeKeepsTheBytesFromIndexOne) {
    const std::vector<uint8_t> gif = anigif::support::WriteGif(ThreeFrames());
    Player p(false);
    ASSERT_TRUE(p.Load(gif));
    PropertyBag bag;
    p->WriteProperties(bag);
    const Variant saved = bag.ReadProperty("GIF", anigif::platform::Empty{});
    ASSERT_EQ(anigif::platform::KindOf(saved), VarKind::Bytes);
    EXPECT_EQ(std::get<anigif::platform::ByteArray>(saved), Array(gif));
}

// Between the two build passes the player marks the pending work in its mirror
// member; a save in that window writes the style alone.
TEST(Save, MirrorDuringThePendingBuildIsTheStyle) {
    Player p;
    p->SetMirrored(1);
    ASSERT_TRUE(p.Load(anigif::support::WriteGif(ThreeFrames())));
    ASSERT_TRUE(anigif::ucAniGIFTestPeer::HasPendingBuild(*p));
    PropertyBag bag;
    p->WriteProperties(bag);
    EXPECT_TRUE(bag.ReadProperty("Mirror", anigif::platform::Empty{}) == Variant{int32_t{1}});
}

// A design-time save restored into a run-time player, through the bag's bytes.
TEST(Restore, RoundTripThroughTheBagsContents) {
    const std::vector<uint8_t> gif = anigif::support::WriteGif(ThreeFrames());
    PropertyBag saved;
    {
        Player designer(false);
        ASSERT_TRUE(designer.Load(gif));
        designer->SetMinFrameDelay(150);
        designer->SetStretch(0);
        designer->SetMirrored(2);
        designer->SetLoops(5);
        designer->WriteProperties(saved);
    }
    Player p;
    p->ReadProperties(PropertyBag::FromContents(saved.Contents()));
    EXPECT_EQ(p->FrameCount(), 3);
    EXPECT_EQ(p->MinFrameDelay(), 150);
    EXPECT_EQ(p->Stretch(), 0);
    EXPECT_EQ(p->Loops(), 5);
    p.FinishBuild();
    EXPECT_EQ(p->Mirrored(), 2);
    // Mirrored top to bottom: frame 2 (top 1, height 3 in an 8-high image) moves to top 4.
    EXPECT_EQ(anigif::ucAniGIFTestPeer::Frames(*p)(2).top, 4);
}

// Keys the bag does not hold read as their defaults; "GIF" and "Delay" default
// to what the player holds.
TEST(Restore, MissingKeysReadAsTheirDefaults) {
    Player p(false);
    ASSERT_TRUE(p.Load(anigif::support::WriteGif(ThreeFrames())));
    p->SetMinFrameDelay(200);
    p->SetStretch(0);
    p->SetDelayAnimation(3);
    p->SetMirrored(1);
    p->SetEnabled(false);
    p->SetMousePointer(5);
    p->SetLoops(8);
    p->ReadProperties(PropertyBag{});
    EXPECT_EQ(p->FrameCount(), 3) << "the kept bytes are loaded again";
    EXPECT_EQ(p->MinFrameDelay(), 200);
    EXPECT_EQ(p->Stretch(), 1);
    EXPECT_EQ(p->DelayAnimation(), 1);
    EXPECT_EQ(p->Mirrored(), 0);
    EXPECT_TRUE(p->Enabled());
    EXPECT_EQ(p->MousePointer(), 0);
    EXPECT_EQ(p->Loops(), 3) << "the stream's own count";
}

TEST(Restore, ValuesAsStored) {
    struct Case {
        const char* key;
        Variant stored;
        std::function<int32_t(anigif::ucAniGIF&)> read;
        int32_t expected;
    };
    const Case cases[] = {
        {"Delay", int16_t{5}, [](auto& g) { return g.MinFrameDelay(); }, 5},  // the setter would make it 10
        {"Stretch", int32_t{7}, [](auto& g) { return g.Stretch(); }, 7},  // no range check
        {"DelayLoad", int32_t{-1}, [](auto& g) { return g.DelayAnimation(); }, 1},
        {"DelayLoad", int32_t{0}, [](auto& g) { return g.DelayAnimation(); }, 0},
        {"Mirror", int32_t{3}, [](auto& g) { return g.Mirrored(); }, 3},
        // Other values would collide with the player's own bits; they are not taken.
        {"Mirror", int32_t{0x21}, [](auto& g) { return g.Mirrored(); }, 0},
        {"Mirror", int32_t{-1}, [](auto& g) { return g.Mirrored(); }, 0},
        {"MousePointer", int16_t{99}, [](auto& g) { return g.MousePointer(); }, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.expected);
        Player p;
        PropertyBag bag;
        Put(bag, c.key, c.stored);
        p->ReadProperties(bag);
        EXPECT_EQ(c.read(*p), c.expected);
    }
}

// The stream carries a loop count of 3 (ThreeFrames).
TEST(Restore, SavedLoopsReplaceTheStreamsCountOnlyWhenStored) {
    const std::vector<uint8_t> gif = anigif::support::WriteGif(ThreeFrames());
    for (const int32_t saved : {0, 1, 5}) {
        SCOPED_TRACE(saved);
        PropertyBag bag;
        {
            Player designer(false);
            ASSERT_TRUE(designer.Load(gif));
            ASSERT_EQ(designer->Loops(), 3);
            designer->SetLoops(saved);
            designer->WriteProperties(bag);
        }
        EXPECT_EQ(bag.Has("Loops"), saved != 0);
        Player p;
        p->ReadProperties(bag);
        EXPECT_EQ(p->Loops(), saved == 0 ? 3 : saved);
    }
}

TEST(Restore, AFailedLoadLeavesLoopsUnread) {
    PropertyBag bag;
    Put(bag, "GIF", Array({'G', 'I', 'F', '8', '9', 'a', 0, 0}));
    Put(bag, "Loops", std::string("not a number"));
    Player p;
    EXPECT_NO_THROW(p->ReadProperties(bag));
    EXPECT_EQ(p->FrameCount(), 0);
    EXPECT_EQ(p->Loops(), 0);
    EXPECT_TRUE(anigif::ucAniGIFTestPeer::SourceBytes(*p).Empty());
}

// The keys are read in a fixed order and nothing handles a value of the wrong
// kind: it raises to the host, the keys before it have been applied and the
// keys after it have not been read.
TEST(Restore, WrongKindRaisesToTheHostAndStopsTheRestore) {
    const anigif::platform::PicturePtr icon = OnePixelPicture();
    ASSERT_NE(icon, nullptr);
    const std::vector<uint8_t> gif = anigif::support::WriteGif(ThreeFrames());
    struct Key {
        const char* name;
        Variant good;
        Variant wrong;
        std::function<bool(Player&)> applied;
    };
    const std::vector<Key> order = {
        {"GIF", Array(gif), int32_t{5}, [](Player& p) { return !anigif::ucAniGIFTestPeer::SourceBytes(*p).Empty(); }},
        {"Delay", int16_t{5}, std::string("abc"), [](Player& p) { return p->MinFrameDelay() == 5; }},
        {"Stretch", int32_t{0}, Array({1, 2}), [](Player& p) { return p->Stretch() == 0; }},
        {"DelayLoad", int32_t{2}, std::string("x"), [](Player& p) { return p->DelayAnimation() == 2; }},
        {"Mirror", int32_t{1}, icon, [](Player& p) { return p->Mirrored() == 1; }},
        {"Enabled", false, Array({1}), [](Player& p) { return !p.host.Enabled(); }},
        {"MouseIcon", icon, int32_t{3}, [&](Player& p) { return p.host.MouseIcon() == icon; }},
        {"MousePointer", int16_t{11}, std::string("arrow"), [](Player& p) { return p.host.MousePointer() == 11; }},
        {"Loops", int32_t{7}, std::string("many"), [](Player& p) { return p->Loops() == 7; }},
    };
    for (std::size_t bad = 0; bad < order.size(); ++bad) {
        SCOPED_TRACE(order[bad].name);
        PropertyBag bag;
        for (std::size_t i = 0; i < order.size(); ++i)
            Put(bag, order[i].name, i == bad ? order[bad].wrong : order[i].good);
        Player p(false);  // design time: the bytes stay, so their arrival can be seen
        try {
            p->ReadProperties(bag);
            ADD_FAILURE() << "no error reached the host";
        } catch (const anigif::AniError& e) {
            EXPECT_EQ(e.number(), anigif::kErrTypeMismatch);
        }
        for (std::size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(order[i].applied(p), i < bad) << order[i].name;
        // The load sits between "MousePointer" and "Loops".
        EXPECT_EQ(p->FrameCount() != 0, bad == order.size() - 1);
    }
}

TEST(Restore, AHostRefusalAlsoReachesTheHost) {
    PropertyBag bag;
    Put(bag, "MousePointer", int16_t{200});
    Player p;
    EXPECT_THROW(p->ReadProperties(bag), anigif::AniError);
}

}  // namespace
}  // namespace anigif::facetest
