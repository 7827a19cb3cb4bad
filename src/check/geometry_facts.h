// What the check learns of one geometry, from the document and from the converted group.
#pragma once

#include "collada/collada_model.h"
#include "conversion/layout_rules.h"

#include <cstdint>
#include <string>

namespace mirvek
{

// Where a start tag stands: its line (counted as XML counts them), the byte offset of its
// '<', the offset where its line begins (-1 when the line is too long to look back over),
// and whether only spaces and tabs come before it on that line. A place with line 0 was
// never seen.
struct tag_place
{
	std::uint64_t line = 0;
	std::int64_t byte = 0;
	std::int64_t line_start = -1;
	bool first_on_line = false;
	bool after_lone_cr = false; // the line before ends in CR alone, not LF
	bool joined = false;        // the byte before the '<' is no whitespace, so no token begins there
	std::string joined_to;      // then what comes before it: "<library_geometries>", or text
};

// The name a primitive element has in the document: "<triangles>" and so on.
std::string element_tag(primitive_kind kind);

// A face list after a geometry's first, or a line list: what the report names of it.
struct later_list
{
	primitive_kind kind = primitive_kind::triangles;
	std::string material; // its material attribute, printable; "" when it has none
	std::string count;    // its count attribute as written, printable; "" when it has none
};

// The first difference met between the document and the output, for the report.
struct difference
{
	bool found = false;
	std::uint64_t at = 0; // the value or corner, counted from 1
	std::string document; // what the document says there
	std::string output;   // what the output says there
};

// The inputs of a face element, and the params of an accessor, that the report names.
constexpr int max_inputs_named = 8;
static_assert(max_inputs_named <= int(param_names_kept), "the reader keeps the names the report shows");

// The <input> lines that the converter passes over after a triangle list's token, the rest
// of its line being the first skip; their places are kept.
constexpr int input_lines = lines_after_triangle_list - 1;

struct geometry_facts
{
	std::string name; // the geometry's id, else its name, else its number
	std::uint64_t number = 0;
	tag_place geometry, mesh, source, array;
	std::string not_mesh; // the element a geometry holds in place of <mesh>
	bool has_mesh = false;
	int mesh_children = 0;      // elements in its <mesh>
	bool output_group = false;  // the output has a group for it
	std::uint64_t end_line = 0; // of its end tag

	// the converter's reading of the geometry's start tag
	std::string run_on_into;       // the next geometry, whose start tag the converter took into this group
	std::uint64_t run_on_line = 0; // that geometry's line
	bool run_on_faces = false;     // and whose faces it put there
	std::string taken_into;        // the geometry before, whose group took this one's start tag
	tag_place taken_at;            // that geometry's start tag
	std::string taken_why;         // why it ran on: "its <mesh> is empty"

	// positions
	int sources = 0;
	bool array_in_first_source = false;
	std::string first_source_id;
	std::string position_source_id;
	std::string position_array_id;       // the id of the position source's <float_array>
	accessor_record position_accessor;   // the position source's first <accessor>
	bool position_source_found = false;  // a source of that id was seen in this mesh
	bool position_source_same = false;   // its array has the first source's very text
	std::uint64_t position_values = 0;   // in the position source's array
	std::uint64_t position_vertices = 0; // position_values / 3
	std::uint64_t values = 0;            // in the first source's array
	std::uint64_t output_values = 0;
	std::uint64_t output_vertex_lines = 0;
	bool output_values_ended = false;
	std::string bad_value;    // a token of the array that is not a plain number
	std::string value_markup; // a CDATA section or reference in the position array, as written
	std::uint64_t value_markup_line = 0;
	difference value_difference;

	// faces: the first face element (when face_elements > 0)
	primitive_kind kind = primitive_kind::triangles;
	int face_elements = 0; // of the five face kinds
	int line_elements = 0; // <lines> and <linestrips>
	later_list second_face_list, first_line_list;
	tag_place face, inputs[input_lines], p;
	int inputs_seen = 0;
	std::string input_names; // "VERTEX, NORMAL"
	int vertex_offset = -1;  // -1: no VERTEX input
	int stride = 0;
	bool has_normals = false, has_texcoords = false, has_colors = false, has_material = false;
	bool has_holes = false;           // <ph> in <polygons>
	std::uint64_t polygons = 0;       // faces of the element
	std::uint64_t non_triangles = 0;  // of them, faces that have other than three corners
	std::uint64_t last_face_size = 0; // of a <polylist>, from <vcount>
	std::uint64_t corners = 0;        // VERTEX indices met
	std::uint64_t output_corners = 0;
	std::uint64_t output_faces = 0;
	bool output_comment = false; // a comment line introduced the face lines
	bool output_faces_ended = false;
	bool output_extra = false; // lines of another kind in the group
	std::string bad_index;
	std::string index_past;   // an index at or past the vertex count, as written
	std::string index_markup; // a CDATA section or reference in the index list, as written
	std::uint64_t index_markup_line = 0;
	difference corner_difference;
};

// Whether the converter reads the geometry's first face list (a triangle list, or a strip
// or fan that it takes for one, whose start tag it sees).
bool reads_faces(const geometry_facts& facts);

// The verdict on one geometry: true when positions and faces both match.
bool geometry_matches(const geometry_facts& facts);

// Why the converter, after a geometry's start tag, runs on into the next geometry's when no
// markup lies between the lines it skips and that tag: "its <mesh> is empty"; "" when the
// geometry has a position array where it looks.
std::string run_on_cause(const geometry_facts& facts);

// The reasons why a geometry that does not match differs, most likely first, in words;
// utf16 when the document is UTF-16.
std::string difference_reasons(const geometry_facts& facts, bool utf16);

} // namespace mirvek
