// mirvek_check in process: the reason line for each way a document departs from the layout,
// the notes, and documents that are no COLLADA at all.
#include "check/check.h"
#include "check/check_run.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

using namespace mirvek;

namespace
{

// A mesh in the layout the converter reads: four positions, two triangles of three inputs.
// {POS}, {NORM} and the others are the places the rows below fill in.
const std::string layout = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <library_geometries>
    <geometry id="quad"{ATTR}>{MESH}<mesh>
        <source id="quad-positions">
          <float_array id="quad-positions-array" count="12">{POS}</float_array>
        </source>
        <source id="quad-normals">
          <float_array id="quad-normals-array" count="3">0 0 1</float_array>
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
	const char* line; // a line the report must hold
};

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
	     "differs  quad: its index 9 is past its 4 vertices"},
	    {"an index that is not one", document({{"P", "0 0 0 1 0 0 2 0 0 0 0 0 2 0 0 x 0 0"}}), 1,
	     "differs  quad: its index list holds \"x\""},
	    {"a corner too few", document({{"P", "0 0 0 1 0 0 2 0 0 0 0 0 2 0 0"}}), 1,
	     "differs  quad: its index list holds 5 corners, not whole triangles"},
	};
	for (const reason_case& c : cases)
	{
		check_result result = check_text(c.document);
		EXPECT_EQ(result.status, c.status) << c.what << "\n" << result.report << result.errors;
		EXPECT_NE(result.report.find(c.line), std::string::npos) << c.what << "\n" << result.report;
		EXPECT_EQ(result.errors, "") << c.what;
	}
}

TEST(check, notes_for_what_never_reaches_the_output)
{
	const std::string second_list = "\n        <triangles count=\"1\">" + third_input +
	                                "\n          <p>0 0 0 1 0 0 2 0 0</p>\n        </triangles>";
	const std::string scene = R"(
  <library_visual_scenes><visual_scene id="s">
    <node id="n"><translate>1 0 0</translate><node id="inner"><instance_geometry url="#quad"/></node></node>
    <node id="still"><matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix><instance_geometry url="#quad"/></node>
  </visual_scene></library_visual_scenes>)";
	check_result result = check_text(document({{"MORE", second_list}, {"SCENE", scene}}));
	EXPECT_EQ(result.status, 0) << result.report;
	const char* notes[] = {
	    "note     the document has normals and texture coordinates, which OBJ groups from mirvek_obj never "
	    "hold\n",
	    "note     1 geometry has more than one face list, of which only the first is converted: quad\n",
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
	EXPECT_NE(result.report.find("no geometry: this is not a COLLADA document"), std::string::npos)
	    << result.report;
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
	    // expat's limit on entity amplification stops it long before memory grows
	    {"entities that expand a billion times", laughs, 2, "", "amplification"},
	    {"elements nested 5000 deep", deep, 2, "", "elements nested more than 4096 deep"},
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
	                        "9.9999999999"};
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
