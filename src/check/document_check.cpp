// Document check: expat's events over the document, each compared at once with the output.
//
// The document and the output are read side by side, both forward and once: the values of a
// mesh's first position array against the group's vertex lines, the corners of its first
// face element against the group's face lines. Nothing of either is held beyond one token.
#include "check_run.h"

#include "text_io/digit_words.h"
#include "text_io/number_text.h"
#include "text_io/whitespace_mask.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace mirvek
{
namespace
{

constexpr std::size_t xml_block_size = std::size_t(256) * 1024;

// Deeper nesting than this stops the check: expat keeps every open element, so memory
// would grow with a document that only opens elements.
constexpr std::size_t max_depth = 4096;

// Sources of one mesh that are remembered by id, for the <vertices> that names one.
constexpr std::size_t max_sources = 64;

constexpr std::string_view collada_14 = "http://www.collada.org/2005/11/COLLADASchema";
constexpr std::string_view collada_15 = "http://www.collada.org/2008/03/COLLADASchema";

// The local name of an expat name "URI local", or "" when its namespace is not COLLADA's.
std::string_view collada_name(const XML_Char* name)
{
	std::string_view full(name);
	std::size_t space = full.rfind(' ');
	if (space == std::string_view::npos)
		return full; // no namespace
	std::string_view uri = full.substr(0, space);
	if (uri != collada_14 && uri != collada_15)
		return {};
	return full.substr(space + 1);
}

const XML_Char* attribute(const XML_Char** atts, const char* name)
{
	for (; atts[0]; atts += 2)
		if (std::strcmp(atts[0], name) == 0)
			return atts[1];
	return nullptr;
}

tag_place place_of_tag(const check_run& run)
{
	tag_place place;
	place.line = XML_GetCurrentLineNumber(run.parser);
	place.byte = XML_GetCurrentByteIndex(run.parser);
	int offset = 0, size = 0;
	const char* context = XML_GetInputContext(run.parser, &offset, &size);
	if (!context)
		return place;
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

// One token of character data; padded as compare_value takes it.
void token_done(check_run& run, std::string_view token, bool padded = false)
{
	geometry_facts& g = run.g;
	switch (run.text)
	{
	case text_kind::array:
		run.digest = padded ? padded_token_digest(run.digest, token) : token_digest(run.digest, token);
		++run.digest_count;
		if (run.array_is_first)
			compare_value(run, token, padded);
		break;
	case text_kind::vcount:
	{
		std::uint64_t size = 0;
		if (!plain_index(token, size) && g.bad_index.empty())
			g.bad_index = quoted(token) + " in its <vcount>";
		++g.polygons;
		if (run.vcount_values++ > 0 && g.last_face_size != 3)
			++g.non_triangles; // a face before the last with other than three corners
		g.last_face_size = size;
		break;
	}
	case text_kind::p:
		face_value(run, token, padded);
		break;
	case text_kind::transform:
		if (run.transform_count < 16)
			run.transform_values[run.transform_count++] =
			    parse_decimal(reinterpret_cast<const unsigned char*>(token.data()), token.size());
		break;
	case text_kind::none:
		break;
	}
}

// The token gathered across pieces of character data, once it has ended.
void pending_token_done(check_run& run)
{
	token_done(run, run.token);
	run.token.clear();
	run.token_too_long = false;
}

// Character data comes in pieces of any size. A token that lies whole inside one piece is
// handled where it lies; only one cut by the end of a piece is gathered. In well-formed XML
// the only bytes up to ' ' are tab, line feed and carriage return, so a compare tells
// whitespace.
void XMLCALL on_text(void* data, const XML_Char* s, int len)
{
	check_run& run = *static_cast<check_run*>(data);
	if (run.text == text_kind::none)
		return;
	const char* p = s;
	const char* end = s + len;
	auto space = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
	if (!run.token.empty() || run.token_too_long)
	{
		const char* start = p;
		while (p < end && !space(*p))
			++p;
		std::size_t room = max_token - run.token.size();
		std::size_t n = std::size_t(p - start);
		run.token.append(start, n < room ? n : room);
		run.token_too_long |= n > room;
		if (p == end)
			return;
		pending_token_done(run);
	}
	// Tokens well inside the piece, a 64-byte window at a time by its whitespace mask, as the
	// converter's scanner finds them: in well-formed XML the only whitespace is tab, line
	// feed, carriage return and space. Each such token has text_padding readable bytes
	// after it. The rest of the piece goes byte by byte.
	constexpr std::size_t window = 64;
	while (std::size_t(end - p) >= window + text_padding + 1)
	{
		const unsigned char* base = reinterpret_cast<const unsigned char*>(p);
		std::uint64_t text = ~whitespace_mask64(base);
		std::uint64_t starts = text & ~(text << 1);
		std::uint64_t ends = ~text & (text << 1);
		if (ends == 0)
			break; // a token longer than the window
		std::size_t last = 0;
		do
		{
			std::size_t start = std::size_t(unsigned(__builtin_ctzll(starts)));
			last = std::size_t(unsigned(__builtin_ctzll(ends)));
			token_done(run, std::string_view(p + start, last - start), true); // shorter than max_token
			starts &= starts - 1;
			ends &= ends - 1;
		} while (ends != 0);
		p += last;
	}
	for (;;)
	{
		while (p < end && space(*p))
			++p;
		const char* start = p;
		while (p < end && !space(*p))
			++p;
		if (p == start)
			return;
		std::size_t n = std::size_t(p - start);
		if (p == end)
		{
			// cut by the end of the piece: the rest may come in the next one
			run.token.assign(start, n < max_token ? n : max_token);
			run.token_too_long = n > max_token;
			return;
		}
		if (n > max_token)
		{
			run.token_too_long = true;
			pending_token_done(run);
		}
		else
			token_done(run, std::string_view(start, n));
	}
}

void end_text(check_run& run)
{
	if (!run.token.empty() || run.token_too_long)
		pending_token_done(run);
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

void begin_face_element(check_run& run, face_kind kind, const XML_Char** atts)
{
	geometry_facts& g = run.g;
	if (attribute(atts, "material"))
		g.has_material = true;
	if (g.face_elements++ > 0)
		return;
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

void face_input(check_run& run, const XML_Char** atts)
{
	geometry_facts& g = run.g;
	const XML_Char* semantic = attribute(atts, "semantic");
	const XML_Char* offset_text = attribute(atts, "offset");
	std::uint64_t offset = 0;
	if (offset_text && !plain_index(offset_text, offset))
		offset = 0;
	if (offset > 1000)
		offset = 1000; // no exporter writes more inputs; keeps the stride small
	std::string_view name = semantic ? semantic : "?";
	if (g.inputs_seen < 3)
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
	if (g.kind == face_kind::polylist && run.vcount_values > 0 && g.polygons == 0)
		g.polygons = run.vcount_values;
	if (g.kind == face_kind::polylist)
		run.faces_compared = g.non_triangles == 0;
	if (g.kind == face_kind::polygons)
		++g.polygons;
	run.p_slot = 0;
	run.face_corners = 0;
	run.text = text_kind::p;
}

elem classify(check_run& run, std::string_view name, elem parent, const XML_Char** atts)
{
	geometry_facts& g = run.g;
	switch (parent)
	{
	case elem::collada:
		return name == "library_geometries" ? elem::library_geometries : elem::other;
	case elem::library_geometries:
		if (name != "geometry")
			return elem::other;
		begin_geometry(run, atts);
		return elem::geometry;
	case elem::geometry:
		if (name == "mesh" && !g.has_mesh)
		{
			g.has_mesh = true;
			g.mesh = place_of_tag(run);
			return elem::mesh;
		}
		if (g.not_mesh.empty() && !g.has_mesh && name != "asset" && name != "extra")
			g.not_mesh = printable(name);
		return elem::other;
	case elem::mesh:
		if (name == "source")
		{
			if (g.sources++ == 0)
			{
				g.source = place_of_tag(run);
				const XML_Char* id = attribute(atts, "id");
				g.first_source_id = id ? id : "";
			}
			const XML_Char* id = attribute(atts, "id");
			if (run.sources.size() < max_sources)
				run.sources.push_back({id ? id : "", 0, 0, false});
			return elem::source;
		}
		if (name == "vertices")
			return elem::vertices;
		if (name == "lines" || name == "linestrips")
		{
			g.line_elements = true;
			return elem::other;
		}
		{
			face_kind kind = name == "triangles"   ? face_kind::triangles
			                 : name == "tristrips" ? face_kind::tristrips
			                 : name == "trifans"   ? face_kind::trifans
			                 : name == "polylist"  ? face_kind::polylist
			                 : name == "polygons"  ? face_kind::polygons
			                                       : face_kind::none;
			if (kind == face_kind::none)
				return elem::other;
			bool first = g.face_elements == 0;
			begin_face_element(run, kind, atts);
			return first ? elem::first_face : elem::later_face;
		}
	case elem::source:
		if (name != "float_array")
			return elem::other;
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
		return elem::float_array;
	case elem::vertices:
		if (name != "input")
			return elem::other;
		{
			const XML_Char* semantic = attribute(atts, "semantic");
			const XML_Char* source = attribute(atts, "source");
			if (semantic && std::strcmp(semantic, "POSITION") == 0 && source && g.position_source_id.empty())
			{
				g.position_source_id = source[0] == '#' ? source + 1 : source;
				const source_digest* first = run.sources.empty() ? nullptr : &run.sources[0];
				for (const source_digest& s : run.sources)
					if (s.id == g.position_source_id)
					{
						g.position_source_found = true;
						g.position_values = s.count;
						g.position_source_same =
						    first && s.read && s.digest == first->digest && s.count == first->count;
						break;
					}
			}
			if (semantic && std::strcmp(semantic, "NORMAL") == 0)
				g.has_normals = true;
			if (semantic && std::strcmp(semantic, "TEXCOORD") == 0)
				g.has_texcoords = true;
			if (semantic && std::strcmp(semantic, "COLOR") == 0)
				g.has_colors = true;
		}
		return elem::vertices_input;
	case elem::first_face:
		if (name == "input")
		{
			face_input(run, atts);
			return elem::face_input;
		}
		if (name == "vcount" && g.kind == face_kind::polylist)
		{
			run.text = text_kind::vcount;
			return elem::vcount;
		}
		if (name == "p")
		{
			begin_index_list(run);
			return elem::p;
		}
		if (name == "ph" && g.kind == face_kind::polygons)
		{
			g.has_holes = true;
			return elem::ph;
		}
		return elem::other;
	case elem::later_face:
		if (name == "input")
		{
			const XML_Char* semantic = attribute(atts, "semantic");
			std::string_view s = semantic ? semantic : "";
			g.has_normals |= s == "NORMAL";
			g.has_texcoords |= s == "TEXCOORD";
			g.has_colors |= s == "COLOR";
		}
		return elem::other;
	case elem::ph:
		if (name == "p")
		{
			begin_index_list(run);
			return elem::p;
		}
		return elem::other; // <h>: the holes are not faces
	case elem::node:
		if (name == "matrix" || name == "translate" || name == "rotate" || name == "scale" ||
		    name == "lookat" || name == "skew")
		{
			run.transform_name = name;
			run.transform_count = 0;
			run.text = text_kind::transform;
			return elem::transform;
		}
		break;
	default:
		break;
	}
	if (name == "node")
	{
		run.node_moved.push_back(!run.node_moved.empty() && run.node_moved.back());
		return elem::node;
	}
	if (name == "instance_material")
		run.instance_materials = true;
	if (name == "instance_geometry" && !run.node_moved.empty() && run.node_moved.back())
		++run.placed;
	return elem::other;
}

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** atts)
{
	check_run& run = *static_cast<check_run*>(data);
	if (run.stack.size() >= max_depth)
	{
		run.stopped = true;
		run.totals.status = xml_status::not_xml;
		run.totals.message = "elements nested more than " + std::to_string(max_depth) + " deep";
		XML_StopParser(run.parser, XML_FALSE);
		return;
	}
	std::string_view local = collada_name(name);
	elem kind = elem::other;
	if (run.stack.empty())
	{
		std::string_view full(name);
		run.root_name = printable(full.substr(full.rfind(' ') + 1));
		run.root_is_collada = local == "COLLADA";
		kind = run.root_is_collada ? elem::collada : elem::other;
	}
	else if (!local.empty())
		kind = classify(run, local, run.stack.back(), atts);
	run.stack.push_back(kind);
}

// Whether the values of a transform leave what it places where it is.
bool identity_transform(const check_run& run)
{
	const double* v = run.transform_values;
	int n = run.transform_count;
	if (run.transform_name == "matrix")
	{
		if (n != 16)
			return false;
		for (int i = 0; i < 16; ++i)
			if (v[i] != (i % 5 == 0 ? 1.0 : 0.0))
				return false;
		return true;
	}
	if (run.transform_name == "translate")
		return n == 3 && v[0] == 0 && v[1] == 0 && v[2] == 0;
	if (run.transform_name == "rotate")
		return n == 4 && v[3] == 0;
	if (run.transform_name == "scale")
		return n == 3 && v[0] == 1 && v[1] == 1 && v[2] == 1;
	return false; // lookat and skew always move
}

void XMLCALL on_end(void* data, const XML_Char*)
{
	check_run& run = *static_cast<check_run*>(data);
	elem kind = run.stack.back();
	run.stack.pop_back();
	switch (kind)
	{
	case elem::float_array:
		end_text(run);
		if (run.sources.size() <= max_sources && !run.sources.empty() && run.g.sources <= int(max_sources))
		{
			source_digest& s = run.sources.back();
			s.digest = run.digest;
			s.count = run.digest_count;
			s.read = !run.array_skipped;
		}
		run.array_skipped = false;
		if (run.array_is_first)
			run.array_is_first = false;
		break;
	case elem::vcount:
		end_text(run);
		break;
	case elem::p:
		end_text(run);
		run.p_leftover |= run.p_slot != 0;
		break;
	case elem::transform:
		end_text(run);
		if (!identity_transform(run) && !run.node_moved.empty())
			run.node_moved.back() = true;
		break;
	case elem::node:
		run.node_moved.pop_back();
		break;
	case elem::geometry:
		finish_geometry(run);
		break;
	default:
		break;
	}
}

// A comment is no element to expat, but its tokens are tokens to the converter.
void XMLCALL on_comment(void* data, const XML_Char* text)
{
	check_run& run = *static_cast<check_run*>(data);
	if (run.tag_in_comment != 0)
		return;
	for (const char* t = std::strchr(text, '<'); t; t = std::strchr(t + 1, '<'))
	{
		std::size_t n = std::strcspn(t, " \t\n\r");
		if ((n >= 9 && t[1] == 'g' && t[8] == 'y') || (n >= 4 && t[1] == 't' && t[3] == 'i'))
		{
			run.tag_in_comment = XML_GetCurrentLineNumber(run.parser);
			return;
		}
	}
}

} // namespace

check_totals check_xml(std::FILE* file, int obj_fd, std::FILE* report)
{
	check_run run;
	run.report = report;
	init_obj_reader(run.obj, obj_fd);
	run.parser = XML_ParserCreateNS(nullptr, ' ');
	if (!run.parser)
	{
		run.totals.status = xml_status::read_failed;
		run.totals.message = "out of memory";
		return run.totals;
	}
	XML_SetUserData(run.parser, &run);
	XML_SetElementHandler(run.parser, on_start, on_end);
	XML_SetCharacterDataHandler(run.parser, on_text);
	XML_SetCommentHandler(run.parser, on_comment);

	for (;;)
	{
		void* block = XML_GetBuffer(run.parser, int(xml_block_size));
		if (!block)
		{
			run.totals.status = xml_status::read_failed;
			run.totals.message = "out of memory";
			break;
		}
		errno = 0;
		std::size_t got = std::fread(block, 1, xml_block_size, file);
		if (got < xml_block_size && std::ferror(file))
		{
			run.totals.status = xml_status::read_failed;
			run.totals.message = std::strerror(errno != 0 ? errno : EIO);
			break;
		}
		bool last = got < xml_block_size && std::feof(file);
		if (XML_ParseBuffer(run.parser, int(got), last) != XML_STATUS_OK)
		{
			if (!run.stopped)
			{
				run.totals.status = xml_status::not_xml;
				run.totals.message = XML_ErrorString(XML_GetErrorCode(run.parser));
			}
			run.totals.message = "line " + std::to_string(XML_GetCurrentLineNumber(run.parser)) +
			                     ", column " + std::to_string(XML_GetCurrentColumnNumber(run.parser)) + ": " +
			                     run.totals.message;
			break;
		}
		if (last)
			break;
	}
	XML_ParserFree(run.parser);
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
