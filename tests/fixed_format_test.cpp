// Fixed-point text: rows grouped by what they prove, then sweeps against the exact reference.
#include "exact_reference.h"
#include "text_io/fixed_format.h"
#include "text_io/number_text.h"
#include "text_io/obj_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>

using namespace mirvek;

namespace
{

std::string fixed(double value)
{
	char text[max_fixed6_length + 1];
	std::size_t n = format_fixed6(value, text);
	EXPECT_LE(n, max_fixed6_length);
	return std::string(text, n);
}

double from_bits(std::uint64_t bits)
{
	double value;
	std::memcpy(&value, &bits, sizeof value);
	return value;
}

#define EXPECT_FIXED(value, text)                                                                            \
	do                                                                                                       \
	{                                                                                                        \
		EXPECT_EQ(fixed(value), text) << "value " << #value;                                                 \
		EXPECT_EQ(reference_fixed6(value), text) << "reference, value " << #value;                           \
	} while (0)

} // namespace

TEST(fixed_format, plain_values)
{
	EXPECT_FIXED(2.0, "2.000000");
	EXPECT_FIXED(-0.5, "-0.500000");
	EXPECT_FIXED(1.5, "1.500000");
	EXPECT_FIXED(-0.002, "-0.002000");
	EXPECT_FIXED(0.1234567, "0.123457");
	EXPECT_FIXED(-0.4267814, "-0.426781");
	EXPECT_FIXED(123456.5, "123456.500000");
}

TEST(fixed_format, zero_and_sign)
{
	EXPECT_FIXED(0.0, "0.000000");
	EXPECT_FIXED(-0.0, "0.000000");         /* negative zero has no sign */
	EXPECT_FIXED(-0.0000001, "-0.000000");  /* other negatives keep it, all digits 0 or not */
	EXPECT_FIXED(from_bits(1), "0.000000"); /* smallest subnormal */
	EXPECT_FIXED(-from_bits(1), "-0.000000");
	EXPECT_FIXED(0.0000005, "0.000000"); /* the double lies just below 5e-7 */
	EXPECT_FIXED(0.0000006, "0.000001");
}

TEST(fixed_format, ties_round_away_from_zero)
{
	EXPECT_FIXED(0.0078125, "0.007813"); /* exact binary tie; one rounding to even gives 0.007812 */
	EXPECT_FIXED(-0.0078125, "-0.007813");
	EXPECT_FIXED(0.5e-6, "0.000000"); /* not a tie: 5e-7 is below its text */
	EXPECT_FIXED(2.5, "2.500000");
}

TEST(fixed_format, two_roundings)
{
	/* 0.12345649999999999 becomes 0.12345650000000000 at 17 digits, then rounds up */
	EXPECT_FIXED(0.1234565, "0.123457");
	/* exact ties at the 18th digit round up at the first step */
	EXPECT_FIXED(2251799813685246.25, "2251799813685246.300000");
	EXPECT_FIXED(125000000000000.125, "125000000000000.130000");
	EXPECT_FIXED(999999.9999996, "1000000.000000"); /* carry into a new integer digit */
}

TEST(fixed_format, large_values)
{
	EXPECT_FIXED(1e20, "100000000000000000000.000000");
	/* 1e23 lies just below its text: seventeen digits 99999999999999992, then zeros */
	EXPECT_FIXED(1e23, "99999999999999992000000.000000");
	EXPECT_FIXED(9007199254740993.0, "9007199254740992.000000"); /* 2^53 + 1 is not a double */
	std::string max_text = "17976931348623157" + std::string(292, '0') + ".000000";
	EXPECT_FIXED(std::numeric_limits<double>::max(), max_text);
	EXPECT_FIXED(-std::numeric_limits<double>::max(), "-" + max_text);
	/* infinities are written as the largest double of their sign */
	EXPECT_FIXED(std::numeric_limits<double>::infinity(), max_text);
	EXPECT_FIXED(-std::numeric_limits<double>::infinity(), "-" + max_text);
}

// The text of an integer and the space after it, which the writers of indices count on.
static std::string int32_text(std::int32_t v)
{
	char text[32];
	std::size_t n = format_int32(v, text);
	return std::string(text, n + 1);
}

TEST(fixed_format, decimal_integers)
{
	char text[32];
	EXPECT_EQ(int32_text(0), "0 ");
	EXPECT_EQ(int32_text(-4), "-4 ");
	EXPECT_EQ(int32_text(2147483647), "2147483647 ");
	EXPECT_EQ(int32_text(std::numeric_limits<std::int32_t>::min()), "-2147483648 ");
	EXPECT_EQ(std::string(text, format_decimal(18446744073709551615ull, text)), "18446744073709551615");
	// every value on both sides of where the table of small values ends
	for (std::int32_t v = -20000; v <= 20000; ++v)
		ASSERT_EQ(int32_text(v), std::to_string(v) + ' ');
	// five to eight digits in two parts, and where they end
	for (std::int32_t v = 99999000; v <= 100001000; ++v)
		ASSERT_EQ(int32_text(-v), std::to_string(-v) + ' ');
	std::mt19937 random(5);
	for (int i = 0; i < 200000; ++i)
	{
		std::int32_t v = std::int32_t(random());
		ASSERT_EQ(int32_text(v), std::to_string(v) + ' ');
		std::int32_t small = v % 100000000;
		ASSERT_EQ(int32_text(small), std::to_string(small) + ' ');
	}
}

// A relative index is index + offset modulo 2^32, read as signed, whatever its sign and
// size: the quick ways (one word below 10^4, two parts to 10^8) against the plain text.
TEST(fixed_format, relative_indices)
{
	auto check = [](std::uint32_t index, std::uint32_t top)
	{
		char text[32];
		char* end = put_relative_index(text, index, top);
		std::string expected = std::to_string(std::int32_t(index - top - 1)) + ' ';
		ASSERT_EQ(std::string(text, std::size_t(end - text)), expected) << index << " under " << top;
	};
	// tops of groups of 1, 10^4 and 10^8 vertices and more, and at the wrap
	for (std::uint32_t top : {0u, 1u, 9998u, 9999u, 10000u, 99999998u, 99999999u, 100000000u, 2147483647u,
	                          2147483648u, 4294967295u})
	{
		for (std::uint32_t below = 0; below < 10010; ++below)
			check(top - below, top); // -1 to -10010, and the wrap where top is small
		for (std::uint32_t above = 1; above < 100; ++above)
			check(top + above, top); // past the group's last vertex: 0 and positive
		for (std::uint32_t below = 99999990; below < 100000010; ++below)
			check(top - below, top);
	}
	std::mt19937 random(11);
	for (int i = 0; i < 200000; ++i)
		check(std::uint32_t(random()), std::uint32_t(random()) % 100000000u);
}

// Every exponent, by random bit patterns; the reference is slow for tiny and huge values.
TEST(fixed_format, sweep_bit_patterns)
{
	std::mt19937_64 random(20261220);
	for (int i = 0; i < 20000; ++i)
	{
		std::uint64_t bits = random();
		double value = from_bits(bits);
		if (std::isnan(value))
			continue;
		ASSERT_EQ(fixed(value), reference_fixed6(value)) << "bits " << std::hex << bits;
	}
}

// The range of real coordinates, log-uniform, where the fast path does all the work.
TEST(fixed_format, sweep_coordinates)
{
	std::mt19937_64 random(42);
	std::uniform_real_distribution<double> exponent(-8.0, 17.0);
	for (int i = 0; i < 100000; ++i)
	{
		double value = std::pow(10.0, exponent(random));
		if (i & 1)
			value = -value;
		ASSERT_EQ(fixed(value), reference_fixed6(value)) << std::hexfloat << value;
	}
}

// Decimal texts that end in 5 at the seventh decimal, and their neighbours: the values that
// the two roundings treat differently from one.
TEST(fixed_format, sweep_seventh_decimal_ties)
{
	std::mt19937_64 random(7);
	char text[64];
	for (int i = 0; i < 30000; ++i)
	{
		unsigned long long whole = random() % (i % 3 == 0 ? 10 : i % 3 == 1 ? 100000 : 10000000000ull);
		unsigned long long decimals = random() % 1000000;
		std::snprintf(text, sizeof text, "%llu.%06llu5", whole, decimals);
		double value = std::strtod(text, nullptr);
		for (double probe : {value, std::nextafter(value, 0.0), std::nextafter(value, 1e300)})
			ASSERT_EQ(fixed(probe), reference_fixed6(probe)) << text;
	}
}

// Dyadic values whose exact expansion ends in 5 at the 18th significant digit.
TEST(fixed_format, sweep_seventeenth_digit_ties)
{
	std::mt19937_64 random(17);
	for (int i = 0; i < 30000; ++i)
	{
		int fraction_bits = 2 + i % 3; // .25, .125 and .0625 steps
		std::uint64_t limit = std::uint64_t(1) << (53 - fraction_bits);
		std::uint64_t units = (random() % limit) | 1;
		double value = std::ldexp(double(units), -fraction_bits);
		ASSERT_EQ(fixed(value), reference_fixed6(value)) << std::hexfloat << value;
	}
}

namespace
{

// What format_fixed6_text writes for a text, or "" when it leaves the text to the double.
// The text is followed by a space and padding, as a token of the scanner is. The way that
// also takes long decimals short must write the same.
std::string fixed_from_text(const std::string& text)
{
	std::string padded = text + ' ' + std::string(text_padding, '\0');
	const auto* bytes = reinterpret_cast<const unsigned char*>(padded.data());
	char out[max_fixed6_length + 1];
	std::size_t n = text.empty() ? 0 : format_fixed6_text(bytes, text.size(), out);
	std::string written(out, n);
	if (!text.empty())
	{
		char* end = fixed6_text_end<true>(bytes, text.size(), out);
		EXPECT_EQ(end ? std::string(out, end) : std::string(), written) << "long decimals, text " << text;
	}
	return written;
}

// What the double of the text gives: the rule itself.
std::string fixed_from_double(const std::string& text)
{
	return fixed(parse_decimal(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

} // namespace

TEST(fixed_format_text, rows)
{
	struct row
	{
		const char* text;
		const char* fixed; // "" where the double must decide
	} rows[] = {
	    {"1.5", "1.500000"},
	    {"-4.2898263", "-4.289826"},
	    {"9.42005507", "9.420055"},
	    {"0.0078126", "0.007813"},
	    {"0.0078125", ""},                /* exactly a midpoint at the seventh decimal */
	    {"0.00781250000001", "0.007813"}, /* just past it */
	    {"0.00781249999999", "0.007812"}, /* just before it */
	    {"-0.0000001", "-0.000000"},      /* a nonzero value keeps its sign */
	    {"-0.0000000", "0.000000"},       /* zero does not */
	    {"-0", "0.000000"},
	    {"+.5", "0.500000"},
	    {"5.", "5.000000"},
	    {"0.25</float_array>", "0.250000"}, /* the number ends at the tag */
	    {"1,5", "1.000000"},                /* a decimal comma ends it */
	    {"1.2.3", "1.200000"},
	    {"000123.4500", "123.450000"},
	    {"9999999.9999999", "10000000.000000"}, /* seven integer digits, rounded up to eight */
	    /* carries through nines and over the point */
	    {"9.9999996", "10.000000"},
	    {"-0.9999995001", "-1.000000"},
	    {"0.0099999951", "0.010000"},
	    {"0.0000005000001", "0.000001"},
	    {"1.0000004999", "1.000000"},
	    {"129.99", "129.990000"},
	    {"99999999.5", ""},                     /* eight fill a word: left to the double */
	    {"1234567.89012345", "1234567.890123"}, /* fifteen significant digits */
	    {"1234567.890123456", ""},              /* sixteen */
	    {"0.0000000000000001", "0.000000"},     /* sixteen decimals, two words */
	    {"0.00000000000000001", ""},            /* seventeen */
	    /* exponents: the digits as one integer, shifted */
	    {"2e2", "200.000000"},
	    {"-2.208843e-06", "-0.000002"},
	    {"1.5E+3", "1500.000000"},
	    {"2d2", "200.000000"}, /* a Fortran exponent */
	    {"-5e-7", ""},         /* exactly a midpoint at the seventh decimal */
	    {"-7.5e-7", "-0.000001"},
	    {"7.5000001e-7", "0.000001"},
	    {"-1e-300", "-0.000000"}, /* tiny, yet no zero: its sign is kept */
	    {"-1e-301", ""},          /* left to the double, which may be zero */
	    {"0e-999", "0.000000"},
	    {"9.99999999e6", "9999999.990000"},
	    {"1e7", ""},                            /* eight integer digits */
	    {"1234567.12345678e-3", "1234.567123"}, /* fifteen significant digits */
	    {"1.123456789e-3", ""},                 /* more than eight decimals go to the double */
	    {"1e12345", ""},                        /* a five-digit exponent */
	    {"1e123456", ""},
	    {"1.5e-3</float_array>", "0.001500"}, /* the exponent ends at the tag */
	    {"2e2x", "200.000000"},
	    {"2e", ""}, /* a letter that the grammar tells from an exponent */
	    {"2e+", ""},
	    {"2ex", ""},
	    {".", ""},
	    {"-", ""},
	    {"", ""},
	    {"inf", ""},
	};
	for (const row& r : rows)
	{
		EXPECT_EQ(fixed_from_text(r.text), r.fixed) << "text " << r.text;
		if (*r.fixed)
		{
			EXPECT_EQ(fixed_from_double(r.text), r.fixed) << "the rule, text " << r.text;
		}
	}
}

// How many times the sweeps below run their count: 1 in CI; MIRVEK_SWEEP_SCALE=20 makes
// millions of texts, for a run by hand.
static int sweep_scale()
{
	const char* scale = std::getenv("MIRVEK_SWEEP_SCALE");
	return scale && std::atoi(scale) > 0 ? std::atoi(scale) : 1;
}

// Random decimal texts of every shape the fast path takes or declines: whatever it writes
// must be what the double gives.
TEST(fixed_format_text, sweep_against_the_double)
{
	std::mt19937_64 random(611);
	const int count = 300000 * sweep_scale();
	const char* tails[] = {"", "", "", "</float_array>", ",5", "e", "x"};
	const char* exponents[] = {"e-06", "E+2", "e-7", "d3", "e-13", "e0", "e-300", "e-0000000301"};
	int written = 0;
	for (int i = 0; i < count; ++i)
	{
		std::string text;
		if (random() % 3 == 0)
			text += random() % 2 ? '-' : '+';
		int integer_digits = int(random() % 11);
		int leading_zeros = random() % 8 == 0 ? int(random() % 4) : 0;
		text.append(std::size_t(leading_zeros), '0');
		for (int k = 0; k < integer_digits; ++k)
			text += char('0' + random() % 10);
		if (random() % 6 != 0)
		{
			text += '.';
			int decimals = int(random() % 21);
			for (int k = 0; k < decimals; ++k)
				text += char('0' + random() % 10);
			switch (random() % 5)
			{
			case 0: // a tie class at the seventh decimal: 5, 5 then zeros, 5 then zeros and a 1, 4 then nines
				if (decimals >= 6)
				{
					text.resize(text.size() - std::size_t(decimals - 6));
					const char* ends[] = {"5", "50000", "5000001", "4999999", "49999999999"};
					text += ends[random() % 5];
				}
				break;
			case 1: // trailing zeros
				text.append(random() % 6, '0');
				break;
			default:
				break;
			}
		}
		text += random() % 4 == 0 ? exponents[random() % std::size(exponents)]
		                          : tails[random() % std::size(tails)];
		std::string fast = fixed_from_text(text);
		if (fast.empty())
			continue;
		++written;
		ASSERT_EQ(fast, fixed_from_double(text)) << "text " << text;
	}
	EXPECT_GT(written, count / 3) << "the fast path should take most of these texts";
}

// Exporter-style texts of doubles, 6 to 17 significant digits, checked also against the
// exact reference.
TEST(fixed_format_text, sweep_printed_doubles)
{
	std::mt19937_64 random(77);
	std::uniform_real_distribution<double> exponent(-9.0, 9.0);
	char text[64];
	for (int i = 0; i < 100000; ++i)
	{
		double value = std::pow(10.0, exponent(random)) * (i & 1 ? -1 : 1);
		std::snprintf(text, sizeof text, "%.*f", int(random() % 19), value);
		std::string fast = fixed_from_text(text);
		if (fast.empty())
			continue;
		ASSERT_EQ(fast, fixed_from_double(text)) << "text " << text;
		if (i % 50 == 0)
		{
			ASSERT_EQ(fast, reference_fixed6(parse_decimal(reinterpret_cast<const unsigned char*>(text),
			                                               std::strlen(text))))
			    << "reference, text " << text;
		}
	}
}
