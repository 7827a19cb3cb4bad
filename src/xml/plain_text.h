// Plain text: character data that means nothing to XML beyond its bytes, found 64 bytes at a time.
#pragma once

#include "text_io/bit_idioms.h"
#include "text_io/whitespace_mask.h"

// x86-64 with GCC or Clang: a 32-byte kernel beside the 16-byte one, chosen at run time.
#if defined(MIRVEK_SSE2) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MIRVEK_AVX2_DISPATCH 1
#endif

#include <array>
#include <cstddef>
#include <cstdint>

namespace mirvek
{

// A byte is plain when, in an element's content, XML reads it as itself and nothing else:
// printable ASCII (32 to 127) but '<', '&' and ']', and tab, line feed and carriage return.
// Text of plain bytes alone is well-formed character data in every encoding that agrees
// with ASCII on those bytes, whatever comes before or after it, and holds no reference,
// markup or CDATA end: the reader may pass it over without the parser and hand it to the
// token reader as a range of the file. (']' is left out for "]]>", which content may not hold.)
constexpr std::array<bool, 256> plain_byte = []
{
	std::array<bool, 256> table{};
	for (int c = 32; c < 128; ++c)
		table[std::size_t(c)] = c != '<' && c != '&' && c != ']';
	table['\t'] = table['\n'] = table['\r'] = true;
	return table;
}();

// What a scan has counted so far; carried from one call to the next over one text.
struct plain_counts
{
	std::uint64_t tokens = 0;     // maximal runs of bytes other than space, tab, LF and CR
	std::uint64_t line_feeds = 0; // for the parser's line numbers, which skip the text
	bool after_space = true;      // the byte before the scanned ones was whitespace, or none was
};

// The scalar twin: scans size bytes from p and returns how many lead plain bytes there are,
// adding their tokens (those that begin among them) and line feeds to counts.
inline std::size_t scan_plain_text_scalar(const unsigned char* p, std::size_t size, plain_counts& counts)
{
	std::size_t i = 0;
	for (; i < size && plain_byte[p[i]]; ++i)
	{
		bool space = p[i] == ' ' || p[i] == '\t' || p[i] == '\n' || p[i] == '\r';
		counts.tokens += counts.after_space && !space;
		counts.line_feeds += p[i] == '\n';
		counts.after_space = space;
	}
	return i;
}

namespace plain_detail
{
// The three masks of 64 bytes: plain bytes, whitespace bytes, line feeds.
struct window_masks
{
	std::uint64_t plain, space, line_feed;
};

} // namespace plain_detail

#ifdef MIRVEK_SSE2
namespace plain_detail
{
// The masks of the 64 bytes from p.
inline window_masks masks64(const unsigned char* p)
{
	// printable ASCII by one signed compare (bytes above 127 are negative), then the three
	// bytes taken out and the three control characters put in
	const __m128i below_printable = _mm_set1_epi8(31);
	window_masks m{0, 0, 0};
	for (int k = 0; k < 4; ++k)
	{
		__m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
		__m128i printable = _mm_cmpgt_epi8(v, below_printable);
		__m128i special = _mm_or_si128(
		    _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))),
		    _mm_cmpeq_epi8(v, _mm_set1_epi8(']')));
		__m128i lf = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
		__m128i control = _mm_or_si128(_mm_or_si128(lf, _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))),
		                               _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
		__m128i plain = _mm_or_si128(_mm_andnot_si128(special, printable), control);
		__m128i space = _mm_or_si128(control, _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
		int shift = 16 * k;
		m.plain |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(plain))) << shift;
		m.space |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(space))) << shift;
		m.line_feed |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(lf))) << shift;
	}
	return m;
}
} // namespace plain_detail
#endif

namespace plain_detail
{
// One window's step of a scan: counts what its masks show of the left bytes still to scan,
// up to the first byte that is not plain; returns how many were plain (64: all, and the scan
// goes on). With hardware_popcount, inlined into a function built for popcnt, the counts
// take that instruction.
template <bool hardware_popcount>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline std::size_t count_window(const window_masks& m, std::size_t left, plain_counts& counts)
{
	auto add_counts = [&](std::uint64_t starts, std::uint64_t line_feeds)
	{
		if constexpr (hardware_popcount)
		{
			counts.tokens += std::uint64_t(__builtin_popcountll(starts));
			counts.line_feeds += std::uint64_t(__builtin_popcountll(line_feeds));
		}
		else
		{
			counts.tokens += bit_count(starts);
			counts.line_feeds += bit_count(line_feeds);
		}
	};
	if (m.plain == ~std::uint64_t(0) && left >= 64)
	{
		// the usual window: plain and scanned all through
		add_counts(token_starts(m.space, counts.after_space), m.line_feed);
		counts.after_space = m.space >> 63;
		return 64;
	}
	std::uint64_t inside = left >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << left) - 1;
	std::uint64_t stop = ~m.plain & inside;
	std::size_t n = stop != 0 ? lowest_bit(stop) : (left >= 64 ? 64 : left);
	std::uint64_t taken = n >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << n) - 1;
	std::uint64_t starts = token_starts(m.space, counts.after_space) & taken;
	add_counts(starts, m.line_feed & taken);
	if (n > 0)
		counts.after_space = (m.space >> (n - 1)) & 1;
	return n;
}

#ifdef MIRVEK_SSE2
// The scan over masks64, 64 bytes at a time; p must have 64 readable bytes past size.
inline std::size_t scan_sse2(const unsigned char* p, std::size_t size, plain_counts& counts)
{
	for (std::size_t i = 0; i < size; i += 64)
		if (std::size_t n = count_window<false>(masks64(p + i), size - i, counts); n < 64)
			return i + n;
	return size;
}
#endif

#ifdef MIRVEK_AVX2_DISPATCH
// The same scan with 32-byte vectors and the popcnt instruction, for processors that have
// them (avx2_usable); the tests hold it to the scalar twin where it runs.
__attribute__((target("avx2,popcnt"))) inline std::size_t scan_avx2(const unsigned char* p, std::size_t size,
                                                                   plain_counts& counts)
{
	const __m256i below_printable = _mm256_set1_epi8(31);
	for (std::size_t i = 0; i < size; i += 64)
	{
		std::uint64_t plain = 0, space = 0, line_feed = 0;
		for (std::size_t k = 0; k < 2; ++k)
		{
			__m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32 * k));
			__m256i printable = _mm256_cmpgt_epi8(v, below_printable);
			__m256i special = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('<')),
			                                                  _mm256_cmpeq_epi8(v, _mm256_set1_epi8('&'))),
			                                  _mm256_cmpeq_epi8(v, _mm256_set1_epi8(']')));
			__m256i lf = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'));
			__m256i control = _mm256_or_si256(_mm256_or_si256(lf, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\t'))),
			                                  _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')));
			__m256i is_plain = _mm256_or_si256(_mm256_andnot_si256(special, printable), control);
			__m256i is_space = _mm256_or_si256(control, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(' ')));
			std::size_t shift = 32 * k;
			plain |= std::uint64_t(std::uint32_t(_mm256_movemask_epi8(is_plain))) << shift;
			space |= std::uint64_t(std::uint32_t(_mm256_movemask_epi8(is_space))) << shift;
			line_feed |= std::uint64_t(std::uint32_t(_mm256_movemask_epi8(lf))) << shift;
		}
		if (std::size_t n = count_window<true>({plain, space, line_feed}, size - i, counts); n < 64)
			return i + n;
	}
	return size;
}

// Whether this processor runs scan_avx2.
inline bool avx2_usable()
{
	static const bool usable = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
	return usable;
}
#endif
} // namespace plain_detail

// The same scan, 64 bytes at a time where the machine has vectors (32-byte ones where the
// processor has them); p must have 64 readable bytes past size (the reader's buffers are
// padded). The tests hold each kernel to the scalar twin.
inline std::size_t scan_plain_text(const unsigned char* p, std::size_t size, plain_counts& counts)
{
#ifdef MIRVEK_AVX2_DISPATCH
	if (plain_detail::avx2_usable())
		return plain_detail::scan_avx2(p, size, counts);
#endif
#ifdef MIRVEK_SSE2
	return plain_detail::scan_sse2(p, size, counts);
#else
	return scan_plain_text_scalar(p, size, counts);
#endif
}

} // namespace mirvek
