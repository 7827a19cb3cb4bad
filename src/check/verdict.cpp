// Verdict: whether a geometry's group matches the document, and the likely reasons if not.
#include "check_run.h"

#include "collada/collada_records.h"
#include "conversion/layout_rules.h"

#include <cstring>
#include <vector>

namespace mirvek
{
namespace
{

// The converter reads the positions after a geometry's start token, skipping the rest of its
// line and the <mesh> and <source> lines, and the corners after a triangle list's start
// token, skipping the rest of its line and its <input> lines (layout_rules.h). These are
// the tokens those skips begin after: "<geometry", "<triangles" and so on.
constexpr std::int64_t geometry_token = 9;
constexpr int geometry_lines = lines_after_geometry - 1; // <mesh>, <source>
static_assert(geometry_lines == 2 && input_lines == 3, "the names below are of these lines");

std::int64_t list_token(primitive_kind kind)
{
	return 1 + std::int64_t(std::strlen(primitive_name(kind)));
}

// The id that an accessor's reference ("#id", or a bare id) names; "" for one into another file.
std::string_view referenced_id(std::string_view ref)
{
	std::size_t hash = ref.find('#');
	if (hash == std::string_view::npos)
		return ref;
	return hash == 0 ? ref.substr(1) : std::string_view();
}

// An attribute that holds a plain count, its text read as an index is (without spaces
// around it), and that count: 3 for stride="3".
bool count_is(bool present, const std::string& text, std::uint64_t wanted)
{
	std::uint64_t value = 0;
	return present && plain_index(text, value) && value == wanted;
}

// Whether an accessor has three params, each with a name: three values to a vertex.
bool three_named_params(const accessor_record& a)
{
	return a.params == 3 && a.named == 0b111;
}

// "X, Y, Z": the names of an accessor's first params, a param without a name as "(no name)".
std::string param_list(const accessor_record& a)
{
	std::string list;
	for (std::uint32_t i = 0; i < a.params && i < std::uint32_t(max_inputs_named); ++i)
	{
		std::string_view name = param_name(a, i);
		list += (i > 0 ? ", " : "") + (name.empty() ? "(no name)" : printable(name));
	}
	if (a.params > std::uint32_t(max_inputs_named))
		list += ", ...";
	return list;
}

// Whether the position source's accessor makes vertices of three values each, one after
// another from the array's start, as many as the array holds: the converter's reading.
bool accessor_matches(const geometry_facts& g)
{
	const accessor_record& a = g.position_accessor;
	return a.present && !g.position_array_id.empty() && referenced_id(a.source) == g.position_array_id &&
	       count_is(a.stride.present, a.stride_text, 3) &&
	       (!a.offset.present || count_is(true, a.offset_text, 0)) && three_named_params(a) &&
	       (!a.count.present || count_is(true, a.count_text, g.position_values / 3));
}

bool positions_match(const geometry_facts& g)
{
	std::uint64_t lines = g.values == 0 ? 1 : (g.values + 2) / 3;
	return g.array_in_first_source && g.position_source_found && g.position_source_same &&
	       accessor_matches(g) && g.bad_value.empty() && !g.value_difference.found &&
	       g.output_values == g.values && g.values % 3 == 0 && g.output_vertex_lines == lines;
}

bool faces_match(const geometry_facts& g)
{
	if (g.face_elements == 0)
		return g.output_corners == 0;
	if (g.kind == primitive_kind::polylist && g.non_triangles > 0)
		return false;
	return g.vertex_offset >= 0 && g.bad_index.empty() && g.index_past.empty() &&
	       !g.corner_difference.found && g.output_corners == g.corners;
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
		if (length > std::int64_t(line_skip_budget) || (before->line_start < 0 && k > 0))
		{
			reasons.push_back("line " + std::to_string(before->line) + " is longer than " +
			                  std::to_string(line_skip_budget) + " characters, where a line is skipped");
			return;
		}
		before = &next;
		before_name = next_name;
	}
}

// Whether the first face list is the only list of the geometry: the converter converts that
// one alone, and no lines.
bool lists_match(const geometry_facts& g)
{
	return g.face_elements <= 1 && g.line_elements == 0;
}

// What a list's count attribute counts, in the singular.
const char* counted_item(primitive_kind kind)
{
	switch (kind)
	{
	case primitive_kind::triangles:
		return "triangle";
	case primitive_kind::polylist:
	case primitive_kind::polygons:
		return "polygon";
	case primitive_kind::tristrips:
		return "strip";
	case primitive_kind::trifans:
		return "fan";
	case primitive_kind::lines:
		return "line";
	case primitive_kind::linestrips:
		return "line strip";
	}
	return "item";
}

// "1 triangle", "6 triangles"; "" for a count attribute that is absent or no count.
std::string count_text(const std::string& count, primitive_kind kind)
{
	std::uint64_t n = 0;
	if (!plain_index(count, n))
		return "";
	return std::to_string(n) + " " + counted_item(kind) + (n == 1 ? "" : "s");
}

// A list as the document writes it: <triangles material="m"> with 6 triangles
std::string list_text(const later_list& list)
{
	std::string text = "<" + std::string(primitive_name(list.kind));
	if (!list.material.empty())
		text += " material=\"" + list.material + "\"";
	text += ">";
	std::string counted = count_text(list.count, list.kind);
	if (!counted.empty())
		text += " with " + counted;
	return text;
}

// The lists that follow the first face list, and the line lists.
void list_reasons(std::vector<std::string>& reasons, const geometry_facts& g)
{
	if (g.face_elements > 1)
	{
		std::string text = "its 2nd face list, " + list_text(g.second_face_list) + ", ";
		int more = g.face_elements - 2;
		text += more == 0 ? "is" : "and " + std::to_string(more) + " more are";
		reasons.push_back(text + " not converted: mirvek_obj converts the first of each geometry");
	}
	if (g.line_elements > 0)
	{
		std::string text = "its line list, " + list_text(g.first_line_list) + ", ";
		int more = g.line_elements - 1;
		text += more == 0 ? "is" : "and " + std::to_string(more) + " more are";
		reasons.push_back(text + " not converted: mirvek_obj converts no <lines> or <linestrips>");
	}
}

// How the position source's accessor departs from three named values to a vertex, one
// vertex after another from the array's start, as many as the array holds.
void accessor_reasons(std::vector<std::string>& reasons, const geometry_facts& g)
{
	const accessor_record& a = g.position_accessor;
	if (!a.present)
	{
		reasons.push_back("its position source " + quoted(g.position_source_id) +
		                  " has no <accessor>, which says how its values make vertices");
		return;
	}
	const std::string what = "its position <accessor> ";
	if (g.position_array_id.empty() || referenced_id(a.source) != g.position_array_id)
		reasons.push_back(what + "reads " + quoted(a.source) + ", not " +
		                  (g.position_array_id.empty()
		                       ? std::string("a <float_array> of its source")
		                       : "its source's <float_array> " + quoted(g.position_array_id)));
	bool stride_matches = count_is(a.stride.present, a.stride_text, 3);
	if (!stride_matches)
		reasons.push_back(
		    what + (a.stride.present ? "has stride=" + quoted(a.stride_text) : "has no stride (so 1)") +
		    ", where mirvek_obj takes 3 values to a vertex");
	bool offset_matches = !a.offset.present || count_is(true, a.offset_text, 0);
	if (!offset_matches)
		reasons.push_back(what + "has offset=" + quoted(a.offset_text) +
		                  ", where mirvek_obj takes the values from the first");
	if (!three_named_params(a))
		reasons.push_back(
		    what + (a.params == 0 ? std::string("has no <param>") : "has the <param>s " + param_list(a)) +
		    ", where mirvek_obj writes three named values (X Y Z)");
	// a count is weighed against the array only where the rest is as the converter reads it
	std::uint64_t vertices = g.position_values / 3;
	if (stride_matches && offset_matches && g.position_values % 3 == 0 && a.count.present &&
	    !count_is(true, a.count_text, vertices))
		reasons.push_back(what + "has count=" + quoted(a.count_text) + ", where its array holds " +
		                  std::to_string(vertices) + (vertices == 1 ? " vertex" : " vertices"));
}

// "position value 3 differs: the document has 0.5 (written 0.500000), the output 1.000000"
std::string difference_text(const char* what, const difference& d)
{
	return what + std::to_string(d.at) + " differs: the document has " + d.document + ", the output " +
	       d.output;
}

// "its <geometry> start tag is joined to <library_geometries> on line 3 (...)"
std::string joined_text(const char* tag, const tag_place& place)
{
	return std::string("its ") + tag + " start tag is joined to " + place.joined_to + " on line " +
	       std::to_string(place.line) +
	       " (no space or line end between them), where mirvek_obj needs each start tag on a line of "
	       "its own";
}

// "its position array holds the reference "&#49;" (line 7), which ..."
std::string markup_text(const char* what, const std::string& markup, std::uint64_t line, const char* read)
{
	std::string where = " (line " + std::to_string(line) + ")";
	if (markup == "<![CDATA[")
		return std::string("its ") + what + " is in a CDATA section" + where +
		       ", where mirvek_obj stops reading " + read;
	return std::string("its ") + what + " holds the reference " + quoted(markup) + where +
	       ", which mirvek_obj reads as that text, not as what it stands for";
}

// Whether the converter reads the geometry's first face list: a list of the kinds it takes
// for triangle lists, its start tag beginning a token.
bool converted_faces(const geometry_facts& g)
{
	return g.face_elements > 0 && g.kind != primitive_kind::polylist && g.kind != primitive_kind::polygons &&
	       !g.face.joined;
}

// The causes that concern the document as a whole or the geometry's start tag, which make
// every other reason moot; "" when there is none.
std::string form_reason(const geometry_facts& g, bool utf16)
{
	if (utf16)
		return "the document is UTF-16 text, which mirvek_obj does not read (it writes no group): "
		       "convert it to UTF-8 first (iconv -f UTF-16 -t UTF-8, then encoding=\"UTF-8\" in its XML "
		       "declaration), or use mirvek_obj --xml";
	if (g.geometry.line == 1 && g.end_line == 1)
		return "the document is on one line, where mirvek_obj needs one element to a line: it finds the "
		       "numbers by skipping lines";
	if (g.geometry.after_lone_cr || g.mesh.after_lone_cr)
		return "the document's lines end in CR alone (old Mac line ends), and mirvek_obj's line skips "
		       "look for LF, so to them the document is one line: turn the line ends into LF first "
		       "(tr '\\r' '\\n'), or use mirvek_obj --xml";
	if (g.geometry.joined)
		return joined_text("<geometry>", g.geometry) + ": it does not see this geometry, so the output has "
		                                               "no group for it";
	if (!g.taken_into.empty())
		return "the output has no group for it: the geometry before it, " + g.taken_into + " (line " +
		       std::to_string(g.taken_at.line) + "), has no position array (" + g.taken_why +
		       "), so mirvek_obj, skipping the lines where it looks for one, ran on into this geometry's "
		       "start tag" +
		       (converted_faces(g) ? ": this geometry's faces went into the group of " + g.taken_into
		                           : std::string());
	if (!g.run_on_into.empty())
		return run_on_cause(g) +
		       ", so mirvek_obj, skipping the lines where it looks for the positions, "
		       "runs on into the next geometry, " +
		       g.run_on_into + " (line " + std::to_string(g.run_on_line) +
		       "), and takes its start tag: this group gets an empty v line" +
		       (g.run_on_faces ? " and the faces of " + g.run_on_into : std::string(" and no face lines"));
	return "";
}

std::string join(const std::vector<std::string>& reasons)
{
	std::string text;
	for (const std::string& r : reasons)
		text += (text.empty() ? "" : "; ") + r;
	return text;
}

} // namespace

bool reads_faces(const geometry_facts& g)
{
	return converted_faces(g);
}

std::string element_tag(primitive_kind kind)
{
	return std::string("<") + primitive_name(kind) + ">";
}

bool geometry_matches(const geometry_facts& g)
{
	return g.has_mesh && g.output_group && !g.output_extra && positions_match(g) && faces_match(g) &&
	       lists_match(g);
}

std::string run_on_cause(const geometry_facts& g)
{
	if (g.array.line != 0)
		return "";
	if (!g.has_mesh)
		return g.not_mesh.empty() ? "it holds no <mesh>" : "it holds a <" + g.not_mesh + ">, not a <mesh>";
	if (g.mesh_children == 0)
		return "its <mesh> is empty";
	return g.sources == 0 ? "its <mesh> has no <source>" : "its mesh's first <source> holds no <float_array>";
}

std::string difference_reasons(const geometry_facts& g, bool utf16)
{
	std::string form = form_reason(g, utf16);
	if (!form.empty())
		return form;
	std::vector<std::string> reasons;
	if (!g.has_mesh)
		return "it holds " +
		       (g.not_mesh.empty() ? std::string("no <mesh>") : "a <" + g.not_mesh + ">, not a <mesh>") +
		       ", which the output cannot hold";
	if (!g.output_group)
		return "the output has no group for it: mirvek_obj missed its start tag, or that of a geometry "
		       "before it";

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
		if (!g.value_markup.empty())
			reasons.push_back(markup_text("position array", g.value_markup, g.value_markup_line, "values"));
		else if (!g.bad_value.empty())
			reasons.push_back("its position array holds " + g.bad_value +
			                  ", which is not a plain decimal number");
		if (g.position_source_found && !accessor_matches(g))
			accessor_reasons(reasons, g);
		if (reasons.size() == before)
		{
			const tag_place lines[geometry_lines] = {g.mesh, g.source};
			const char* const names[geometry_lines] = {"<mesh>", "<source>"};
			layout_reasons(reasons, "<geometry>", g.geometry, geometry_token, lines, names, geometry_lines,
			               g.array, "<float_array>");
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
		const bool none = g.face_elements == 0;
		const std::string tag = element_tag(g.kind);
		if (none)
			reasons.push_back("it has no face element, yet the output has face lines");
		else if (g.face.joined && g.kind != primitive_kind::polylist && g.kind != primitive_kind::polygons)
			reasons.push_back(joined_text(tag.c_str(), g.face) + ": it sees no face list");
		else if (g.kind == primitive_kind::polylist || g.kind == primitive_kind::polygons)
			reasons.push_back("its faces are a " + tag + ", which is never read: no face lines");
		else if (g.kind != primitive_kind::triangles)
			reasons.push_back("its faces are " + tag + ", which are read as a triangle list");
		if (g.kind != primitive_kind::polylist && g.kind != primitive_kind::polygons && !none)
		{
			if (g.inputs_seen != input_lines)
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
		if (!g.index_markup.empty())
			reasons.push_back(markup_text("index list", g.index_markup, g.index_markup_line, "indices"));
		if (!g.bad_index.empty())
			reasons.push_back(g.bad_index);
		if (!g.index_past.empty())
		{
			std::uint64_t vertices = g.position_values / 3;
			reasons.push_back("its index " + g.index_past +
			                  (vertices == 0 ? std::string(" names a vertex, and it has none")
			                                 : " is past its " + std::to_string(vertices) +
			                                       (vertices == 1 ? " vertex (the only one is 0)"
			                                                      : " vertices (the last is " +
			                                                            std::to_string(vertices - 1) + ")")));
		}
		if (reasons.size() == before && !none)
		{
			const char* const names[input_lines] = {"first <input>", "second <input>", "third <input>"};
			layout_reasons(reasons, tag.c_str(), g.face, list_token(g.kind), g.inputs, names, input_lines,
			               g.p, "<p>");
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
	if (!lists_match(g))
		list_reasons(reasons, g);
	if (g.output_extra && reasons.empty())
		reasons.push_back("its group holds lines that are neither vertex nor face lines");
	return join(reasons);
}

} // namespace mirvek
