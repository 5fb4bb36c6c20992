// Byte counts worked out from the engine's numbers (vertex counts, strides, offsets), checked
// for overflow: in the browser a size_t is 32 bits, so a count that a 64-bit host holds can wrap
// there and pass a bounds check it should fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

// *out = count * size + extra, or false (and *out untouched) where that does not fit in a Size.
template <typename Size = size_t> bool byteCount(uint64_t count, uint64_t size, uint64_t extra, Size *out) {
    uint64_t product = 0, sum = 0;
    if (__builtin_mul_overflow(count, size, &product) || __builtin_add_overflow(product, extra, &sum)) return false;
    if (sum > std::numeric_limits<Size>::max()) return false;
    *out = static_cast<Size>(sum);
    return true;
}
