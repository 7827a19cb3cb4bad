// COLLADA element grammar: what an element is, from its parent's kind and its own name, for every XML reader
// of the project.
#pragma once

#include "collada_names.h"

#include <cstdint>
#include <string_view>

namespace mirvek
{

// The elements that the readers of the project look at. Each is known by where it stands:
// an <input> is a vertex_input in <vertices> and a primitive_input in a primitive element,
// a <p> is a p in a primitive element and a ph_p in a <ph>.
enum class collada_element : std::uint8_t
{
	other,    // an element the grammar does not know where it stands, or one a reader leaves out
	document, // no element: the parent of the root element
	collada,  // the root element <COLLADA>
	asset,    // of the document or of a <geometry>
	unit,
	up_axis,
	contributor,
	authoring_tool,
	extra, // an <extra> in any element the grammar knows
	library_geometries,
	geometry,
	mesh,
	convex_mesh, // a <convex_mesh> of its own vertices (no convex_hull_of): it holds what a <mesh> holds
	source,
	float_array,
	technique_common, // a source's, which holds its <accessor>
	accessor,
	param,
	vertices,
	vertex_input,
	primitive, // <triangles>, <polylist>, ...: which one is the kind's primitive
	primitive_input,
	vcount, // in a <polylist> only
	p,
	ph, // in a <polygons> only: a polygon with holes
	ph_p,
	h,
	library_visual_scenes,
	visual_scene,
	library_nodes,
	node,
	matrix, // the transforms of a node: matrix to skew
	translate,
	rotate,
	scale,
	lookat,
	skew,
	instance_geometry,
	instance_controller,
	bind_material,
	material_technique, // a <bind_material>'s <technique_common>
	instance_material,
	instance_node,
	scene, // the document's <scene>, which names the visual scene shown
	instance_visual_scene,
	library_controllers,
	controller,
	skin,
	bind_shape_matrix,
	morph,
	morph_source, // a <source> of a <morph>: its targets and weights
	idref_array,  // in one: the morph's target geometries, by id
	library_materials,
	material,
	instance_effect,
	library_effects,
	effect,
	profile_common, // an effect's <profile_COMMON>
	newparam,       // of an effect or its profile
	surface,        // in a newparam (COLLADA 1.4)
	surface_init_from,
	sampler2d,        // in a newparam
	sampler_source,   // a sampler's <source>: the sid of its surface (1.4)
	instance_image,   // a sampler's image (1.5)
	effect_technique, // a profile's <technique>
	shading,          // <constant>, <lambert>, <phong> or <blinn>
	ambient,          // the shading's parameters that a material file has room for
	diffuse,
	specular,
	shininess,
	transparent,
	transparency,
	color,       // in one of those
	float_value, // a <float> in one of those
	texture,     // in one of those
	library_images,
	image,
	image_init_from,
	init_from_ref, // an image's <init_from><ref> (1.5)
};

// An element's kind: the element, and for a primitive element which primitive it is.
struct collada_kind
{
	collada_element element = collada_element::other;
	primitive_kind primitive = primitive_kind::triangles; // of a primitive element only
};

// Takes the kind of an element's parent (collada_element::document for the root element),
// the element's local name (collada_name: "" for a name in another namespace) and its start
// tag's attributes as expat gives them; returns the element's kind, other where the grammar
// does not know it. It depends on nothing else: what a reader takes of each kind is the
// reader's. The attributes matter for <convex_mesh> alone (convex_hull_of makes it other).
collada_kind collada_kind_of(collada_kind parent, std::string_view name, const XML_Char** atts);

} // namespace mirvek
