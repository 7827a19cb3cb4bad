// Token loop: recognises geometry and triangle-list start tags and keeps the block state.
#include "conversion.h"

conversion_state initial_conversion_state()
{
	return {0, no_geometry, 0};
}

void run_conversion(input_scanner& in, obj_writer& out, conversion_state& state)
{
	// Tokens that do not begin with '<' change nothing, so they are passed over unseen.
	token_view element_token;
	while (!out.failed && read_tag_token(in, element_token) == token_read)
	{
		// Elements are told apart by three bytes at fixed places of their first token;
		// the lengths count every byte, a byte 0 included. A token that comes in pieces
		// has at least min_token_cap bytes in its first, so the tests see what they need.
		const unsigned char* t = element_token.data;
		if (element_token.size < 4)
			continue;

		if (element_token.size >= 9 && t[1] == 'g' && t[8] == 'y') // <geometry
		{
			state.block_state = positions_done;
			state.geometry_count += 1;
			write_group_header(out, in, element_token, std::int32_t(state.geometry_count));
			state.vertex_line_count = convert_position_list(in, out);
		}
		else if (t[1] == 't' && t[3] == 'i') // <triangles, and <tristrips and <trifans alike
		{
			if (state.block_state == positions_done)
			{
				write_comment(out, in, element_token);
				convert_triangle_list(in, out, state.vertex_line_count);
			}
			state.block_state = triangles_seen;
		}
	}
}
