// Scanner engine: the inline token calls and runs of input_scanner.h, read from 64-byte whitespace masks.
//
// Included at the end of input_scanner.h, whose contract these definitions fulfil. Each call
// reads the block in place and hands the rare cases (a block boundary, a token in pieces, a
// corner left to drop) to the out-of-line functions of input_scanner.cpp. Where the
// whitespace mask is a vector one (fast_whitespace_mask), tokens are found by their bounds
// in the mask of the 64 bytes from the read position; elsewhere byte by byte.
#pragma once

#include "input_scanner.h"

#include "always_inline.h"
#include "bit_idioms.h"
#include "checks.h"
#include "digit_words.h"
#include "number_text.h"
#include "whitespace_mask.h"

#include <cstddef>
#include <cstdint>

namespace mirvek
{
namespace scanner_detail
{
// Drops what the caller left of the last token or corner.
void settle(input_scanner& in);

// read_token and read_corner where the token is not whole inside the block.
scan_result read_token_across_blocks(input_scanner& in, token_view& token);
scan_result read_corner_across_blocks(input_scanner& in, token_view& first);

// read_token and read_corner as calls, for the runs' rare single items: inline there, they
// would take registers from the run loops.
scan_result read_token_out_of_line(input_scanner& in, token_view& token);
scan_result read_corner_out_of_line(input_scanner& in, token_view& first);

// read_decimal and read_index of a token that comes in pieces.
double read_long_decimal(input_scanner& in, token_view first);
std::uint32_t read_long_index(input_scanner& in, token_view first);

// The token starts and ends of the 64 bytes from the read position p, as bit masks
// (token_starts, token_ends: bit_idioms.h); p follows whitespace, a consumed token or a '>',
// so a token byte there is a start. Ends at the block's end or past it are left out: there
// the token may go on in the next block.
struct token_bounds
{
	std::uint64_t starts;
	std::uint64_t ends;
};

// The same from the window's whitespace mask, where the caller has made it already.
inline token_bounds token_bounds_at(const input_scanner& in, std::size_t p, std::uint64_t space)
{
	std::size_t room = in.end - p;
	std::uint64_t inside = room >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << room) - 1;
	return {token_starts(space), token_ends(space) & inside};
}

inline token_bounds token_bounds_at(const input_scanner& in, std::size_t p)
{
	return token_bounds_at(in, p, whitespace_mask64(in.base + p));
}
} // namespace scanner_detail

inline scan_result read_token(input_scanner& in, token_view& token)
{
	MIRVEK_EXPECT(in.pos <= in.end && in.base[in.end] == ' ');
	if (in.token_open || in.corner_left != 0)
		scanner_detail::settle(in);
	const unsigned char* buf = in.base;
	std::size_t p = in.pos;
	if constexpr (fast_whitespace_mask)
	{
		// the usual token ends inside the 64 bytes from p: the first start and end there
		scanner_detail::token_bounds b = scanner_detail::token_bounds_at(in, p);
		if (b.ends != 0)
		{
			std::size_t start = lowest_bit(b.starts);
			std::size_t end = lowest_bit(b.ends);
			in.pos = p + end;
			token = {buf + p + start, end - start};
			return scan_result::token_read;
		}
	}
	// buffer[end] is a space, which stops the token loop at the end of the block
	while (p < in.end && whitespace_byte[buf[p]])
		++p;
	std::size_t start = p;
	while (!whitespace_byte[buf[p]])
		++p;
	if (p == in.end)
		return scanner_detail::read_token_across_blocks(in, token);
	in.pos = p;
	token = {buf + start, p - start};
	return scan_result::token_read;
}

inline scan_result read_corner(input_scanner& in, token_view& first)
{
	MIRVEK_EXPECT(in.pos <= in.end &&
	              in.base + in.end + 1 + scan_padding <= in.buffer.data() + in.buffer.size());
	if (in.token_open || in.corner_left != 0)
		scanner_detail::settle(in);
	const unsigned char* buf = in.base; // buf[end] is a space
	std::size_t p = in.pos;
	if constexpr (fast_whitespace_mask)
	{
		// the usual corner lies inside the 64 bytes from p: its tokens are those up to the
		// third end there
		scanner_detail::token_bounds b = scanner_detail::token_bounds_at(in, p);
		std::uint64_t third = without_lowest(without_lowest(b.ends));
		if (third != 0)
		{
			std::size_t start1 = lowest_bit(b.starts);
			std::size_t end1 = lowest_bit(b.ends);
			first = {buf + p + start1, end1 - start1};
			in.pos = p + (first.data[0] == '<' ? end1 : lowest_bit(third));
			return scan_result::token_read;
		}
	}
	else
	{
		// byte by byte, while the whole corner lies inside the block
		while (p < in.end && whitespace_byte[buf[p]])
			++p;
		std::size_t start = p;
		while (!whitespace_byte[buf[p]])
			++p;
		std::size_t first_end = p;
		for (int dropped = 0; dropped < 2; ++dropped)
		{
			while (p < in.end && whitespace_byte[buf[p]])
				++p;
			while (!whitespace_byte[buf[p]])
				++p;
		}
		if (p < in.end)
		{
			first = {buf + start, first_end - start};
			in.pos = first.data[0] == '<' ? first_end : p;
			return scan_result::token_read;
		}
	}
	return scanner_detail::read_corner_across_blocks(in, first);
}

namespace scanner_detail
{
// The items of a window of digits and whitespace alone (index_window64), from a corner run:
// no tag can begin there, and the first token of every corner is an index of its digits,
// its size from its bounds. Hands out the corners whose three ends lie in the window; returns
// where the last of them ends (0 for none). With single_space, one whitespace byte follows
// every token end of the window, as in most lists, so that each corner begins one byte
// after the last one's end, with no token starts to follow.
template <bool single_space, typename corner_handler>
std::size_t read_clean_corners(const unsigned char* window, token_bounds& b, corner_handler& handle)
{
	// the value of the index that the corner's first token spells
	auto hand_out = [&](std::size_t start, std::size_t end)
	{
		std::size_t size = end - start;
		const unsigned char* first = window + start;
		// four digits in 32 bits, as most indices are; eight a word; more wrap modulo 2^32,
		// as parse_index reads them
		std::uint32_t index = size <= 4   ? four_digits_value_at(first, size)
		                      : size <= 8 ? digits_value_at(first, size)
		                                  : parse_index_padded(first, size);
		handle(token_view{first, size}, index);
	};
	if constexpr (single_space)
	{
		std::uint64_t third = without_lowest(without_lowest(b.ends));
		if (third == 0)
			return 0; // the corner goes on past the window
		std::size_t start = lowest_bit(b.starts);
		for (;;)
		{
			hand_out(start, lowest_bit(b.ends));
			std::size_t consumed = lowest_bit(third);
			b.ends = without_lowest(third);
			third = without_lowest(without_lowest(b.ends));
			if (third == 0)
				return consumed;
			start = consumed + 1;
		}
	}
	else
	{
		std::uint64_t last_third = 0; // the ends from the last whole corner's third on
		for (;;)
		{
			std::uint64_t third = without_lowest(without_lowest(b.ends));
			if (third == 0)
				return last_third == 0 ? 0 : lowest_bit(last_third); // the corner goes on past the window
			hand_out(lowest_bit(b.starts), lowest_bit(b.ends));
			last_third = third;
			b.ends = without_lowest(third);
			// the starts from the third end on (no start is where an end is): the corner's
			// three are dropped
			b.starts &= ~(third - 1);
		}
	}
}

// The tokens of a window without '<', from a token run: no tag can begin there. Returns
// where the last of them ends (0 for none).
template <typename token_handler>
std::size_t read_plain_tokens(const unsigned char* window, token_bounds& b, token_handler& handle)
{
	std::size_t consumed = 0;
	while (b.ends != 0)
	{
		std::size_t start = lowest_bit(b.starts);
		consumed = lowest_bit(b.ends);
		handle(token_view{window + start, consumed - start});
		b.ends = without_lowest(b.ends);
		b.starts = without_lowest(b.starts);
	}
	return consumed;
}

// The runs of both kinds: items of one token (read_token) or three (read_corner), of which
// the first is handed out, with its index for corners. Each start pairs with the end after
// it; an item whose last end is not in the window is left whole to the next window, made
// from the last item's end on.
template <int tokens_per_item, bool wide, typename item_handler>
run_end read_run(input_scanner& in, item_handler& handle)
{
	static_assert(tokens_per_item == 1 || tokens_per_item == 3);
	// what a window holds at most: 32 tokens, or 11 corners (six bytes each at the least)
	constexpr std::size_t window_items = tokens_per_item == 1 ? 32 : 11;
	// hands out an item's first token, and for a corner the index it spells
	auto hand_out = [&](token_view first)
	{
		if constexpr (tokens_per_item == 1)
			handle(first);
		else
			handle(first, read_index(in, first));
	};
	MIRVEK_EXPECT(in.pos <= in.end &&
	              in.base + in.end + 1 + scan_padding <= in.buffer.data() + in.buffer.size());
	if constexpr (fast_whitespace_mask)
	{
		if (!in.token_open && in.corner_left == 0)
		{
			const unsigned char* buf = in.base;
			std::size_t p = in.pos;
			std::size_t windows = 0; // each hands out at most window_items
			for (;;)
			{
				token_bounds b;
				std::size_t consumed = 0;
				bool clean = false;
				if constexpr (tokens_per_item == 3)
				{
					index_window w = index_window64(buf + p);
					b = token_bounds_at(in, p, w.space);
					clean = w.digits_and_space;
					if (clean)
						consumed = single_spaced(b.ends, w.space)
						               ? read_clean_corners<true>(buf + p, b, handle)
						               : read_clean_corners<false>(buf + p, b, handle);
				}
				else
				{
#ifdef MIRVEK_AVX2_DISPATCH
					tag_window w = wide ? tag_window64_avx2(buf + p) : tag_window64(buf + p);
#else
					tag_window w = tag_window64(buf + p);
#endif
					b = token_bounds_at(in, p, w.space);
					clean = w.no_tag;
					if (clean)
						consumed = read_plain_tokens(buf + p, b, handle);
				}
				while (!clean && b.ends != 0)
				{
					std::size_t start = lowest_bit(b.starts);
					std::size_t end = lowest_bit(b.ends);
					if (buf[p + start] == '<')
					{
						in.pos = p + end;
						return run_end::tag;
					}
					std::uint64_t rest = without_lowest(b.ends);
					std::size_t last = end;
					if constexpr (tokens_per_item == 3)
					{
						rest = without_lowest(rest);
						if (rest == 0)
							break; // the corner goes on past the window
						last = lowest_bit(rest);
						rest = without_lowest(rest);
					}
					hand_out(token_view{buf + p + start, end - start});
					consumed = last;
					b.ends = rest;
					if constexpr (tokens_per_item == 1)
						b.starts = without_lowest(b.starts);
					else
						b.starts &= ~std::uint64_t(0) << last; // the corner's three starts
				}
				p += consumed;
				if (consumed == 0 || ++windows == max_run_tokens / window_items)
					break;
			}
			if (p != in.pos)
			{
				in.pos = p;
				return run_end::more;
			}
		}
	}
	// one item the way the single calls read it: across blocks, in pieces
	token_view first;
	scan_result result =
	    tokens_per_item == 1 ? read_token_out_of_line(in, first) : read_corner_out_of_line(in, first);
	if (result == scan_result::end_of_input)
		return run_end::end_of_input;
	if (first.data[0] == '<')
		return run_end::tag;
	hand_out(first);
	return run_end::more;
}
} // namespace scanner_detail

template <typename token_handler>
run_end read_token_run(input_scanner& in, token_handler&& handle)
{
	return scanner_detail::read_run<1, false>(in, handle);
}

#ifdef MIRVEK_AVX2_DISPATCH
template <typename token_handler>
MIRVEK_ALWAYS_INLINE inline run_end read_token_run_avx2(input_scanner& in, token_handler&& handle)
{
	return scanner_detail::read_run<1, true>(in, handle);
}
#endif

template <typename corner_handler>
run_end read_corner_run(input_scanner& in, corner_handler&& handle)
{
	return scanner_detail::read_run<3, false>(in, handle);
}

namespace scanner_detail
{
// read_index_values, its windows by index_window64, or by index_window64_avx2 (wide); always
// inlined, so that the wide one is built for the processor that runs it.
template <bool wide>
MIRVEK_ALWAYS_INLINE inline std::size_t read_index_values_with(input_scanner& in, std::uint32_t* values)
{
	MIRVEK_EXPECT(in.pos <= in.end &&
	              in.base + in.end + 1 + scan_padding <= in.buffer.data() + in.buffer.size());
	std::size_t n = 0;
	if constexpr (fast_whitespace_mask)
	{
		if (in.token_open || in.corner_left != 0)
			return 0;
		// wide: each token's digits moved to the top of a word (as digits_value_at moves
		// them), the words' values all made at the end, eight at a time
		std::uint64_t words[wide ? max_run_tokens : 1];
		static_assert(max_run_tokens % 8 == 0, "digit_words_values_avx2 writes eight values at a time");
		const unsigned char* buf = in.base;
		const std::size_t block_end = in.end;
		std::size_t p = in.pos;
		// a window holds at most 32 tokens
		while (n + 32 <= max_run_tokens)
		{
			const unsigned char* window = buf + p;
#ifdef MIRVEK_AVX2_DISPATCH
			index_window w = wide ? index_window64_avx2(window) : index_window64(window);
#else
			index_window w = index_window64(window);
#endif
			// the ends at the block's end or past it left out, as token_bounds_at does (written
			// out here, with the block's end in a local: 0.4 % fewer instructions than the call)
			const std::size_t room = block_end - p;
			scanner_detail::token_bounds b{
			    token_starts(w.space),
			    token_ends(w.space) & (room >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << room) - 1)};
			// the tokens that end before the window's first byte that is neither a digit nor
			// whitespace are digits alone; the one it is in ends the reading
			std::uint64_t odd = w.digits_and_space ? 0 : ~(digit_mask64(window) | w.space);
			if (odd != 0)
				b.ends &= (std::uint64_t(1) << lowest_bit(odd)) - 1;
			// the starts of runs of five token bytes, and of nine: where there are none, every
			// token of the window is read from four bytes, or from eight, with no test of its
			// size (a token that goes on past the window counts too, which costs only the tests)
			const std::uint64_t bytes = ~w.space;
			const std::uint64_t twos = bytes & (bytes >> 1), fours = twos & (twos >> 2);
			const std::uint64_t fives = fours & (bytes >> 4), nines = fours & (fours >> 4) & (bytes >> 8);
			std::size_t consumed = 0;
			bool whole = true;
			// four_digits_value_at and digits_value_at with their shifts as 8 (4 - size) and
			// 8 (8 - size), as the sizes here allow: an instruction fewer a token in these loops
			// than the modular shifts, which the corner runs' branch on the size shares
			auto four_digits = [&](std::size_t start, std::size_t end)
			{ return four_digit_values_value(load_word32(window + start) << (8 * (4 - (end - start)))); };
			// the token's digits moved to the top of a word, as digits_value_at moves them
			auto digit_word = [&](std::size_t start, std::size_t end)
			{ return load_word(window + start) << (8 * (8 - (end - start))); };
			auto eight_digits = [&](std::size_t start, std::size_t end)
			{ return digit_values_value(digit_word(start, end)); };
			// the tokens with no test of their size, each by value_of(start, end); where one
			// whitespace byte follows each token, as in most lists, the next begins after it
			auto read_tokens = [&](bool single_space, auto value_of)
			{
				// (a window of whitespace alone has no start: the top bit stands in, unused)
				std::size_t start = lowest_bit(b.starts | std::uint64_t(1) << 63);
				for (; b.ends != 0; b.ends = without_lowest(b.ends))
				{
					if (!single_space)
					{
						start = lowest_bit(b.starts);
						b.starts = without_lowest(b.starts);
					}
					consumed = lowest_bit(b.ends);
					if constexpr (wide)
						words[n++] = digit_word(start, consumed);
					else
						values[n++] = value_of(start, consumed);
					start = consumed + 1;
				}
			};
			const bool single = single_spaced(b.ends, w.space);
			if (!wide && fives == 0 && single)
				read_tokens(true, four_digits);
			else if (!wide && fives == 0)
				read_tokens(false, four_digits);
			else if (nines == 0 && single)
				read_tokens(true, eight_digits);
			else if (nines == 0)
				read_tokens(false, eight_digits);
			else
				while (b.ends != 0)
				{
					std::size_t start = lowest_bit(b.starts);
					std::size_t end = lowest_bit(b.ends);
					if (end - start > 8)
					{
						whole = false;
						break;
					}
					// a token ends before the block's sentinel, which text_padding bytes follow
					if constexpr (wide)
						words[n++] = digit_word(start, end);
					else
						values[n++] = digits_value_at(window + start, end - start);
					consumed = end;
					b.ends = without_lowest(b.ends);
					b.starts = without_lowest(b.starts);
				}
			p += consumed;
			if (consumed == 0 || odd != 0 || !whole)
				break;
		}
		in.pos = p;
#ifdef MIRVEK_AVX2_DISPATCH
		if constexpr (wide)
			digit_words_values_avx2(words, n, values);
#endif
	}
	return n;
}

#ifdef MIRVEK_AVX2_DISPATCH
// read_index_values built for processors with AVX2, popcnt, BMI1 and BMI2 (avx2_usable).
__attribute__((target("avx2,popcnt,bmi,bmi2"))) inline std::size_t
read_index_values_avx2(input_scanner& in, std::uint32_t* values)
{
	return read_index_values_with<true>(in, values);
}
#endif
} // namespace scanner_detail

inline std::size_t read_index_values(input_scanner& in, std::uint32_t* values)
{
#ifdef MIRVEK_AVX2_DISPATCH
	if (avx2_usable())
		return scanner_detail::read_index_values_avx2(in, values);
#endif
	return scanner_detail::read_index_values_with<false>(in, values);
}

inline double read_decimal(input_scanner& in, token_view token)
{
	MIRVEK_EXPECT(token.size > 0); // a token that a call just handed out
	if (!token.in_pieces)
		return parse_decimal_padded(token.data, token.size);
	return scanner_detail::read_long_decimal(in, token);
}

inline std::uint32_t read_index(input_scanner& in, token_view token)
{
	MIRVEK_EXPECT(token.size > 0);
	if (!token.in_pieces)
		return parse_index_padded(token.data, token.size);
	return scanner_detail::read_long_index(in, token);
}

} // namespace mirvek
