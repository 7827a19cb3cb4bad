// Fixed-point text of a double with six decimals, rounded twice, both times half away from zero.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Writes the decimal digits of an unsigned value, most significant first; returns the length.
std::size_t format_decimal(std::uint64_t value, char* out);

// Writes a signed 32-bit value in decimal; returns the length (at most 11).
std::size_t format_int32(std::int32_t value, char* out);
