// COLLADA reading: the XML reader's events, the geometry library's start and end tags into records, number
// text into ranges.
#include "collada_reader.h"

#include "collada_grammar.h"
#include "collada_reading.h"
#include "collada_records.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace mirvek
{
namespace collada_reading_detail
{
namespace
{

void spill_space(reading& rd);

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
		if (collada_kind scene = classify_scene(rd, parent, kind, atts); scene.element != e::other)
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
} // namespace collada_reading_detail

using namespace collada_reading_detail;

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
