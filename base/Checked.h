#pragma once
/// @file
/// Checked integer arithmetic for the members that the player keeps as 16-bit
/// values (minFrameDelay, loopsDone, the parser's frame count) and for 32-bit
/// sums that must not wrap. Every overflow raises the overflow error.

#include <cstdint>
#include <limits>

#include "base/AniError.h"

namespace anigif {

/// v as a T; raises the overflow error when it does not fit.
template <typename T>
constexpr T CheckedNarrow(long long v) {
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) RaiseOverflow();
    return static_cast<T>(v);
}

/// a + b in 16 bits, overflow raised.
inline int16_t Add16(int16_t a, int16_t b) { return CheckedNarrow<int16_t>(static_cast<long long>(a) + b); }
/// a - b in 16 bits, overflow raised.
inline int16_t Sub16(int16_t a, int16_t b) { return CheckedNarrow<int16_t>(static_cast<long long>(a) - b); }
/// a + b in 32 bits, overflow raised.
inline int32_t Add32(int32_t a, int32_t b) { return CheckedNarrow<int32_t>(static_cast<long long>(a) + b); }
/// a - b in 32 bits, overflow raised.
inline int32_t Sub32(int32_t a, int32_t b) { return CheckedNarrow<int32_t>(static_cast<long long>(a) - b); }
/// a * b in 32 bits, overflow raised.
inline int32_t Mul32(int32_t a, int32_t b) { return CheckedNarrow<int32_t>(static_cast<long long>(a) * b); }

}  // namespace anigif
