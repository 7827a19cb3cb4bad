// Output comparison: the converted group read beside the document, value by value and
// corner by corner, as OBJ readers resolve it.
#include "check_run.h"
#include "corner_check.h"

#include "collada/primitive_decoding.h"
#include "text_io/fixed_format.h"
#include "text_io/number_text.h"

#include <cstring>
#include <string>

namespace mirvek
{

// The rare ends of the reading of corners (corner_check.h), out of its way.
[[gnu::cold, gnu::noinline]] void note_index_past(geometry_facts& g, std::uint64_t index)
{
	g.index_past = index == ~std::uint64_t(0) ? "of more than 18 digits" : std::to_string(index);
}

// An index list's token that is no index, for the report.
[[gnu::cold, gnu::noinline]] void note_bad_index(geometry_facts& g, const text_token& t)
{
	g.bad_index = "its index list holds " + quoted(t.text) + ", " +
	              (t.too_long ? "which is longer than " + std::to_string(max_token) + " characters"
	                          : index_fault(t.text));
}

// Takes the output's next corner by items: its index in written, and whether a face line
// begins with it; false, with the faces ended, when the output has none.
[[gnu::noinline]] bool take_corner_item(check_run& run, std::uint64_t index, std::int64_t& written,
                                        bool& output_starts)
{
	geometry_facts& g = run.g;
	if (peek_item(run.obj) == obj_item::face_line)
	{
		take_item(run.obj);
		output_starts = true;
	}
	if (peek_item(run.obj) != obj_item::index)
	{
		g.output_faces_ended = true;
		if (!g.corner_difference.found)
			g.corner_difference = {true, g.corners, "vertex " + std::to_string(index), "no corner"};
		return false;
	}
	take_item(run.obj);
	written = run.obj.index;
	return true;
}

[[gnu::cold, gnu::noinline]] void note_corner_difference(geometry_facts& g, std::uint64_t index,
                                                         bool starts_face, std::int64_t written,
                                                         bool output_starts)
{
	std::int64_t resolved = std::int64_t(g.output_vertex_lines) + written;
	std::string output =
	    written < 0 ? "vertex " + std::to_string(resolved) : "index " + std::to_string(written);
	std::string document = "vertex " + std::to_string(index);
	if (output_starts != starts_face)
	{
		document += starts_face ? ", first of a face" : ", inside a face";
		output += output_starts ? ", first of a face line" : ", inside a face line";
	}
	g.corner_difference = {true, g.corners, document, output};
}

namespace
{

// compare_corner_here (corner_check.h), called: for the corners of the other face kinds.
[[gnu::noinline]] void compare_corner(check_run& run, std::uint64_t index, bool starts_face)
{
	compare_corner_here(run, index, starts_face);
}

// What mirvek_obj writes for a value token of the grammar plain_decimal accepts: from its
// digits where they settle it, as the converter does (the two ways are proven and swept
// to agree), else from its double. out has room for max_fixed6_length bytes.
std::size_t expected_value(std::string_view token, bool padded, char* out)
{
	const unsigned char* text = reinterpret_cast<const unsigned char*>(token.data());
	// the text path reads words past the text: a copy gives it the padding it needs
	unsigned char copy[48];
	if (!padded && token.size() + 1 + text_padding <= sizeof copy)
	{
		std::memcpy(copy, text, token.size());
		std::memset(copy + token.size(), ' ', 1 + text_padding);
		text = copy;
		padded = true;
	}
	if (padded)
		if (std::size_t n = format_fixed6_text(text, token.size(), out))
			return n;
	return format_fixed6(parse_decimal(text, token.size()), out);
}

} // namespace

// Takes the group's vertex lines up to its faces or the next group, counting what the
// document's array did not account for.
void drain_vertices(check_run& run)
{
	geometry_facts& g = run.g;
	for (;;)
	{
		obj_item item = peek_item(run.obj);
		if (item == obj_item::vertex_line)
			++g.output_vertex_lines;
		else if (item == obj_item::value)
		{
			++g.output_values;
			if (!g.value_difference.found && g.output_values > g.values)
				g.value_difference = {true, g.output_values, "no value", run.obj.text};
		}
		else if (item == obj_item::other)
			g.output_extra = true;
		else
			break;
		take_item(run.obj);
	}
	run.vertices_drained = true;
	g.output_values_ended = true;
}

// Takes the rest of the group, up to the next group or the end of the output.
void drain_group(check_run& run)
{
	geometry_facts& g = run.g;
	if (!run.vertices_drained)
		drain_vertices(run);
	for (;;)
	{
		obj_item item = peek_item(run.obj);
		if (item == obj_item::group || item == obj_item::end)
			break;
		take_item(run.obj);
		if (item == obj_item::index)
		{
			++g.output_corners;
			if (!g.corner_difference.found)
				g.corner_difference = {true, g.output_corners, "no corner", std::to_string(run.obj.index)};
		}
		else if (item == obj_item::comment)
			g.output_comment = true;
		else if (item != obj_item::face_line)
			g.output_extra = true;
	}
}

// One value of the first source's array against the next value of the vertex lines.
void compare_value(check_run& run, const text_token& t)
{
	geometry_facts& g = run.g;
	std::string_view token = t.text;
	++g.values;
	char expected[max_fixed6_length];
	std::size_t expected_size = 0;
	if (!t.too_long && (t.padded ? plain_decimal_padded(token) : plain_decimal(token)))
		expected_size = expected_value(token, t.padded, expected);
	else if (g.bad_value.empty())
		g.bad_value =
		    t.too_long ? "a number of more than " + std::to_string(max_token) + " characters" : quoted(token);
	if (g.output_values_ended)
		return;

	// the usual case first: the value as expected, read in place
	if (expected_size > 0)
		if (expected_take taken = take_expected_value(run.obj, expected, expected_size);
		    taken != expected_take::not_taken)
		{
			if (taken == expected_take::on_new_line)
				++g.output_vertex_lines;
			++g.output_values;
			return;
		}
	if (peek_item(run.obj) == obj_item::vertex_line)
	{
		take_item(run.obj);
		++g.output_vertex_lines;
	}
	if (peek_item(run.obj) != obj_item::value)
	{
		g.output_values_ended = true;
		if (!g.value_difference.found)
			g.value_difference = {true, g.values, printable(token), "no value"};
		return;
	}
	take_item(run.obj);
	++g.output_values;
	std::string_view written(run.obj.text, run.obj.text_size);
	if (written != std::string_view(expected, expected_size) && !g.value_difference.found)
	{
		std::string document = printable(token);
		if (expected_size > 0)
			document += " (written " + std::string(expected, expected_size) + ")";
		g.value_difference = {true, g.values, document, std::string(written)};
	}
}

// One value of an index list, placed by the element's offsets and decoded by its kind.
void face_value(check_run& run, const text_token& t)
{
	// the value's offset within its corner, counted without a division; the indices of the
	// other inputs never reach the output, so they are counted, not read
	int slot = run.p_slot;
	run.p_slot = slot + 1 < run.g.stride ? slot + 1 : 0;
	if (slot == run.g.vertex_offset)
		vertex_index(run, t);
}

// The VERTEX index of a corner, decoded by the element's kind.
void vertex_index(check_run& run, const text_token& t)
{
	geometry_facts& g = run.g;
	std::string_view token = t.text;
	std::uint64_t value = 0;
	if (!(t.padded ? plain_index_padded(token, value) : plain_index(token, value)) && g.bad_index.empty())
		note_bad_index(g, t);
	std::uint64_t k = run.face_corners++; // the corner's place in this <p>
	switch (g.kind)
	{
	case primitive_kind::triangles:
		compare_corner(run, value, g.corners % 3 == 0);
		break;
	case primitive_kind::polylist:
		if (!run.faces_compared)
			++g.corners;
		else
		{
			// every face has three corners, the last perhaps another number
			std::uint64_t last = 3 * (g.polygons > 0 ? g.polygons - 1 : 0);
			compare_corner(run, value, g.corners < last ? g.corners % 3 == 0 : g.corners == last);
		}
		break;
	case primitive_kind::polygons:
		compare_corner(run, value, k == 0);
		break;
	case primitive_kind::tristrips:
	case primitive_kind::trifans:
		if (std::uint64_t triangle[3]; strip_triangle(g.kind, k, run.strip, value, triangle))
		{
			compare_corner(run, triangle[0], true);
			compare_corner(run, triangle[1], false);
			compare_corner(run, triangle[2], false);
			++g.polygons;
		}
		break;
	case primitive_kind::lines:
	case primitive_kind::linestrips:
		break; // never a first face list
	}
}

} // namespace mirvek
