// Digit words: eight decimal digits read or written at a time in a 64-bit word (SWAR).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace mirvek
{

// Bytes after a text that the word readers below may load; they play no part. The scanner
// hands out every token with at least this many bytes after it.
constexpr std::size_t text_padding = 16;

// The eight bytes from p as a word whose low byte is p[0], on any byte order.
inline std::uint64_t load_word(const unsigned char* p)
{
	std::uint64_t w;
	std::memcpy(&w, p, 8);
	if constexpr (std::endian::native == std::endian::big)
		w = __builtin_bswap64(w);
	return w;
}

// Stores a word made by load_word's rule: its low byte goes to p[0].
inline void store_word(char* p, std::uint64_t w)
{
	if constexpr (std::endian::native == std::endian::big)
		w = __builtin_bswap64(w);
	std::memcpy(p, &w, 8);
}

// How many of the word's bytes, from its low one, are the digits '0' to '9' (0 to 8). Each
// byte is tested on its own: with the top bit cleared, adding 0x50 sets it from '0' up and
// adding 0x46 from '9' + 1 up, and neither sum carries into the next byte.
inline int digit_run(std::uint64_t w)
{
	constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7full;
	constexpr std::uint64_t high = 0x8080808080808080ull;
	std::uint64_t v = w & low7;
	std::uint64_t from_zero = v + 0x5050505050505050ull;
	std::uint64_t past_nine = v + 0x4646464646464646ull;
	std::uint64_t not_digit = (~from_zero | past_nine | w) & high;
	return not_digit == 0 ? 8 : std::countr_zero(not_digit) >> 3;
}

// The value of eight digit values (bytes 0 to 9), the first in the low byte: pairs, then
// fours, then the eight, each step one multiply (the usual SWAR reduction).
inline std::uint32_t digit_values_value(std::uint64_t v)
{
	v = v * 10 + (v >> 8);                                            // pairs
	v = (((v & 0x000000ff000000ffull) * (100 + (1000000ull << 32))) + // fours, then eight
	     (((v >> 16) & 0x000000ff000000ffull) * (1 + (10000ull << 32)))) >>
	    32;
	return std::uint32_t(v);
}

// The value of the first n digits of the word (1 <= n <= 8, as digit_run counted them).
inline std::uint32_t digits_value(std::uint64_t w, int n)
{
	// the digits moved to the top, so that the bytes below them read as leading zeros
	return digit_values_value((w - 0x3030303030303030ull) << (8 * (8 - n)));
}

} // namespace mirvek
