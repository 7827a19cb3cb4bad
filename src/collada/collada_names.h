// COLLADA names: the namespaces, the name and attribute lookups and the primitive elements, for XML readers.
#pragma once

#include <expat.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace mirvek
{

// The namespaces of COLLADA 1.4 and 1.5; a document may also use none.
constexpr std::string_view collada_14_namespace = "http://www.collada.org/2005/11/COLLADASchema";
constexpr std::string_view collada_15_namespace = "http://www.collada.org/2008/03/COLLADASchema";

// Takes an element name as expat gives it with namespace processing on ("URI local", the
// parser made with XML_ParserCreateNS(nullptr, ' ')); returns its local name when it has
// no namespace or one of COLLADA's, else "".
inline std::string_view collada_name(const XML_Char* name)
{
	std::string_view full(name);
	std::size_t space = full.rfind(' ');
	if (space == std::string_view::npos)
		return full;
	std::string_view uri = full.substr(0, space);
	if (uri != collada_14_namespace && uri != collada_15_namespace)
		return {};
	return full.substr(space + 1);
}

// Takes a start tag's attributes as expat gives them (name, value, ..., null); returns the
// value of the attribute called name, or nullptr when the tag has none.
inline const XML_Char* attribute(const XML_Char** atts, const char* name)
{
	for (; atts[0]; atts += 2)
		if (std::strcmp(atts[0], name) == 0)
			return atts[1];
	return nullptr;
}

// The elements of a mesh that hold its faces and lines (the primitive elements).
enum class primitive_kind : std::uint8_t
{
	triangles,
	polylist,
	polygons,
	tristrips,
	trifans,
	lines,
	linestrips,
};

// Takes a kind; returns the element's local name, without brackets ("triangles").
inline const char* primitive_name(primitive_kind kind)
{
	switch (kind)
	{
	case primitive_kind::triangles:
		return "triangles";
	case primitive_kind::polylist:
		return "polylist";
	case primitive_kind::polygons:
		return "polygons";
	case primitive_kind::tristrips:
		return "tristrips";
	case primitive_kind::trifans:
		return "trifans";
	case primitive_kind::lines:
		return "lines";
	case primitive_kind::linestrips:
		return "linestrips";
	}
	return "?";
}

// Takes a local name; returns true and sets kind when it names a primitive element.
inline bool primitive_of(std::string_view name, primitive_kind& kind)
{
	static constexpr primitive_kind kinds[] = {primitive_kind::triangles, primitive_kind::polylist,
	                                           primitive_kind::polygons,  primitive_kind::tristrips,
	                                           primitive_kind::trifans,   primitive_kind::lines,
	                                           primitive_kind::linestrips};
	for (primitive_kind k : kinds)
		if (name == primitive_name(k))
		{
			kind = k;
			return true;
		}
	return false;
}

// Takes a kind; returns whether its elements are lines (<lines>, <linestrips>), not faces.
inline bool primitive_is_lines(primitive_kind kind)
{
	return kind == primitive_kind::lines || kind == primitive_kind::linestrips;
}

} // namespace mirvek
