// Exact references: big integers as little-endian vectors of 32-bit limbs, and decimal strings.
#include "exact_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

using big = std::vector<std::uint32_t>;

// Keeps the form the other helpers rely on: no zero limb at the top, and zero as the empty vector.
void trim(big& a)
{
	while (!a.empty() && a.back() == 0)
		a.pop_back();
}

void mul_small(big& a, std::uint32_t m)
{
	std::uint64_t carry = 0;
	for (std::uint32_t& limb : a)
	{
		// Cannot overflow: the largest product plus the largest carry is (2^32 - 1) * 2^32, which
		// is below 2^64.
		std::uint64_t cur = std::uint64_t(limb) * m + carry;
		limb = std::uint32_t(cur);
		carry = cur >> 32;
	}
	if (carry)
		a.push_back(std::uint32_t(carry));
}

void add_small(big& a, std::uint32_t v)
{
	std::uint64_t carry = v;
	for (std::size_t i = 0; carry && i < a.size(); ++i)
	{
		std::uint64_t cur = std::uint64_t(a[i]) + carry;
		a[i] = std::uint32_t(cur);
		carry = cur >> 32;
	}
	// Also turns an empty number into its first limb; adding 0 to zero leaves it empty.
	if (carry)
		a.push_back(std::uint32_t(carry));
}

big from_u64(std::uint64_t v)
{
	big a{std::uint32_t(v), std::uint32_t(v >> 32)};
	trim(a);
	return a;
}

big shifted_left(const big& a, std::size_t bits)
{
	// Whole limbs of the shift become zero limbs at the low end. A shift by 33 gives one of them
	// and s = 1.
	big r(bits / 32, 0);
	unsigned s = unsigned(bits % 32);
	std::uint32_t carry = 0;
	for (std::uint32_t limb : a)
	{
		// Without the test for s == 0, the carry would need a shift by 32, which is undefined for
		// a 32-bit limb.
		r.push_back(s ? (limb << s) | carry : limb);
		carry = s ? limb >> (32 - s) : 0;
	}
	r.push_back(carry);
	trim(r);
	return r;
}

int compare(const big& a, const big& b)
{
	// More limbs means a larger number just because both are trimmed.
	if (a.size() != b.size())
		return a.size() < b.size() ? -1 : 1;
	for (std::size_t i = a.size(); i-- > 0;)
		if (a[i] != b[i])
			return a[i] < b[i] ? -1 : 1;
	return 0;
}

void subtract(big& a, const big& b) // a >= b
{
	std::int64_t borrow = 0;
	for (std::size_t i = 0; i < a.size(); ++i)
	{
		// At its lowest, 0 - 1 - (2^32 - 1) = -2^32, so adding 2^32 once always brings the limb
		// back into range.
		std::int64_t cur = std::int64_t(a[i]) - borrow - (i < b.size() ? std::int64_t(b[i]) : 0);
		borrow = cur < 0;
		a[i] = std::uint32_t(cur + (borrow << 32));
	}
	trim(a);
}

std::size_t bit_length(const big& a)
{
	if (a.empty())
		return 0;
	std::size_t n = (a.size() - 1) * 32;
	for (std::uint32_t top = a.back(); top; top >>= 1)
		++n;
	return n;
}

std::string to_decimal(big a)
{
	std::string digits;
	while (!a.empty())
	{
		std::uint64_t rem = 0;
		for (std::size_t i = a.size(); i-- > 0;)
		{
			// The remainder stays below 10^9, so this fits 64 bits and the quotient fits one limb.
			std::uint64_t cur = (rem << 32) | a[i];
			a[i] = std::uint32_t(cur / 1000000000);
			rem = cur % 1000000000;
		}
		trim(a);
		for (int k = 0; k < 9; ++k, rem /= 10)
			digits += char('0' + rem % 10); // nine digits a division, least significant first
	}
	// The last division also gives nine digits, so its padding is dropped here, before the
	// reversal.
	while (digits.size() > 1 && digits.back() == '0')
		digits.pop_back();
	if (digits.empty())
		digits = "0";
	std::reverse(digits.begin(), digits.end());
	return digits;
}

big power_of_ten(std::size_t k)
{
	big a{1};
	for (std::size_t i = 0; i < k; ++i)
		mul_small(a, 10);
	return a;
}

// Adds one unit at the last digit of s; true when the carry runs out of the front.
bool increment_digits(std::string& s)
{
	// "199" becomes "200" and returns false. "999" becomes "000" and returns true, and the caller
	// must then put the 1 in front.
	for (std::size_t i = s.size(); i-- > 0;)
	{
		if (s[i] != '9')
		{
			++s[i];
			return false;
		}
		s[i] = '0';
	}
	return true;
}

// The exact decimal digits of mantissa * 2^exponent, before and after the point.
void exact_expansion(std::uint64_t mantissa, int exponent, std::string& int_part, std::string& frac_part)
{
	int_part.clear();
	frac_part.clear();
	if (exponent >= 0)
		int_part = to_decimal(shifted_left(from_u64(mantissa), std::size_t(exponent)));
	else
	{
		// mantissa / 2^s = mantissa * 5^s / 10^s
		big a = from_u64(mantissa);
		int fives = -exponent;
		// 5^13 is the largest power of five that fits in 32 bits.
		for (; fives >= 13; fives -= 13)
			mul_small(a, 1220703125); // 5^13
		for (; fives > 0; --fives)
			mul_small(a, 5);
		std::string all = to_decimal(a);
		std::size_t s = std::size_t(-exponent);
		// Leaves at least one digit before the point. For 1 * 2^-3, "125" with s = 3 becomes
		// "0125", split into "0" and "125".
		if (all.size() <= s)
			all.insert(0, s + 1 - all.size(), '0');
		int_part = all.substr(0, all.size() - s);
		frac_part = all.substr(all.size() - s);
	}
}

} // namespace

std::string exact_decimal_text(std::uint64_t mantissa, int exponent)
{
	std::string int_part, frac_part;
	exact_expansion(mantissa, exponent, int_part, frac_part);
	// The fraction has exactly -exponent digits and keeps its trailing zeros: 2 * 2^-1 gives
	// "1.0".
	return frac_part.empty() ? int_part : int_part + "." + frac_part;
}

std::string reference_fixed6(double value)
{
	if (std::isinf(value))
		value = std::copysign(std::numeric_limits<double>::max(), value);
	// Catches both zeros, so -0 prints without a sign. A tiny negative value goes on and gives
	// "-0.000000".
	if (value == 0)
		return "0.000000";
	bool negative = std::signbit(value);

	std::uint64_t bits;
	std::memcpy(&bits, &value, sizeof bits);
	int biased = int(bits >> 52 & 0x7ff);
	std::uint64_t mantissa = bits & ((std::uint64_t(1) << 52) - 1);
	// 1075 is the bias 1023 plus the 52 fraction bits. Subnormals have a fixed exponent and no
	// hidden bit.
	int exponent = biased == 0 ? -1074 : biased - 1075;
	if (biased != 0)
		mantissa |= std::uint64_t(1) << 52;

	std::string int_part, frac_part;
	exact_expansion(mantissa, exponent, int_part, frac_part);

	std::string digits = int_part + frac_part;
	std::size_t point = int_part.size();

	// first rounding: 17 significant digits, the rest zero
	std::size_t first = digits.find_first_not_of('0');
	std::size_t cut = first + 17;
	if (cut < digits.size())
	{
		// Looks at one digit, so an exact half rounds away from zero.
		bool up = digits[cut] >= '5';
		std::fill(digits.begin() + std::ptrdiff_t(cut), digits.end(), '0');
		std::string head = digits.substr(0, cut);
		if (up && increment_digits(head))
		{
			// Seventeen nines became zeros, so the number is one digit longer and the point moves
			// with it.
			head.insert(0, 1, '1');
			++point;
		}
		digits = head + digits.substr(cut);
	}

	// second rounding: six decimals
	std::size_t keep = point + 6;
	if (digits.size() < keep)
		digits.append(keep - digits.size(), '0');
	// 0.0078125 has a 5 after 0.007812, so it becomes 0.007813.
	bool up = digits.size() > keep && digits[keep] >= '5';
	digits.resize(keep);
	if (up && increment_digits(digits))
	{
		digits.insert(0, 1, '1');
		++point;
	}

	std::string whole = digits.substr(0, point);
	// find_first_not_of gives npos when there are just zeros; min turns that into erasing them
	// all.
	whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
	if (whole.empty())
		whole = "0";
	return (negative ? "-" : "") + whole + "." + digits.substr(point);
}

double reference_parse_decimal(const std::string& token)
{
	std::size_t i = 0;
	bool negative = false;
	if (i < token.size() && (token[i] == '+' || token[i] == '-'))
		negative = token[i++] == '-';

	std::string digits;
	long long frac_count = 0;
	bool point = false;
	for (; i < token.size(); ++i)
	{
		char c = token[i];
		if (c >= '0' && c <= '9')
		{
			digits += c;
			frac_count += point;
		}
		else if (c == '.' && !point)
			point = true;
		else
			break;
	}
	// Tokens such as "inf", "-" and "." end here as plain zero.
	if (digits.empty())
		return 0.0;

	long long exponent = 0;
	// strchr also finds the terminating zero, so a byte 0 in the token is excluded separately.
	if (i < token.size() && std::strchr("eEdD", token[i]) && token[i] != 0)
	{
		std::size_t j = i + 1;
		bool exp_negative = false;
		if (j < token.size() && (token[j] == '+' || token[j] == '-'))
			exp_negative = token[j++] == '-';
		if (j < token.size() && token[j] >= '0' && token[j] <= '9')
		{
			// The cap stops a long exponent from overflowing. "2e" never gets here and keeps
			// exponent 0.
			for (; j < token.size() && token[j] >= '0' && token[j] <= '9'; ++j)
				exponent = std::min(exponent * 10 + (token[j] - '0'), 1000000000LL);
			if (exp_negative)
				exponent = -exponent;
		}
	}

	digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
	double zero = negative ? -0.0 : 0.0;
	if (digits.empty())
		return zero;
	// For "1.5e3" the digits are "15", scale is 3 - 1 = 2 and magnitude is 4.
	long long scale = exponent - frac_count;                // value = digits * 10^scale
	long long magnitude = (long long)digits.size() + scale; // value < 10^magnitude
	// Here the value is at least 10^310, beyond any double. The two limits also bound the power of
	// ten computed below.
	if (magnitude > 310)
		return negative ? -HUGE_VAL : HUGE_VAL;
	if (magnitude < -330)
		return zero;

	big num{};
	for (char c : digits)
	{
		mul_small(num, 10);
		add_small(num, std::uint32_t(c - '0'));
	}
	big den{1};
	if (scale >= 0)
		for (long long k = 0; k < scale; ++k)
			mul_small(num, 10);
	else
		den = power_of_ten(std::size_t(-scale));

	// find b with 2^52 <= num / (den * 2^b) < 2^53, or b = -1074 for subnormals
	long long b = (long long)bit_length(num) - (long long)bit_length(den) - 53;
	big a_scaled, b_scaled;
	// The bit lengths put the first quotient between 2^52 and 2^54, so at most one step up is
	// needed.
	for (;;)
	{
		if (b < -1074)
			b = -1074;
		// The sign of b decides which side is shifted, so the ratio stays exact without fractions.
		a_scaled = b < 0 ? shifted_left(num, std::size_t(-b)) : num;
		b_scaled = b > 0 ? shifted_left(den, std::size_t(b)) : den;
		if (compare(a_scaled, shifted_left(b_scaled, 53)) >= 0)
		{
			++b;
			continue;
		}
		if (b > -1074 && compare(a_scaled, shifted_left(b_scaled, 52)) < 0)
		{
			--b;
			continue;
		}
		break;
	}

	// q = floor(a / b) bit by bit, then round half to even
	std::uint64_t q = 0;
	for (int bit = 53; bit >= 0; --bit)
	{
		big part = shifted_left(b_scaled, std::size_t(bit));
		if (compare(a_scaled, part) >= 0)
		{
			subtract(a_scaled, part);
			q |= std::uint64_t(1) << bit;
		}
	}
	// What is left in a_scaled is the remainder; twice it against the divisor tells below, at or
	// above half. For 2^53 + 1, b is 1, q is 2^52 and the remainder 1 is exactly half of 2, so the
	// even q stays.
	int half = compare(shifted_left(a_scaled, 1), b_scaled);
	if (half > 0 || (half == 0 && (q & 1)))
		++q;
	// Rounding up can reach 54 bits; halving q and raising b keeps the value.
	if (q == (std::uint64_t(1) << 53))
	{
		q >>= 1;
		++b;
	}
	if (b + 52 > 1023)
		return negative ? -HUGE_VAL : HUGE_VAL;
	// Exact, since q fits in 53 bits and b is at least -1074, so no second rounding happens.
	double value = std::ldexp(double(q), int(b));
	return negative ? -value : value;
}
