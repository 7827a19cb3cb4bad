// OBJ writer: the seven pieces of output text, gathered in a buffer of its own.
#pragma once

#include "checks.h"
#include "fixed_format.h"
#include "uninitialized_buffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace mirvek
{

// The writer adds nothing of its own: no header, no separator, no final line end.
// After the first failed write it drops everything and keeps failed set, so that the
// conversion can stop and the caller can report write_error.
struct obj_writer
{
	std::FILE* stream;
	uninitialized_buffer<char> buffer; // only the bytes before used are set
	std::size_t used;
	bool failed;
	int write_error; // errno of the write that failed, or 0
};

constexpr std::size_t default_output_size = std::size_t(256) * 1024;

// The longest piece that is not a name: a value and its space.
constexpr std::size_t max_piece_length = max_fixed6_length + 1;

// An index or a group number and the byte after it.
constexpr std::size_t max_index_piece_length = max_int32_length + 1;

// Room that a list loop reserves at once for a run of pieces: the value or index of every
// token of a run (input_scanner.h allows 128) and a line start before each.
constexpr std::size_t max_run_output = 128 * (max_piece_length + 3);

// Sets up the writer over an open stream; capacity is raised to at least max_run_output.
void init_writer(obj_writer& out, std::FILE* stream, std::size_t capacity = default_output_size);

// Writes the buffered text to the stream and flushes it; false once any write has failed.
bool flush_writer(obj_writer& out);

// Writes the buffer out and empties it; called when a piece would not fit.
void drain_buffer(obj_writer& out);

// The group line "\ng %s%d\n" and the comment line "\n#%s\n" are each written in three
// calls, so that a name that comes in pieces is written as it is read: the start of the
// line, write_name for each piece, then the end.

// "\ng ": the start of the group line.
void begin_group_header(obj_writer& out);

// "%d\n": the group line's number and its line end.
void end_group_header(obj_writer& out, std::int32_t number);

// "\n#": the start of the comment line; write_line_break ends it.
void begin_comment(obj_writer& out);

// One piece of a name, "%s": its bytes up to any byte 0. Returns false when a byte 0 ended
// it, after which no further piece of the same name is to be written.
bool write_name(obj_writer& out, const unsigned char* bytes, std::size_t size);

// Room for n more bytes in the buffer, n at most its capacity.
inline char* reserve_output(obj_writer& out, std::size_t n)
{
	MIRVEK_EXPECT(n <= out.buffer.size());
	if (out.buffer.size() - out.used < n)
		drain_buffer(out);
	return out.buffer.data() + out.used;
}

// Hands the writer back the cursor after pieces were put at what reserve_output gave.
inline void commit_output(obj_writer& out, char* end)
{
	MIRVEK_EXPECT(end >= out.buffer.data() + out.used && end <= out.buffer.data() + out.buffer.size());
	out.used = std::size_t(end - out.buffer.data());
}

// The pieces below, put at a cursor inside reserved room: each returns the end.

inline char* put_text(char* p, const char* text, std::size_t n)
{
	std::memcpy(p, text, n);
	return p + n;
}

// "%f ", as write_value; needs max_piece_length bytes of room.
inline char* put_value(char* p, double value)
{
	std::size_t n = format_fixed6(value, p);
	p[n] = ' ';
	return p + n + 1;
}

// "%f " of a value computed (a position moved, a normal turned): the value times 10^6,
// rounded half away from zero, as an integer, for values below 2^31, the digits put_value
// writes; others, and products within their rounding error of a half, through put_value.
// A value that rounds to zero is "0.000000" of either sign.
inline char* put_computed_value(char* p, double value)
{
	double magnitude = value < 0 ? -value : value;
	if (!(magnitude < 2147483648.0))
		return put_value(p, value); // and NaN
	double product = magnitude * 1e6;
	// a product within its own rounding of a half could round either way: the slow path
	// settles it from the value itself
	double above = product - double(std::uint64_t(product));
	if (above - 0.5 < product * 0x1p-51 && 0.5 - above < product * 0x1p-51)
		return put_value(p, value);
	std::uint64_t scaled = std::uint64_t(product + 0.5);
	if (scaled != 0 && value < 0)
		*p++ = '-';
	p += format_millionths(scaled, p);
	*p = ' ';
	return p + 1;
}

// "%f " for the number the text spells (format_fixed6_text), or nullptr, and nothing that
// counts written, when its digits alone do not settle it; needs max_piece_length bytes.
// long_decimals: as fixed6_text_end's.
template <bool long_decimals = false>
inline char* put_value_text(char* p, const unsigned char* text, std::size_t size)
{
	char* end = fixed6_text_end<long_decimals>(text, size, p);
	if (end == nullptr)
		return nullptr;
	*end = ' ';
	return end + 1;
}

// "%d ", as write_index; needs max_index_piece_length bytes of room.
inline char* put_index(char* p, std::int32_t value)
{
	return p + format_int32(value, p) + 1; // the space after it too
}

// put_index of index + offset (modulo 2^32, read as signed) for an offset of -(top + 1),
// as a group's relative indices have: the value is -(top + 1 - index), which for the usual
// index, -1 to -9999, is one word of small_int_text, told by one unsigned test, and to
// -99999999 two parts; no test of the sign.
inline char* put_relative_index(char* p, std::uint32_t index, std::uint32_t top)
{
	std::uint32_t below = top - index; // the magnitude less one, where index <= top
	if (below < 9999)
	{
		std::uint64_t text = small_int_text[below + 1];
		store_word(p, text);
		return p + (text >> 56) + 2; // '-', the digits and the space
	}
	if (below < 99999999)
		return p + format_five_to_eight_digits(below + 1, true, p) + 1;
	return put_index(p, std::int32_t(index - top - 1));
}

inline void write_text(obj_writer& out, const char* text, std::size_t n)
{
	std::memcpy(reserve_output(out, n), text, n);
	out.used += n;
}

// "v "
inline void begin_vertex_line(obj_writer& out)
{
	write_text(out, "v ", 2);
}

// "f ". For the tests: the conversions put the face lines at a cursor (put_text).
inline void begin_face_line(obj_writer& out)
{
	write_text(out, "f ", 2);
}

// "\n"
inline void write_line_break(obj_writer& out)
{
	write_text(out, "\n", 1);
}

// "%f ": the value in fixed-point with six decimals, then a space.
inline void write_value(obj_writer& out, double value)
{
	commit_output(out, put_value(reserve_output(out, max_piece_length), value));
}

// "%d ": the integer in decimal, then a space. For the tests: the conversions put indices
// at a cursor (put_index).
inline void write_index(obj_writer& out, std::int32_t value)
{
	commit_output(out, put_index(reserve_output(out, max_index_piece_length), value));
}

} // namespace mirvek
