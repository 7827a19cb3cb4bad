// Check run: the state of one check, shared by the reading of the document, the comparison
// with the output and the report.
#pragma once

#include "collada/collada_grammar.h"
#include "collada/primitive_decoding.h"
#include "document_check.h"
#include "geometry_facts.h"
#include "obj_reader.h"
#include "xml/text_tokens.h"
#include "xml/xml_reader.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace mirvek
{

// A token of character data longer than this is not read as a number (no exporter writes
// one), so that memory stays flat.
constexpr std::size_t max_token = 4096;

// What the character data being read is.
enum class text_kind : std::uint8_t
{
	none,
	array, // a source's float_array
	vcount,
	p,
	transform,
	asset, // the text of an <up_axis> or <authoring_tool>
};

struct source_digest
{
	std::string id;
	std::uint64_t digest = 0;
	std::uint64_t count = 0;
	bool read = false;    // its tokens were read; else digest is of nothing and count is its count attribute
	std::string array_id; // of its <float_array>
	accessor_record accessor; // its first
};

struct check_run
{
	xml_reader* reader; // first: the XML reader's own handlers find it here (xml_reader.h)
	obj_reader obj;
	std::FILE* report;
	check_totals totals;
	bool utf16 = false; // the document is UTF-16, which the converter does not read

	// The geometry before the current one, its line not yet written: the next geometry
	// may show that the converter ran on into it (run_on_into).
	bool pending = false;
	geometry_facts previous;
	std::string previous_line;          // its ok line; "" when it differs (the reasons are made when written)
	std::uint64_t last_markup_line = 0; // of the latest tag or comment before the current event
	std::string last_markup;            // its name, as "<library_geometries>" or "</mesh>"

	std::vector<collada_kind> stack; // of the open elements, other where the check leaves one out
	std::string root_name;
	std::string root_namespace; // of a root named COLLADA in a namespace not COLLADA's
	bool root_is_collada = false;

	geometry_facts g;
	std::vector<source_digest> sources; // of the current mesh
	bool array_is_first = false;        // the array being read is the first source's
	bool array_skipped = false;         // its text is passed over (see classify)
	std::int64_t first_count = -1;      // the first array's count attribute, or -1
	std::uint64_t digest = 0;           // of the array's text, as tokens
	std::uint64_t digest_count = 0;
	bool vertices_drained = false; // the group's vertex lines are all read

	text_kind text = text_kind::none;
	token_gatherer tokens; // of the text being read

	// Number text that the XML reader passed over as a range of the file is read from this
	// descriptor, a block at a time, into range_block.
	int range_fd = -1;
	std::vector<char> range_block;

	// the face element's index lists
	bool face_read = false;             // the open primitive element is the mesh's first face element
	int p_slot = 0;                     // the next value's offset within its corner
	bool p_leftover = false;            // a <p> ended inside a corner
	std::uint64_t face_corners = 0;     // corners of the current <p>
	strip_corners<std::uint64_t> strip; // of a <tristrips> or <trifans>: the corners the next one joins
	std::uint64_t expected_faces = 0;   // faces begun among the corners compared
	bool faces_compared = true;         // false for a <polylist> of faces other than triangles
	std::uint64_t vcount_values = 0;

	// node transforms
	double transform_values[16] = {};
	int transform_count = 0;
	collada_element transform = collada_element::other; // which transform it is
	std::vector<bool> node_moved; // per open <node>: it or a node around it moves what it holds
	std::uint64_t placed = 0;     // geometry instances that a transform moves

	// for the notes
	std::uint64_t with_normals = 0, with_texcoords = 0, with_colors = 0, with_materials = 0;
	std::uint64_t with_holes = 0;
	bool instance_materials = false;
	bool hint = false;                 // the exporter hint
	std::string authoring_tool;        // of the first contributor that names one
	std::string up_axis;               // as written
	std::string unit_name, unit_meter; // <unit>'s attributes, as written
	bool unit_seen = false;
	std::string asset_text;           // the text of the <asset> value being read
	bool xml_hint = false;            // the hint on mirvek_obj --xml
	std::uint64_t tag_in_comment = 0; // the line of a comment that holds a tag the converter sees
};

// ---- Text of XML values (check_text.cpp)

// A number as XML Schema writes a double, less INF and NaN: an optional sign, digits with
// an optional point (one digit at least), and an optional exponent with e or E. Every such
// token is read whole by parse_decimal.
bool plain_decimal(std::string_view t);

// An index as XML Schema writes an unsigned integer: digits, leading zeros as many as there
// are (the converter's reading, modulo 2^32, is not changed by them); a value past 18
// digits is taken as the largest std::uint64_t, which is past any vertex count.
bool plain_index(std::string_view t, std::uint64_t& value);

// What is wrong with a token that plain_index refuses, for the report: "which is negative",
// "which is not a number".
std::string index_fault(std::string_view t);

// The same two for a padded token (see compare_value): a number's digits a word at a time,
// an index's where it is short, the others as above.
bool plain_decimal_padded(std::string_view t);
bool plain_index_padded(std::string_view t, std::uint64_t& value);

// The printable form of a name or token for the report: control bytes as '?', at most 80 bytes.
std::string printable(std::string_view text);

// The printable form in double quotes. (Built by appending: g++ 12 warns wrongly about
// "\"" + std::string.)
std::string quoted(std::string_view text);

// ---- The output side (output_comparison.cpp)

// Takes the group's vertex lines up to its faces or the next group, counting what the
// document's array did not account for.
void drain_vertices(check_run& run);

// Takes the rest of the group, up to the next group or the end of the output.
void drain_group(check_run& run);

// One value of the first source's array against the next value of the vertex lines. A
// padded token is followed by whitespace and text_padding readable bytes (digit_words.h),
// so that its digits may be read a word at a time where it lies.
void compare_value(check_run& run, const text_token& token);

// One value of an index list, placed by the element's offsets and decoded by its kind.
void face_value(check_run& run, const text_token& token);

// The same for a value at the VERTEX input's offset, the offset already counted.
void vertex_index(check_run& run, const text_token& token);

// ---- The report (check_report.cpp)

// Ends a geometry: takes the rest of its group from the output, writes its line (ok, or
// differs with the reasons) and adds what it has to the notes.
void finish_geometry(check_run& run);

// Writes the line of the geometry before the current one, when it is still to be written.
void flush_geometry(check_run& run);

// The notes on what never reaches the output, and the hint on exporting, after the
// geometry lines.
void write_notes(const check_run& run);

// The last line: how many geometries, how many differ, and the verdict on the document.
void write_summary(check_run& run);

} // namespace mirvek
