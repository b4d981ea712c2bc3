#pragma once
/// @file
/// The longest GIF stream the player takes in, one constant for every way in:
/// the anigif tool's reads, the headless host's file reads, and the Qt
/// widget's and item's device and URL reads.

#include <cstdint>
#include <limits>

namespace anigif {

/// Positions in a stream are 32-bit and 1-based, and one past the last byte
/// must still be a position: a stream is at most 2^31 - 2 bytes (2 GiB less
/// two bytes). Anything longer is refused before it is read.
inline constexpr int64_t kLargestGifStream = int64_t{std::numeric_limits<int32_t>::max()} - 1;

}  // namespace anigif
