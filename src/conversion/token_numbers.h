// Numbers spelled by the leading characters of a token: coordinates and vertex indices.
#pragma once

#include <cstddef>
#include <cstdint>

// The correctly rounded double of the decimal number that the token begins with:
// an optional sign, digits with at most one '.' before, among or after them (one digit
// at least), then optionally an exponent, one of e E d D, an optional sign and at least one
// digit. Anything after the number is ignored. No number at the start (a lone sign, '.',
// "inf", "nan") gives +0. Too large gives an infinity of its sign, too small a zero.
// The point is '.' whatever the locale.
double parse_decimal(const unsigned char* text, std::size_t size);

// The integer that the token begins with: one optional sign, then the leading decimal
// digits, taken modulo 2^32 (two's complement). No digits after the sign give 0.
inline std::uint32_t parse_index(const unsigned char* text, std::size_t size)
{
	const unsigned char* p = text;
	const unsigned char* end = text + size;
	bool negative = false;
	if (p < end && (*p == '+' || *p == '-'))
		negative = *p++ == '-';
	std::uint32_t value = 0;
	for (; p < end && unsigned(*p - '0') < 10; ++p)
		value = value * 10u + unsigned(*p - '0'); // wraps modulo 2^32 by definition
	return negative ? 0u - value : value;
}
