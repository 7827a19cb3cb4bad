// Token loop: recognises geometry and triangle-list start tags and keeps the block state.
#include "conversion.h"
#include "layout_rules.h"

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
	return {0, block_state_kind::no_geometry, 0, false, 0, false};
}

void run_conversion(input_scanner& in, obj_writer& out, conversion_state& state)
{
	// Tokens that do not begin with '<' change nothing, so they are passed over unseen.
	token_view element_token;
	while (!out.failed && read_tag_token(in, element_token) == scan_result::token_read)
	{
		// Elements are told apart by two bytes at fixed places of their first token
		// (layout_rules.h); the lengths count every byte, a byte 0 included. A token that
		// comes in pieces has at least min_token_cap bytes in its first, so the tests see
		// what they need.
		const unsigned char* t = element_token.data;
		static_assert(triangle_list_mark.size <= geometry_mark.size);
		if (element_token.size < triangle_list_mark.size)
			continue; // the shorter mark's size: no element

		if (has_mark(t, element_token.size, geometry_mark)) // <geometry
		{
			state.block_state = block_state_kind::positions_done;
			state.geometry_count += 1;
			begin_group_header(out);
			write_element_name(in, out, element_token);
			end_group_header(out, std::int32_t(state.geometry_count));
			state.vertex_lines_before += state.vertex_line_count; // the group before's
			bool ended = false;
			state.vertex_line_count = convert_position_list(in, out, ended);
			state.cut_short = state.cut_short || ended;
		}
		else if (has_mark(t, element_token.size, triangle_list_mark)) // <triangles, <tristrips, <trifans
		{
			if (state.block_state == block_state_kind::positions_done)
			{
				begin_comment(out);
				write_element_name(in, out, element_token); // the face lines end the line
				// i - V counts the geometry's vertex i back from its last vertex line; i + 1 + B
				// counts it from the output's first, after the B lines of the groups before
				std::uint32_t offset =
				    state.absolute_indices ? 1u + state.vertex_lines_before : 0u - state.vertex_line_count;
				bool ended = false;
				convert_triangle_list(in, out, offset, ended);
				state.cut_short = state.cut_short || ended;
			}
			state.block_state = block_state_kind::triangles_seen;
		}
	}
}

} // namespace mirvek
