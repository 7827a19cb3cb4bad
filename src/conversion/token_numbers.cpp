// Decimal and index tokens: exact fast path for short numbers, std::from_chars for the rest.
#include "token_numbers.h"

#include <charconv>
#include <cstring>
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

void feed_decimal(decimal_accumulator& number, const unsigned char* text, std::size_t size)
{
	using phase_kind = decimal_accumulator::phase_kind;
	for (std::size_t i = 0; i < size && number.phase != phase_kind::done; ++i)
	{
		unsigned char c = text[i];
		switch (number.phase)
		{
		case phase_kind::start:
			number.phase = phase_kind::mantissa;
			if (c == '+' || c == '-')
			{
				number.negative = c == '-';
				continue;
			}
			[[fallthrough]];
		case phase_kind::mantissa:
			if (is_digit(c))
			{
				number.any_digit = true;
				if (number.first_nonzero < 0 && c != '0')
					number.first_nonzero = number.digit_index;
				if (number.first_nonzero >= 0)
				{
					if (number.significant < decimal_accumulator::kept_digits)
						number.digits[number.significant++] = char(c);
					else if (c != '0')
						number.dropped_nonzero = true;
				}
				++number.digit_index;
				if (!number.point)
					++number.int_digits;
			}
			else if (c == '.' && !number.point)
				number.point = true;
			else if (number.any_digit && (c | 0x20) == 'e')
				number.phase = phase_kind::exponent_letter;
			else if (number.any_digit && (c | 0x20) == 'd')
				number.phase = phase_kind::exponent_letter;
			else
				number.phase = phase_kind::done;
			break;
		case phase_kind::exponent_letter:
			if (c == '+' || c == '-')
			{
				number.exponent_negative = c == '-';
				number.phase = phase_kind::exponent_sign;
				break;
			}
			[[fallthrough]];
		case phase_kind::exponent_sign:
		case phase_kind::exponent_digits:
			if (is_digit(c))
			{
				number.phase = phase_kind::exponent_digits;
				number.exponent_seen = true;
				if (number.exponent < exponent_limit)
					number.exponent = number.exponent * 10 + (c - '0');
			}
			else
				number.phase = phase_kind::done;
			break;
		case phase_kind::done:
			break;
		}
	}
}

double finish_decimal(const decimal_accumulator& number)
{
	if (!number.any_digit)
		return 0.0;
	if (number.first_nonzero < 0)
		return number.negative ? -0.0 : 0.0;

	// The value is 0.DIGITS times 10^scale: the kept digits, and one nonzero digit more
	// standing for the dropped ones, which keeps the rounding of the whole.
	std::int64_t exponent = number.exponent_seen ? number.exponent : 0;
	if (number.exponent_negative)
		exponent = -exponent;
	std::int64_t scale = number.int_digits - number.first_nonzero + exponent;

	char text[decimal_accumulator::kept_digits + 32] = {'0', '.'};
	std::size_t n = 2;
	std::memcpy(text + n, number.digits, std::size_t(number.significant));
	n += std::size_t(number.significant);
	if (number.dropped_nonzero)
		text[n++] = '1';
	text[n++] = 'e';
	std::to_chars_result written = std::to_chars(text + n, text + sizeof text, scale);
	n = std::size_t(written.ptr - text);
	double value = parse_decimal(reinterpret_cast<const unsigned char*>(text), n);
	return number.negative ? -value : value;
}

void feed_index(index_accumulator& index, const unsigned char* text, std::size_t size)
{
	for (std::size_t i = 0; i < size && !index.done; ++i)
	{
		unsigned char c = text[i];
		if (!index.started)
		{
			index.started = true;
			if (c == '+' || c == '-')
			{
				index.negative = c == '-';
				continue;
			}
		}
		if (is_digit(c))
			index.value = index.value * 10u + unsigned(c - '0'); // wraps modulo 2^32
		else
			index.done = true;
	}
}

std::uint32_t finish_index(const index_accumulator& index)
{
	return index.negative ? 0u - index.value : index.value;
}
