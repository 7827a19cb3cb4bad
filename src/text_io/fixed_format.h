// Fixed-point text of a double with six decimals, rounded twice, both times half away from zero.
#pragma once

#include "checks.h"
#include "digit_words.h"

#include <array>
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
inline std::size_t format_fixed6_text(const unsigned char* text, std::size_t size, char* out);

// The rare paths of format_fixed6_text, in fixed_format.cpp.
namespace fixed_text_detail
{
constexpr int max_text_significant = 15;

// Whether a text of more than eight decimals has more than max_text_significant
// significant digits (its words as format_fixed6_text loaded them).
bool too_many_significant(std::uint64_t integer_word, int integer_run, std::uint64_t decimal_word,
                          std::uint64_t second_word, int decimal_count);

// The round-up at last (the sixth decimal), which became ':', carried through the nines
// before it and over the point, up to first; returns the new place of the last digit.
char* carry(char* first, char* last);
} // namespace fixed_text_detail

// The proof that the digits settle it is in fixed_format.cpp. The usual text, of at most
// eight decimals, takes the short way: at most 15 significant digits are then implied by
// the 7 integer digits, and only the copy, the point and the round-up are done. (Inline,
// with the rare paths out of line: 11.11 to 10.12 instructions per input byte on the 10 MB
// bench document.)
inline std::size_t format_fixed6_text(const unsigned char* text, std::size_t size, char* out)
{
	constexpr int max_integer_digits = 7; // one word, less one
	// at most two words of decimals: a nonzero t is then at least 10^-16, far above where
	// doubles lose precision or underflow to a zero that would be written without its sign
	constexpr int max_decimals = 16;
	constexpr std::uint64_t zeros = 0x3030303030303030ull; // eight '0'
	MIRVEK_EXPECT(size > 0);
	const unsigned char* p = text;
	bool negative = *p == '-';
	p += negative || *p == '+' ? 1 : 0;

	std::uint64_t integer_word = load_word(p);
	int integer_run = digit_run(integer_word);
	if (integer_run > max_integer_digits)
		return 0;
	const unsigned char* after = p + integer_run;
	std::uint64_t decimal_word = zeros;
	std::uint64_t second_word = zeros;
	int decimal_count = 0;
	if (*after == '.')
	{
		decimal_word = load_word(after + 1);
		decimal_count = digit_run(decimal_word);
		if (decimal_count == 8)
		{
			second_word = load_word(after + 9);
			int more = digit_run(second_word);
			decimal_count += more;
			if (more == 8 && unsigned(after[1 + max_decimals] - '0') < 10)
				return 0;
			// eight decimals and seven integer digits are fifteen: only more need counting
			if (more > 0 && fixed_text_detail::too_many_significant(integer_word, integer_run, decimal_word,
			                                                        second_word, decimal_count))
				return 0;
			if (more < 8) // the digits past the run read as '0'
				second_word = (second_word & ((std::uint64_t(1) << (8 * more)) - 1)) |
				              (zeros & (~std::uint64_t(0) << (8 * more)));
		}
		else
		{
			std::uint64_t low = (std::uint64_t(1) << (8 * decimal_count)) - 1;
			decimal_word = (decimal_word & low) | (zeros & ~low);
		}
		if (integer_run + decimal_count == 0)
			return 0; // a lone point
		after += 1 + decimal_count;
	}
	else if (integer_run == 0)
		return 0; // no digits
	if (after < text + size && ((*after | 0x20) == 'e' || (*after | 0x20) == 'd'))
		return 0; // an exponent, or a letter only the full grammar tells from one

	// the byte after the integer digits is no '0', so the leading zeros end inside the word
	int integer_zeros = __builtin_ctzll(integer_word ^ zeros) >> 3;
	int integer_digits = integer_run - integer_zeros;
	if (integer_digits == 0 && decimal_word == zeros && second_word == zeros)
	{
		std::memcpy(out, "0.000000", 8); // the number zero, either sign
		return 8;
	}

	// the seventh decimal, and whether a nonzero digit follows it
	unsigned seventh = unsigned(decimal_word >> 48) & 0xff;
	bool beyond = (decimal_word >> 56) != '0' || second_word != zeros;
	if (seventh == '5' && !beyond)
		return 0; // exactly a midpoint: which way it goes depends on the double

	char* q = out;
	*q = '-';
	q += negative ? 1 : 0; // a nonzero value keeps its sign, even as -0.000000
	char* first = q;
	// the integer digits, or a '0' where they are all zeros or there are none
	if (integer_run == 0)
		*q++ = '0';
	else
	{
		int dropped = integer_digits > 0 ? integer_zeros : integer_run - 1;
		store_word(q, integer_word >> (8 * dropped));
		q += integer_run - dropped;
	}
	*q = '.';
	store_word(q + 1, decimal_word); // six decimals, and two bytes past them that do not count
	char* last = q + 6;
	// half up: past the midpoint, which is left, a seventh decimal from '5' up rounds up;
	// a nine that became ':' carries (a tenth of the values)
	*last = char(*last + (seventh >= '5' ? 1 : 0));
	if (*last == ':')
		last = fixed_text_detail::carry(first, last);
	return std::size_t(last + 1 - out);
}

// The longest text of a signed 32-bit value: a sign and ten digits.
constexpr std::size_t max_int32_length = 11;

// The text of every value below 10^4, as most indices are, as a word in load_word's byte
// order: the digits, a space, and the digit count in the top byte. 80 KB.
inline constexpr std::array<std::uint64_t, 10000> small_int_text = []
{
	std::array<std::uint64_t, 10000> table{};
	for (std::uint32_t v = 0; v < 10000; ++v)
	{
		int digits = v >= 1000 ? 4 : v >= 100 ? 3 : v >= 10 ? 2 : 1;
		std::uint64_t word = std::uint64_t(digits) << 56 | std::uint64_t(' ') << (8 * digits);
		for (std::uint32_t rest = v, k = std::uint32_t(digits); k-- > 0; rest /= 10)
			word |= std::uint64_t('0' + rest % 10) << (8 * k);
		table[v] = word;
	}
	return table;
}();

// Writes a signed 32-bit value in decimal; returns the length (at most max_int32_length).
// out has room for max_int32_length bytes, which may all be written: the bytes past the
// length are not the value's. Below 10^4 the text is taken from small_int_text (on the
// bench documents, against four digits made from two pairs and shifted by their count:
// 10.01 to 8.97 instructions per input byte, 1.121 to 0.982 s for 1 GB).
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline std::size_t format_int32(std::int32_t value, char* out)
{
	std::uint32_t magnitude = std::uint32_t(value);
	bool negative = value < 0;
	if (negative)
		magnitude = 0u - magnitude;
	*out = '-'; // overwritten by the first digit when there is no sign
	char* p = out + (negative ? 1 : 0);
	if (magnitude < 10000)
	{
		std::uint64_t text = small_int_text[magnitude];
		store_word(p, text); // 8 bytes: within max_int32_length after a sign
		return std::size_t(p - out) + std::size_t(text >> 56);
	}
	if (magnitude >= 100000000)
		return std::size_t(p - out) + format_decimal(magnitude, p);
	// five to eight digits, as the indices of large meshes: the high part from the table,
	// then the low four with their zeros, two pairs (on the one-geometry bench document,
	// against the pair loop: 9.11 to 7.89 instructions per input byte)
	std::uint32_t high = magnitude / 10000, low = magnitude - 10000 * high;
	std::uint64_t text = small_int_text[high];
	store_word(p, text);
	std::size_t n = std::size_t(text >> 56);
	std::uint32_t low_high = low / 100, low_low = low - 100 * low_high;
	std::memcpy(p + n, digit_pairs + 2 * low_high, 2);
	std::memcpy(p + n + 2, digit_pairs + 2 * low_low, 2);
	return std::size_t(p - out) + n + 4;
}

} // namespace mirvek
