/*
 * Maps error numbers to fixed texts through one switch; the literals have static storage, so
 * callers never free them.
 */
#include "base/AniError.h"

namespace anigif {

const char* ErrorDescription(int number) noexcept {
    switch (number) {
    case kErrInvalidCall: return "Invalid procedure call or argument";
    case kErrOverflow: return "Overflow";
    case kErrOutOfRange: return "Subscript out of range";
    case kErrTypeMismatch: return "Type mismatch";
    case kErrEndOfFile: return "End of File";
    case kErrInvalidPropertyValue: return "Invalid property value";
    case kErrNotSupported: return "Object doesn't support this property or method";
    case kErrWrongArgCount: return "Wrong number of arguments or invalid property assignment";
    // Must stay non-null: AniError's two-argument constructor turns the result straight into a
    // std::string.
    default: return "";
    }
}

}  // namespace anigif
