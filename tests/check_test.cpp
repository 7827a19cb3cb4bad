// mirvek_check in process: the reason line for each way a document departs from the layout,
// the notes, and documents that are no COLLADA at all.
#include "check/check.h"
#include "check/check_run.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

using namespace mirvek;

namespace
{

// A mesh in the layout the converter reads: four positions, two triangles of three inputs.
// {POS}, {ACCESSOR} and the others are the places the rows below fill in.
const std::string layout = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <library_geometries>
    <geometry id="quad"{ATTR}>{MESH}<mesh>
        <source id="quad-positions">
          <float_array id="quad-positions-array" count="12">{POS}</float_array>
          <technique_common>{ACCESSOR}</technique_common>
        </source>
        <source id="quad-normals">
          <float_array id="quad-normals-array" count="3">0 0 1</float_array>
          <technique_common>{NORMAL_ACCESSOR}</technique_common>
        </source>
        <vertices id="quad-vertices">
          <input semantic="POSITION" source="#{POSITION}"/>
        </vertices>
        <{FACES} count="2">
          <input semantic="VERTEX" source="#quad-vertices" offset="{VOFF}"/>
          <input semantic="NORMAL" source="#quad-normals" offset="{NOFF}"/>{THIRD}{VCOUNT}
          <p>{P}</p>
        </{FACES}>{MORE}
      </mesh>
    </geometry>
  </library_geometries>{SCENE}
</COLLADA>)";

// An accessor of three named values a vertex, as exporters write it, its attributes first.
std::string accessor(const std::string& attributes, const std::string& params = "XYZ")
{
	std::string text = "<accessor " + attributes + ">";
	for (char c : params)
		text += c == '_' ? "<param type=\"float\"/>"
		                 : "<param name=\"" + std::string(1, c) + "\" type=\"float\"/>";
	return text + "</accessor>";
}

const std::string third_input =
    "\n          <input semantic=\"TEXCOORD\" source=\"#quad-map\" offset=\"2\" set=\"0\"/>";

struct fill
{
	const char* key;
	std::string value;
};

std::string document(std::initializer_list<fill> changes)
{
	std::string text = layout;
	auto put = [&](const std::string& key, const std::string& value)
	{
		for (std::size_t at; (at = text.find(key)) != std::string::npos;)
			text.replace(at, key.size(), value);
	};
	for (const fill& f : changes)
		put(std::string("{") + f.key + "}", f.value);
	put("{ATTR}", "");
	put("{MESH}", "\n      ");
	put("{POS}", "0 0 0 1 0 0 1 1 0 0 1 0");
	put("{ACCESSOR}", accessor("source=\"#quad-positions-array\" count=\"4\" stride=\"3\""));
	put("{NORMAL_ACCESSOR}", accessor("source=\"#quad-normals-array\" stride=\"3\""));
	put("{POSITION}", "quad-positions");
	put("{FACES}", "triangles");
	put("{VOFF}", "0");
	put("{NOFF}", "1");
	put("{THIRD}", third_input);
	put("{VCOUNT}", "");
	put("{P}", "0 0 0 1 0 0 2 0 0 0 0 0 2 0 0 3 0 0");
	put("{MORE}", "");
	put("{SCENE}", "");
	return text;
}

struct check_result
{
	int status;
	std::string report;
	std::string errors;
};

check_result check_path(const std::string& path)
{
	temp_file report, errors;
	int status = check_document(path.c_str(), report.file, errors.file);
	return {status, contents_of(report.file), contents_of(errors.file)};
}

check_result check_text(const std::string& text)
{
	temp_file doc(text);
	std::fflush(doc.file);
	return check_path(doc.path);
}

struct reason_case
{
	const char* what;
	std::string document;
	int status;
	std::string line; // a line the report must hold
};

void expect_reports(const reason_case* cases, std::size_t count)
{
	for (const reason_case& c : std::span(cases, count))
	{
		check_result result = check_text(c.document);
		EXPECT_EQ(result.status, c.status) << c.what << "\n" << result.report << result.errors;
		EXPECT_NE(result.report.find(c.line), std::string::npos) << c.what << "\n" << result.report;
		EXPECT_EQ(result.errors, "") << c.what;
	}
}

TEST(check, reason_for_each_departure_from_the_layout)
{
	const std::string polylist_p = "0 0 0 1 0 0 2 0 0 3 0 0";
	const reason_case cases[] = {
	    {"the layout itself", document({}), 0, "ok       quad: 4 vertices, 2 triangles\n"},
	    {"two inputs", document({{"THIRD", ""}}), 1,
	     "differs  quad: its <triangles> has 2 inputs (VERTEX, NORMAL), so the face lines are wrong\n"},
	    {"VERTEX at offset 1", document({{"VOFF", "1"}, {"NOFF", "0"}}), 1,
	     "differs  quad: its VERTEX input is at offset 1, not 0\n"},
	    // one face of four corners: the converter never reads the element
	    {"a polylist",
	     document({{"FACES", "polylist"}, {"VCOUNT", "\n          <vcount>4</vcount>"}, {"P", polylist_p}}),
	     1, "differs  quad: its faces are a <polylist>, which is never read: no face lines\n"},
	    {"polygons", document({{"FACES", "polygons"}, {"P", polylist_p}}), 1,
	     "differs  quad: its faces are a <polygons>, which is never read: no face lines\n"},
	    // a strip of four corners is two triangles, read as one and a bit
	    {"a strip", document({{"FACES", "tristrips"}, {"P", polylist_p}}), 1,
	     "differs  quad: its faces are <tristrips>, which are read as a triangle list\n"},
	    // a strip of one triangle is that triangle, its corners in their order: the strip's
	    // first triangle is not turned
	    {"a strip of one triangle", document({{"FACES", "tristrips"}, {"P", "0 0 0 1 0 0 2 0 0"}}), 0,
	     "ok       quad: 4 vertices, 1 triangle\n"},
	    {"positions in the second source", document({{"POSITION", "quad-normals"}}), 1,
	     "differs  quad: its positions are in source \"quad-normals\", not in the mesh's first source, "
	     "which is the one read"},
	    {"eleven values", document({{"POS", "0 0 0 1 0 0 1 1 0 0 1"}}), 1,
	     "differs  quad: its position array holds 11 values, not a multiple of 3"},
	    {"INF", document({{"POS", "0 0 0 1 0 0 1 1 0 0 1 INF"}}), 1,
	     "differs  quad: its position array holds \"INF\", which is not a plain decimal number"},
	    {"mesh on the geometry's line", document({{"MESH", " "}}), 1,
	     "differs  quad: its <mesh> is not alone at the start of the line after <geometry> (line 4), "
	     "where a line is skipped"},
	    {"a long geometry line", document({{"ATTR", " name=\"" + std::string(260, 'n') + "\""}}), 1,
	     "differs  quad: line 4 is longer than 254 characters, where a line is skipped"},
	    {"an index past the vertices", document({{"P", "0 0 0 1 0 0 2 0 0 0 0 0 2 0 0 9 0 0"}}), 1,
	     "differs  quad: its index 9 is past its 4 vertices (the last is 3)\n"},
	    // mirvek_obj reads it modulo 2^32: 2^32 + 1 is vertex 1 to it
	    {"an index past 2^32", document({{"P", "0 0 0 4294967297 0 0 2 0 0 0 0 0 2 0 0 3 0 0"}}), 1,
	     "differs  quad: its index 4294967297 is past its 4 vertices (the last is 3)\n"},
	    {"an index of 25 digits",
	     document({{"P", "0 0 0 1000000000000000000000001 0 0 2 0 0 0 0 0 2 0 0 3 0 0"}}), 1,
	     "differs  quad: its index of more than 18 digits is past its 4 vertices (the last is 3)\n"},
	    // the wrapping of mirvek_obj's reading changes nothing of zeros
	    {"an index of 40 digits, zero-padded",
	     document({{"P", "0 0 0 " + std::string(39, '0') + "1 0 0 2 0 0 0 0 0 2 0 0 3 0 0"}}), 0,
	     "ok       quad: 4 vertices, 2 triangles\n"},
	    {"an index that is not one", document({{"P", "0 0 0 1 0 0 2 0 0 0 0 0 2 0 0 x 0 0"}}), 1,
	     "differs  quad: its index list holds \"x\", which is not a number"},
	    {"a negative index", document({{"P", "0 0 0 1 0 0 2 0 0 0 0 0 2 0 0 -3 0 0"}}), 1,
	     "differs  quad: its index list holds \"-3\", which is negative"},
	    {"a vcount that is not one",
	     document({{"FACES", "polylist"}, {"VCOUNT", "\n          <vcount>4x</vcount>"}, {"P", polylist_p}}),
	     1, "its <vcount> holds \"4x\", which is not a number"},
	    {"a corner too few", document({{"P", "0 0 0 1 0 0 2 0 0 0 0 0 2 0 0"}}), 1,
	     "differs  quad: its index list holds 5 corners, not whole triangles"},
	};
	expect_reports(cases, std::size(cases));
}

// The document three times over: geometries a, b and c, each the quad; change is applied to
// the text before the first's <mesh> ends.
std::string three_geometries(const std::string& first_geometry)
{
	std::string one = document({});
	std::size_t from = one.find("    <geometry id=\"quad\">");
	std::size_t to = one.find("</geometry>") + 12;
	std::string geometry = one.substr(from, to - from);
	auto named = [&](const char* id)
	{
		std::string g = geometry;
		for (std::size_t at; (at = g.find("quad")) != std::string::npos;)
			g.replace(at, 4, id);
		return g;
	};
	return one.substr(0, from) + (first_geometry.empty() ? named("a") : first_geometry) + named("b") +
	       named("c") + one.substr(to);
}

// Each cause names what the document has; the geometries after one that mirvek_obj misses,
// or runs on from, are compared with their own groups.
TEST(check, causes_name_what_is_there)
{
	std::string joined = three_geometries("");
	const std::string library = "<library_geometries>\n    <geometry";
	joined.replace(joined.find(library), library.size(), "<library_geometries><geometry");
	std::string joined_list = document({});
	const std::string vertices = "</vertices>\n        <triangles";
	joined_list.replace(joined_list.find(vertices), vertices.size(), "</vertices><triangles");
	const std::string empty_mesh = "    <geometry id=\"a\">\n      <mesh/>\n    </geometry>\n";
	std::string cr = document({});
	std::replace(cr.begin(), cr.end(), '\n', '\r');
	std::string one_line = document({});
	std::replace(one_line.begin(), one_line.end(), '\n', ' ');
	std::string entity = document({{"P", "0 0 0 1 0 0 &two; 0 0 0 0 0 2 0 0 3 0 0"}});
	entity.insert(entity.find("<COLLADA"), "<!DOCTYPE COLLADA [<!ENTITY two \"2\">]>\n");
	const std::string no_group = "so mirvek_obj, skipping the lines where it looks for";
	const reason_case cases[] = {
	    {"a joined <geometry>", joined, 1,
	     "differs  a: its <geometry> start tag is joined to <library_geometries> on line 3 (no space or line "
	     "end between them), where mirvek_obj needs each start tag on a line of its own: it does not see "
	     "this geometry, so the output has no group for it\nok       b: 4 vertices, 2 triangles\nok       "
	     "c: "},
	    {"a joined <triangles>", joined_list, 1,
	     "differs  quad: its <triangles> start tag is joined to </vertices> on line 16 (no space or line end "
	     "between them), where mirvek_obj needs each start tag on a line of its own: it sees no face list\n"},
	    // the skips after a's start tag end on b's line, and its '>' is the next one
	    {"an empty mesh", three_geometries(empty_mesh), 1,
	     "differs  a: its <mesh> is empty, " + no_group +
	         " the positions, runs on into the next geometry, b (line 7), and takes its start tag: this "
	         "group "
	         "gets an empty v line and the faces of b\ndiffers  b: the output has no group for it: the "
	         "geometry "
	         "before it, a (line 4), has no position array (its <mesh> is empty), " +
	         no_group +
	         " one, ran on into this geometry's start tag: this geometry's faces went into the group "
	         "of a\nok       c: 4 vertices, 2 triangles\n"},
	    {"CR line ends", cr, 1,
	     "differs  quad: the document's lines end in CR alone (old Mac line ends), and mirvek_obj's line "
	     "skips look for LF, so to them the document is one line: turn the line ends into LF first (tr '\\r' "
	     "'\\n'), or use mirvek_obj --xml\n"},
	    {"one line", one_line, 1,
	     "differs  quad: the document is on one line, where mirvek_obj needs one element to a line: it finds "
	     "the numbers by skipping lines\n"},
	    {"CDATA in the positions", document({{"POS", "<![CDATA[0 0 0 1 0 0 1 1 0 0 1 0]]>"}}), 1,
	     "differs  quad: its position array is in a CDATA section (line 7), where mirvek_obj stops reading "
	     "values"},
	    {"a character reference in the positions", document({{"POS", "0 0 0 &#49; 0 0 1 1 0 0 1 0"}}), 1,
	     "differs  quad: its position array holds the reference \"&#49;\" (line 7), which mirvek_obj reads "
	     "as "
	     "that text, not as what it stands for"},
	    {"an entity reference in the indices", entity, 1,
	     "differs  quad: its index list holds the reference \"&two;\" (line 22), which mirvek_obj reads as "
	     "that text, not as what it stands for"},
	    // a reference that mirvek_obj reads as it means: no difference to explain
	    {"a reference that comes out right", document({{"POS", "&#48; 0 0 1 0 0 1 1 0 0 1 0"}}), 0,
	     "ok       quad: 4 vertices, 2 triangles\n"},
	};
	expect_reports(cases, std::size(cases));

	// UTF-16: what to do about it, and no failure of the conversion on standard error
	std::string text = document({});
	text.replace(text.find("utf-8"), 5, "UTF-16");
	std::string utf16 = "\xff\xfe";
	for (char c : text)
		utf16 += std::string{c, '\0'};
	check_result result = check_text(utf16);
	EXPECT_EQ(result.status, 1) << result.report << result.errors;
	EXPECT_NE(
	    result.report.find("differs  quad: the document is UTF-16 text, which mirvek_obj does not read "
	                       "(it writes no group): convert it to UTF-8 first (iconv -f UTF-16 -t UTF-8, then "
	                       "encoding=\"UTF-8\" in its XML declaration), or use mirvek_obj --xml\n"),
	    std::string::npos)
	    << result.report;
	EXPECT_EQ(result.errors, "");
}

// The <asset>: a unit other than the metre and an up axis other than Y are notes, and the
// exporter hint is the one of the tool that wrote the document, or none.
TEST(check, asset_notes_and_the_exporter_hint)
{
	auto with_asset = [](const std::string& asset, const std::string& changes)
	{
		std::string text = document({{"THIRD", changes}});
		text.insert(text.find("  <library_geometries>"), "  <asset>" + asset + "</asset>\n");
		return text;
	};
	struct asset_case
	{
		const char* what;
		std::string asset;
		const char* line; // a line the report holds, or "" for no note and no exporter hint
	};
	const char* tool_hint = "hint     from ";
	const asset_case cases[] = {
	    {"centimetres", "<unit name=\"centimeter\" meter=\"0.01\"/>",
	     "note     the document's unit is \"centimeter\" (meter=\"0.01\"): the output is in centimetres: "
	     "multiply by 0.01 for metres\n"},
	    {"inches", "<unit name=\"inch\" meter=\"0.0254\"/>",
	     "note     the document's unit is \"inch\" (meter=\"0.0254\"): the output is in inches: multiply by "
	     "0.0254 for metres\n"},
	    {"a unit without a name", "<unit meter=\"2\"/>",
	     "note     the document's unit is meter=\"2\": the output is in units of 2 m: multiply by 2 for "
	     "metres\n"},
	    {"one metre written otherwise", "<unit name=\"meter\" meter=\"1.000\"/>", ""},
	    {"Z up", "<up_axis>Z_UP</up_axis>",
	     "note     the document's up axis is Z_UP: OBJ readers take Y as up, so the model lies on its back "
	     "(mirvek_obj does not turn it)\n"},
	    {"X up", "<up_axis>X_UP</up_axis>", "so the model lies on its side"},
	    {"Y up", "<up_axis>Y_UP</up_axis>", ""},
	    {"Blender", "<contributor><authoring_tool>Blender 3.4.1</authoring_tool></contributor>",
	     "hint     from Blender, export with Triangulate on, a UV map kept and no vertex colours\n"},
	    {"SketchUp", "<contributor><authoring_tool>Google SketchUp 8.0.16846</authoring_tool></contributor>",
	     "hint     from SketchUp, export with Triangulate All Faces and Export Texture Maps on\n"},
	    {"3ds Max", "<contributor><authoring_tool>OpenCOLLADA for 3ds Max</authoring_tool></contributor>",
	     "hint     from OpenCOLLADA, "},
	    {"Maya", "<contributor><authoring_tool>Maya 2018</authoring_tool></contributor>",
	     "hint     from Maya, "},
	    {"assimp", "<contributor><authoring_tool>Assimp Collada Exporter</authoring_tool></contributor>",
	     "hint     assimp writes every mesh as a <polylist>"},
	    // the first contributor that names a tool is the one that wrote the document
	    {"two contributors",
	     "<contributor><author>x</author></contributor><contributor><authoring_tool>Maya</authoring_tool>"
	     "</contributor><contributor><authoring_tool>Blender</authoring_tool></contributor>",
	     "hint     from Maya, "},
	    {"a tool not known here", "<contributor><authoring_tool>PyCollada</authoring_tool></contributor>",
	     ""},
	};
	for (const asset_case& c : cases)
	{
		// two inputs: a layout that an exporter can be told to avoid
		check_result result = check_text(with_asset(c.asset, ""));
		EXPECT_EQ(result.status, 1) << c.what;
		if (c.line[0] != 0)
			EXPECT_NE(result.report.find(c.line), std::string::npos) << c.what << "\n" << result.report;
		else
		{
			EXPECT_EQ(result.report.find("note     the document's"), std::string::npos) << c.what << "\n"
			                                                                            << result.report;
			EXPECT_EQ(result.report.find(tool_hint), std::string::npos) << c.what << "\n" << result.report;
		}
	}
	// a faithful document gets the notes but no hint
	check_result faithful = check_text(with_asset(
	    "<contributor><authoring_tool>Blender</authoring_tool></contributor><up_axis>Z_UP</up_axis>",
	    third_input));
	EXPECT_EQ(faithful.status, 0) << faithful.report;
	EXPECT_NE(faithful.report.find("lies on its back"), std::string::npos) << faithful.report;
	EXPECT_EQ(faithful.report.find("hint"), std::string::npos) << faithful.report;
}

// Status 0 means the output holds every face of the document, so that mirvek_obj --xml
// writes the same v and f lines: a list after the first and any line list differ, as does a
// position accessor that reads other than three named values a vertex from the array's start.
TEST(check, every_list_converted_and_positions_three_to_a_vertex)
{
	auto list = [](const std::string& tag, const std::string& attributes, const std::string& p)
	{
		const std::string vertex = "<input semantic=\"VERTEX\" source=\"#quad-vertices\" offset=\"0\"/>";
		return "\n        <" + tag + attributes + ">\n          " + vertex + "\n          <p>" + p +
		       "</p>\n        </" + tag + ">";
	};
	const std::string back = list("triangles", " material=\"Back-material\" count=\"1\"", "0 2 1");
	const std::string polylist = list("polylist", " count=\"1\"", "0 1 2 3");
	const std::string lines = list("lines", " count=\"2\"", "0 1 1 2");
	const std::string strip = list("linestrips", " count=\"1\"", "0 1 2");
	const std::string positions = "source=\"#quad-positions-array\" ";
	const std::string scene = "\n  <!-- <geometry id=\"old\"> -->";
	std::string commented = document({{"SCENE", scene}});
	std::size_t comment_line =
	    1 + std::size_t(std::count(commented.begin(),
	                               commented.begin() + std::ptrdiff_t(commented.find("<!--")), '\n'));
	const std::string later = ", where mirvek_obj writes three named values (X Y Z)\n";
	const reason_case cases[] = {
	    {"a second face list", document({{"MORE", back}}), 1,
	     "differs  quad: its 2nd face list, <triangles material=\"Back-material\"> with 1 triangle, is not "
	     "converted: mirvek_obj converts the first of each geometry\n"},
	    {"three face lists", document({{"MORE", polylist + back}}), 1,
	     "differs  quad: its 2nd face list, <polylist> with 1 polygon, and 1 more are not converted: "
	     "mirvek_obj converts the first of each geometry\n"},
	    {"lines", document({{"MORE", lines}}), 1,
	     "differs  quad: its line list, <lines> with 2 lines, is not converted: mirvek_obj converts "
	     "no <lines> or <linestrips>\n"},
	    {"a line strip and lines", document({{"MORE", strip + lines}}), 1,
	     "differs  quad: its line list, <linestrips> with 1 line strip, and 1 more are not converted: "
	     "mirvek_obj converts no <lines> or <linestrips>\n"},
	    {"no accessor", document({{"ACCESSOR", ""}}), 1,
	     "differs  quad: its position source \"quad-positions\" has no <accessor>, which says how its values "
	     "make vertices\n"},
	    // 12 values: three vertices of four, every fourth value left out
	    {"four values a vertex", document({{"ACCESSOR", accessor(positions + "count=\"3\" stride=\"4\"")}}),
	     1,
	     "differs  quad: its position <accessor> has stride=\"4\", where mirvek_obj takes 3 values to a "
	     "vertex\n"},
	    {"no stride", document({{"ACCESSOR", accessor(positions + "count=\"4\"")}}), 1,
	     "differs  quad: its position <accessor> has no stride (so 1), where mirvek_obj takes 3 values to a "
	     "vertex\n"},
	    {"an offset", document({{"ACCESSOR", accessor(positions + "count=\"3\" offset=\"1\" stride=\"3\"")}}),
	     1,
	     "differs  quad: its position <accessor> has offset=\"1\", where mirvek_obj takes the values "
	     "from the first\n"},
	    {"two params", document({{"ACCESSOR", accessor(positions + "count=\"4\" stride=\"3\"", "XY")}}), 1,
	     "differs  quad: its position <accessor> has the <param>s X, Y" + later},
	    // a param without a name takes its slot and gives no value
	    {"a param without a name",
	     document({{"ACCESSOR", accessor(positions + "count=\"4\" stride=\"3\"", "X_Z")}}), 1,
	     "differs  quad: its position <accessor> has the <param>s X, (no name), Z" + later},
	    {"a count short of the array",
	     document({{"ACCESSOR", accessor(positions + "count=\"3\" stride=\"3\"")}}), 1,
	     "differs  quad: its position <accessor> has count=\"3\", where its array holds 4 vertices\n"},
	    {"another array",
	     document({{"ACCESSOR", accessor("source=\"#quad-normals-array\" count=\"4\" stride=\"3\"")}}), 1,
	     "differs  quad: its position <accessor> reads \"#quad-normals-array\", not its source's "
	     "<float_array> \"quad-positions-array\"\n"},
	    // no count says as many as the array holds; other names than X Y Z are still written
	    {"no count, other names", document({{"ACCESSOR", accessor(positions + "stride=\"3\"", "ABC")}}), 0,
	     "ok       quad: 4 vertices, 2 triangles\n"},
	    {"a tag in a comment", commented, 1,
	     "differs  the output has 1 group more than the document has geometries (the comment at line " +
	         std::to_string(comment_line) + " holds a tag that the converter takes for an element)\n"},
	};
	expect_reports(cases, std::size(cases));

	// every document that differs is one that mirvek_obj --xml converts
	const std::string hint = "hint     mirvek_obj --xml reads the document as XML, whatever its layout, and "
	                         "converts every face list of every kind\n";
	for (const reason_case& c : cases)
		EXPECT_EQ(check_text(c.document).report.find(hint) != std::string::npos, c.status == 1) << c.what;
	EXPECT_EQ(check_text(document({})).report.find("hint"), std::string::npos);
}

TEST(check, notes_for_what_never_reaches_the_output)
{
	const std::string scene = R"(
  <library_visual_scenes><visual_scene id="s">
    <node id="n"><translate>1 0 0</translate><node id="inner"><instance_geometry url="#quad"/></node></node>
    <node id="still"><matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix><instance_geometry url="#quad"/></node>
  </visual_scene></library_visual_scenes>)";
	check_result result = check_text(document({{"SCENE", scene}}));
	EXPECT_EQ(result.status, 0) << result.report;
	const char* notes[] = {
	    "note     the document has normals and texture coordinates, which mirvek_obj leaves out (mirvek_obj "
	    "--xml writes normals and texture coordinates)\n",
	    // the node inside the translated one is moved; the identity matrix moves nothing
	    "note     1 object is placed by <node> transforms, which the output leaves out: converted, they sit "
	    "at the "
	    "origin, overlapping\n",
	    "1 geometry: 1 ok, 0 differ: mirvek_obj converts this document faithfully\n",
	};
	for (const char* line : notes)
		EXPECT_NE(result.report.find(line), std::string::npos) << line << "\n" << result.report;
}

TEST(check, both_collada_namespaces_and_none)
{
	const char* namespaces[] = {"http://www.collada.org/2005/11/COLLADASchema",
	                            "http://www.collada.org/2008/03/COLLADASchema"};
	for (const char* ns : namespaces)
	{
		std::string text = document({});
		text.replace(text.find("http://www.collada.org/2005/11/COLLADASchema"), 44, ns);
		EXPECT_EQ(check_text(text).status, 0) << ns;
	}
	std::string bare = document({});
	const std::string xmlns = " xmlns=\"http://www.collada.org/2005/11/COLLADASchema\"";
	bare.erase(bare.find(xmlns), xmlns.size());
	EXPECT_EQ(check_text(bare).status, 0) << bare.substr(0, 120);

	// the same names in a namespace of another format are not COLLADA's geometries
	std::string foreign = document({});
	foreign.replace(foreign.find("http://www.collada.org/2005/11/COLLADASchema"), 44,
	                "http://example.org/other-format/2005/COLLADASchema");
	check_result result = check_text(foreign);
	EXPECT_EQ(result.status, 1);
	EXPECT_NE(
	    result.report.find("no geometry: the root element <COLLADA> is in the namespace "
	                       "\"http://example.org/other-format/2005/COLLADASchema\", not COLLADA's "
	                       "(\"http://www.collada.org/2005/11/COLLADASchema\" for 1.4, "
	                       "\"http://www.collada.org/2008/03/COLLADASchema\" for 1.5): correct its xmlns\n"),
	    std::string::npos)
	    << result.report;
	// mirvek_obj --xml reads no geometry of it either
	EXPECT_EQ(result.report.find("hint"), std::string::npos) << result.report;
}

TEST(check, documents_that_are_not_collada)
{
	std::string laughs =
	    "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol0 \"lollollollollollollollollollol\">\n";
	for (int k = 1; k < 10; ++k)
		laughs += "<!ENTITY lol" + std::to_string(k) + " \"" +
		          [&]
		{
			std::string ten;
			for (int i = 0; i < 10; ++i)
				ten += "&lol" + std::to_string(k - 1) + ";";
			return ten;
		}() + "\">\n";
	laughs += "]>\n<COLLADA><library_geometries><geometry><mesh><source><float_array>&lol9;</float_array>"
	          "</source></mesh></geometry></library_geometries></COLLADA>\n";
	std::string deep;
	for (int i = 0; i < 5000; ++i)
		deep += "<a>";
	std::string declarations = "<?xml version=\"1.0\"?>\n<!DOCTYPE COLLADA [\n";
	for (int i = 0; i <= 10000; ++i)
		declarations += "<!ENTITY e" + std::to_string(i) + " \"x\">\n";
	declarations += "]>\n<COLLADA/>\n";
	// the root in COLLADA's namespace under a prefix, the rest in none
	std::string prefixed = document({});
	prefixed.replace(prefixed.find("<COLLADA xmlns="), 15, "<c:COLLADA xmlns:c=");
	prefixed.replace(prefixed.find("</COLLADA>"), 10, "</c:COLLADA>");
	// past the limit by more than the reader's block, which it is measured at
	std::string long_comment =
	    "<COLLADA>\n<!--" + std::string(max_markup_bytes + (2 << 20), 'x') + "-->\n</COLLADA>\n";

	struct bad_case
	{
		const char* what;
		std::string text;
		int status;
		const char* report; // what the report holds, or ""
		const char* error;  // what standard error holds, or ""
	};
	const bad_case cases[] = {
	    {"an empty file", "", 2, "", "not well-formed XML: line 1, column 0: no element found\n"},
	    {"a PNG", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), 2, "", "not well-formed XML: line 1"},
	    {"a document cut short", document({}).substr(0, 700), 2, "", "not well-formed XML:"},
	    {"XML of another kind", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", 1,
	     "no geometry: this is not a COLLADA document (its root element is <svg>)\n", ""},
	    {"COLLADA without geometry", "<COLLADA><asset/></COLLADA>", 1,
	     "no geometry: the document has no <geometry> in a <library_geometries>\n", ""},
	    // mirvek_obj looks for "<COLLADA" and, not finding it, ends with status 1
	    {"COLLADA under a prefix", prefixed, 2, "ok       quad: 4 vertices, 2 triangles\n",
	     " failed: mirvek_obj: "},
	    // expat's limit on entity amplification stops it long before memory grows
	    {"entities that expand a billion times", laughs, 2, "", "amplification"},
	    {"elements nested 5000 deep", deep, 2, "", "elements nested more than 4096 deep"},
	    // expat keeps every declaration: the XML reader's limit, at the 10001st
	    {"10001 entity declarations", declarations, 2, "",
	     ": line 10003, column 16: more than 10000 entity declarations\n"},
	    // expat holds a piece of markup whole: the XML reader's limit, at the comment's start
	    {"a comment past the markup limit", long_comment, 2, "",
	     ": line 2, column 0: a piece of markup (a tag, comment or declaration) longer than "},
	};
	for (const bad_case& c : cases)
	{
		check_result result = check_text(c.text);
		EXPECT_EQ(result.status, c.status) << c.what << "\n" << result.report << result.errors;
		EXPECT_NE(result.report.find(c.report), std::string::npos) << c.what << "\n" << result.report;
		EXPECT_NE(result.errors.find(c.error), std::string::npos) << c.what << "\n" << result.errors;
	}
}

TEST(check, files_that_cannot_be_read)
{
	check_result missing = check_path("/nonexistent/mirvek/doc.dae");
	EXPECT_EQ(missing.status, 2);
	EXPECT_EQ(missing.errors,
	          "mirvek_check: cannot open /nonexistent/mirvek/doc.dae: No such file or directory\n");
	EXPECT_EQ(missing.report, "");

	std::string directory = std::filesystem::temp_directory_path().string();
	check_result folder = check_path(directory);
	EXPECT_EQ(folder.status, 2);
	EXPECT_EQ(folder.errors, "mirvek_check: cannot check " + directory + ": it is a directory\n");
}

} // namespace

namespace
{

// The positions named in a source other than the first: the output holds the first source's
// values, which is faithful exactly when that source holds the same tokens.
TEST(check, positions_in_another_source_with_the_same_values)
{
	const std::string positions = "0 0 0 1 0 0 1 1 0 0 1 0";
	auto with_second = [&](const std::string& values)
	{
		std::string text = document({{"POSITION", "quad-normals"}});
		std::string normals = "count=\"3\">0 0 1<";
		text.replace(text.find(normals), normals.size(), "count=\"12\">" + values + "<");
		return text;
	};
	check_result same = check_text(with_second(positions));
	EXPECT_EQ(same.status, 0) << same.report;
	check_result other = check_text(with_second("0 0 0 1 0 0 1 1 0 0 1 5"));
	EXPECT_EQ(other.status, 1) << other.report;
	EXPECT_NE(other.report.find("not in the mesh's first source"), std::string::npos) << other.report;
}

// The same, with long arrays whose tokens of every length are read a window at a time in
// one array (all on one line) and byte by byte in the other (a line each): the two ways of
// reading a token must give the same digest.
TEST(check, same_values_read_by_windows_and_by_bytes)
{
	std::string positions, lines, changed;
	for (int i = 0; i < 120; ++i)
	{
		std::string value = std::string("12345678901234567890").substr(0, std::size_t(1 + i % 20));
		positions += value + " ";
		lines += value + "\n";
		changed += (i == 77 ? "5" : value) + "\n";
	}
	auto with_arrays = [&](const std::string& second)
	{
		std::string text = document({{"POSITION", "quad-normals"}});
		std::string first = "count=\"12\">0 0 0 1 0 0 1 1 0 0 1 0<", normals = "count=\"3\">0 0 1<";
		text.replace(text.find(normals), normals.size(), "count=\"120\">" + second + "<");
		text.replace(text.find(first), first.size(), "count=\"120\">" + positions + "<");
		return text;
	};
	check_result same = check_text(with_arrays(lines));
	EXPECT_EQ(same.status, 0) << same.report;
	check_result other = check_text(with_arrays(changed));
	EXPECT_EQ(other.status, 1) << other.report;
}

} // namespace

// A position array longer than the XML reader's block: the reader passes its text over, and
// the check reads the part before the block it ends in from the file, the rest in the block;
// every value must be read once, in order, to match the output's.
TEST(check, arrays_past_the_reading_block)
{
	std::string positions;
	for (int i = 0; i < 300000; ++i)
		positions += std::to_string(i % 7) + ".25 1.5 -2 ";
	std::string text = document({{"POS", positions}});
	text.replace(text.find("count=\"12\""), 10, "count=\"900000\"");
	text.replace(text.find("count=\"4\" stride"), 9, "count=\"300000\"");
	check_result result = check_text(text);
	EXPECT_EQ(result.status, 0) << result.report << result.errors;
	EXPECT_NE(result.report.find("ok       quad: 300000 vertices, 2 triangles\n"), std::string::npos)
	    << result.report;
}

// The word-at-a-time readings of padded tokens agree with the byte-by-byte ones.
TEST(check, padded_token_forms)
{
	const char* tokens[] = {"0",
	                        "12",
	                        "+7",
	                        "-5",
	                        "1.5",
	                        "-4.2898263",
	                        "5.",
	                        ".5",
	                        ".",
	                        "-",
	                        "+-5",
	                        "1e5",
	                        "2.5E-3",
	                        "1.5abc",
	                        "12345678",
	                        "123456789",
	                        "1234567.1234567",
	                        "12345678.5",
	                        "0.12345678",
	                        "INF",
	                        "NaN",
	                        "1,5",
	                        "00000000000000000012",
	                        "9.9999999999",
	                        "1.2345678901234567e-12",
	                        "-.5E+10",
	                        "123456789012345678901234",
	                        "1e",
	                        "1e+",
	                        "e5",
	                        ".e5",
	                        "1.5e5x",
	                        "1.5e5.5"};
	for (const char* token : tokens)
	{
		std::string padded = std::string(token) + ' ' + std::string(16, '\0');
		std::string_view t(padded.data(), std::strlen(token));
		EXPECT_EQ(plain_decimal_padded(t), plain_decimal(t)) << token;
		std::uint64_t a = 1, b = 2;
		bool ok = plain_index(t, a);
		EXPECT_EQ(plain_index_padded(t, b), ok) << token;
		if (ok)
		{
			EXPECT_EQ(a, b) << token;
		}
	}
}

// A reader over the given output, through a pipe.
struct obj_over_text
{
	int ends[2] = {-1, -1};
	obj_reader obj;

	explicit obj_over_text(const char* output)
	{
		EXPECT_EQ(pipe(ends), 0);
		EXPECT_EQ(write(ends[1], output, std::strlen(output)), ssize_t(std::strlen(output)));
		close(ends[1]);
		init_obj_reader(obj, ends[0]);
	}
	~obj_over_text()
	{
		close(ends[0]);
	}
};

struct obj_read
{
	obj_item item;
	std::int64_t index;
	std::string text;
	bool operator==(const obj_read&) const = default;
};

// The output read item by item.
std::vector<obj_read> obj_items(const char* output)
{
	obj_over_text over(output);
	std::vector<obj_read> items;
	for (obj_item item = take_item(over.obj);; item = take_item(over.obj))
	{
		items.push_back({item, item == obj_item::index ? over.obj.index : 0,
		                 item == obj_item::value ? std::string(over.obj.text, over.obj.text_size) : ""});
		if (item == obj_item::end)
			return items;
	}
}

// Outputs as mirvek_obj writes them and otherwise: leading zeros, nine digits, a line end
// with no space before it, a positive index, no digits, an empty line, two spaces, lines
// begun otherwise, a value of more than 16 bytes, no line end at the end.
const char* const obj_outputs[] = {
    ("\ng a\nv 1.000000 -2.500000 3 \nv 4 5 6 \nf -1 -22 -333 \nf -4444 -55555 -666666 \nf -7777777 "
     "-88888888 -1 \n"), // one literal in two pieces
    "\ng a\nv 1 2 3 \n#c\nf -1 -2 -3 \n",
    "\ng a\nv 1 2 3\nv 4  5 \n\nv 6 \nf -0 -02 -123456789 -1\nf -1 \n",
    "\ng a\nv 12345678901234567.000000 7 \nvv 8 \nv-9 \nf 4 -x -1-2 - -3 \n\nf -1 \n",
    "\ng a\nf -1  -2 \nff -3 \nf-4 \nf -5 ",
};

// The same read with the values and indices taken in place where they are as expected (the
// values as the items give them), and as items elsewhere: the same items.
TEST(check, written_values_and_indices_read_as_items)
{
	for (const char* output : obj_outputs)
	{
		std::vector<obj_read> as_items = obj_items(output), in_place;
		obj_over_text over(output);
		for (std::size_t next = 0;;)
		{
			std::int64_t index = 0;
			expected_take taken = expected_take::not_taken;
			bool value = next < as_items.size() && as_items[next].item == obj_item::value;
			const obj_read* coming = next + 1 < as_items.size() ? &as_items[next + 1] : nullptr;
			std::string text(330, ' ');
			if (value ||
			    (coming && as_items[next].item == obj_item::vertex_line && coming->item == obj_item::value))
			{
				const std::string& v = value ? as_items[next].text : coming->text;
				text.replace(0, v.size(), v);
				taken = take_expected_value(over.obj, text.data(), v.size());
			}
			else
				taken = take_written_index(over.obj, index);
			if (taken == expected_take::on_new_line)
				in_place.push_back({as_items[next].item == obj_item::vertex_line ? obj_item::vertex_line
				                                                                 : obj_item::face_line,
				                    0, ""});
			if (taken != expected_take::not_taken)
			{
				bool was_value =
				    in_place.size() < as_items.size() && as_items[in_place.size()].item == obj_item::value;
				in_place.push_back(was_value ? as_items[in_place.size()]
				                             : obj_read{obj_item::index, index, ""});
				next = in_place.size();
				continue;
			}
			obj_item item = take_item(over.obj);
			in_place.push_back(
			    {item, item == obj_item::index ? over.obj.index : 0,
			     item == obj_item::value ? std::string(over.obj.text, over.obj.text_size) : ""});
			next = in_place.size();
			if (item == obj_item::end)
				break;
		}
		EXPECT_EQ(in_place, as_items) << output;

		// an item peeked is never passed over
		obj_over_text peeking(output);
		for (std::size_t i = 0; i < as_items.size(); ++i)
		{
			EXPECT_EQ(peek_item(peeking.obj), as_items[i].item) << output << " at " << i;
			std::int64_t index = 0;
			std::string text = (i + 1 < as_items.size() ? as_items[i + 1].text : "") + std::string(330, ' ');
			EXPECT_EQ(take_written_index(peeking.obj, index), expected_take::not_taken)
			    << output << " at " << i;
			EXPECT_EQ(take_expected_value(peeking.obj, text.data(), text.size() - 330),
			          expected_take::not_taken)
			    << output << " at " << i;
			take_item(peeking.obj);
		}
	}
}

// The same for an index list of three inputs: its VERTEX indices are counted out of every
// piece of it, the parts read from the file and the part in the block, so that a piece's
// end inside a corner, or inside a token, leaves the count where it was.
TEST(check, index_lists_past_the_reading_block)
{
	std::string p;
	for (int i = 0; i < 200000; ++i)
		p += i % 2 == 0 ? "0 51 7777 1 51 7777 2 51 7777 " : "0 51 7777 2 51 7777 3 51 7777 ";
	std::string text = document({{"P", p}});
	text.replace(text.find("count=\"2\""), 9, "count=\"200000\"");
	check_result result = check_text(text);
	EXPECT_EQ(result.status, 0) << result.report << result.errors;
	EXPECT_NE(result.report.find("ok       quad: 4 vertices, 200000 triangles\n"), std::string::npos)
	    << result.report;
}
