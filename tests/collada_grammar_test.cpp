// The COLLADA element grammar that both readers share, and the triangles of strips and fans.
#include "collada/collada_grammar.h"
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
