// mirvek_check: whether mirvek_obj converts a COLLADA document faithfully, geometry by geometry.
#pragma once

#include <cstdio>

namespace mirvek
{

// Exit statuses of a check.
constexpr int check_faithful = 0;   // every geometry converts faithfully (notes allowed)
constexpr int check_differs = 1;    // a geometry converts otherwise, or there is no geometry
constexpr int check_unreadable = 2; // the file cannot be read, is not well-formed XML or is past a limit

// Reads the document at path (a regular file: the conversion reads it too) as XML and, in
// the same run, converts it with the conversion code of mirvek_obj on a thread of its own;
// compares each geometry's positions and the corners of its first face element with the
// group that the conversion wrote, a geometry of more face lists or of line lists differing,
// and writes one line per geometry, notes, hints and a summary line to report. Problems
// with the file itself go to errors. Returns one of the statuses above. Memory stays within
// a few megabytes for any document: neither the document nor the output is held.
int check_document(const char* path, std::FILE* report, std::FILE* errors);

} // namespace mirvek
