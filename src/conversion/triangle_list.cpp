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

	// the corner's two other indices are neither tested nor used: the scanner drops them
	char* p = nullptr; // the writer's cursor while a run is written
	auto write_corner = [&](token_view first)
	{
		if (++items_on_line == 4)
		{
			p = put_text(p, "\nf ", 3);
			items_on_line = 1;
		}
		// i - V names the geometry's own vertex i counted back from its last vertex line
		p = put_index(p, std::int32_t(read_index(in, first) - vertex_line_count));
	};
	for (run_end end = run_end::more; end == run_end::more && !out.failed;)
	{
		p = reserve_output(out, max_run_output);
		end = read_corner_run(in, write_corner);
		commit_output(out, p);
	}
}

} // namespace mirvek
