// Digit words: decimal digits read four or eight at a time from one integer word, and words stored (SWAR).
#pragma once

#include "bit_idioms.h"
#include "vector_kernels.h"

#include <bit>
#include <cstddef>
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

// The four bytes from p as a 32-bit word whose low byte is p[0], on any byte order.
inline std::uint32_t load_word32(const unsigned char* p)
{
	std::uint32_t w;
	std::memcpy(&w, p, 4);
	if constexpr (std::endian::native == std::endian::big)
		w = __builtin_bswap32(w);
	return w;
}

// Stores a word made by load_word's rule: its low byte goes to p[0].
inline void store_word(char* p, std::uint64_t w)
{
	if constexpr (std::endian::native == std::endian::big)
		w = __builtin_bswap64(w);
	std::memcpy(p, &w, 8);
}

// The readers below are the well-known SWAR digit tricks: a range test of every byte at
// once, whose sums carry only out of bytes that fail it, and the multiply-and-shift
// reduction of eight digits from the number parsers simdjson and fast_float. In a word as
// load_word makes it, the first digit is the low byte.

// Eight '0' bytes: digits less these are digit values, bytes 0 to 9.
constexpr std::uint64_t ascii_zeros = 0x3030303030303030ull;

// The top bit of every byte.
constexpr std::uint64_t byte_top_bits = 0x8080808080808080ull;

// Added to a digit, this leaves its top bit clear ('9' + 0x46 is 0x7f) and sets it from
// '9' + 1 up; subtracting ascii_zeros sets it below '0'.
constexpr std::uint64_t top_past_nine = 0x4646464646464646ull;

// The top bit of each of the word's bytes that is no digit '0' to '9', up to the first
// such byte and for all of them where there is none (the bytes after one may be flagged
// too, by the carry or borrow it passes on); and how many of the word's bytes, from its low
// one, are digits (0 to 8). A byte is no digit when adding top_past_nine sets its top bit
// (':' to 0xb9) or subtracting ascii_zeros does (below '0', and 0xba up). The sum and the
// difference pass a carry or a borrow only out of a byte that is no digit, to the bytes
// above it.
inline std::uint64_t not_digit_bytes(std::uint64_t w)
{
	return ((w + top_past_nine) | (w - ascii_zeros)) & byte_top_bits;
}

// The low n bytes of a word, for n from 0 to 8: the mask of the first n bytes of a text.
inline constexpr std::uint64_t low_bytes[9] = {
    0,
    0xffull,
    0xffffull,
    0xffffffull,
    0xffffffffull,
    0xffffffffffull,
    0xffffffffffffull,
    0xffffffffffffffull,
    ~0ull,
};

// The word's bytes under low (a mask of low_bytes) and '0' in the others: a run of digits
// padded with zeros, as the fixed-point writers read a number's decimals.
inline std::uint64_t digits_padded_under(std::uint64_t w, std::uint64_t low)
{
	return (w & low) | (ascii_zeros & ~low);
}

// The same for the word's first n bytes (0 <= n <= 8).
inline std::uint64_t digits_padded(std::uint64_t w, int n)
{
	return digits_padded_under(w, low_bytes[n]);
}

inline int digit_run(std::uint64_t w)
{
	std::uint64_t not_digit = not_digit_bytes(w);
	return not_digit == 0 ? 8 : int(lowest_bit(not_digit)) >> 3;
}

// digit_run where a run of eight may be counted as seven (0 to 7): the top bit of the last
// byte flagged, so that there is always a byte to find. Enough where seven digits at the
// most are taken and the byte after them is tested.
inline std::size_t digit_run_to_seven(std::uint64_t w)
{
	return lowest_bit(not_digit_bytes(w) | std::uint64_t(1) << 63) >> 3;
}

// The reduction of eight digits, their parse_eight_digits step: each
// multiply-and-shift joins neighbours, the first (more significant) times the lane's
// weight. Bytes 0 to 7 hold the digits (their low nibbles: '0' to '9' or 0 to 9 alike),
// the first in the low byte; the pairs step makes of byte 2k the value of digits 2k and
// 2k + 1, the quads step of lane 2k (16 bits) that of four, the last step of the low half
// that of all eight.
constexpr std::uint64_t digit_nibbles = 0x0f0f0f0f0f0f0f0full;
constexpr std::uint64_t pairs_step = 10 * 256 + 1; // byte k: 10 b(k) + b(k + 1)
constexpr std::uint64_t pair_lanes = 0x00ff00ff00ff00ffull;
constexpr std::uint64_t quads_step = 100 * 65536 + 1; // lane k: 100 P(k) + P(k + 1)
constexpr std::uint64_t quad_lanes = 0x0000ffff0000ffffull;
constexpr std::uint64_t eights_step = (10000ull << 32) + 1; // 10^4 Q0 + Q1

// The value of eight digits, the first in the low byte (ASCII digits or digit values).
inline std::uint32_t digit_values_value(std::uint64_t v)
{
	v = ((v & digit_nibbles) * pairs_step) >> 8;
	v = ((v & pair_lanes) * quads_step) >> 16;
	return std::uint32_t(((v & quad_lanes) * eights_step) >> 32);
}

#ifdef MIRVEK_AVX2_DISPATCH
// digit_values_value of words[0] to words[n - 1] into values, eight at a time, for
// processors with AVX2 (avx2_usable): the pairs and quads steps as multiply-adds of byte and
// 16-bit lanes, the quads packed to 16 bits for a third. words has room for n rounded up to
// a multiple of 8, which it is padded to with zeros, and so has values; the tests hold it to
// digit_values_value.
__attribute__((target("avx2"))) inline void digit_words_values_avx2(std::uint64_t* words, std::size_t n,
                                                                    std::uint32_t* values)
{
	for (std::size_t i = n; i % 8 != 0; ++i)
		words[i] = 0;
	const __m256i nibbles = avx2_constant(0x0f);
	const __m256i pairs = avx2_constant32(0x010a010a);  // bytes 10, 1: 10 b(2k) + b(2k + 1)
	const __m256i quads = avx2_constant32(0x00010064);  // lanes 100, 1
	const __m256i eights = avx2_constant32(0x00012710); // lanes 10000, 1
	for (std::size_t i = 0; i < n; i += 8)
	{
		__m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i));
		__m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i + 4));
		low = _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_and_si256(low, nibbles), pairs), quads);
		high = _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_and_si256(high, nibbles), pairs), quads);
		// each word's two halves of four digits (below 10^4) side by side in 16 bits, in the
		// order words 0, 1, 4, 5 | 2, 3, 6, 7 that the 128-bit lanes give, put back in order
		__m256i both = _mm256_madd_epi16(_mm256_packus_epi32(low, high), eights);
		both = _mm256_permute4x64_epi64(both, 0xd8);
		_mm256_storeu_si256(reinterpret_cast<__m256i*>(values + i), both);
	}
}
#endif

// The value of the first n digits of the word (1 <= n <= 8, as digit_run counted them): the
// digits moved to the top, so that the bytes below them read as leading zeros.
inline std::uint32_t digits_value(std::uint64_t w, int n)
{
	return digit_values_value(w << (8 * (8 - n)));
}

// The value of the size digits from p (1 <= size <= 8) that a token's bounds give, with
// eight bytes readable from p: the word's digits moved to the top, as in digits_value (the
// shift, 64 - 8 size, taken modulo 64, for size 8 is none).
inline std::uint32_t digits_value_at(const unsigned char* p, std::size_t size)
{
	return digit_values_value(load_word(p) << ((0 - 8 * size) & 63));
}

// The value of four digits in 32 bits, the first in the low byte: the pairs and quads steps.
inline std::uint32_t four_digit_values_value(std::uint32_t v)
{
	v = ((v & std::uint32_t(digit_nibbles)) * std::uint32_t(pairs_step)) >> 8;
	return ((v & std::uint32_t(pair_lanes)) * std::uint32_t(quads_step)) >> 16;
}

// The same for the first n digits of the word's low four bytes (1 <= n <= 4), as most
// indices are: moved to the top.
inline std::uint32_t four_digits_value(std::uint32_t w, int n)
{
	return four_digit_values_value(w << (8 * (4 - n)));
}

// The same for the size digits from p (1 <= size <= 4) that a token's bounds give, with four
// bytes readable from p (the shift, 32 - 8 size, taken modulo 32, for size 4 is none).
inline std::uint32_t four_digits_value_at(const unsigned char* p, std::size_t size)
{
	return four_digit_values_value(load_word32(p) << ((0 - 8 * size) & 31));
}

} // namespace mirvek
