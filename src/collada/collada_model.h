// COLLADA model: what the first reading keeps of a document's geometries, its structure without its numbers.
//
// Every number array stays where it lies, as a text_range of the document (or of the spill
// file, for text that came through the parser), so that memory grows with the number of
// elements, never with the number of values.
#pragma once

#include "collada_names.h"
#include "xml/xml_reader.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace mirvek
{

// An attribute that holds a count or an offset: absent, a plain non-negative integer, or
// something else.
struct count_attribute
{
	bool present = false;
	bool valid = false;
	std::uint64_t value = 0;
};

struct array_record
{
	std::string id;
	count_attribute count;
	text_range text;
	std::uint64_t line = 0;
};

// The params of an accessor whose names are kept, as written, for the reports that list them.
constexpr std::uint32_t param_names_kept = 8;

struct accessor_record
{
	bool present = false;
	std::string source; // the array it reads, as written ("#id")
	count_attribute count, offset, stride;
	// the same as written, "" when absent, for the check, which quotes them
	std::string count_text, offset_text, stride_text;
	std::uint32_t params = 0; // <param>s: each takes a slot of the stride
	std::uint64_t named = 0;  // bit i: the ith param has a name, and gives a value (the first 64)
	// the names of the first param_names_kept params, each ended by a NUL (which no XML
	// attribute holds), "" for one without: one short string, no allocation for "X Y Z"
	std::string param_names;
};

struct source_record
{
	std::string id;
	std::int32_t array = -1; // the float_array inside it, an index into document_model::arrays
	accessor_record accessor;
	std::uint64_t line = 0;
};

struct input_record
{
	std::string semantic; // "" when absent (then has_semantic is false)
	std::string source;   // as written ("#id"), "" when absent
	bool has_semantic = false, has_source = false;
	count_attribute offset, set;
	std::string offset_text; // as written, "" when absent: the check reads it as an index
};

// primitive_kind and primitive_name: collada_names.h

enum class list_role : std::uint8_t
{
	p,       // a <p>: the whole index list, one face, strip or fan
	ph_p,    // the <p> of a <ph>: a face with holes, whose <h>s follow
	ph_hole, // an <h>
};

struct index_list
{
	list_role role = list_role::p;
	text_range text;
};

struct primitive_record
{
	primitive_kind kind = primitive_kind::triangles;
	std::string material;
	count_attribute count;
	std::vector<input_record> inputs;
	text_range vcount;
	std::vector<index_list> lists;
	std::uint64_t line = 0;
};

struct geometry_record
{
	std::string id, name;
	std::uint64_t number = 0; // among all <geometry> elements, from 1
	std::uint64_t line = 0;
	bool has_mesh = false;
	std::string not_mesh; // the element that stands where a mesh would (<spline>, ...)
	std::vector<source_record> sources;
	bool has_vertices = false;
	std::string vertices_id;
	std::vector<input_record> vertex_inputs;
	std::vector<primitive_record> primitives;
};

struct document_model
{
	std::string root_name;      // the root element's local name
	std::string root_namespace; // and its namespace, where it has one
	bool root_is_collada = false;
	// in blocks, not one array that doubles: memory stays near what the records take
	std::deque<array_record> arrays; // every float_array of every mesh source
	std::deque<geometry_record> geometries;
	std::FILE* spill = nullptr; // the text that came through the parser, where some did
	std::uint64_t spill_size = 0;
};

} // namespace mirvek
