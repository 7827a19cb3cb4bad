// Fixed-point text of a double with six decimals, rounded twice, both times half away from zero.
#pragma once

#include "digit_words.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline constexpr std::uint64_t pow10_64[20] = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
    1000000000000000000ull,
    10000000000000000000ull,
};

// Number of decimal digits of v; 0 for 0. The bit length times log10(2) (1233 / 4096)
// is the count or one less.
inline int digit_count64(std::uint64_t v)
{
	int t = ((64 - std::countl_zero(v)) * 1233) >> 12;
	return t + (v >= pow10_64[t]);
}

// Writes the decimal digits of an unsigned value, most significant first; returns the length.
inline std::size_t format_decimal(std::uint64_t value, char* out)
{
	int n = value == 0 ? 1 : digit_count64(value);
	char* p = out + n;
	while (value >= 100)
	{
		p -= 2;
		std::memcpy(p, digit_pairs + 2 * (value % 100), 2);
		value /= 100;
	}
	if (value >= 10)
		std::memcpy(p - 2, digit_pairs + 2 * value, 2);
	else
		p[-1] = char('0' + value);
	return std::size_t(n);
}

// The same text for the number that a decimal text begins with (parse_decimal's grammar),
// made from its digits alone where that provably gives what format_fixed6 gives for the
// double of the text: a plain decimal without exponent, of at most 15 significant digits
// and at most 7 integer digits and 16 decimals, whose digits past the sixth decimal are not
// exactly a 5.
// Returns the length, or 0 when the text is not such a number, and then writes nothing
// that counts. The number must end inside the text (a whole token, or one that goes on
// with a byte outside the grammar), and the text must be followed by a byte that is not a
// digit and text_padding readable bytes (digit_words.h), as every token of the scanner is.
std::size_t format_fixed6_text(const unsigned char* text, std::size_t size, char* out);

// The longest text of a signed 32-bit value: a sign and ten digits.
constexpr std::size_t max_int32_length = 11;

// Writes a signed 32-bit value in decimal; returns the length (at most max_int32_length).
// out has room for max_int32_length bytes, which may all be written: the bytes past the
// length are not the value's. Below 10^4, as most indices are, the four digits are made
// with their leading zeros and shifted by the digit count, with no branch.
// (Eight digits a word, as in digit_words.h, measured slower for indices of three or four
// digits: 162.6 against 158.4 million instructions on the 10 MB bench document; this form
// took 32 instructions an index down to 20.)
inline std::size_t format_int32(std::int32_t value, char* out)
{
	std::uint32_t magnitude = std::uint32_t(value);
	bool negative = value < 0;
	if (negative)
		magnitude = 0u - magnitude;
	*out = '-'; // overwritten by the first digit when there is no sign
	char* p = out + (negative ? 1 : 0);
	if (magnitude >= 10000)
		return std::size_t(p - out) + format_decimal(magnitude, p);
	auto pair = [](std::uint32_t two_digits)
	{
		const char* d = digit_pairs + 2 * two_digits;
		return std::uint64_t(std::uint8_t(d[0])) | std::uint64_t(std::uint8_t(d[1])) << 8;
	};
	std::uint32_t high = magnitude / 100, low = magnitude - 100 * high;
	std::uint64_t four = pair(high) | pair(low) << 16;
	int digits = 1 + (magnitude >= 10) + (magnitude >= 100) + (magnitude >= 1000);
	store_word(p, four >> (8 * (4 - digits))); // 8 bytes: within max_int32_length after a sign
	return std::size_t(p - out) + std::size_t(digits);
}

} // namespace mirvek
