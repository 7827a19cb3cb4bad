// Number text: the values that the leading characters of a token spell, coordinates and indices.
#pragma once

#include "checks.h"
#include "digit_words.h"

#include <cstddef>
#include <cstdint>

namespace mirvek
{

// The correctly rounded double of the decimal number that the text begins with: an
// optional sign, digits with at most one '.' before, among or after them (one digit at
// least), then optionally an exponent, one of e E d D, an optional sign and at least one
// digit. Anything after the number is ignored. No number at the start (a lone sign, '.',
// "inf", "nan") gives +0. Too large gives an infinity of its sign, too small a zero.
// The point is '.' whatever the locale.
double parse_decimal(const unsigned char* text, std::size_t size);

// parse_decimal of a text followed by at least text_padding readable bytes (as the scanner
// hands out tokens): the same double, with the usual form, an optional '-', one to seven
// digits and optionally a point and one to eight more, read a word at a time.
double parse_decimal_padded(const unsigned char* text, std::size_t size);

// The integer that the text begins with: one optional sign, then the leading decimal
// digits, taken modulo 2^32 (two's complement). No digits after the sign give 0.
// For the tests (and the fuzz targets): the plain reading that parse_index_padded, which
// the conversion uses, is held to.
inline std::uint32_t parse_index(const unsigned char* text, std::size_t size)
{
	const unsigned char* p = text;
	const unsigned char* end = text + size;
	bool negative = false;
	if (p < end && (*p == '+' || *p == '-'))
		negative = *p++ == '-';
	std::uint32_t value = 0;
	for (; p < end && unsigned(*p - '0') < 10; ++p)
		value = value * 10u + unsigned(*p - '0'); // wraps modulo 2^32 by definition
	return negative ? 0u - value : value;
}

// parse_index for a text that a byte other than a digit follows, then text_padding readable
// bytes, as every token of the scanner: eight digits a word.
inline std::uint32_t parse_index_padded(const unsigned char* text, std::size_t size)
{
	MIRVEK_EXPECT(size > 0);
	const unsigned char* p = text;
	bool negative = false;
	if (*p == '+' || *p == '-')
		negative = *p++ == '-';
	std::uint64_t word = load_word(p);
	int n = digit_run(word);
	if (n == 0)
		return 0;
	std::uint32_t value;
	if (n <= 4)
		value = four_digits_value(std::uint32_t(word), n); // four bytes suffice
	else
		value = digits_value(word, n);
	if (n == 8) // nine digits or more: the rest one at a time, wrapping modulo 2^32
		for (p += 8; unsigned(*p - '0') < 10; ++p)
			value = value * 10u + unsigned(*p - '0');
	return negative ? 0u - value : value;
}

// The same two readings for a text that comes in pieces, fed in order: the memory they use
// stays small however long the text. The result is what parse_decimal and parse_index give
// for the whole text. parse_decimal itself takes this way for every text its fast path
// does not cover, so the grammar is written once, here.
struct decimal_accumulator
{
	// Past 800 significant digits only whether another nonzero digit follows can change
	// the rounding: no midpoint between two doubles has more than 767.
	static constexpr int kept_digits = 800;

	enum class phase_kind : std::uint8_t
	{
		start,           // a sign may come
		mantissa,        // digits and one point
		exponent_letter, // after e, E, d or D: a sign or a digit must come
		exponent_sign,   // after its sign: a digit must come
		exponent_digits,
		done,
	};

	phase_kind phase = phase_kind::start;
	bool negative = false;
	bool point = false;
	bool any_digit = false;
	bool dropped_nonzero = false; // a nonzero digit past the kept ones
	bool exponent_negative = false;
	bool exponent_seen = false;      // a digit followed the letter (and sign)
	std::int64_t int_digits = 0;     // digits before the point
	std::int64_t first_nonzero = -1; // index among all digits
	std::int64_t digit_index = 0;
	std::int64_t exponent = 0; // saturates far beyond any double's range
	int significant = 0;
	char digits[kept_digits]; // the significant digits, from the first nonzero one
};

void feed_decimal(decimal_accumulator& number, const unsigned char* text, std::size_t size);
double finish_decimal(const decimal_accumulator& number);

struct index_accumulator
{
	std::uint32_t value = 0;
	bool negative = false;
	bool started = false; // past the place of the sign
	bool done = false;    // a byte that is not a digit came
};

void feed_index(index_accumulator& index, const unsigned char* text, std::size_t size);
std::uint32_t finish_index(const index_accumulator& index);

} // namespace mirvek
