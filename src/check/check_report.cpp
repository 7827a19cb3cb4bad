// Check report: the line of each geometry, the notes and the summary.
#include "check_run.h"

#include <string>
#include <vector>

namespace mirvek
{
namespace
{

std::string count_of(std::uint64_t n, const char* one, const char* many)
{
	return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "a, b and c"
std::string listed(const std::vector<std::string>& items)
{
	std::string text;
	for (std::size_t i = 0; i < items.size(); ++i)
		text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
	return text;
}

void note(std::FILE* report, const std::string& text)
{
	std::fprintf(report, "note     %s\n", text.c_str());
}

} // namespace

void finish_geometry(check_run& run)
{
	geometry_facts& g = run.g;
	drain_group(run);
	if (g.kind == primitive_kind::triangles)
		g.polygons = g.corners / 3;
	if (!run.faces_compared)
		g.output_faces_ended = true;
	// a face count that differs, where every corner matched
	if (run.faces_compared && run.expected_faces != g.output_faces && !g.corner_difference.found)
		g.corner_difference = {true, g.corners, std::to_string(run.expected_faces) + " faces",
		                       std::to_string(g.output_faces) + " face lines"};
	if (run.p_leftover && g.bad_index.empty())
		g.bad_index = "values that make no whole corner of its " + std::to_string(g.stride) + " inputs";
	if (g.kind == primitive_kind::triangles && g.corners % 3 != 0 && g.bad_index.empty())
		g.bad_index = std::to_string(g.corners) + " corners, not whole triangles";

	bool ok = geometry_matches(g);
	if (ok)
	{
		std::uint64_t faces = g.face_elements == 0 ? 0 : run.expected_faces;
		bool triangles = g.kind != primitive_kind::polylist && g.kind != primitive_kind::polygons;
		std::fprintf(
		    run.report, "ok       %s: %s, %s\n", g.name.c_str(),
		    count_of(g.values / 3, "vertex", "vertices").c_str(),
		    count_of(faces, triangles ? "triangle" : "face", triangles ? "triangles" : "faces").c_str());
	}
	else
	{
		++run.totals.differing;
		std::fprintf(run.report, "differs  %s: %s\n", g.name.c_str(), difference_reasons(g).c_str());
		run.xml_hint = true;
		if (g.kind == primitive_kind::polylist || g.kind == primitive_kind::polygons ||
		    (g.inputs_seen > 0 && g.inputs_seen != input_lines))
			run.hint = true;
	}

	run.with_normals += g.has_normals;
	run.with_texcoords += g.has_texcoords;
	run.with_colors += g.has_colors;
	run.with_materials += g.has_material;
	run.with_holes += g.has_holes;
}

void write_notes(const check_run& run)
{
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
	if (run.xml_hint || run.totals.extra_groups > 0)
		std::fprintf(run.report, "hint     mirvek_obj --xml reads the document as XML, whatever its layout, "
		                         "and converts every face list of every kind\n");
	if (run.hint)
		std::fprintf(
		    run.report,
		    "hint     from Blender, export with Triangulate on, a UV map kept and no vertex colours\n");
}

void write_summary(check_run& run)
{
	check_totals& t = run.totals;
	if (t.geometries == 0)
	{
		if (!run.root_is_collada)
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
		if (run.tag_in_comment != 0)
			cause = " (the comment at line " + std::to_string(run.tag_in_comment) +
			        " holds a tag that the converter takes for an element)";
		std::fprintf(run.report, "differs  the output has %s more than the document has geometries%s\n",
		             count_of(t.extra_groups, "group", "groups").c_str(), cause.c_str());
	}
	std::uint64_t ok = t.geometries - t.differing;
	std::fprintf(
	    run.report, "%s: %llu ok, %llu %s%s\n", count_of(t.geometries, "geometry", "geometries").c_str(),
	    static_cast<unsigned long long>(ok), static_cast<unsigned long long>(t.differing),
	    t.differing == 1 ? "differs" : "differ",
	    t.differing == 0 && t.extra_groups == 0 ? ": mirvek_obj converts this document faithfully"
	                                            : ": mirvek_obj's output is not faithful to this document");
}

} // namespace mirvek
