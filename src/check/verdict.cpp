// Verdict: whether a geometry's group matches the document, and the likely reasons if not.
#include "geometry_facts.h"

#include <vector>

namespace mirvek
{
namespace
{

// A line skip of the converter takes at most this many characters, its line feed included.
constexpr std::int64_t line_budget = 254;

// The converter reads the positions after a geometry's start tag, the rest of its line and
// two more lines, and the corners after a triangle list's start tag, the rest of its line
// and three more. These are the tokens those skips begin after.
constexpr std::int64_t geometry_token = 9;   // <geometry
constexpr std::int64_t triangles_token = 10; // <triangles, <tristrips; <trifans has 8

bool positions_match(const geometry_facts& g)
{
	std::uint64_t lines = g.values == 0 ? 1 : (g.values + 2) / 3;
	return g.array_in_first_source && g.position_source_found && g.position_source_same &&
	       g.bad_value.empty() && !g.value_difference.found && g.output_values == g.values &&
	       g.values % 3 == 0 && g.output_vertex_lines == lines;
}

bool faces_match(const geometry_facts& g)
{
	if (g.kind == face_kind::none)
		return g.output_corners == 0;
	if (g.kind == face_kind::polylist && g.non_triangles > 0)
		return false;
	return g.vertex_offset >= 0 && g.bad_index.empty() && g.index_past == 0 && !g.corner_difference.found &&
	       g.output_corners == g.corners;
}

// The length of the line that begins at from, known from the place of the tag that begins
// the next line; -1 when that tag is not on the next line or its line start is unknown.
std::int64_t line_length(std::int64_t from, const tag_place& next, std::uint64_t line)
{
	if (next.line != line + 1 || next.line_start < 0 || from < 0)
		return -1;
	return next.line_start - from;
}

// The reasons that the layout of a list's start gives: each skipped line must hold one
// element, must be followed by the next one on its own line, and must fit the skip.
void layout_reasons(std::vector<std::string>& reasons, const char* what, const tag_place& start,
                    std::int64_t token, const tag_place* lines, const char* const* names, int count,
                    const tag_place& list, const char* list_name)
{
	const tag_place* before = &start;
	const char* before_name = what;
	for (int k = 0; k <= count; ++k)
	{
		const tag_place& next = k < count ? lines[k] : list;
		const char* next_name = k < count ? names[k] : list_name;
		if (next.line == 0)
			return;
		std::int64_t from = k == 0 ? start.byte + token : before->line_start;
		std::int64_t length = line_length(from, next, before->line);
		if (k < count && (next.line != before->line + 1 || !next.first_on_line))
		{
			reasons.push_back(std::string("its ") + next_name +
			                  " is not alone at the start of the line after " + before_name + " (line " +
			                  std::to_string(next.line) + "), where a line is skipped");
			return;
		}
		if (k == count && next.line <= before->line)
		{
			reasons.push_back(std::string("its ") + next_name + " is joined to the line of " + before_name +
			                  ", which is skipped");
			return;
		}
		if (length > line_budget || (before->line_start < 0 && k > 0))
		{
			reasons.push_back("line " + std::to_string(before->line) +
			                  " is longer than 254 characters, where a line is skipped");
			return;
		}
		before = &next;
		before_name = next_name;
	}
}

// "position value 3 differs: the document has 0.5 (written 0.500000), the output 1.000000"
std::string difference_text(const char* what, const difference& d)
{
	return what + std::to_string(d.at) + " differs: the document has " + d.document + ", the output " +
	       d.output;
}

std::string join(const std::vector<std::string>& reasons)
{
	std::string text;
	for (const std::string& r : reasons)
		text += (text.empty() ? "" : "; ") + r;
	return text;
}

} // namespace

const char* face_tag(face_kind kind)
{
	switch (kind)
	{
	case face_kind::triangles:
		return "<triangles>";
	case face_kind::tristrips:
		return "<tristrips>";
	case face_kind::trifans:
		return "<trifans>";
	case face_kind::polylist:
		return "<polylist>";
	case face_kind::polygons:
		return "<polygons>";
	case face_kind::none:
		break;
	}
	return "no face element";
}

bool geometry_matches(const geometry_facts& g)
{
	return g.has_mesh && g.output_group && !g.output_extra && positions_match(g) && faces_match(g);
}

std::string difference_reasons(const geometry_facts& g)
{
	std::vector<std::string> reasons;
	if (!g.has_mesh)
		return "it holds " +
		       (g.not_mesh.empty() ? std::string("no <mesh>") : "a <" + g.not_mesh + ">, not a <mesh>") +
		       ", which the output cannot hold";
	if (!g.output_group)
		return "the output has no group for it: an earlier list ran on into its start tag";

	if (!positions_match(g))
	{
		std::size_t before = reasons.size();
		if (g.position_source_id.empty())
			reasons.push_back("its <vertices> names no POSITION source");
		else if (!g.position_source_found)
			reasons.push_back("its positions are in source \"" + g.position_source_id +
			                  "\", which is not among the mesh's sources");
		else if (!g.position_source_same)
			reasons.push_back("its positions are in source \"" + g.position_source_id +
			                  "\", not in the mesh's first source, which is the one read");
		if (!g.array_in_first_source)
			reasons.push_back("the mesh's first source holds no <float_array>");
		else if (g.values % 3 != 0)
			reasons.push_back("its position array holds " + std::to_string(g.values) +
			                  " values, not a multiple of 3");
		if (!g.bad_value.empty())
			reasons.push_back("its position array holds " + g.bad_value +
			                  ", which is not a plain decimal number");
		if (reasons.size() == before)
		{
			const tag_place lines[2] = {g.mesh, g.source};
			const char* const names[2] = {"<mesh>", "<source>"};
			layout_reasons(reasons, "<geometry>", g.geometry, geometry_token, lines, names, 2, g.array,
			               "<float_array>");
		}
		if (reasons.size() == before)
			reasons.push_back(g.value_difference.found
			                      ? difference_text("position value ", g.value_difference)
			                      : "the output has " + std::to_string(g.output_values) +
			                            " position values in " + std::to_string(g.output_vertex_lines) +
			                            " vertex lines, the document " + std::to_string(g.values));
	}

	if (!faces_match(g))
	{
		std::size_t before = reasons.size();
		const char* tag = face_tag(g.kind);
		if (g.kind == face_kind::none)
			reasons.push_back("it has no face element, yet the output has face lines");
		else if (g.kind == face_kind::polylist || g.kind == face_kind::polygons)
			reasons.push_back(std::string("its faces are a ") + tag + ", which is never read: no face lines");
		else if (g.kind != face_kind::triangles)
			reasons.push_back(std::string("its faces are ") + tag + ", which are read as a triangle list");
		if (g.kind != face_kind::polylist && g.kind != face_kind::polygons && g.kind != face_kind::none)
		{
			if (g.inputs_seen != 3)
				reasons.push_back(std::string("its ") + tag + " has " + std::to_string(g.inputs_seen) +
				                  (g.inputs_seen == 1 ? " input (" : " inputs (") + g.input_names +
				                  "), so the face lines are wrong");
			else if (g.vertex_offset < 0)
				reasons.push_back(std::string("its ") + tag + " has no VERTEX input");
			else if (g.vertex_offset != 0)
				reasons.push_back("its VERTEX input is at offset " + std::to_string(g.vertex_offset) +
				                  ", not 0");
			else if (g.stride != 3)
				reasons.push_back("its inputs use " + std::to_string(g.stride) +
				                  " offsets, so a corner has other than three indices");
		}
		if (!g.bad_index.empty())
			reasons.push_back("its index list holds " + g.bad_index);
		if (g.index_past != 0)
			reasons.push_back("its index " + std::to_string(g.index_past - 1) + " is past its " +
			                  std::to_string(g.position_values / 3) + " vertices");
		if (reasons.size() == before && g.kind != face_kind::none)
		{
			const char* const names[3] = {"first <input>", "second <input>", "third <input>"};
			std::int64_t token = g.kind == face_kind::trifans ? 8 : triangles_token;
			layout_reasons(reasons, tag, g.face, token, g.inputs, names, 3, g.p, "<p>");
		}
		std::uint64_t n = g.position_source_found ? g.position_values : g.values;
		std::uint64_t lines = n == 0 ? 1 : (n + 2) / 3;
		if (reasons.size() == before && before > 0 && g.output_vertex_lines != lines)
			reasons.push_back("with that, the face lines name other vertices");
		else if (reasons.size() == before)
			reasons.push_back(g.corner_difference.found
			                      ? difference_text("corner ", g.corner_difference)
			                      : "the output has " + std::to_string(g.output_corners) +
			                            " corners, the document " + std::to_string(g.corners));
	}
	if (g.output_extra && reasons.empty())
		reasons.push_back("its group holds lines that are neither vertex nor face lines");
	return join(reasons);
}

} // namespace mirvek
