// Whitespace classes: the byte table, and the 64-byte masks made from it, vector and scalar.
#pragma once

#include <array>
#include <cstdint>

// SSE2 is part of every x86-64; elsewhere, or with MIRVEK_NO_SIMD defined, the scalar twin
// alone does the work.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(MIRVEK_NO_SIMD)
#include <emmintrin.h>
#define MIRVEK_SSE2 1
#endif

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
#ifdef MIRVEK_SSE2
constexpr bool fast_whitespace_mask = true;
#else
constexpr bool fast_whitespace_mask = false;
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
	// Four SSE2 compares a 16-byte load. The control characters 9 to 13 are told by one
	// signed compare after adding 119, which moves them, and only them, to -128 .. -124.
	const __m128i space = _mm_set1_epi8(' ');
	const __m128i shift = _mm_set1_epi8(119);
	const __m128i limit = _mm_set1_epi8(-123);
	std::uint64_t mask = 0;
	for (int k = 0; k < 4; ++k)
	{
		__m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
		__m128i is_space = _mm_cmpeq_epi8(v, space);
		__m128i is_control = _mm_cmplt_epi8(_mm_add_epi8(v, shift), limit);
		std::uint32_t bits = std::uint32_t(_mm_movemask_epi8(_mm_or_si128(is_space, is_control)));
		mask |= std::uint64_t(bits) << (16 * k);
	}
	return mask;
#else
	return whitespace_mask64_scalar(p);
#endif
}

} // namespace mirvek
