// Position array to vertex lines: three values to a line, in reading order.
#include "../text_io/value_copy.h"
#include "conversion.h"
#include "layout_rules.h"

#include <cstring>

namespace mirvek
{

std::uint32_t convert_position_list(input_scanner& in, obj_writer& out, bool& ended)
{
	// the rest of the geometry's line, the mesh line and the source line
	for (int k = 0; k < lines_after_geometry; ++k)
		skip_line(in);
	ended = false;
	if (!skip_past_gt(in))
	{
		ended = true;
		return 0; // the input ended before the array's start tag closed
	}

	begin_vertex_line(out);
	std::uint32_t vertex_line_count = 1; // the first line is begun before any value
	int left_on_line = 4;                // down to the value that begins a line; the first line is begun

	char* p = nullptr; // the writer's cursor while a run is written
	auto write_coordinate = [&](token_view value)
	{
		if (--left_on_line == 0)
		{
			// a vertex line is closed only when the next one begins; its start put as one
			// four-byte word, whose last byte the value overwrites
			std::memcpy(p, "\nv ", 4);
			p += 3;
			vertex_line_count += 1;
			left_on_line = 3;
		}
		p = put_copy(in, value, p);
	};
	run_end end = run_end::more;
	while (end == run_end::more && !out.failed)
	{
		p = reserve_output(out, max_run_output);
		end = read_token_run(in, write_coordinate);
		commit_output(out, p);
	}
	ended = end == run_end::end_of_input;
	return vertex_line_count;
}

} // namespace mirvek
