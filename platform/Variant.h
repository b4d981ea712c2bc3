#pragma once
/// @file
/// Values that pass through property bags and the dispatch interface: the
/// host's Integer (16-bit), Long (32-bit), Single, Boolean, String, byte array
/// (with its lower bound and shape) and Picture, plus Empty/Nothing.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/Picture.h"

namespace anigif::platform {

/// A container's byte array: its bytes with the array's lower bound and shape.
struct ByteArray {
    long lbound = 0;                 ///< lower bound of the first dimension
    std::vector<long> dims;          ///< element counts per dimension; empty = no array
    std::vector<uint8_t> bytes;      ///< storage order
    /// Same bound, shape and bytes.
    bool operator==(const ByteArray&) const = default;
};

/// No value (a missing argument, an unset property).
struct Empty {
    /// Every Empty equals every other.
    bool operator==(const Empty&) const = default;
};

/// One value of any kind VarKind lists, in that order.
using Variant = std::variant<Empty, int16_t, int32_t, float, bool, std::string, ByteArray, PicturePtr>;

/// The kinds of a Variant, by the container's names.
enum class VarKind {
    Empty,    ///< no value
    Integer,  ///< int16_t
    Long,     ///< int32_t
    Single,   ///< float
    Boolean,  ///< bool
    String,   ///< std::string
    Bytes,    ///< ByteArray
    Picture,  ///< PicturePtr (null: Nothing)
};
/// The kind of value v holds.
inline VarKind KindOf(const Variant& v) { return static_cast<VarKind>(v.index()); }

/// @name Conversions
/// As a container performs them; a value that cannot convert raises the
/// type-mismatch error, one that does not fit raises the overflow error.
/// @{
int16_t ToInteger(const Variant& v);     ///< to Integer
int32_t ToLong(const Variant& v);        ///< to Long
float ToSingle(const Variant& v);        ///< to Single
bool ToBoolean(const Variant& v);        ///< to Boolean (a number: not 0; text: "True", "False" or a number)
std::string ToString(const Variant& v);  ///< to String
ByteArray ToBytes(const Variant& v);     ///< to a byte array
PicturePtr ToPicture(const Variant& v);  ///< to a picture (Empty gives nothing)
/// @}

/// Loose equality used by the bag's default rule (numbers compare by value).
bool SameValue(const Variant& a, const Variant& b);

}  // namespace anigif::platform
