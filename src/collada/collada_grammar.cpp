// COLLADA element grammar: the children that each known element may have, by name.
#include "collada_grammar.h"

namespace mirvek
{
namespace
{

constexpr collada_kind kind_of(collada_element element)
{
	return {element, primitive_kind::triangles};
}

struct named_element
{
	std::string_view name;
	collada_element element;
};

constexpr named_element transforms[] = {
    {"matrix", collada_element::matrix}, {"translate", collada_element::translate},
    {"rotate", collada_element::rotate}, {"scale", collada_element::scale},
    {"lookat", collada_element::lookat}, {"skew", collada_element::skew},
};

} // namespace

collada_kind collada_kind_of(collada_kind parent, std::string_view name, const XML_Char** atts)
{
	using e = collada_element;
	switch (parent.element)
	{
	case e::other:
		return {}; // nothing inside an unknown element is known
	case e::document:
		return kind_of(name == "COLLADA" ? e::collada : e::other);
	case e::collada:
		if (name == "asset")
			return kind_of(e::asset);
		if (name == "library_geometries")
			return kind_of(e::library_geometries);
		if (name == "library_visual_scenes")
			return kind_of(e::library_visual_scenes);
		if (name == "library_nodes")
			return kind_of(e::library_nodes);
		break;
	case e::asset:
		if (name == "unit")
			return kind_of(e::unit);
		if (name == "up_axis")
			return kind_of(e::up_axis);
		if (name == "contributor")
			return kind_of(e::contributor);
		break;
	case e::contributor:
		if (name == "authoring_tool")
			return kind_of(e::authoring_tool);
		break;
	case e::library_geometries:
		if (name == "geometry")
			return kind_of(e::geometry);
		break;
	case e::geometry:
		if (name == "mesh")
			return kind_of(e::mesh);
		// a convex_hull_of names another geometry's mesh and holds no mesh of its own
		if (name == "convex_mesh")
			return kind_of(attribute(atts, "convex_hull_of") ? e::other : e::convex_mesh);
		if (name == "asset")
			return kind_of(e::asset);
		break;
	case e::mesh:
	case e::convex_mesh:
	{
		if (name == "source")
			return kind_of(e::source);
		if (name == "vertices")
			return kind_of(e::vertices);
		primitive_kind primitive = primitive_kind::triangles;
		if (primitive_of(name, primitive))
			return {e::primitive, primitive};
		break;
	}
	case e::source:
		if (name == "float_array")
			return kind_of(e::float_array);
		if (name == "technique_common")
			return kind_of(e::technique_common);
		break;
	case e::technique_common:
		if (name == "accessor")
			return kind_of(e::accessor);
		break;
	case e::accessor:
		if (name == "param")
			return kind_of(e::param);
		break;
	case e::vertices:
		if (name == "input")
			return kind_of(e::vertex_input);
		break;
	case e::primitive:
		if (name == "input")
			return kind_of(e::primitive_input);
		if (name == "p")
			return kind_of(e::p);
		if (name == "vcount" && parent.primitive == primitive_kind::polylist)
			return kind_of(e::vcount);
		if (name == "ph" && parent.primitive == primitive_kind::polygons)
			return kind_of(e::ph);
		break;
	case e::ph:
		if (name == "p")
			return kind_of(e::ph_p);
		if (name == "h")
			return kind_of(e::h);
		break;
	case e::library_visual_scenes:
		if (name == "visual_scene")
			return kind_of(e::visual_scene);
		break;
	case e::visual_scene:
	case e::library_nodes:
		if (name == "node")
			return kind_of(e::node);
		break;
	case e::node:
		if (name == "node")
			return kind_of(e::node);
		for (const named_element& t : transforms)
			if (name == t.name)
				return kind_of(t.element);
		if (name == "instance_geometry")
			return kind_of(e::instance_geometry);
		if (name == "instance_controller")
			return kind_of(e::instance_controller);
		break;
	case e::instance_geometry:
	case e::instance_controller:
		if (name == "bind_material")
			return kind_of(e::bind_material);
		break;
	case e::bind_material:
		if (name == "technique_common")
			return kind_of(e::material_technique);
		break;
	case e::material_technique:
		if (name == "instance_material")
			return kind_of(e::instance_material);
		break;
	default:
		break; // the rest hold text or nothing the readers look at, but an <extra>
	}
	return kind_of(name == "extra" ? e::extra : e::other);
}

} // namespace mirvek
