// The COLLADA grammar and attribute records that both readers share, and the triangles of strips and fans.
#include "collada/collada_grammar.h"
#include "collada/collada_records.h"
#include "collada/primitive_decoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mirvek;

namespace
{

using e = collada_element;

constexpr collada_kind element(e kind)
{
	return {kind, primitive_kind::triangles};
}

constexpr collada_kind primitive(primitive_kind kind)
{
	return {e::primitive, kind};
}

const XML_Char* no_attributes[] = {nullptr};
const XML_Char* hull_attributes[] = {"id", "hull", "convex_hull_of", "#other", nullptr};
const XML_Char* own_vertices[] = {"id", "hull", nullptr};

struct grammar_row
{
	collada_kind parent;
	const char* name; // as expat gives it, "URI local" for a name in a namespace
	const XML_Char** attributes;
	collada_kind kind;
};

TEST(collada_grammar, kind_by_parent_and_name)
{
	const grammar_row rows[] = {
	    {element(e::document), "COLLADA", no_attributes, element(e::collada)},
	    {element(e::document), "collada", no_attributes, element(e::other)}, // names are case-sensitive
	    {element(e::document), "http://www.collada.org/2005/11/COLLADASchema COLLADA", no_attributes,
	     element(e::collada)},
	    {element(e::document), "http://www.collada.org/2008/03/COLLADASchema COLLADA", no_attributes,
	     element(e::collada)},
	    // the same local name in another format's namespace is none of COLLADA's
	    {element(e::document), "http://example.org/other COLLADA", no_attributes, element(e::other)},
	    {element(e::collada), "library_geometries", no_attributes, element(e::library_geometries)},
	    {element(e::collada), "geometry", no_attributes, element(e::other)}, // only in a library
	    {element(e::library_geometries), "geometry", no_attributes, element(e::geometry)},

	    // what stands in a geometry: a mesh, a convex mesh of its own vertices, or something else
	    {element(e::geometry), "mesh", no_attributes, element(e::mesh)},
	    {element(e::geometry), "convex_mesh", own_vertices, element(e::convex_mesh)},
	    {element(e::geometry), "convex_mesh", hull_attributes, element(e::other)}, // a hull of another
	    {element(e::geometry), "spline", no_attributes, element(e::other)},
	    {element(e::geometry), "asset", no_attributes, element(e::asset)},
	    {element(e::geometry), "extra", no_attributes, element(e::extra)},
	    {element(e::mesh), "triangles", no_attributes, primitive(primitive_kind::triangles)},
	    {element(e::convex_mesh), "tristrips", no_attributes, primitive(primitive_kind::tristrips)},
	    {element(e::mesh), "linestrips", no_attributes, primitive(primitive_kind::linestrips)},
	    {element(e::mesh), "p", no_attributes, element(e::other)}, // an index list is a primitive's
	    {element(e::mesh), "vertices", no_attributes, element(e::vertices)},
	    {element(e::mesh), "source", no_attributes, element(e::source)},

	    // an input is known by where it stands
	    {element(e::vertices), "input", no_attributes, element(e::vertex_input)},
	    {primitive(primitive_kind::polylist), "input", no_attributes, element(e::primitive_input)},
	    {element(e::mesh), "input", no_attributes, element(e::other)},

	    // the index lists: <vcount> in a <polylist> only, <ph> in a <polygons> only, <h> in a <ph>
	    {primitive(primitive_kind::polylist), "vcount", no_attributes, element(e::vcount)},
	    {primitive(primitive_kind::triangles), "vcount", no_attributes, element(e::other)},
	    {primitive(primitive_kind::polylist), "p", no_attributes, element(e::p)},
	    {primitive(primitive_kind::trifans), "p", no_attributes, element(e::p)},
	    {primitive(primitive_kind::polygons), "ph", no_attributes, element(e::ph)},
	    {primitive(primitive_kind::polylist), "ph", no_attributes, element(e::other)},
	    {element(e::ph), "p", no_attributes, element(e::ph_p)},
	    {element(e::ph), "h", no_attributes, element(e::h)},
	    {primitive(primitive_kind::polygons), "h", no_attributes, element(e::other)},

	    // a source's values and their reading
	    {element(e::source), "float_array", no_attributes, element(e::float_array)},
	    {element(e::source), "technique_common", no_attributes, element(e::technique_common)},
	    {element(e::technique_common), "accessor", no_attributes, element(e::accessor)},
	    {element(e::accessor), "param", no_attributes, element(e::param)},
	    // a material binding's technique holds instances of materials, not accessors
	    {element(e::bind_material), "technique_common", no_attributes, element(e::material_technique)},
	    {element(e::material_technique), "accessor", no_attributes, element(e::other)},
	    {element(e::material_technique), "instance_material", no_attributes, element(e::instance_material)},

	    // the document's asset
	    {element(e::collada), "asset", no_attributes, element(e::asset)},
	    {element(e::asset), "up_axis", no_attributes, element(e::up_axis)},
	    {element(e::asset), "unit", no_attributes, element(e::unit)},
	    {element(e::asset), "authoring_tool", no_attributes, element(e::other)}, // a contributor's
	    {element(e::contributor), "authoring_tool", no_attributes, element(e::authoring_tool)},

	    // the scene: nodes in scenes, libraries of nodes and nodes, their transforms and instances
	    {element(e::library_visual_scenes), "visual_scene", no_attributes, element(e::visual_scene)},
	    {element(e::visual_scene), "node", no_attributes, element(e::node)},
	    {element(e::library_nodes), "node", no_attributes, element(e::node)},
	    {element(e::node), "node", no_attributes, element(e::node)},
	    {element(e::node), "translate", no_attributes, element(e::translate)},
	    {element(e::node), "skew", no_attributes, element(e::skew)},
	    {element(e::node), "instance_geometry", no_attributes, element(e::instance_geometry)},
	    {element(e::mesh), "node", no_attributes, element(e::other)},
	    {element(e::visual_scene), "translate", no_attributes, element(e::other)}, // a node's only

	    // nothing inside an element the grammar does not know is known, an <extra> neither
	    {element(e::other), "mesh", no_attributes, element(e::other)},
	    {element(e::other), "extra", no_attributes, element(e::other)},
	    {element(e::other), "node", no_attributes, element(e::other)},
	};
	for (const grammar_row& row : rows)
	{
		collada_kind kind = collada_kind_of(row.parent, collada_name(row.name), row.attributes);
		EXPECT_EQ(int(kind.element), int(row.kind.element))
		    << row.name << " in parent " << int(row.parent.element);
		if (row.kind.element == e::primitive)
		{
			EXPECT_EQ(int(kind.primitive), int(row.kind.primitive)) << row.name;
		}
	}
}

// What a count_attribute should hold, and the attribute's text as written, as one line of a table.
struct count_expected
{
	bool present, valid;
	std::uint64_t value;
	const char* text;
};

void expect_count(const count_attribute& c, const count_expected& want, const std::string& what)
{
	EXPECT_EQ(c.present, want.present) << what;
	EXPECT_EQ(c.valid, want.valid) << what;
	EXPECT_EQ(c.value, want.value) << what;
}

constexpr count_expected absent = {false, false, 0, ""};

struct accessor_row
{
	std::vector<const XML_Char*> attributes; // name, value, ..., null
	const char* source;
	count_expected count, offset, stride;
};

TEST(collada_records, accessor_attributes)
{
	const accessor_row rows[] = {
	    {{"source", "#pos", "count", "4", "stride", "3", nullptr},
	     "#pos",
	     {true, true, 4, "4"},
	     absent,
	     {true, true, 3, "3"}},
	    {{"count", "4", nullptr}, "", {true, true, 4, "4"}, absent, absent}, // no stride: the readers take 1
	    // not a number: present but not valid, its text kept for the check's report
	    {{"offset", "one", "stride", "3", nullptr},
	     "",
	     absent,
	     {true, false, 0, "one"},
	     {true, true, 3, "3"}},
	    // spaces and a '+' are an integer's to XML; the text stays as written (the check reads it otherwise)
	    {{"count", " +4\n", "offset", "", nullptr},
	     "",
	     {true, true, 4, " +4\n"},
	     {true, false, 0, ""},
	     absent},
	    // 20 digits are past any count; 19 are read whole
	    {{"count", "18446744073709551616", "stride", "9999999999999999999", nullptr},
	     "",
	     {true, false, 0, "18446744073709551616"},
	     absent,
	     {true, true, 9999999999999999999ull, "9999999999999999999"}},
	};
	for (const accessor_row& row : rows)
	{
		std::vector<const XML_Char*> attributes = row.attributes; // expat's form: not const
		accessor_record a = accessor_of(attributes.data());
		std::string what = row.attributes[0] + std::string("=") + row.attributes[1];
		EXPECT_TRUE(a.present) << what;
		EXPECT_EQ(a.source, row.source) << what;
		expect_count(a.count, row.count, what + ": count");
		expect_count(a.offset, row.offset, what + ": offset");
		expect_count(a.stride, row.stride, what + ": stride");
		EXPECT_EQ(a.count_text, row.count.text) << what;
		EXPECT_EQ(a.offset_text, row.offset.text) << what;
		EXPECT_EQ(a.stride_text, row.stride.text) << what;
		EXPECT_EQ(a.params, 0u) << what;
	}
}

TEST(collada_records, params_with_and_without_names)
{
	accessor_record a = accessor_of(no_attributes);
	const XML_Char* x[] = {"name", "X", "type", "float", nullptr};
	const XML_Char* empty_name[] = {"name", "", "type", "float", nullptr}; // names no value
	const XML_Char* unnamed[] = {"type", "float", nullptr};
	const XML_Char* z[] = {"name", "Z", nullptr};
	for (const XML_Char** param : {x, empty_name, unnamed, z})
		add_param(a, param);
	EXPECT_EQ(a.params, 4u);
	EXPECT_EQ(a.named, 0b1001u);
	EXPECT_EQ(param_name(a, 0), "X");
	EXPECT_EQ(param_name(a, 1), "");
	EXPECT_EQ(param_name(a, 2), "");
	EXPECT_EQ(param_name(a, 3), "Z");
	EXPECT_EQ(param_name(a, 4), ""); // past the params

	// past 64 params the count goes on, the named bits stop, and only the first names are kept
	accessor_record many = accessor_of(no_attributes);
	std::vector<std::string> names;
	for (int i = 0; i < 70; ++i)
		names.push_back("p" + std::to_string(i));
	for (int i = 0; i < 70; ++i)
	{
		const XML_Char* param[] = {"name", names[std::size_t(i)].c_str(), nullptr};
		add_param(many, i == 1 ? unnamed : param);
	}
	EXPECT_EQ(many.params, 70u);
	EXPECT_EQ(many.named, ~std::uint64_t(0) & ~std::uint64_t(2));
	EXPECT_EQ(param_name(many, 0), "p0");
	EXPECT_EQ(param_name(many, 1), "");
	EXPECT_EQ(param_name(many, param_names_kept - 1), "p" + std::to_string(param_names_kept - 1));
	EXPECT_EQ(param_name(many, param_names_kept), "");
}

struct input_row
{
	std::vector<const XML_Char*> attributes;
	bool has_semantic;
	const char* semantic;
	bool has_source;
	const char* source;
	count_expected offset, set;
};

TEST(collada_records, input_attributes)
{
	const input_row rows[] = {
	    {{"semantic", "VERTEX", "source", "#v", "offset", "0", nullptr},
	     true,
	     "VERTEX",
	     true,
	     "#v",
	     {true, true, 0, "0"},
	     absent},
	    {{"semantic", "TEXCOORD", "source", "#uv", "offset", "2", "set", "1", nullptr},
	     true,
	     "TEXCOORD",
	     true,
	     "#uv",
	     {true, true, 2, "2"},
	     {true, true, 1, "1"}},
	    // a <vertices> input has no offset; an absent semantic or source differs from an empty one
	    // for the check (its report, and which source holds the positions)
	    {{"source", "#n", nullptr}, false, "", true, "#n", absent, absent},
	    {{"semantic", "NORMAL", "offset", "1", nullptr},
	     true,
	     "NORMAL",
	     false,
	     "",
	     {true, true, 1, "1"},
	     absent},
	    {{"semantic", "", "source", "", "offset", "x", nullptr},
	     true,
	     "",
	     true,
	     "",
	     {true, false, 0, "x"},
	     absent},
	};
	for (const input_row& row : rows)
	{
		std::vector<const XML_Char*> attributes = row.attributes;
		input_record input = input_of(attributes.data());
		std::string what = row.attributes[0] + std::string("=") + row.attributes[1];
		EXPECT_EQ(input.has_semantic, row.has_semantic) << what;
		EXPECT_EQ(input.semantic, row.semantic) << what;
		EXPECT_EQ(input.has_source, row.has_source) << what;
		EXPECT_EQ(input.source, row.source) << what;
		expect_count(input.offset, row.offset, what + ": offset");
		EXPECT_EQ(input.offset_text, row.offset.text) << what;
		expect_count(input.set, row.set, what + ": set");
	}
}

// The triangles of one <p> of a strip or fan, its corners numbered from 10.
std::vector<std::vector<int>> triangles_of(primitive_kind kind, int corners)
{
	std::vector<std::vector<int>> triangles;
	strip_corners<int> held;
	for (int k = 0; k < corners; ++k)
	{
		int triangle[3];
		if (strip_triangle(kind, std::uint64_t(k), held, 10 + k, triangle))
			triangles.push_back({triangle[0], triangle[1], triangle[2]});
	}
	return triangles;
}

TEST(primitive_decoding, strips_and_fans)
{
	using triangles = std::vector<std::vector<int>>;
	// every odd triangle of a strip swaps its first two corners, which keeps one winding
	EXPECT_EQ(triangles_of(primitive_kind::tristrips, 6),
	          (triangles{{10, 11, 12}, {12, 11, 13}, {12, 13, 14}, {14, 13, 15}}));
	EXPECT_EQ(triangles_of(primitive_kind::trifans, 5),
	          (triangles{{10, 11, 12}, {10, 12, 13}, {10, 13, 14}}));
	// a strip of one triangle is that triangle, its corners in their order
	EXPECT_EQ(triangles_of(primitive_kind::tristrips, 3), (triangles{{10, 11, 12}}));
	EXPECT_EQ(triangles_of(primitive_kind::tristrips, 2), triangles{});

	// a second <p> is a strip of its own: its first corners make no triangle with the first's
	strip_corners<int> held;
	int triangle[3];
	for (int k = 0; k < 4; ++k)
		strip_triangle(primitive_kind::trifans, std::uint64_t(k), held, k, triangle);
	EXPECT_FALSE(strip_triangle(primitive_kind::trifans, 0, held, 20, triangle));
	EXPECT_FALSE(strip_triangle(primitive_kind::trifans, 1, held, 21, triangle));
	ASSERT_TRUE(strip_triangle(primitive_kind::trifans, 2, held, 22, triangle));
	EXPECT_EQ((std::vector<int>{triangle[0], triangle[1], triangle[2]}), (std::vector<int>{20, 21, 22}));
}

} // namespace
