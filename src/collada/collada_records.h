// COLLADA records: the attributes of accessors, params and inputs into collada_model.h's records.
#pragma once

#include "collada_model.h"

#include <string>
#include <string_view>

namespace mirvek
{

// Takes a start tag's attributes as expat gives them and an attribute name; returns the
// attribute's value as written, "" when the tag has none.
std::string text_attribute(const XML_Char** atts, const char* name);

// Takes a start tag's attributes and the name of an attribute that holds a count or an
// offset; returns it as a count_attribute: present where the tag has it, valid and value
// where its text is an XML Schema non-negative integer (spaces around it and a leading '+'
// allowed) of at most 19 digits.
count_attribute count_of(const XML_Char** atts, const char* name);

// Takes an <accessor>'s attributes; returns its record, present, with its source, count,
// offset and stride (each also as written), and no params yet.
accessor_record accessor_of(const XML_Char** atts);

// Takes an accessor's record and the attributes of one of its <param>s, in document order;
// counts the param (up to 2^32 - 1), marks it named where it has a name that is not ""
// (among the first 64), and keeps its name where it is among the first param_names_kept.
void add_param(accessor_record& accessor, const XML_Char** atts);

// Takes an accessor's record and a param's place (from 0); returns that param's name as
// written, "" for a param without a name or one past the first param_names_kept.
std::string_view param_name(const accessor_record& accessor, std::uint32_t i);

// Takes an <input>'s attributes, of a <vertices> or of a primitive element; returns its
// record: semantic and source as written (and whether the tag has them), offset (also as
// written) and set.
input_record input_of(const XML_Char** atts);

} // namespace mirvek
