// Triangle list to face lines: the position index of every corner, relative to the group.
#include "conversion.h"
#include "layout_rules.h"

#include <cstring>

namespace mirvek
{

void convert_triangle_list(input_scanner& in, obj_writer& out, std::uint32_t index_offset, bool& ended)
{
	// the rest of the list's line and the three input lines
	for (int k = 0; k < lines_after_triangle_list; ++k)
		skip_line(in);
	ended = false;
	if (!skip_past_gt(in))
	{
		ended = true;
		return; // the input ended before the index list's start tag closed
	}

	// The first face line begins with the list's first index, so that an empty list writes
	// no empty face line (which some readers fail on); the others start a line of their own.
	// Both line starts are put as one four-byte word (the bytes past them are overwritten),
	// so that the copy is a store, not a call.
	const char* line_start = "f  ";
	std::size_t line_start_size = 2;
	int items_on_line = 3;

	// the corner's two other indices are neither tested nor used: the scanner drops them
	char* p = nullptr; // the writer's cursor while a run is written
	auto write_corner = [&](token_view, std::uint32_t index)
	{
		if (++items_on_line == 4)
		{
			std::memcpy(p, line_start, 4);
			p += line_start_size;
			line_start = "\nf ";
			line_start_size = 3;
			items_on_line = 1;
		}
		p = put_index(p, std::int32_t(index + index_offset));
	};
	run_end end = run_end::more;
	while (end == run_end::more && !out.failed)
	{
		p = reserve_output(out, max_run_output);
		end = read_corner_run(in, write_corner);
		commit_output(out, p);
	}
	ended = end == run_end::end_of_input;
}

} // namespace mirvek
