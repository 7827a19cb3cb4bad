// Fixed-point text of a double with six decimals, rounded twice, both times half away from zero.
#pragma once

#include <cstddef>

namespace mirvek
{

// The longest text format_fixed6 writes: a sign, the 309 integer digits of the largest
// double, the point and six decimals.
constexpr std::size_t max_fixed6_length = 1 + 309 + 1 + 6;

// Writes value into out (at least max_fixed6_length bytes) and returns the length; no
// terminating zero. The digits are those of the value first reduced to 17 significant
// digits (rounded up when the 18th is 5 or more, later digits zero), then cut after the
// sixth decimal (rounded up when the seventh is 5 or more). Zero of either sign is
// "0.000000"; any other negative value keeps its sign even when every digit is 0.
// An infinity is written as the largest finite double of its sign. NaN is not expected
// and is written as zero.
std::size_t format_fixed6(double value, char* out);

} // namespace mirvek
