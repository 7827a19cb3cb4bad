// Decimal and index tokens: exact fast path for short numbers, std::from_chars for the rest.
#include "token_numbers.h"

#include <charconv>
#include <limits>
#include <string>
#include <system_error>

namespace
{

inline bool is_digit(unsigned char c)
{
	return unsigned(c - '0') < 10;
}

// Powers of ten that are exact doubles.
constexpr double exact_powers[23] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
};

// Exponent digits are accumulated up to this bound; beyond it the value is out of the
// range of doubles for any mantissa a token of realistic length can spell.
constexpr std::int64_t exponent_limit = std::int64_t(1) << 40;

// Rare slow path: any number of digits, any exponent, through std::from_chars.
double parse_decimal_general(const unsigned char* text, std::size_t size)
{
	std::size_t i = 0;
	bool negative = false;
	if (i < size && (text[i] == '+' || text[i] == '-'))
		negative = text[i++] == '-';

	// mantissa: digits with at most one point
	std::size_t mantissa_begin = i;
	std::uint64_t digits = 0;    // the first 19 significant digits
	int significant = 0;         // how many of them digits holds
	bool more_digits = false;    // a 20th significant digit came
	std::int64_t int_digits = 0; // digits before the point
	std::int64_t frac_digits = 0;
	std::int64_t first_nonzero = -1; // index among all digits of the first that is not 0
	bool point = false;
	for (; i < size; ++i)
	{
		unsigned char c = text[i];
		if (is_digit(c))
		{
			if (first_nonzero < 0 && c != '0')
				first_nonzero = int_digits + frac_digits;
			if (first_nonzero >= 0)
			{
				if (significant < 19)
				{
					++significant;
					digits = digits * 10 + unsigned(c - '0');
				}
				else
					more_digits = true;
			}
			++(point ? frac_digits : int_digits);
		}
		else if (c == '.' && !point)
			point = true;
		else
			break;
	}
	if (int_digits + frac_digits == 0)
		return 0.0; // no number here, not even "-0"
	std::size_t mantissa_end = i;

	// exponent: only when a digit follows the letter and its optional sign
	std::int64_t exponent = 0;
	if (i < size && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D'))
	{
		std::size_t j = i + 1;
		bool exponent_negative = false;
		if (j < size && (text[j] == '+' || text[j] == '-'))
			exponent_negative = text[j++] == '-';
		if (j < size && is_digit(text[j]))
		{
			for (; j < size && is_digit(text[j]); ++j)
				if (exponent < exponent_limit)
					exponent = exponent * 10 + (text[j] - '0');
			if (exponent_negative)
				exponent = -exponent;
			i = j;
		}
	}

	if (first_nonzero < 0)
		return negative ? -0.0 : 0.0;

	// Fast path: digits below 2^53 and a power of ten that is exact make one correctly
	// rounded multiplication or division. With every significant digit in digits, the
	// value is digits * 10^scale.
	if (!more_digits && digits <= (std::uint64_t(1) << 53))
	{
		std::int64_t scale = exponent - frac_digits;
		if (scale >= -22 && scale <= 22)
		{
			double value = double(digits);
			value = scale < 0 ? value / exact_powers[-scale] : value * exact_powers[scale];
			return negative ? -value : value;
		}
	}

	// Slow path: std::from_chars rounds correctly for any number of digits; it takes no
	// sign and no 'd', so it gets the unsigned number with the exponent spelled anew.
	std::string number(reinterpret_cast<const char*>(text) + mantissa_begin,
	                   mantissa_end - mantissa_begin);
	number += 'e';
	number += std::to_string(exponent);
	double value = 0.0;
	std::from_chars_result result =
	    std::from_chars(number.data(), number.data() + number.size(), value);
	if (result.ec == std::errc::result_out_of_range)
	{
		// the power of ten of the leading digit tells overflow from underflow
		std::int64_t magnitude = int_digits - 1 - first_nonzero + exponent;
		value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
	}
	return negative ? -value : value;
}

} // namespace

double parse_decimal(const unsigned char* text, std::size_t size)
{
	// Fast path: at most 19 digits, so that they fit in 64 bits, and a value that one exact
	// multiplication or division by a power of ten rounds correctly.
	const unsigned char* p = text;
	const unsigned char* end = text + size;
	bool negative = false;
	if (p < end && (*p == '-' || *p == '+'))
		negative = *p++ == '-';

	const unsigned char* digits_begin = p;
	std::uint64_t digits = 0;
	while (p < end && is_digit(*p))
		digits = digits * 10 + unsigned(*p++ - '0');
	std::ptrdiff_t frac_digits = 0;
	std::ptrdiff_t point = 0;
	if (p < end && *p == '.')
	{
		const unsigned char* frac_begin = ++p;
		while (p < end && is_digit(*p))
			digits = digits * 10 + unsigned(*p++ - '0');
		frac_digits = p - frac_begin;
		point = 1;
	}
	std::ptrdiff_t total_digits = p - digits_begin - point;
	if (total_digits == 0)
		return 0.0; // no number here, not even "-0"

	std::int64_t scale = -frac_digits;
	if (p < end && ((*p | 0x20) == 'e' || (*p | 0x20) == 'd'))
		return parse_decimal_general(text, size); // exponent forms are few

	if (total_digits <= 19 && digits <= (std::uint64_t(1) << 53) && scale >= -22)
	{
		double value = double(digits) / exact_powers[-scale];
		return negative ? -value : value;
	}
	return parse_decimal_general(text, size);
}
