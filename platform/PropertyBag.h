#pragma once
// A property bag: named values with the container's rules. Names match without
// regard to case, a missing name reads as the caller's default, and a value
// equal to its default is not stored. Contents() serialises the bag to bytes.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Variant.h"

namespace anigif::platform {

class PropertyBag {
public:
    PropertyBag() = default;
    // Parses serialised contents; damaged input raises AniError (bad format).
    static PropertyBag FromContents(const std::vector<uint8_t>& contents);

    Variant ReadProperty(const std::string& name, const Variant& defaultValue) const;
    void WriteProperty(const std::string& name, const Variant& value, const Variant& defaultValue);
    bool Has(const std::string& name) const;
    std::vector<uint8_t> Contents() const;

    const std::vector<std::pair<std::string, Variant>>& Items() const { return items_; }

private:
    std::vector<std::pair<std::string, Variant>> items_;  // in write order, names as written
};

}  // namespace anigif::platform
