// Fixed-point and integer text: exact double rounding in 128-bit integers, big numbers apart.
#include "fixed_format.h"

#include <cstring>

namespace
{

__extension__ typedef unsigned __int128 uint128;

constexpr uint128 one = 1;

// 10^k for k = 0 .. 38, the powers that fit in 128 bits
struct power_table
{
	uint128 value[39];
	constexpr power_table() : value()
	{
		value[0] = 1;
		for (int k = 1; k < 39; ++k)
			value[k] = value[k - 1] * 10;
	}
};
constexpr power_table powers_of_ten;

// Number of decimal digits of v; 0 for 0.
int digit_count(uint128 v)
{
	int d = 0;
	while (d < 39 && v >= powers_of_ten.value[d])
		++d;
	return d;
}

// Writes exactly `width` digits of v, zero-padded on the left.
inline void format_padded(std::uint64_t v, int width, char* out)
{
	for (int i = width; i > 0; i -= 2)
	{
		if (i == 1)
		{
			out[0] = char('0' + v % 10);
			break;
		}
		std::memcpy(out + i - 2, digit_pairs + 2 * (v % 100), 2);
		v /= 100;
	}
}

// The six decimals of a value in millionths, below 10^6.
inline void format_six(std::uint32_t v, char* out)
{
	std::uint32_t high = v / 10000, low = v % 10000;
	std::memcpy(out, digit_pairs + 2 * high, 2);
	std::memcpy(out + 2, digit_pairs + 2 * (low / 100), 2);
	std::memcpy(out + 4, digit_pairs + 2 * (low % 100), 2);
}

std::size_t format_decimal128(uint128 v, char* out)
{
	constexpr std::uint64_t pow19 = 10000000000000000000ull;
	if (v >> 64 == 0)
		return format_decimal(std::uint64_t(v), out);
	std::size_t n = format_decimal128(v / pow19, out);
	format_padded(std::uint64_t(v % pow19), 19, out + n);
	return n + 19;
}

// Rounds v half up at its k-th digit from the right (k >= 1) and clears the digits below.
uint128 round_off_digits(uint128 v, int k)
{
	uint128 unit = powers_of_ten.value[k];
	uint128 kept = v / unit;
	if (v % unit >= 5 * powers_of_ten.value[k - 1])
		++kept;
	return kept * unit;
}

// Rare slow path: a value of at least 2^107, an integer of up to 309 digits. Its exact
// digits come from a big integer; 17 are kept, rounded half up, the rest written as 0.
std::size_t format_large(std::uint64_t mantissa, int exponent, char* out)
{
	// mantissa << exponent as little-endian 32-bit limbs
	std::uint32_t limbs[34] = {};
	int shift_limbs = exponent / 32;
	int shift_bits = exponent % 32;
	uint128 shifted = uint128(mantissa) << shift_bits;
	for (int i = 0; i < 3; ++i)
		limbs[shift_limbs + i] = std::uint32_t(shifted >> (32 * i));
	int used = shift_limbs + 3;

	// digits in groups of nine, least significant group first
	char digits[320] = {};
	int count = 0;
	char reversed[320] = {};
	while (used > 0)
	{
		std::uint64_t rem = 0;
		for (int i = used - 1; i >= 0; --i)
		{
			std::uint64_t cur = (rem << 32) | limbs[i];
			limbs[i] = std::uint32_t(cur / 1000000000u);
			rem = cur % 1000000000u;
		}
		while (used > 0 && limbs[used - 1] == 0)
			--used;
		for (int i = 0; i < 9; ++i)
		{
			reversed[count++] = char('0' + rem % 10);
			rem /= 10;
		}
	}
	while (count > 1 && reversed[count - 1] == '0')
		--count;
	for (int i = 0; i < count; ++i)
		digits[i] = reversed[count - 1 - i];

	// first rounding: 17 significant digits, half up
	bool carry = digits[17] >= '5';
	for (int i = 17; i < count; ++i)
		digits[i] = '0';
	for (int i = 16; carry && i >= 0; --i)
	{
		carry = digits[i] == '9';
		digits[i] = carry ? '0' : char(digits[i] + 1);
	}

	std::size_t n = 0;
	if (carry)
		out[n++] = '1'; // 99...9 became 100...0, one digit longer
	std::memcpy(out + n, digits, std::size_t(count));
	n += std::size_t(count);
	std::memcpy(out + n, ".000000", 7); // the second rounding keeps an integer as it is
	return n + 7;
}

} // namespace

std::size_t format_fixed6(double value, char* out)
{
	std::uint64_t bits;
	std::memcpy(&bits, &value, sizeof(bits));
	bool negative = bits >> 63 != 0;
	int biased = int((bits >> 52) & 0x7ff);
	std::uint64_t mantissa = bits & ((std::uint64_t(1) << 52) - 1);

	if (biased == 0x7ff)
	{
		if (mantissa != 0)
			negative = false, biased = 0; // NaN: written as zero
		else
			biased = 0x7fe, mantissa = (std::uint64_t(1) << 52) - 1; // infinity: the largest double
	}
	if (biased == 0 && mantissa == 0)
	{
		std::memcpy(out, "0.000000", 8); // negative zero too
		return 8;
	}

	// value = mantissa * 2^exponent exactly
	int exponent = biased == 0 ? -1074 : biased - 1075;
	if (biased != 0)
		mantissa |= std::uint64_t(1) << 52;

	char* p = out;
	if (negative)
		*p++ = '-';

	if (exponent > 54)
		return std::size_t(p - out) + format_large(mantissa, exponent, p);

	uint128 scaled = uint128(mantissa) * 1000000u; // below 2^73

	// Fast path, for 2^-18 <= |value| < 10^10: the value in millionths has an integer part
	// q of d <= 16 digits and a fraction f = r / 2^shift. The first rounding keeps
	// j = 17 - d decimals of f, so it reaches 0.5, and the second rounds q up, exactly when
	// f >= 0.5 - 0.5 * 10^-j, that is 2 r 10^j >= (10^j - 1) 2^shift, where both sides
	// stay below 2^128 for shift <= 70.
	if (exponent < 0 && exponent >= -70)
	{
		int shift = -exponent;
		uint128 q128 = scaled >> shift;
		if (q128 < pow10_64[16])
		{
			std::uint64_t q = std::uint64_t(q128);
			uint128 r = scaled & ((one << shift) - 1);
			std::uint64_t p10 = pow10_64[17 - digit_count64(q)];
			std::uint64_t units = q + ((r * (2 * p10) >= (uint128(p10 - 1) << shift)) ? 1 : 0);
			std::uint64_t whole = units / 1000000u;
			p += format_decimal(whole, p);
			*p = '.';
			format_six(std::uint32_t(units - whole * 1000000u), p + 1);
			return std::size_t(p + 7 - out);
		}
	}

	// units: the value in millionths after both roundings. With the value times 10^6 split
	// into an integer part q of d digits and a fraction f, the first rounding keeps
	// 17 - d decimals of f; for d of 17 or more it rounds q itself.
	uint128 units = 0;
	if (exponent >= 0)
	{
		uint128 q = scaled << exponent; // an integer of at least 22 digits
		int d = digit_count(q);
		units = d > 17 ? round_off_digits(q, d - 17) : q;
	}
	else if (-exponent <= 100) // smaller values are below 10^-7 and give 0.000000
	{
		int shift = -exponent;
		uint128 q = scaled >> shift;
		uint128 r = scaled & ((one << shift) - 1); // f = r / 2^shift
		uint128 half = one << (shift - 1);
		int d = digit_count(q);
		if (d <= 16)
		{
			// f rounded to j = 17 - d decimals reaches 0.5 exactly when
			// f >= 0.5 - 0.5 * 10^-j, that is r >= half - floor(half / 10^j)
			uint128 threshold = half - half / powers_of_ten.value[17 - d];
			units = q + (r >= threshold ? 1 : 0);
		}
		else if (d == 17)
			units = q + (r >= half ? 1 : 0); // the first rounding is at the sixth decimal
		else
			units = round_off_digits(q, d - 17); // f lies below the kept digits
	}

	std::uint64_t fraction = std::uint64_t(units % 1000000u);
	p += format_decimal128(units / 1000000u, p);
	*p++ = '.';
	format_six(std::uint32_t(fraction), p);
	return std::size_t(p + 6 - out);
}
