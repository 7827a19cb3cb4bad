// Document check: the document read as XML beside the converted output, geometry by geometry.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace mirvek
{

// How the reading of the document ended.
enum class xml_status : std::uint8_t
{
	read,          // to its end, well-formed
	not_xml,       // expat stopped: message holds its reason, line and column
	read_failed,   // the file could not be read: message holds the reason
	beyond_limits, // a limit of the reading was met (xml_reader.h, depth): message says which, and where
};

struct check_totals
{
	xml_status status = xml_status::read;
	std::string message;
	std::uint64_t geometries = 0;
	std::uint64_t differing = 0;    // geometries whose group differs
	std::uint64_t extra_groups = 0; // groups of the output beyond the document's geometries
};

// Reads the document from file as XML, and the converted output from obj_fd (to its end,
// unless the document is not well-formed), writing the geometry lines, the notes and the
// summary line to report; utf16 when the document is UTF-16 text (its first bytes say so),
// which the converter does not read. range_fd is the same file open for pread (for a
// stream over a copy, the copy's descriptor): number arrays and index lists of plain text
// are passed over by the XML reading and read from it, which keeps the parser off them.
check_totals check_xml(std::FILE* file, int range_fd, int obj_fd, std::FILE* report, bool utf16);

} // namespace mirvek
