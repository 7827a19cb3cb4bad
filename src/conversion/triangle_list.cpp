// Triangle list to face lines: the position index of every corner, relative to the group.
#include "conversion.h"
#include "token_numbers.h"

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

	token_view token;
	while (!out.failed && read_token(in, token) == token_read && token.data[0] != '<')
	{
		if (++items_on_line == 4)
		{
			write_line_break(out);
			begin_face_line(out);
			items_on_line = 1;
		}
		// i - V names the geometry's own vertex i counted back from its last vertex line
		std::uint32_t index = parse_index(token.data, token.size) - vertex_line_count;
		write_index(out, std::int32_t(index));

		// the corner's two other indices are neither tested nor used
		skip_token(in);
		skip_token(in);
	}
}
