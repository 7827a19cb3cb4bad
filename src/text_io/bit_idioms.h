// Bit idioms: the lowest set bit, token starts and ends in a 64-byte window's mask, set-bit counts.
#pragma once

#include "checks.h"

#include <cstddef>
#include <cstdint>

namespace mirvek
{

// The place (0 to 63) of the lowest set bit of a mask that has one, with no test for zero.
// On x86-64 with GCC the instruction itself (rep bsf: tzcnt where the processor has it,
// bsf before, the same for a mask that is not zero) as a 64-bit result: the builtin's int
// result is sign-extended at every use and its register cleared before it.
inline std::size_t lowest_bit(std::uint64_t mask)
{
	MIRVEK_EXPECT(mask != 0);
#if defined(__x86_64__) && defined(__GNUC__)
	std::uint64_t place;
	__asm__("rep bsf %1, %0" : "=r"(place) : "r"(mask) : "cc");
	return place;
#else
	return std::size_t(unsigned(__builtin_ctzll(mask)));
#endif
}

// The mask with its lowest set bit cleared (0 stays 0).
inline std::uint64_t without_lowest(std::uint64_t mask)
{
	return mask & (mask - 1);
}

// The two masks below are made from a window's whitespace mask: bit i set when byte i of
// the 64-byte window is whitespace, as whitespace_mask64 gives it. Both take the byte before
// the window as whitespace, so that its byte 0 may be a start and is never an end.

// The token starts: the token bytes whose byte before is whitespace. follows_space false
// takes the byte before the window as a token byte, whose token byte 0 then goes on.
inline std::uint64_t token_starts(std::uint64_t space, bool follows_space = true)
{
	return ~space & ((space << 1) | std::uint64_t(follows_space));
}

// The token ends: the whitespace bytes whose byte before is a token byte. A token that runs
// to the window's last byte has no end inside it, so the k-th end closes the token of the
// k-th start.
inline std::uint64_t token_ends(std::uint64_t space)
{
	return space & ~((space << 1) | 1);
}

// Whether one whitespace byte alone follows each of a window's token ends (token_ends of
// its whitespace mask space), as in most lists: each token then begins one byte after the
// end of the one before it.
inline bool single_spaced(std::uint64_t ends, std::uint64_t space)
{
	return ((ends << 1) & space) == 0;
}

// The number of set bits, by the usual SWAR sums (Hacker's Delight, 5-2): x86-64's baseline
// has no popcount instruction, and the library call that std::popcount becomes costs more.
inline std::uint64_t bit_count(std::uint64_t x)
{
	x = x - ((x >> 1) & 0x5555555555555555ull);
	x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
	x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
	return (x * 0x0101010101010101ull) >> 56;
}

} // namespace mirvek
