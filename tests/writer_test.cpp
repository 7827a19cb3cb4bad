// OBJ writer: each row is a sequence of pieces and the exact text they make, written once
// through a large buffer and once through the smallest, which drains at every piece.
#include "test_files.h"
#include "text_io/obj_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>

using namespace mirvek;

using namespace std::string_literals;

namespace
{

// A whole name, as the run loop writes a token that comes in one piece.
bool name(obj_writer& out, const std::string& text)
{
	return write_name(out, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

void group_line(obj_writer& out, const std::string& text, std::int32_t number)
{
	begin_group_header(out);
	name(out, text);
	end_group_header(out, number);
}

struct writer_row
{
	const char* what;
	std::function<void(obj_writer&)> pieces;
	std::string text;
};

const std::string long_name = "<geometry" + std::string(1000, 'n');
const std::string nul_name = "<ge\0ometry"s;

const writer_row rows[] = {
    {"group line", [](obj_writer& out) { group_line(out, "<geometry", 1); }, "\ng <geometry1\n"},
    {"group name ends at a byte 0", [](obj_writer& out) { group_line(out, nul_name, 7); }, "\ng <ge7\n"},
    {"group number wrapped to the most negative value",
     [](obj_writer& out) { group_line(out, "<geometry>", std::numeric_limits<std::int32_t>::min()); },
     "\ng <geometry>-2147483648\n"},
    {"group name longer than the buffer", [](obj_writer& out) { group_line(out, long_name, 12); },
     "\ng " + long_name + "12\n"},
    // a name in pieces: after a byte 0 the caller writes no further piece
    {"group name in pieces",
     [](obj_writer& out)
     {
	     begin_group_header(out);
	     EXPECT_TRUE(name(out, "<geo"));
	     EXPECT_TRUE(name(out, "metry"));
	     EXPECT_FALSE(name(out, "_x\0y"s));
	     end_group_header(out, 3);
     },
     "\ng <geometry_x3\n"},
    {"comment line",
     [](obj_writer& out)
     {
	     begin_comment(out);
	     name(out, "<triangles");
	     write_line_break(out);
     },
     "\n#<triangles\n"},
    {"vertex lines, each value followed by a space",
     [](obj_writer& out)
     {
	     begin_vertex_line(out);
	     write_value(out, 1.5);
	     write_value(out, -0.0);
	     write_value(out, -2e-3);
	     write_line_break(out);
	     begin_vertex_line(out);
     },
     "v 1.500000 0.000000 -0.002000 \nv "},
    {"face lines, each index followed by a space",
     [](obj_writer& out)
     {
	     begin_face_line(out);
	     write_index(out, -4);
	     write_index(out, 0);
	     write_index(out, std::numeric_limits<std::int32_t>::min());
	     write_index(out, std::numeric_limits<std::int32_t>::max());
     },
     "f -4 0 -2147483648 2147483647 "},
    {"the largest value fills a piece",
     [](obj_writer& out) { write_value(out, -std::numeric_limits<double>::infinity()); },
     "-17976931348623157" + std::string(292, '0') + ".000000 "},
};

} // namespace

TEST(obj_writer, pieces)
{
	for (const writer_row& row : rows)
		for (std::size_t capacity : {default_output_size, std::size_t(0)})
		{
			temp_file output;
			obj_writer out;
			init_writer(out, output.file, capacity);
			row.pieces(out);
			EXPECT_TRUE(flush_writer(out));
			EXPECT_EQ(contents_of(output.file), row.text) << row.what << ", capacity " << capacity;
		}
}

TEST(writer, computed_values_round_once_to_six_decimals)
{
	struct row
	{
		double value;
		const char* text;
	};
	const row values[] = {
	    {0.0, "0.000000 "},
	    {-0.0, "0.000000 "},
	    {-4e-7, "0.000000 "}, // rounds to zero: no sign
	    {-6e-7, "-0.000001 "},
	    {1.5, "1.500000 "},
	    {-123.4567895, "-123.456790 "}, // half away from zero
	    {7.0960335, "7.096033 "},       // below the half: the product rounds up to it
	    {2147483647.25, "2147483647.250000 "},
	    {1e300, nullptr}, // past 2^31: as put_value writes it
	};
	for (const row& r : values)
	{
		char a[max_piece_length], b[max_piece_length];
		std::string got(a, std::size_t(put_computed_value(a, r.value) - a));
		std::string want =
		    r.text ? std::string(r.text) : std::string(b, std::size_t(put_value(b, r.value) - b));
		EXPECT_EQ(got, want) << r.value;
	}
	// anywhere, put_value's digits (but the sign of a zero): random doubles, and values of
	// seven decimals ending in 5, whose products land on or beside a half
	std::mt19937_64 rng(3);
	for (int i = 0; i < 400000; ++i)
	{
		double v = i % 2 == 0 ? std::ldexp(double(rng() >> 11) / double(1ull << 53), int(rng() % 50) - 19)
		                      : double(rng() % 100000000) / 1e7 * 1.0 + 5e-8;
		if (rng() & 1)
			v = -v;
		char a[max_piece_length], b[max_piece_length];
		std::string got(a, std::size_t(put_computed_value(a, v) - a));
		std::string want(b, std::size_t(put_value(b, v) - b));
		if (want == "-0.000000 ")
			want = "0.000000 ";
		ASSERT_EQ(got, want) << v;
	}
}
