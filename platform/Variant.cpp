// Conversions between the container's value kinds, with the container's rules:
// numbers convert among themselves (a fraction rounds half to even when an
// integer kind is wanted, a value that does not fit raises the overflow error),
// Boolean true is -1, numeric text converts to numbers, Empty reads as 0, ""
// or false, and everything else raises the type-mismatch error.

#include "platform/Variant.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "base/AniError.h"

namespace anigif::platform {

namespace {

using anigif::RaiseOverflow;
using anigif::RaiseTypeMismatch;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// Decimal text: optional sign, digits with an optional point, optional exponent,
// surrounded by optional white space. No hexadecimal, no "inf" or "nan".
std::optional<double> ParseNumber(std::string_view text) {
    std::string_view s = Trim(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s.front())) || s.front() == '.')) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (end != s.data() + s.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // from_chars reports both overflow and underflow this way; tell them apart
        // by the exponent's sign so a tiny value reads as 0 and a huge one overflows.
        const auto e = s.find_first_of("eE");
        if (e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-') return negative ? -0.0 : 0.0;
        RaiseOverflow();
    }
    if (ec != std::errc{}) return std::nullopt;
    return negative ? -value : value;
}

double RoundHalfEven(double x) {
    const double r = std::round(x);  // halves away from zero
    if (std::fabs(x - std::trunc(x)) == 0.5) return 2.0 * std::round(x / 2.0);
    return r;
}

// The numeric value of a number-like variant; type mismatch for the others.
double NumberOf(const Variant& v) {
    switch (KindOf(v)) {
        case VarKind::Empty: return 0.0;
        case VarKind::Integer: return std::get<int16_t>(v);
        case VarKind::Long: return std::get<int32_t>(v);
        case VarKind::Single: return std::get<float>(v);
        case VarKind::Boolean: return std::get<bool>(v) ? -1.0 : 0.0;
        case VarKind::String: {
            const auto n = ParseNumber(std::get<std::string>(v));
            if (!n) RaiseTypeMismatch();
            return *n;
        }
        case VarKind::Bytes:
        case VarKind::Picture: break;
    }
    RaiseTypeMismatch();
}

template <typename T>
T ToIntegral(const Variant& v) {
    const double rounded = RoundHalfEven(NumberOf(v));
    if (!(rounded >= std::numeric_limits<T>::min() && rounded <= std::numeric_limits<T>::max())) RaiseOverflow();
    return static_cast<T>(rounded);
}

bool IsNumberLike(VarKind k) {
    return k == VarKind::Empty || k == VarKind::Integer || k == VarKind::Long || k == VarKind::Single ||
           k == VarKind::Boolean;
}

std::string FormatSingle(float f) {
    if (f == 0.0f) return "0";
    // Seven significant digits, trailing zeros dropped, exponent as E+07: how
    // the container prints a single-precision number.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.7G", static_cast<double>(f));
    return buf;
}

}  // namespace

int16_t ToInteger(const Variant& v) { return ToIntegral<int16_t>(v); }

int32_t ToLong(const Variant& v) { return ToIntegral<int32_t>(v); }

float ToSingle(const Variant& v) {
    if (KindOf(v) == VarKind::Single) return std::get<float>(v);
    const double d = NumberOf(v);
    if (std::fabs(d) > std::numeric_limits<float>::max()) RaiseOverflow();
    return static_cast<float>(d);
}

bool ToBoolean(const Variant& v) {
    if (KindOf(v) == VarKind::String) {
        const std::string_view s = Trim(std::get<std::string>(v));
        if (EqualsNoCase(s, "true")) return true;
        if (EqualsNoCase(s, "false")) return false;
    }
    return NumberOf(v) != 0.0;
}

std::string ToString(const Variant& v) {
    switch (KindOf(v)) {
        case VarKind::Empty: return {};
        case VarKind::Integer: return std::to_string(std::get<int16_t>(v));
        case VarKind::Long: return std::to_string(std::get<int32_t>(v));
        case VarKind::Single: return FormatSingle(std::get<float>(v));
        case VarKind::Boolean: return std::get<bool>(v) ? "True" : "False";
        case VarKind::String: return std::get<std::string>(v);
        case VarKind::Bytes:
        case VarKind::Picture: break;
    }
    RaiseTypeMismatch();
}

ByteArray ToBytes(const Variant& v) {
    if (KindOf(v) == VarKind::Bytes) return std::get<ByteArray>(v);
    if (KindOf(v) == VarKind::Empty) return {};
    RaiseTypeMismatch();
}

PicturePtr ToPicture(const Variant& v) {
    if (KindOf(v) == VarKind::Picture) return std::get<PicturePtr>(v);
    if (KindOf(v) == VarKind::Empty) return nullptr;
    RaiseTypeMismatch();
}

bool SameValue(const Variant& a, const Variant& b) {
    const VarKind ka = KindOf(a), kb = KindOf(b);
    if (IsNumberLike(ka) && IsNumberLike(kb)) return NumberOf(a) == NumberOf(b);
    // Empty also equals the empty string; otherwise text equals only text.
    if (ka == VarKind::String || kb == VarKind::String) {
        if (ka == VarKind::Empty) return std::get<std::string>(b).empty();
        if (kb == VarKind::Empty) return std::get<std::string>(a).empty();
        return ka == kb && std::get<std::string>(a) == std::get<std::string>(b);
    }
    if (ka != kb) return false;
    if (ka == VarKind::Bytes) return std::get<ByteArray>(a) == std::get<ByteArray>(b);
    // Pictures are objects: the same only when they are the same object (or both nothing).
    return std::get<PicturePtr>(a) == std::get<PicturePtr>(b);
}

}  // namespace anigif::platform
