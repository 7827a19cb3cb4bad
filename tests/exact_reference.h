// Slow exact references for the number text rules, in big-integer arithmetic.
// Written apart from the converter's code, so that a sweep of both shows where they differ.
#pragma once

#include <cstdint>
#include <string>

// The fixed-point text of value: its exact decimal expansion rounded half up to 17
// significant digits, then the digit string rounded half up to 6 decimals.
// An infinity is taken as the largest finite double of its sign.
std::string reference_fixed6(double value);

// The double that a token's leading decimal number spells, rounded to nearest, ties to even.
double reference_parse_decimal(const std::string& token);

// The exact decimal text of mantissa * 2^exponent, "digits" or "digits.digits".
std::string exact_decimal_text(std::uint64_t mantissa, int exponent);
