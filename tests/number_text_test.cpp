// Number and index tokens: grammar rows, rounding rows, and sweeps against the exact reference.
#include "exact_reference.h"
#include "text_io/number_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>

using namespace mirvek;

namespace
{

double decimal(const std::string& token)
{
	return parse_decimal(reinterpret_cast<const unsigned char*>(token.data()), token.size());
}

std::uint32_t index_of(const std::string& token)
{
	return parse_index(reinterpret_cast<const unsigned char*>(token.data()), token.size());
}

// The same token fed to the accumulators in pieces of k bytes, as a token longer than the
// scanner's cap comes.
double decimal_in_pieces(const std::string& token, std::size_t k)
{
	decimal_accumulator number;
	for (std::size_t at = 0; at < token.size(); at += k)
		feed_decimal(number, reinterpret_cast<const unsigned char*>(token.data()) + at,
		             std::min(k, token.size() - at));
	return finish_decimal(number);
}

// parse_index_padded, over the token with a space and padding after it.
std::uint32_t index_padded(const std::string& token)
{
	std::string padded = token + ' ' + std::string(text_padding, '\0');
	return token.empty()
	           ? 0
	           : parse_index_padded(reinterpret_cast<const unsigned char*>(padded.data()), token.size());
}

std::uint32_t index_in_pieces(const std::string& token, std::size_t k)
{
	index_accumulator index;
	for (std::size_t at = 0; at < token.size(); at += k)
		feed_index(index, reinterpret_cast<const unsigned char*>(token.data()) + at,
		           std::min(k, token.size() - at));
	return finish_index(index);
}

std::uint64_t bits_of(double value)
{
	std::uint64_t bits;
	std::memcpy(&bits, &value, sizeof bits);
	return bits;
}

// Same double, bit for bit, from the converter whole and in pieces of 1 to 4 bytes, and
// from the reference.
#define EXPECT_DECIMAL(token, value)                                                                         \
	do                                                                                                       \
	{                                                                                                        \
		EXPECT_EQ(bits_of(decimal(token)), bits_of(value)) << "token " << (token);                           \
		for (std::size_t k = 1; k <= 4; ++k)                                                                 \
			EXPECT_EQ(bits_of(decimal_in_pieces(token, k)), bits_of(value))                                  \
			    << "token " << (token) << " in pieces of " << k;                                             \
		EXPECT_EQ(bits_of(reference_parse_decimal(token)), bits_of(value))                                   \
		    << "reference, token " << (token);                                                               \
	} while (0)

constexpr double inf = std::numeric_limits<double>::infinity();

} // namespace

TEST(parse_decimal, number_forms)
{
	EXPECT_DECIMAL("1.5", 1.5);
	EXPECT_DECIMAL("-2e-3", -0.002);
	EXPECT_DECIMAL("+1.25", 1.25);
	EXPECT_DECIMAL(".5", 0.5);
	EXPECT_DECIMAL("5.", 5.0);
	EXPECT_DECIMAL("-0.4267814", -0.4267814);
	EXPECT_DECIMAL("2E-1", 0.2);
	EXPECT_DECIMAL("2d2", 200.0); /* Fortran exponent letters */
	EXPECT_DECIMAL("2D+2", 200.0);
	EXPECT_DECIMAL("-0", -0.0);
	EXPECT_DECIMAL("000123.4500", 123.45);
}

TEST(parse_decimal, prefix_only)
{
	EXPECT_DECIMAL("0.25</float_array>", 0.25); /* end tag joined to the last number */
	EXPECT_DECIMAL("1+5", 1.0);
	EXPECT_DECIMAL("1.2.3", 1.2);
	EXPECT_DECIMAL("1e5e3", 1e5);
	EXPECT_DECIMAL("2e", 2.0); /* a letter without digits is not an exponent */
	EXPECT_DECIMAL("2e+", 2.0);
	EXPECT_DECIMAL("2ex", 2.0);
	EXPECT_DECIMAL("1,5", 1.0); /* decimal comma */
	EXPECT_DECIMAL("0x10", 0.0);
}

TEST(parse_decimal, not_numbers_give_positive_zero)
{
	for (const char* token :
	     {".", "-", "+", "-.", "+-1", "inf", "-inf", "infinity", "nan", "NaN", "e5", "<source>", ""})
		EXPECT_DECIMAL(std::string(token), 0.0);
}

TEST(parse_decimal, range_limits)
{
	EXPECT_DECIMAL("1e400", inf);
	EXPECT_DECIMAL("-1e400", -inf);
	EXPECT_DECIMAL("1e99999999999999999999", inf); /* exponent digits beyond any counter */
	EXPECT_DECIMAL("1e-400", 0.0);
	EXPECT_DECIMAL("-1e-400", -0.0);
	EXPECT_DECIMAL("0e99999999999999", 0.0);
	EXPECT_DECIMAL("1.7976931348623157e308", std::numeric_limits<double>::max());
	EXPECT_DECIMAL("1.7976931348623159e308", inf); /* past the midpoint to the next binade */
	EXPECT_DECIMAL("4.9406564584124654e-324", std::numeric_limits<double>::denorm_min());
	EXPECT_DECIMAL("2.4703282292062327e-324", 0.0); /* below half the smallest subnormal */
	EXPECT_DECIMAL("2.4703282292062328e-324", std::numeric_limits<double>::denorm_min());
}

TEST(parse_decimal, many_digits)
{
	EXPECT_DECIMAL("1" + std::string(30, '0'), 1e30);
	EXPECT_DECIMAL("0." + std::string(400, '0') + "1e400", 0.1);
	EXPECT_DECIMAL(std::string(500, '9') + "e-500", 1.0);
	/* nineteen and twenty significant digits, on both sides of the fast path */
	EXPECT_DECIMAL("9007199254740993", 9007199254740992.0); /* 2^53 + 1: a tie, to even */
	EXPECT_DECIMAL("9007199254740993.0000000001", 9007199254740994.0);
	EXPECT_DECIMAL("12345678901234567890", 12345678901234567890.0);
}

// Every index of up to five digits, with leading zeros too, a word at a time as by digits.
TEST(parse_index, every_short_index)
{
	for (std::uint32_t v = 0; v < 100000; ++v)
	{
		std::string text = std::to_string(v);
		ASSERT_EQ(index_padded(text), v) << text;
		ASSERT_EQ(index_padded("0" + text + "/"), v) << text;
	}
}

TEST(parse_index, rows)
{
	struct row
	{
		const char* token;
		std::uint32_t value;
	} rows[] = {
	    {"0", 0},
	    {"12", 12},
	    {"+7", 7},
	    {"-5", 0u - 5u},
	    {"1.5", 1},
	    {"12abc", 12},
	    {"7</p>", 7},
	    {"-", 0},
	    {"--5", 0},
	    {"+-5", 0},
	    {"abc", 0},
	    {"", 0},
	    {"2147483648", 2147483648u}, /* 2^31: the most negative 32-bit value */
	    {"4294967295", 4294967295u},
	    {"4294967296", 0},                     /* 2^32 wraps to 0 */
	    {"99999999999999999999", 1661992959u}, /* (10^20 - 1) mod 2^32 */
	    {"-4294967297", 0u - 1u},
	    /* up to four digits take four bytes: a byte below '0' after them borrows, and must not matter */
	    {"5/", 5},
	    {"40!", 40},
	    {"9999\x01", 9999},
	    {"0007", 7},
	    /* where a word of eight digits ends */
	    {"12345678", 12345678},
	    {"123456789", 123456789},
	    {"00000000012", 12},
	    {"1234567/", 1234567}, /* '/' and ':' border the digits */
	    {"1234567:", 1234567},
	    {"12\xb3"
	     "4",
	     12}, /* a byte above 127 whose low bits spell a digit */
	};
	for (const row& r : rows)
	{
		EXPECT_EQ(index_of(r.token), r.value) << "token " << r.token;
		EXPECT_EQ(index_padded(r.token), r.value) << "token " << r.token << ", a word at a time";
		for (std::size_t k = 1; k <= 4; ++k)
			EXPECT_EQ(index_in_pieces(r.token, k), r.value) << "token " << r.token << " in pieces of " << k;
	}
}

// Random texts in every form of the grammar, over the whole range of doubles.
TEST(parse_decimal, sweep_random_texts)
{
	std::mt19937_64 random(1234);
	const char letters[] = "eEdD";
	for (int i = 0; i < 20000; ++i)
	{
		std::string token;
		if (random() % 4 == 0)
			token += random() % 2 ? '-' : '+';
		int count = 1 + int(random() % (i % 10 == 0 ? 40 : 20));
		int point = int(random() % std::uint64_t(count + 2)) - 1; // -1: no point
		for (int k = 0; k < count; ++k)
		{
			if (k == point)
				token += '.';
			token += char('0' + random() % 10);
		}
		if (point == count)
			token += '.'; // "5." and "5.e400"
		if (random() % 3 != 0)
		{
			token += letters[random() % 4];
			int exponent = int(random() % 700) - 350;
			token += std::to_string(exponent);
		}
		if (random() % 5 == 0)
			token += "</float_array>";
		ASSERT_EQ(bits_of(decimal(token)), bits_of(reference_parse_decimal(token))) << token;
	}
}

// Exporter-style coordinates: mostly 6 to 9 significant digits, some short forms.
TEST(parse_decimal, sweep_coordinates)
{
	std::mt19937_64 random(99);
	char text[64];
	for (int i = 0; i < 50000; ++i)
	{
		double value = double(std::int64_t(random() % 2000000000) - 1000000000) / 1e7;
		int digits = 1 + int(random() % 9);
		std::snprintf(text, sizeof text, i % 7 == 0 ? "%.*e" : "%.*g", digits, value);
		std::string token = text;
		ASSERT_EQ(bits_of(decimal(token)), bits_of(reference_parse_decimal(token))) << token;
	}
}

// The exact midpoint of two neighbouring doubles rounds to the even one; a digit more
// above it rounds up.
TEST(parse_decimal, sweep_midpoints)
{
	std::mt19937_64 random(5);
	std::uniform_real_distribution<double> exponent(-30.0, 30.0);
	for (int i = 0; i < 5000; ++i)
	{
		double low = std::pow(10.0, exponent(random));
		int binary_exponent;
		std::frexp(low, &binary_exponent);
		std::uint64_t mantissa = std::uint64_t(std::ldexp(std::frexp(low, &binary_exponent), 53));
		// low = mantissa * 2^(binary_exponent - 53); the midpoint is (2 mantissa + 1) * 2^(e - 54)
		std::string midpoint = exact_decimal_text(2 * mantissa + 1, binary_exponent - 54);
		double high = std::nextafter(low, inf);
		double even = (mantissa & 1) ? high : low;
		ASSERT_EQ(bits_of(decimal(midpoint)), bits_of(even)) << midpoint;
		std::string above = midpoint + (midpoint.find('.') == std::string::npos ? ".1" : "1");
		ASSERT_EQ(bits_of(decimal(above)), bits_of(high)) << above;
	}
}

// The word-at-a-time reading of padded tokens gives parse_decimal's very double: short
// coordinates in every length around its bounds (seven digits before the point, eight
// after), and other forms that it passes on, each followed by a whitespace byte and then
// padding that may hold digits.
TEST(parse_decimal, padded_tokens_agree)
{
	std::mt19937_64 random(99);
	const char* others[] = {"-",      "1.",         ".5",          "+1.5", "1e5",
	                        "1.5e-3", "12345678.5", "1.123456789", "1.5x", "-0"};
	for (int i = 0; i < 200000; ++i)
	{
		std::string token;
		if (i < 10)
			token = others[i];
		else
		{
			if (random() % 2)
				token += '-';
			int whole = int(random() % 10), fraction = int(random() % 11) - 1; // -1: no point
			for (int k = 0; k < whole; ++k)
				token += char('0' + random() % 10);
			if (fraction >= 0)
				token += '.';
			for (int k = 0; k < fraction; ++k)
				token += char('0' + random() % 10);
			if (token.empty())
				token = "0";
		}
		std::string padded = token + (random() % 2 ? " " : "\n");
		for (std::size_t k = 0; k < text_padding; ++k)
			padded += char(random() % 3 ? '0' + random() % 10 : ' ');
		const auto* text = reinterpret_cast<const unsigned char*>(padded.data());
		ASSERT_EQ(bits_of(parse_decimal_padded(text, token.size())),
		          bits_of(parse_decimal(text, token.size())))
		    << token;
	}
}

#ifdef MIRVEK_AVX2_DISPATCH
// The AVX2 kernel makes the values of many digit words at once, as digit_values_value makes
// each: words of one to eight digits moved to the top (as the index values hold them), every
// count of words from 0 to 40 (so that each place of the eight lanes, and the padding of the
// last eight, is met), the largest and smallest values among them.
TEST(digit_words, vector_values_match_the_word_reduction)
{
	if (!avx2_usable())
		GTEST_SKIP() << "no AVX2 here";
	std::mt19937_64 random(31);
	for (int round = 0; round < 2000; ++round)
	{
		std::uint64_t words[48];
		std::uint32_t values[48], expected[48];
		const std::size_t n = std::size_t(round) % 41;
		for (std::size_t i = 0; i < n; ++i)
		{
			const int size = 1 + int(random() % 8);
			unsigned char bytes[8];
			for (int k = 0; k < 8; ++k)
				bytes[k] = k < size ? (unsigned char)('0' + (round % 3 == 0 ? 9 : random() % 10)) : ' ';
			words[i] = load_word(bytes) << (8 * (8 - size));
			expected[i] = digit_values_value(words[i]);
		}
		std::fill(std::begin(values), std::end(values), 7u);
		digit_words_values_avx2(words, n, values);
		for (std::size_t i = 0; i < n; ++i)
			ASSERT_EQ(values[i], expected[i]) << "word " << i << " of " << n << ", round " << round;
		// only the last eight's padding is written past n
		for (std::size_t i = (n + 7) / 8 * 8; i < 48; ++i)
			ASSERT_EQ(values[i], 7u) << "past " << n;
	}
}
#endif

// The digit words read a word's bytes at once, by sums and differences whose carries and
// borrows must not flag a digit before the first byte that is none: held to a byte loop on
// words of bytes at the edges of the digits and of the sums' carries, in every order.
TEST(digit_words, digit_runs_match_a_byte_loop)
{
	const unsigned char edges[] = {'0',  '5',  '9',  '/',  ':',  ' ',  '.',  0x00,
	                               0x2f, 0x7f, 0x80, 0xb9, 0xba, 0xcf, 0xd0, 0xff};
	std::mt19937_64 random(29);
	for (int i = 0; i < 200000; ++i)
	{
		unsigned char bytes[8];
		for (unsigned char& b : bytes)
			b = random() % 3 != 0 ? (unsigned char)('0' + random() % 10) : edges[random() % std::size(edges)];
		std::uint64_t w = load_word(bytes);
		int run = 0;
		while (run < 8 && bytes[run] >= '0' && bytes[run] <= '9')
			++run;
		ASSERT_EQ(digit_run(w), run) << std::hex << w;
		for (int n = 0; n <= 8; ++n)
		{
			std::uint64_t low = n == 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * n)) - 1;
			ASSERT_EQ((not_digit_bytes(w) & low) == 0, run >= n) << std::hex << w << " first " << n;
		}
		if (run > 0)
		{
			std::uint32_t value = 0;
			for (int k = 0; k < run; ++k)
				value = value * 10 + std::uint32_t(bytes[k] - '0');
			ASSERT_EQ(digits_value(w, run), value) << std::hex << w;
			ASSERT_EQ(digits_value_at(bytes, std::size_t(run)), value) << std::hex << w;
			if (run <= 4)
			{
				ASSERT_EQ(four_digits_value(std::uint32_t(w), run), value) << std::hex << w;
				ASSERT_EQ(four_digits_value_at(bytes, std::size_t(run)), value) << std::hex << w;
			}
		}
	}
}
