#pragma once
/// @file
/// A property bag: named values with the container's rules. Names match without
/// regard to case, a missing name reads as the caller's default, and a value
/// equal to its default is not stored. Contents() serialises the bag to bytes.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Variant.h"

namespace anigif::platform {

/// Named values, saved and restored with a control's settings.
class PropertyBag {
public:
    /// An empty bag.
    PropertyBag() = default;
    /// Parses serialised contents; damaged input raises AniError (bad format).
    static PropertyBag FromContents(const std::vector<uint8_t>& contents);

    /// The value stored under `name` (any case), or `defaultValue` when none is.
    Variant ReadProperty(const std::string& name, const Variant& defaultValue) const;
    /// Stores `value` under `name`, replacing an earlier one; a value equal to
    /// `defaultValue` (SameValue()) is not stored, and removes an earlier one.
    void WriteProperty(const std::string& name, const Variant& value, const Variant& defaultValue);
    /// True when a value is stored under `name` (any case).
    bool Has(const std::string& name) const;
    /// The bag as bytes, which FromContents() reads back exactly.
    std::vector<uint8_t> Contents() const;

    /// The stored values in write order, names as written.
    const std::vector<std::pair<std::string, Variant>>& Items() const { return items_; }

private:
    std::vector<std::pair<std::string, Variant>> items_;  // in write order, names as written
};

}  // namespace anigif::platform
