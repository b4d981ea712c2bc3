// What a container sees of the player before it creates one: the members of
// its interface with their ids, kinds, parameters and help texts.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "control/Dispatch.h"

namespace anigif {
namespace {

// Parameters written as "name:type:passing", joined by commas; type letters:
// I Integer, L Long, S Single, B Boolean, T String (text), A byte array, P Picture.
std::string Params(const MemberInfo& m) {
    // Builds the compact text that the expected rows are written in: a Boolean parameter Enable
    // passed by reference becomes "Enable:B:ref". A member without parameters gives an empty
    // string, and the comma goes in only once something has been written.
    std::string out;
    for (const ParamInfo& p : m.params) {
        if (!out.empty()) out += ",";
        out += std::string(p.name) + ":";
        // There is no default case: a type added to the enum without a letter here would give a
        // text such as "Enable::ref", which matches no expected row.
        switch (p.type) {
        case ValueType::Integer: out += "I"; break;
        case ValueType::Long: out += "L"; break;
        case ValueType::Single: out += "S"; break;
        case ValueType::Boolean: out += "B"; break;
        case ValueType::String: out += "T"; break;
        case ValueType::ByteArray: out += "A"; break;
        case ValueType::Picture: out += "P"; break;
        // No expected row contains "-", so a parameter left without a type fails the comparison.
        case ValueType::None: out += "-"; break;
        }
        out += p.passing == Passing::ByReference ? ":ref" : ":val";
    }
    return out;
}

// One row holds all that is compared for a member. The name is also the key for the lookup,
// accessors is a set of bits that is 0 for methods and events, and params uses the form that
// Params() writes.
struct Expected {
    const char* name;
    MemberKind kind;
    int32_t dispid;
    ValueType type;
    uint8_t accessors;
    const char* params;
    const char* description;
};

constexpr uint8_t GL = kGet | kLet;
// The third accessor, kSet, assigns an object reference; the rows that use it are the two picture
// properties, AnimatedGIF and MouseIcon.
constexpr uint8_t GLS = kGet | kLet | kSet;
// Short names keep the rows readable. This P is a member kind, while a P inside a params string
// means a picture.
constexpr auto P = MemberKind::Property;
constexpr auto M = MemberKind::Method;
constexpr auto E = MemberKind::Event;
using enum ValueType;

// Containers may bind to the ids directly, so an id must stay with its member. Property ids run
// down from 0x6803000C to 0x68030000 in row order, except Enabled, which has the standard id -514.
// Method ids run up from 0x6003000D, and events use 1 to 7. Parameter names and help texts are
// compared letter for letter, so any change of wording has to be made both here and in the table.
// MinFrameDelay is the one property whose parameter goes by value.
const Expected kExpected[] = {
    {"AnimatedGIF", P, 0x6803000C, Picture, GLS, "aGif:P:ref",
     "Returns/sets a graphic to be displayed in a control"},
    {"Enabled", P, -514, Boolean, GL, "Enable:B:ref",
     "Returns/sets a value that determines whether an object can respond to user-generated events"},
    {"FrameCount", P, 0x6803000B, Long, GL, "nrFrames:L:ref", "Returns the number of frames within the GIF"},
    {"ActualWidth", P, 0x6803000A, Long, kGet, "", "Original width of the overall GIF image"},
    {"ActualHeight", P, 0x68030009, Long, kGet, "", "Original height of the overall GIF image"},
    {"Stretch", P, 0x68030008, Long, GL, "newScale:L:ref",
     "Returns/sets a value that determines whether a graphic resizes to fit the size of an Image control"},
    {"MinFrameDelay", P, 0x68030007, Long, GL, "Delay:L:val",
     "The minimum number of milliseconds a frame will remain before it is replaced."},
    {"Loops", P, 0x68030006, Long, GL, "Count:L:ref",
     "The number of loops that will occur before animation stops. Zero will loop infintely"},
    {"LoopsRemaining", P, 0x68030005, Long, kGet, "",
     "Returns remaining number of loops before animation terminates"},
    {"Mirrored", P, 0x68030004, Long, GL, "MirrorStyle:L:ref", "Mirrors images either horizontally or vertically"},
    {"Action", P, 0x68030003, Long, GL, "Act:L:ref", "Start, Stop and Pause animation"},
    {"DelayAnimation", P, 0x68030002, Long, GL, "Mode:L:ref",
     "During runtime, animation is paused until the first frame is loaded and displayed"},
    {"MouseIcon", P, 0x68030001, Picture, GLS, "MousePic:P:ref", "Sets a custom mouse icon"},
    {"MousePointer", P, 0x68030000, Long, GL, "Pointer:L:ref",
     "Returns/sets the type of mouse pointer displayed when over part of an object"},
    {"LoadAnimatedGIF_File", M, 0x6003000D, Boolean, 0, "FileName:T:val", "Optional method to assign a GIF"},
    {"LoadAnimatedGIF_Remote", M, 0x6003000E, None, 0, "RemotePath:T:val", "Optional method to assign a GIF"},
    {"LoadAnimatedGIF_Array", M, 0x6003000F, Boolean, 0, "Bytes:A:ref", "Optional method to assign a GIF"},
    {"Refresh", M, 0x60030010, None, 0, "", "Forces a complete repaint of a object"},
    {"Click", E, 1, None, 0, "", "Occurs when the user presses and then releases a mouse button over an object"},
    {"MouseDown", E, 2, None, 0, "Button:I:ref,Shift:I:ref,x:S:ref,Y:S:ref",
     "Occurs when the user presses the mouse button while an object has the focus"},
    {"MouseUp", E, 3, None, 0, "Button:I:ref,Shift:I:ref,x:S:ref,Y:S:ref",
     "Occurs when the user releases the mouse button while an object has the focus"},
    {"MouseMove", E, 4, None, 0, "Button:I:ref,Shift:I:ref,x:S:ref,Y:S:ref", "Occurs when the user moves the mouse"},
    {"LoopsEnded", E, 5, None, 0, "", "Informs user that animation has terminated due to loop requirement met"},
    {"RemoteLoadComplete", E, 6, None, 0, "gifWidth:S:val,gifHeight:S:val,Cancel:B:ref",
     "Event that occurs when a remotely loaded GIF has been validated"},
    {"RemoteLoadFailure", E, 7, None, 0, "", "Event that occurs when a remotely loaded GIF failed to be read"},
};

// Checks each row in one direction, from the expected list to the table; a member the table has in
// excess is left to the next test.
TEST(DispatchTable, EveryMemberAsContainersSeeIt) {
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(e.name);
        // The second argument picks the interface to search: true for events, false for properties
        // and methods.
        const MemberInfo* m = FindMember(e.name, e.kind == E);
        // The lines below dereference m, so a missing member has to end the test here.
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->kind, e.kind);
        EXPECT_EQ(m->dispid, e.dispid);
        EXPECT_EQ(m->type, e.type);
        EXPECT_EQ(m->accessors, e.accessors);
        EXPECT_EQ(Params(*m), e.params);
        EXPECT_EQ(m->description, e.description);
        // Compares addresses, not contents: the search by id has to arrive at the very entry that
        // the search by name found, which also shows up two members of one interface sharing an
        // id.
        EXPECT_EQ(FindMember(e.dispid, e.kind == E), m) << "lookup by id";
    }
}

// Completes the check above from the other side: the two sets of names must be equal, so an extra
// entry in the table fails even though no row looks for it.
TEST(DispatchTable, HoldsNothingElse) {
    std::set<std::string> expected, actual;
    for (const Expected& e : kExpected) expected.insert(e.name);
    // The second part of the insert result is false for a name already present. Without this check
    // a duplicate would vanish in the set and the final comparison would still pass.
    for (const MemberInfo& m : DispatchTable()) EXPECT_TRUE(actual.insert(std::string(m.name)).second) << m.name;
    EXPECT_EQ(actual, expected);
}

TEST(DispatchTable, NamesBindWithoutRegardToCase) {
    EXPECT_EQ(FindMember("mirrored"), FindMember("Mirrored"));
    // A name in capitals has to lead to the same id that the code uses as a constant.
    EXPECT_EQ(FindMember("LOADANIMATEDGIF_ARRAY")->dispid, kDispLoadAnimatedGIF_Array);
    // Events live on their own interface: ids 1..7 and their names are not properties.
    EXPECT_EQ(FindMember("Click"), nullptr);
    // With the second argument left out, the search covers properties and methods, where id 1 is
    // not used; Click has it on the event side. The next line tries the reverse, a property name
    // among the events, and the last an id that belongs to no member.
    EXPECT_EQ(FindMember(1), nullptr);
    EXPECT_EQ(FindMember("Stretch", true), nullptr);
    EXPECT_EQ(FindMember(0x12345678), nullptr);
}

// A container may read the table at compile time.
static_assert(DispatchTable().size() > 0 && DispatchTable()[0].dispid == kDispAnimatedGIF);

}  // namespace
}  // namespace anigif
