// Position array to vertex lines: three values to a line, in reading order.
#include "../text_io/value_copy.h"
#include "conversion.h"

namespace mirvek
{

std::uint32_t convert_position_list(input_scanner& in, obj_writer& out)
{
	// the rest of the geometry's line, the mesh line and the source line
	skip_line(in);
	skip_line(in);
	skip_line(in);
	if (!skip_past_gt(in))
		return 0; // the input ended before the array's start tag closed

	begin_vertex_line(out);
	std::uint32_t vertex_line_count = 1; // the first line is begun before any value
	int items_on_line = 0;

	token_view list_token;
	while (!out.failed && read_token(in, list_token) == scan_result::token_read && list_token.data[0] != '<')
	{
		if (++items_on_line == 4)
		{
			// a vertex line is closed only when the next one begins
			write_line_break(out);
			begin_vertex_line(out);
			vertex_line_count += 1;
			items_on_line = 1;
		}
		copy_value(in, list_token, out);
	}
	return vertex_line_count;
}

} // namespace mirvek
