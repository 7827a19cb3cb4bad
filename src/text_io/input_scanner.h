// Input scanner: the one forward reader of a document, as tokens, line skips and skips past '>'.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// SSE2 is part of every x86-64; elsewhere, or with MIRVEK_NO_SIMD defined, the scalar
// loops alone do the work.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(MIRVEK_NO_SIMD)
#include <emmintrin.h>
#define MIRVEK_SSE2 1
#endif

// A token: a maximal run of bytes that are not whitespace (space and codes 9 to 13).
// It points into the scanner's storage and stays valid until the next call on that scanner.
// The bytes are exactly as delivered: a byte 0 is an ordinary token byte.
// A token that runs on past the scanner's block and is longer than its token_cap comes in
// pieces: the first holds at least token_cap bytes and has more set, and read_token_more
// hands out the rest.
struct token_view
{
	const unsigned char* data;
	std::size_t size;
	bool more = false; // the token goes on past these bytes
};

enum scan_result
{
	token_read,
	end_of_input,
};

// The scanner reads the file in blocks into its own buffer and delivers the bytes as a
// text-mode reader does: CR LF becomes LF, a lone CR stays, and the first byte 26 ends the input.
struct input_scanner
{
	std::FILE* file;
	std::vector<unsigned char> buffer; // a held CR, one block, a sentinel and scan_padding bytes
	std::size_t block_size;
	std::size_t pos; // next delivered byte
	std::size_t end; // end of the delivered bytes; buffer[end] is always a whitespace sentinel
	bool file_done;  // no more reads: end of file, byte 26 or a read error
	bool held_cr;    // the last block ended in CR, which waits to see if LF follows
	bool follows_space; // the byte delivered before this block was whitespace, or there was none
	bool token_open; // the last token was handed out in part, and its rest is unread
	int read_error;  // errno of the read that failed, or 0
	std::size_t token_cap; // a token that runs across blocks is gathered up to this size
	std::vector<unsigned char> long_token; // that token, or its first piece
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

// Whitespace class: space (32), horizontal tab (9), line feed (10), vertical tab (11),
// form feed (12) and carriage return (13). Every other byte, 0 and bytes above 127
// included, is a token byte.
constexpr std::array<bool, 256> whitespace_byte = [] {
	std::array<bool, 256> table{};
	table[' '] = table['\t'] = table['\n'] = table['\v'] = table['\f'] = table['\r'] = true;
	return table;
}();

#ifdef MIRVEK_SSE2
// Bit i tells whether byte p[i] is whitespace, for 64 bytes from p; four SSE2 compares a
// 16-byte load. The control characters 9 to 13 are told by one signed compare after
// adding 119, which moves them, and only them, to -128 .. -124.
inline std::uint64_t whitespace_mask64(const unsigned char* p)
{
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
}
#endif

// The slow paths of read_token and skip_token: a block boundary before or inside the token.
scan_result read_token_across_blocks(input_scanner& in, token_view& token);
void skip_token_across_blocks(input_scanner& in);

// Skips whitespace, then returns the token that follows, leaving the whitespace that ends it
// unread. Returns end_of_input, with token unchanged, when only whitespace is left.
// A read error counts as the end of the input; it shows in read_error.
// A token with more set must be read to its end with read_token_more before any other call
// but read_tag_token.
inline scan_result read_token(input_scanner& in, token_view& token)
{
	// buffer[end] is a space, which stops the token loop at the end of the block
	const unsigned char* buf = in.buffer.data();
	std::size_t p = in.pos;
	while (p < in.end && whitespace_byte[buf[p]])
		++p;
	std::size_t start = p;
	while (!whitespace_byte[buf[p]])
		++p;
	if (p == in.end)
		return read_token_across_blocks(in, token);
	in.pos = p;
	token = {buf + start, p - start};
	return token_read;
}

// The next piece of a token that read_token handed out with more set; false when the token
// has ended. A piece is valid until the next call.
bool read_token_more(input_scanner& in, token_view& piece);

// Same as read_token, for a token that is dropped unseen, whatever its length.
inline void skip_token(input_scanner& in)
{
	const unsigned char* buf = in.buffer.data();
	std::size_t p = in.pos;
	while (p < in.end && whitespace_byte[buf[p]])
		++p;
	while (!whitespace_byte[buf[p]])
		++p;
	if (p == in.end)
		return skip_token_across_blocks(in);
	in.pos = p;
}

// The next token that begins with '<', the tokens before it dropped unseen: the same as
// calling read_token until one begins with '<', for a scanner that stands between tokens.
scan_result read_tag_token(input_scanner& in, token_view& token);

// Consumes characters up to and including a line feed, at most 254 of them; nothing at the end.
void skip_line(input_scanner& in);

// Consumes characters up to and including the next '>'; false when the input ended first.
bool skip_past_gt(input_scanner& in);
