// Fuzz target: mirvek_obj --xml over arbitrary bytes; it must end, stay in bounds and give 0 or 1.
#include "xml_conversion/xml_conversion.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace mirvek;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	static std::FILE* sink = std::fopen("/dev/null", "w");
	std::FILE* file = std::tmpfile();
	if (!sink || !file || std::fwrite(data, 1, size, file) != size || std::fflush(file) != 0)
		std::abort();
	std::rewind(file);
	// the first byte picks the options, so that every corner form is reached
	xml_options options;
	options.normals = size > 0 && (data[0] & 1) != 0;
	options.texcoords = size > 0 && (data[0] & 2) != 0;
	options.local = size > 0 && (data[0] & 4) != 0;
	options.keep_axes = size > 0 && (data[0] & 8) != 0;
	std::string mtl;
	options.mtllib = "fuzz.mtl";
	options.mtl_text = &mtl;
	int status = convert_xml_document(file, "fuzz.dae", options, sink, sink);
	std::fclose(file);
	if (status < 0 || status > 1)
		std::abort();
	return 0;
}
