// Scene records: the scene's start tags and the text of its short elements into collada_model.h's records.
#include "collada_reading.h"
#include "collada_records.h"
#include "text_io/number_text.h"

#include <algorithm>
#include <charconv>

namespace mirvek
{
namespace collada_reading_detail
{
namespace
{

// The numbers of a short element's text (its blanks single spaces), as many as fit in values
// (n of them), each read as the mesh's values are (parse_decimal: a token that is no number
// is 0); returns how many tokens it holds in all.
std::uint32_t numbers_of(std::string_view text, double* values, std::uint32_t n)
{
	// Tokens past the n-th are still counted but not stored: "1 2 3" with n = 2 stores 1 and 2 and
	// returns 3, so a caller can tell a list that is too long from one that fits.
	std::uint32_t count = 0;
	for (std::size_t start = 0; start < text.size();)
	{
		// The last token has no blank behind it, so find gives npos and min turns that into the
		// text's end; start then lands one past the end and the loop stops.
		std::size_t end = std::min(text.find(' ', start), text.size());
		if (end > start)
		{
			if (count < n)
				values[count] =
				    parse_decimal(reinterpret_cast<const unsigned char*>(text.data()) + start, end - start);
			// The count stops at its maximum instead of wrapping, so an enormous list can't pass
			// for a short one.
			if (count < UINT32_MAX)
				++count;
		}
		start = end + 1;
	}
	return count;
}

// Text of nothing but white space, or none at all, gives an empty string, which the callers that
// keep the first value found treat as still unset.
std::string trimmed(std::string_view text)
{
	std::size_t a = text.find_first_not_of(" \t\r\n");
	if (a == std::string_view::npos)
		return {};
	std::size_t b = text.find_last_not_of(" \t\r\n");
	return std::string(text.substr(a, b - a + 1));
}

// The unit of an <asset>: metres per unit, where the meter attribute is a positive number.
double meter_of(const XML_Char** atts)
{
	// Trimmed first because from_chars skips no leading white space and would fail on it.
	std::string text = trimmed(text_attribute(atts, "meter"));
	double value = 0;
	const char* first = text.data();
	// from_chars takes a minus sign but no plus sign, so a leading plus is stepped over here.
	if (!text.empty() && *first == '+')
		++first;
	auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
	// The number must fill the whole text: "0.0254" is taken, "1cm" gives 0. Writing the test as
	// !(value > 0) turns away NaN along with zero and negatives, and the upper bound turns away
	// infinity.
	if (ec != std::errc{} || end != text.data() + text.size() || !(value > 0) || value > 1e300)
		return 0;
	return value;
}

} // namespace

// Nodes are held open by index, not by reference, so the entries stay right as the node list
// grows. At least one node must be open.
node_record& open_node(reading& rd)
{
	return rd.model->nodes[std::size_t(rd.open_nodes.back())];
}

// The scene's start tags: visual scenes, nodes and what they hold, controllers, materials,
// effects and images. Returns the kind the element is open with.
collada_kind classify_scene(reading& rd, collada_kind parent, collada_kind kind, const XML_Char** atts)
{
	using e = collada_element;
	document_model& m = *rd.model;
	switch (kind.element)
	{
	case e::asset:
		return kind;
	case e::unit:
	{
		double unit = meter_of(atts);
		// The top of the stack is the enclosing asset, so the entry below it is the element whose
		// unit this is.
		collada_element owner = rd.stack[rd.stack.size() - 2].element;
		if (unit <= 0)
			return {}; // no positive number: passed over, so that the enclosing unit applies
		// A library's unit is only remembered in the reading state and reaches the scenes or nodes
		// that open after it; the other owners already have a record, which takes the unit
		// directly.
		if (owner == e::collada)
			m.unit = unit;
		else if (owner == e::geometry)
			geometry(rd).unit = unit;
		else if (owner == e::visual_scene)
			m.visual_scenes.back().unit = unit;
		else if (owner == e::library_nodes)
			rd.node_library_unit = unit;
		else if (owner == e::library_visual_scenes)
			rd.scene_library_unit = unit;
		else if (owner == e::node)
			open_node(rd).unit = unit;
		return {};
	}
	case e::up_axis:
		// Only the asset directly under the document's root sets the up axis; one in any other
		// asset is passed over.
		if (rd.stack[rd.stack.size() - 2].element == e::collada)
			return begin_short_text(rd, kind);
		return {};
	case e::scene:
	case e::library_visual_scenes:
	case e::library_nodes:
	case e::library_controllers:
	case e::library_materials:
	case e::library_effects:
	case e::library_images:
	case e::bind_material:
	case e::material_technique:
	case e::profile_common:
	case e::effect_technique:
		return kind;
	case e::instance_visual_scene:
		// The first scene reference with a url that isn't empty wins.
		if (m.scene_url.empty())
			m.scene_url = text_attribute(atts, "url");
		return kind;
	case e::visual_scene:
		m.visual_scenes.emplace_back();
		m.visual_scenes.back().id = text_attribute(atts, "id");
		m.visual_scenes.back().name = text_attribute(atts, "name");
		// The library's unit is the starting value; an asset of the scene's own overwrites it when
		// its unit is read.
		m.visual_scenes.back().unit = rd.scene_library_unit;
		return kind;
	case e::node:
	{
		// Taken before the append, so it is the position the new record will have.
		std::int32_t index = std::int32_t(m.nodes.size());
		m.nodes.emplace_back();
		node_record& n = m.nodes.back();
		n.id = text_attribute(atts, "id");
		n.name = text_attribute(atts, "name");
		n.line = current_line(*rd.reader);
		// The new node isn't on open_nodes yet, so the back of that list and open_node both still
		// mean the parent here.
		if (parent.element == e::node)
		{
			n.parent = rd.open_nodes.back();
			// True marks a child node and false an instance, each with its index in its own list,
			// so items keeps the two kinds in document order: a child node 5 followed by instance
			// 0 gives {true, 5}, {false, 0}.
			open_node(rd).items.push_back({true, std::uint32_t(index)});
		}
		else if (parent.element == e::visual_scene)
		{
			m.visual_scenes.back().nodes.push_back(std::uint32_t(index));
			// Copied at this moment: a unit the scene gets later doesn't reach nodes that are
			// already open.
			n.scope_unit = m.visual_scenes.back().unit;
		}
		else
			n.scope_unit = rd.node_library_unit;
		// Pushed last, after the parent has been used; from here on, transforms and instances go
		// to this node.
		rd.open_nodes.push_back(index);
		return kind;
	}
	case e::matrix:
	case e::translate:
	case e::rotate:
	case e::scale:
	case e::lookat:
	case e::skew:
	{
		transform_record t;
		t.kind = kind.element == e::matrix      ? transform_kind::matrix
		         : kind.element == e::translate ? transform_kind::translate
		         : kind.element == e::rotate    ? transform_kind::rotate
		         : kind.element == e::scale     ? transform_kind::scale
		         : kind.element == e::lookat    ? transform_kind::lookat
		                                        : transform_kind::skew;
		// Appended at the start tag, still without numbers, which keeps the transforms in document
		// order; end_short_text fills in the last one.
		open_node(rd).transforms.push_back(t);
		return begin_short_text(rd, kind);
	}
	case e::instance_geometry:
	case e::instance_controller:
	case e::instance_node:
	{
		m.instances.emplace_back();
		instance_record& inst = m.instances.back();
		inst.kind = kind.element == e::instance_geometry     ? instance_kind::geometry
		            : kind.element == e::instance_controller ? instance_kind::controller
		                                                     : instance_kind::node;
		inst.url = text_attribute(atts, "url");
		inst.line = current_line(*rd.reader);
		open_node(rd).items.push_back({false, std::uint32_t(m.instances.size() - 1)});
		return kind;
	}
	case e::instance_material:
		// Bindings go to the latest instance, so one must have been recorded before this.
		m.instances.back().bindings.push_back(
		    {text_attribute(atts, "symbol"), text_attribute(atts, "target")});
		return kind;
	case e::controller:
		m.controllers.emplace_back();
		m.controllers.back().id = text_attribute(atts, "id");
		m.controllers.back().line = current_line(*rd.reader);
		return kind;
	case e::skin:
	case e::morph:
	{
		controller_record& c = m.controllers.back();
		// A controller is one skin or one morph, whichever comes first; a second gets the empty
		// kind and leaves the source as it is.
		if (c.skin || c.morph)
			return {};
		(kind.element == e::skin ? c.skin : c.morph) = true;
		c.source = text_attribute(atts, "source");
		return kind;
	}
	case e::bind_shape_matrix:
	case e::idref_array:
		return begin_short_text(rd, kind);
	case e::morph_source:
		return kind;
	case e::material:
		m.materials.emplace_back();
		m.materials.back().id = text_attribute(atts, "id");
		m.materials.back().name = text_attribute(atts, "name");
		return kind;
	case e::instance_effect:
		if (m.materials.back().effect.empty())
			m.materials.back().effect = text_attribute(atts, "url");
		return kind;
	case e::effect:
		m.effects.emplace_back();
		m.effects.back().id = text_attribute(atts, "id");
		return kind;
	case e::newparam:
		// What follows inside the parameter (surface, sampler, image) is written to the last entry
		// of this list.
		m.effects.back().params.emplace_back();
		m.effects.back().params.back().sid = text_attribute(atts, "sid");
		return kind;
	case e::surface:
		m.effects.back().params.back().surface = true;
		return kind;
	case e::sampler2d:
		m.effects.back().params.back().sampler = true;
		return kind;
	case e::surface_init_from:
	case e::sampler_source:
		return begin_short_text(rd, kind);
	case e::instance_image:
		m.effects.back().params.back().sampler_image = text_attribute(atts, "url");
		return kind;
	case e::shading:
		// Only an effect's first shading element counts, so values of a second can't mix with
		// those of the first.
		if (m.effects.back().has_shading)
			return {};
		m.effects.back().has_shading = true;
		return kind;
	case e::transparent:
		m.effects.back().opaque = text_attribute(atts, "opaque");
		return kind;
	case e::ambient:
	case e::diffuse:
	case e::specular:
	case e::shininess:
	case e::transparency:
		return kind;
	case e::color:
	case e::float_value:
		return begin_short_text(rd, kind);
	case e::texture:
		// Only a texture under diffuse is kept, and of several the first with a name.
		if (parent.element == e::diffuse && m.effects.back().diffuse_texture.empty())
			m.effects.back().diffuse_texture = text_attribute(atts, "texture");
		return kind;
	case e::image:
		m.images.emplace_back();
		m.images.back().id = text_attribute(atts, "id");
		return kind;
	case e::image_init_from:
	case e::init_from_ref:
		return begin_short_text(rd, kind);
	default:
		break;
	}
	return {};
}

// The end of a short element: its text into the record it belongs to.
void end_short_text(reading& rd, collada_element element, collada_kind parent)
{
	using e = collada_element;
	document_model& m = *rd.model;
	rd.short_depth = 0;
	const std::string& text = rd.short_text;
	switch (element)
	{
	case e::up_axis:
		if (m.up_axis.empty())
			m.up_axis = trimmed(text);
		break;
	case e::matrix:
	case e::translate:
	case e::rotate:
	case e::scale:
	case e::lookat:
	case e::skew:
	{
		// This is the record classify_scene appended at the element's start tag.
		transform_record& t = open_node(rd).transforms.back();
		// The count may come out above 16 though no more are stored; transform_matrix relies on
		// that to treat a matrix of 17 numbers as malformed.
		t.count = numbers_of(text, t.values, 16);
		break;
	}
	case e::bind_shape_matrix:
	{
		controller_record& c = m.controllers.back();
		c.has_bind_shape = true;
		c.bind_shape.count = numbers_of(text, c.bind_shape.values, 16);
		break;
	}
	case e::idref_array:
		if (m.controllers.back().morph)
		{
			// The blank keeps the last name of one array apart from the first of the next: "a" and
			// then "b c" give " a b c".
			m.controllers.back().morph_targets += ' ';
			m.controllers.back().morph_targets += text;
		}
		break;
	case e::surface_init_from:
		m.effects.back().params.back().surface_image = trimmed(text);
		break;
	case e::sampler_source:
		m.effects.back().params.back().sampler_source = trimmed(text);
		break;
	case e::color:
	case e::float_value:
	{
		effect_record& fx = m.effects.back();
		// The enclosing element picks the field; under any other parent there is none and the
		// value is dropped.
		shading_value* v = parent.element == e::ambient        ? &fx.ambient
		                   : parent.element == e::diffuse      ? &fx.diffuse
		                   : parent.element == e::specular     ? &fx.specular
		                   : parent.element == e::shininess    ? &fx.shininess
		                   : parent.element == e::transparent  ? &fx.transparent
		                   : parent.element == e::transparency ? &fx.transparency
		                                                       : nullptr;
		bool colour = parent.element == e::ambient || parent.element == e::diffuse ||
		              parent.element == e::specular || parent.element == e::transparent;
		if (colour != (element == e::color))
			v = nullptr; // a colour parameter takes a <color>, a number one a <float>
		// The first value of a parameter stays; repeats are ignored. The count is of all tokens,
		// so it can exceed the 4 or 1 stored.
		if (v && !v->present)
		{
			v->present = true;
			v->count = numbers_of(text, v->values, element == e::color ? 4 : 1);
		}
		break;
	}
	case e::image_init_from:
	case e::init_from_ref:
	{
		std::string path = trimmed(text);
		// An empty path doesn't take the place, so a later element can still name the image's
		// file.
		if (!path.empty() && m.images.back().init_from.empty())
			m.images.back().init_from = path;
		break;
	}
	default:
		break;
	}
}

} // namespace collada_reading_detail
} // namespace mirvek
