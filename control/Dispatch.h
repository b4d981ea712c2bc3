#pragma once
/// @file
/// The player's outward face as a scripting container sees it: every property,
/// method and event with its dispatch id, type, accessors, parameters and help
/// text. A container binds names to ids with this table and reaches the control
/// by id through ucAniGIF::Invoke(); the events are the ids the control passes to
/// platform::ControlSite::RaiseEvent(). The codes, units and defaults of the
/// properties are listed on the @ref properties page.
///
/// The table is plain constexpr data so that a container (or a test) can read it
/// without a control instance, even at compile time.

#include <cstdint>
#include <span>
#include <string_view>

namespace anigif {

/// Dispatch ids of the default interface. Invoke raises kErrNotSupported for
/// an id it does not know and kErrWrongArgCount for a wrong number of arguments.
enum DispId : int32_t {
    kDispAnimatedGIF = 0x6803000C,             ///< property AnimatedGIF
    kDispEnabled = -514,                       ///< property Enabled: the standard id every container knows
    kDispFrameCount = 0x6803000B,              ///< property FrameCount
    kDispActualWidth = 0x6803000A,             ///< property ActualWidth
    kDispActualHeight = 0x68030009,            ///< property ActualHeight
    kDispStretch = 0x68030008,                 ///< property Stretch
    kDispMinFrameDelay = 0x68030007,           ///< property MinFrameDelay
    kDispLoops = 0x68030006,                   ///< property Loops
    kDispLoopsRemaining = 0x68030005,          ///< property LoopsRemaining
    kDispMirrored = 0x68030004,                ///< property Mirrored
    kDispAction = 0x68030003,                  ///< property Action
    kDispDelayAnimation = 0x68030002,          ///< property DelayAnimation
    kDispMouseIcon = 0x68030001,               ///< property MouseIcon
    kDispMousePointer = 0x68030000,            ///< property MousePointer
    kDispLoadAnimatedGIF_File = 0x6003000D,    ///< method LoadAnimatedGIF_File
    kDispLoadAnimatedGIF_Remote = 0x6003000E,  ///< method LoadAnimatedGIF_Remote
    kDispLoadAnimatedGIF_Array = 0x6003000F,   ///< method LoadAnimatedGIF_Array
    kDispRefresh = 0x60030010,                 ///< method Refresh
};

/// Properties and methods live on the default interface, events on the source
/// interface; the two number their members independently.
enum class MemberKind : uint8_t {
    Property,  ///< on the default interface, with accessors
    Method,    ///< on the default interface, called
    Event,     ///< on the source interface; the id is the event number
};

/// Value types in the container's vocabulary.
enum class ValueType : uint8_t {
    None,       ///< no value (a method without result, an event)
    Integer,    ///< 16-bit signed
    Long,       ///< 32-bit signed
    Single,     ///< 32-bit float
    Boolean,    ///< true or false
    String,     ///< text
    ByteArray,  ///< an array of bytes
    Picture,    ///< a picture object, or nothing
};

/// Property accessors, combined as bits.
enum Accessor : uint8_t {
    kGet = 1,  ///< reads
    kLet = 2,  ///< assigns a value
    kSet = 4,  ///< assigns an object reference
};

/// How an argument is passed.
enum class Passing : uint8_t {
    ByValue,      ///< a copy
    ByReference,  ///< the caller's variable, which the callee may change
};

/// One parameter of a member.
struct ParamInfo {
    std::string_view name;  ///< as containers see it
    ValueType type;         ///< its type
    Passing passing;        ///< by value or by reference
};

/// One row of the dispatch table.
struct MemberInfo {
    int32_t dispid;                     ///< DispId, or the event number
    std::string_view name;              ///< as containers bind it
    MemberKind kind;                    ///< property, method or event
    ValueType type;                     ///< property type, method result (None: no result), None for events
    uint8_t accessors;                  ///< properties only: Accessor bits
    std::span<const ParamInfo> params;  ///< a property's let/set value argument; a method's or event's parameters
    std::string_view description;       ///< the help text
};

/// @cond
// The parameter lists the dispatch table points at, one per distinct list.
namespace dispatch_params {
using enum ValueType;
using enum Passing;
inline constexpr ParamInfo aGif[] = {{"aGif", Picture, ByReference}};
inline constexpr ParamInfo Enable[] = {{"Enable", Boolean, ByReference}};
inline constexpr ParamInfo nrFrames[] = {{"nrFrames", Long, ByReference}};
inline constexpr ParamInfo newScale[] = {{"newScale", Long, ByReference}};
inline constexpr ParamInfo Delay[] = {{"Delay", Long, ByValue}};
inline constexpr ParamInfo Count[] = {{"Count", Long, ByReference}};
inline constexpr ParamInfo MirrorStyle[] = {{"MirrorStyle", Long, ByReference}};
inline constexpr ParamInfo Act[] = {{"Act", Long, ByReference}};
inline constexpr ParamInfo Mode[] = {{"Mode", Long, ByReference}};
inline constexpr ParamInfo MousePic[] = {{"MousePic", Picture, ByReference}};
inline constexpr ParamInfo Pointer[] = {{"Pointer", Long, ByReference}};
inline constexpr ParamInfo FileName[] = {{"FileName", String, ByValue}};
inline constexpr ParamInfo RemotePath[] = {{"RemotePath", String, ByValue}};
inline constexpr ParamInfo Bytes[] = {{"Bytes", ByteArray, ByReference}};
inline constexpr ParamInfo Mouse[] = {
    {"Button", Integer, ByReference},
    {"Shift", Integer, ByReference},
    {"x", Single, ByReference},
    {"Y", Single, ByReference},
};
inline constexpr ParamInfo RemoteLoadComplete[] = {
    {"gifWidth", Single, ByValue},
    {"gifHeight", Single, ByValue},
    {"Cancel", Boolean, ByReference},
};
}  // namespace dispatch_params
/// @endcond

/// The whole face: properties, then methods, then events.
inline constexpr MemberInfo kDispatchTable[] = {
    // Properties.
    {kDispAnimatedGIF, "AnimatedGIF", MemberKind::Property, ValueType::Picture, kGet | kLet | kSet,
     dispatch_params::aGif, "Returns/sets a graphic to be displayed in a control"},
    {kDispEnabled, "Enabled", MemberKind::Property, ValueType::Boolean, kGet | kLet, dispatch_params::Enable,
     "Returns/sets a value that determines whether an object can respond to user-generated events"},
    {kDispFrameCount, "FrameCount", MemberKind::Property, ValueType::Long, kGet | kLet, dispatch_params::nrFrames,
     "Returns the number of frames within the GIF"},
    {kDispActualWidth, "ActualWidth", MemberKind::Property, ValueType::Long, kGet, {},
     "Original width of the overall GIF image"},
    {kDispActualHeight, "ActualHeight", MemberKind::Property, ValueType::Long, kGet, {},
     "Original height of the overall GIF image"},
    {kDispStretch, "Stretch", MemberKind::Property, ValueType::Long, kGet | kLet, dispatch_params::newScale,
     "Returns/sets a value that determines whether a graphic resizes to fit the size of an Image control"},
    {kDispMinFrameDelay, "MinFrameDelay", MemberKind::Property, ValueType::Long, kGet | kLet,
     dispatch_params::Delay, "The minimum number of milliseconds a frame will remain before it is replaced."},
    {kDispLoops, "Loops", MemberKind::Property, ValueType::Long, kGet | kLet, dispatch_params::Count,
     "The number of loops that will occur before animation stops. Zero will loop infintely"},
    {kDispLoopsRemaining, "LoopsRemaining", MemberKind::Property, ValueType::Long, kGet, {},
     "Returns remaining number of loops before animation terminates"},
    {kDispMirrored, "Mirrored", MemberKind::Property, ValueType::Long, kGet | kLet, dispatch_params::MirrorStyle,
     "Mirrors images either horizontally or vertically"},
    {kDispAction, "Action", MemberKind::Property, ValueType::Long, kGet | kLet, dispatch_params::Act,
     "Start, Stop and Pause animation"},
    {kDispDelayAnimation, "DelayAnimation", MemberKind::Property, ValueType::Long, kGet | kLet,
     dispatch_params::Mode,
     "During runtime, animation is paused until the first frame is loaded and displayed"},
    {kDispMouseIcon, "MouseIcon", MemberKind::Property, ValueType::Picture, kGet | kLet | kSet,
     dispatch_params::MousePic, "Sets a custom mouse icon"},
    {kDispMousePointer, "MousePointer", MemberKind::Property, ValueType::Long, kGet | kLet,
     dispatch_params::Pointer, "Returns/sets the type of mouse pointer displayed when over part of an object"},
    // Methods.
    {kDispLoadAnimatedGIF_File, "LoadAnimatedGIF_File", MemberKind::Method, ValueType::Boolean, 0,
     dispatch_params::FileName, "Optional method to assign a GIF"},
    {kDispLoadAnimatedGIF_Remote, "LoadAnimatedGIF_Remote", MemberKind::Method, ValueType::None, 0,
     dispatch_params::RemotePath, "Optional method to assign a GIF"},
    {kDispLoadAnimatedGIF_Array, "LoadAnimatedGIF_Array", MemberKind::Method, ValueType::Boolean, 0,
     dispatch_params::Bytes, "Optional method to assign a GIF"},
    {kDispRefresh, "Refresh", MemberKind::Method, ValueType::None, 0, {}, "Forces a complete repaint of a object"},
    // Events: the id is the event number.
    {1, "Click", MemberKind::Event, ValueType::None, 0, {},
     "Occurs when the user presses and then releases a mouse button over an object"},
    {2, "MouseDown", MemberKind::Event, ValueType::None, 0, dispatch_params::Mouse,
     "Occurs when the user presses the mouse button while an object has the focus"},
    {3, "MouseUp", MemberKind::Event, ValueType::None, 0, dispatch_params::Mouse,
     "Occurs when the user releases the mouse button while an object has the focus"},
    {4, "MouseMove", MemberKind::Event, ValueType::None, 0, dispatch_params::Mouse,
     "Occurs when the user moves the mouse"},
    {5, "LoopsEnded", MemberKind::Event, ValueType::None, 0, {},
     "Informs user that animation has terminated due to loop requirement met"},
    {6, "RemoteLoadComplete", MemberKind::Event, ValueType::None, 0, dispatch_params::RemoteLoadComplete,
     "Event that occurs when a remotely loaded GIF has been validated"},
    {7, "RemoteLoadFailure", MemberKind::Event, ValueType::None, 0, {},
     "Event that occurs when a remotely loaded GIF failed to be read"},
};

/// The whole face: properties, then methods, then events.
constexpr std::span<const MemberInfo> DispatchTable() { return kDispatchTable; }

/// A property or method of the default interface by id (events: events = true); null when none.
const MemberInfo* FindMember(int32_t dispid, bool events = false);
/// By name, without regard to ASCII case, as a container binds names; null when none.
const MemberInfo* FindMember(std::string_view name, bool events = false);

}  // namespace anigif
