// Conversion: the run state, the token loop and the two list conversions it drives.
#pragma once

#include "../text_io/input_scanner.h"
#include "../text_io/obj_writer.h"

#include <cstdint>
#include <cstdio>

namespace mirvek
{

// The list loops reserve room for a whole run at once: every token's piece and a line start.
static_assert(max_run_output >= max_run_tokens * (max_piece_length + 3));

enum class block_state_kind : std::uint8_t
{
	no_geometry,    // no geometry start seen yet
	positions_done, // a geometry's positions were just converted
	triangles_seen, // its first triangle list came; later ones are dropped
};

// Everything a run carries from one element to the next. The counters are 32-bit
// two's-complement values that wrap; they are kept unsigned so that wrapping is defined.
struct conversion_state
{
	std::uint32_t geometry_count; // raised before each group line
	block_state_kind block_state;
	std::uint32_t vertex_line_count;   // of the latest geometry
	bool absolute_indices;             // face lines count from the output's first vertex line
	std::uint32_t vertex_lines_before; // of the groups before the latest geometry's
	bool cut_short;                    // the input ended inside a position or index list
};

// A state for the start of a run.
conversion_state initial_conversion_state();

// Reads tokens until the input ends or a write fails, writing a group for every
// geometry start and the faces of the first triangle list after it.
void run_conversion(input_scanner& in, obj_writer& out, conversion_state& state);

// Consumes a geometry's position array, the scanner standing just behind the geometry's
// start token, and writes it as vertex lines of three values. Returns how many vertex
// lines were begun (at least 1), or 0 when the input ended before the array's start tag;
// ended tells whether the input ended before a tag after the values did.
std::uint32_t convert_position_list(input_scanner& in, obj_writer& out, bool& ended);

// Consumes a triangle list's index list, the scanner standing just behind the list's start
// token, and writes the first index of every corner plus index_offset (modulo 2^32: minus
// the vertex line count for relative indices) as face lines of three indices. The line
// before (the list's comment line) is left open: each face line begins with a line end, and
// a list without corners, or an input that ends before the list's start tag, writes the
// line end alone. ended tells whether the input ended before a tag after the indices did.
void convert_triangle_list(input_scanner& in, obj_writer& out, std::uint32_t index_offset, bool& ended);

// The whole program for one input path: opens it, converts it to output and reports on
// errors. Returns the exit status: 0 after a complete run, 1 when the input cannot be
// opened or read, is no COLLADA document or ends inside a list, or the output cannot be
// written (what was converted stays written).
// With absolute_indices, face lines count vertices from the output's first, from 1. Where
// ended_in_list is given, it tells whether the input ended inside a position or index list
// (a document cut short, or laid out otherwise than the conversion expects), which then
// alone makes the status 1 and has no message: the caller says what it means.
int convert_document(const char* path, std::FILE* output, std::FILE* errors, bool absolute_indices = false,
                     bool* ended_in_list = nullptr);

// The same for a stream open for reading in binary mode, which stays open: path is what the
// open-failure message names (a directory is found at the first read), name what a read
// error names.
int convert_stream(std::FILE* file, const char* path, const char* name, std::FILE* output, std::FILE* errors,
                   bool absolute_indices = false, bool* ended_in_list = nullptr);

} // namespace mirvek
