#pragma once
// The one error type of the player and its GIF layer: a number, a source and a
// description, like the errors a scripting container shows. Thrown where a step
// fails, caught only where a procedure turns failure into a status.

#include <stdexcept>
#include <string>

namespace anigif {

enum ErrorNumber : int {
    kErrOverflow = 6,       // checked 16/32-bit arithmetic
    kErrOutOfRange = 9,     // checked array index
    kErrTypeMismatch = 13,  // property-bag value of the wrong kind
    kErrEndOfFile = 53,     // the byte reader ran past the stream
    kErrBadFormat = 380,    // damaged serialised data
};

class AniError : public std::runtime_error {
public:
    AniError(int number, std::string source, std::string description)
        : std::runtime_error(description), number_(number), source_(std::move(source)),
          description_(std::move(description)) {}

    int number() const noexcept { return number_; }
    const std::string& source() const noexcept { return source_; }
    const std::string& description() const noexcept { return description_; }

private:
    int number_;
    std::string source_;
    std::string description_;
};

[[noreturn]] inline void RaiseOverflow() { throw AniError(kErrOverflow, "ucAniGIF", "Overflow"); }
[[noreturn]] inline void RaiseOutOfRange() {
    throw AniError(kErrOutOfRange, "ucAniGIF", "Subscript out of range");
}
[[noreturn]] inline void RaiseEndOfFile() { throw AniError(kErrEndOfFile, "ReadGifFile", "End of File"); }
[[noreturn]] inline void RaiseTypeMismatch() { throw AniError(kErrTypeMismatch, "PropertyBag", "Type mismatch"); }

}  // namespace anigif
