// Fixed-point text of a double: exact rounding in 128-bit integers, a fast path in 64 bits, big values apart.
#include "fixed_double.h"

#include "checks.h"
#include "int_format.h"

#include <cstdint>
#include <cstring>

namespace mirvek
{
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

// ---- The stages of format_fixed6.
//
// The rule: the digits of the value rounded first to 17 significant digits, then to six
// decimals, both times half away from zero. With the value in millionths, v = value * 10^6,
// split into an integer part q of d digits and a fraction f, the first rounding keeps
// j = 17 - d decimals of f when d <= 16, and the second then rounds q up exactly when f,
// so rounded, reaches 0.5. That is the tie test, stated once in first_rounding_reaches_half.
// When d is 17 the first rounding is the second one (f >= 0.5); when d is more, it rounds
// q itself and f plays no part.

// A finite double as mantissa * 2^exponent exactly, with its sign.
struct decoded_double
{
	bool negative;
	bool zero;
	std::uint64_t mantissa;
	int exponent;
};

inline decoded_double decode(double value)
{
	std::uint64_t bits;
	std::memcpy(&bits, &value, sizeof(bits));
	bool negative = bits >> 63 != 0;
	int biased = int((bits >> 52) & 0x7ff);
	std::uint64_t mantissa = bits & ((std::uint64_t(1) << 52) - 1);
	if (biased == 0x7ff)
	{
		if (mantissa != 0)
			return {false, true, 0, 0};                          // NaN: written as zero
		biased = 0x7fe, mantissa = (std::uint64_t(1) << 52) - 1; // infinity: the largest double
	}
	if (biased == 0 && mantissa == 0)
		return {false, true, 0, 0}; // negative zero too
	if (biased != 0)
		mantissa |= std::uint64_t(1) << 52;
	return {negative, false, mantissa, biased == 0 ? -1074 : biased - 1075};
}

// Past this exponent the value is at least 2^107 and its millionths, below 2^53 * 2^20 *
// 2^exponent, no longer fit in 128 bits: such values go to format_large.
constexpr int large_exponent = 54;

// Values below 2^-100 are below 10^-7 and give 0.000000 whatever their digits.
constexpr int smallest_exponent = -100;

// The fast path takes fractions of at most 2^70 parts, for which the tie test fits in 128 bits.
constexpr int fast_shift_limit = 70;

// Whether the fraction f = r / 2^shift, rounded half up to j decimals (1 <= j <= 17), reaches
// 0.5: that is f >= 0.5 - 0.5 * 10^-j, or 2 r 10^j >= (10^j - 1) 2^shift. For shift up to
// fast_shift_limit (small_shift: the caller knows it is) both sides stay below 2^128; past
// it, the same test with r an integer: r >= 2^(shift-1) - floor(2^(shift-1) / 10^j).
template <bool small_shift>
inline bool first_rounding_reaches_half(uint128 r, int shift, int j)
{
	MIRVEK_EXPECT(j >= 1 && j <= 17 && shift >= 1);
	std::uint64_t p10 = pow10_64[j]; // 64 bits, so that the product is a 128-by-64 one
	if (small_shift || shift <= fast_shift_limit)
		return r * (2 * p10) >= (uint128(p10 - 1) << shift);
	uint128 half = one << (shift - 1);
	return r >= half - half / p10;
}

// Writes the value in millionths, after both roundings, as digits, a point and six decimals.
std::size_t write_units(uint128 units, char* out)
{
	std::uint64_t fraction = std::uint64_t(units % 1000000u);
	std::size_t n = format_decimal128(units / 1000000u, out);
	out[n] = '.';
	format_six_decimals(std::uint32_t(fraction), out + n + 1);
	return n + 7;
}

// Fast path, for 2^-18 <= |value| < 10^10: q of at most 16 digits, in 64 bits. Returns the
// end of the text written, or nullptr when the value is not one of these.
inline char* fast_units(std::uint64_t mantissa, int exponent, char* out)
{
	if (exponent >= 0 || exponent < -fast_shift_limit)
		return nullptr;
	int shift = -exponent;
	uint128 scaled = uint128(mantissa) * 1000000u; // below 2^73
	uint128 q128 = scaled >> shift;
	if (q128 >= pow10_64[16])
		return nullptr;
	std::uint64_t q = std::uint64_t(q128);
	uint128 r = scaled & ((one << shift) - 1);
	std::uint64_t units = q + (first_rounding_reaches_half<true>(r, shift, 17 - digit_count64(q)) ? 1 : 0);
	return out + format_millionths(units, out);
}

// Exact path, for every value below 2^107 that the fast path leaves: 128-bit integers.
uint128 exact_units(std::uint64_t mantissa, int exponent)
{
	uint128 scaled = uint128(mantissa) * 1000000u;
	if (exponent >= 0)
	{
		uint128 q = scaled << exponent; // an integer of at least 22 digits
		int d = digit_count(q);
		return d > 17 ? round_off_digits(q, d - 17) : q;
	}
	if (exponent < smallest_exponent)
		return 0;
	int shift = -exponent;
	uint128 q = scaled >> shift;
	uint128 r = scaled & ((one << shift) - 1);
	int d = digit_count(q);
	if (d <= 16)
		return q + (first_rounding_reaches_half<false>(r, shift, 17 - d) ? 1 : 0);
	if (d == 17)
		return q + (r >= (one << (shift - 1)) ? 1 : 0); // the first rounding is at the sixth decimal
	return round_off_digits(q, d - 17);                 // f lies below the kept digits
}

} // namespace

std::size_t format_fixed6(double value, char* out)
{
	decoded_double v = decode(value);
	if (v.zero)
	{
		std::memcpy(out, "0.000000", 8);
		return 8;
	}
	char* p = out;
	if (v.negative)
		*p++ = '-';
	if (v.exponent > large_exponent)
		return std::size_t(p - out) + format_large(v.mantissa, v.exponent, p);
	if (char* end = fast_units(v.mantissa, v.exponent, p))
		return std::size_t(end - out);
	return std::size_t(p - out) + write_units(exact_units(v.mantissa, v.exponent), p);
}

} // namespace mirvek
