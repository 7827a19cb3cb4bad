// Whole conversions of small documents: each row is a document and its exact output.
#include "conversion/conversion.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

using namespace mirvek;

using namespace std::string_literals;

namespace
{

// A geometry's start in the layout exporters write: the start line, the mesh line, the
// source line, then the position array, with its end tag joined to the last number.
std::string geometry(const std::string& numbers, const std::string& tag = "<geometry id=\"m\" name=\"m\">")
{
	// The count attribute stays 9 however many numbers are passed. Rows give three, four or
	// fourteen numbers and still expect one output value for each, so the expected output follows
	// the numbers themselves and not the attribute. The mesh and the geometry are left open here,
	// so that a caller can append triangle lists before end_of_mesh.
	return tag + "\n<mesh>\n<source id=\"m-positions\">\n<float_array id=\"m-array\" count=\"9\">" + numbers +
	       "</float_array>\n<technique_common>\n</technique_common>\n</source>\n";
}

// A triangle list with three inputs, its index list on one line.
std::string triangles(const std::string& indices, const std::string& tag = "<triangles")
{
	// The tag is passed without its closing bracket, because the count attribute is joined on
	// here. The end tag is built from the same string: substr(1) drops the opening bracket, so
	// "<tristrips" ends with "</tristrips>". The count is again fixed, at 2, while the index lists
	// of the rows hold anything from no triangle to two.
	return tag +
	       " count=\"2\">\n<input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>\n"
	       "<input semantic=\"NORMAL\" source=\"#n\" offset=\"1\"/>\n"
	       "<input semantic=\"TEXCOORD\" source=\"#t\" offset=\"2\" set=\"0\"/>\n<p>" +
	       indices + "</p>\n" + "</" + tag.substr(1) + ">\n";
}

// Kept apart from geometry() because triangle lists belong before it. Several rows leave it out
// and go straight on to the next geometry, which must still start a new group.
const std::string end_of_mesh = "</mesh>\n</geometry>\n";

// Twelve numbers make four vertices. The list has three indices a corner, one for each input, and
// just the first of the three is a position. The first nine indices therefore give corners 0, 1, 2
// and the next nine give 0, 2, 3, two triangles that share an edge.
const std::string worked_example = geometry("0 0 0 1 0 0 1 1 0 0 1.5 -0.002") +
                                   triangles("0 0 0 1 1 1 2 2 2 0 0 0 2 2 2 3 3 3") + end_of_mesh;

// Face indices are relative: position index minus the number of vertices in the group. With four
// vertices, corners 0, 1, 2 become -4, -3, -2 and corners 0, 2, 3 become -4, -2, -1. The text
// starts with a line break and ends without one, so the expected groups can be joined by plain
// concatenation. The space before each line end is part of the exact output.
const std::string worked_example_obj = "\ng <geometry1\n"
                                       "v 0.000000 0.000000 0.000000 \n"
                                       "v 1.000000 0.000000 0.000000 \n"
                                       "v 1.000000 1.000000 0.000000 \n"
                                       "v 0.000000 1.500000 -0.002000 \n"
                                       "#<triangles\n"
                                       "f -4 -3 -2 \n"
                                       "f -4 -2 -1 ";

// The group a second geometry must add after the worked example. Its number goes on to 2, but its
// indices count back from its own three vertices, so 0, 1, 2 become -3, -2, -1 whatever came
// before.
const std::string triangle_obj = "\ng <geometry2\n"
                                 "v 0.000000 0.000000 1.000000 \n"
                                 "v 1.000000 0.000000 1.000000 \n"
                                 "v 0.000000 1.000000 1.000000 \n"
                                 "#<triangles\n"
                                 "f -3 -2 -1 ";

// Turns each line feed into a carriage return and line feed, to repeat a document with the other
// kind of line end.
std::string crlf(const std::string& text)
{
	std::string out;
	// A carriage return already in the text is copied as it is, so text that has CR LF ends would
	// get a second one.
	for (char c : text)
		out += c == '\n' ? std::string("\r\n") : std::string(1, c);
	return out;
}

// One case of the table. Both tests that loop over the table use the same expected output, so a
// row must not depend on block size or token cap.
struct conversion_row
{
	const char* what;
	// A std::string and not a C string, because some documents contain a byte 0 that must reach
	// the converter. Such rows need the s suffix on their literals, which keeps the full length.
	std::string document;
	std::string obj;
};

// The strings above must stay defined before this table: objects of one source file are
// initialised in order of definition, and the rows copy them. In the row about unchecked indices
// there are three vertices, so 5 gives 2, 1.5 is cut to 1 and gives -2, and -5 gives -8.
// 4294967296 wraps to 0 in 32 bits and gives -3, and -2147483647 minus 3 wraps round to
// 2147483646. In the whitespace row the tokens at places 1, 4, 7 and 10 are the positions, and the
// tenth, a control byte without digits, reads as 0.
const conversion_row rows[] = {
    // groups and the block state
    {"worked example", worked_example, worked_example_obj},
    {"a second geometry appends its group",
     worked_example + geometry("0 0 1 1 0 1 0 1 1") + triangles("0 0 0 1 1 1 2 2 2") + end_of_mesh,
     worked_example_obj + triangle_obj},
    {"no geometry writes nothing", "<COLLADA>\n<asset>\n</asset>\n</COLLADA>\n", ""},
    {"empty document", "", ""},
    {"three geometries are numbered in order", geometry("1 2 3") + geometry("4 5 6") + geometry("7 8 9"),
     "\ng <geometry1\nv 1.000000 2.000000 3.000000 "
     "\ng <geometry2\nv 4.000000 5.000000 6.000000 "
     "\ng <geometry3\nv 7.000000 8.000000 9.000000 "},
    {"only the first triangle list of a geometry",
     geometry("0 0 0 1 0 0 0 1 0") + triangles("0 0 0 1 1 1 2 2 2") + triangles("2 2 2 1 1 1 0 0 0"),
     "\ng <geometry1\nv 0.000000 0.000000 0.000000 \nv 1.000000 0.000000 0.000000 \n"
     "v 0.000000 1.000000 0.000000 \n#<triangles\nf -3 -2 -1 "},
    {"a triangle list before any geometry gives nothing",
     triangles("0 0 0 1 1 1 2 2 2") + geometry("0 0 1 1 0 1 0 1 1") + triangles("0 0 0 1 1 1 2 2 2"),
     "\ng <geometry1\nv 0.000000 0.000000 1.000000 \nv 1.000000 0.000000 1.000000 \n"
     "v 0.000000 1.000000 1.000000 \n#<triangles\nf -3 -2 -1 "},
    {"a geometry without triangles keeps its vertices", geometry("1 2 3") + end_of_mesh,
     "\ng <geometry1\nv 1.000000 2.000000 3.000000 "},
    {"tag without attributes names the group <geometry>1", geometry("1 2 3", "<geometry>"),
     "\ng <geometry>1\nv 1.000000 2.000000 3.000000 "},
    {"short tokens never start an element", "abcdefghy <g> abci <t <tri\n", ""},
    {"tristrips and trifans read as triangle lists",
     geometry("0 0 0 1 0 0 0 1 0") + triangles("0 0 0 1 1 1 2 2 2", "<tristrips"),
     "\ng <geometry1\nv 0.000000 0.000000 0.000000 \nv 1.000000 0.000000 0.000000 \n"
     "v 0.000000 1.000000 0.000000 \n#<tristrips\nf -3 -2 -1 "},
    {"other start tags with t are not triangle lists",
     geometry("1 2 3") + "<technique>\n<texture>\n<translate>\n</triangles>\n",
     "\ng <geometry1\nv 1.000000 2.000000 3.000000 "},

    // position arrays
    {"six numbers make two vertex lines", geometry("1 2 3 4 5 6"),
     "\ng <geometry1\nv 1.000000 2.000000 3.000000 \nv 4.000000 5.000000 6.000000 "},
    {"four numbers leave a short last line", geometry("1 2 3 4"),
     "\ng <geometry1\nv 1.000000 2.000000 3.000000 \nv 4.000000 "},
    {"an empty array leaves v alone", geometry(""), "\ng <geometry1\nv "},
    {"numbers over several lines", geometry("1\n2\n3 4\n\n5 6"),
     "\ng <geometry1\nv 1.000000 2.000000 3.000000 \nv 4.000000 5.000000 6.000000 "},
    {"numbers in every form",
     geometry("-2e-3 1.5 0.1234567 2d2 2E-1 2e .5 5. . - inf nan -0 0.0078125 1e400"),
     "\ng <geometry1\nv -0.002000 1.500000 0.123457 \nv 200.000000 0.200000 2.000000 \n"
     "v 0.500000 5.000000 0.000000 \nv 0.000000 0.000000 0.000000 \nv 0.000000 0.007813 "
     "17976931348623157" +
         std::string(292, '0') + ".000000 "}, /* an infinity */
    {"the end tag of an array is consumed with the next geometry",
     "<geometry>\n<mesh>\n<source>\n<float_array>1 2 3\n" + geometry("4 5 6") +
         triangles("0 0 0 1 1 1 2 2 2"),
     "\ng <geometry>1\nv 1.000000 2.000000 3.000000 \n#<triangles\nf -1 0 1 "},
    {"source and array on one line leave one empty vertex line",
     "<geometry>\n<mesh>\n<source id=\"p\"><float_array count=\"3\">1 2 3</float_array>\n"
     "<technique_common>\n<accessor count=\"1\">\n</accessor>\n</technique_common>\n</source>\n" +
         triangles("0 0 0 0 0 0 0 0 0"),
     "\ng <geometry>1\nv \n#<triangles\nf -1 -1 -1 "},
    {"input ending before the array tag closes", "<geometry\n<mesh\n<source\n<float_array",
     "\ng <geometry1\n"},
    {"input ending inside the array", "<geometry\n<mesh>\n<source>\n<float_array>1 2 3 4",
     "\ng <geometry1\nv 1.000000 2.000000 3.000000 \nv 4.000000 "},

    // triangle lists
    {"end tag joined to the last corner's dropped index",
     geometry("0 0 0 1 0 0 0 1 0") + triangles("0 0 0 1 1 1 2 2 2"),
     "\ng <geometry1\nv 0.000000 0.000000 0.000000 \nv 1.000000 0.000000 0.000000 \n"
     "v 0.000000 1.000000 0.000000 \n#<triangles\nf -3 -2 -1 "},
    {"a list ending after a position index runs on past the end tags",
     geometry("0 0 0 1 0 0 0 1 0") + triangles("0 0 0 1 1 1 2 ") + "9 9 9 </mesh>\n",
     "\ng <geometry1\nv 0.000000 0.000000 0.000000 \nv 1.000000 0.000000 0.000000 \n"
     "v 0.000000 1.000000 0.000000 \n#<triangles\nf -3 -2 -1 \nf 6 "},
    // no empty face line, which some readers fail on: the comment line alone stays
    {"an empty index list writes no face line", geometry("0 0 0") + triangles(""),
     "\ng <geometry1\nv 0.000000 0.000000 0.000000 \n#<triangles\n"},
    {"indices are never checked or rounded",
     geometry("0 0 0 1 0 0 0 1 0") + triangles("5 0 0 1.5 0 0 -5 0 0 4294967296 0 0 -2147483647 0 0"),
     "\ng <geometry1\nv 0.000000 0.000000 0.000000 \nv 1.000000 0.000000 0.000000 \n"
     "v 0.000000 1.000000 0.000000 \n#<triangles\nf 2 -2 -8 \nf -3 2147483646 "},
    {"input ending before the index list tag closes", geometry("1 2 3") + "<triangles\n<input",
     "\ng <geometry1\nv 1.000000 2.000000 3.000000 \n#<triangles\n"},
    {"input ending inside the index list",
     geometry("1 2 3") + "<triangles>\n<input/>\n<input/>\n<input/>\n<p>0 0 0 0",
     "\ng <geometry1\nv 1.000000 2.000000 3.000000 \n#<triangles>\nf -1 -1 "},

    // tokens as bytes
    {"every whitespace byte separates indices, and no other byte does",
     geometry("0 0 0 1 0 0 0 1 0") + triangles("0\x08 \x0e"
                                               "1 \x88"
                                               "1\t2\v\x89 \xff\f0\r1 2 \x1f \x21"),
     "\ng <geometry1\nv 0.000000 0.000000 0.000000 \nv 1.000000 0.000000 0.000000 \n"
     "v 0.000000 1.000000 0.000000 \n#<triangles\nf -3 -1 -3 \nf -3 "},
    {"a byte 0 ends the group name but counts in the length",
     "<g\0\0\0\0\0\0y\n<mesh>\n<source>\n<float_array>1</float_array>\n"s, "\ng <g1\nv 1.000000 "},
    {"a long geometry token is written whole", geometry("1 2 3", "<geometry" + std::string(300, 'a')),
     "\ng <geometry" + std::string(300, 'a') + "1\nv 1.000000 2.000000 3.000000 "},
    {"CR LF line ends give the same output", crlf(worked_example), worked_example_obj},

    // tokens longer than the scanner holds at once
    {"a geometry token longer than any buffer", geometry("1", "<geometry" + std::string(70000, 'a')),
     "\ng <geometry" + std::string(70000, 'a') + "1\nv 1.000000 "},
    {"a byte 0 late in a long group name",
     geometry("1", "<geometry" + std::string(20, 'a') + "\0"s + std::string(100, 'b')),
     "\ng <geometry" + std::string(20, 'a') + "1\nv 1.000000 "},
    {"long number tokens keep their exact value",
     geometry("1" + std::string(2000, '0') + "e-2000 -" + std::string(1500, '0') + "12.5 0." +
              std::string(1200, '0') + "1e1201 1e" + std::string(3000, '0') + "5 " +
              std::string(100000, '7') + "e-100000"),
     "\ng <geometry1\nv 1.000000 -12.500000 1.000000 \nv 100000.000000 0.777778 "},
    {"past 800 digits only a nonzero digit counts", /* 2^53 + 1 is a tie; any digit more breaks it */
     geometry("9007199254740993" + std::string(1000, '0') + "e-1000 9007199254740993" +
              std::string(900, '0') + "1e-901"),
     "\ng <geometry1\nv 9007199254740992.000000 9007199254740994.000000 "},
    {"long index tokens wrap as short ones",
     geometry("0 0 0 1 0 0 0 1 0") + triangles(std::string(100, '0') + "2 " + std::string(3000, '9') +
                                               " 0 -" + std::string(50, '0') + "1 0 0"),
     "\ng <geometry1\nv 0.000000 0.000000 0.000000 \nv 1.000000 0.000000 0.000000 \n"
     "v 0.000000 1.000000 0.000000 \n#<triangles\nf -1 -4 "},
    {"a byte 26 ends the document", worked_example + "\x1a" + geometry("1 2 3"), worked_example_obj},
};

} // namespace

TEST(conversion, documents)
{
	// EXPECT_EQ lets the loop go on after a mismatch, so one run reports each row that fails,
	// labelled by its description.
	for (const conversion_row& row : rows)
		EXPECT_EQ(convert_text(row.document), row.obj) << row.what;
}

// Small blocks put every boundary of the input and the output buffers inside some token,
// and a small token cap makes every long token come in pieces.
TEST(conversion, same_output_at_every_block_size)
{
	// Ten conversions for each row, five block sizes times two token caps. Each must give the same
	// bytes as the row expects at the default sizes. The message carries block and cap because the
	// row's description alone would not tell which combination split a token badly.
	for (const conversion_row& row : rows)
		for (std::size_t block :
		     {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(7), std::size_t(100)})
			for (std::size_t cap : {min_token_cap, std::size_t(1000)})
				EXPECT_EQ(convert_text(row.document, block, cap), row.obj)
				    << row.what << ", block size " << block << ", token cap " << cap;
}

TEST(conversion, failed_write_stops_the_run)
{
	std::string document;
	// Each pass gives about 127 bytes of output: 14 for the group line, three vertex lines of 30,
	// 12 for the comment line and 11 for the face line. Two thousand of them make some 250,000
	// bytes, far beyond the 4096 given to the writer, so a write has to fail long before the input
	// ends. With a short document the failure could wait until the final flush, and the early stop
	// would go untested.
	for (int i = 0; i < 2000; ++i)
		document += geometry("1 2 3 4 5 6 7 8 9") + triangles("0 0 0 1 1 1 2 2 2");
	temp_file input(document);
	temp_file output;
	// Mode "rb" needs a file that exists, which is why a temp_file is made first. This is a second
	// stream on the same path, separate from output.file.
	std::FILE* read_only = std::fopen(output.path.c_str(), "rb"); // writes to it fail
	ASSERT_NE(read_only, nullptr);

	input_scanner in;
	init_scanner(in, input.file, 4096);
	obj_writer out;
	init_writer(out, read_only, 4096);
	// The state is the caller's own and run_conversion changes it in place, so its geometry count
	// can be read after the run to see how far the run got.
	conversion_state state = initial_conversion_state();
	run_conversion(in, out, state);
	EXPECT_TRUE(out.failed);
	EXPECT_NE(out.write_error, 0);
	// The document holds exactly 2000 geometries, so a smaller count proves that the run stopped
	// early. The exact number is left open, since it depends on when the buffer fills.
	EXPECT_LT(state.geometry_count, 2000u) << "the run goes on after the first failed write";
	// The failure must stick: a flush after the run reports it too, so a caller who checks just
	// the last flush still learns of it.
	EXPECT_FALSE(flush_writer(out));
	// Opened by hand above, so it has to be closed by hand.
	std::fclose(read_only);
}

#ifdef __GLIBC__
namespace
{

// A stream that delivers its text in reads of 5 bytes and then fails, as a disk may.
struct failing_source
{
	std::string text;
	// Number of bytes already delivered. Once it equals the size of the text, the next read fails.
	std::size_t at;
};

// Read callback for fopencookie, with the source passed as the cookie. A return of 0 would mean
// end of file, so an error has to be -1.
ssize_t read_then_fail(void* cookie, char* buffer, std::size_t size)
{
	failing_source& source = *static_cast<failing_source*>(cookie);
	// Tested before anything is copied, so the whole text is delivered first and the error comes
	// on a call of its own.
	if (source.at == source.text.size())
	{
		// The test expects this same value in read_error, so it must be set before the return.
		errno = EIO;
		return -1;
	}
	// The smallest of three limits: the room in the buffer, five bytes, and what is left. A text
	// of 12 bytes arrives as 5, 5 and 2, and then the error follows.
	std::size_t n = std::min({size, std::size_t(5), source.text.size() - source.at});
	std::memcpy(buffer, source.text.data() + source.at, n);
	source.at += n;
	return ssize_t(n);
}

} // namespace

// A read error part way through ends the run as the end of the input would, and says so:
// what was converted before it stays.
TEST(conversion, read_error_in_the_middle)
{
	std::string document = geometry("1 2 3 4 5 6 7 8 9 10");
	// The cut falls after the space that follows 5, so 5 is a finished token when the error comes.
	failing_source source{document.substr(0, document.find("6 7")), 0}; // fails after "5 "
	// The stream keeps a pointer to source, which therefore has to outlive it. No write, seek or
	// close callback is given, as the stream is just read from start to end.
	std::FILE* input = fopencookie(&source, "r", {read_then_fail, nullptr, nullptr, nullptr});
	ASSERT_NE(input, nullptr);
	temp_file output;
	input_scanner in;
	init_scanner(in, input, 16);
	obj_writer out;
	init_writer(out, output.file);
	conversion_state state = initial_conversion_state();
	run_conversion(in, out, state);
	// Flushing comes before the file is compared, since output may still sit in the writer's
	// buffer. It must succeed: a read error is not a write error.
	EXPECT_TRUE(flush_writer(out));
	EXPECT_EQ(in.read_error, EIO);
	// Five numbers make one full vertex line and a second with two numbers, the same short line
	// that an input ending there would leave.
	EXPECT_EQ(contents_of(output.file),
	          "\ng <geometry1\nv 1.000000 2.000000 3.000000 \nv 4.000000 5.000000 ");
	std::fclose(input);
}
#endif
