// COLLADA reading, its parts: the state of the first reading and what the geometry and scene handlers share.
//
// collada_reader.cpp takes the XML reader's events and the geometry library's elements;
// scene_records.cpp the scene's: visual scenes, nodes, controllers, materials, effects and
// images.
#pragma once

#include "collada_grammar.h"
#include "collada_model.h"

#include <string>
#include <string_view>
#include <vector>

namespace mirvek
{
namespace collada_reading_detail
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
	std::string short_text;      // the open short element's text
	std::size_t short_depth = 0; // its depth, 0 when none is open
	std::size_t short_cap = 0;   // the most of it kept
	std::vector<std::int32_t> open_nodes;
	double node_library_unit = 0, scene_library_unit = 0;
};

inline geometry_record& geometry(reading& rd)
{
	return rd.model->geometries.back();
}

// Opens the text of an array element: asked as a range, else spilled as it comes.
inline void begin_text(reading& rd, text_range& range)
{
	range = text_range{};
	range.present = true;
	rd.text = &range;
	rd.text_depth = rd.stack.size() + 1;
	rd.text_spilled = false;
	want_plain_content(*rd.reader);
}

// Opens the text of a short element, kept in rd.short_text until its end tag.
inline collada_kind begin_short_text(reading& rd, collada_kind kind)
{
	rd.short_text.clear();
	rd.short_depth = rd.stack.size() + 1;
	rd.short_cap = kind.element == collada_element::idref_array ? max_target_text : max_short_text;
	return kind;
}

node_record& open_node(reading& rd);

// Takes a start tag of the scene's (its kind by the grammar); returns the kind the element is
// open with, other for one whose content is not read.
collada_kind classify_scene(reading& rd, collada_kind parent, collada_kind kind, const XML_Char** atts);

// Takes the end of a short element (begin_short_text): its text into the record it belongs to.
void end_short_text(reading& rd, collada_element element, collada_kind parent);

} // namespace collada_reading_detail
} // namespace mirvek
