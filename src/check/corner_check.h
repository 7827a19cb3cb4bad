// Corner check: the usual corner of a <triangles> compared inline where its index list is read.
#pragma once

#include "check_run.h"

#include <cstdint>

namespace mirvek
{

// The rare ends of the reading of corners, out of its way (output_comparison.cpp).

// Keeps an index at or past the vertex count, as written, for the report.
void note_index_past(geometry_facts& g, std::uint64_t index);

// Keeps an index list's token that is no index, for the report.
void note_bad_index(geometry_facts& g, const text_token& t);

// Takes the output's next corner by items: its index in written, and whether a face line
// begins with it; false, with the faces ended, when the output has none.
bool take_corner_item(check_run& run, std::uint64_t index, std::int64_t& written, bool& output_starts);

// Keeps the first corner that differs, for the report.
void note_corner_difference(geometry_facts& g, std::uint64_t index, bool starts_face, std::int64_t written,
                            bool output_starts);

// One corner of the document's faces, index being its VERTEX index, against the next index
// of the face lines, resolved as an OBJ reader resolves it.
inline void compare_corner_here(check_run& run, std::uint64_t index, bool starts_face)
{
	geometry_facts& g = run.g;
	++g.corners;
	if (starts_face)
		++run.expected_faces;
	if (index >= g.position_vertices && g.index_past.empty())
		note_index_past(g, index);
	if (g.output_faces_ended)
		return;

	// the usual case first: the index as mirvek_obj writes it, read where it lies
	std::int64_t written = 0;
	expected_take taken = take_written_index(run.obj, written);
	bool output_starts = taken == expected_take::on_new_line;
	if (taken == expected_take::not_taken && !take_corner_item(run, index, written, output_starts))
		return;
	++g.output_corners;
	if (output_starts)
		++g.output_faces;

	// -k is the k-th vertex line counted back from the group's last; 0 and positive indices
	// count from the file's first vertex, so they never name a vertex of this group
	std::int64_t resolved = std::int64_t(g.output_vertex_lines) + written;
	bool same = written < 0 && resolved == std::int64_t(index) && output_starts == starts_face;
	if (!same && !g.corner_difference.found)
		note_corner_difference(g, index, starts_face, written, output_starts);
}

// The VERTEX index of a corner of a <triangles>, read with the corner inline.
inline void triangle_index(check_run& run, const text_token& t)
{
	geometry_facts& g = run.g;
	std::uint64_t value = 0;
	if (!(t.padded ? plain_index_padded(t.text, value) : plain_index(t.text, value)) && g.bad_index.empty())
		note_bad_index(g, t);
	++run.face_corners;
	compare_corner_here(run, value, g.corners % 3 == 0);
}

} // namespace mirvek
