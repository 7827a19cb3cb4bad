// Integer text: unsigned and signed 32-bit values in decimal, by digit pairs and a table of small values.
#pragma once

#include "always_inline.h"
#include "digit_words.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mirvek
{

// The two digits of every value below 100, "00" to "99", at twice the value.
inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// 10^k for k = 0 .. 19, the powers that fit in 64 bits.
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

// The six decimals of a value in millionths below 10^6, as three digit pairs.
inline void format_six_decimals(std::uint32_t v, char* out)
{
	std::uint32_t high = v / 10000, low = v % 10000;
	std::memcpy(out, digit_pairs + 2 * high, 2);
	std::memcpy(out + 2, digit_pairs + 2 * (low / 100), 2);
	std::memcpy(out + 4, digit_pairs + 2 * (low % 100), 2);
}

// A value in millionths as its whole digits, a point and six decimals; returns the length.
inline std::size_t format_millionths(std::uint64_t millionths, char* out)
{
	std::uint64_t whole = millionths / 1000000u;
	std::size_t n = format_decimal(whole, out);
	out[n] = '.';
	format_six_decimals(std::uint32_t(millionths - whole * 1000000u), out + n + 1);
	return n + 7;
}

// The longest text of a signed 32-bit value: a sign and ten digits.
constexpr std::size_t max_int32_length = 11;

// The text of every value below 10^4, as most indices are, with a sign before it, as a word
// in load_word's byte order: '-', the digits, a space, and the digit count in the top byte.
// Stored whole it writes a negative value, shifted down a byte its magnitude. 80 KB.
inline constexpr std::array<std::uint64_t, 10000> small_int_text = []
{
	std::array<std::uint64_t, 10000> table{};
	for (std::uint32_t v = 0; v < 10000; ++v)
	{
		int digits = v >= 1000 ? 4 : v >= 100 ? 3 : v >= 10 ? 2 : 1;
		std::uint64_t word = std::uint64_t(digits) << 56 | std::uint64_t(' ') << (8 * (digits + 1)) | '-';
		for (std::uint32_t rest = v, k = std::uint32_t(digits); k > 0; rest /= 10, --k)
			word |= std::uint64_t('0' + rest % 10) << (8 * k);
		table[v] = word;
	}
	return table;
}();

// format_int32 of a magnitude of five to eight digits, as the indices of large meshes: the
// high part from small_int_text, then the low four with their zeros, two pairs.
inline std::size_t format_five_to_eight_digits(std::uint32_t magnitude, bool negative, char* out)
{
	std::uint32_t high = magnitude / 10000, low = magnitude - 10000 * high;
	std::uint64_t text = small_int_text[high];
	store_word(out, negative ? text : text >> 8);
	std::size_t n = std::size_t(text >> 56) + (negative ? 1 : 0);
	std::uint32_t low_high = low / 100, low_low = low - 100 * low_high;
	std::memcpy(out + n, digit_pairs + 2 * low_high, 2);
	std::memcpy(out + n + 2, digit_pairs + 2 * low_low, 2);
	out[n + 4] = ' ';
	return n + 4;
}

// Writes a signed 32-bit value in decimal and a space after it; returns the length of the
// value's text (at most max_int32_length). out has room for max_int32_length + 1 bytes,
// which may all be written: the bytes past the space are not the value's. Below 10^4 the text is one word of
// small_int_text, stored whole or a byte down by the sign and counted by its top byte: no loop and no branch
// on the digit count.
MIRVEK_ALWAYS_INLINE inline std::size_t format_int32(std::int32_t value, char* out)
{
	std::uint32_t magnitude = std::uint32_t(value);
	bool negative = value < 0;
	if (negative)
		magnitude = 0u - magnitude;
	if (magnitude < 10000)
	{
		std::uint64_t text = small_int_text[magnitude];
		store_word(out, negative ? text : text >> 8); // 8 bytes, its space among them
		return std::size_t(text >> 56) + (negative ? 1 : 0);
	}
	if (magnitude >= 100000000)
	{
		*out = '-'; // overwritten by the first digit when there is no sign
		std::size_t n = (negative ? 1 : 0) + format_decimal(magnitude, out + (negative ? 1 : 0));
		out[n] = ' ';
		return n;
	}
	return format_five_to_eight_digits(magnitude, negative, out);
}

} // namespace mirvek
