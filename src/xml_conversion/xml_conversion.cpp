// XML conversion: each geometry's sources through their accessors, then its primitives' corners, from their
// ranges.
//
// The first reading (read_collada) leaves every number array where it lies; this second one
// streams those ranges through the token reader in the order the output needs them: a
// geometry's positions, its texture coordinates and normals, then the index lists of its
// primitives in document order. Nothing of the numbers is held but the positions of the
// corners of polygons with holes, which their triangulation needs.
#include "conversion_run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mirvek
{
namespace xml_conversion_detail
{

std::string quoted(std::string_view text)
{
	std::string q(1, '"');
	q.append(text);
	q.push_back('"');
	return q;
}

// Messages prefer the id, then the name, then the number. group_name looks at the name first, so a
// geometry that has both is called by its id here and by its name on the g line.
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
	say(r, what, true);
}

// r.failed only goes from false to true: a later line with failed false does not take back an
// earlier failure. The place is named only together with a geometry, so r.g has to be set before
// either appears in a message.
void say(conversion_run& r, const std::string& what, bool failed)
{
	r.failed = r.failed || failed;
	if (r.g)
		std::fprintf(r.errors, "mirvek_obj: %s: %s%s%s: %s\n", r.name, geometry_label(*r.g).c_str(),
		             r.place ? " in " : "", r.place ? r.place->where.c_str() : "", what.c_str());
	else
		std::fprintf(r.errors, "mirvek_obj: %s: %s\n", r.name, what.c_str());
}

// Blanks and line ends become underscores, so the name stays one word on one line of the output:
// "left wheel" gives "left_wheel". Each character is replaced by itself, so two spaces give two
// underscores.
std::string line_name(std::string_view name)
{
	std::string text(name);
	for (char& c : text)
		if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
			c = '_';
	return text;
}

std::string group_name(const geometry_record& g)
{
	return line_name(!g.name.empty() ? g.name : !g.id.empty() ? g.id : "geometry" + std::to_string(g.number));
}

// The id that a reference "#id" names; other_file is set for "file.dae#id".
std::string_view referenced_id(const std::string& ref, bool& other_file)
{
	// Set on every path, since find_source passes in a bool without a value.
	other_file = false;
	std::size_t hash = ref.find('#');
	if (hash == std::string::npos)
		return ref; // a bare id, as some exporters write
	if (hash != 0)
		other_file = true;
	// The view points into ref, which must outlive it. For "#a" the hash is at 0 and the result is
	// "a"; for "file.dae#a" it is at 8, so other_file is set and the result is again "a".
	return std::string_view(ref).substr(hash + 1);
}

namespace
{

// A range's offset counts within the file its text lies in, so a spilled range must be read from
// the spill file; the same offset in the document would give other text.
FILE* file_of(const conversion_run& r, const text_range& text)
{
	return text.spilled ? r.model->spill : r.document;
}

} // namespace

void start_range(conversion_run& r, input_scanner& in, const text_range& text)
{
	restart_scanner(in, file_of(r, text), text.offset, text.size);
}

// Keeps the first read error and drops later ones. Nothing is printed here: convert_xml_document
// looks at r.read_error after each geometry and reports it once at the end.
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
	// Only an id that the geometry does not hold itself is looked up across the whole document.
	auto found = r.sources.find(id);
	if (found == r.sources.end())
	{
		report(r, what + " names the source " + quoted(ref) + ", which the document does not hold");
		return nullptr;
	}
	return found->second;
}

// Writes the group line, then all v, vt and vn lines, then the faces, and leaves the number of
// lines of each kind in r for the caller's totals. The early returns come before those counts are
// set, so the caller must zero them first.
void write_geometry(conversion_run& r, const geometry_record& g)
{
	// Set before the first check, so that every report from here on names this geometry.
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
		// A mesh with neither primitives nor sources has nothing to lose, so it is passed over
		// without a report and does not change the exit status.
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
	// These lists run parallel to g.primitives, by the same index. In from_vertex, first belongs
	// to the texture coordinates and second to the normals. A primitive whose usable entry is
	// false is left out of every later loop, while the others are still written.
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
		note_hole_corners(r, prim, layouts[i]);
	}
	// std::unique removes only neighbours that are equal, so the sort has to come first: 7, 2, 7
	// becomes 2, 7, and needed_points then gets two entries. This must be finished before the
	// position source is streamed, because that pass is where the noted positions can be kept.
	std::sort(r.needed.begin(), r.needed.end());
	r.needed.erase(std::unique(r.needed.begin(), r.needed.end()), r.needed.end());
	r.needed_points.assign(r.needed.size(), point3{0, 0, 0});

	std::string name = r.place ? r.place->group : group_name(g);
	write_text(r.out, "g ", 2);
	write_name(r.out, reinterpret_cast<const unsigned char*>(name.data()), name.size());
	write_line_break(r.out);
	r.vertex_lines = write_source(r, position_layout, "v ", !r.needed.empty(), source_use::position);

	r.textures.clear();
	r.normals.clear();
	r.texture_lines = r.normal_lines = 0;
	// Room for one entry per primitive is made up front, so adding up to that many does not
	// reallocate, and pointers into the lists stay valid while the layouts are in use.
	r.textures.reserve(g.primitives.size());
	r.normals.reserve(g.primitives.size());
	for (std::size_t i = 0; i < g.primitives.size(); ++i)
		if (usable[i])
			layouts[i].t_source = written(r, r.textures, texture_of[i], "vt ", 2, 3, r.texture_lines,
			                              "its texture coordinate source", source_use::other);
	// A loop of its own, so that all vt lines of the geometry come before its first vn line.
	for (std::size_t i = 0; i < g.primitives.size(); ++i)
		if (usable[i])
			layouts[i].n_source = written(r, r.normals, normal_of[i], "vn ", 3, 3, r.normal_lines,
			                              "its normal source", source_use::normal);
	for (std::size_t i = 0; i < g.primitives.size(); ++i)
	{
		if (!usable[i])
			continue;
		corner_layout& layout = layouts[i];
		// corner_layout_of chose the slot before it was known whether the source would be written.
		// Without a source, the slot is set to -1 so that the corners do not refer to vt lines
		// that do not exist; the normals below are treated the same way.
		if (!layout.t_source)
			layout.t_slot = -1, layout.t_from_vertex = false;
		else
			layout.t_from_vertex = from_vertex[i].first;
		if (!layout.n_source)
			layout.n_slot = -1, layout.n_from_vertex = false;
		else
			layout.n_from_vertex = from_vertex[i].second;
		// The material name is looked up for a placed instance, so a geometry written without a
		// place gets no usemtl line.
		if (r.place && r.options.materials && !g.primitives[i].material.empty())
		{
			std::string material = bound_material_name(r, g.primitives[i]);
			write_text(r.out, "usemtl ", 7);
			write_name(r.out, reinterpret_cast<const unsigned char*>(material.data()), material.size());
			write_line_break(r.out);
		}
		write_primitive(r, g.primitives[i], layout);
		// Once the output has failed, further primitives are pointless; the caller sees the same
		// flag and stops too.
		if (r.out.failed)
			return;
	}
}

} // namespace xml_conversion_detail

namespace
{

using namespace xml_conversion_detail;

// The reason a document that expat could not read is no COLLADA document, from its first bytes.
std::string not_collada_reason(std::FILE* file)
{
	// Called only when parsing failed before any root element was seen. The number of bytes read
	// guards each test, so a file of one byte matches neither signature. An empty result means no
	// known kind, and the caller then says "it is not XML".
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

using namespace xml_conversion_detail;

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
			// No root name means that the parser failed before the first element, so the file may
			// be of another kind altogether. An error after the root element gets the plain line
			// and column message instead.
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
		// The writer is not set up until after this point, so no refused document has put anything
		// on output.
		return 1;
	}
	if (!model.root_is_collada)
	{
		std::fprintf(errors, "mirvek_obj: %s is not a COLLADA document: it has no root element\n", name);
		return 1;
	}

	// The run holds pointers into model, so model must outlive it and its lists must not change
	// from here on.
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
	// Arrays are found by their position in model.arrays, not by pointer. As with the sources and
	// materials, an empty id is not entered, so no reference can find it.
	for (std::size_t i = 0; i < model.arrays.size(); ++i)
		if (!model.arrays[i].id.empty())
			r.arrays.emplace(model.arrays[i].id, std::int32_t(i));

	for (const material_record& m : model.materials)
		if (!m.id.empty())
			r.materials.emplace(m.id, &m);

	if (!options.local && has_scene(model))
		write_scene(r);
	else
		for (const geometry_record& g : model.geometries)
		{
			// write_geometry may return without touching the counts. Without this reset, a
			// geometry with no mesh after one of 8 vertices would add those 8 again, and the total
			// would be 16.
			r.vertex_lines = r.texture_lines = r.normal_lines = 0;
			write_geometry(r, g);
			r.vertex_lines_before += r.vertex_lines;
			r.texture_lines_before += r.texture_lines;
			r.normal_lines_before += r.normal_lines;
			if (r.out.failed || r.read_error != 0)
				break;
		}
	// Must come before the test of r.out.failed: the last buffered text is written here, and a
	// full disk may show only now.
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
	// Status 1 here does not mean that the output is missing: what could be converted has been
	// written, and the reports say what was not.
	return r.failed ? 1 : 0;
}

} // namespace mirvek
