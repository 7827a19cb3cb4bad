// Triangle list to face lines: the position index of every corner, relative to the group.
#include "conversion.h"
#include "token_numbers.h"

#include <bit>

namespace
{

#ifdef MIRVEK_SSE2
// The first set bit of mask at or after bit from; 64 when there is none.
inline int next_bit(std::uint64_t mask, int from)
{
	return from < 64 ? std::countr_zero(mask & (~std::uint64_t(0) << from)) : 64;
}
#endif

// Finds a whole corner, three tokens, inside the scanner's block without consuming it.
// first is the first token's place; after is where the third token ends. False when a
// token may run on past the block, or the block ends first: the caller then reads the
// corner token by token.
inline bool find_corner(const input_scanner& in, std::size_t& first, std::size_t& first_end,
                        std::size_t& after)
{
	const unsigned char* buf = in.buffer.data(); // buf[end] is a space
	std::size_t end = in.end;
	std::size_t p = in.pos;
#ifdef MIRVEK_SSE2
	// The usual corner fits in 64 bytes: its token edges are the edges of the runs of
	// whitespace bits. An edge at 64 means the window ran out, and so do all after it.
	std::uint64_t space = whitespace_mask64(buf + p);
	std::uint64_t text = ~space;
	int start1 = next_bit(text, 0);
	int end1 = next_bit(space, start1);
	int end3 = next_bit(space, next_bit(text, next_bit(space, next_bit(text, end1))));
	if (end3 < 64 && p + std::size_t(end3) < end)
	{
		first = p + std::size_t(start1);
		first_end = p + std::size_t(end1);
		after = p + std::size_t(end3);
		return true;
	}
#endif
	while (p < end && whitespace_byte[buf[p]])
		++p;
	first = p;
	while (!whitespace_byte[buf[p]])
		++p;
	first_end = p;
	for (int dropped = 0; dropped < 2; ++dropped)
	{
		while (p < end && whitespace_byte[buf[p]])
			++p;
		while (!whitespace_byte[buf[p]])
			++p;
	}
	after = p;
	return p < end;
}

// The index of a token too long to hold, read to its end piece by piece.
std::uint32_t read_long_index(input_scanner& in, token_view piece)
{
	index_accumulator index;
	feed_index(index, piece.data, piece.size);
	while (read_token_more(in, piece))
		feed_index(index, piece.data, piece.size);
	return finish_index(index);
}

} // namespace

void convert_triangle_list(input_scanner& in, obj_writer& out, std::uint32_t vertex_line_count)
{
	// the rest of the list's line and the three input lines
	skip_line(in);
	skip_line(in);
	skip_line(in);
	skip_line(in);
	if (!skip_past_gt(in))
		return; // the input ended before the index list's start tag closed

	begin_face_line(out);
	int items_on_line = 0;

	while (!out.failed)
	{
		token_view list_token;
		std::size_t first, first_end, after;
		bool in_block = find_corner(in, first, first_end, after);
		if (in_block)
			list_token = {in.buffer.data() + first, first_end - first};
		else if (read_token(in, list_token) == end_of_input)
			break;

		if (list_token.data[0] == '<')
		{
			if (in_block)
				in.pos = first_end;
			break; // the list's end tag, or whatever tag comes first
		}

		if (++items_on_line == 4)
		{
			write_line_break(out);
			begin_face_line(out);
			items_on_line = 1;
		}
		// i - V names the geometry's own vertex i counted back from its last vertex line
		std::uint32_t index = list_token.more ? read_long_index(in, list_token)
		                                      : parse_index(list_token.data, list_token.size);
		write_index(out, std::int32_t(index - vertex_line_count));

		// the corner's two other indices are neither tested nor used
		if (in_block)
			in.pos = after;
		else
		{
			skip_token(in);
			skip_token(in);
		}
	}
}
