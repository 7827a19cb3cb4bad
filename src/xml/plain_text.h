// Plain text: character data that means nothing to XML beyond its bytes, found 64 bytes at a time.
#pragma once

#include "text_io/always_inline.h"
#include "text_io/bit_idioms.h"
#include "text_io/vector_kernels.h"
#include "text_io/whitespace_mask.h"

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
MIRVEK_ALWAYS_INLINE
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
// The byte classes of scan_avx2, as the and of two lookups, one by a byte's low nibble and
// one by its high nibble (the nibble-table classification of fast JSON parsers): a class
// that is the bytes of a set of high nibbles with a set of low ones gets a bit that both
// tables hold.
//   0x01 to 0x10: no plain byte: 0x00 to 0x1f but tab, LF and CR (two bits), 0x80 up (with
//                 0x10 to 0x1f), '&', '<', ']'
//   0x20: tab, LF, CR;  0x40: space;  0x80: LF, which its movemask then gives alone
constexpr std::uint8_t plain_not = 0x1f, plain_space = 0x60;
inline constexpr std::uint8_t plain_low_nibble[16] = {
    0x43, 0x03, 0x03, 0x03, 0x03, 0x03, 0x07, 0x03, // 0: NUL and space; 6: '&'
    0x03, 0x22, 0xa2, 0x03, 0x0b, 0x32, 0x03, 0x03, // 9 tab, 10 LF, 12 '<', 13 CR and ']'
};
inline constexpr std::uint8_t plain_high_nibble[16] = {
    0xa1, 0x02, 0x44, 0x08, 0x00, 0x10, 0x00, 0x00, // 0x00, 0x10, ' ' '&', '<', ']'
    0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, // 0x80 up
};

// The masks of the 64 bytes from p by the two lookups, for the windows that scan_avx2
// counts bit by bit: its first, and those from the one that is not plain all through on.
__attribute__((target("avx2"))) inline window_masks masks64_avx2(const unsigned char* p)
{
	const __m256i low_table =
	    _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plain_low_nibble)));
	const __m256i high_table =
	    _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plain_high_nibble)));
	const __m256i nibble = _mm256_set1_epi8(0x0f);
	// adding 127 with saturation moves a byte with any of the bits to the top bit
	const __m256i to_top = _mm256_set1_epi8(127);
	std::uint64_t not_plain = 0, space = 0, line_feed = 0;
	for (std::size_t k = 0; k < 2; ++k)
	{
		__m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
		__m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
		__m256i classes = _mm256_and_si256(_mm256_shuffle_epi8(low_table, _mm256_and_si256(v, nibble)),
		                                   _mm256_shuffle_epi8(high_table, high));
		__m256i is_not_plain = _mm256_adds_epu8(_mm256_and_si256(classes, _mm256_set1_epi8(plain_not)), to_top);
		__m256i is_space = _mm256_adds_epu8(_mm256_and_si256(classes, _mm256_set1_epi8(plain_space)), to_top);
		std::size_t shift = 32 * k;
		not_plain |= std::uint64_t(std::uint32_t(_mm256_movemask_epi8(is_not_plain))) << shift;
		space |= std::uint64_t(std::uint32_t(_mm256_movemask_epi8(is_space))) << shift;
		line_feed |= std::uint64_t(std::uint32_t(_mm256_movemask_epi8(classes))) << shift;
	}
	return {~not_plain, space, line_feed};
}

// The sum of the four 64-bit lanes of sums.
__attribute__((target("avx2"))) inline std::uint64_t lane_total(__m256i sums)
{
	__m128i two = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
	return std::uint64_t(_mm_cvtsi128_si64(two)) + std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(two, two)));
}

// For the blocks of plain_blocks_avx2: the bytes that a lookup and a compare pick out,
// tab, LF, CR and space (plain, and whitespace) and '&', '<' and ']' (not plain, and not
// whitespace), each at the low nibble of its key, the byte itself for all but whitespace,
// which is one more. A byte is picked when the table holds it at its key's nibble; a key
// above 127 reads 0, which no byte with such a key is, and the places that no byte has
// hold 0x80, whose own key has the top bit.
inline constexpr std::uint8_t picked_by_key[16] = {
    0x80, ' ', 0x80, 0x80, 0x80, 0x80, '&', 0x80, 0x80, 0x80, '\t', '\n', '<', ']', '\r', 0x80,
};

// The 128-byte blocks of scan_avx2 from p + i on while they are plain all through, counted
// in byte-wide vector counters; p[i - 1] must be a plain byte that was scanned (the byte
// before each block is read again, for the token starts). Adds their tokens and line feeds
// to counts and returns where it stopped: before the first block that is not plain all
// through, or at the last whole block's end. counts.after_space is left to the caller.
__attribute__((target("avx2"))) inline std::size_t plain_blocks_avx2(const unsigned char* p, std::size_t i,
                                                                   std::size_t size, plain_counts& counts)
{
	const __m256i picked =
	    _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(picked_by_key)));
	__m256i above_space = _mm256_set1_epi8(' ' + 1);
	// hidden from the compiler, which would otherwise make each compare with it a minimum
	// and a compare for equality
	__asm__("" : "+x"(above_space));
	const __m256i line_feed = _mm256_set1_epi8('\n');
	const __m256i zero = _mm256_setzero_si256();
	// a block adds at most 4 to a byte counter: 63 blocks fit in a byte
	constexpr std::size_t blocks_per_count = 63;
	bool plain = true;
	while (plain && size - i >= 128)
	{
		std::size_t blocks = (size - i) / 128;
		blocks = blocks < blocks_per_count ? blocks : blocks_per_count;
		__m256i tokens = zero, lines = zero;
		for (std::size_t b = 0; b < blocks; ++b, i += 128)
		{
			__m256i starts = zero, feeds = zero, not_plain = zero;
			for (std::size_t k = 0; k < 4; ++k)
			{
				const unsigned char* q = p + i + 32 * k;
				__m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
				// whitespace among plain bytes: those up to ' ' (by a signed compare, which
				// takes bytes above 127 as below; they, like the other controls, are not plain)
				__m256i space = _mm256_cmpgt_epi8(above_space, v);
				__m256i space_before =
				    _mm256_cmpgt_epi8(above_space, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q - 1)));
				// the key: the byte, one more for those so taken for whitespace
				__m256i key = _mm256_sub_epi8(v, space);
				__m256i is_picked = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(picked, key), v);
				// not plain: a byte so taken for whitespace but not picked, or '&', '<' or ']'
				// (picked but not whitespace)
				not_plain = _mm256_or_si256(not_plain, _mm256_xor_si256(space, is_picked));
				starts = _mm256_add_epi8(starts, _mm256_andnot_si256(space, space_before));
				feeds = _mm256_add_epi8(feeds, _mm256_cmpeq_epi8(v, line_feed));
				// the sums made here, vector by vector: else the compiler moves them past the
				// test below and keeps their terms in memory until then
				__asm__("" : "+x"(starts), "+x"(feeds), "+x"(not_plain));
			}
			if (!_mm256_testz_si256(not_plain, not_plain))
			{
				plain = false;
				break;
			}
			// the sums are 0 less the count
			tokens = _mm256_sub_epi8(tokens, starts);
			lines = _mm256_sub_epi8(lines, feeds);
		}
		counts.tokens += lane_total(_mm256_sad_epu8(tokens, zero));
		counts.line_feeds += lane_total(_mm256_sad_epu8(lines, zero));
	}
	return i;
}

// The same scan with 32-byte vectors and the popcnt instruction, for processors that have
// them (avx2_usable): the first window by its masks, then plain_blocks_avx2 over the
// blocks that are plain all through, then the rest window by window again. The tests hold
// it to the scalar twin where it runs, at every byte value.
__attribute__((target("avx2,popcnt"))) inline std::size_t scan_avx2(const unsigned char* p, std::size_t size,
                                                                   plain_counts& counts)
{
	if (std::size_t n = count_window<true>(masks64_avx2(p), size, counts); n < 64)
		return n;
	std::size_t i = plain_blocks_avx2(p, 64, size, counts);
	counts.after_space = p[i - 1] <= ' ';
	for (; i < size; i += 64)
		if (std::size_t n = count_window<true>(masks64_avx2(p + i), size - i, counts); n < 64)
			return i + n;
	return size;
}
#endif
} // namespace plain_detail

// The same scan, 64 bytes at a time where the machine has vectors (32-byte ones where the
// processor has them); p must have 64 readable bytes past size (the reader's buffers are
// padded). The tests hold each kernel to the scalar twin.
inline std::size_t scan_plain_text(const unsigned char* p, std::size_t size, plain_counts& counts)
{
#ifdef MIRVEK_AVX2_DISPATCH
	if (avx2_usable())
		return plain_detail::scan_avx2(p, size, counts);
#endif
#ifdef MIRVEK_SSE2
	return plain_detail::scan_sse2(p, size, counts);
#else
	return scan_plain_text_scalar(p, size, counts);
#endif
}

} // namespace mirvek
