// Number text: an exact fast path for plain short decimals, the accumulator for everything else.
#include "number_text.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace mirvek
{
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
constexpr int max_exact_power = 22;

// Below this every integer is an exact double.
constexpr std::uint64_t exact_integer_limit = std::uint64_t(1) << 53;

// Up to 19 decimal digits always fit in 64 bits.
constexpr int max_fast_digits = 19;

// Exponent digits are accumulated up to this bound; beyond it the value is out of the
// range of doubles for any mantissa a token of realistic length can spell.
constexpr std::int64_t exponent_limit = std::int64_t(1) << 40;

// The one fast path: digits * 10^scale with digits an exact double and 10^|scale| exact
// is a single correctly rounded multiplication or division (Clinger). False when it does
// not apply.
inline bool exact_product(std::uint64_t digits, std::int64_t scale, double& value)
{
	if (digits > exact_integer_limit || scale < -max_exact_power || scale > max_exact_power)
		return false;
	value = scale < 0 ? double(digits) / exact_powers[-scale] : double(digits) * exact_powers[scale];
	return true;
}

// Every text the fast path leaves, through the accumulator. Apart, so that the fast path
// does not set up the accumulator's stack frame.
[[gnu::noinline]] double parse_decimal_slow(const unsigned char* text, std::size_t size)
{
	decimal_accumulator number;
	feed_decimal(number, text, size);
	return finish_decimal(number);
}

} // namespace

double parse_decimal(const unsigned char* text, std::size_t size)
{
	// Fast path: at most 19 digits and a short exponent, as exporters write numbers;
	// anything else goes through the accumulator.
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
	{
		// an exponent of one to three digits; a letter without digits is none
		const unsigned char* q = p + 1;
		bool exponent_negative = q < end && *q == '-';
		if (q < end && (*q == '-' || *q == '+'))
			++q;
		std::int64_t exponent = 0;
		const unsigned char* exponent_begin = q;
		while (q < end && is_digit(*q) && q - exponent_begin < 3)
			exponent = exponent * 10 + (*q++ - '0');
		if (q < end && is_digit(*q))
			return parse_decimal_slow(text, size); // a longer exponent
		if (q > exponent_begin)
			scale += exponent_negative ? -exponent : exponent;
	}
	double value;
	if (total_digits <= max_fast_digits && exact_product(digits, scale, value))
		return negative ? -value : value;
	return parse_decimal_slow(text, size);
}

double parse_decimal_padded(const unsigned char* text, std::size_t size)
{
	// "-12.375": the digits before the point and after it each from one word; a value of
	// at most 15 digits and a power of ten up to 10^8 are exact doubles, so that their
	// quotient is the correctly rounded value, as parse_decimal's fast path makes it
	const unsigned char* p = text;
	const bool negative = *p == '-';
	p += negative ? 1 : 0;
	const std::uint64_t whole_word = load_word(p);
	const int whole = digit_run(whole_word);
	if (whole == 0 || whole == 8)
		return parse_decimal(text, size); // no digit first, or perhaps more than eight
	std::uint64_t digits = digits_value(whole_word, whole);
	p += whole;
	if (std::size_t(p - text) > size)
		return parse_decimal(text, size); // digits after the text, where no byte parts them from it
	std::size_t rest = size - std::size_t(p - text);
	double value;
	if (rest == 0)
		value = double(digits);
	else
	{
		if (*p != '.' || rest < 2 || rest > 9)
			return parse_decimal(text, size);
		const std::uint64_t fraction_word = load_word(p + 1);
		const int fraction = digit_run(fraction_word);
		if (std::size_t(fraction) != rest - 1)
			return parse_decimal(text, size); // an exponent, or something else after the digits
		digits = digits * std::uint64_t(exact_powers[fraction]) + digits_value(fraction_word, fraction);
		value = double(digits) / exact_powers[fraction];
	}
	return negative ? -value : value;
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
			else if (number.any_digit && ((c | 0x20) == 'e' || (c | 0x20) == 'd'))
				number.phase = phase_kind::exponent_letter; // a Fortran 'd' too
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
				number.phase = phase_kind::done; // a letter without digits is no exponent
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

	// The value is 0.DIGITS times 10^scale, DIGITS the kept significant digits.
	std::int64_t exponent = number.exponent_seen ? number.exponent : 0;
	if (number.exponent_negative)
		exponent = -exponent;
	std::int64_t scale = number.int_digits - number.first_nonzero + exponent;

	double value;
	if (!number.dropped_nonzero && number.significant <= max_fast_digits)
	{
		std::uint64_t digits = 0;
		for (int i = 0; i < number.significant; ++i)
			digits = digits * 10 + unsigned(number.digits[i] - '0');
		if (exact_product(digits, scale - number.significant, value))
			return number.negative ? -value : value;
	}

	// Slow path, rare: std::from_chars rounds correctly for any number of digits. It is
	// given "0.DIGITS" and, standing for the dropped digits, one nonzero digit more, which
	// keeps the rounding of the whole; then the exponent. It takes no sign and no 'd'.
	char text[2 + decimal_accumulator::kept_digits + 1 + 1 + 24] = {'0', '.'};
	char* p = text + 2;
	for (int i = 0; i < number.significant; ++i)
		*p++ = number.digits[i];
	if (number.dropped_nonzero)
		*p++ = '1';
	*p++ = 'e';
	p = std::to_chars(p, text + sizeof text, scale).ptr;
	std::from_chars_result result = std::from_chars(text, p, value);
	if (result.ec == std::errc::result_out_of_range)
		value = scale > 0 ? std::numeric_limits<double>::infinity() : 0.0; // the leading digit tells which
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

} // namespace mirvek
