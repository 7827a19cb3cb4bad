// Document check: expat's events over the document, each compared at once with the output.
//
// The document and the output are read side by side, both forward and once: the values of a
// mesh's first position array against the group's vertex lines, the corners of its first
// face element against the group's face lines. Nothing of either is held beyond one token.
// The XML reader (xml_reader.h) feeds expat, but for the text of number arrays and index
// lists: where it is plain text, the reader passes it over, and the check reads what it
// needs of it from the file, with the same token reader (plain bytes are the same tokens
// to expat), and counts the rest. Line numbers and offsets stay the file's.
#include "check_run.h"
#include "corner_check.h"

#include "collada/collada_names.h"
#include "collada/collada_records.h"
#include "conversion/layout_rules.h"
#include "text_io/digit_words.h"
#include "text_io/number_text.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <unistd.h>

namespace mirvek
{
namespace
{

// Deeper nesting than this stops the check: expat keeps every open element, so memory
// would grow with a document that only opens elements.
constexpr std::size_t max_depth = 4096;

// Sources of one mesh that are remembered by id, for the <vertices> that names one.
constexpr std::size_t max_sources = 64;

tag_place place_of_tag(const check_run& run)
{
	tag_place place;
	place.line = current_line(*run.reader);
	place.byte = std::int64_t(current_offset(*run.reader));
	int offset = 0, size = 0;
	const char* context = XML_GetInputContext(run.reader->parser, &offset, &size);
	if (!context)
		return place;
	if (offset > 0)
	{
		// the converter's tokens are runs of bytes other than space and codes 9 to 13
		unsigned char before = static_cast<unsigned char>(context[offset - 1]);
		if (before != ' ' && (before < 9 || before > 13))
		{
			place.joined = true;
			place.joined_to = before == '>' && !run.last_markup.empty() ? run.last_markup : "text";
		}
	}
	int k = offset;
	bool blank = true;
	while (k > 0 && context[k - 1] != '\n' && context[k - 1] != '\r')
	{
		--k;
		if (context[k] != ' ' && context[k] != '\t')
			blank = false;
	}
	if (k > 0 || place.byte == offset) // a line end was found, or the file starts there
	{
		place.line_start = place.byte - (offset - k);
		place.first_on_line = blank;
		place.after_lone_cr = k > 0 && context[k - 1] == '\r';
	}
	return place;
}

// A 64-bit digest of one token, eight bytes at a time; the digests of an array's tokens are
// chained in order, so two arrays of the same tokens have the same digest.
constexpr std::uint64_t digest_factor = 0x9e3779b97f4a7c15ull;

std::uint64_t digest_word(std::uint64_t h, std::uint64_t word)
{
	h = (h ^ word) * digest_factor;
	return h ^ (h >> 29);
}

// The last word: the length, so that "1 2" is kept apart from "12", then the bytes past the
// last whole word, first byte highest.
std::uint64_t digest_end(std::uint64_t h, std::uint64_t tail)
{
	h = (h ^ tail) * digest_factor;
	return h ^ (h >> 32);
}

// The token's whole words; the bytes from rest on are left for its last word.
std::uint64_t digest_words(std::uint64_t h, std::string_view token, std::size_t& rest)
{
	std::size_t i = 0;
	for (; i + 8 <= token.size(); i += 8)
	{
		std::uint64_t w;
		std::memcpy(&w, token.data() + i, 8);
		h = digest_word(h, w);
	}
	rest = i;
	return h;
}

std::uint64_t token_digest(std::uint64_t h, std::string_view token)
{
	std::size_t i;
	h = digest_words(h, token, i);
	std::uint64_t tail = token.size();
	for (; i < token.size(); ++i)
		tail = (tail << 8) | static_cast<unsigned char>(token[i]);
	return digest_end(h, tail);
}

// The same digest for a token with readable bytes after it: the bytes past the last whole
// word taken as one, and turned so that the first is highest.
std::uint64_t padded_token_digest(std::uint64_t h, std::string_view token)
{
	std::size_t i;
	h = digest_words(h, token, i);
	std::size_t left = token.size() - i;
	std::uint64_t tail = token.size();
	if (left > 0)
	{
		std::uint64_t bytes = load_word(reinterpret_cast<const unsigned char*>(token.data()) + i);
		tail = (tail << (8 * left)) | (__builtin_bswap64(bytes) >> (64 - 8 * left));
	}
	return digest_end(h, tail);
}

// One token of a source's array, in its digest.
inline void digest_value(check_run& run, const text_token& token)
{
	run.digest =
	    token.padded ? padded_token_digest(run.digest, token.text) : token_digest(run.digest, token.text);
	++run.digest_count;
}

// One token of a source's array.
inline void array_value(check_run& run, const text_token& token)
{
	digest_value(run, token);
	if (run.array_is_first)
		compare_value(run, token);
}

// One token of character data.
void token_done(check_run& run, const text_token& token)
{
	geometry_facts& g = run.g;
	switch (run.text)
	{
	case text_kind::array:
		array_value(run, token);
		break;
	case text_kind::vcount:
	{
		std::uint64_t size = 0;
		if (!plain_index(token.text, size) && g.bad_index.empty())
			g.bad_index = "its <vcount> holds " + quoted(token.text) + ", " + index_fault(token.text);
		++g.polygons;
		if (run.vcount_values++ > 0 && g.last_face_size != 3)
			++g.non_triangles; // a face before the last with other than three corners
		g.last_face_size = size;
		break;
	}
	case text_kind::p:
		face_value(run, token);
		break;
	case text_kind::asset:
		if (run.asset_text.size() < 200)
		{
			if (!run.asset_text.empty())
				run.asset_text += ' ';
			run.asset_text += printable(token.text.substr(0, 200));
		}
		break;
	case text_kind::transform:
		if (run.transform_count < 16)
			run.transform_values[run.transform_count++] =
			    parse_decimal(reinterpret_cast<const unsigned char*>(token.text.data()), token.text.size());
		break;
	case text_kind::none:
		break;
	}
}

// What markup the text of a position array or index list holds, where the converter reads
// only plain text: a CDATA section, or a reference (as written, or as "&...;").
void note_markup(check_run& run, std::string text)
{
	geometry_facts& g = run.g;
	bool values = run.text == text_kind::array;
	std::string& markup = values ? g.value_markup : g.index_markup;
	if (!markup.empty())
		return;
	markup = std::move(text);
	(values ? g.value_markup_line : g.index_markup_line) = current_line(*run.reader);
}

void note_reference(check_run& run)
{
	int offset = 0, size = 0;
	const char* context = XML_GetInputContext(run.reader->parser, &offset, &size);
	if (!context || offset >= size || context[offset] != '&')
		return;
	std::string_view rest(context + offset, std::size_t(size - offset));
	std::size_t end = rest.find(';');
	note_markup(run,
	            end != std::string_view::npos && end < 40 ? printable(rest.substr(0, end + 1)) : "&...;");
}

void XMLCALL on_cdata_start(void* data)
{
	check_run& run = *static_cast<check_run*>(data);
	note_event(*run.reader);
	if (run.text == text_kind::p || (run.text == text_kind::array && run.array_is_first))
		note_markup(run, "<![CDATA[");
}

void XMLCALL on_cdata_end(void* data)
{
	note_event(*static_cast<check_run*>(data)->reader);
}

// The place of the highest set bit of a mask that has one.
inline std::size_t highest_bit(std::uint64_t mask)
{
	return std::size_t(63 - __builtin_clzll(mask));
}

// read_text_tokens for an index list whose VERTEX indices alone are read: the same tokens
// go to handle, which counts gap down (the tokens before the next VERTEX index, the same
// variable) and takes that one; but where the token reader would find them a window at a
// time, the others are only counted down here, their ends cleared one by one, and a
// VERTEX index's start is found from its end, after the whitespace before it. The token cut by the last
// piece's end, and the bytes after the windows, go through read_text_tokens itself.
template <class Handle>
void read_vertex_indices(token_gatherer& tokens, const char* s, std::size_t size, int& gap, Handle&& handle)
{
	using text_tokens_detail::is_space;
	const char* p = s;
	const char* end = s + size;
	if (!tokens.cut.empty() || tokens.too_long)
	{
		// the cut token's end and the whitespace after it, alone
		const char* q = p;
		while (q < end && !is_space(*q))
			++q;
		if (q == end)
			return read_text_tokens(tokens, s, size, handle);
		read_text_tokens(tokens, p, std::size_t(q - p) + 1, handle);
		p = q + 1;
	}
	constexpr std::size_t window = 64;
	if (tokens.max_size >= window)
		while (std::size_t(end - p) >= window + text_padding + 1)
		{
			const unsigned char* base = reinterpret_cast<const unsigned char*>(p);
			std::uint64_t space = whitespace_mask64(base);
			std::uint64_t ends = token_ends(space); // byte 0 is never one: p follows whitespace
			if (ends == 0)
				break; // a token longer than the window
			std::size_t last = highest_bit(ends);
			for (; ends != 0; ends = without_lowest(ends))
			{
				if (gap != 0)
				{
					--gap;
					continue;
				}
				std::size_t stop = lowest_bit(ends);
				std::uint64_t before = space & ((std::uint64_t(1) << stop) - 1);
				std::size_t start = before == 0 ? 0 : highest_bit(before) + 1;
				text_token t;
				t.text = std::string_view(p + start, stop - start);
				t.padded = true;
				handle(t);
			}
			p += last;
		}
	read_text_tokens(tokens, p, std::size_t(end - p), handle);
}

// A piece of character data, its tokens handed over by the token reader to the handling
// of the text's kind, chosen once for the piece: the indices of an index list's other
// inputs, two in three of its tokens in exporter documents, are counted here, without a
// call.
void take_tokens(check_run& run, const char* s, std::size_t size)
{
	switch (run.text)
	{
	case text_kind::p:
		if (int stride = run.g.stride, vertex = run.g.vertex_offset; vertex >= 0 && vertex < stride)
		{
			// counted down: the tokens before the next VERTEX index
			int gap = (vertex - run.p_slot + stride) % stride;
			auto each_vertex = [&run, &gap, stride](auto take_index)
			{
				return [&run, &gap, stride, take_index](const text_token& token)
				{
					if (gap != 0)
					{
						--gap;
						return;
					}
					gap = stride - 1;
					take_index(run, token);
				};
			};
			if (run.g.kind == primitive_kind::triangles)
				read_vertex_indices(
				    run.tokens, s, size, gap,
				    each_vertex([](check_run& r, const text_token& t) { triangle_index(r, t); }));
			else
				read_vertex_indices(
				    run.tokens, s, size, gap,
				    each_vertex([](check_run& r, const text_token& t) { vertex_index(r, t); }));
			run.p_slot = (vertex - gap + stride) % stride;
		}
		else
			read_text_tokens(run.tokens, s, size,
			                 [&run](const text_token& token) { face_value(run, token); });
		break;
	case text_kind::array:
		if (run.array_is_first)
			read_text_tokens(run.tokens, s, size,
			                 [&run](const text_token& token)
			                 {
				                 digest_value(run, token);
				                 compare_value(run, token);
			                 });
		else
			read_text_tokens(run.tokens, s, size,
			                 [&run](const text_token& token) { digest_value(run, token); });
		break;
	default:
		read_text_tokens(run.tokens, s, size, [&run](const text_token& token) { token_done(run, token); });
		break;
	}
}

void XMLCALL on_text(void* data, const XML_Char* s, int len)
{
	check_run& run = *static_cast<check_run*>(data);
	note_event(*run.reader);
	if (run.text == text_kind::none)
		return;
	if (run.text == text_kind::p || (run.text == text_kind::array && run.array_is_first))
	{
		// Text that is not the bytes of the document itself: a character or entity
		// reference, which the converter reads as the text "&#49;". (A line end read as
		// LF from CR LF is no reference.)
		int count = XML_GetCurrentByteCount(run.reader->parser);
		if (count != len)
			note_reference(run);
	}
	take_tokens(run, s, std::size_t(len));
}

// The text of the element just opened, passed over by the reader as a file range: read as
// the character-data handler would have been given it; text that the check does not read
// is only counted.
void on_plain_text(void* user, const text_range& range)
{
	check_run& run = *static_cast<check_run*>(user);
	if (run.text == text_kind::none)
	{
		if (run.array_skipped)
			run.digest_count = range.tokens;
		return;
	}
	// The part of the range still in the reader's block is read there; the rest, before it,
	// from the file.
	const xml_reader& r = *run.reader;
	std::uint64_t end = range.offset + range.size;
	std::uint64_t held_from = std::max(range.offset, r.data_offset);
	if (held_from > end || end > r.data_offset + std::uint64_t(r.lim - r.data))
		held_from = end; // the block is elsewhere
	std::vector<char>& block = run.range_block;
	for (std::uint64_t at = range.offset; at < held_from;)
	{
		if (block.empty())
			block.resize(std::size_t(1) << 20);
		std::size_t want = std::size_t(std::min<std::uint64_t>(block.size(), held_from - at));
		ssize_t got = pread(run.range_fd, block.data(), want, off_t(at));
		if (got <= 0)
		{
			stop_xml(*run.reader, std::string("cannot read the document again: ") +
			                          (got < 0 ? std::strerror(errno) : "it is shorter"));
			return;
		}
		take_tokens(run, block.data(), std::size_t(got));
		at += std::uint64_t(got);
	}
	if (held_from < end)
		take_tokens(run, reinterpret_cast<const char*>(r.data + (held_from - r.data_offset)),
		            std::size_t(end - held_from));
}

void end_text(check_run& run)
{
	end_text_tokens(run.tokens, [&run](const text_token& token) { token_done(run, token); });
	run.text = text_kind::none;
}

void begin_geometry(check_run& run, const XML_Char** atts)
{
	run.g = geometry_facts{};
	geometry_facts& g = run.g;
	g.number = ++run.totals.geometries;
	g.geometry = place_of_tag(run);
	const XML_Char* id = attribute(atts, "id");
	const XML_Char* name = attribute(atts, "name");
	g.name = id ? printable(id) : name ? printable(name) : "geometry " + std::to_string(g.number);
	run.sources.clear();
	run.vertices_drained = false;
	run.expected_faces = 0;
	run.faces_compared = true;
	run.vcount_values = 0;
	run.p_leftover = false;
	run.first_count = -1;

	// The converter does not see a start tag that no token begins with; and after a
	// geometry without a position array where it looks, its line skips may run on past
	// every tag into this one's, which it then takes for part of that geometry.
	if (g.geometry.joined)
	{
		g.output_values_ended = g.output_faces_ended = true;
		return;
	}
	if (run.pending && run.previous.output_group && run.previous.run_on_into.empty())
	{
		geometry_facts& before = run.previous;
		std::string cause = run_on_cause(before);
		if (!cause.empty() && run.last_markup_line < before.geometry.line + lines_after_geometry)
		{
			before.run_on_into = g.name;
			before.run_on_line = g.geometry.line;
			g.taken_into = before.name;
			g.taken_at = before.geometry;
			g.taken_why = cause;
			g.output_values_ended = g.output_faces_ended = true;
			return;
		}
	}

	// the group of this geometry is the next group of the output
	for (obj_item item = peek_item(run.obj); item != obj_item::end; item = peek_item(run.obj))
	{
		take_item(run.obj);
		if (item == obj_item::group)
		{
			g.output_group = true;
			break;
		}
	}
	if (!g.output_group)
		g.output_values_ended = g.output_faces_ended = true;
}

// Keeps the latest tag or comment, for a start tag joined to it (place_of_tag) and for the
// converter's running on (begin_geometry).
void note_markup_event(check_run& run, char kind, std::string_view name)
{
	run.last_markup_line = current_line(*run.reader);
	run.last_markup.assign(kind == '/' ? "</" : "<");
	run.last_markup.append(name.substr(0, 80));
	run.last_markup += kind == '!' ? "-->" : ">";
	if (kind == '!')
		run.last_markup = "a comment";
}

// What the report names of a list that is not converted.
later_list list_of(primitive_kind kind, const XML_Char** atts)
{
	const XML_Char* material = attribute(atts, "material");
	const XML_Char* count = attribute(atts, "count");
	return {kind, material ? printable(material) : "", count ? printable(count) : ""};
}

// The source being read, or nullptr when it is past those that are remembered.
source_digest* current_source(check_run& run)
{
	if (run.sources.empty() || run.g.sources > int(max_sources))
		return nullptr;
	return &run.sources.back();
}

void begin_face_element(check_run& run, primitive_kind kind, const XML_Char** atts)
{
	geometry_facts& g = run.g;
	if (attribute(atts, "material"))
		g.has_material = true;
	if (g.face_elements++ > 0)
	{
		if (g.face_elements == 2)
			g.second_face_list = list_of(kind, atts);
		return;
	}
	g.kind = kind;
	g.face = place_of_tag(run);
	if (!run.vertices_drained)
		drain_vertices(run);
	if (peek_item(run.obj) == obj_item::comment)
	{
		take_item(run.obj);
		g.output_comment = true;
	}
	run.p_slot = 0;
}

// An input of the face element: its place and name for the report, its offset in the
// stride, and what it adds to the geometry. The offset is read as an index is (plain_index,
// without spaces around it), 0 where it is absent or no index.
void face_input(check_run& run, const input_record& input)
{
	geometry_facts& g = run.g;
	std::uint64_t offset = 0;
	if (input.offset.present && !plain_index(input.offset_text, offset))
		offset = 0;
	if (offset > 1000)
		offset = 1000; // no exporter writes more inputs; keeps the stride small
	std::string_view name = input.has_semantic ? std::string_view(input.semantic) : "?";
	if (g.inputs_seen < input_lines)
		g.inputs[g.inputs_seen] = place_of_tag(run);
	if (g.inputs_seen < max_inputs_named)
		g.input_names += (g.inputs_seen > 0 ? ", " : "") + printable(name);
	else if (g.inputs_seen == max_inputs_named)
		g.input_names += ", ...";
	++g.inputs_seen;
	if (int(offset) + 1 > g.stride)
		g.stride = int(offset) + 1;
	if (name == "VERTEX" && g.vertex_offset < 0)
		g.vertex_offset = int(offset);
	g.has_normals |= name == "NORMAL";
	g.has_texcoords |= name == "TEXCOORD";
	g.has_colors |= name == "COLOR";
}

void begin_index_list(check_run& run)
{
	geometry_facts& g = run.g;
	if (g.p.line == 0)
		g.p = place_of_tag(run);
	if (g.kind == primitive_kind::polylist && run.vcount_values > 0 && g.polygons == 0)
		g.polygons = run.vcount_values;
	if (g.kind == primitive_kind::polylist)
		run.faces_compared = g.non_triangles == 0;
	if (g.kind == primitive_kind::polygons)
		++g.polygons;
	run.p_slot = 0;
	run.face_corners = 0;
	run.text = text_kind::p;
	want_plain_content(*run.reader);
}

// Takes a start tag: its local name, its parent's kind and its attributes. Returns the kind
// the element is open with, which is the grammar's (collada_grammar.h), or other for an
// element whose content the check does not read.
collada_kind classify(check_run& run, std::string_view name, collada_kind parent, const XML_Char** atts)
{
	using e = collada_element;
	geometry_facts& g = run.g;
	const collada_kind kind = collada_kind_of(parent, name, atts);
	if (parent.element == e::mesh)
		++g.mesh_children;
	switch (kind.element)
	{
	case e::asset:
		if (parent.element == e::collada)
			return kind; // the document's; a geometry's is passed over
		break;
	case e::unit:
		if (run.unit_seen)
			break;
		{
			const XML_Char* unit_name = attribute(atts, "name");
			const XML_Char* meter = attribute(atts, "meter");
			run.unit_seen = true;
			run.unit_name = unit_name ? printable(unit_name) : "";
			run.unit_meter = meter ? printable(meter) : "1";
		}
		return kind;
	case e::up_axis:
	case e::authoring_tool:
		run.asset_text.clear();
		run.text = text_kind::asset;
		return kind;
	case e::contributor:
	case e::library_geometries:
		return kind;
	case e::geometry:
		begin_geometry(run, atts);
		return kind;
	case e::mesh:
		if (g.has_mesh)
			break;
		g.has_mesh = true;
		g.mesh = place_of_tag(run);
		return kind;
	case e::source:
		if (g.sources++ == 0)
		{
			g.source = place_of_tag(run);
			const XML_Char* id = attribute(atts, "id");
			g.first_source_id = id ? id : "";
		}
		if (run.sources.size() < max_sources)
		{
			const XML_Char* id = attribute(atts, "id");
			run.sources.emplace_back();
			run.sources.back().id = id ? id : "";
		}
		return kind;
	case e::vertices:
		return kind;
	case e::primitive:
		if (primitive_is_lines(kind.primitive))
		{
			if (g.line_elements++ == 0)
				g.first_line_list = list_of(kind.primitive, atts);
			if (attribute(atts, "material"))
				g.has_material = true;
			run.face_read = false;
			return kind;
		}
		run.face_read = g.face_elements == 0;
		begin_face_element(run, kind.primitive, atts);
		return kind;
	case e::technique_common:
		return kind;
	case e::float_array:
		if (source_digest* s = current_source(run); s && s->array_id.empty())
		{
			const XML_Char* id = attribute(atts, "id");
			s->array_id = id ? id : "";
		}
		if (g.sources == 1 && !g.array_in_first_source)
		{
			g.array_in_first_source = true;
			g.array = place_of_tag(run);
			run.array_is_first = true;
		}
		else
			run.array_is_first = false;
		run.digest = 0;
		run.digest_count = 0;
		run.text = text_kind::array;
		want_plain_content(*run.reader);
		{
			// Another source's array matters only when the positions are in it, and then only
			// whether it holds the first array's very tokens: with another count attribute it
			// does not (in a valid document), so its text is not read at all. That halves
			// the check's reading of exporter documents, whose normals and texture
			// coordinates come in arrays of other lengths.
			const XML_Char* count = attribute(atts, "count");
			std::uint64_t declared = 0;
			bool has_count = count && plain_index(count, declared);
			if (run.array_is_first)
				run.first_count = has_count ? std::int64_t(declared) : -1;
			else if (has_count && run.first_count >= 0 && std::int64_t(declared) != run.first_count)
			{
				run.text = text_kind::none;
				run.digest_count = declared;
				run.array_skipped = true;
			}
		}
		return kind;
	case e::accessor:
		if (source_digest* s = current_source(run); s && !s->accessor.present)
		{
			s->accessor = accessor_of(atts);
			return kind;
		}
		break;
	case e::param:
		// only the current source's first accessor is read as one (above)
		add_param(run.sources.back().accessor, atts);
		return kind;
	case e::vertex_input:
	{
		const input_record input = input_of(atts);
		if (input.semantic == "POSITION" && input.has_source && g.position_source_id.empty())
		{
			g.position_source_id = input.source.substr(input.source.starts_with('#') ? 1 : 0);
			const source_digest* first = run.sources.empty() ? nullptr : &run.sources[0];
			for (const source_digest& s : run.sources)
				if (s.id == g.position_source_id)
				{
					g.position_source_found = true;
					g.position_values = s.count;
					g.position_vertices = s.count / 3;
					g.position_array_id = s.array_id;
					g.position_accessor = s.accessor;
					g.position_source_same =
					    first && s.read && s.digest == first->digest && s.count == first->count;
					break;
				}
		}
		g.has_normals |= input.semantic == "NORMAL";
		g.has_texcoords |= input.semantic == "TEXCOORD";
		g.has_colors |= input.semantic == "COLOR";
		return kind;
	}
	case e::primitive_input:
		if (run.face_read)
		{
			face_input(run, input_of(atts));
			return kind;
		}
		if (!primitive_is_lines(parent.primitive))
		{
			const input_record input = input_of(atts);
			g.has_normals |= input.semantic == "NORMAL";
			g.has_texcoords |= input.semantic == "TEXCOORD";
			g.has_colors |= input.semantic == "COLOR";
		}
		break;
	case e::vcount:
		want_plain_content(*run.reader);
		if (!run.face_read)
			break; // not converted: the text is passed over, unread
		run.text = text_kind::vcount;
		return kind;
	case e::p:
	case e::ph_p:
		if (!run.face_read)
		{
			want_plain_content(*run.reader);
			break;
		}
		begin_index_list(run);
		return kind;
	case e::ph:
		if (run.face_read)
			g.has_holes = true;
		return kind; // the <h>s are not faces
	case e::library_visual_scenes:
	case e::visual_scene:
	case e::library_nodes:
	case e::instance_controller:
	case e::bind_material:
	case e::material_technique:
		return kind;
	case e::node:
		run.node_moved.push_back(!run.node_moved.empty() && run.node_moved.back());
		return kind;
	case e::matrix:
	case e::translate:
	case e::rotate:
	case e::scale:
	case e::lookat:
	case e::skew:
		run.transform = kind.element;
		run.transform_count = 0;
		run.text = text_kind::transform;
		return kind;
	case e::instance_geometry:
		if (!run.node_moved.empty() && run.node_moved.back())
			++run.placed;
		return kind;
	case e::instance_material:
		run.instance_materials = true;
		return kind;
	default:
		break;
	}
	if (parent.element == e::geometry && !g.has_mesh && g.not_mesh.empty() && kind.element != e::asset &&
	    kind.element != e::extra)
		g.not_mesh = printable(name);
	return {};
}

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** atts)
{
	check_run& run = *static_cast<check_run*>(data);
	note_event(*run.reader);
	if (run.stack.size() >= max_depth)
	{
		stop_xml(*run.reader, "elements nested more than " + std::to_string(max_depth) + " deep");
		return;
	}
	std::string_view local = collada_name(name);
	collada_kind kind;
	if (run.stack.empty())
	{
		std::string_view full(name);
		std::size_t space = full.rfind(' ');
		run.root_name = printable(full.substr(space + 1));
		kind = collada_kind_of({collada_element::document}, local, atts);
		run.root_is_collada = kind.element == collada_element::collada;
		if (!run.root_is_collada && space != std::string_view::npos && run.root_name == "COLLADA")
			run.root_namespace = printable(full.substr(0, space));
	}
	else if (!local.empty())
		kind = classify(run, local, run.stack.back(), atts);
	run.stack.push_back(kind);
	note_markup_event(run, '<', local);
}

// Whether the values of a transform leave what it places where it is.
bool identity_transform(const check_run& run)
{
	const double* v = run.transform_values;
	int n = run.transform_count;
	switch (run.transform)
	{
	case collada_element::matrix:
		if (n != 16)
			return false;
		for (int i = 0; i < 16; ++i)
			if (v[i] != (i % 5 == 0 ? 1.0 : 0.0))
				return false;
		return true;
	case collada_element::translate:
		return n == 3 && v[0] == 0 && v[1] == 0 && v[2] == 0;
	case collada_element::rotate:
		return n == 4 && v[3] == 0;
	case collada_element::scale:
		return n == 3 && v[0] == 1 && v[1] == 1 && v[2] == 1;
	default:
		return false; // lookat and skew always move
	}
}

void XMLCALL on_end(void* data, const XML_Char* name)
{
	check_run& run = *static_cast<check_run*>(data);
	note_event(*run.reader);
	collada_element kind = run.stack.back().element;
	run.stack.pop_back();
	note_markup_event(run, '/', collada_name(name));
	switch (kind)
	{
	case collada_element::up_axis:
		end_text(run);
		run.up_axis = run.asset_text;
		break;
	case collada_element::authoring_tool:
		end_text(run);
		if (run.authoring_tool.empty())
			run.authoring_tool = run.asset_text;
		break;
	case collada_element::float_array:
		end_text(run);
		if (source_digest* s = current_source(run))
		{
			s->digest = run.digest;
			s->count = run.digest_count;
			s->read = !run.array_skipped;
		}
		run.array_skipped = false;
		if (run.array_is_first)
			run.array_is_first = false;
		break;
	case collada_element::vcount:
		end_text(run);
		break;
	case collada_element::p:
	case collada_element::ph_p:
		end_text(run);
		run.p_leftover |= run.p_slot != 0;
		break;
	case collada_element::matrix:
	case collada_element::translate:
	case collada_element::rotate:
	case collada_element::scale:
	case collada_element::lookat:
	case collada_element::skew:
		end_text(run);
		if (!identity_transform(run) && !run.node_moved.empty())
			run.node_moved.back() = true;
		break;
	case collada_element::node:
		run.node_moved.pop_back();
		break;
	case collada_element::geometry:
		run.g.end_line = current_line(*run.reader);
		finish_geometry(run);
		break;
	default:
		break;
	}
}

// A comment is no element to expat, but its tokens are tokens to the converter. (The
// reader's own comment handler calls this, with the check's state.)
void on_comment(void* data, const XML_Char* text)
{
	check_run& run = *static_cast<check_run*>(data);
	note_markup_event(run, '!', "");
	if (run.tag_in_comment != 0)
		return;
	for (const char* t = std::strchr(text, '<'); t; t = std::strchr(t + 1, '<'))
	{
		std::size_t n = std::strcspn(t, " \t\n\r");
		const unsigned char* token = reinterpret_cast<const unsigned char*>(t);
		if (has_mark(token, n, geometry_mark) || has_mark(token, n, triangle_list_mark))
		{
			run.tag_in_comment = current_line(*run.reader);
			return;
		}
	}
}

// "line 3, column 7: ": where the reading stopped.
std::string place_of_stop(const xml_reader& reader)
{
	std::uint64_t line = reader.error_line, column = reader.error_column;
	if (line == 0)
	{
		// a limit met between two calls of expat: where it stands
		line = XML_GetCurrentLineNumber(reader.parser);
		column = XML_GetCurrentColumnNumber(reader.parser);
	}
	return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
}

} // namespace

// The XML reader's handlers find it at the start of the user data (xml_reader.h).
static_assert(std::is_standard_layout_v<check_run> && offsetof(check_run, reader) == 0);

check_totals check_xml(std::FILE* file, int range_fd, int obj_fd, std::FILE* report, bool utf16)
{
	check_run run;
	run.utf16 = utf16;
	xml_reader reader;
	run.reader = &reader;
	run.report = report;
	run.tokens.max_size = max_token;
	init_obj_reader(run.obj, obj_fd);
	XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
	if (!parser)
	{
		run.totals.status = xml_status::read_failed;
		run.totals.message = "out of memory";
		return run.totals;
	}
	init_xml_reader(reader, parser, file);
	reader.user = &run;
	reader.on_comment = on_comment;
	reader.on_plain_text = on_plain_text;
	run.range_fd = range_fd;
	XML_SetUserData(parser, &run);
	XML_SetElementHandler(parser, on_start, on_end);
	XML_SetCharacterDataHandler(parser, on_text);
	XML_SetCdataSectionHandler(parser, on_cdata_start, on_cdata_end);

	switch (read_xml(reader))
	{
	case xml_read_status::done:
		break;
	case xml_read_status::not_well_formed:
		run.totals.status = xml_status::not_xml;
		run.totals.message = place_of_stop(reader) + reader.message;
		break;
	case xml_read_status::read_failed:
		run.totals.status = xml_status::read_failed;
		run.totals.message = reader.message;
		break;
	case xml_read_status::stopped:
	case xml_read_status::too_large:
		run.totals.status = xml_status::beyond_limits;
		run.totals.message = place_of_stop(reader) + reader.message;
		break;
	}
	XML_ParserFree(parser);
	flush_geometry(run);
	if (run.totals.status != xml_status::read)
		return run.totals;

	// whatever the output has beyond the document's geometries
	for (obj_item item = take_item(run.obj); item != obj_item::end; item = take_item(run.obj))
		if (item == obj_item::group)
			++run.totals.extra_groups;
	write_notes(run);
	write_summary(run);
	return run.totals;
}

} // namespace mirvek
