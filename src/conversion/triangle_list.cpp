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
		write_line_break(out); // the comment line's end
		ended = true;
		return; // the input ended before the index list's start tag closed
	}

	// Every face line begins with a line end, which ends the line before it (the comment
	// line, for the first), so that an empty list writes no empty face line (which some
	// readers fail on); "\nf " is put as one four-byte word, its last byte overwritten.
	int left_on_line = 1;
	bool any_line = false;
	std::uint32_t top = 0u - index_offset - 1u; // put_relative_index's form of the offset

	// the corner's two other indices are neither tested nor used: the scanner drops them
	char* p = nullptr; // the writer's cursor while a run is written
	auto write_corner = [&](token_view, std::uint32_t index)
	{
		if (--left_on_line == 0)
		{
			std::memcpy(p, "\nf ", 4);
			p += 3;
			left_on_line = 3;
			any_line = true;
		}
		p = put_relative_index(p, index, top);
	};
	run_end end = run_end::more;
	while (end == run_end::more && !out.failed)
	{
		p = reserve_output(out, max_run_output);
		end = read_corner_run(in, write_corner);
		commit_output(out, p);
	}
	ended = end == run_end::end_of_input;
	if (!any_line && !out.failed)
		write_line_break(out); // no corner: the comment line's end
}

} // namespace mirvek
