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
	double unit = 0; // metres per unit of its own <asset>, 0 where it has none
};

// The scene: nodes, their transforms and instances, as written; what they place is found
// by id when the scene is written.

enum class transform_kind : std::uint8_t
{
	matrix,
	translate,
	rotate,
	scale,
	lookat,
	skew,
};

// A transform element's numbers (the first 16; count says how many it holds, more or less
// than its kind needs).
struct transform_record
{
	transform_kind kind = transform_kind::matrix;
	std::uint32_t count = 0;
	double values[16] = {};
};

struct material_binding
{
	std::string symbol, target; // as written
};

enum class instance_kind : std::uint8_t
{
	geometry,
	controller,
	node,
};

struct instance_record
{
	instance_kind kind = instance_kind::geometry;
	std::string url; // as written ("#id")
	std::vector<material_binding> bindings;
	std::uint64_t line = 0;
};

// What a node holds, in the order written: a child node or an instance.
struct node_item
{
	bool is_node = false;
	std::uint32_t index = 0; // into document_model::nodes or ::instances
};

struct node_record
{
	std::string id, name;
	std::int32_t parent = -1; // the node it is in, -1 for a scene's or a library's own
	double unit = 0;          // metres per unit of its own <asset>, 0 where it has none
	double scope_unit = 0;    // of its visual scene or node library, where it is their own
	std::vector<transform_record> transforms;
	std::vector<node_item> items;
	std::uint64_t line = 0;
};

struct visual_scene_record
{
	std::string id, name;
	std::vector<std::uint32_t> nodes; // its own nodes, in document order
	double unit = 0;
};

struct controller_record
{
	std::string id;
	bool skin = false, morph = false;
	std::string source; // the skin's or morph's source, as written
	bool has_bind_shape = false;
	transform_record bind_shape; // a matrix
	std::string morph_targets;   // a morph's target geometries: the text of its IDREF_arrays
	std::uint64_t line = 0;
};

struct material_record
{
	std::string id, name;
	std::string effect; // the instance_effect's url, as written
};

// A colour or float parameter of a shading model.
struct shading_value
{
	bool present = false;
	std::uint32_t count = 0;
	double values[4] = {0, 0, 0, 1};
};

// A <newparam> of an effect: a sampler (naming its surface's sid, or its image) or a surface
// (naming its image).
struct effect_param
{
	std::string sid;
	std::string sampler_source; // a sampler's <source>: a surface's sid
	std::string sampler_image;  // a sampler's <instance_image url>
	std::string surface_image;  // a surface's <init_from>: an image id
	bool sampler = false, surface = false;
};

struct effect_record
{
	std::string id;
	bool has_shading = false; // the first shading model is read, the others not
	shading_value ambient, diffuse, specular, shininess, transparent, transparency;
	std::string opaque;          // the transparent parameter's opaque attribute, "" when absent
	std::string diffuse_texture; // the diffuse <texture>'s texture attribute
	std::vector<effect_param> params;
};

struct image_record
{
	std::string id;
	std::string init_from; // as written
};

struct document_model
{
	std::string root_name;      // the root element's local name
	std::string root_namespace; // and its namespace, where it has one
	bool root_is_collada = false;
	// in blocks, not one array that doubles: memory stays near what the records take
	std::deque<array_record> arrays; // every float_array of every mesh source
	std::deque<geometry_record> geometries;
	double unit = 0;       // of the document's <asset>, 0 where it has none
	std::string up_axis;   // as written there, "" when absent
	std::string scene_url; // <scene><instance_visual_scene url>, "" when absent
	std::deque<visual_scene_record> visual_scenes;
	std::deque<node_record> nodes;
	std::deque<instance_record> instances;
	std::deque<controller_record> controllers;
	std::deque<material_record> materials;
	std::deque<effect_record> effects;
	std::deque<image_record> images;
	std::FILE* spill = nullptr; // the text that came through the parser, where some did
	std::uint64_t spill_size = 0;
};

} // namespace mirvek
