// XML conversion: each geometry's sources through their accessors, then its primitives' corners, from their
// ranges.
//
// The first reading (read_collada) leaves every number array where it lies; this second one
// streams those ranges through the token reader in the order the output needs them: a
// geometry's positions, its texture coordinates and normals, then the index lists of its
// primitives in document order. Nothing of the numbers is held but the positions of the
// corners of polygons with holes, which their triangulation needs.
#include "xml_conversion.h"

#include "collada/collada_reader.h"
#include "collada/polygon_triangulation.h"
#include "text_io/input_scanner.h"
#include "text_io/obj_writer.h"
#include "text_io/value_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mirvek
{
namespace
{

// The handlers that runs call for each token are inlined into the run's loop, or the loop's
// state goes through memory at every token.
#if defined(__GNUC__)
#define MIRVEK_INLINE_HANDLER __attribute__((always_inline))
#else
#define MIRVEK_INLINE_HANDLER
#endif

// Room for one token's output in a source's lines: a line start, the value, padding
// zeros and the line end.
constexpr std::size_t source_piece_room = max_piece_length + 4 + 4 * 9 + 1;
constexpr std::size_t source_run_room = max_run_tokens * source_piece_room;

// Room for one corner "v/t/n " and a line's start and end.
constexpr std::size_t corner_room = 3 * max_int32_length + 3 + 4;

// How a source's values become lines: what each slot of the stride does.
enum slot_action : std::uint8_t
{
	begin_line = 1, // the line's start ("v ") comes before this slot's value
	write_value = 2,
	end_line = 4, // padding zeros and the line end come after it
};

struct source_layout
{
	const text_range* text = nullptr;
	std::uint64_t offset = 0, stride = 1;
	std::uint64_t count = 0; // whole items the data holds, at most the accessor's count
	std::vector<std::uint8_t> actions;
	int pad = 0;         // zeros after the last component
	int first_named = 0; // the slot of the first component
};

// Where a geometry's texture or normal lines of one source begin among its lines of that kind.
struct written_source
{
	const source_record* source;
	std::uint64_t start = 0, count = 0;
};

struct corner
{
	std::uint32_t v = 0, t = 0, n = 0;
};

// A primitive's inputs as its corners are read: the slot of each index in a corner.
struct corner_layout
{
	std::uint64_t stride = 1;
	std::uint64_t v_slot = 0;
	std::int64_t t_slot = -1, n_slot = -1;             // -1: no such index in the corner
	bool t_from_vertex = false, n_from_vertex = false; // from <vertices>: the vertex index
	const written_source* t_source = nullptr;
	const written_source* n_source = nullptr;
};

struct conversion_run
{
	const document_model* model;
	std::FILE* document;
	const char* name;
	std::FILE* errors;
	xml_options options;
	obj_writer out;
	input_scanner list, counts; // an index list, and a polylist's vcount beside it
	bool failed = false;
	int read_error = 0;
	std::unordered_map<std::string_view, const source_record*> sources;
	std::unordered_map<std::string_view, std::int32_t> arrays;

	// of the geometry being written
	const geometry_record* g = nullptr;
	std::uint64_t vertex_lines = 0, texture_lines = 0, normal_lines = 0;
	// of the groups before it, for absolute indices
	std::uint64_t vertex_lines_before = 0, texture_lines_before = 0, normal_lines_before = 0;
	std::vector<written_source> textures, normals;
	std::vector<std::uint32_t> needed; // vertices whose positions a triangulation needs, sorted
	std::vector<point3> needed_points;
	std::vector<corner> face;
	std::vector<std::uint32_t> ring_sizes;
	std::vector<std::uint32_t> triangles;
	std::vector<point3> ring_points;
};

std::string quoted(std::string_view text)
{
	std::string q(1, '"');
	q.append(text);
	q.push_back('"');
	return q;
}

std::string geometry_label(const geometry_record& g)
{
	std::string label = "geometry ";
	if (!g.id.empty())
		label += quoted(g.id);
	else if (!g.name.empty())
		label += quoted(g.name);
	else
		label += std::to_string(g.number);
	return label + " (line " + std::to_string(g.line) + ")";
}

std::string primitive_label(const primitive_record& prim)
{
	std::string label = std::string("<") + primitive_name(prim.kind);
	if (!prim.material.empty())
		label += " material=" + quoted(prim.material);
	return label + "> at line " + std::to_string(prim.line);
}

// One line on standard error about what was not converted; the run ends with status 1.
void report(conversion_run& r, const std::string& what)
{
	r.failed = true;
	std::fprintf(r.errors, "mirvek_obj: %s: %s: %s\n", r.name, geometry_label(*r.g).c_str(), what.c_str());
}

// The id that a reference "#id" names; other_file is set for "file.dae#id".
std::string_view referenced_id(const std::string& ref, bool& other_file)
{
	other_file = false;
	std::size_t hash = ref.find('#');
	if (hash == std::string::npos)
		return ref; // a bare id, as some exporters write
	if (hash != 0)
		other_file = true;
	return std::string_view(ref).substr(hash + 1);
}

FILE* file_of(const conversion_run& r, const text_range& text)
{
	return text.spilled ? r.model->spill : r.document;
}

void start_range(conversion_run& r, input_scanner& in, const text_range& text)
{
	restart_scanner(in, file_of(r, text), text.offset, text.size);
}

void end_range(conversion_run& r, const input_scanner& in)
{
	if (in.read_error != 0 && r.read_error == 0)
		r.read_error = in.read_error;
}

// The source that a reference names, or nullptr with a report of why not.
const source_record* find_source(conversion_run& r, const std::string& ref, const std::string& what)
{
	bool other_file;
	std::string_view id = referenced_id(ref, other_file);
	if (other_file)
	{
		report(r, what + " refers to another file (" + ref + "), which is not read");
		return nullptr;
	}
	// the geometry's own sources first: ids are meant to be unique, but not always are
	for (const source_record& s : r.g->sources)
		if (s.id == id)
			return &s;
	auto found = r.sources.find(id);
	if (found == r.sources.end())
	{
		report(r, what + " names the source " + quoted(ref) + ", which the document does not hold");
		return nullptr;
	}
	return found->second;
}

// How a source's values make lines of min_components to max_components values; false, with a
// report, when they cannot.
bool layout_of(conversion_run& r, const source_record& s, int min_components, int max_components,
               source_layout& layout, const std::string& what)
{
	std::string label = what + " " + quoted(s.id);
	const accessor_record& a = s.accessor;
	if (!a.present)
	{
		report(r, label + " has no <accessor>");
		return false;
	}
	bool other_file;
	std::string_view array_id = referenced_id(a.source, other_file);
	if (other_file)
	{
		report(r, label + ": its accessor reads another file (" + a.source + "), which is not read");
		return false;
	}
	const array_record* array = nullptr;
	if (s.array >= 0 && r.model->arrays[std::size_t(s.array)].id == array_id)
		array = &r.model->arrays[std::size_t(s.array)];
	else if (auto found = r.arrays.find(array_id); found != r.arrays.end())
		array = &r.model->arrays[std::size_t(found->second)];
	if (!array)
	{
		report(r, label + ": its accessor reads " + quoted(a.source) +
		              ", which is no <float_array> of the document");
		return false;
	}
	for (const count_attribute* c : {&a.count, &a.offset, &a.stride})
		if (c->present && !c->valid)
		{
			report(r, label + ": its accessor has a count, offset or stride that is not a number");
			return false;
		}
	layout.text = &array->text;
	layout.offset = a.offset.value;
	layout.stride = a.stride.present ? a.stride.value : 1;
	std::uint64_t params = a.params;
	if (layout.stride < params || layout.stride == 0)
	{
		report(r, label + ": its accessor's stride " + std::to_string(layout.stride) + " is less than its " +
		              std::to_string(params) + " params");
		return false;
	}
	layout.actions.assign(std::size_t(layout.stride), 0);
	int named = 0;
	std::size_t last = 0;
	for (std::size_t i = 0; i < a.params && i < 64; ++i)
		if (((a.named >> i) & 1) != 0 && named < max_components)
		{
			if (named == 0)
				layout.first_named = int(i);
			layout.actions[i] |= write_value;
			last = i;
			++named;
		}
	if (named == 0)
	{
		report(r, label + ": its accessor names no values (no <param> with a name)");
		return false;
	}
	layout.actions[0] |= begin_line;
	layout.actions[last] |= end_line;
	layout.pad = named < min_components ? min_components - named : 0;

	std::uint64_t tokens = array->text.tokens;
	if (array->count.present && (!array->count.valid || array->count.value != tokens))
	{
		report(r, label + ": its <float_array>'s count " +
		              (array->count.valid ? std::to_string(array->count.value)
		                                  : std::string("is not a number, and it")) +
		              " says otherwise than the " + std::to_string(tokens) +
		              " values it holds; those are read");
	}
	std::uint64_t wanted = a.count.present ? a.count.value : 0;
	std::uint64_t held = 0;
	if (tokens > layout.offset + last)
		held = (tokens - layout.offset - last - 1) / layout.stride + 1;
	if (!a.count.present)
		wanted = held;
	layout.count = std::min(wanted, held);
	if (held < wanted)
		report(r, label + ": its accessor reads " + std::to_string(wanted) +
		              " items, but its array holds values for " + std::to_string(held) +
		              "; those are written");
	return true;
}

// Writes the items of a source as lines that begin with prefix; where capture is asked, the
// first three values of the vertices in r.needed go to r.needed_points. Returns the lines.
std::uint64_t write_source(conversion_run& r, const source_layout& layout, const char* prefix, bool capture)
{
	if (layout.count == 0)
		return 0;
	input_scanner& in = r.list;
	start_range(r, in, *layout.text);
	std::size_t prefix_size = std::strlen(prefix);
	std::uint64_t skip = layout.offset;
	std::uint64_t slot = 0, item = 0;
	const std::uint8_t* actions = layout.actions.data();
	std::uint64_t stride = layout.stride;
	std::uint64_t count = layout.count;
	char* p = nullptr;

	// The usual source: every slot a value, nothing before the first item, no padding.
	bool plain = skip == 0 && layout.pad == 0 && !capture;
	for (std::uint64_t i = 0; i < stride && plain; ++i)
		plain = (actions[i] & write_value) != 0;
	if (plain)
	{
		std::uint64_t values = count * stride;
		std::uint64_t seen = 0;
		auto handle = [&](token_view token) MIRVEK_INLINE_HANDLER
		{
			if (seen >= values)
				return;
			++seen;
			if (slot == 0)
				p = put_text(p, prefix, prefix_size);
			p = put_copy(in, token, p);
			if (++slot == stride)
			{
				*p++ = '\n';
				slot = 0;
			}
		};
		for (run_end end = run_end::more; end == run_end::more && seen < values && !r.out.failed;)
		{
			p = reserve_output(r.out, source_run_room);
			end = read_token_run(in, handle);
			commit_output(r.out, p);
		}
		end_range(r, in);
		return seen / stride;
	}

	std::size_t next_needed = 0;
	int component = 0;
	bool capturing = false;
	auto handle = [&](token_view token) MIRVEK_INLINE_HANDLER
	{
		if (skip > 0)
		{
			--skip;
			return;
		}
		if (item >= count)
			return;
		std::uint8_t action = actions[slot];
		if (action & begin_line)
		{
			p = put_text(p, prefix, prefix_size);
			if (capture)
			{
				while (next_needed < r.needed.size() && r.needed[next_needed] < item)
					++next_needed;
				capturing = next_needed < r.needed.size() && r.needed[next_needed] == item;
				component = 0;
			}
		}
		if (action & write_value)
		{
			p = put_copy(in, token, p);
			if (capturing && component < 3)
			{
				double value = read_decimal(in, token);
				point3& point = r.needed_points[next_needed];
				(component == 0 ? point.x : component == 1 ? point.y : point.z) = value;
				++component;
			}
		}
		if (action & end_line)
		{
			for (int i = 0; i < layout.pad; ++i)
				p = put_text(p, "0.000000 ", 9);
			*p++ = '\n';
		}
		if (++slot == stride)
		{
			slot = 0;
			++item;
		}
	};
	for (run_end end = run_end::more; end == run_end::more && item < count && !r.out.failed;)
	{
		p = reserve_output(r.out, source_run_room);
		end = read_token_run(in, handle);
		commit_output(r.out, p);
	}
	end_range(r, in);
	return item;
}

// The rest of an index token's bytes, read when it comes in pieces, and whether it is a
// plain decimal number.
bool index_of(input_scanner& in, token_view token, std::uint32_t& value)
{
	if (unsigned(token.data[0] - '0') >= 10)
		return false;
	value = read_index(in, token);
	return true;
}

// Reads the corners of one index list, handing each to take(corner), which returns false
// to stop. Returns false when an index was not a number (what holds its text).
template <typename corner_taker>
bool for_each_corner(conversion_run& r, const text_range& text, const corner_layout& layout,
                     corner_taker&& take, std::string& bad)
{
	input_scanner& in = r.list;
	start_range(r, in, text);
	std::uint64_t slot = 0;
	corner c;
	bool going = true, numbers = true;
	auto handle = [&](token_view token) MIRVEK_INLINE_HANDLER
	{
		if (!going)
			return;
		bool used = slot == layout.v_slot || std::int64_t(slot) == layout.t_slot ||
		            std::int64_t(slot) == layout.n_slot;
		if (used)
		{
			std::uint32_t value;
			if (!index_of(in, token, value))
			{
				bad.assign(reinterpret_cast<const char*>(token.data), std::min<std::size_t>(token.size, 40));
				going = numbers = false;
				return;
			}
			if (slot == layout.v_slot)
				c.v = value;
			if (std::int64_t(slot) == layout.t_slot)
				c.t = value;
			if (std::int64_t(slot) == layout.n_slot)
				c.n = value;
		}
		if (++slot == layout.stride)
		{
			slot = 0;
			if (layout.t_from_vertex)
				c.t = c.v;
			if (layout.n_from_vertex)
				c.n = c.v;
			going = take(c);
		}
	};
	for (run_end end = run_end::more; end == run_end::more && going && !r.out.failed;)
		end = read_token_run(in, handle);
	end_range(r, in);
	return numbers;
}

// What is wrong with a corner's indices, or "" when nothing is.
std::string corner_fault(const conversion_run& r, const corner_layout& layout, const corner& c)
{
	if (c.v >= r.vertex_lines)
		return "position index " + std::to_string(c.v) + " is past its " + std::to_string(r.vertex_lines) +
		       " positions";
	if (layout.t_source && c.t >= layout.t_source->count)
		return "texture coordinate index " + std::to_string(c.t) + " is past its " +
		       std::to_string(layout.t_source->count) + " texture coordinates";
	if (layout.n_source && c.n >= layout.n_source->count)
		return "normal index " + std::to_string(c.n) + " is past its " +
		       std::to_string(layout.n_source->count) + " normals";
	return {};
}

// The index as written: index + offset modulo 2^32, 32-bit as OBJ readers take them.
MIRVEK_INLINE_HANDLER inline char* put_index_at(char* p, std::uint64_t index, std::uint64_t offset)
{
	std::size_t n = format_int32(std::int32_t(std::uint32_t(index + offset)), p);
	return p + n;
}

// What is added to the index of an item of a source to write it: relative, start - lines
// counts the item back from the last line of its kind (the source's lines begin at start of
// the geometry's lines of that kind); absolute, 1 + before + start counts it from the
// output's first line of its kind, after the before lines of the groups ahead.
std::uint64_t offset_of(const conversion_run& r, std::uint64_t start, std::uint64_t lines,
                        std::uint64_t before)
{
	return r.options.absolute ? 1 + before + start : start - lines;
}

// One face, line or point line of the corners given, kind 'f', 'l' or 'p'.
void write_element(conversion_run& r, const corner_layout& layout, const corner* corners, std::size_t n,
                   char kind)
{
	char* p = reserve_output(r.out, 4);
	*p++ = kind;
	*p++ = ' ';
	commit_output(r.out, p);
	bool full = kind == 'f';
	for (std::size_t i = 0; i < n; ++i)
	{
		p = reserve_output(r.out, corner_room);
		const corner& c = corners[i];
		p = put_index_at(p, c.v, offset_of(r, 0, r.vertex_lines, r.vertex_lines_before));
		if (full && (layout.t_source || layout.n_source))
		{
			*p++ = '/';
			if (layout.t_source)
				p = put_index_at(
				    p, c.t, offset_of(r, layout.t_source->start, r.texture_lines, r.texture_lines_before));
			if (layout.n_source)
			{
				*p++ = '/';
				p = put_index_at(p, c.n,
				                 offset_of(r, layout.n_source->start, r.normal_lines, r.normal_lines_before));
			}
		}
		*p++ = ' ';
		commit_output(r.out, p);
	}
	write_line_break(r.out);
}

// A polygon's corners as an f line, or as an l or p line when it has two corners or one.
void write_polygon(conversion_run& r, const corner_layout& layout, const corner* corners, std::size_t n)
{
	if (n >= 3)
		write_element(r, layout, corners, n, 'f');
	else if (n > 0)
		write_element(r, layout, corners, n, n == 2 ? 'l' : 'p');
}

const point3& position_of(const conversion_run& r, std::uint32_t v)
{
	auto at = std::lower_bound(r.needed.begin(), r.needed.end(), v);
	return r.needed_points[std::size_t(at - r.needed.begin())];
}

// The polygon with holes gathered in r.face (its rings' sizes in r.ring_sizes), as triangles.
void write_holed_polygon(conversion_run& r, const corner_layout& layout, const std::string& label)
{
	r.ring_points.clear();
	for (const corner& c : r.face)
		r.ring_points.push_back(position_of(r, c.v));
	r.triangles.clear();
	triangulation_status status = triangulate_polygon(r.ring_points, r.ring_sizes, r.triangles);
	if (status != triangulation_status::ok)
	{
		// the outer ring as one face: its holes are lost, which is said
		report(r, label + ": a <ph> polygon of " + std::to_string(r.face.size()) +
		              " corners could not be triangulated around its holes; its outer ring is written whole");
		write_polygon(r, layout, r.face.data(), r.ring_sizes.empty() ? 0 : r.ring_sizes[0]);
		return;
	}
	corner tri[3];
	for (std::size_t i = 0; i + 2 < r.triangles.size(); i += 3)
	{
		for (int k = 0; k < 3; ++k)
			tri[k] = r.face[r.triangles[i + std::size_t(k)]];
		write_element(r, layout, tri, 3, 'f');
	}
}

std::string ordinal(std::uint64_t n)
{
	std::string s = std::to_string(n);
	std::uint64_t tens = n % 100;
	const char* suffix = (tens >= 11 && tens <= 13) ? "th"
	                     : n % 10 == 1              ? "st"
	                     : n % 10 == 2              ? "nd"
	                     : n % 10 == 3              ? "rd"
	                                                : "th";
	return s + suffix;
}

// Keeps the start of a token that should have been an index, for the message.
[[gnu::noinline]] void not_a_number(token_view token, std::string& bad)
{
	bad.assign(reinterpret_cast<const char*>(token.data), std::min<std::size_t>(token.size, 40));
}

// Triangles (per 3) or lines (per 2): each written as its corners come, straight into
// room reserved for the whole item, and committed once it is whole; an item with a corner
// at fault is left uncommitted, so nothing of it is written. Returns the corners of an
// item left unfinished at the end.
std::size_t write_fixed_faces(conversion_run& r, const primitive_record& prim, const corner_layout& layout,
                              std::size_t per, std::uint64_t& items, std::uint64_t& corners_read,
                              std::string& bad, std::string& fault)
{
	input_scanner& in = r.list;
	const std::uint64_t vertices = r.vertex_lines;
	const bool full = per == 3;
	const written_source* ts = full ? layout.t_source : nullptr;
	const written_source* ns = full ? layout.n_source : nullptr;
	const std::uint64_t t_count = ts ? ts->count : 0, n_count = ns ? ns->count : 0;
	const std::uint64_t v_offset = offset_of(r, 0, vertices, r.vertex_lines_before);
	const std::uint64_t t_offset = ts ? offset_of(r, ts->start, r.texture_lines, r.texture_lines_before) : 0;
	const std::uint64_t n_offset = ns ? offset_of(r, ns->start, r.normal_lines, r.normal_lines_before) : 0;
	// what each slot of a corner holds: bit 0 the position index, bit 1 the texture, bit 2 the normal
	std::uint8_t codes[64] = {};
	const std::uint64_t stride = layout.stride;
	std::vector<std::uint8_t> wide_codes;
	std::uint8_t* code_of = codes;
	if (stride > sizeof codes)
	{
		wide_codes.assign(std::size_t(stride), 0);
		code_of = wide_codes.data();
	}
	code_of[layout.v_slot] |= 1;
	if (ts && !layout.t_from_vertex)
		code_of[layout.t_slot] |= 2;
	if (ns && !layout.n_from_vertex)
		code_of[layout.n_slot] |= 4;
	const char kind = full ? 'f' : 'l';
	corner c;
	std::uint64_t slot = 0;
	std::size_t in_item = 0;
	bool going = true;
	char* p = nullptr;
	// The usual corner: the three indices at slots 0, 1 and 2 in some order, one each.
	const bool three = stride == 3 && code_of[0] != 0 && code_of[1] != 0 && code_of[2] != 0 &&
	                   (code_of[0] | code_of[1] | code_of[2]) == 7 && !layout.t_from_vertex &&
	                   !layout.n_from_vertex;
	const std::uint64_t slot_of_v = layout.v_slot;
	const std::uint64_t slot_of_t = three ? std::uint64_t(layout.t_slot) : 0;
	const std::uint64_t slot_of_n = three ? std::uint64_t(layout.n_slot) : 0;
	std::uint32_t held[3] = {0, 0, 0};
	// counted here and handed back at the end: the caller's counters are in memory, which
	// every byte the loop writes might alias
	std::uint64_t items_here = 0, corners_here = 0;
	auto handle = [&](token_view token) MIRVEK_INLINE_HANDLER
	{
		if (!going)
			return;
		if (three)
		{
			// every slot an index: read each as it comes, place them once the corner is whole
			if (unsigned(token.data[0] - '0') >= 10)
			{
				not_a_number(token, bad);
				going = false;
				return;
			}
			held[slot] = read_index(in, token);
			if (++slot < 3)
				return;
			c.v = held[slot_of_v];
			c.t = held[slot_of_t];
			c.n = held[slot_of_n];
		}
		else if (std::uint8_t code = code_of[slot])
		{
			if (unsigned(token.data[0] - '0') >= 10)
			{
				not_a_number(token, bad);
				going = false;
				return;
			}
			std::uint32_t value = read_index(in, token);
			if (code & 1)
				c.v = value;
			if (code & 2)
				c.t = value;
			if (code & 4)
				c.n = value;
		}
		if (!three && ++slot < stride)
			return;
		slot = 0;
		++corners_here;
		if (layout.t_from_vertex)
			c.t = c.v;
		if (layout.n_from_vertex)
			c.n = c.v;
		if (c.v >= vertices || (ts && c.t >= t_count) || (ns && c.n >= n_count))
		{
			fault = corner_fault(r, layout, c);
			going = false;
			return;
		}
		if (in_item == 0)
		{
			p = reserve_output(r.out, 3 * corner_room + 4);
			*p++ = kind;
			*p++ = ' ';
		}
		p = put_index_at(p, c.v, v_offset);
		if (ts || ns)
		{
			*p++ = '/';
			if (ts)
				p = put_index_at(p, c.t, t_offset);
			if (ns)
			{
				*p++ = '/';
				p = put_index_at(p, c.n, n_offset);
			}
		}
		*p++ = ' ';
		if (++in_item == per)
		{
			*p++ = '\n';
			commit_output(r.out, p);
			in_item = 0;
			++items_here;
		}
	};
	for (const index_list& list : prim.lists)
	{
		if (list.role != list_role::p)
			continue;
		start_range(r, in, list.text);
		for (run_end end = run_end::more; end == run_end::more && going && !r.out.failed;)
			end = read_token_run(in, handle);
		end_range(r, in);
		if (!going)
			break;
	}
	items += items_here;
	corners_read += corners_here;
	return going ? in_item : 0;
}

// Writes one primitive's faces, lines or points.
void write_primitive(conversion_run& r, const primitive_record& prim, const corner_layout& layout)
{
	std::string label = "its " + primitive_label(prim);
	std::string bad;
	std::string fault;
	std::uint64_t items = 0; // faces, lines, strips or fans written
	std::uint64_t corners_read = 0;
	bool stopped = false;

	auto check = [&](const corner& c)
	{
		fault = corner_fault(r, layout, c);
		if (fault.empty())
			return true;
		stopped = true;
		return false;
	};
	auto stop_note = [&](const std::string& what)
	{ report(r, label + ": " + what + "; what comes after it is left out"); };

	switch (prim.kind)
	{
	case primitive_kind::triangles:
	case primitive_kind::lines:
	{
		std::size_t per = prim.kind == primitive_kind::triangles ? 3 : 2;
		std::size_t have = write_fixed_faces(r, prim, layout, per, items, corners_read, bad, fault);
		stopped = !bad.empty() || !fault.empty();
		if (!bad.empty())
			stop_note("the index " + quoted(bad) + " of its " + ordinal(items + 1) + " " +
			          (per == 3 ? "triangle" : "line") + " is not a number");
		else if (!fault.empty())
			stop_note("the " + ordinal(items + 1) + (per == 3 ? " triangle's " : " line's ") + fault);
		else if (prim.count.valid && prim.count.value != items)
			report(r, label + ": its count says " + std::to_string(prim.count.value) +
			              " but its indices make " + std::to_string(items) +
			              (have != 0 ? " and a part" : "") + "; those are written");
		break;
	}
	case primitive_kind::polylist:
	{
		if (!prim.vcount.present && !prim.lists.empty())
		{
			report(r, label + " has no <vcount>; it is left out");
			return;
		}
		if (prim.lists.empty())
			break;
		start_range(r, r.counts, prim.vcount);
		std::uint64_t want = 0; // corners of the face being read
		bool counts_done = false;
		std::string bad_count;
		auto next_face = [&]()
		{
			for (;;)
			{
				token_view token;
				if (read_token(r.counts, token) != scan_result::token_read)
				{
					counts_done = true;
					return;
				}
				std::uint32_t n;
				if (!index_of(r.counts, token, n))
				{
					bad_count.assign(reinterpret_cast<const char*>(token.data),
					                 std::min<std::size_t>(token.size, 40));
					counts_done = true;
					return;
				}
				if (n > 0)
				{
					want = n;
					return;
				}
				++items; // a face of no corners writes nothing
			}
		};
		next_face();
		r.face.clear();
		for (const index_list& list : prim.lists)
		{
			if (counts_done || stopped)
				break;
			if (!for_each_corner(
			        r, list.text, layout,
			        [&](const corner& c)
			        {
				        ++corners_read;
				        if (!check(c))
					        return false;
				        r.face.push_back(c);
				        if (r.face.size() == want)
				        {
					        write_polygon(r, layout, r.face.data(), r.face.size());
					        r.face.clear();
					        ++items;
					        next_face();
					        if (counts_done)
						        return false;
				        }
				        return true;
			        },
			        bad))
				stopped = true;
			break; // a polylist has one <p>
		}
		end_range(r, r.counts);
		if (!bad.empty())
			stop_note("the index " + quoted(bad) + " of its " + ordinal(items + 1) +
			          " polygon is not a number");
		else if (!bad_count.empty())
			stop_note("its <vcount> holds " + quoted(bad_count) + ", which is not a count");
		else if (!fault.empty())
			stop_note("the " + ordinal(items + 1) + " polygon's " + fault);
		else if (!r.face.empty() || !counts_done)
			report(r, label + ": its <p> ends inside its " + ordinal(items + 1) +
			              " polygon, before <vcount> does; the whole polygons before it are written");
		else if (corners_read * layout.stride < prim.lists.front().text.tokens)
			report(r,
			       label + ": its <p> holds more indices than <vcount> counts; those past it are left out");
		else if (prim.count.valid && prim.count.value != items)
			report(r, label + ": its count says " + std::to_string(prim.count.value) +
			              " but its <vcount> counts " + std::to_string(items) +
			              " polygons; those are written");
		break;
	}
	case primitive_kind::polygons:
	case primitive_kind::tristrips:
	case primitive_kind::trifans:
	case primitive_kind::linestrips:
	{
		// one item a list; a <ph>'s <p> and <h>s together make one
		bool holed = false;
		auto flush_holed = [&]()
		{
			if (holed)
				write_holed_polygon(r, layout, label);
			holed = false;
			++items;
		};
		for (std::size_t li = 0; li < prim.lists.size() && !stopped; ++li)
		{
			const index_list& list = prim.lists[li];
			if (holed && list.role != list_role::ph_hole)
				flush_holed();
			if (list.role == list_role::p || list.role == list_role::ph_p)
			{
				r.face.clear();
				r.ring_sizes.clear();
			}
			std::size_t before = r.face.size();
			std::uint64_t k = 0;
			corner first, prev2, prev1;
			corner tri[3];
			bool ok = for_each_corner(
			    r, list.text, layout,
			    [&](const corner& c)
			    {
				    ++corners_read;
				    if (!check(c))
					    return false;
				    if (prim.kind == primitive_kind::tristrips || prim.kind == primitive_kind::trifans)
				    {
					    // strip triangle k: (k, k+1, k+2), its first two swapped for odd k to keep the
					    // winding; fan triangle k: (0, k+1, k+2)
					    if (k == 0)
						    first = c;
					    if (k >= 2)
					    {
						    if (prim.kind == primitive_kind::trifans)
							    tri[0] = first, tri[1] = prev1, tri[2] = c;
						    else if ((k & 1) == 0)
							    tri[0] = prev2, tri[1] = prev1, tri[2] = c;
						    else
							    tri[0] = prev1, tri[1] = prev2, tri[2] = c;
						    write_element(r, layout, tri, 3, 'f');
					    }
					    prev2 = prev1;
					    prev1 = c;
					    ++k;
				    }
				    else
					    r.face.push_back(c);
				    return true;
			    },
			    bad);
			if (!ok)
				stopped = true;
			if (stopped)
				break;
			if (list.role == list_role::ph_p || list.role == list_role::ph_hole)
			{
				r.ring_sizes.push_back(std::uint32_t(r.face.size() - before));
				holed = true;
				continue;
			}
			if (prim.kind == primitive_kind::polygons)
				write_polygon(r, layout, r.face.data(), r.face.size());
			else if (prim.kind == primitive_kind::linestrips && r.face.size() >= 2)
				write_element(r, layout, r.face.data(), r.face.size(), 'l');
			++items;
		}
		if (holed && !stopped)
			flush_holed();
		const char* what = prim.kind == primitive_kind::polygons    ? "polygon"
		                   : prim.kind == primitive_kind::tristrips ? "strip"
		                   : prim.kind == primitive_kind::trifans   ? "fan"
		                                                            : "line strip";
		if (!bad.empty())
			stop_note("the index " + quoted(bad) + " of its " + ordinal(items + 1) + " " + what +
			          " is not a number");
		else if (!fault.empty())
			stop_note("the " + ordinal(items + 1) + " " + what + "'s " + fault);
		else if (prim.count.valid && prim.count.value != items)
			report(r, label + ": its count says " + std::to_string(prim.count.value) + " but it holds " +
			              std::to_string(items) + "; those are written");
		break;
	}
	}
	if (!stopped && prim.kind != primitive_kind::polylist)
	{
		std::uint64_t tokens = 0;
		for (const index_list& list : prim.lists)
			tokens += list.text.tokens;
		if (tokens % layout.stride != 0 && bad.empty())
			report(r, label + ": its indices do not make whole corners of " + std::to_string(layout.stride) +
			              "; the last " + std::to_string(tokens % layout.stride) + " are left out");
	}
}

// The inputs of a primitive as its corners are read, and the texture and normal sources it
// uses; false, with a report, when it cannot be converted at all.
bool corner_layout_of(conversion_run& r, const primitive_record& prim, corner_layout& layout,
                      const source_record*& texture, const source_record*& normal, bool& texture_from_vertex,
                      bool& normal_from_vertex)
{
	std::string label = "its " + primitive_label(prim);
	std::uint64_t stride = 0;
	bool has_vertex = false;
	std::uint64_t best_set = ~std::uint64_t(0);
	const input_record* tex_input = nullptr;
	const input_record* normal_input = nullptr;
	for (const input_record& input : prim.inputs)
	{
		if (!input.offset.valid)
		{
			report(r, label + ": its <input semantic=" + quoted(input.semantic) + "> has " +
			              (input.offset.present ? "an offset that is not a number" : "no offset") +
			              "; the element is left out");
			return false;
		}
		if (input.offset.value > 1000000)
		{
			report(r, label + ": an input offset of " + std::to_string(input.offset.value) +
			              " is past any index list");
			return false;
		}
		stride = std::max(stride, input.offset.value + 1);
		if (input.semantic == "VERTEX" && !has_vertex)
		{
			has_vertex = true;
			layout.v_slot = input.offset.value;
			bool other_file;
			std::string_view id = referenced_id(input.source, other_file);
			if (other_file || id != r.g->vertices_id)
			{
				report(r, label + ": its VERTEX input names " + quoted(input.source) +
				              ", not the mesh's <vertices id=" + quoted(r.g->vertices_id) +
				              ">; the element is left out");
				return false;
			}
		}
		else if (input.semantic == "NORMAL" && !normal_input)
			normal_input = &input;
		else if (input.semantic == "TEXCOORD")
		{
			std::uint64_t set = input.set.valid ? input.set.value : 0;
			if (!tex_input || set < best_set)
			{
				tex_input = &input;
				best_set = set;
			}
		}
	}
	if (!has_vertex)
	{
		if (!prim.lists.empty())
			report(r, label + " has no VERTEX input; the element is left out");
		return false;
	}
	layout.stride = stride;
	texture = normal = nullptr;
	texture_from_vertex = normal_from_vertex = false;
	if (prim.kind == primitive_kind::lines || prim.kind == primitive_kind::linestrips)
		return true; // l lines are written with positions alone
	if (r.options.texcoords && tex_input)
	{
		texture = find_source(r, tex_input->source, label + ": its TEXCOORD input");
		if (texture)
			layout.t_slot = std::int64_t(tex_input->offset.value);
	}
	if (r.options.normals && normal_input)
	{
		normal = find_source(r, normal_input->source, label + ": its NORMAL input");
		if (normal)
			layout.n_slot = std::int64_t(normal_input->offset.value);
	}
	// inputs of <vertices> beside POSITION apply where the primitive has none of its own
	const input_record* vertex_texture = nullptr;
	const input_record* vertex_normal = nullptr;
	for (const input_record& input : r.g->vertex_inputs)
	{
		std::uint64_t set = input.set.valid ? input.set.value : 0;
		if (input.semantic == "NORMAL" && !vertex_normal)
			vertex_normal = &input;
		if (input.semantic == "TEXCOORD" &&
		    (!vertex_texture || set < (vertex_texture->set.valid ? vertex_texture->set.value : 0)))
			vertex_texture = &input;
	}
	if (r.options.texcoords && !tex_input && vertex_texture)
	{
		texture = find_source(r, vertex_texture->source, "its <vertices>' TEXCOORD input");
		texture_from_vertex = texture != nullptr;
	}
	if (r.options.normals && !normal_input && vertex_normal)
	{
		normal = find_source(r, vertex_normal->source, "its <vertices>' NORMAL input");
		normal_from_vertex = normal != nullptr;
	}
	return true;
}

// The lines of a texture or normal source, written once per geometry; nullptr when it has none.
const written_source* written(conversion_run& r, std::vector<written_source>& list, const source_record* s,
                              const char* prefix, int min_components, int max_components,
                              std::uint64_t& lines, const std::string& what)
{
	if (!s)
		return nullptr;
	for (const written_source& w : list)
		if (w.source == s)
			return w.count > 0 ? &w : nullptr;
	written_source w{s, lines, 0};
	source_layout layout;
	if (layout_of(r, *s, min_components, max_components, layout, what))
		w.count = write_source(r, layout, prefix, false);
	lines += w.count;
	list.push_back(w);
	return w.count > 0 ? &list.back() : nullptr;
}

std::string group_name(const geometry_record& g)
{
	std::string name = !g.name.empty() ? g.name
	                   : !g.id.empty() ? g.id
	                                   : "geometry" + std::to_string(g.number);
	for (char& c : name)
		if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
			c = '_';
	return name;
}

void write_geometry(conversion_run& r, const geometry_record& g)
{
	r.g = &g;
	if (!g.has_mesh)
		return; // a <spline>, <brep> or nothing at all: no faces to write
	const input_record* position = nullptr;
	for (const input_record& input : g.vertex_inputs)
		if (input.semantic == "POSITION")
		{
			position = &input;
			break;
		}
	if (!position)
	{
		if (!g.primitives.empty() || !g.sources.empty())
			report(r, g.has_vertices ? "its <vertices> has no POSITION input; nothing of it is written"
			                         : "its mesh has no <vertices>; nothing of it is written");
		return;
	}
	const source_record* positions = find_source(r, position->source, "its POSITION input");
	source_layout position_layout;
	if (!positions || !layout_of(r, *positions, 3, 4, position_layout, "its position source"))
		return;

	// the positions that the triangulation of polygons with holes needs, found first
	r.needed.clear();
	std::vector<corner_layout> layouts(g.primitives.size());
	std::vector<bool> usable(g.primitives.size());
	std::vector<const source_record*> texture_of(g.primitives.size()), normal_of(g.primitives.size());
	std::vector<std::pair<bool, bool>> from_vertex(g.primitives.size());
	for (std::size_t i = 0; i < g.primitives.size(); ++i)
	{
		const primitive_record& prim = g.primitives[i];
		usable[i] = corner_layout_of(r, prim, layouts[i], texture_of[i], normal_of[i], from_vertex[i].first,
		                             from_vertex[i].second);
		if (!usable[i] || prim.kind != primitive_kind::polygons)
			continue;
		std::string bad;
		for (const index_list& list : prim.lists)
			if (list.role != list_role::p)
				for_each_corner(
				    r, list.text, layouts[i],
				    [&](const corner& c)
				    {
					    r.needed.push_back(c.v);
					    return true;
				    },
				    bad);
	}
	std::sort(r.needed.begin(), r.needed.end());
	r.needed.erase(std::unique(r.needed.begin(), r.needed.end()), r.needed.end());
	r.needed_points.assign(r.needed.size(), point3{0, 0, 0});

	std::string name = group_name(g);
	write_text(r.out, "g ", 2);
	write_name(r.out, reinterpret_cast<const unsigned char*>(name.data()), name.size());
	write_line_break(r.out);
	r.vertex_lines = write_source(r, position_layout, "v ", !r.needed.empty());

	r.textures.clear();
	r.normals.clear();
	r.texture_lines = r.normal_lines = 0;
	r.textures.reserve(g.primitives.size());
	r.normals.reserve(g.primitives.size());
	for (std::size_t i = 0; i < g.primitives.size(); ++i)
		if (usable[i])
			layouts[i].t_source = written(r, r.textures, texture_of[i], "vt ", 2, 3, r.texture_lines,
			                              "its texture coordinate source");
	for (std::size_t i = 0; i < g.primitives.size(); ++i)
		if (usable[i])
			layouts[i].n_source =
			    written(r, r.normals, normal_of[i], "vn ", 3, 3, r.normal_lines, "its normal source");
	for (std::size_t i = 0; i < g.primitives.size(); ++i)
	{
		if (!usable[i])
			continue;
		corner_layout& layout = layouts[i];
		if (!layout.t_source)
			layout.t_slot = -1, layout.t_from_vertex = false;
		else
			layout.t_from_vertex = from_vertex[i].first;
		if (!layout.n_source)
			layout.n_slot = -1, layout.n_from_vertex = false;
		else
			layout.n_from_vertex = from_vertex[i].second;
		write_primitive(r, g.primitives[i], layout);
		if (r.out.failed)
			return;
	}
}

// The reason a document that expat could not read is no COLLADA document, from its first bytes.
std::string not_collada_reason(std::FILE* file)
{
	unsigned char head[4] = {0, 0, 0, 0};
	std::fseek(file, 0, SEEK_SET);
	std::size_t n = std::fread(head, 1, 4, file);
	if (n == 0)
		return "it is empty";
	if (n >= 2 && head[0] == 0x1f && head[1] == 0x8b)
		return "it is gzip data: gunzip -c it first";
	if (n >= 4 && head[0] == 'P' && head[1] == 'K' && head[2] == 3 && head[3] == 4)
		return "it is a zip archive: unzip it first";
	return "";
}

} // namespace

int convert_xml_document(std::FILE* file, const char* name, const xml_options& options, std::FILE* output,
                         std::FILE* errors)
{
	document_model model;
	collada_read_result read = read_collada(file, model);
	if (read.status != xml_read_status::done)
	{
		if (model.spill)
			std::fclose(model.spill);
		if (read.status == xml_read_status::stopped && !model.root_name.empty() && !model.root_is_collada)
		{
			if (model.root_namespace.empty())
				std::fprintf(errors, "mirvek_obj: %s is not a COLLADA document (its root element is <%s>)\n",
				             name, model.root_name.c_str());
			else
				std::fprintf(
				    errors,
				    "mirvek_obj: %s is not a COLLADA document (its root element is <%s> in the namespace "
				    "\"%s\", not COLLADA's)\n",
				    name, model.root_name.c_str(), model.root_namespace.c_str());
		}
		else if (read.status == xml_read_status::not_well_formed && model.root_name.empty())
		{
			std::string reason = not_collada_reason(file);
			std::fprintf(
			    errors, "mirvek_obj: %s is not a COLLADA document: %s (line %llu, column %llu: %s)\n", name,
			    reason.empty() ? "it is not XML" : reason.c_str(), static_cast<unsigned long long>(read.line),
			    static_cast<unsigned long long>(read.column), read.message.c_str());
		}
		else if (read.status == xml_read_status::not_well_formed)
			std::fprintf(
			    errors, "mirvek_obj: %s: line %llu, column %llu: %s (not well-formed XML; nothing written)\n",
			    name, static_cast<unsigned long long>(read.line),
			    static_cast<unsigned long long>(read.column), read.message.c_str());
		else if (read.status == xml_read_status::read_failed)
			std::fprintf(errors, "mirvek_obj: cannot read %s: %s\n", name, read.message.c_str());
		else
			std::fprintf(errors, "mirvek_obj: %s: %s; nothing written\n", name, read.message.c_str());
		return 1;
	}
	if (!model.root_is_collada)
	{
		std::fprintf(errors, "mirvek_obj: %s is not a COLLADA document: it has no root element\n", name);
		return 1;
	}

	conversion_run r;
	r.model = &model;
	r.document = file;
	r.name = name;
	r.errors = errors;
	r.options = options;
	init_writer(r.out, output);
	init_scanner(r.list, file);
	init_scanner(r.counts, file, std::size_t(64) * 1024);
	for (const geometry_record& g : model.geometries)
		for (const source_record& s : g.sources)
			if (!s.id.empty())
				r.sources.emplace(s.id, &s);
	for (std::size_t i = 0; i < model.arrays.size(); ++i)
		if (!model.arrays[i].id.empty())
			r.arrays.emplace(model.arrays[i].id, std::int32_t(i));

	for (const geometry_record& g : model.geometries)
	{
		r.vertex_lines = r.texture_lines = r.normal_lines = 0;
		write_geometry(r, g);
		r.vertex_lines_before += r.vertex_lines;
		r.texture_lines_before += r.texture_lines;
		r.normal_lines_before += r.normal_lines;
		if (r.out.failed || r.read_error != 0)
			break;
	}
	flush_writer(r.out);
	if (model.spill)
		std::fclose(model.spill);
	if (r.out.failed)
	{
		std::fprintf(errors, "mirvek_obj: cannot write output: %s\n", std::strerror(r.out.write_error));
		return 1;
	}
	if (r.read_error != 0)
	{
		std::fprintf(errors, "mirvek_obj: cannot read %s: %s\n", name, std::strerror(r.read_error));
		return 1;
	}
	return r.failed ? 1 : 0;
}

} // namespace mirvek
