// COLLADA reading: the geometries of a document, by the element grammar (collada_grammar.h) over the XML
// reader's events, into a document_model.
#pragma once

#include "collada_model.h"

#include <cstdio>

namespace mirvek
{

struct collada_read_result
{
	xml_read_status status = xml_read_status::done;
	std::string message; // how the XML reading ended, where it did not end well
	std::uint64_t line = 0, column = 0;
};

// Reads the document in file (a regular file, open for reading in binary mode, at its
// start) once, as XML, and fills model with its geometries. Number arrays are left in the
// file as ranges where their text is plain; other array text is written to model.spill, a
// temporary file made when first needed (the caller closes it).
collada_read_result read_collada(std::FILE* file, document_model& model);

} // namespace mirvek
