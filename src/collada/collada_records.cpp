// COLLADA records: accessors, params and inputs from their start tags' attributes.
#include "collada_records.h"

namespace mirvek
{

std::string text_attribute(const XML_Char** atts, const char* name)
{
	const XML_Char* value = attribute(atts, name);
	// A missing attribute and an empty one both come out as ""; a std::string can't be built from
	// a null pointer.
	return value ? value : "";
}

count_attribute count_of(const XML_Char** atts, const char* name)
{
	count_attribute c;
	const XML_Char* value = attribute(atts, name);
	if (!value)
		return c;
	c.present = true;
	std::string_view v(value);
	// XML Schema integers may have spaces around them and a leading '+'
	while (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '\n' || v.front() == '\r'))
		v.remove_prefix(1);
	while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\n' || v.back() == '\r'))
		v.remove_suffix(1);
	// Only one sign is dropped, so "++5" and "+ 5" fail the digit test below.
	if (!v.empty() && v.front() == '+')
		v.remove_prefix(1);
	// Nineteen digits reach at most 10^19 - 1, under 2^64, so the sum below can't overflow;
	// leading zeros count towards the limit. A return from here on leaves present set and valid
	// unset.
	if (v.empty() || v.size() > 19)
		return c;
	std::uint64_t n = 0;
	for (char ch : v)
	{
		if (ch < '0' || ch > '9')
			return c;
		n = n * 10 + std::uint64_t(ch - '0');
	}
	c.valid = true;
	c.value = n;
	return c;
}

accessor_record accessor_of(const XML_Char** atts)
{
	accessor_record a;
	a.present = true;
	a.source = text_attribute(atts, "source");
	a.count = count_of(atts, "count");
	a.offset = count_of(atts, "offset");
	a.stride = count_of(atts, "stride");
	a.count_text = text_attribute(atts, "count");
	a.offset_text = text_attribute(atts, "offset");
	a.stride_text = text_attribute(atts, "stride");
	return a;
}

void add_param(accessor_record& accessor, const XML_Char** atts)
{
	const XML_Char* name = attribute(atts, "name");
	// Bit i stands for param i; shifting a 64-bit value by 64 or more is undefined.
	if (accessor.params < 64 && name && name[0] != 0)
		accessor.named |= std::uint64_t(1) << accessor.params;
	if (accessor.params < param_names_kept)
	{
		if (name)
			accessor.param_names += name;
		// Added for a nameless param too, so that places stay aligned: "X", none, "Z" are kept as
		// "X\0\0Z\0".
		accessor.param_names += '\0';
	}
	// Stops at the maximum, as wrapping to 0 would mark and store names again from the first
	// place.
	if (accessor.params < ~std::uint32_t(0))
		++accessor.params;
}

// The view points into accessor.param_names, so a later add_param can invalidate it.
std::string_view param_name(const accessor_record& accessor, std::uint32_t i)
{
	std::string_view names = accessor.param_names;
	// Each step drops one name with its terminator; past the last, names is empty and so is the
	// result.
	for (; i > 0 && !names.empty(); --i)
		names.remove_prefix(names.find('\0') + 1);
	return names.substr(0, names.find('\0'));
}

input_record input_of(const XML_Char** atts)
{
	input_record input;
	const XML_Char* semantic = attribute(atts, "semantic");
	const XML_Char* source = attribute(atts, "source");
	input.has_semantic = semantic != nullptr;
	input.has_source = source != nullptr;
	input.semantic = semantic ? semantic : "";
	input.source = source ? source : "";
	input.offset = count_of(atts, "offset");
	input.offset_text = text_attribute(atts, "offset");
	input.set = count_of(atts, "set");
	return input;
}

} // namespace mirvek
