// Check report: the line of each geometry, the notes and the summary.
#include "check_run.h"

#include "text_io/number_text.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace mirvek
{
namespace
{

// The words may be a whole phrase, so that the verb agrees too: 1 gives "1 geometry has", while 0
// and 2 take the plural "geometries have".
std::string count_of(std::uint64_t n, const char* one, const char* many)
{
	return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "a, b and c"
std::string listed(const std::vector<std::string>& items)
{
	std::string text;
	// The test for the first item comes before the one for the last, so a single item gets no "
	// and " before it. An empty list gives "".
	for (std::size_t i = 0; i < items.size(); ++i)
		text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
	return text;
}

void note(std::FILE* report, const std::string& text)
{
	std::fprintf(report, "note     %s\n", text.c_str());
}

// Whether part occurs in text, ignoring the case of ASCII letters: setting bit 0x20 turns 'A'
// (0x41) into 'a' (0x61) and leaves digits and spaces as they are. It also equates a few other
// pairs, such as '[' and '{'. An empty part is found in any text.
bool contains_folded(std::string_view text, std::string_view part)
{
	// The sum on the left keeps a part longer than the text from wrapping round, as an unsigned
	// subtraction would.
	for (std::size_t i = 0; i + part.size() <= text.size(); ++i)
	{
		std::size_t k = 0;
		while (k < part.size() && (text[i + k] | 0x20) == (part[k] | 0x20))
			++k;
		if (k == part.size())
			return true;
	}
	return false;
}

// The advice for the exporter that the document names in its first <authoring_tool>, on
// the layouts that it can be told to avoid; "" for a tool not known here, or none.
std::string exporter_hint(const std::string& tool)
{
	struct advice
	{
		const char* name;
		const char* text;
	};
	// The first entry found in the tool's name wins, so order matters: a name holding both
	// "OpenCOLLADA" and "Maya" gets the OpenCOLLADA advice. Case is ignored but spaces are not,
	// hence the two spellings of 3ds Max.
	static const advice known[] = {
	    {"assimp", "assimp writes every mesh as a <polylist>, whatever it is told: use mirvek_obj --xml"},
	    {"Blender", "from Blender, export with Triangulate on, a UV map kept and no vertex colours"},
	    {"SketchUp", "from SketchUp, export with Triangulate All Faces and Export Texture Maps on"},
	    {"OpenCOLLADA", "from OpenCOLLADA, export with Triangulate on, one UV set and no vertex colours"},
	    {"FBX COLLADA",
	     "from the FBX exporter, export with Triangulate on, one UV set and no vertex colours"},
	    {"3ds Max", "from 3ds Max, export with Triangulate on, one map channel and no vertex colours"},
	    {"3dsMax", "from 3ds Max, export with Triangulate on, one map channel and no vertex colours"},
	    {"Maya", "from Maya, export with Triangulate on, one UV set and no vertex colours"},
	    {"Cinema 4D", "from Cinema 4D, export with Triangulate on, one UV set and no vertex colours"},
	};
	for (const advice& a : known)
		if (contains_folded(tool, a.name))
			return a.text;
	return "";
}

// "centimetres" for "centimeter"; "" for a name not known here.
std::string unit_plural(const std::string& name)
{
	// Containment between strings of equal length is equality, here without regard to case.
	auto same = [&name](const std::string& other)
	{ return name.size() == other.size() && contains_folded(name, other); };
	// The empty prefix stands for the plain metre. "Centimeter" matches "centi" + "meter" and
	// gives "centimetres", in lower case whatever the document's spelling.
	static const char* const metric[] = {"kilo",  "hecto", "deca",  "",    "deci",
	                                     "centi", "milli", "micro", "nano"};
	for (const char* prefix : metric)
		for (const char* stem : {"meter", "metre", "meters", "metres"})
			if (same(std::string(prefix) + stem))
				return std::string(prefix) + "metres";
	struct plural
	{
		const char* one;
		const char* many;
	};
	// Plural names are listed as keys too, so a unit already written as "inches" or "feet" is
	// found.
	static const plural others[] = {{"inch", "inches"}, {"inches", "inches"}, {"foot", "feet"},
	                                {"feet", "feet"},   {"yard", "yards"},    {"mile", "miles"}};
	for (const plural& p : others)
		if (same(p.one))
			return p.many;
	return "";
}

// The note on a unit other than one metre, or "".
std::string unit_note(const check_run& run)
{
	if (!run.unit_seen)
		return "";
	const std::string& meter = run.unit_meter;
	// The text is checked before it is parsed, so a value that is not a plain number gives no
	// note. The comparison is by value: "1", "1.0" and "1e0" all count as one metre.
	if (!plain_decimal(meter) ||
	    parse_decimal(reinterpret_cast<const unsigned char*>(meter.data()), meter.size()) == 1.0)
		return "";
	std::string plural = unit_plural(run.unit_name);
	// A name with no known plural falls back on the factor: meter "0.5" gives "units of 0.5 m".
	// With name "centimeter" and meter "0.01" the output is said to be in centimetres, to be
	// multiplied by 0.01.
	std::string in = plural.empty() ? "units of " + meter + " m" : plural;
	std::string attribute = "meter=\"" + meter + "\"";
	std::string unit = run.unit_name.empty() ? attribute : quoted(run.unit_name) + " (" + attribute + ")";
	return "the document's unit is " + unit + ": the output is in " + in + ": multiply by " + meter +
	       " for metres";
}

// The note on an up axis other than Y, or "".
std::string up_axis_note(const check_run& run)
{
	const std::string& axis = run.up_axis;
	if (axis.empty() || axis == "Y_UP")
		return "";
	const char* looks = axis == "Z_UP"   ? "so the model lies on its back"
	                    : axis == "X_UP" ? "so the model lies on its side"
	                                     : "so the model may not stand upright";
	return "the document's up axis is " + axis + ": OBJ readers take Y as up, " + looks +
	       " (mirvek_obj does not turn it)";
}

} // namespace

void finish_geometry(check_run& run)
{
	geometry_facts& g = run.g;
	// Comes before all the tests below, which need the group's face lines read to their end.
	drain_group(run);
	// Rounds down: 8 corners make 2 triangles, and the 2 corners left over are reported by the
	// test on whole triangles below.
	if (g.kind == primitive_kind::triangles)
		g.polygons = g.corners / 3;
	if (!run.faces_compared)
		g.output_faces_ended = true;
	// a face count that differs, where every corner matched
	if (run.faces_compared && run.expected_faces != g.output_faces && !g.corner_difference.found)
		g.corner_difference = {true, g.corners, std::to_string(run.expected_faces) + " faces",
		                       std::to_string(g.output_faces) + " face lines"};
	// A fault found earlier is kept, here and in the next test. With 3 inputs, 8 values make 2
	// corners and leave 2 values over.
	if (run.p_leftover && g.bad_index.empty())
		g.bad_index = "its index list holds values that make no whole corner of its " +
		              std::to_string(g.stride) + " inputs";
	if (g.kind == primitive_kind::triangles && g.corners % 3 != 0 && g.bad_index.empty())
		g.bad_index = "its index list holds " + std::to_string(g.corners) + " corners, not whole triangles";

	// The verdict is taken only once the differences and index faults above have been filled in.
	bool ok = geometry_matches(g);
	std::string line;
	if (ok)
	{
		std::uint64_t faces = g.face_elements == 0 ? 0 : run.expected_faces;
		// Strips and fans count as triangles as well; only polylists and polygons are reported as
		// faces.
		bool triangles = g.kind != primitive_kind::polylist && g.kind != primitive_kind::polygons;
		line = "ok       " + g.name + ": " + count_of(g.values / 3, "vertex", "vertices") + ", " +
		       count_of(faces, triangles ? "triangle" : "face", triangles ? "triangles" : "faces") + "\n";
	}
	else
	{
		// The line stays empty here, which is how flush_geometry knows that it must write the
		// reasons.
		++run.totals.differing;
		run.xml_hint = true;
		if (g.kind == primitive_kind::polylist || g.kind == primitive_kind::polygons ||
		    (g.inputs_seen > 0 && g.inputs_seen != input_lines))
			run.hint = true;
	}

	// Counted for matching and differing geometries alike, since the notes speak of the whole
	// document.
	run.with_normals += g.has_normals;
	run.with_texcoords += g.has_texcoords;
	run.with_colors += g.has_colors;
	run.with_materials += g.has_material;
	run.with_holes += g.has_holes;

	// The line of the geometry before is written now that this one's faces are known; this
	// one's waits for the next geometry, which may show that the converter ran on into it.
	if (run.pending && run.previous.run_on_into == g.name && g.taken_into == run.previous.name)
		run.previous.run_on_faces = reads_faces(g);
	// Must run after run_on_faces is set, which the reasons may use, and before previous is
	// overwritten, or the waiting line would be lost.
	flush_geometry(run);
	// g refers to run.g, so its contents cannot be relied on after this move; name, kind and
	// counts must be used before it.
	run.previous = std::move(g);
	run.previous_line = std::move(line);
	run.pending = true;
}

void flush_geometry(check_run& run)
{
	// A second call writes nothing. The last geometry has no successor to push its line out, so it
	// needs a call of its own after finish_geometry.
	if (!run.pending)
		return;
	run.pending = false;
	const geometry_facts& g = run.previous;
	if (!run.previous_line.empty())
		std::fputs(run.previous_line.c_str(), run.report);
	else
		std::fprintf(run.report, "differs  %s: %s\n", g.name.c_str(),
		             difference_reasons(g, run.utf16).c_str());
}

void write_notes(const check_run& run)
{
	// What a document has goes into the first list, and into the second as well if the XML mode
	// writes it. Normals and materials give "normals and materials" left out, and "normals" alone
	// as written by --xml.
	std::vector<std::string> left_out, in_xml_mode;
	auto add = [&](std::uint64_t n, const char* what, bool xml_mode_writes)
	{
		if (n == 0)
			return;
		left_out.push_back(what);
		if (xml_mode_writes)
			in_xml_mode.push_back(what);
	};
	add(run.with_normals, "normals", true);
	add(run.with_texcoords, "texture coordinates", true);
	add(run.with_colors, "vertex colours", false);
	// Only whether the sum is zero matters; instance_materials is a flag that adds one.
	add(run.with_materials + run.instance_materials, "materials", false);
	if (!left_out.empty())
	{
		std::string text = "the document has " + listed(left_out) + ", which mirvek_obj leaves out";
		if (!in_xml_mode.empty())
			text += " (mirvek_obj --xml writes " + listed(in_xml_mode) + ")";
		note(run.report, text);
	}
	if (run.with_holes > 0)
		note(run.report, count_of(run.with_holes, "geometry has", "geometries have") +
		                     " polygons with holes; the holes are left out");
	if (run.placed > 0)
		note(run.report, count_of(run.placed, "object is", "objects are") +
		                     " placed by <node> transforms, which the output leaves out: "
		                     "converted, they sit at the origin, overlapping");
	if (std::string text = unit_note(run); !text.empty())
		note(run.report, text);
	if (std::string text = up_axis_note(run); !text.empty())
		note(run.report, text);
	// Extra groups bring this hint even when every geometry matches. A document without geometries
	// gets none, as there is nothing to convert.
	if ((run.xml_hint || run.totals.extra_groups > 0) && run.totals.geometries > 0)
		std::fprintf(run.report, "hint     mirvek_obj --xml reads the document as XML, whatever its layout, "
		                         "and converts every face list of every kind\n");
	// Needs both a layout that finish_geometry marked and a tool that exporter_hint knows.
	if (run.hint)
		if (std::string text = exporter_hint(run.authoring_tool); !text.empty())
			std::fprintf(run.report, "hint     %s\n", text.c_str());
}

void write_summary(check_run& run)
{
	check_totals& t = run.totals;
	if (t.geometries == 0)
	{
		// The wrong namespace is tested first because its message is the more precise one. The
		// namespace constants are copied into strings because %s needs a terminating zero, which a
		// string view does not promise.
		if (!run.root_namespace.empty())
			std::fprintf(run.report,
			             "no geometry: the root element <COLLADA> is in the namespace \"%s\", not COLLADA's "
			             "(\"%s\" for 1.4, \"%s\" for 1.5): correct its xmlns\n",
			             run.root_namespace.c_str(), std::string(collada_14_namespace).c_str(),
			             std::string(collada_15_namespace).c_str());
		else if (!run.root_is_collada)
			std::fprintf(run.report,
			             "no geometry: this is not a COLLADA document (its root element is <%s>)\n",
			             run.root_name.c_str());
		else
			std::fprintf(run.report,
			             "no geometry: the document has no <geometry> in a <library_geometries>\n");
		return;
	}
	if (t.extra_groups > 0)
	{
		std::string cause;
		// Zero means that no such comment was seen, and the line then names no cause.
		if (run.tag_in_comment != 0)
			cause = " (the comment at line " + std::to_string(run.tag_in_comment) +
			        " holds a tag that the converter takes for an element)";
		std::fprintf(run.report, "differs  the output has %s more than the document has geometries%s\n",
		             count_of(t.extra_groups, "group", "groups").c_str(), cause.c_str());
	}
	// finish_geometry adds at most one to differing for each geometry it ends.
	std::uint64_t ok = t.geometries - t.differing;
	// Three geometries with one differing give "3 geometries: 2 ok, 1 differs". The faithful
	// verdict also needs zero extra groups, so "0 differ" can still end in the other verdict. The
	// casts match %llu where std::uint64_t is another type.
	std::fprintf(
	    run.report, "%s: %llu ok, %llu %s%s\n", count_of(t.geometries, "geometry", "geometries").c_str(),
	    static_cast<unsigned long long>(ok), static_cast<unsigned long long>(t.differing),
	    t.differing == 1 ? "differs" : "differ",
	    t.differing == 0 && t.extra_groups == 0 ? ": mirvek_obj converts this document faithfully"
	                                            : ": mirvek_obj's output is not faithful to this document");
}

} // namespace mirvek
