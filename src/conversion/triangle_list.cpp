// Triangle list to face lines: the position index of every corner, relative to the group.
#include "conversion.h"

namespace mirvek
{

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

	// the corner's two other indices are neither tested nor used: read_corner drops them
	token_view list_token;
	while (!out.failed && read_corner(in, list_token) == scan_result::token_read && list_token.data[0] != '<')
	{
		if (++items_on_line == 4)
		{
			write_line_break(out);
			begin_face_line(out);
			items_on_line = 1;
		}
		// i - V names the geometry's own vertex i counted back from its last vertex line
		write_index(out, std::int32_t(read_index(in, list_token) - vertex_line_count));
	}
}

} // namespace mirvek
