// Input scanner: the one forward reader of a document, as tokens, corners, line skips and skips past '>'.
#pragma once

#include "checks.h"
#include "number_text.h"
#include "whitespace_mask.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace mirvek
{

// A token: a maximal run of bytes that are not whitespace (space and codes 9 to 13).
// It points into the scanner's storage and stays valid until the next call on that scanner.
// The bytes are exactly as delivered: a byte 0 is an ordinary token byte. A token that
// runs on past the scanner's block and is longer than its token_cap is handed out in
// pieces: the first holds at least token_cap bytes, and read_token_more hands out the rest.
// A token handed out whole is followed by a whitespace byte and at least text_padding
// readable bytes (digit_words.h), so that its digits may be read a word at a time.
struct token_view
{
	const unsigned char* data;
	std::size_t size;
	bool in_pieces = false; // this is the first piece: read_token_more hands out the rest
};

enum class scan_result : std::uint8_t
{
	token_read,
	end_of_input,
};

// The scanner reads the file in blocks into its own buffer and delivers the bytes as a
// text-mode reader does: CR LF becomes LF, a lone CR stays, and the first byte 26 ends the input.
struct input_scanner
{
	std::FILE* file;
	std::vector<unsigned char> buffer; // a held CR, one block at a page boundary, a sentinel and scan_padding bytes
	unsigned char* base = nullptr;     // the delivered bytes: the block, or the held CR before it
	std::size_t block_size;
	std::size_t pos;          // next delivered byte
	std::size_t end;          // end of the delivered bytes; buffer[end] is always a whitespace sentinel
	bool file_done;           // no more reads: end of file, byte 26 or a read error
	bool held_cr;             // the last block ended in CR, which waits to see if LF follows
	bool follows_space;       // the byte delivered before this block was whitespace, or there was none
	bool token_open;          // the last token was handed out in part; what is left of it is unread
	std::uint8_t corner_left; // tokens of the last corner still to be dropped after it
	std::size_t mask_pos;     // where the kept whitespace mask begins, or past every position
	std::uint64_t mask_space; // the whitespace mask of the 64 bytes from mask_pos
	int read_error;           // errno of the read that failed, or 0
	std::uint64_t remaining;  // bytes the file may still give: the rest of a range, or no limit
	std::uint64_t next_read;  // of a range: the file offset of its next block, sought before each read
	bool seek_each_read;      // several ranges of one file are read in turns
	std::size_t token_cap;    // a token that runs across blocks is gathered up to this size
	std::vector<unsigned char> long_token; // that token, or its first piece

	// A byte string looked for in everything delivered (look_for), and the first bytes.
	const unsigned char* sought = nullptr;
	std::size_t sought_size = 0;
	bool sought_found = false;
	unsigned char carry[15]; // the last bytes delivered, where the string may begin
	std::size_t carry_size = 0;
	unsigned char head[4]; // the first bytes delivered
	std::size_t head_size = 0;
};

constexpr std::size_t default_block_size = std::size_t(256) * 1024;
constexpr std::size_t default_token_cap = std::size_t(64) * 1024;
constexpr std::size_t min_token_cap = 16; // a first piece always shows the bytes elements are told by

// Bytes behind the sentinel that may be loaded, never used: whitespace_mask64 reads 64
// bytes from any position up to the sentinel.
constexpr std::size_t scan_padding = 64;

// Sets up the scanner over a file opened for reading in binary mode; the scanner does the
// text-mode translation itself. Reads the first block at once, so that a file that cannot be
// read at all (a directory) shows in read_error before anything else happens. Memory stays
// within the block and token_cap (at least min_token_cap), whatever the input.
void init_scanner(input_scanner& in, std::FILE* file, std::size_t block_size = default_block_size,
                  std::size_t token_cap = default_token_cap);

// From now on looks for text (at most 16 bytes, static) in every byte delivered, the block
// read already included, across block boundaries too; sought_found tells once it was seen.
// Costs one search a block until then.
void look_for(input_scanner& in, const char* text);

// Sets up the scanner again, its memory kept, over the size bytes of file from offset on:
// a range of a file that holds text alone, which the XML reading found (a number array).
// The scanner seeks to its place before each block it reads, so that scanners over ranges
// of one file may be read in turns. A failed seek shows in read_error and ends the range.
void restart_scanner(input_scanner& in, std::FILE* file, std::uint64_t offset, std::uint64_t size);

// Every call below first drops whatever the caller left of the last token or corner, so a
// token may be read in part or not at all. Each returns the token that follows, leaving
// the whitespace that ends it unread, or end_of_input when only whitespace is left.
// A read error counts as the end of the input; it shows in read_error.

// The next token, whitespace before it skipped.
scan_result read_token(input_scanner& in, token_view& token);

// The next piece of the token that the last call handed out; false when it has ended (at
// once for a token handed out whole). A piece is valid until the next call.
bool read_token_more(input_scanner& in, token_view& piece);

// Drops the next token unseen, whatever its length.
void skip_token(input_scanner& in);

// The next token that begins with '<', the tokens before it dropped unseen: the same as
// calling read_token until one begins with '<'.
scan_result read_tag_token(input_scanner& in, token_view& token);

// The next corner of an index list: three tokens, of which the first is handed out and the
// other two are dropped unseen. A first token that begins with '<' (a tag) ends the list:
// it alone is consumed.
scan_result read_corner(input_scanner& in, token_view& first);

// Tokens handed out several at a time, for the loops over position and index lists.
enum class run_end : std::uint8_t
{
	more,         // the list may go on
	tag,          // a token beginning with '<' came after the run's tokens and was consumed
	end_of_input, // the input ended after them
};

// The most tokens one run hands out, so that a list loop can reserve room for their output
// at once.
constexpr std::size_t max_run_tokens = 128;

// Hands handle(token_view) the tokens that read_token calls would hand out one by one, as
// many as lie whole in the block's next few 64-byte windows (at least one unless the run
// ends, at most max_run_tokens), stopping before the first that begins with '<'. Only a
// run's last token may come in pieces. handle may read the token it is given
// (read_decimal, read_index) and call nothing else on the scanner.
template <typename token_handler>
run_end read_token_run(input_scanner& in, token_handler&& handle);

// The same for read_corner calls: handle is given the first tokens of the corners that
// follow, stopping before a first token that begins with '<', which alone is consumed.
template <typename token_handler>
run_end read_corner_run(input_scanner& in, token_handler&& handle);

// Index values, for text that holds no markup (a range of number text, where '<' is a
// token byte like any other): reads the tokens that follow while each is one to eight digits
// and nothing else, into values (room for max_run_tokens), each read from its bounds in
// the masks with no loop over its bytes. Returns how many; 0 when the next token is of
// another kind (a sign, more digits, another byte, one that runs past its window or the
// block) or only whitespace is left: read_token then hands it out.
std::size_t read_index_values(input_scanner& in, std::uint32_t* values);

// The value that the whole token spells (parse_decimal), its pieces read if it comes in
// pieces. token is what the last call handed out.
double read_decimal(input_scanner& in, token_view token);

// The index that the whole token spells (parse_index), its pieces read if it comes in pieces.
std::uint32_t read_index(input_scanner& in, token_view token);

// Consumes characters up to and including a line feed, at most 254 of them; nothing at the end.
void skip_line(input_scanner& in);

// Consumes characters up to and including the next '>'; false when the input ended first.
bool skip_past_gt(input_scanner& in);

// ---- The fast paths of the calls above, inline for the token loops; each hands the rare
// case (a block boundary, a token in pieces, a corner left) to input_scanner.cpp.

namespace scanner_detail
{
void settle(input_scanner& in);
scan_result read_token_across_blocks(input_scanner& in, token_view& token);
scan_result read_corner_across_blocks(input_scanner& in, token_view& first);
double read_long_decimal(input_scanner& in, token_view first);
std::uint32_t read_long_index(input_scanner& in, token_view first);

// The whitespace mask of the 64 bytes from p (bit i: byte p + i): from the kept window
// when it covers p, its bits past the window then zero, so that they read as token bytes,
// where no token ends; else made anew at p and kept (fresh set).
inline std::uint64_t space_mask_at(input_scanner& in, std::size_t p, bool& fresh)
{
	std::size_t offset = p - in.mask_pos;
	fresh = p < in.mask_pos || offset >= 64;
	if (fresh)
	{
		in.mask_pos = p;
		in.mask_space = whitespace_mask64(in.base + p);
		offset = 0;
	}
	return in.mask_space >> offset;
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
		// the token up to the first end in the kept window (see read_corner)
		bool fresh;
		std::uint64_t space = scanner_detail::space_mask_at(in, p, fresh);
		std::uint64_t ends = space & (~space << 1);
		std::size_t end = std::size_t(std::countr_zero(ends)); // 64 when there is none
		if (ends != 0 && p + end < in.end)
		{
			std::size_t start = std::size_t(std::countr_zero(~space));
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
	MIRVEK_EXPECT(in.pos <= in.end && in.base + in.end + 1 + scan_padding <= in.buffer.data() + in.buffer.size());
	if (in.token_open || in.corner_left != 0)
		scanner_detail::settle(in);
	const unsigned char* buf = in.base; // buf[end] is a space
	std::size_t p = in.pos;
	if constexpr (fast_whitespace_mask)
	{
		// The usual corner fits in 64 bytes. The whitespace mask of a 64-byte window is kept
		// for the corners after it; a token ends where a whitespace byte follows a token
		// byte, and the corner is the tokens up to the third such end. A window that ran
		// out (no third end inside it) is made anew at the corner's place.
		for (int attempt = 0; attempt < 2; ++attempt)
		{
			bool fresh;
			std::uint64_t space = scanner_detail::space_mask_at(in, p, fresh);
			// past the window the shifted mask reads as token bytes, where no token can end
			std::uint64_t text = ~space;
			std::uint64_t ends = space & (text << 1);
			std::uint64_t third = ends & (ends - 1);
			third &= third - 1;
			if (third != 0)
			{
				std::size_t end3 = std::size_t(std::countr_zero(third));
				if (p + end3 >= in.end)
					break; // the block ends first: the token may go on in the next
				std::size_t start1 = std::size_t(std::countr_zero(text));
				std::size_t end1 = std::size_t(std::countr_zero(ends));
				first = {buf + p + start1, end1 - start1};
				in.pos = p + (first.data[0] == '<' ? end1 : end3);
				return scan_result::token_read;
			}
			if (fresh)
				break;                     // a window of its own and still no whole corner
			in.mask_pos = ~std::size_t(0); // make it anew at p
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
// The place of the lowest set bit of a mask that has one.
inline std::size_t lowest_bit(std::uint64_t mask)
{
	MIRVEK_EXPECT(mask != 0);
	return std::size_t(unsigned(__builtin_ctzll(mask)));
}

// The token starts and ends of the 64 bytes from the read position p, as bit masks: a start
// is a token byte after whitespace (or at p, which follows a consumed token or a '>'), an
// end the whitespace byte after a token. Ends at the block's end or past it are left out:
// there the token may go on in the next block.
struct token_bounds
{
	std::uint64_t starts;
	std::uint64_t ends;
};

inline token_bounds token_bounds_at(const input_scanner& in, std::size_t p)
{
	std::uint64_t text = ~whitespace_mask64(in.base + p);
	std::size_t room = in.end - p;
	std::uint64_t inside = room >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << room) - 1;
	return {text & ~(text << 1), ~text & (text << 1) & inside};
}
} // namespace scanner_detail

namespace scanner_detail
{
// The runs of both kinds: items of one token (read_token) or three (read_corner), of which
// the first is handed out. Each start pairs with the end after it; an item whose last end
// is not in the window is left whole to the next window, made from the last item's end on.
template <int tokens_per_item, typename token_handler>
run_end read_run(input_scanner& in, token_handler& handle)
{
	static_assert(tokens_per_item == 1 || tokens_per_item == 3);
	// what a window holds at most: 32 tokens, or 11 corners (six bytes each at the least)
	constexpr std::size_t window_items = tokens_per_item == 1 ? 32 : 11;
	MIRVEK_EXPECT(in.pos <= in.end && in.base + in.end + 1 + scan_padding <= in.buffer.data() + in.buffer.size());
	if constexpr (fast_whitespace_mask)
	{
		if (!in.token_open && in.corner_left == 0)
		{
			const unsigned char* buf = in.base;
			std::size_t p = in.pos;
			std::size_t handed = 0;
			for (;;)
			{
				token_bounds b = token_bounds_at(in, p);
				std::size_t consumed = 0;
				while (b.ends != 0)
				{
					std::size_t start = lowest_bit(b.starts);
					std::size_t end = lowest_bit(b.ends);
					if (buf[p + start] == '<')
					{
						in.pos = p + end;
						return run_end::tag;
					}
					std::uint64_t rest = b.ends & (b.ends - 1);
					std::size_t last = end;
					if constexpr (tokens_per_item == 3)
					{
						rest &= rest - 1;
						if (rest == 0)
							break; // the corner goes on past the window
						last = lowest_bit(rest);
						rest &= rest - 1;
					}
					handle(token_view{buf + p + start, end - start});
					++handed;
					consumed = last;
					b.ends = rest;
					if constexpr (tokens_per_item == 1)
						b.starts &= b.starts - 1;
					else
						b.starts &= ~std::uint64_t(0) << last; // the corner's three starts
				}
				p += consumed;
				if (consumed == 0 || handed + window_items > max_run_tokens)
					break;
			}
			if (handed > 0)
			{
				in.pos = p;
				return run_end::more;
			}
		}
	}
	// one item the way the single calls read it: across blocks, in pieces
	token_view first;
	scan_result result = tokens_per_item == 1 ? read_token(in, first) : read_corner(in, first);
	if (result == scan_result::end_of_input)
		return run_end::end_of_input;
	if (first.data[0] == '<')
		return run_end::tag;
	handle(first);
	return run_end::more;
}
} // namespace scanner_detail

template <typename token_handler>
run_end read_token_run(input_scanner& in, token_handler&& handle)
{
	return scanner_detail::read_run<1>(in, handle);
}

template <typename token_handler>
run_end read_corner_run(input_scanner& in, token_handler&& handle)
{
	return scanner_detail::read_run<3>(in, handle);
}

inline std::size_t read_index_values(input_scanner& in, std::uint32_t* values)
{
	MIRVEK_EXPECT(in.pos <= in.end && in.base + in.end + 1 + scan_padding <= in.buffer.data() + in.buffer.size());
	std::size_t n = 0;
	if constexpr (fast_whitespace_mask)
	{
		if (in.token_open || in.corner_left != 0)
			return 0;
		using namespace scanner_detail;
		const unsigned char* buf = in.base;
		std::size_t p = in.pos;
		// a window holds at most 32 tokens
		while (n + 32 <= max_run_tokens)
		{
			token_bounds b = token_bounds_at(in, p);
			// the tokens that end before the window's first byte that is neither a digit nor
			// whitespace are digits alone; the one it is in ends the reading
			std::uint64_t odd = ~(digit_mask64(buf + p) | whitespace_mask64(buf + p));
			if (odd != 0)
				b.ends &= (std::uint64_t(1) << lowest_bit(odd)) - 1;
			const unsigned char* window = buf + p;
			std::uint64_t starts = b.starts, ends = b.ends;
			std::size_t consumed = 0;
			bool whole = true;
			while (ends != 0)
			{
				std::size_t start = lowest_bit(starts);
				std::size_t end = lowest_bit(ends);
				if (end - start > 8)
				{
					whole = false;
					break;
				}
				// a token ends before the block's sentinel, which text_padding bytes follow;
				// its digits moved to the top of the word, 64 - 8 * size bits up
				std::uint64_t digits = load_word(window + start) - 0x3030303030303030ull;
				values[n++] = digit_values_value(digits << ((8 * (start - end)) & 63));
				consumed = end;
				ends &= ends - 1;
				starts &= starts - 1;
			}
			p += consumed;
			if (consumed == 0 || odd != 0 || !whole)
				break;
		}
		in.pos = p;
	}
	return n;
}

inline double read_decimal(input_scanner& in, token_view token)
{
	MIRVEK_EXPECT(token.size > 0); // a token that a call just handed out
	if (!token.in_pieces)
		return parse_decimal(token.data, token.size);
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
