// Fixed-point text of a decimal text: six decimals from its digits, where they settle what its double gives.
#pragma once

#include "checks.h"
#include "digit_words.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mirvek
{

// The text that format_fixed6 (fixed_double.h) writes for the double of the number that a
// decimal text begins with (parse_decimal's grammar), made from its digits alone where
// that provably gives the same: a plain decimal of at most 15 significant digits and at
// most 7 integer digits and 16 decimals, or one of at most 7 integer digits and 8 decimals
// with an exponent from -300 up and a value below 10^7, whose digits past the sixth decimal
// are not exactly a 5.
// Returns the length, or 0 when the text is not such a number, and then writes nothing
// that counts. The number must end inside the text (a whole token, or one that goes on
// with a byte outside the grammar), and the text must be followed by a byte that is not a
// digit and text_padding readable bytes (digit_words.h), as every token of the scanner is.
// out has room for max_fixed6_length bytes (fixed_double.h).
inline std::size_t format_fixed6_text(const unsigned char* text, std::size_t size, char* out);

// The same as the end of the text written, or nullptr where format_fixed6_text returns 0.
// With long_decimals, a token of 9 to 15 decimals and at most 15 digits in all, as normals
// and texture coordinates often are, takes the short way too; the default mode's positions
// seldom are, and its loop is quicker without that way.
template <bool long_decimals = false>
inline char* fixed6_text_end(const unsigned char* text, std::size_t size, char* out);

// The rare paths of format_fixed6_text, out of line in fixed_text.cpp.
namespace fixed_text_detail
{
constexpr int max_text_significant = 15;

// Whether a text of more than eight decimals has more than max_text_significant
// significant digits (its words as format_fixed6_text loaded them).
bool too_many_significant(std::uint64_t integer_word, int integer_run, std::uint64_t decimal_word,
                          std::uint64_t second_word, int decimal_count);

// format_fixed6_text for a number with an exponent ('e' or 'd' at letter, as parse_decimal
// reads it, before end), of up to 7 integer digits and 8 decimals (its words as
// format_fixed6_text loaded them, the decimals padded with '0'): an exponent from -300 up,
// a value below 10^7, not exactly a midpoint at the seventh decimal; else 0.
std::size_t with_exponent(bool negative, std::uint64_t integer_word, int integer_run,
                          std::uint64_t decimal_word, const unsigned char* letter, const unsigned char* end,
                          char* out);

// The round-up at last (the sixth decimal), which became ':', carried through the nines
// before it and over the point, up to first; returns the new place of the last digit.
char* carry(char* first, char* last);

// format_fixed6_text for every text its short way does not take: more decimals, an
// exponent, a token that goes on past its number.
std::size_t format_general(const unsigned char* text, std::size_t size, char* out);

// fixed6_text_end<true> for a token of 9 to 15 decimals after integer_run (0 to 6) integer
// digits, at most 15 digits in all (its sign and its integer word as the short way read
// them, the point at text[sign + integer_run]); any other token goes to format_general.
char* long_decimals_end(const unsigned char* text, std::size_t size, bool negative,
                        std::uint64_t integer_word, std::size_t integer_run, char* out);

// The text of a number of the usual form from its words: its sign, integer_run (0 to 7)
// integer digits from the low byte of integer_word, which a byte other than '0' follows,
// and sixteen decimals, eight in decimal_word and eight in second_word ('0' past the
// number's own). Returns the length, or 0 where it is exactly a midpoint at the seventh
// decimal.
inline std::size_t write_digits(bool negative, std::uint64_t integer_word, int integer_run,
                                std::uint64_t decimal_word, std::uint64_t second_word, char* out)
{
	// the byte after the integer digits is no '0', so the leading zeros end inside the word
	int integer_zeros = int(lowest_bit(integer_word ^ ascii_zeros)) >> 3;
	int integer_digits = integer_run - integer_zeros;
	if (integer_digits == 0 && decimal_word == ascii_zeros && second_word == ascii_zeros)
	{
		std::memcpy(out, "0.000000", 8); // the number zero, either sign
		return 8;
	}

	// the seventh decimal and the eighth: a 5 that only zeros follow is exactly a midpoint,
	// which way it goes depends on the double
	std::uint64_t seventh_eighth = decimal_word >> 48;
	if (seventh_eighth == (std::uint64_t('0') << 8 | '5') && second_word == ascii_zeros)
		return 0;
	unsigned seventh = unsigned(seventh_eighth) & 0xff;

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
		last = carry(first, last);
	return std::size_t(last + 1 - out);
}

// The end of the text of a length that write_digits or format_general returned, or nullptr
// for none.
inline char* text_end(std::size_t length, char* out)
{
	return length != 0 ? out + length : nullptr;
}

// write_digits for the usual token, the short way's, as an end: its integer digits (1 to 7)
// begin with no '0' unless they are a lone one, its decimals are in decimal_word and
// second_word, it is no zero. The text is the digits as they stand, rounded; nullptr for
// exactly a midpoint.
inline char* write_plain_digits(bool negative, std::uint64_t integer_word, std::size_t integer_run,
                                std::uint64_t decimal_word, std::uint64_t second_word, char* out)
{
	std::uint64_t seventh_eighth = decimal_word >> 48;
	if (seventh_eighth == (std::uint64_t('0') << 8 | '5') && second_word == ascii_zeros)
		return nullptr; // the double settles it
	char* q = out;
	*q = '-';
	q += negative ? 1 : 0;
	char* first = q;
	store_word(q, integer_word); // the integer digits, and bytes past them overwritten below
	q += integer_run;
	*q = '.';
	store_word(q + 1, decimal_word);
	char* last = q + 6;
	*last = char(*last + ((seventh_eighth & 0xff) >= '5' ? 1 : 0));
	if (*last == ':')
		last = carry(first, last);
	return last + 1;
}

} // namespace fixed_text_detail

// ---- Why the digits settle it.
//
// Let t be the decimal, d its double and s the first rounding of d, to 17 significant
// digits. With t of at most 15 significant digits, t lies on the grid of its 15th digit,
// whose unit u15 is 100 units of the 17th digit; and |d - t| is at most half an ulp,
// 2^-53 |t|, so s lies within 45 units of the 17th digit of t. The second rounding, to six
// decimals, turns on the midpoints m = k.kkkkkk5 of the 10^-7 grid; with at most 8 integer
// digits (7 are taken) u15 <= 10^-7, so m lies on t's grid too, and t != m means
// |t - m| >= u15 = 100 units: s is on the same side of m as t. So the result is t rounded
// to six decimals, half up; only t = m itself (a 7th decimal 5 and nothing after) is left
// to the double. The same holds for a text with an exponent whose t is below 10^7; with
// an exponent from -300 up its double is no zero, which would be written without its sign.
//
// So the digits are copied as text, eight bytes a word, and rounded up in place where the
// seventh decimal asks for it: no conversion to a number and back. The usual token, of at
// most eight decimals to its end, takes the short way: at most 15 significant digits are
// then implied by the 7 integer digits, its decimals are the bytes after the point, and
// only their test, the copy, the point and the round-up are done. The function is inline,
// for the list loops, and its rare paths (more decimals, an exponent, a token that goes on
// past its number, a carry) are out of line.
template <bool long_decimals>
inline char* fixed6_text_end(const unsigned char* text, std::size_t size, char* out)
{
	using namespace fixed_text_detail;
	MIRVEK_EXPECT(size > 0);
	// a '+' is left to the other way: p[integer_run] is then no '.'
	bool negative = *text == '-';
	std::size_t sign = negative ? 1 : 0;
	const unsigned char* p = text + sign;
	std::uint64_t integer_word = load_word(p);
	// a run of eight digits counted as seven: p[7] is then a digit, where a point or the
	// token's end would have to be
	std::size_t integer_run = digit_run_to_seven(integer_word);
	// The usual token: up to 7 integer digits, then its end or a point and up to 8 decimals
	// to its end. Its decimals are as many as the bytes left, where they are all digits:
	// a test of the bytes of one word, with no search for where they end.
	std::size_t rest = size - sign - integer_run; // from the point on
	if (rest <= 9)
	{
		if (rest == 0 && integer_run > 0)
			return text_end(
			    write_digits(negative, integer_word, int(integer_run), ascii_zeros, ascii_zeros, out), out);
		if (rest > 0 && p[integer_run] == '.')
		{
			std::uint64_t decimal_word = load_word(p + integer_run + 1);
			std::uint64_t decimals = low_bytes[rest - 1];
			if ((not_digit_bytes(decimal_word) & decimals) == 0) // the decimals' bytes
			{
				decimal_word = digits_padded_under(decimal_word, decimals);
				// no leading zero, or a lone one before nonzero decimals
				if (integer_run != 0 &&
				    ((integer_word & 0xff) != '0' || (integer_run == 1 && decimal_word != ascii_zeros)))
					return write_plain_digits(negative, integer_word, integer_run, decimal_word, ascii_zeros,
					                          out);
				if (integer_run + rest > 1) // not a lone point
					return text_end(write_digits(negative, integer_word, int(integer_run), decimal_word,
					                             ascii_zeros, out),
					                out);
			}
		}
	}
	else if (long_decimals && rest <= 16 - integer_run && p[integer_run] == '.')
		return long_decimals_end(text, size, negative, integer_word, integer_run, out);
	return text_end(format_general(text, size, out), out);
}

inline std::size_t format_fixed6_text(const unsigned char* text, std::size_t size, char* out)
{
	char* end = fixed6_text_end(text, size, out);
	return end != nullptr ? std::size_t(end - out) : 0;
}

} // namespace mirvek
