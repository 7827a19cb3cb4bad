// XML conversion: a COLLADA document read as XML, written as the OBJ groups of what its meshes hold.
#pragma once

#include <cstdio>
#include <string>

namespace mirvek
{

struct xml_options
{
	bool normals = true;     // vn lines and the normal part of corners
	bool texcoords = true;   // vt lines and the texture part of corners
	bool absolute = false;   // indices counted from the output's first line of their kind, from 1
	bool local = false;      // each geometry once, in its own coordinates, as its mesh holds it
	bool keep_units = false; // positions in the document's units, not metres
	bool keep_axes = false;  // positions and normals with the document's up axis, not Y up
	bool materials = true;   // usemtl lines, and the material file
	// the mtllib line's text, where a material file is written (nullptr: no mtllib line)
	const char* mtllib = nullptr;
	// where a material file is asked for: its text, "" when no material is used
	std::string* mtl_text = nullptr;
};

// Reads the document in file (a regular file open for reading in binary mode) twice: once
// as XML for its structure, then the ranges of its number arrays in the order the output
// needs them. Writes to output one group per instance of a geometry in the visual scene,
// placed in the world (or, with options.local or where the document has no visual scene,
// one group per geometry that has a mesh, in its own coordinates); name is what messages
// call the document. Returns the exit status: 0 when everything was converted, 1
// when the document is not well-formed or not COLLADA (nothing is written then), when
// something of it could not be converted (a line on errors says what; the rest is
// written), or when reading or writing failed.
int convert_xml_document(std::FILE* file, const char* name, const xml_options& options, std::FILE* output,
                         std::FILE* errors);

} // namespace mirvek
