// Face lines: the corners of every kind of primitive, as f, l and p lines with relative or absolute indices.
#include "conversion_run.h"

#include "collada/primitive_decoding.h"
#include "corner_indices.h"

#include <algorithm>
#include <cstring>

namespace mirvek
{
namespace xml_conversion_detail
{

// Whether the token is an index, decimal digits alone (leading zeros allowed) of a value
// below 2^32, and its value; the rest of a token that comes in pieces is read. When it is
// not, bad gets the start of its text, for the message.
bool index_of(input_scanner& in, token_view token, std::uint32_t& value, std::string& bad)
{
	auto text_of = [](token_view t)
	{ return std::string(reinterpret_cast<const char*>(t.data), std::min<std::size_t>(t.size, 40)); };
	std::uint64_t v = 0;
	bool digits = true;
	auto take = [&](token_view piece)
	{
		for (std::size_t i = 0; i < piece.size && digits; ++i)
		{
			unsigned d = unsigned(piece.data[i] - '0');
			digits = d < 10;
			v = std::min<std::uint64_t>(v * 10 + d, std::uint64_t(1) << 32); // past 2^32 - 1 it stays past
		}
	};
	take(token);
	if (token.in_pieces)
	{
		std::string start = text_of(token); // before a piece is read, which may move the block
		for (token_view piece; digits && read_token_more(in, piece);)
			take(piece);
		if (!digits || v >> 32 != 0)
			bad = std::move(start);
	}
	else if (!digits || v >> 32 != 0)
		bad = text_of(token);
	value = std::uint32_t(v);
	return digits && v >> 32 == 0;
}

// What a token that is not an index is said to be.
constexpr const char* not_an_index = " is not an index (a whole number from 0 to 4294967295)";

// Reads the corners of one index list, handing each to take(corner), which returns false
// to stop. Returns false when a token was not an index (bad holds its text).
template <typename corner_taker>
bool for_each_corner(conversion_run& r, const text_range& text, const corner_layout& layout,
                     corner_taker&& take, std::string& bad)
{
	input_scanner& in = r.list;
	start_range(r, in, text);
	std::uint64_t slot = 0;
	corner c;
	bool going = true, numbers = true;
	auto handle = [&](token_view token) MIRVEK_ALWAYS_INLINE
	{
		if (!going)
			return;
		bool used = slot == layout.v_slot || std::int64_t(slot) == layout.t_slot ||
		            std::int64_t(slot) == layout.n_slot;
		if (used)
		{
			std::uint32_t value;
			if (!index_of(in, token, value, bad))
			{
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
	bool reversed = full && r.place && r.place->mirrored;
	for (std::size_t i = 0; i < n; ++i)
	{
		p = reserve_output(r.out, corner_room);
		const corner& c = corners[reversed ? n - 1 - i : i];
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

// Adds to r.needed the vertices of the primitive's polygons with holes.
void note_hole_corners(conversion_run& r, const primitive_record& prim, const corner_layout& layout)
{
	std::string bad;
	for (const index_list& list : prim.lists)
		if (list.role != list_role::p)
			for_each_corner(
			    r, list.text, layout,
			    [&](const corner& c)
			    {
				    r.needed.push_back(c.v);
				    return true;
			    },
			    bad);
}

// Puts the corners of a face line in reverse order: [first, last) holds them, each ended by
// one space ("1/1 2/2 3/3 " becomes "3/3 2/2 1/1 ").
void reverse_corners(char* first, char* last)
{
	char held[8 * corner_room];
	std::size_t n = std::size_t(last - first);
	MIRVEK_EXPECT(n <= sizeof held);
	std::memcpy(held, first, n);
	char* to = first;
	std::size_t end = n;
	while (end > 0)
	{
		std::size_t start = end - 1; // the space that ends this corner
		while (start > 0 && held[start - 1] != ' ')
			--start;
		std::memcpy(to, held + start, end - start);
		to += end - start;
		end = start;
	}
}

// Puts the corners of each line in [first, last) in reverse order, as reverse_corners does;
// each line is its kind, a space, its corners and a line break.
void reverse_line_corners(char* first, char* last)
{
	while (first < last)
	{
		char* end = static_cast<char*>(std::memchr(first, '\n', std::size_t(last - first)));
		reverse_corners(first + 2, end);
		first = end + 1;
	}
}

// The writing of whole corners from their indices side by side, for write_fixed_faces.
struct corner_writer
{
	obj_writer* out = nullptr;
	char* p = nullptr;       // in the room reserved for the item being written
	char* item = nullptr;    // where its first corner begins
	bool mirrored = false;   // corners of faces are put in reverse order
	std::size_t in_item = 0; // its corners written so far
	std::size_t stride = 1;
	index_rule v, t, n;
	// the tables of the indices' words, through a pointer that the compiler holds in one
	// register rather than forming the address of each table again at every use
	const corner_text_tables* text = &corner_text;
	std::uint64_t items = 0, corners = 0;
};

// Puts the corner of the indices at[0, stride) at p, each slot's index by its rule; returns
// the end, after the space that ends the corner, or nullptr when an index is past the last
// of its source.
template <bool has_t, bool has_n, bool negative, bool one = false>
MIRVEK_ALWAYS_INLINE inline char* put_corner(char* p, const std::uint32_t* at, const index_rule& v,
                                             const index_rule& t, const index_rule& n,
                                             const corner_text_tables& text)
{
	p = put_rule_index<negative, one, (has_t || has_n ? '/' : ' ')>(p, at[v.slot], v, text);
	if (p == nullptr)
		return nullptr;
	if constexpr (has_t)
	{
		p = put_rule_index<negative, one, (has_n ? '/' : ' ')>(p, at[t.slot], t, text);
		if (p == nullptr)
			return nullptr;
	}
	else if constexpr (has_n)
		*p++ = '/';
	if constexpr (has_n)
	{
		p = put_rule_index<negative, one, ' '>(p, at[n.slot], n, text);
		if (p == nullptr)
			return nullptr;
	}
	return p;
}

// Reserves room for an item of per corners and puts the start of its line, kind and a
// space; returns where its first corner goes.
MIRVEK_ALWAYS_INLINE inline char* begin_item(obj_writer& out, std::size_t per, char kind)
{
	char* p = reserve_output(out, per * corner_room + 4); // a line start, per corners and its end
	p[0] = kind;
	p[1] = ' ';
	return p + 2;
}

// Ends the item whose corners are [item, p), in reverse order where mirrored, and commits it.
MIRVEK_ALWAYS_INLINE inline void end_item(obj_writer& out, char* item, char* p, bool mirrored)
{
	if (mirrored)
		reverse_corners(item, p);
	*p++ = '\n';
	commit_output(out, p);
}

// Writes the whole corners of values[0, n), which begins at a corner, up to one that has an
// index past the last of its source; returns how many values it used. negative: the
// indices are relative ones; per: the corners of an item, 3 (faces) or 2 (lines);
// one: base_one holds for the three rules, as for a geometry's own sources written whole,
// whose bounds are then constants and not values held through the loop.
template <bool has_t, bool has_n, bool negative, std::size_t per, bool one = false>
std::size_t write_whole_corners(corner_writer& w, const std::uint32_t* values, std::size_t n)
{
	static_assert(per == 2 || per == 3);
	// the writer's fields as locals: the stores of the text through char pointers could
	// otherwise change them, for all the compiler knows, and each would be read again
	const std::size_t stride = w.stride;
	const std::size_t whole = n - n % stride;
	index_rule v = w.v, t = w.t, nr = w.n;
	const corner_text_tables& text = *w.text;
	constexpr char kind = per == 3 ? 'f' : 'l'; // a constant: the line's start is one store
	const bool mirrored = w.mirrored;
	obj_writer& out = *w.out;
	char* p = w.p;
	char* item = w.item;
	std::size_t in_item = w.in_item;
	std::uint64_t items = 0;
	std::size_t i = 0;
	bool going = true;
	// the corners of an item begun before, one by one; a corner at fault is left where it
	// begins, uncommitted
	while (in_item != 0 && i < whole)
	{
		char* q = put_corner<has_t, has_n, negative, one>(p, values + i, v, t, nr, text);
		if (q == nullptr)
		{
			going = false;
			break;
		}
		p = q;
		i += stride;
		if (++in_item == per)
		{
			end_item(out, item, p, mirrored);
			in_item = 0;
			++items;
		}
	}
	// whole items, their corners in a row, in room reserved for as many as the writer holds
	// at the least (max_run_output), and committed together
	constexpr std::size_t item_room = per * corner_room + 4;
	while (going && whole - i >= per * stride)
	{
		const std::size_t items_here = std::min((whole - i) / (per * stride), max_run_output / item_room);
		const std::size_t stop = i + items_here * per * stride;
		p = reserve_output(out, items_here * item_room);
		char* const first_item = p;
		char* done = p; // the end of the last whole item
		const std::uint32_t* at = values + i;
		const std::uint32_t* const end = values + stop;
		while (at < end)
		{
			std::memcpy(p, kind == 'f' ? "f " : "l ", 2);
			p += 2;
			char* first = put_corner<has_t, has_n, negative, one>(p, at, v, t, nr, text);
			if (first == nullptr)
			{
				going = false;
				break;
			}
			char* second = put_corner<has_t, has_n, negative, one>(first, at + stride, v, t, nr, text);
			if (second == nullptr)
			{
				p = first;
				in_item = 1;
				going = false;
				break;
			}
			p = second;
			if constexpr (per == 3)
			{
				char* third =
				    put_corner<has_t, has_n, negative, one>(second, at + 2 * stride, v, t, nr, text);
				if (third == nullptr)
				{
					in_item = 2;
					going = false;
					break;
				}
				p = third;
			}
			at += per * stride;
			*p++ = '\n';
			done = p;
		}
		// the whole items, counted and turned once written rather than at each; the item
		// after them begins where they end
		item = done + 2;
		const std::size_t whole_items = std::size_t(at - (values + i)) / (per * stride);
		items += whole_items;
		i += whole_items * per * stride + in_item * stride;
		if (mirrored)
			reverse_line_corners(first_item, done);
		commit_output(out, done);
	}
	// the corners of an item left unfinished
	while (going && i < whole)
	{
		if (in_item == 0)
			item = p = begin_item(out, per, kind);
		char* q = put_corner<has_t, has_n, negative, one>(p, values + i, v, t, nr, text);
		if (q == nullptr)
			break;
		p = q;
		i += stride;
		++in_item;
	}
	w.p = p;
	w.item = item;
	w.items += items;
	w.in_item = in_item;
	w.corners += i / stride;
	return i;
}

// Triangles (per 3) or lines (per 2): each written as its corners come, straight into
// reserved room, and committed once it is whole, alone or with the whole items written
// with it; an item with a corner at fault is left uncommitted, so nothing of it is written. Returns the
// corners of an item left unfinished at the end.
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
	// Corners of at most max_whole_stride indices are read whole, their indices side by side;
	// those of wider ones index by index into a corner of three slots (v, t, n), written the
	// same way.
	constexpr std::size_t max_whole_stride = 64;
	const bool whole_corners = stride <= max_whole_stride;
	// the index values of a few runs, written together, after the indices of an unfinished corner
	constexpr std::size_t batch_runs = 8;
	std::uint32_t values[batch_runs * max_run_tokens + max_whole_stride];
	// where each part of a corner is, the vertex's own for those that come from <vertices>
	const std::uint64_t slot_of_v = layout.v_slot;
	const std::uint64_t slot_of_t = !ts || layout.t_from_vertex ? slot_of_v : std::uint64_t(layout.t_slot);
	const std::uint64_t slot_of_n = !ns || layout.n_from_vertex ? slot_of_v : std::uint64_t(layout.n_slot);
	corner_writer w;
	w.out = &r.out;
	w.mirrored = full && r.place && r.place->mirrored;
	w.stride = whole_corners ? std::size_t(stride) : 3;
	// a vertex's own texture coordinates or normal are bound by their source too
	auto last_of = [](std::uint64_t count)
	{ return std::int64_t(std::min<std::uint64_t>(count, std::uint64_t(1) << 32)) - 1; };
	std::int64_t v_last = last_of(vertices);
	const std::int64_t t_last = ts ? last_of(t_count) : -1;
	const std::int64_t n_last = ns ? last_of(n_count) : -1;
	if (ts && layout.t_from_vertex)
		v_last = std::min(v_last, t_last);
	if (ns && layout.n_from_vertex)
		v_last = std::min(v_last, n_last);
	const bool negative = !r.options.absolute;
	w.v = index_rule_of(whole_corners ? std::size_t(slot_of_v) : 0, v_offset, v_last, negative);
	w.t = index_rule_of(whole_corners ? std::size_t(slot_of_t) : (ts && !layout.t_from_vertex ? 1 : 0),
	                    t_offset, t_last, negative);
	w.n = index_rule_of(whole_corners ? std::size_t(slot_of_n) : (ns && !layout.n_from_vertex ? 2 : 0),
	                    n_offset, n_last, negative);
	auto write_whole = [&](const std::uint32_t* at, std::size_t n)
	{
		if (!full)
			return negative ? write_whole_corners<false, false, true, 2>(w, at, n)
			                : write_whole_corners<false, false, false, 2>(w, at, n);
		if (negative)
			return ts ? (ns ? (base_one(w.v) && base_one(w.t) && base_one(w.n)
			                       ? write_whole_corners<true, true, true, 3, true>(w, at, n)
			                       : write_whole_corners<true, true, true, 3>(w, at, n))
			                : write_whole_corners<true, false, true, 3>(w, at, n))
			          : (ns ? write_whole_corners<false, true, true, 3>(w, at, n)
			                : write_whole_corners<false, false, true, 3>(w, at, n));
		return ts ? (ns ? write_whole_corners<true, true, false, 3>(w, at, n)
		                : write_whole_corners<true, false, false, 3>(w, at, n))
		          : (ns ? write_whole_corners<false, true, false, 3>(w, at, n)
		                : write_whole_corners<false, false, false, 3>(w, at, n));
	};
	bool going = true;
	corner c; // the corner at fault
	bool at_fault = false;
	auto fault_at = [&](const std::uint32_t* at, std::uint64_t v, std::uint64_t t, std::uint64_t n_slot)
	{
		c.v = at[v];
		c.t = ts ? at[t] : 0;
		c.n = ns ? at[n_slot] : 0;
		at_fault = true;
		going = false;
	};
	// the index by index reading of wide corners: each used slot's index kept in its part
	std::uint64_t slot = 0;
	std::uint32_t parts[3] = {0, 0, 0};
	auto take = [&](std::uint32_t value) MIRVEK_ALWAYS_INLINE
	{
		if (!going)
			return;
		std::uint8_t code = code_of[slot];
		if (code & 1)
			parts[0] = value;
		if (code & 2)
			parts[1] = value;
		if (code & 4)
			parts[2] = value;
		if (++slot < stride)
			return;
		slot = 0;
		if (write_whole(parts, 3) == 0)
			fault_at(parts, w.v.slot, w.t.slot, w.n.slot);
	};
	// a token the run does not read itself: a long or signed index, one across blocks, or
	// not a number, which is an error only in a slot that is used
	auto other = [&](token_view token)
	{
		if (!going)
			return;
		std::uint32_t value = 0;
		if (code_of[slot] != 0 && !index_of(in, token, value, bad))
		{
			going = false;
			return;
		}
		take(value);
	};
	for (const index_list& list : prim.lists)
	{
		if (list.role != list_role::p)
			continue;
		start_range(r, in, list.text);
		if (whole_corners)
		{
			// the plain indices a few runs at a time, or a token of another kind alone, after
			// the indices of an unfinished corner; then the whole corners among them
			std::size_t kept = 0;
			while (!r.out.failed)
			{
				std::size_t n = kept;
				for (std::size_t runs = 0; runs < batch_runs; ++runs)
				{
					std::size_t got = read_index_values(in, values + n);
					if (got == 0)
						break;
					n += got;
				}
				if (n == kept)
				{
					token_view token;
					if (read_token(in, token) == scan_result::end_of_input)
						break;
					std::uint32_t value = 0; // an unused slot may hold anything
					if (code_of[kept] != 0 && !index_of(in, token, value, bad))
					{
						going = false;
						break;
					}
					values[n++] = value;
				}
				std::size_t used = write_whole(values, n);
				if (n - used >= stride)
				{
					// the corner after them has an index past its source
					fault_at(values + used, slot_of_v, slot_of_t, slot_of_n);
					break;
				}
				kept = n - used;
				std::copy(values + used, values + n, values);
			}
		}
		else
		{
			while (going && !r.out.failed)
			{
				if (std::size_t n = read_index_values(in, values))
				{
					for (std::size_t i = 0; i < n; ++i)
						take(values[i]);
					continue;
				}
				token_view token;
				if (read_token(in, token) == scan_result::end_of_input)
					break;
				other(token);
			}
		}
		end_range(r, in);
		if (!going)
			break;
	}
	if (at_fault)
	{
		if (layout.t_from_vertex)
			c.t = c.v;
		if (layout.n_from_vertex)
			c.n = c.v;
		fault = corner_fault(r, layout, c);
	}
	items += w.items;
	corners_read += w.corners + (at_fault ? 1 : 0);
	return going ? w.in_item : 0;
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
			          (per == 3 ? "triangle" : "line") + not_an_index);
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
				if (!index_of(r.counts, token, n, bad_count))
				{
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
			stop_note("the index " + quoted(bad) + " of its " + ordinal(items + 1) + " polygon" +
			          not_an_index);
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
			strip_corners<corner> strip;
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
					    if (strip_triangle(prim.kind, k++, strip, c, tri))
						    write_element(r, layout, tri, 3, 'f');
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
			          not_an_index);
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

} // namespace xml_conversion_detail
} // namespace mirvek
