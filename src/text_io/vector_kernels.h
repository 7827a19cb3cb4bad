// Vector kernels: which vectors the machine has, and the switch to the AVX2 kernels chosen at run time.
#pragma once

#include <cstdint>
#include <cstdlib>

// SSE2 is part of every x86-64 and NEON of every aarch64; elsewhere, or with MIRVEK_NO_SIMD
// defined, the scalar twin alone does the work.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(MIRVEK_NO_SIMD)
#include <emmintrin.h>
#define MIRVEK_SSE2 1
#elif defined(__aarch64__) && defined(__ARM_NEON) && !defined(MIRVEK_NO_SIMD)
#include <arm_neon.h>
#define MIRVEK_NEON 1
#endif

// x86-64 with GCC or Clang: 32-byte kernels beside the 16-byte ones, chosen at run time
// (avx2_usable).
#if defined(MIRVEK_SSE2) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MIRVEK_AVX2_DISPATCH 1
#endif

namespace mirvek
{
#ifdef MIRVEK_AVX2_DISPATCH
// Whether the 32-byte kernels run: the processor has AVX2, and the popcnt, BMI1 and BMI2
// scalar instructions that code built for them may use, and the environment variable
// MIRVEK_NO_AVX2 is not set (the tests run the 16-byte kernels by it).
inline bool avx2_usable()
{
	static const bool usable = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
	                           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
	                           std::getenv("MIRVEK_NO_AVX2") == nullptr;
	return usable;
}

// A byte repeated 32 times, hidden from the compiler's constant folding: kept in a register
// through a loop, where GCC would build it again from an immediate in every round.
__attribute__((target("avx2"))) inline __m256i avx2_constant(char byte)
{
	__m256i c = _mm256_set1_epi8(byte);
	__asm__("" : "+x"(c));
	return c;
}

// A 32-bit word repeated 8 times, hidden in the same way.
__attribute__((target("avx2"))) inline __m256i avx2_constant32(std::uint32_t word)
{
	__m256i c = _mm256_set1_epi32(int(word));
	__asm__("" : "+x"(c));
	return c;
}
#endif
} // namespace mirvek
