// Text tokens: the whitespace-separated tokens of XML character data that comes in pieces of any size.
//
// A token that lies whole inside one piece is handed over where it lies, most of them found
// a 64-byte window at a time by the whitespace mask, as the converter's scanner finds them;
// only a token cut by the end of a piece is gathered, and handed over once it has ended.
#pragma once

#include "text_io/bit_idioms.h"
#include "text_io/digit_words.h"
#include "text_io/whitespace_mask.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mirvek
{

struct text_token
{
	std::string_view text; // at most the gatherer's max_size bytes
	bool padded = false;   // whitespace and text_padding readable bytes (digit_words.h) follow text
	bool too_long = false; // the token had more than max_size bytes; text holds the first of them
};

// What is carried from one piece of a text to the next.
struct token_gatherer
{
	std::size_t max_size = 4096; // bytes of a token kept, so that memory stays flat
	std::string cut;             // the start of a token cut by the end of the last piece
	bool too_long = false;       // that token has more bytes than max_size
};

namespace text_tokens_detail
{
// In well-formed XML the only character data bytes up to ' ' are tab, line feed and
// carriage return, so a compare tells whitespace.
inline bool is_space(char c)
{
	return static_cast<unsigned char>(c) <= ' ';
}

template <class Handle>
void hand_over_cut(token_gatherer& g, Handle& handle)
{
	text_token t;
	t.text = g.cut;
	t.too_long = g.too_long;
	handle(t);
	g.cut.clear();
	g.too_long = false;
}
} // namespace text_tokens_detail

// Takes the next piece of an element's character data, size bytes from s, as expat hands it
// to the character-data handler (so whitespace is tab, line feed, carriage return and
// space alone); calls handle(const text_token&) for every token that ends in it, the one
// cut by the last piece's end first, in order. A token cut by this piece's end is kept in g.
template <class Handle>
void read_text_tokens(token_gatherer& g, const char* s, std::size_t size, Handle&& handle)
{
	using text_tokens_detail::is_space;
	const char* p = s;
	const char* end = s + size;
	if (!g.cut.empty() || g.too_long)
	{
		const char* start = p;
		while (p < end && !is_space(*p))
			++p;
		std::size_t room = g.max_size - g.cut.size();
		std::size_t n = std::size_t(p - start);
		g.cut.append(start, n < room ? n : room);
		g.too_long |= n > room;
		if (p == end)
			return;
		text_tokens_detail::hand_over_cut(g, handle);
	}
	// Tokens well inside the piece, a window at a time; each has text_padding readable bytes
	// after its whitespace. The rest of the piece goes byte by byte.
	constexpr std::size_t window = 64;
	if (g.max_size >= window)
		while (std::size_t(end - p) >= window + text_padding + 1)
		{
			const unsigned char* base = reinterpret_cast<const unsigned char*>(p);
			std::uint64_t space = whitespace_mask64(base);
			std::uint64_t starts = token_starts(space); // p follows whitespace
			std::uint64_t ends = token_ends(space);
			if (ends == 0)
				break; // a token longer than the window
			std::size_t last = 0;
			do
			{
				std::size_t start = lowest_bit(starts);
				last = lowest_bit(ends);
				text_token t;
				t.text = std::string_view(p + start, last - start);
				t.padded = true;
				handle(t);
				starts = without_lowest(starts);
				ends = without_lowest(ends);
			} while (ends != 0);
			p += last;
		}
	for (;;)
	{
		while (p < end && is_space(*p))
			++p;
		const char* start = p;
		while (p < end && !is_space(*p))
			++p;
		if (p == start)
			return;
		std::size_t n = std::size_t(p - start);
		if (p == end)
		{
			// cut by the end of the piece: the rest may come in the next one
			g.cut.assign(start, n < g.max_size ? n : g.max_size);
			g.too_long = n > g.max_size;
			return;
		}
		text_token t;
		t.text = std::string_view(start, n < g.max_size ? n : g.max_size);
		t.too_long = n > g.max_size;
		handle(t);
	}
}

// Takes the end of the text (the element's end, or markup inside it); calls handle for the
// token cut by the last piece's end, if there is one.
template <class Handle>
void end_text_tokens(token_gatherer& g, Handle&& handle)
{
	if (!g.cut.empty() || g.too_long)
		text_tokens_detail::hand_over_cut(g, handle);
}

} // namespace mirvek
