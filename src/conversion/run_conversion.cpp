// Token loop: recognises geometry and triangle-list start tags and keeps the block state.
#include "conversion.h"

namespace mirvek
{
namespace
{

// The element's token as a name in the output, the rest of it read if it comes in pieces.
void write_element_name(input_scanner& in, obj_writer& out, token_view token)
{
	bool writing = write_name(out, token.data, token.size);
	for (token_view piece; read_token_more(in, piece);)
		if (writing)
			writing = write_name(out, piece.data, piece.size);
}

} // namespace

conversion_state initial_conversion_state()
{
	return {0, block_state_kind::no_geometry, 0};
}

void run_conversion(input_scanner& in, obj_writer& out, conversion_state& state)
{
	// Tokens that do not begin with '<' change nothing, so they are passed over unseen.
	token_view element_token;
	while (!out.failed && read_tag_token(in, element_token) == scan_result::token_read)
	{
		// Elements are told apart by three bytes at fixed places of their first token;
		// the lengths count every byte, a byte 0 included. A token that comes in pieces
		// has at least min_token_cap bytes in its first, so the tests see what they need.
		const unsigned char* t = element_token.data;
		if (element_token.size < 4)
			continue;

		if (element_token.size >= 9 && t[1] == 'g' && t[8] == 'y') // <geometry
		{
			state.block_state = block_state_kind::positions_done;
			state.geometry_count += 1;
			begin_group_header(out);
			write_element_name(in, out, element_token);
			end_group_header(out, std::int32_t(state.geometry_count));
			state.vertex_line_count = convert_position_list(in, out);
		}
		else if (t[1] == 't' && t[3] == 'i') // <triangles, and <tristrips and <trifans alike
		{
			if (state.block_state == block_state_kind::positions_done)
			{
				begin_comment(out);
				write_element_name(in, out, element_token);
				write_line_break(out);
				convert_triangle_list(in, out, state.vertex_line_count);
			}
			state.block_state = block_state_kind::triangles_seen;
		}
	}
}

} // namespace mirvek
