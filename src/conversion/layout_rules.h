// Layout rules: how the default mode of mirvek_obj finds what it converts, for it and for the check.
//
// The default mode reads no XML. It tells a geometry's and a triangle list's start tag by two
// bytes at fixed places of a token, and reaches the number text after one by skipping a fixed
// number of lines, each of at most line_skip_budget characters: a document laid out as
// exporters write it, one element to a line, meets these rules.
#pragma once

#include <cstddef>

namespace mirvek
{

// A start tag's token told by two of its bytes: the token has at least size bytes, byte
// first_at is first and byte second_at is second.
struct tag_mark
{
	std::size_t size;
	std::size_t first_at;
	unsigned char first;
	std::size_t second_at;
	unsigned char second;
};

// "<geometry": 'g' and 'y'.
constexpr tag_mark geometry_mark{9, 1, 'g', 8, 'y'};

// "<triangles", and "<tristrips" and "<trifans" alike: 't' and 'i'.
constexpr tag_mark triangle_list_mark{4, 1, 't', 3, 'i'};

// Takes a token's first size bytes at t (at least mark.size of them, when size says so);
// returns whether the token has the mark.
constexpr bool has_mark(const unsigned char* t, std::size_t size, const tag_mark& mark)
{
	return size >= mark.size && t[mark.first_at] == mark.first && t[mark.second_at] == mark.second;
}

// Lines skipped after a geometry's token before its positions: the rest of its line, the
// <mesh> line and the <source> line; the positions are the text after the next '>'.
constexpr int lines_after_geometry = 3;

// Lines skipped after a triangle list's token before its indices: the rest of its line and
// three <input> lines; the indices are the text after the next '>'.
constexpr int lines_after_triangle_list = 4;

// A line skip takes at most this many characters, its line feed included; a longer line's
// rest is taken for the next line.
constexpr std::size_t line_skip_budget = 254;

} // namespace mirvek
