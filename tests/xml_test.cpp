// XML reading and the XML conversion: plain text passed over as ranges, and whole documents to OBJ.
#include "collada/collada_reader.h"
#include "test_files.h"
#include "text_io/input_scanner.h"
#include "xml/plain_text.h"
#include "xml_conversion/corner_indices.h"
#include "xml_conversion/xml_conversion.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace mirvek;

namespace
{

// The scan kernels this machine runs, the one the reader picks among them.
std::vector<std::pair<const char*, std::size_t (*)(const unsigned char*, std::size_t, plain_counts&)>>
plain_kernels()
{
	std::vector<std::pair<const char*, std::size_t (*)(const unsigned char*, std::size_t, plain_counts&)>>
	    kernels = {{"picked", scan_plain_text}};
#ifdef MIRVEK_SSE2
	kernels.push_back({"sse2", plain_detail::scan_sse2});
#endif
#ifdef MIRVEK_AVX2_DISPATCH
	if (avx2_usable())
		kernels.push_back({"avx2", plain_detail::scan_avx2});
#endif
	return kernels;
}

// Every byte value at every place of the first window, two blocks that the AVX2 kernel
// counts a vector at a time, and a last window, among plain text that has tokens, spaces
// and line feeds: where the scan stops and what it counts, as the scalar twin says.
TEST(plain_text, every_byte_value_at_every_place)
{
	constexpr std::size_t size = 64 + 2 * 128 + 64;
	std::string text;
	for (std::size_t i = 0; i < size + 64; ++i)
		text += "12 -3.5\n\t"[i % 9];
	for (int b = 0; b < 256; ++b)
		for (std::size_t place = 0; place < size; ++place)
		{
			std::vector<unsigned char> bytes(text.begin(), text.end());
			bytes[place] = static_cast<unsigned char>(b);
			plain_counts expected;
			std::size_t stop = scan_plain_text_scalar(bytes.data(), size, expected);
			for (auto [name, kernel] : plain_kernels())
			{
				plain_counts counts;
				ASSERT_EQ(kernel(bytes.data(), size, counts), stop)
				    << name << ", byte " << b << " at " << place;
				ASSERT_EQ(counts.tokens, expected.tokens) << name << ", byte " << b << " at " << place;
				ASSERT_EQ(counts.line_feeds, expected.line_feeds)
				    << name << ", byte " << b << " at " << place;
				ASSERT_EQ(counts.after_space, expected.after_space)
				    << name << ", byte " << b << " at " << place;
			}
		}
}

TEST(plain_text, vector_scan_agrees_with_scalar_twin)
{
	// bytes mostly plain, with now and then one that stops the scan: markup, a reference,
	// ']', a control character, a byte above 127
	const std::string plain = "0123456789 .-+eE\t\n\r,/>xyz";
	const std::string stops = std::string("<&]\x01\x0b\x80\xff", 8) + std::string(1, '\0');
	std::mt19937 rng(7);
	for (int round = 0; round < 20000; ++round)
	{
		// long enough, in most rounds, for blocks between the first window and the last
		std::size_t size = rng() % 1200;
		std::vector<unsigned char> bytes(size + 64, '<');
		for (std::size_t i = 0; i < size; ++i)
		{
			bool stop = rng() % (round % 2 == 0 ? 2000 : 40) == 0;
			bytes[i] =
			    static_cast<unsigned char>(stop ? stops[rng() % stops.size()] : plain[rng() % plain.size()]);
		}
		bool after_space = rng() % 2 == 0;
		plain_counts b;
		b.after_space = after_space;
		std::size_t nb = scan_plain_text_scalar(bytes.data(), size, b);
		for (auto [name, kernel] : plain_kernels())
		{
			plain_counts a;
			a.after_space = after_space;
			std::size_t na = kernel(bytes.data(), size, a);
			ASSERT_EQ(na, nb) << name << ", round " << round;
			ASSERT_EQ(a.tokens, b.tokens) << name << ", round " << round;
			ASSERT_EQ(a.line_feeds, b.line_feeds) << name << ", round " << round;
			ASSERT_EQ(a.after_space, b.after_space) << name << ", round " << round;
		}
	}
}

// Long runs of one pattern, where a count of every byte place grows as fast as it can: the
// counts that a kernel keeps a byte wide must be summed before they wrap.
TEST(plain_text, long_runs_count_every_token_and_line)
{
	struct row
	{
		const char* pattern;
		std::size_t size;
	};
	const row rows[] = {
	    {"1 ", 100000},
	    {"\n", 100000},
	    {"1\n", 100000},
	    {" 1", 100001}, // an odd size: the run ends inside a token
	    {"1", 100000},  // one token across every block
	};
	for (const row& r : rows)
	{
		std::string pattern = r.pattern;
		std::vector<unsigned char> bytes(r.size + 64, '<');
		for (std::size_t i = 0; i < r.size; ++i)
			bytes[i] = static_cast<unsigned char>(pattern[i % pattern.size()]);
		plain_counts expected;
		std::size_t stop = scan_plain_text_scalar(bytes.data(), r.size, expected);
		for (auto [name, kernel] : plain_kernels())
		{
			plain_counts counts;
			EXPECT_EQ(kernel(bytes.data(), r.size, counts), stop) << name << ", " << r.pattern;
			EXPECT_EQ(counts.tokens, expected.tokens) << name << ", " << r.pattern;
			EXPECT_EQ(counts.line_feeds, expected.line_feeds) << name << ", " << r.pattern;
			EXPECT_EQ(counts.after_space, expected.after_space) << name << ", " << r.pattern;
		}
	}
}

std::string read_range(const document_model& model, std::FILE* document, const text_range& range)
{
	std::FILE* file = range.spilled ? model.spill : document;
	std::string text(range.size, '\0');
	std::fseek(file, long(range.offset), SEEK_SET);
	if (range.size > 0 && std::fread(text.data(), 1, range.size, file) != range.size)
		return "<unreadable>";
	return text;
}

std::string wrap_array(const std::string& array_element)
{
	return "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\">"
	       "<library_geometries><geometry id=\"g\"><mesh><source id=\"s\">" +
	       array_element + "</source></mesh></geometry></library_geometries></COLLADA>";
}

struct array_row
{
	const char* what;
	std::string element;
	bool spilled;     // the text had to come through the parser
	std::string text; // as read back from its range
	std::uint64_t tokens;
};

TEST(collada_reader, array_text_as_ranges)
{
	const array_row rows[] = {
	    {"plain text", "<float_array id=\"a\" count=\"3\">1 2.5 -3e2</float_array>", false, "1 2.5 -3e2", 3},
	    {"plain, lines and '>'", "<float_array id=\"a\">\n 1\r\n 2 > 3\n</float_array>", false,
	     "\n 1\r\n 2 > 3\n", 4},
	    {"empty element", "<float_array id=\"a\"/>", false, "", 0},
	    {"start and end tag only", "<float_array id=\"a\"></float_array>", false, "", 0},
	    // a comment is no character data: the digits around it make one token, as XML joins them
	    {"comment inside", "<float_array id=\"a\">1 2<!-- x -->3</float_array>", true, "1 23", 2},
	    {"character reference", "<float_array id=\"a\">1&#32;2</float_array>", true, "1 2", 2},
	    {"CDATA", "<float_array id=\"a\"><![CDATA[4 5]]> 6</float_array>", true, "4 5 6", 3},
	    {"entity", "<float_array id=\"a\">7&amp;8</float_array>", true, "7&8", 1},
	};
	for (const array_row& row : rows)
	{
		temp_file file(wrap_array(row.element));
		document_model model;
		collada_read_result result = read_collada(file.file, model);
		ASSERT_EQ(result.status, xml_read_status::done) << row.what << ": " << result.message;
		ASSERT_EQ(model.arrays.size(), 1u) << row.what;
		const text_range& range = model.arrays[0].text;
		EXPECT_EQ(range.spilled, row.spilled) << row.what;
		EXPECT_EQ(read_range(model, file.file, range), row.text) << row.what;
		EXPECT_EQ(range.tokens, row.tokens) << row.what;
		if (model.spill)
			std::fclose(model.spill);
	}
}

TEST(collada_reader, passed_over_text_keeps_error_lines_and_block_crossings)
{
	// an array far longer than a read block, then an error four lines on: expat never saw
	// the array's line feeds, and the line is still right
	std::string values;
	for (int i = 0; i < 400000; ++i)
		values += std::to_string(i % 1000) + (i % 10 == 9 ? "\n" : " ");
	std::string document = wrap_array("<float_array id=\"a\">" + values + "</float_array>");
	std::size_t lines_before = 2 + 40000; // the line the array starts on, and its line feeds
	{
		temp_file file(document);
		document_model model;
		collada_read_result result = read_collada(file.file, model);
		ASSERT_EQ(result.status, xml_read_status::done) << result.message;
		EXPECT_FALSE(model.arrays[0].text.spilled);
		EXPECT_EQ(model.arrays[0].text.tokens, 400000u);
		EXPECT_EQ(read_range(model, file.file, model.arrays[0].text), values);
	}
	std::string broken = document;
	broken.insert(broken.find("</mesh>"), "\n\n\n<bad attr=1/>");
	temp_file file(broken);
	document_model model;
	collada_read_result result = read_collada(file.file, model);
	EXPECT_EQ(result.status, xml_read_status::not_well_formed);
	EXPECT_EQ(result.line, lines_before + 3);
}

// The place of an error is expat's own, though the text before it on its line was passed over.
TEST(collada_reader, error_place_as_expat_gives_it)
{
	for (std::string document : {wrap_array("<float_array id=\"a\">1 2 3 4 5 6</float_arra>"),
	                             wrap_array("<float_array id=\"a\">1 2\n3 4</float_array><p>7 8 9<</p>")})
	{
		XML_Parser plain = XML_ParserCreateNS(nullptr, ' ');
		ASSERT_EQ(XML_Parse(plain, document.data(), int(document.size()), XML_TRUE), XML_STATUS_ERROR);
		std::uint64_t line = XML_GetCurrentLineNumber(plain), column = XML_GetCurrentColumnNumber(plain);
		XML_ParserFree(plain);
		temp_file file(document);
		document_model model;
		collada_read_result result = read_collada(file.file, model);
		EXPECT_EQ(result.status, xml_read_status::not_well_formed);
		EXPECT_EQ(result.line, line) << document;
		EXPECT_EQ(result.column, column) << document;
		if (model.spill)
			std::fclose(model.spill);
	}
}

// A document of one mesh whose positions are the eight corners of a unit cube (or those
// given), with the mesh body given.
std::string mesh_document(const std::string& body, const std::string& positions = "")
{
	std::string p =
	    positions.empty()
	        ? "<source id=\"p\"><float_array id=\"pa\" count=\"24\">0 0 0 1 0 0 1 1 0 0 1 0 0 0 1 1 0 1 1 1 "
	          "1 0 1 1"
	          "</float_array><technique_common><accessor source=\"#pa\" count=\"8\" stride=\"3\">"
	          "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" "
	          "type=\"float\"/></accessor></technique_common></source>"
	        : positions;
	return "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
	       "version=\"1.4.1\">\n"
	       "<library_geometries><geometry id=\"cube-mesh\" name=\"cube\"><mesh>" +
	       p +
	       "<source id=\"n\"><float_array id=\"na\" count=\"6\">0 0 1 0 1 0</float_array><technique_common>"
	       "<accessor source=\"#na\" count=\"2\" stride=\"3\"><param name=\"X\"/><param name=\"Y\"/><param "
	       "name=\"Z\"/>"
	       "</accessor></technique_common></source>"
	       "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>" +
	       body + "</mesh></geometry></library_geometries></COLLADA>\n";
}

const std::string cube_v = "g cube\n"
                           "v 0.000000 0.000000 0.000000 \nv 1.000000 0.000000 0.000000 \n"
                           "v 1.000000 1.000000 0.000000 \nv 0.000000 1.000000 0.000000 \n"
                           "v 0.000000 0.000000 1.000000 \nv 1.000000 0.000000 1.000000 \n"
                           "v 1.000000 1.000000 1.000000 \nv 0.000000 1.000000 1.000000 \n";
const std::string normals_vn = "vn 0.000000 0.000000 1.000000 \nvn 0.000000 1.000000 0.000000 \n";

struct conversion_row
{
	const char* what;
	std::string document;
	std::string output;
	int status;
	std::string error; // a part of what standard error says; "" for nothing at all
};

// Converts a row's document with the default options; returns the output, and checks the
// status and standard error against the row's.
std::string converted_row(const conversion_row& row)
{
	temp_file input(row.document);
	temp_file output, errors;
	int status = convert_xml_document(input.file, "doc.dae", xml_options{}, output.file, errors.file);
	std::string out = contents_of(output.file);
	std::string err = contents_of(errors.file);
	EXPECT_EQ(status, row.status) << row.what << "\n" << err;
	if (row.error.empty())
		EXPECT_EQ(err, "") << row.what;
	else
		EXPECT_NE(err.find(row.error), std::string::npos) << row.what << "\n" << err;
	return out;
}

std::string vertex_input = "<input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>";

TEST(xml_conversion, documents_to_obj)
{
	const conversion_row rows[] = {
	    {"triangles with one input",
	     mesh_document("<triangles count=\"2\">" + vertex_input + "<p>0 1 2 0 2 3</p></triangles>"),
	     cube_v + "f -8 -7 -6 \nf -8 -6 -5 \n", 0, ""},
	    {"triangles with a shared-offset normal",
	     mesh_document(
	         "<triangles count=\"1\">" + vertex_input +
	         "<input semantic=\"NORMAL\" source=\"#n\" offset=\"1\"/><p>4 1 5 0 6 1</p></triangles>"),
	     cube_v + normals_vn + "f -4//-1 -3//-2 -2//-1 \n", 0, ""},
	    {"polylist: a quad, a triangle, a two-corner face and a point",
	     mesh_document("<polylist count=\"4\">" + vertex_input +
	                   "<vcount>4 3 2 1</vcount><p>0 1 2 3 4 5 6 7 0 1</p></polylist>"),
	     cube_v + "f -8 -7 -6 -5 \nf -4 -3 -2 \nl -1 -8 \np -7 \n", 0, ""},
	    // odd triangles of a strip swap their first two corners, so that all keep one winding
	    {"tristrips",
	     mesh_document("<tristrips count=\"1\">" + vertex_input + "<p>0 1 2 3 4</p></tristrips>"),
	     cube_v + "f -8 -7 -6 \nf -6 -7 -5 \nf -6 -5 -4 \n", 0, ""},
	    {"a strip of one triangle",
	     mesh_document("<tristrips count=\"1\">" + vertex_input + "<p>3 2 1</p></tristrips>"),
	     cube_v + "f -5 -6 -7 \n", 0, ""},
	    {"trifans", mesh_document("<trifans count=\"1\">" + vertex_input + "<p>0 1 2 3</p></trifans>"),
	     cube_v + "f -8 -7 -6 \nf -8 -6 -5 \n", 0, ""},
	    {"lines and linestrips",
	     mesh_document("<lines count=\"1\">" + vertex_input + "<p>0 7</p></lines><linestrips count=\"1\">" +
	                   vertex_input + "<p>1 2 3</p></linestrips>"),
	     cube_v + "l -8 -1 \nl -7 -6 -5 \n", 0, ""},
	    {"polygons with a hole in a square",
	     mesh_document("<polygons count=\"1\">" + vertex_input +
	                       "<ph><p>0 1 2 3</p><h>4 5 6 7</h></ph></polygons>",
	                   "<source id=\"p\"><float_array id=\"pa\" count=\"24\">0 0 0 4 0 0 4 4 0 0 4 0 1 1 0 1 "
	                   "3 0 3 3 0 3 1 0"
	                   "</float_array><technique_common><accessor source=\"#pa\" count=\"8\" "
	                   "stride=\"3\"><param name=\"X\"/>"
	                   "<param name=\"Y\"/><param name=\"Z\"/></accessor></technique_common></source>")
	         .substr(0),
	     "", 0, ""}, // checked below: eight triangles
	    {"an accessor of stride 4 with an unnamed slot, from an offset",
	     mesh_document("<triangles count=\"1\">" + vertex_input + "<p>0 1 0</p></triangles>",
	                   "<source id=\"p\"><float_array id=\"pa\" count=\"9\">9 1 2 0 3 4 5 0 "
	                   "6</float_array><technique_common>"
	                   "<accessor source=\"#pa\" count=\"2\" offset=\"1\" stride=\"4\"><param "
	                   "name=\"X\"/><param name=\"Y\"/>"
	                   "<param/><param name=\"Z\"/></accessor></technique_common></source>"),
	     "g cube\nv 1.000000 2.000000 3.000000 \nv 4.000000 5.000000 6.000000 \nf -2 -1 -2 \n", 0, ""},
	    // a stride past any array: its first item alone, read without room for every slot
	    {"an accessor of a stride near 2^64",
	     mesh_document(
	         "<triangles count=\"1\">" + vertex_input + "<p>0 0 0</p></triangles>",
	         "<source id=\"p\"><float_array id=\"pa\" count=\"6\">1 2 3 4 5 6</float_array>"
	         "<technique_common><accessor source=\"#pa\" count=\"1\" stride=\"9999999999999999999\">"
	         "<param name=\"X\"/><param name=\"Y\"/><param name=\"Z\"/></accessor>"
	         "</technique_common></source>"),
	     "g cube\nv 1.000000 2.000000 3.000000 \nf -1 -1 -1 \n", 0, ""},
	    // not indices: nothing wraps modulo 2^32, no digits are read up to another byte
	    {"an index of 2^32",
	     mesh_document("<triangles count=\"2\">" + vertex_input + "<p>0 1 2 0 1 4294967296</p></triangles>"),
	     cube_v + "f -8 -7 -6 \n", 1, "\"4294967296\" of its 2nd triangle is not an index"},
	    {"an index with a point",
	     mesh_document("<triangles count=\"1\">" + vertex_input + "<p>0 1 2.0</p></triangles>"), cube_v, 1,
	     "\"2.0\" of its 1st triangle is not an index"},
	    // past 64 indices a corner is read index by index: the same faces, the same faults
	    {"corners of 70 indices",
	     mesh_document("<triangles count=\"2\">" + vertex_input +
	                   "<input semantic=\"COLOR\" source=\"#p\" offset=\"69\"/><p>" +
	                   []
	                   {
		                   std::string p;
		                   for (int v : {0, 1, 2, 0, 2, 9})
		                   {
			                   p += std::to_string(v);
			                   for (int k = 0; k < 69; ++k)
				                   p += " 5"; // the colour slots, unused
			                   p += " ";
		                   }
		                   return p;
	                   }() +
	                   "</p></triangles>"),
	     cube_v + "f -8 -7 -6 \n", 1, "position index 9 is past its 8 positions"},
	    {"an index past the positions: the faces before it stay",
	     mesh_document("<triangles count=\"2\">" + vertex_input + "<p>0 1 2 0 2 8</p></triangles>"),
	     cube_v + "f -8 -7 -6 \n", 1, "position index 8 is past its 8 positions"},
	    {"a count that disagrees with the data",
	     mesh_document("<triangles count=\"3\">" + vertex_input + "<p>0 1 2</p></triangles>"),
	     cube_v + "f -8 -7 -6 \n", 1, "its count says 3 but its indices make 1"},
	    {"a normal source that does not resolve",
	     mesh_document(
	         "<triangles count=\"1\">" + vertex_input +
	         "<input semantic=\"NORMAL\" source=\"#nowhere\" offset=\"0\"/><p>0 1 2</p></triangles>"),
	     cube_v + "f -8 -7 -6 \n", 1, "names the source \"#nowhere\""},
	    {"a source in another file",
	     mesh_document(
	         "<triangles count=\"1\">" + vertex_input +
	         "<input semantic=\"NORMAL\" source=\"other.dae#n\" offset=\"0\"/><p>0 1 2</p></triangles>"),
	     cube_v + "f -8 -7 -6 \n", 1, "refers to another file (other.dae#n)"},
	    {"not well-formed: nothing written",
	     mesh_document("<triangles count=\"1\">" + vertex_input + "<p>0 1 2</q></triangles>"), "", 1,
	     "line 3, column"},
	    {"another root element", "<?xml version=\"1.0\"?><scene/>", "", 1,
	     "is not a COLLADA document (its root element is <scene>)"},
	    {"gzip data", std::string("\x1f\x8b\x08\x00 binary", 11), "", 1,
	     "is not a COLLADA document: it is gzip data"},
	};
	for (const conversion_row& row : rows)
	{
		std::string out = converted_row(row);
		if (std::string(row.what).find("hole") != std::string::npos)
		{
			std::size_t faces = 0;
			for (std::size_t at = out.find("\nf "); at != std::string::npos; at = out.find("\nf ", at + 1))
				++faces;
			EXPECT_EQ(faces, 8u) << row.what << "\n" << out; // four corners and four of the hole, one hole
		}
		else
			EXPECT_EQ(out, row.output) << row.what;
	}
}

TEST(xml_conversion, normals_and_uvs_can_be_left_out)
{
	std::string document = mesh_document("<triangles count=\"1\">" + vertex_input +
	                                     "<input semantic=\"NORMAL\" source=\"#n\" offset=\"1\"/><input "
	                                     "semantic=\"TEXCOORD\" source=\"#n\" offset=\"1\" set=\"1\"/>"
	                                     "<p>0 1 1 0 2 1</p></triangles>");
	struct
	{
		bool normals, texcoords;
		std::string faces;
	} rows[] = {
	    {true, true, "f -8/-1/-1 -7/-2/-2 -6/-1/-1 \n"},
	    {false, true, "f -8/-1 -7/-2 -6/-1 \n"},
	    {true, false, "f -8//-1 -7//-2 -6//-1 \n"},
	    {false, false, "f -8 -7 -6 \n"},
	};
	for (const auto& row : rows)
	{
		temp_file input(document), output, errors;
		xml_options options;
		options.normals = row.normals;
		options.texcoords = row.texcoords;
		EXPECT_EQ(convert_xml_document(input.file, "doc.dae", options, output.file, errors.file), 0);
		std::string out = contents_of(output.file);
		EXPECT_EQ(out.substr(out.rfind("\nf ") + 1), row.faces) << row.normals << row.texcoords;
		EXPECT_EQ(out.find("vt ") != std::string::npos, row.texcoords);
		EXPECT_EQ(out.find("vn ") != std::string::npos, row.normals);
	}
}

} // namespace

namespace
{

// The mesh document of three corners (0 0 0, 1 0 0, 0 0 1) with scene text (libraries, a
// visual scene) after its geometry library, and an asset before it.
std::string scene_document(const std::string& body, const std::string& scene, const std::string& asset = "")
{
	std::string d = mesh_document(
	    body, "<source id=\"p\"><float_array id=\"pa\" count=\"9\">0 0 0 1 0 0 0 0 1</float_array>"
	          "<technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\"><param name=\"X\"/>"
	          "<param name=\"Y\"/><param name=\"Z\"/></accessor></technique_common></source>");
	d.insert(d.find("<library_geometries>"), asset);
	d.insert(d.find("</COLLADA>"), scene);
	return d;
}

// A visual scene of the nodes given.
std::string visual_scene(const std::string& nodes)
{
	return "<library_visual_scenes><visual_scene id=\"s\">" + nodes +
	       "</visual_scene></library_visual_scenes>";
}

const std::string one_triangle =
    "<triangles count=\"1\" material=\"m\">" + vertex_input + "<p>0 1 2</p></triangles>";
const std::string corners_v = "v 0.000000 0.000000 0.000000 \nv 1.000000 0.000000 0.000000 \n"
                              "v 0.000000 0.000000 1.000000 \n";
const std::string placed = "<instance_geometry url=\"#cube-mesh\"/>";

} // namespace

TEST(xml_conversion, scene_places_instances)
{
	std::string positions = "<triangles count=\"1\">" + vertex_input + "<p>0 1 2</p></triangles>";
	const conversion_row rows[] = {
	    {"a node that moves nothing writes the mesh as it is",
	     scene_document(positions, visual_scene("<node name=\"a\">" + placed + "</node>")),
	     "g a_cube\n" + corners_v + "f -3 -2 -1 \n", 0, ""},
	    {"parent times child: translate, then a child's scale",
	     scene_document(positions,
	                    visual_scene("<node name=\"a\"><translate>10 0 0</translate><node id=\"b\">"
	                                 "<scale>2 2 2</scale>" +
	                                 placed + "</node></node>")),
	     "g b_cube\nv 10.000000 0.000000 0.000000 \nv 12.000000 0.000000 0.000000 \n"
	     "v 10.000000 0.000000 2.000000 \nf -3 -2 -1 \n",
	     0, ""},
	    // a row-major matrix: the translation is the last column
	    {"a matrix",
	     scene_document(positions,
	                    visual_scene("<node name=\"a\"><matrix>1 0 0 5 0 1 0 6 0 0 1 7 0 0 0 1</matrix>" +
	                                 placed + "</node>")),
	     "g a_cube\nv 5.000000 6.000000 7.000000 \nv 6.000000 6.000000 7.000000 \n"
	     "v 5.000000 6.000000 8.000000 \nf -3 -2 -1 \n",
	     0, ""},
	    // a mirror turns the faces inside out unless their corners are reversed
	    {"a mirroring scale reverses face corners",
	     scene_document(positions,
	                    visual_scene("<node name=\"a\"><scale>-1 1 1</scale>" + placed + "</node>")),
	     "g a_cube\nv 0.000000 0.000000 0.000000 \nv -1.000000 0.000000 0.000000 \n"
	     "v 0.000000 0.000000 1.000000 \nf -1 -2 -3 \n",
	     0, ""},
	    {"Z up turned to Y up, centimetres to metres",
	     scene_document(positions, visual_scene("<node name=\"a\">" + placed + "</node>"),
	                    "<asset><unit meter=\"0.01\"/><up_axis>Z_UP</up_axis></asset>"),
	     "g a_cube\nv 0.000000 0.000000 0.000000 \nv 0.010000 0.000000 0.000000 \n"
	     "v 0.000000 0.010000 0.000000 \nf -3 -2 -1 \n",
	     0, ""},
	    // each placement named by the node that places it too
	    {"an instance of a library node, twice",
	     scene_document(positions, "<library_nodes><node id=\"lib\" name=\"L\"><translate>0 1 0</translate>" +
	                                   placed + "</node></library_nodes>" +
	                                   visual_scene("<node name=\"a\"><instance_node url=\"#lib\"/></node>"
	                                                "<node name=\"b\"><instance_node url=\"#lib\"/></node>")),
	     "g a_L_cube\nv 0.000000 1.000000 0.000000 \nv 1.000000 1.000000 0.000000 \nv 0.000000 1.000000 "
	     "1.000000 \n"
	     "f -3 -2 -1 \ng b_L_cube\nv 0.000000 1.000000 0.000000 \nv 1.000000 1.000000 0.000000 \n"
	     "v 0.000000 1.000000 1.000000 \nf -3 -2 -1 \n",
	     0, ""},
	    {"a node that instances itself is not followed",
	     scene_document(positions,
	                    visual_scene("<node id=\"a\">" + placed + "<instance_node url=\"#a\"/></node>")),
	     "g a_cube\n" + corners_v + "f -3 -2 -1 \n", 1, "places a node that holds it"},
	    {"a skin's bind-shape matrix comes first",
	     scene_document(positions,
	                    "<library_controllers><controller id=\"c\"><skin source=\"#cube-mesh\">"
	                    "<bind_shape_matrix>1 0 0 0 0 1 0 3 0 0 1 0 0 0 0 1</bind_shape_matrix>"
	                    "</skin></controller></library_controllers>" +
	                        visual_scene("<node name=\"a\"><instance_controller url=\"#c\"/></node>")),
	     "g a_cube\nv 0.000000 3.000000 0.000000 \nv 1.000000 3.000000 0.000000 \nv 0.000000 3.000000 "
	     "1.000000 \n"
	     "f -3 -2 -1 \n",
	     0, ""},
	    // the text of a transform: long indentation takes no room from its numbers, and an
	    // element inside it parts them
	    {"a translate of 5000 blanks and a comment between its numbers",
	     scene_document(positions, visual_scene("<node name=\"a\"><translate>" + std::string(5000, ' ') +
	                                            "1<!-- x --> 2<extra/>3</translate>" + placed + "</node>")),
	     "g a_cube\nv 1.000000 2.000000 3.000000 \nv 2.000000 2.000000 3.000000 \n"
	     "v 1.000000 2.000000 4.000000 \nf -3 -2 -1 \n",
	     0, ""},
	    // a transform's numbers read as the mesh's values are: a d exponent, a '+', a prefix
	    {"a translate of 1d1 +2 and 0.5abc",
	     scene_document(positions, visual_scene("<node name=\"a\"><translate>1d1 +2 0.5abc</translate>" +
	                                            placed + "</node>")),
	     "g a_cube\nv 10.000000 2.000000 0.500000 \nv 11.000000 2.000000 0.500000 \n"
	     "v 10.000000 2.000000 1.500000 \nf -3 -2 -1 \n",
	     0, ""},
	    // a unit that is no positive number is passed over: the library's 2 applies
	    {"a visual scene's unit of abc inside a library's of 2",
	     scene_document(
	         positions,
	         "<library_visual_scenes><asset><unit meter=\"2\"/></asset><visual_scene id=\"s\"><asset>"
	         "<unit meter=\"abc\"/></asset><node name=\"a\">" +
	             placed + "</node></visual_scene></library_visual_scenes>"),
	     "g a_cube\nv 0.000000 0.000000 0.000000 \nv 2.000000 0.000000 0.000000 \nv 0.000000 0.000000 "
	     "2.000000 \n"
	     "f -3 -2 -1 \n",
	     0, ""},
	    {"a geometry that no node places is named and not written",
	     scene_document(positions, visual_scene("<node name=\"a\"/>")), "", 0,
	     "geometry \"cube-mesh\" (line 3) is placed by no node of the visual scene; it is not written"},
	    {"an instance of a geometry the document does not hold",
	     scene_document(positions,
	                    visual_scene("<node name=\"a\"><instance_geometry url=\"#none\"/></node>")),
	     "", 1, "names \"#none\", which the document does not hold"},
	    {"a bound material, and a symbol bound to nothing",
	     scene_document(
	         one_triangle + "<triangles count=\"1\" material=\"x\">" + vertex_input +
	             "<p>0 1 2</p></triangles>",
	         "<library_materials><material id=\"red-id\" name=\"Red\"/></library_materials>" +
	             visual_scene("<node name=\"a\"><instance_geometry url=\"#cube-mesh\"><bind_material>"
	                          "<technique_common><instance_material symbol=\"m\" target=\"#red-id\"/>"
	                          "</technique_common></bind_material></instance_geometry></node>")),
	     "g a_cube\n" + corners_v + "usemtl Red\nf -3 -2 -1 \nusemtl x\nf -3 -2 -1 \n", 0,
	     "its instance binds no material to the symbol"},
	};
	for (const conversion_row& row : rows)
		EXPECT_EQ(converted_row(row), row.output) << row.what;
}

// Z up to Y up swaps the texts of the values: signs turned, zeros of either sign "0.000000",
// as the values read and written again would be; the normal as read, swapped
TEST(xml_conversion, axis_swap_copies_value_texts)
{
	std::string document = mesh_document(
	    "<triangles count=\"1\">" + vertex_input +
	        "<input semantic=\"NORMAL\" source=\"#n\" offset=\"0\"/><p>0 1 1</p></triangles>",
	    "<source id=\"p\"><float_array id=\"pa\" count=\"9\">0 -0.0000004 0 1 0.5 -2 0 0 1e0</float_array>"
	    "<technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\"><param name=\"X\"/>"
	    "<param name=\"Y\"/><param name=\"Z\"/></accessor></technique_common></source>");
	document.insert(document.find("<library_geometries>"), "<asset><up_axis>Z_UP</up_axis></asset>");
	document.insert(document.find("</COLLADA>"), visual_scene("<node name=\"a\">" + placed + "</node>"));
	temp_file input(document);
	temp_file output, errors;
	EXPECT_EQ(convert_xml_document(input.file, "doc.dae", xml_options{}, output.file, errors.file), 0);
	EXPECT_EQ(contents_of(output.file),
	          "g a_cube\nv 0.000000 0.000000 0.000000 \nv 1.000000 -2.000000 -0.500000 \n"
	          "v 0.000000 1.000000 0.000000 \nvn 0.000000 1.000000 0.000000 \n"
	          "vn 0.000000 0.000000 -1.000000 \nf -3//-2 -2//-1 -2//-1 \n");
}

TEST(xml_conversion, local_writes_the_mesh_where_it_is)
{
	std::string document =
	    scene_document("<triangles count=\"1\">" + vertex_input + "<p>0 1 2</p></triangles>",
	                   visual_scene("<node name=\"a\"><scale>-1 1 1</scale>" + placed + placed + "</node>"),
	                   "<asset><up_axis>Z_UP</up_axis></asset>");
	temp_file input(document);
	temp_file output, errors;
	xml_options options;
	options.local = true;
	EXPECT_EQ(convert_xml_document(input.file, "doc.dae", options, output.file, errors.file), 0);
	EXPECT_EQ(contents_of(output.file), "g cube\n" + corners_v + "f -3 -2 -1 \n");
}

TEST(xml_conversion, material_file)
{
	// a 1.4 effect: a texture through sampler and surface, a transparent colour in RGB_ZERO
	std::string libraries =
	    "<library_images><image "
	    "id=\"img\"><init_from>file:///tex/my%20wood.png</init_from></image></library_images>"
	    "<library_effects><effect id=\"fx\"><profile_COMMON>"
	    "<newparam sid=\"surf\"><surface type=\"2D\"><init_from>img</init_from></surface></newparam>"
	    "<newparam sid=\"samp\"><sampler2D><source>surf</source></sampler2D></newparam>"
	    "<technique sid=\"common\"><phong><ambient><color>0.1 0.2 0.3 1</color></ambient>"
	    "<diffuse><texture texture=\"samp\" texcoord=\"UV\"/></diffuse>"
	    "<specular><color>0.5 0.5 0.5 1</color></specular><shininess><float>20</float></shininess>"
	    "<transparent opaque=\"RGB_ZERO\"><color>0.5 0.5 0.5 1</color></transparent>"
	    "<transparency><float>0.5</float></transparency></phong></technique></profile_COMMON></effect>"
	    "</library_effects>"
	    "<library_materials><material id=\"wood\"><instance_effect "
	    "url=\"#fx\"/></material></library_materials>";
	std::string document = scene_document(
	    one_triangle,
	    libraries + visual_scene("<node name=\"a\"><instance_geometry url=\"#cube-mesh\"><bind_material>"
	                             "<technique_common><instance_material symbol=\"m\" target=\"#wood\"/>"
	                             "</technique_common></bind_material></instance_geometry></node>"));
	temp_file input(document);
	temp_file output, errors;
	std::string mtl;
	xml_options options;
	options.mtllib = "out.mtl";
	options.mtl_text = &mtl;
	EXPECT_EQ(convert_xml_document(input.file, "doc.dae", options, output.file, errors.file), 0);
	EXPECT_EQ(contents_of(output.file),
	          "mtllib out.mtl\ng a_cube\n" + corners_v + "usemtl wood\nf -3 -2 -1 \n");
	// d = 1 - 0.5 * (luminance of grey 0.5 = 0.5)
	EXPECT_EQ(mtl, "newmtl wood\nKa 0.100000 0.200000 0.300000\nKd 1.000000 1.000000 1.000000\n"
	               "Ks 0.500000 0.500000 0.500000\nNs 20.000000\nd 0.750000\nmap_Kd /tex/my wood.png\n\n");
	EXPECT_EQ(contents_of(errors.file), "");
}

namespace
{
// put_rule_index with the byte after the digits (0 for none) given at run time.
template <bool negative, bool one>
char* put_rule_index_after(char* p, std::uint32_t index, const mirvek::xml_conversion_detail::index_rule& rule,
                           char after)
{
	using mirvek::xml_conversion_detail::put_rule_index;
	return after == 0     ? put_rule_index<negative, one>(p, index, rule)
	       : after == '/' ? put_rule_index<negative, one, '/'>(p, index, rule)
	                      : put_rule_index<negative, one, ' '>(p, index, rule);
}
} // namespace

// The text of a face line's index by its slot's rule is put_index_at's for every index, the
// bounds of the rule's keys, of the table and of the index's source on either side, and
// every magnitude on either side of a multiple of 10^4 that the rule writes in five to eight
// digits; by the rule's constants too where its base is 1.
TEST(corner_indices, rule_text_is_the_offset_index)
{
	using namespace mirvek::xml_conversion_detail;
	struct rule_row
	{
		const char* what;
		bool negative;
		std::uint64_t offset;
		std::int64_t last;
	};
	const std::uint64_t g = std::uint64_t(1) << 30;
	const rule_row rows[] = {
	    {"relative, 8 positions", true, 0 - 8ull, 7},
	    {"relative, the second of two sources (lines 5 to 14 of 20)", true, 5 - 20ull, 9},
	    // a vertex's own normal bounds it: its last index is below its lines
	    {"relative, bound below the kind's lines", true, 0 - 100ull, 49},
	    {"relative, magnitudes across 10^4", true, 0 - 12000ull, 11999},
	    {"relative, magnitudes across 10^8", true, 0 - 100000005ull, 100000004},
	    {"relative, lines past 2^31: the 32-bit values wrap", true, 0 - 3 * g, std::int64_t(3 * g) - 1},
	    {"relative, lines past 2^32: indices end at 2^32 - 1", true, 0 - (4 * g + 7),
	     std::int64_t(4 * g) - 1},
	    // base 1 and the last index 2^32 - 1: no key of an index past it is below the bounds
	    {"relative, 2^32 lines", true, 0 - 4 * g, std::int64_t(4 * g) - 1},
	    {"relative, base 2", true, 0 - 20002ull, 20000},
	    // no source line comes after the index's: it would write 0 (never made by the conversion)
	    {"relative, an offset that makes 0", true, 0 - 7ull, 7},
	    {"relative, no items", true, 0 - 3ull, -1},
	    {"absolute, the first group", false, 1, 7},
	    {"absolute, magnitudes across 10^4", false, 9990, 20},
	    {"absolute, magnitudes across 10^8", false, 100000000 - 3, 10},
	    {"absolute, past 2^31: the 32-bit values wrap", false, 2 * g - 2, 5},
	    {"absolute, no items", false, 1, -1},
	};
	for (const rule_row& row : rows)
	{
		index_rule rule = index_rule_of(0, row.offset, row.last, row.negative);
		// indices on either side of each bound: of the keys and of the source
		std::vector<std::uint64_t> indices = {0, 1, 2, std::uint64_t(1) << 31, 0xffffffffull};
		auto near = [&](std::uint64_t index)
		{
			for (std::uint64_t d : {0ull, 1ull, 2ull})
				for (std::uint64_t at : {index - d, index + d})
					if (at <= 0xffffffffull)
						indices.push_back(at);
		};
		near(std::uint64_t(row.last));
		for (std::uint64_t key : {rule.small_bound, rule.mid_bound})
			near(row.negative ? std::uint64_t(row.last) - key : key);
		for (std::uint64_t m = 10000; m < 100000000; m += 10000)
			for (std::uint64_t key : {m - 1 - rule.base, m - rule.base})
				if (key >= rule.small_bound && key < rule.mid_bound)
					indices.push_back(row.negative ? std::uint64_t(row.last) - key : key);
		const bool one = base_one(rule);
		EXPECT_EQ(one, row.negative && row.last >= 0 && row.offset + std::uint64_t(row.last) == 0 - 1ull)
		    << row.what;
		for (std::uint64_t index : indices)
		{
			char expected[32] = {};
			char* expected_end = put_index_at(expected, index, row.offset);
			// by the rule's bounds, and by the constants where its base is 1; with no byte after
			// the digits, or with either that a corner has
			for (int way = 0; way < 6; ++way)
			{
				const bool by_constants = way >= 3;
				const char after = "\0/ "[way % 3];
				if (by_constants && !one)
					continue;
				char got[32] = {};
				const std::uint32_t at = std::uint32_t(index);
				char* got_end = by_constants   ? put_rule_index_after<true, true>(got, at, rule, after)
				                : row.negative ? put_rule_index_after<true, false>(got, at, rule, after)
				                               : put_rule_index_after<false, false>(got, at, rule, after);
				const std::string where = std::string(row.what) + (by_constants ? ", by constants" : "") +
				                          ", after '" + (after == 0 ? "" : std::string(1, after)) + "', index " +
				                          std::to_string(index);
				if (std::int64_t(index) > row.last)
				{
					EXPECT_EQ(got_end, nullptr) << where;
					continue;
				}
				ASSERT_NE(got_end, nullptr) << where;
				std::string text(expected, expected_end);
				if (after != 0)
					text += after;
				EXPECT_EQ(std::string(got, got_end), text) << where;
			}
		}
	}
}

// Index values are read by the longest token a window holds (four digits, eight, more),
// and by whether one whitespace byte follows each token: each way reads what read_index does.
TEST(index_values, every_window_reads_what_single_calls_read)
{
	struct value_row
	{
		const char* what;
		int longest;                   // digits of the longest index
		int long_one;                  // one index in long_one has 9 to 12 digits (0: none)
		bool five_now_and_then;        // one index in 20 has five digits
		std::vector<std::string> gaps; // the whitespace between indices, one picked for each
	};
	const value_row rows[] = {
	    {"one to four digits", 4, 0, false, {" "}},
	    {"up to eight digits", 8, 0, false, {" "}},
	    {"four digits and a long one now and then", 4, 40, false, {" "}},
	    {"up to eight digits and a long one now and then", 8, 40, false, {" "}},
	    // a window of four-digit indices ends inside a longer one, which the next reads
	    {"four digits and a five-digit one now and then", 4, 0, true, {" "}},
	    {"one byte of whitespace of every kind", 4, 0, false, {" ", "\t", "\n", "\r", "\v", "\f"}},
	    {"four digits, runs of whitespace now and then", 4, 0, false, {" ", " ", " ", "  ", "\r\n", " \n\t"}},
	    {"eight digits, runs of whitespace now and then",
	     8,
	     0,
	     false,
	     {" ", " ", " ", "  ", "\r\n", " \n\t"}},
	    {"runs of whitespace and a long one now and then", 8, 40, false, {" ", "  ", "\n\n"}},
	};
	std::mt19937 random(41);
	for (const value_row& row : rows)
		for (int round = 0; round < 20; ++round)
		{
			std::string text;
			for (int n = 300; n > 0; --n)
			{
				int digits = 1 + int(random() % unsigned(row.longest));
				if (row.long_one != 0 && random() % unsigned(row.long_one) == 0)
					digits = 9 + int(random() % 4);
				if (row.five_now_and_then && random() % 20 == 0)
					digits = 5;
				std::string index;
				for (int k = 0; k < digits; ++k)
					index += char('0' + random() % 10); // leading zeros too
				text += index;
				text += row.gaps[random() % row.gaps.size()];
			}
			for (std::size_t block : {std::size_t(64), std::size_t(100), default_block_size})
				for (const auto& [kernel, reader] : index_values_kernels())
					ASSERT_EQ(index_values_of(text, reader, block), index_values_of(text, nullptr, block))
					    << row.what << ", " << kernel << ", block " << block << ", round " << round;
		}
}

// A source's lines end where its accessor's count does, or where a value of the array
// begins with '<' (a reference made it), a line left unended there; lines go on across the
// runs of values that the scanner hands out, 128 at most.
TEST(xml_conversion, source_lines_end_where_their_values_do)
{
	// positions 1 to values, count lines of three, with a corner of three lines
	auto positions = [](const std::string& values_text, std::size_t values, std::size_t count)
	{
		return "<source id=\"p\"><float_array id=\"pa\" count=\"" + std::to_string(values) + "\">" +
		       values_text + "</float_array><technique_common><accessor source=\"#pa\" count=\"" +
		       std::to_string(count) +
		       "\" stride=\"3\"><param name=\"X\"/><param name=\"Y\"/><param name=\"Z\"/></accessor>"
		       "</technique_common></source>";
	};
	auto numbers = [](std::size_t from, std::size_t to)
	{
		std::string text;
		for (std::size_t v = from; v <= to; ++v)
			text += std::to_string(v) + " ";
		return text;
	};
	auto lines = [](std::size_t from, std::size_t to)
	{
		std::string text;
		for (std::size_t v = from; v + 2 <= to; v += 3)
			text += "v " + std::to_string(v) + ".000000 " + std::to_string(v + 1) + ".000000 " +
			        std::to_string(v + 2) + ".000000 \n";
		return text;
	};
	const std::string triangle = "<triangles count=\"1\">" + vertex_input + "<p>0 1 2</p></triangles>";
	const conversion_row rows[] = {
	    {"a count below the array's items", mesh_document(triangle, positions(numbers(1, 12), 12, 3)),
	     "g cube\n" + lines(1, 9) + "f -3 -2 -1 \n", 0, ""},
	    {"lines across runs", mesh_document(triangle, positions(numbers(1, 999), 999, 333)),
	     "g cube\n" + lines(1, 999) + "f -333 -332 -331 \n", 0, ""},
	    // the last run hands out values past the count
	    {"a count that ends inside a later run",
	     mesh_document(triangle, positions(numbers(1, 999), 999, 200)),
	     "g cube\n" + lines(1, 600) + "f -200 -199 -198 \n", 0, ""},
	    {"a value of '<' after a line's first",
	     mesh_document(triangle, positions(numbers(1, 7) + "&lt;8 9 10 11 12", 12, 4)),
	     "g cube\n" + lines(1, 6) + "v 7.000000 ", 1,
	     "the 1st triangle's position index 2 is past its 2 positions"},
	    {"a value of '<' that would begin a line",
	     mesh_document(triangle, positions(numbers(1, 6) + "&lt;7 8 9 10 11 12", 12, 4)),
	     "g cube\n" + lines(1, 6), 1, "the 1st triangle's position index 2 is past its 2 positions"},
	};
	for (const conversion_row& row : rows)
		EXPECT_EQ(converted_row(row), row.output) << row.what;
}

// "1st", "2nd", "3rd", "4th", ... "11th", "21st", as the messages count.
std::string ordinal_text(std::size_t n)
{
	const char* suffix = n % 100 / 10 == 1 ? "th"
	                     : n % 10 == 1     ? "st"
	                     : n % 10 == 2     ? "nd"
	                     : n % 10 == 3     ? "rd"
	                                       : "th";
	return std::to_string(n) + suffix;
}

// A corner with an index past its source stops a triangle list: the whole triangles before
// it are written, wherever it lies in its triangle and among the runs of indices read (128
// at a time, written 1024 at a time), with relative and absolute indices, in the position or
// the normal slot.
TEST(xml_conversion, triangles_before_a_faulty_corner_stay)
{
	const std::size_t triangles = 400;
	for (bool absolute : {false, true})
		for (bool with_normals : {false, true})
			for (std::size_t faulty : {0u,   1u,   2u,   3u,   4u,   5u,   41u,  42u,  43u,  127u, 128u,
			                           129u, 200u, 341u, 342u, 343u, 384u, 511u, 512u, 683u, 1199u})
			{
				// corner k: position k % 8 and normal k % 2, but for the faulty one
				std::string p, expected = cube_v + (with_normals ? normals_vn : "");
				for (std::size_t k = 0; k < 3 * triangles; ++k)
				{
					bool fault_here = k == faulty;
					std::size_t v = fault_here && !with_normals ? 8 : k % 8;
					p += std::to_string(v) + " ";
					if (with_normals)
						p += std::to_string(fault_here ? 2 : k % 2) + " ";
				}
				for (std::size_t j = 0; j < faulty / 3; ++j)
				{
					expected += "f ";
					for (std::size_t k = 3 * j; k < 3 * j + 3; ++k)
					{
						long v = long(k % 8), n = long(k % 2);
						expected += std::to_string(absolute ? v + 1 : v - 8);
						if (with_normals)
							expected += "//" + std::to_string(absolute ? n + 1 : n - 2);
						expected += " ";
					}
					expected += "\n";
				}
				std::string inputs = vertex_input;
				if (with_normals)
					inputs += "<input semantic=\"NORMAL\" source=\"#n\" offset=\"1\"/>";
				temp_file input(mesh_document("<triangles count=\"" + std::to_string(triangles) + "\">" +
				                              inputs + "<p>" + p + "</p></triangles>"));
				temp_file output, errors;
				xml_options options;
				options.absolute = absolute;
				std::string what = std::string(absolute ? "absolute" : "relative") +
				                   (with_normals ? ", a normal" : ", a position") + " at corner " +
				                   std::to_string(faulty);
				EXPECT_EQ(convert_xml_document(input.file, "doc.dae", options, output.file, errors.file), 1)
				    << what;
				EXPECT_EQ(contents_of(output.file), expected) << what;
				std::string fault = with_normals ? "normal index 2 is past its 2 normals"
				                                 : "position index 8 is past its 8 positions";
				EXPECT_NE(
				    contents_of(errors.file).find(ordinal_text(faulty / 3 + 1) + " triangle's " + fault),
				    std::string::npos)
				    << what << "\n"
				    << contents_of(errors.file);
			}
}
