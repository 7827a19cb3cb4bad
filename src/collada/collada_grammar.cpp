// COLLADA element grammar: the children that each known element may have, by name.
#include "collada_grammar.h"

namespace mirvek
{
namespace
{

// Wraps an element that isn't a primitive one. The primitive field is filler here and carries no
// meaning; the mesh case builds its kind directly because there it matters.
constexpr collada_kind kind_of(collada_element element)
{
	return {element, primitive_kind::triangles};
}

// One row of a lookup table. The name views a string literal, so it stays valid for the whole run.
struct named_element
{
	std::string_view name;
	collada_element element;
};

// The node case scans this table itself rather than through named_kind, which would answer extra
// or other on a miss and so end the search before the instance names tried after it.
constexpr named_element transforms[] = {
    {"matrix", collada_element::matrix}, {"translate", collada_element::translate},
    {"rotate", collada_element::rotate}, {"scale", collada_element::scale},
    {"lookat", collada_element::lookat}, {"skew", collada_element::skew},
};

// The children of the root element, which include <asset> and <scene> besides the libraries.
constexpr named_element libraries[] = {
    {"asset", collada_element::asset},
    {"library_geometries", collada_element::library_geometries},
    {"library_visual_scenes", collada_element::library_visual_scenes},
    {"library_nodes", collada_element::library_nodes},
    {"library_controllers", collada_element::library_controllers},
    {"library_materials", collada_element::library_materials},
    {"library_effects", collada_element::library_effects},
    {"library_images", collada_element::library_images},
    {"scene", collada_element::scene},
};

// The parameters of a shading model that are read, and what is read inside each.
constexpr named_element shading_parameters[] = {
    {"ambient", collada_element::ambient},         {"diffuse", collada_element::diffuse},
    {"specular", collada_element::specular},       {"shininess", collada_element::shininess},
    {"transparent", collada_element::transparent}, {"transparency", collada_element::transparency},
};

// Shared by all six shading parameters, so a <texture> in <shininess> gets the kind texture too;
// which combinations count is left to the reader.
constexpr named_element parameter_values[] = {
    {"color", collada_element::color},
    {"float", collada_element::float_value},
    {"texture", collada_element::texture},
};

// Compares row by row, exactly and with case. An empty name, as collada_name gives for a foreign
// namespace, matches no row and comes out as other.
collada_kind named_kind(std::string_view name, const named_element* table, std::size_t n)
{
	for (std::size_t i = 0; i < n; ++i)
		if (name == table[i].name)
			return kind_of(table[i].element);
	return kind_of(name == "extra" ? collada_element::extra : collada_element::other);
}

// Takes the row count from the array's type, so a table can gain a row without a count to keep in
// step.
template <std::size_t n>
collada_kind named_kind(std::string_view name, const named_element (&table)[n])
{
	return named_kind(name, table, n);
}

} // namespace

// A reader walks down by passing each result back as the parent of the next level: document with
// "COLLADA" gives collada, and that with "library_nodes" gives library_nodes. Each case returns on
// a match; most break on a miss, to share the <extra> test at the end.
collada_kind collada_kind_of(collada_kind parent, std::string_view name, const XML_Char** atts)
{
	using e = collada_element;
	switch (parent.element)
	{
	// Returns ahead of the shared ending, so even an <extra> in here is other, and so is the whole
	// subtree below.
	case e::other:
		return {}; // nothing inside an unknown element is known
	case e::document:
		return kind_of(name == "COLLADA" ? e::collada : e::other);
	case e::collada:
		return named_kind(name, libraries);
	case e::scene:
		if (name == "instance_visual_scene")
			return kind_of(e::instance_visual_scene);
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
	// Only the presence of convex_hull_of is tested, so an empty value counts as well. The
	// <convex_mesh> is then other, and so are its children.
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
		// Only a starting value: primitive_of writes to it on a match and leaves it alone
		// otherwise.
		primitive_kind primitive = primitive_kind::triangles;
		// The one place where the kind's primitive is set on purpose. "polylist" gives {primitive,
		// polylist}, and when that comes back as the parent, it lets <vcount> through.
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
		// In any other primitive, such as <triangles>, a <vcount> falls through to the end and
		// becomes other.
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
		if (name == "asset")
			return kind_of(e::asset);
		break;
	// Both hold top-level nodes; deeper ones come from the node case, which accepts itself as
	// parent and so nests to any depth.
	case e::visual_scene:
	case e::library_nodes:
		if (name == "node")
			return kind_of(e::node);
		if (name == "asset")
			return kind_of(e::asset);
		break;
	case e::node:
		if (name == "node")
			return kind_of(e::node);
		if (name == "asset")
			return kind_of(e::asset);
		if (name == "instance_node")
			return kind_of(e::instance_node);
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
	// The same name under a <source> is technique_common; the separate kind here keeps <accessor>
	// and <instance_material> from being accepted in each other's place.
	case e::bind_material:
		if (name == "technique_common")
			return kind_of(e::material_technique);
		break;
	case e::material_technique:
		if (name == "instance_material")
			return kind_of(e::instance_material);
		break;
	case e::library_controllers:
		if (name == "controller")
			return kind_of(e::controller);
		break;
	case e::controller:
		if (name == "skin")
			return kind_of(e::skin);
		if (name == "morph")
			return kind_of(e::morph);
		break;
	// A <source> is not matched here, so a skin's arrays are other, whereas a morph's become
	// morph_source.
	case e::skin:
		if (name == "bind_shape_matrix")
			return kind_of(e::bind_shape_matrix);
		break;
	case e::morph:
		if (name == "source")
			return kind_of(e::morph_source);
		break;
	// A <float_array> in here is other, not float_array, so it can't be mistaken for mesh data.
	case e::morph_source:
		if (name == "IDREF_array")
			return kind_of(e::idref_array);
		break;
	case e::library_materials:
		if (name == "material")
			return kind_of(e::material);
		break;
	case e::material:
		if (name == "instance_effect")
			return kind_of(e::instance_effect);
		break;
	case e::library_effects:
		if (name == "effect")
			return kind_of(e::effect);
		break;
	case e::effect:
		if (name == "profile_COMMON")
			return kind_of(e::profile_common);
		if (name == "newparam")
			return kind_of(e::newparam);
		break;
	case e::profile_common:
		if (name == "newparam")
			return kind_of(e::newparam);
		if (name == "technique")
			return kind_of(e::effect_technique);
		break;
	case e::newparam:
		if (name == "surface")
			return kind_of(e::surface);
		if (name == "sampler2D")
			return kind_of(e::sampler2d);
		break;
	case e::surface:
		if (name == "init_from")
			return kind_of(e::surface_init_from);
		break;
	case e::sampler2d:
		if (name == "source")
			return kind_of(e::sampler_source);
		if (name == "instance_image")
			return kind_of(e::instance_image);
		break;
	// The four models share one kind; a reader that needs to tell them apart must look at the name
	// itself.
	case e::effect_technique:
		if (name == "constant" || name == "lambert" || name == "phong" || name == "blinn")
			return kind_of(e::shading);
		break;
	case e::shading:
		return named_kind(name, shading_parameters);
	case e::ambient:
	case e::diffuse:
	case e::specular:
	case e::shininess:
	case e::transparent:
	case e::transparency:
		return named_kind(name, parameter_values);
	case e::library_images:
		if (name == "image")
			return kind_of(e::image);
		break;
	case e::image:
		if (name == "init_from")
			return kind_of(e::image_init_from);
		break;
	case e::image_init_from:
		if (name == "ref")
			return kind_of(e::init_from_ref);
		break;
	// A new element that has children needs a case of its own, or they all end up as other without
	// any compiler warning, since this default covers it.
	default:
		break; // the rest hold text or nothing the readers look at, but an <extra>
	}
	// Reached by every break above. An <extra> directly inside an <extra> is extra again, but its
	// other children are other, which shuts off everything below them.
	return kind_of(name == "extra" ? e::extra : e::other);
}

} // namespace mirvek
