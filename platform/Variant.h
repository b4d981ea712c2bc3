#pragma once
// Values that pass through property bags and the dispatch interface: the
// host's Integer (16-bit), Long (32-bit), Single, Boolean, String, byte array
// (with its lower bound and shape) and Picture, plus Empty/Nothing.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/Picture.h"

namespace anigif::platform {

struct ByteArray {
    long lbound = 0;                 // lower bound of the first dimension
    std::vector<long> dims;          // element counts per dimension; empty = no array
    std::vector<uint8_t> bytes;      // storage order
    bool operator==(const ByteArray&) const = default;
};

struct Empty {
    bool operator==(const Empty&) const = default;
};

using Variant = std::variant<Empty, int16_t, int32_t, float, bool, std::string, ByteArray, PicturePtr>;

enum class VarKind { Empty, Integer, Long, Single, Boolean, String, Bytes, Picture };
inline VarKind KindOf(const Variant& v) { return static_cast<VarKind>(v.index()); }

// Conversions as a container performs them; a value that cannot convert raises
// the type-mismatch error, one that does not fit raises the overflow error.
int16_t ToInteger(const Variant& v);
int32_t ToLong(const Variant& v);
float ToSingle(const Variant& v);
bool ToBoolean(const Variant& v);
std::string ToString(const Variant& v);
ByteArray ToBytes(const Variant& v);
PicturePtr ToPicture(const Variant& v);

// Loose equality used by the bag's default rule (numbers compare by value).
bool SameValue(const Variant& a, const Variant& b);

}  // namespace anigif::platform
