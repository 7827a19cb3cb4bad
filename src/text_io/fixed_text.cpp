// Fixed-point text of a decimal text: its rare paths, the significant digits of long decimals, the carry and
// exponents.
#include "fixed_text.h"

#include "int_format.h"

#include <cstring>

namespace mirvek
{
namespace fixed_text_detail
{

bool too_many_significant(std::uint64_t integer_word, int integer_run, std::uint64_t decimal_word,
                          std::uint64_t second_word, int decimal_count)
{
	auto keep = [](std::uint64_t word, int n) { return digits_padded(word, n < 0 ? 0 : n > 8 ? 8 : n); };
	// leading zeros, and from them the significant digits (trailing zeros counted too)
	int integer_zeros = int(lowest_bit(integer_word ^ ascii_zeros)) >> 3;
	if (integer_zeros < integer_run)
		return integer_run - integer_zeros + decimal_count > max_text_significant;
	std::uint64_t first = keep(decimal_word, decimal_count) ^ ascii_zeros;
	std::uint64_t second = keep(second_word, decimal_count - 8) ^ ascii_zeros;
	int decimal_zeros = first != 0    ? int(lowest_bit(first)) >> 3
	                    : second != 0 ? 8 + (int(lowest_bit(second)) >> 3)
	                                  : 16;
	return decimal_count - decimal_zeros > max_text_significant;
}

char* carry(char* first, char* last)
{
	char* d = last;
	for (; d >= first && (*d == ':' || *d == '9' || *d == '.'); --d)
		if (*d != '.')
			*d = '0';
	if (d >= first)
		++*d;
	else
	{
		std::memmove(first + 1, first, std::size_t(last + 1 - first)); // 9.99... became 10.00...
		*first = '1';
		++last;
	}
	return last;
}

std::size_t with_exponent(bool negative, std::uint64_t integer_word, int integer_run,
                          std::uint64_t decimal_word, const unsigned char* letter, const unsigned char* end,
                          char* out)
{
	// the digits as one integer: the number is m 10^(exponent - 8), m below 10^15
	std::uint64_t integer_value = integer_run == 0 ? 0 : digits_value(integer_word, integer_run);
	std::uint64_t m = integer_value * 100000000u + digit_values_value(decimal_word);
	std::int64_t scale = -8;
	const unsigned char* q = letter + 1;
	bool exponent_negative = q < end && *q == '-';
	q += q < end && (*q == '-' || *q == '+') ? 1 : 0;
	std::int64_t exponent = 0;
	const unsigned char* exponent_digits = q;
	for (; q < end && unsigned(*q - '0') < 10 && q - exponent_digits < 5; ++q)
		exponent = exponent * 10 + (*q - '0');
	if (q == exponent_digits || (q < end && unsigned(*q - '0') < 10))
		return 0; // a letter that is no exponent, or an exponent of more than five digits
	if (m == 0)
	{
		std::memcpy(out, "0.000000", 8); // the number zero, either sign
		return 8;
	}
	if (exponent_negative && exponent > 300)
		return 0; // the value may be so small that its double is zero, written without its sign
	scale += exponent_negative ? -exponent : exponent;
	// t = m 10^scale in millionths: m 10^(scale + 6), rounded half up where it is no
	// integer; a t of at least 10^7 is left to the double
	std::int64_t shift = scale + 6;
	std::uint64_t millionths;
	if (shift >= 0)
	{
		if (shift > 13 || m >= pow10_64[13 - shift])
			return 0;
		millionths = m * pow10_64[shift];
	}
	else if (shift < -15)
		millionths = 0; // m < 10^15, below half of 10^16
	else
	{
		std::uint64_t unit = pow10_64[-shift], half = unit / 2, rest = m % unit;
		if (rest == half)
			return 0; // exactly a midpoint: which way it goes depends on the double
		millionths = m / unit + (rest > half ? 1 : 0);
	}
	*out = '-';
	std::size_t sign = negative ? 1 : 0; // a nonzero value keeps its sign, even as -0.000000
	return sign + format_millionths(millionths, out + sign);
}

std::size_t format_general(const unsigned char* text, std::size_t size, char* out)
{
	constexpr int max_integer_digits = 7; // one word, less one
	// at most two words of decimals: a nonzero t is then at least 10^-16, far above where
	// doubles lose precision or underflow to a zero that would be written without its sign
	constexpr int max_decimals = 16;
	MIRVEK_EXPECT(size > 0);
	const unsigned char* p = text;
	bool negative = *p == '-';
	p += negative || *p == '+' ? 1 : 0;

	std::uint64_t integer_word = load_word(p);
	int integer_run = digit_run(integer_word);
	if (integer_run > max_integer_digits)
		return 0;
	const unsigned char* after = p + integer_run;
	std::uint64_t decimal_word = ascii_zeros;
	std::uint64_t second_word = ascii_zeros;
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
			// at most fifteen digits in all are at most fifteen significant ones: only more
			// need counting
			if (integer_run + decimal_count > max_text_significant &&
			    too_many_significant(integer_word, integer_run, decimal_word, second_word, decimal_count))
				return 0;
			second_word = digits_padded(second_word, more); // the digits past the run read as '0'
		}
		else
			decimal_word = digits_padded(decimal_word, decimal_count);
		if (integer_run + decimal_count == 0)
			return 0; // a lone point
		after += 1 + decimal_count;
	}
	else if (integer_run == 0)
		return 0; // no digits
	if (after < text + size && ((*after | 0x20) == 'e' || (*after | 0x20) == 'd'))
	{
		// an exponent, or a letter that is none: the digits as one integer, for up to eight
		// decimals (the word padded with zeros); longer ones are left to the double
		if (decimal_count > 8)
			return 0;
		return with_exponent(negative, integer_word, integer_run, decimal_word, after, text + size, out);
	}

	return write_digits(negative, integer_word, integer_run, decimal_word, second_word, out);
}

char* long_decimals_end(const unsigned char* text, std::size_t size, bool negative,
                        std::uint64_t integer_word, std::size_t integer_run, char* out)
{
	const unsigned char* decimals = text + (negative ? 1 : 0) + integer_run + 1;
	std::size_t decimal_count = size - std::size_t(decimals - text); // 9 to 15
	std::uint64_t decimal_word = load_word(decimals);
	std::uint64_t second_word = load_word(decimals + 8);
	std::uint64_t second_digits = low_bytes[decimal_count - 8];
	if ((not_digit_bytes(decimal_word) | (not_digit_bytes(second_word) & second_digits)) != 0)
		return text_end(format_general(text, size, out), out); // an exponent, or no number
	// at most 15 digits in all: as many significant ones at the most
	second_word = digits_padded_under(second_word, second_digits);
	if (integer_run != 0 &&
	    ((integer_word & 0xff) != '0' ||
	     (integer_run == 1 && (decimal_word != ascii_zeros || second_word != ascii_zeros))))
		return write_plain_digits(negative, integer_word, integer_run, decimal_word, second_word, out);
	return text_end(write_digits(negative, integer_word, int(integer_run), decimal_word, second_word, out),
	                out);
}

} // namespace fixed_text_detail
} // namespace mirvek
