// Byte classes: the whitespace table, and the 64-byte masks of whitespace and of digits, vector and scalar.
#pragma once

#include "vector_kernels.h"

#include <array>
#include <cstdint>

namespace mirvek
{

// Whitespace class: space (32), horizontal tab (9), line feed (10), vertical tab (11),
// form feed (12) and carriage return (13). Every other byte, 0 and bytes above 127
// included, is a token byte.
constexpr std::array<bool, 256> whitespace_byte = []
{
	std::array<bool, 256> table{};
	table[' '] = table['\t'] = table['\n'] = table['\v'] = table['\f'] = table['\r'] = true;
	return table;
}();

// Whether whitespace_mask64 is a vector one, so that scanning by masks pays.
#if defined(MIRVEK_SSE2) || defined(MIRVEK_NEON)
constexpr bool fast_whitespace_mask = true;
#else
constexpr bool fast_whitespace_mask = false;
#endif

#ifdef MIRVEK_NEON
// The 64 bits of four vectors of byte flags (all ones or zero), byte i of vector k giving bit
// 16 k + i. NEON has no movemask: each byte keeps the bit of its place in its group of
// eight, and three rounds of pairwise adds gather them.
inline std::uint64_t neon_mask64(const uint8x16_t flags[4])
{
	const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
	uint8x16_t sum = vpaddq_u8(vpaddq_u8(vandq_u8(flags[0], weights), vandq_u8(flags[1], weights)),
	                           vpaddq_u8(vandq_u8(flags[2], weights), vandq_u8(flags[3], weights)));
	sum = vpaddq_u8(sum, sum);
	return vgetq_lane_u64(vreinterpretq_u64_u8(sum), 0);
}
#endif

// The byte classes of one 16-byte vector as flags (all ones or zero), for the masks below.
#ifdef MIRVEK_SSE2
// Whitespace: space, or the control characters 9 to 13, which one signed compare tells after
// adding 119 moves them, and only them, to -128 .. -124.
inline __m128i whitespace_flags(__m128i v)
{
	return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
	                    _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(119)), _mm_set1_epi8(-123)));
}

// Digits: adding 80 moves '0' to '9', and only them, to -128 .. -119.
inline __m128i digit_flags(__m128i v)
{
	return _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(80)), _mm_set1_epi8(-118));
}

inline std::uint64_t movemask16(__m128i flags, int k)
{
	return std::uint64_t(std::uint32_t(_mm_movemask_epi8(flags))) << (16 * k);
}
#elif defined(MIRVEK_NEON)
// Whitespace: space, or 9 to 13 by one unsigned compare after subtracting 9.
inline uint8x16_t whitespace_flags(uint8x16_t v)
{
	return vorrq_u8(vceqq_u8(v, vdupq_n_u8(' ')), vcleq_u8(vsubq_u8(v, vdupq_n_u8(9)), vdupq_n_u8(4)));
}

inline uint8x16_t digit_flags(uint8x16_t v)
{
	return vcltq_u8(vsubq_u8(v, vdupq_n_u8('0')), vdupq_n_u8(10));
}
#endif

// Bit i tells whether byte p[i] is whitespace, for the 64 bytes from p, by the table.
inline std::uint64_t whitespace_mask64_scalar(const unsigned char* p)
{
	std::uint64_t mask = 0;
	for (int i = 0; i < 64; ++i)
		mask |= std::uint64_t(whitespace_byte[p[i]]) << i;
	return mask;
}

// The same mask, as fast as the machine allows; the tests hold it to the scalar twin.
inline std::uint64_t whitespace_mask64(const unsigned char* p)
{
#ifdef MIRVEK_SSE2
	// four compares of a 16-byte load
	std::uint64_t mask = 0;
	for (int k = 0; k < 4; ++k)
		mask |=
		    movemask16(whitespace_flags(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k))), k);
	return mask;
#elif defined(MIRVEK_NEON)
	uint8x16_t is_space[4];
	for (int k = 0; k < 4; ++k)
		is_space[k] = whitespace_flags(vld1q_u8(p + 16 * k));
	return neon_mask64(is_space);
#else
	return whitespace_mask64_scalar(p);
#endif
}

// A window of a list of tokens: the whitespace mask of the 64 bytes from p, as
// whitespace_mask64 gives it, and whether none of those bytes is '<', so that a window
// where no tag can begin is read with no test of each token's first byte.
struct tag_window
{
	std::uint64_t space;
	bool no_tag;
};

inline tag_window tag_window64_scalar(const unsigned char* p)
{
	bool no_tag = true;
	for (int i = 0; i < 64; ++i)
		no_tag = no_tag && p[i] != '<';
	return {whitespace_mask64_scalar(p), no_tag};
}

// The same, as fast as the machine allows; the tests hold it to the scalar twin.
inline tag_window tag_window64(const unsigned char* p)
{
#ifdef MIRVEK_SSE2
	// the '<' flags or'ed over the window, for one movemask
	std::uint64_t space_mask = 0;
	__m128i any = _mm_setzero_si128();
	for (int k = 0; k < 4; ++k)
	{
		__m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
		space_mask |= movemask16(whitespace_flags(v), k);
		any = _mm_or_si128(any, _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
	}
	return {space_mask, _mm_movemask_epi8(any) == 0};
#elif defined(MIRVEK_NEON)
	uint8x16_t is_space[4];
	uint8x16_t any = vdupq_n_u8(0);
	for (int k = 0; k < 4; ++k)
	{
		uint8x16_t v = vld1q_u8(p + 16 * k);
		is_space[k] = whitespace_flags(v);
		any = vorrq_u8(any, vceqq_u8(v, vdupq_n_u8('<')));
	}
	return {neon_mask64(is_space), vmaxvq_u8(any) == 0};
#else
	return tag_window64_scalar(p);
#endif
}

// A window of an index list: the whitespace mask of the 64 bytes from p, as whitespace_mask64
// gives it, and whether every one of those bytes is whitespace or a digit, so that each
// token in it is an index of its digits alone (most windows of a list; the one with the end
// tag is not).
struct index_window
{
	std::uint64_t space;
	bool digits_and_space;
};

inline index_window index_window64_scalar(const unsigned char* p)
{
	bool digits_and_space = true;
	for (int i = 0; i < 64; ++i)
		digits_and_space = digits_and_space && (whitespace_byte[p[i]] || unsigned(p[i] - '0') < 10);
	return {whitespace_mask64_scalar(p), digits_and_space};
}

// The same, as fast as the machine allows; the tests hold it to the scalar twin.
inline index_window index_window64(const unsigned char* p)
{
#ifdef MIRVEK_SSE2
	// the digit flags or'ed with the whitespace ones and and'ed over the window, for one
	// movemask
	std::uint64_t mask = 0;
	__m128i all = _mm_set1_epi8(-1);
	for (int k = 0; k < 4; ++k)
	{
		__m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
		__m128i is_space = whitespace_flags(v);
		all = _mm_and_si128(all, _mm_or_si128(is_space, digit_flags(v)));
		mask |= movemask16(is_space, k);
	}
	return {mask, _mm_movemask_epi8(all) == 0xffff};
#elif defined(MIRVEK_NEON)
	uint8x16_t is_space[4];
	uint8x16_t all = vdupq_n_u8(0xff);
	for (int k = 0; k < 4; ++k)
	{
		uint8x16_t v = vld1q_u8(p + 16 * k);
		is_space[k] = whitespace_flags(v);
		all = vandq_u8(all, vorrq_u8(is_space[k], digit_flags(v)));
	}
	return {neon_mask64(is_space), vminvq_u8(all) == 0xff};
#else
	return index_window64_scalar(p);
#endif
}

#ifdef MIRVEK_AVX2_DISPATCH
// index_window64's flags for 32 bytes, as whitespace_flags and digit_flags make them.
__attribute__((target("avx2"))) inline __m256i whitespace_flags32(__m256i v)
{
	return _mm256_or_si256(_mm256_cmpeq_epi8(v, avx2_constant(' ')),
	                       _mm256_cmpgt_epi8(avx2_constant(-123), _mm256_add_epi8(v, avx2_constant(119))));
}

__attribute__((target("avx2"))) inline __m256i digit_flags32(__m256i v)
{
	return _mm256_cmpgt_epi8(avx2_constant(-118), _mm256_add_epi8(v, avx2_constant(80)));
}

// tag_window64 from two 32-byte vectors, for processors that have them (avx2_usable); the
// tests hold it to the scalar twin where it runs.
__attribute__((target("avx2"))) inline tag_window tag_window64_avx2(const unsigned char* p)
{
	const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
	const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
	const __m256i tag = avx2_constant('<');
	const __m256i any = _mm256_or_si256(_mm256_cmpeq_epi8(low, tag), _mm256_cmpeq_epi8(high, tag));
	const std::uint64_t mask = std::uint64_t(std::uint32_t(_mm256_movemask_epi8(whitespace_flags32(low)))) |
	                           std::uint64_t(std::uint32_t(_mm256_movemask_epi8(whitespace_flags32(high))))
	                               << 32;
	return {mask, _mm256_testz_si256(any, any) != 0};
}

// index_window64 from two 32-byte vectors, for processors that have them (avx2_usable); the
// tests hold it to the scalar twin where it runs.
__attribute__((target("avx2"))) inline index_window index_window64_avx2(const unsigned char* p)
{
	const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
	const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
	const __m256i low_space = whitespace_flags32(low), high_space = whitespace_flags32(high);
	const __m256i all = _mm256_and_si256(_mm256_or_si256(low_space, digit_flags32(low)),
	                                     _mm256_or_si256(high_space, digit_flags32(high)));
	const std::uint64_t mask = std::uint64_t(std::uint32_t(_mm256_movemask_epi8(low_space))) |
	                           std::uint64_t(std::uint32_t(_mm256_movemask_epi8(high_space))) << 32;
	return {mask, _mm256_movemask_epi8(all) == -1};
}
#endif

// Bit i tells whether byte p[i] is a decimal digit, '0' to '9', for the 64 bytes from p.
inline std::uint64_t digit_mask64_scalar(const unsigned char* p)
{
	std::uint64_t mask = 0;
	for (int i = 0; i < 64; ++i)
		mask |= std::uint64_t(unsigned(p[i] - '0') < 10) << i;
	return mask;
}

// The same mask, as fast as the machine allows; the tests hold it to the scalar twin.
inline std::uint64_t digit_mask64(const unsigned char* p)
{
#ifdef MIRVEK_SSE2
	std::uint64_t mask = 0;
	for (int k = 0; k < 4; ++k)
		mask |= movemask16(digit_flags(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k))), k);
	return mask;
#elif defined(MIRVEK_NEON)
	uint8x16_t is_digit[4];
	for (int k = 0; k < 4; ++k)
		is_digit[k] = digit_flags(vld1q_u8(p + 16 * k));
	return neon_mask64(is_digit);
#else
	return digit_mask64_scalar(p);
#endif
}

} // namespace mirvek
