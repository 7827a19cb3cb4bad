// XML conversion: a COLLADA document read as XML, written as the OBJ groups of what its meshes hold.
#pragma once

#include <cstdio>

namespace mirvek
{

struct xml_options
{
	bool normals = true;   // vn lines and the normal part of corners
	bool texcoords = true; // vt lines and the texture part of corners
	bool absolute = false; // indices counted from the output's first line of their kind, from 1
};

// Reads the document in file (a regular file open for reading in binary mode) twice: once
// as XML for its structure, then the ranges of its number arrays in the order the output
// needs them. Writes to output one group per geometry that has a mesh; name is what
// messages call the document. Returns the exit status: 0 when everything was converted, 1
// when the document is not well-formed or not COLLADA (nothing is written then), when
// something of it could not be converted (a line on errors says what; the rest is
// written), or when reading or writing failed.
int convert_xml_document(std::FILE* file, const char* name, const xml_options& options, std::FILE* output,
                         std::FILE* errors);

} // namespace mirvek
