#pragma once
/// @file
/// The one error type of the component: a number, a source and a description,
/// like the errors a scripting container shows. Thrown where a step fails,
/// caught only where a procedure turns failure into a status, or where a step's
/// failure is to be dropped on purpose (IgnoreErrors()).
///
/// ErrorNumber is the one list of the numbers the component raises; every
/// layer names them from here, and ErrorDescription() gives each one's standard
/// text.

#include <exception>
#include <stdexcept>
#include <string>

/// The animated-GIF player component: the player control ucAniGIF, its
/// dispatch table, the GIF-side state it is built on, and the error type.
namespace anigif {

/// The error numbers the component raises, with the meaning each has here.
enum ErrorNumber : int {
    kErrInvalidCall = 5,             ///< an argument the call cannot take
    kErrOverflow = 6,                ///< checked 16/32-bit arithmetic, a value that does not fit
    kErrOutOfRange = 9,              ///< checked array index
    kErrTypeMismatch = 13,           ///< a value of the wrong kind
    kErrEndOfFile = 53,              ///< the byte reader ran past the stream
    kErrInvalidPropertyValue = 380,  ///< a value refused: a host setting, damaged serialised data
    kErrNotSupported = 438,          ///< no such property or method
    kErrWrongArgCount = 450,         ///< wrong number of arguments or invalid property assignment
};

/// The standard description of a number ("Overflow", "Subscript out of range",
/// ...); an empty string for a number not in the list.
const char* ErrorDescription(int number) noexcept;

/// An error as a scripting container reports it: number, source, description.
class AniError : public std::runtime_error {
public:
    /// An error with a description of its own.
    AniError(int number, std::string source, std::string description)
        : std::runtime_error(description), number_(number), source_(std::move(source)),
          description_(std::move(description)) {}
    /// With the number's standard description.
    AniError(ErrorNumber number, std::string source) : AniError(number, std::move(source), ErrorDescription(number)) {}

    /// The error number (usually an ErrorNumber).
    int number() const noexcept { return number_; }
    /// Where it was raised: the procedure or object, e.g. "ReadGifFile".
    const std::string& source() const noexcept { return source_; }
    /// The text a container shows.
    const std::string& description() const noexcept { return description_; }

private:
    int number_;
    std::string source_;
    std::string description_;
};

/// Throws the overflow error (source "ucAniGIF").
[[noreturn]] inline void RaiseOverflow() { throw AniError(kErrOverflow, "ucAniGIF"); }
/// Throws the out-of-range error (source "ucAniGIF").
[[noreturn]] inline void RaiseOutOfRange() { throw AniError(kErrOutOfRange, "ucAniGIF"); }
/// Throws the byte reader's end-of-file error (source "ReadGifFile").
[[noreturn]] inline void RaiseEndOfFile() { throw AniError(kErrEndOfFile, "ReadGifFile"); }
/// Throws the type-mismatch error (source "PropertyBag").
[[noreturn]] inline void RaiseTypeMismatch() { throw AniError(kErrTypeMismatch, "PropertyBag"); }

/// Runs a step whose failure the caller has decided to drop: a clean-up step
/// that must not stop the ones after it, or a request the host may refuse
/// without consequence. Returns whether the step ran to its end.
template <typename Step>
bool IgnoreErrors(Step&& step) noexcept {
    try {
        step();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace anigif
