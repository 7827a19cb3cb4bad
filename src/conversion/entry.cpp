// Program entry for one document: open, convert, and report what went wrong.
#include "conversion.h"

#include <cerrno>
#include <cstring>

namespace mirvek
{
namespace
{

// What a document that is no COLLADA document is, where its first bytes show it.
const char* what_it_is(const input_scanner& in)
{
	const unsigned char* h = in.head;
	if (in.head_size == 0)
		return " (it is empty)";
	if (in.head_size >= 2 && h[0] == 0x1f && h[1] == 0x8b)
		return " (it is gzip data: gunzip -c it first)";
	if (in.head_size >= 2 && ((h[0] == 0xff && h[1] == 0xfe) || (h[0] == 0xfe && h[1] == 0xff) ||
	                          (h[0] == 0 && h[1] == '<') || (h[0] == '<' && h[1] == 0)))
		return " (it is UTF-16 text, which mirvek_obj does not read: use --xml)";
	return "";
}

} // namespace

int convert_document(const char* path, std::FILE* output, std::FILE* errors, bool absolute_indices,
                     bool* ended_in_list)
{
	std::FILE* file = std::fopen(path, "rb"); // text-mode reading is done by the scanner
	if (!file)
	{
		std::fprintf(errors, "%s file open error.\n", path);
		return 1;
	}
	std::setvbuf(file, nullptr, _IONBF, 0); // the scanner reads whole blocks itself
	int status = convert_stream(file, path, path, output, errors, absolute_indices, ended_in_list);
	std::fclose(file);
	return status;
}

int convert_stream(std::FILE* file, const char* path, const char* name, std::FILE* output, std::FILE* errors,
                   bool absolute_indices, bool* ended_in_list)
{
	input_scanner in;
	init_scanner(in, file);
	if (in.read_error == EISDIR)
	{
		// where a directory opens as a file, its first read is where it fails
		std::fprintf(errors, "%s file open error.\n", path);
		return 1;
	}

	// a document holds "<COLLADA" somewhere; anything else is told so after the run
	look_for(in, "<COLLADA");

	obj_writer out;
	init_writer(out, output);
	conversion_state state = initial_conversion_state();
	state.absolute_indices = absolute_indices;
	run_conversion(in, out, state);
	flush_writer(out); // what was converted before a read error stays written

	if (out.failed)
	{
		std::fprintf(errors, "mirvek_obj: cannot write output: %s\n", std::strerror(out.write_error));
		return 1;
	}
	if (in.read_error != 0)
	{
		std::fprintf(errors, "mirvek_obj: cannot read %s: %s\n", name, std::strerror(in.read_error));
		return 1;
	}
	if (!in.sought_found)
	{
		std::fprintf(errors, "mirvek_obj: %s is not a COLLADA document%s\n", path, what_it_is(in));
		return 1;
	}
	if (state.cut_short)
	{
		if (ended_in_list)
			*ended_in_list = true;
		else
			std::fprintf(errors,
			             "mirvek_obj: %s ends inside a list of positions or indices, and so does the output: "
			             "the document is cut short, or laid out otherwise (mirvek_check tells which)\n",
			             path);
		return 1;
	}
	return 0;
}

} // namespace mirvek
