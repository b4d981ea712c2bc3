// Late-bound access to the player: a container names a member by dispatch id
// and passes its arguments as Variants. Invoke checks the call against the
// table in Dispatch.h (the member exists, the accessor or method form is one it
// has, the argument count fits), converts the arguments as the container
// would, calls the C++ member and writes by-reference arguments back.

#include "control/Dispatch.h"

#include <cctype>

#include "control/ucAniGIF.h"
#include "base/AniError.h"

namespace anigif {

namespace {

using platform::Variant;

[[noreturn]] void RaiseNotSupported() {
    throw AniError(kErrNotSupported, "ucAniGIF");
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool OnInterface(const MemberInfo& m, bool events) { return (m.kind == MemberKind::Event) == events; }

uint8_t AccessorFor(ucAniGIF::InvokeKind kind) {
    switch (kind) {
    case ucAniGIF::InvokeKind::PropertyGet: return kGet;
    case ucAniGIF::InvokeKind::PropertyLet: return kLet;
    case ucAniGIF::InvokeKind::PropertySet: return kSet;
    case ucAniGIF::InvokeKind::Method: break;
    }
    return 0;
}

// The member must offer this form of call, with exactly its arguments: none for
// a get, the one value for a let or set, the listed parameters for a method.
void CheckCall(const MemberInfo& m, ucAniGIF::InvokeKind kind, std::size_t argCount) {
    std::size_t expected = 0;
    if (m.kind == MemberKind::Method) {
        if (kind != ucAniGIF::InvokeKind::Method) RaiseNotSupported();
        expected = m.params.size();
    } else {
        const uint8_t accessor = AccessorFor(kind);
        if ((m.accessors & accessor) == 0) RaiseNotSupported();
        expected = accessor == kGet ? 0 : 1;
    }
    if (argCount != expected)
        throw AniError(kErrWrongArgCount, "ucAniGIF");
}

bool ByReference(const MemberInfo& m, std::size_t i) { return m.params[i].passing == Passing::ByReference; }

// The Long-valued properties differ only in the accessors they call.
struct LongProperty {
    int32_t dispid;
    int32_t (ucAniGIF::*get)() const;
    void (ucAniGIF::*let)(int32_t);  // null for read-only properties
};

constexpr LongProperty kLongProperties[] = {
    {kDispFrameCount, &ucAniGIF::FrameCount, &ucAniGIF::SetFrameCount},
    {kDispActualWidth, &ucAniGIF::ActualWidth, nullptr},
    {kDispActualHeight, &ucAniGIF::ActualHeight, nullptr},
    {kDispStretch, &ucAniGIF::Stretch, &ucAniGIF::SetStretch},
    {kDispMinFrameDelay, &ucAniGIF::MinFrameDelay, &ucAniGIF::SetMinFrameDelay},
    {kDispLoops, &ucAniGIF::Loops, &ucAniGIF::SetLoops},
    {kDispLoopsRemaining, &ucAniGIF::LoopsRemaining, nullptr},
    {kDispMirrored, &ucAniGIF::Mirrored, &ucAniGIF::SetMirrored},
    {kDispAction, &ucAniGIF::Action, &ucAniGIF::SetAction},
    {kDispDelayAnimation, &ucAniGIF::DelayAnimation, &ucAniGIF::SetDelayAnimation},
    {kDispMousePointer, &ucAniGIF::MousePointer, &ucAniGIF::SetMousePointer},
};

}  // namespace

const MemberInfo* FindMember(int32_t dispid, bool events) {
    for (const MemberInfo& m : DispatchTable()) {
        if (m.dispid == dispid && OnInterface(m, events)) return &m;
    }
    return nullptr;
}

const MemberInfo* FindMember(std::string_view name, bool events) {
    for (const MemberInfo& m : DispatchTable()) {
        if (SameName(m.name, name) && OnInterface(m, events)) return &m;
    }
    return nullptr;
}

Variant ucAniGIF::Invoke(int32_t dispid, InvokeKind kind, std::vector<Variant>& args) {
    const MemberInfo* member = FindMember(dispid);
    if (member == nullptr) RaiseNotSupported();
    const MemberInfo& m = *member;
    CheckCall(m, kind, args.size());
    const bool get = kind == InvokeKind::PropertyGet;

    for (const LongProperty& p : kLongProperties) {
        if (p.dispid != dispid) continue;
        if (get) return (this->*p.get)();
        const int32_t value = platform::ToLong(args[0]);
        (this->*p.let)(value);
        if (ByReference(m, 0)) args[0] = value;
        return {};
    }

    switch (dispid) {
    case kDispAnimatedGIF:
    case kDispMouseIcon: {
        const bool gif = dispid == kDispAnimatedGIF;
        if (get) return gif ? AnimatedGIF() : MouseIcon();
        // The let form of a picture property runs its set form.
        platform::PicturePtr picture = platform::ToPicture(args[0]);
        if (gif) SetAnimatedGIF(picture);
        else SetMouseIcon(picture);
        if (ByReference(m, 0)) args[0] = picture;
        return {};
    }
    case kDispEnabled: {
        if (get) return Enabled();
        const bool value = platform::ToBoolean(args[0]);
        SetEnabled(value);
        if (ByReference(m, 0)) args[0] = value;
        return {};
    }
    case kDispLoadAnimatedGIF_File:
        return LoadAnimatedGIF_File(platform::ToString(args[0]));
    case kDispLoadAnimatedGIF_Remote:
        LoadAnimatedGIF_Remote(platform::ToString(args[0]));
        return {};
    case kDispLoadAnimatedGIF_Array: {
        platform::ByteArray bytes = platform::ToBytes(args[0]);
        // An argument passed by value is the call's own copy: hand it over.
        if (!ByReference(m, 0)) return LoadAnimatedGIF_Array(std::move(bytes));
        const bool loaded = LoadAnimatedGIF_Array(bytes);
        args[0] = std::move(bytes);
        return loaded;
    }
    case kDispRefresh:
        Refresh();
        return {};
    default:
        break;
    }
    // A member of the table without a binding here would be a fault of this file.
    RaiseNotSupported();
}

}  // namespace anigif
