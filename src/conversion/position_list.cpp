// Position array to vertex lines: three values to a line, in reading order.
#include "conversion.h"
#include "token_numbers.h"

namespace
{

// The value of a number token too long to hold, read to its end piece by piece.
double read_long_decimal(input_scanner& in, token_view piece)
{
	decimal_accumulator number;
	feed_decimal(number, piece.data, piece.size);
	while (read_token_more(in, piece))
		feed_decimal(number, piece.data, piece.size);
	return finish_decimal(number);
}

} // namespace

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
	while (!out.failed && read_token(in, list_token) == token_read && list_token.data[0] != '<')
	{
		if (++items_on_line == 4)
		{
			// a vertex line is closed only when the next one begins
			write_line_break(out);
			begin_vertex_line(out);
			vertex_line_count += 1;
			items_on_line = 1;
		}
		write_value(out, list_token.more ? read_long_decimal(in, list_token)
		                                 : parse_decimal(list_token.data, list_token.size));
	}
	return vertex_line_count;
}
