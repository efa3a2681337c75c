#pragma once
// Float to integer the way every size, total and position of the program is rounded:
// to nearest, halves to even (1.5 and 2.5 both give 2), computed in extended precision.

#include <cmath>
#include <cstdint>

inline int64_t RoundHalfEven(long double value) {
    return static_cast<int64_t>(std::nearbyint(value));
}
