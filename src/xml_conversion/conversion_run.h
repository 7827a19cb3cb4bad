// XML conversion, its parts: the state of the second reading and what its stages share.
//
// xml_conversion.cpp drives the document, geometry by geometry; source_lines.cpp writes the
// v, vt and vn lines of sources through their accessors; face_lines.cpp writes the f, l and p
// lines of every kind of primitive.
#pragma once

#include "collada/collada_reader.h"
#include "collada/polygon_triangulation.h"
#include "collada/scene_transforms.h"
#include "text_io/always_inline.h"
#include "text_io/input_scanner.h"
#include "text_io/obj_writer.h"
#include "xml_conversion.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace mirvek
{
namespace xml_conversion_detail
{

// Room for one token's output in a source's lines: a line start, the value, padding
// zeros and the line end.
constexpr std::size_t source_piece_room = max_piece_length + 4 + 4 * 9 + 1;
constexpr std::size_t source_run_room = max_run_tokens * source_piece_room;

// Room for one corner "v/t/n " and a line's start and end.
constexpr std::size_t corner_room = 3 * max_int32_length + 3 + 4;

// How a source's values become lines: what each slot of the stride does.
enum slot_action : std::uint8_t
{
	begin_line = 1, // the line's start ("v ") comes before this slot's value
	write_value = 2,
	end_line = 4, // padding zeros and the line end come after it
};

// The slots of a source's stride that may hold a value: the first 64 params (the model
// keeps which of those have names).
constexpr std::size_t max_action_slots = 64;

struct source_layout
{
	const text_range* text = nullptr;
	std::uint64_t offset = 0, stride = 1;
	std::uint64_t count = 0;           // whole items the data holds, at most the accessor's count
	std::vector<std::uint8_t> actions; // of the first max_action_slots slots
	int pad = 0;                       // zeros after the last component
	int first_named = 0;               // the slot of the first component
};

// Where a geometry's texture or normal lines of one source begin among its lines of that kind.
struct written_source
{
	const source_record* source;
	std::uint64_t start = 0, count = 0;
};

struct corner
{
	std::uint32_t v = 0, t = 0, n = 0;
};

// A primitive's inputs as its corners are read: the slot of each index in a corner.
struct corner_layout
{
	std::uint64_t stride = 1;
	std::uint64_t v_slot = 0;
	std::int64_t t_slot = -1, n_slot = -1;             // -1: no such index in the corner
	bool t_from_vertex = false, n_from_vertex = false; // from <vertices>: the vertex index
	const written_source* t_source = nullptr;
	const written_source* n_source = nullptr;
};

// A placement that only swaps axes and signs: output value i is input value from[i], negated
// where negate[i]; its text is copied, not read and written again.
struct axis_swap
{
	bool active = false;
	int from[3] = {0, 1, 2};
	bool negate[3] = {false, false, false};
};

// Where an instance puts its geometry: what the positions and normals go through, and the
// group and materials it is written with.
struct placement
{
	matrix4 positions;                               // mesh coordinates to the world, in metres, Y up
	bool moves = false;                              // positions is not the identity
	double normals[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // row-major
	bool turns = false;      // normals go through that matrix (and are made unit length)
	axis_swap position_swap; // positions moved by an axis swap alone
	axis_swap normal_swap;   // normals turned by one: written as read, swapped
	bool mirrored = false;   // faces' corners are written in reverse, to keep facing out
	const instance_record* instance = nullptr;
	// the materials the instance binds, by symbol (nullptr: a target that is no material)
	std::unordered_map<std::string_view, const material_record*> bound;
	std::string group; // the group's name
	std::string where; // the node, for messages
};

struct conversion_run
{
	const document_model* model;
	std::FILE* document;
	const char* name;
	std::FILE* errors;
	xml_options options;
	obj_writer out;
	input_scanner list, counts; // an index list, and a polylist's vcount beside it
	bool failed = false;
	int read_error = 0;
	std::unordered_map<std::string_view, const source_record*> sources;
	std::unordered_map<std::string_view, std::int32_t> arrays;
	std::unordered_map<std::string_view, const material_record*> materials;

	// of the instance being written, nullptr when geometries are written where they are
	const placement* place = nullptr;
	std::unordered_set<std::string> unbound_symbols; // material symbols said to bind nothing
	// the name each material used is written by (usemtl and newmtl)
	std::unordered_map<const material_record*, std::string> material_names;

	// of the geometry being written
	const geometry_record* g = nullptr;
	std::uint64_t vertex_lines = 0, texture_lines = 0, normal_lines = 0;
	// of the groups before it, for absolute indices
	std::uint64_t vertex_lines_before = 0, texture_lines_before = 0, normal_lines_before = 0;
	std::vector<written_source> textures, normals;
	std::vector<std::uint32_t> needed; // vertices whose positions a triangulation needs, sorted
	std::vector<point3> needed_points;
	std::vector<corner> face;
	std::vector<std::uint32_t> ring_sizes;
	std::vector<std::uint32_t> triangles;
	std::vector<point3> ring_points;
};

// The text of a name between double quotes, for messages.
std::string quoted(std::string_view text);

// "geometry "id" (line L)", for messages.
std::string geometry_label(const geometry_record& g);

// "<triangles material="m"> at line L", for messages.
std::string primitive_label(const primitive_record& prim);

// One line on standard error about what of the geometry being written was not converted;
// the run then ends with status 1.
void report(conversion_run& r, const std::string& what);

// One line on standard error about the document, its scene or its geometry being written
// (where r.g is set); with failed, the run then ends with status 1.
void say(conversion_run& r, const std::string& what, bool failed);

// The group name of a geometry written in its own coordinates: its name, else its id,
// else "geometryK"; blanks become '_'.
std::string group_name(const geometry_record& g);

// Writes one geometry, at r.place where that is set; returns false when writing failed.
void write_geometry(conversion_run& r, const geometry_record& g);

// scene_placement.cpp

// Whether the document has a visual scene to write.
bool has_scene(const document_model& model);

// Writes every instance of the visual scene, each through write_geometry, and names the
// geometries that no node places; with materials asked for, the mtllib line first where a
// material file is written, and its text in r.options.mtl_text.
void write_scene(conversion_run& r);

// The material name that the instance being written binds a primitive's symbol to, with a
// line on standard error where it binds none (the symbol is the name then).
std::string bound_material_name(conversion_run& r, const primitive_record& prim);

// material_file.cpp

// The name a material used is written by, in usemtl and newmtl lines: its entry in names,
// which every material used has.
const std::string& material_name(const std::unordered_map<const material_record*, std::string>& names,
                                 const material_record& material);

// The text of a material file for the materials given, in that order, each by its name in names.
std::string material_file_text(const document_model& model, const std::vector<const material_record*>& used,
                               const std::unordered_map<const material_record*, std::string>& names);

// A name for an OBJ or MTL line: blanks become '_'.
std::string line_name(std::string_view name);

// The id that a reference "#id" names; other_file is set for "file.dae#id".
std::string_view referenced_id(const std::string& ref, bool& other_file);

// Sets in up over a text range of the document or of the spill file.
void start_range(conversion_run& r, input_scanner& in, const text_range& text);

// Keeps the first read error of a range for the run's status.
void end_range(conversion_run& r, const input_scanner& in);

// The source that a reference names (the geometry's own first), or nullptr after a report
// of why not; what names the reference in that report.
const source_record* find_source(conversion_run& r, const std::string& ref, const std::string& what);

// source_lines.cpp

// How a source's values make lines of min_components to max_components values (padded with
// zeros to min_components); false, after a report, when they cannot. what names the source.
bool layout_of(conversion_run& r, const source_record& s, int min_components, int max_components,
               source_layout& layout, const std::string& what);

// What a source's values are, for a placement: positions and normals are moved with what
// they belong to, texture coordinates are not.
enum class source_use : std::uint8_t
{
	position,
	normal,
	other,
};

// Writes the items of a source as lines that begin with prefix; with capture, keeps the
// first three values of the vertices in r.needed in r.needed_points (as read, before any
// placement). At r.place, positions and normals go through it. Returns the lines.
std::uint64_t write_source(conversion_run& r, const source_layout& layout, const char* prefix, bool capture,
                           source_use use);

// The lines of a texture or normal source, written at its first use in the geometry and
// found again after; nullptr when it has none. lines counts the geometry's lines of the kind.
const written_source* written(conversion_run& r, std::vector<written_source>& list, const source_record* s,
                              const char* prefix, int min_components, int max_components,
                              std::uint64_t& lines, const std::string& what, source_use use);

// face_lines.cpp

// The inputs of a primitive as its corners are read, and the texture and normal sources it
// uses (from <vertices> where it has none of its own); false, after a report, when it
// cannot be converted at all.
bool corner_layout_of(conversion_run& r, const primitive_record& prim, corner_layout& layout,
                      const source_record*& texture, const source_record*& normal, bool& texture_from_vertex,
                      bool& normal_from_vertex);

// Adds to r.needed the vertices of the primitive's polygons with holes, whose positions
// their triangulation needs.
void note_hole_corners(conversion_run& r, const primitive_record& prim, const corner_layout& layout);

// Writes one primitive's faces, lines or points, with a report of what stopped it early.
void write_primitive(conversion_run& r, const primitive_record& prim, const corner_layout& layout);

} // namespace xml_conversion_detail
} // namespace mirvek
