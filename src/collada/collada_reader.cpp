// COLLADA reading: start and end tags of the geometry library into records, number text into ranges.
#include "collada_reader.h"

#include "collada_grammar.h"
#include "collada_records.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

namespace mirvek
{
namespace
{

// Deeper nesting than this stops the reading: expat keeps every open element.
constexpr std::size_t max_depth = 4096;

// The text of a short element (a transform, a colour, a name) kept up to this length; the
// rest is not read. A morph's list of targets may be longer.
constexpr std::size_t max_short_text = 4096;
constexpr std::size_t max_target_text = std::size_t(1) << 20;

struct reading
{
	xml_reader* reader = nullptr; // first: the XML reader's handlers find it here
	document_model* model = nullptr;
	std::vector<collada_kind> stack; // of the open elements, other where one is not read
	text_range* text = nullptr;      // the range that the open array element's text goes to
	std::size_t text_depth = 0;      // the depth of that element
	bool text_spilled = false;       // its text comes through the parser, into the spill file
	bool after_space = true;
	int spill_error = 0;
	std::string short_text;       // the open short element's text
	std::size_t short_depth = 0;  // its depth, 0 when none is open
	std::size_t short_cap = 0;    // the most of it kept
	std::vector<std::int32_t> open_nodes;
	double node_library_unit = 0, scene_library_unit = 0;
};

void spill_space(reading& rd);

geometry_record& geometry(reading& rd)
{
	return rd.model->geometries.back();
}

// Opens the text of an array element: asked as a range, else spilled as it comes.
void begin_text(reading& rd, text_range& range)
{
	range = text_range{};
	range.present = true;
	rd.text = &range;
	rd.text_depth = rd.stack.size() + 1;
	rd.text_spilled = false;
	want_plain_content(*rd.reader);
}

// Opens the text of a short element, kept in rd.short_text until its end tag.
collada_kind begin_short_text(reading& rd, collada_kind kind)
{
	rd.short_text.clear();
	rd.short_depth = rd.stack.size() + 1;
	rd.short_cap = kind.element == collada_element::idref_array ? max_target_text : max_short_text;
	return kind;
}

// The numbers of a text, as many as fit in values (n of them); returns how many it holds
// in all. A token that is no number counts as 0.
std::uint32_t numbers_of(std::string_view text, double* values, std::uint32_t n)
{
	std::uint32_t count = 0;
	std::size_t i = 0;
	while (i < text.size())
	{
		while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
			++i;
		if (i == text.size())
			break;
		std::size_t start = i;
		while (i < text.size() && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
			++i;
		const char* first = text.data() + start;
		const char* last = text.data() + i;
		if (*first == '+')
			++first;
		double value = 0;
		if (std::from_chars(first, last, value).ec != std::errc{})
			value = 0;
		if (count < n)
			values[count] = value;
		if (count < UINT32_MAX)
			++count;
	}
	return count;
}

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
	std::string text = trimmed(text_attribute(atts, "meter"));
	double value = 0;
	const char* first = text.data();
	if (!text.empty() && *first == '+')
		++first;
	auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
	if (ec != std::errc{} || end != text.data() + text.size() || !(value > 0) || value > 1e300)
		return 0;
	return value;
}

node_record& open_node(reading& rd)
{
	return rd.model->nodes[std::size_t(rd.open_nodes.back())];
}

// The scene's start tags: visual scenes, nodes and what they hold, controllers, materials,
// effects and images. Returns the kind the element is open with.
collada_kind classify_scene(reading& rd, std::string_view name, collada_kind parent, collada_kind kind,
                            const XML_Char** atts)
{
	using e = collada_element;
	document_model& m = *rd.model;
	switch (kind.element)
	{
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
		if (m.scene_url.empty())
			m.scene_url = text_attribute(atts, "url");
		return kind;
	case e::visual_scene:
		m.visual_scenes.emplace_back();
		m.visual_scenes.back().id = text_attribute(atts, "id");
		m.visual_scenes.back().name = text_attribute(atts, "name");
		m.visual_scenes.back().unit = rd.scene_library_unit;
		return kind;
	case e::node:
	{
		std::int32_t index = std::int32_t(m.nodes.size());
		m.nodes.emplace_back();
		node_record& n = m.nodes.back();
		n.id = text_attribute(atts, "id");
		n.name = text_attribute(atts, "name");
		n.line = current_line(*rd.reader);
		if (parent.element == e::node)
		{
			n.parent = rd.open_nodes.back();
			open_node(rd).items.push_back({true, std::uint32_t(index)});
		}
		else if (parent.element == e::visual_scene)
		{
			m.visual_scenes.back().nodes.push_back(std::uint32_t(index));
			n.scope_unit = m.visual_scenes.back().unit;
		}
		else
			n.scope_unit = rd.node_library_unit;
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
		m.instances.back().bindings.push_back({text_attribute(atts, "symbol"), text_attribute(atts, "target")});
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
	(void)name;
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
		transform_record& t = open_node(rd).transforms.back();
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
		shading_value* v = parent.element == e::ambient        ? &fx.ambient
		                   : parent.element == e::diffuse      ? &fx.diffuse
		                   : parent.element == e::specular     ? &fx.specular
		                   : parent.element == e::shininess    ? &fx.shininess
		                   : parent.element == e::transparent  ? &fx.transparent
		                   : parent.element == e::transparency ? &fx.transparency
		                                                       : nullptr;
		bool colour = parent.element == e::ambient || parent.element == e::diffuse || parent.element == e::specular ||
		              parent.element == e::transparent;
		if (colour != (element == e::color))
			v = nullptr; // a colour parameter takes a <color>, a number one a <float>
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
		if (!path.empty() && m.images.back().init_from.empty())
			m.images.back().init_from = path;
		break;
	}
	default:
		break;
	}
}

// Takes a start tag: its local name, its parent's kind and its attributes. Returns the kind
// the element is open with, which is the grammar's (collada_grammar.h), or other for an
// element whose content is not read.
collada_kind classify(reading& rd, std::string_view name, collada_kind parent, const XML_Char** atts)
{
	using e = collada_element;
	document_model& m = *rd.model;
	const collada_kind kind = collada_kind_of(parent, name, atts);
	switch (kind.element)
	{
	case e::library_geometries:
		return kind;
	case e::asset:
		return kind;
	case e::unit:
	{
		double unit = meter_of(atts);
		collada_element owner = rd.stack[rd.stack.size() - 2].element;
		if (unit <= 0)
			return {}; // no positive number: passed over, so that the enclosing unit applies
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
		if (rd.stack[rd.stack.size() - 2].element == e::collada)
			return begin_short_text(rd, kind);
		return {};
	case e::geometry:
		m.geometries.emplace_back();
		geometry(rd).id = text_attribute(atts, "id");
		geometry(rd).name = text_attribute(atts, "name");
		geometry(rd).number = m.geometries.size();
		geometry(rd).line = current_line(*rd.reader);
		return kind;
	case e::mesh:
	case e::convex_mesh:
		if (geometry(rd).has_mesh)
			return {};
		geometry(rd).has_mesh = true;
		return kind;
	case e::source:
	{
		geometry_record& g = geometry(rd);
		g.sources.emplace_back();
		g.sources.back().id = text_attribute(atts, "id");
		g.sources.back().line = current_line(*rd.reader);
		return kind;
	}
	case e::vertices:
	{
		geometry_record& g = geometry(rd);
		if (g.has_vertices)
			return {}; // a mesh has one
		g.has_vertices = true;
		g.vertices_id = text_attribute(atts, "id");
		return kind;
	}
	case e::primitive:
	{
		geometry_record& g = geometry(rd);
		g.primitives.emplace_back();
		primitive_record& prim = g.primitives.back();
		prim.kind = kind.primitive;
		prim.material = text_attribute(atts, "material");
		prim.count = count_of(atts, "count");
		prim.line = current_line(*rd.reader);
		return kind;
	}
	case e::float_array:
	{
		source_record& s = geometry(rd).sources.back();
		if (s.array >= 0)
			return {}; // a source's first array is its values
		m.arrays.emplace_back();
		array_record& a = m.arrays.back();
		a.id = text_attribute(atts, "id");
		a.count = count_of(atts, "count");
		a.line = current_line(*rd.reader);
		s.array = std::int32_t(m.arrays.size() - 1);
		begin_text(rd, a.text);
		return kind;
	}
	case e::technique_common:
		return kind;
	case e::accessor:
	{
		accessor_record& a = geometry(rd).sources.back().accessor;
		if (a.present)
			return {}; // a source's first accessor is its reading
		a = accessor_of(atts);
		return kind;
	}
	case e::param:
		add_param(geometry(rd).sources.back().accessor, atts);
		return kind;
	case e::vertex_input:
		geometry(rd).vertex_inputs.push_back(input_of(atts));
		return kind;
	case e::primitive_input:
		geometry(rd).primitives.back().inputs.push_back(input_of(atts));
		return kind;
	case e::vcount:
	{
		primitive_record& prim = geometry(rd).primitives.back();
		if (prim.vcount.present)
			return {}; // a polylist has one
		begin_text(rd, prim.vcount);
		return kind;
	}
	case e::p:
	case e::ph_p:
	case e::h:
	{
		primitive_record& prim = geometry(rd).primitives.back();
		list_role role = kind.element == e::p      ? list_role::p
		                 : kind.element == e::ph_p ? list_role::ph_p
		                                           : list_role::ph_hole;
		prim.lists.push_back({role, {}});
		begin_text(rd, prim.lists.back().text);
		return kind;
	}
	case e::ph:
		return kind;
	default:
		if (collada_kind scene = classify_scene(rd, name, parent, kind, atts); scene.element != e::other)
			return scene;
		break;
	}
	geometry_record* g = parent.element == e::geometry ? &geometry(rd) : nullptr;
	if (g && !g->has_mesh && g->not_mesh.empty() && kind.element != e::asset && kind.element != e::extra)
		g->not_mesh = name;
	return {};
}

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** atts)
{
	reading& rd = *static_cast<reading*>(data);
	note_event(*rd.reader);
	if (rd.text)
		spill_space(rd); // an element inside an array's text ends the token before it
	if (rd.short_depth != 0 && rd.short_text.size() < rd.short_cap)
		rd.short_text.push_back(' '); // and inside a short element's
	if (rd.stack.size() >= max_depth)
	{
		stop_xml(*rd.reader, "elements nested more than " + std::to_string(max_depth) + " deep");
		rd.stack.emplace_back(); // expat may still end the element it stopped in
		return;
	}
	std::string_view local = collada_name(name);
	collada_kind kind;
	if (rd.stack.empty())
	{
		std::string_view full(name);
		std::size_t space = full.rfind(' ');
		rd.model->root_name = std::string(full.substr(space + 1));
		if (space != std::string_view::npos)
			rd.model->root_namespace = std::string(full.substr(0, space));
		kind = collada_kind_of({collada_element::document}, local, atts);
		rd.model->root_is_collada = kind.element == collada_element::collada;
		if (!rd.model->root_is_collada)
		{
			stop_xml(*rd.reader, "not COLLADA");
			rd.stack.emplace_back();
			return;
		}
	}
	else if (!local.empty())
		kind = classify(rd, local, rd.stack.back(), atts);
	rd.stack.push_back(kind);
}

void XMLCALL on_end(void* data, const XML_Char*)
{
	reading& rd = *static_cast<reading*>(data);
	note_event(*rd.reader);
	if (rd.text && rd.stack.size() == rd.text_depth)
	{
		if (rd.text_spilled)
			rd.text->size = rd.model->spill_size - rd.text->offset;
		rd.text = nullptr;
	}
	if (rd.short_depth != 0 && rd.stack.size() == rd.short_depth)
		end_short_text(rd, rd.stack.back().element, rd.stack[rd.stack.size() - 2]);
	if (!rd.stack.empty())
	{
		if (rd.stack.back().element == collada_element::node)
			rd.open_nodes.pop_back();
		else if (rd.stack.back().element == collada_element::library_nodes)
			rd.node_library_unit = 0;
		else if (rd.stack.back().element == collada_element::library_visual_scenes)
			rd.scene_library_unit = 0;
		rd.stack.pop_back();
	}
}

// A space in the open array's spilled text, where markup inside it parts two tokens.
void spill_space(reading& rd)
{
	if (!rd.text_spilled)
		return;
	rd.after_space = true;
	if (std::fputc(' ', rd.model->spill) == EOF)
		stop_xml(*rd.reader, std::string("cannot write a temporary file: ") + std::strerror(errno));
	++rd.model->spill_size;
}

// Text that the XML reader passed over: the open array element's, as a range of the file.
void on_plain_text(void* data, const text_range& range)
{
	reading& rd = *static_cast<reading*>(data);
	if (!rd.text)
		return;
	*rd.text = range;
	rd.text = nullptr; // the end tag comes next
}

// Text that came through the parser, for an array element: copied to the spill file, its
// tokens counted, so that it is read later just as text in the document is.
void XMLCALL on_text(void* data, const XML_Char* s, int len)
{
	reading& rd = *static_cast<reading*>(data);
	note_event(*rd.reader);
	if (rd.short_depth != 0)
	{
		if (rd.stack.size() != rd.short_depth)
			return; // the text of an element inside it
		// blanks kept as one, so that indentation takes no room from the numbers
		for (int i = 0; i < len && rd.short_text.size() < rd.short_cap; ++i)
		{
			bool blank = s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r';
			if (!blank)
				rd.short_text.push_back(s[i]);
			else if (!rd.short_text.empty() && rd.short_text.back() != ' ')
				rd.short_text.push_back(' ');
		}
		return;
	}
	if (!rd.text)
		return;
	document_model& m = *rd.model;
	if (!rd.text_spilled)
	{
		if (!m.spill)
		{
			m.spill = std::tmpfile();
			if (!m.spill)
			{
				stop_xml(*rd.reader, std::string("cannot make a temporary file: ") + std::strerror(errno));
				return;
			}
		}
		rd.text_spilled = true;
		rd.after_space = true;
		rd.text->spilled = true;
		rd.text->offset = m.spill_size;
	}
	for (int i = 0; i < len; ++i)
	{
		bool space = s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r';
		rd.text->tokens += rd.after_space && !space;
		rd.after_space = space;
	}
	if (std::fwrite(s, 1, std::size_t(len), m.spill) != std::size_t(len))
		stop_xml(*rd.reader, std::string("cannot write a temporary file: ") + std::strerror(errno));
	m.spill_size += std::uint64_t(len);
}

} // namespace

collada_read_result read_collada(std::FILE* file, document_model& model)
{
	collada_read_result result;
	XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
	if (!parser)
	{
		result.status = xml_read_status::read_failed;
		result.message = "out of memory";
		return result;
	}
	xml_reader reader;
	reading rd;
	rd.reader = &reader;
	rd.model = &model;
	init_xml_reader(reader, parser, file);
	reader.user = &rd;
	reader.on_plain_text = on_plain_text;
	XML_SetUserData(parser, &rd);
	XML_SetElementHandler(parser, on_start, on_end);
	XML_SetCharacterDataHandler(parser, on_text);
	result.status = read_xml(reader);
	result.message = reader.message;
	result.line = reader.error_line;
	result.column = reader.error_column;
	XML_ParserFree(parser);
	return result;
}

} // namespace mirvek
