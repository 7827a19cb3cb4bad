// mirvek_obj FILE.dae: writes the geometry of a COLLADA document as OBJ text to standard output.
#include "conversion.h"
#include "options.h"

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#ifndef MIRVEK_VERSION
#define MIRVEK_VERSION "unknown"
#endif

namespace
{

constexpr const char usage[] =
    "usage: mirvek_obj FILE.dae\n"
    "Writes the geometry of the COLLADA document FILE.dae as Wavefront OBJ text to standard\n"
    "output: for every <geometry> one group of vertex lines and the face lines of its first\n"
    "triangle list, with relative indices. A FILE of - is standard input.\n"
    "  -h, --help   this text\n"
    "  --version    the version\n"
    "A file named like an option is given as ./--help. Only one document is converted:\n"
    "convert many with a loop or xargs. mirvek_check FILE.dae tells whether a document\n"
    "converts faithfully.\n";

} // namespace

int main(int argc, char** argv)
{
	if (argc < 2)
	{
		std::fputs("usage: mirvek_obj FILE.dae\n", stderr);
		return 1;
	}
	const char* path = argv[1];
	int status = 0;
	if (mirvek::answer_common_option(path, usage, "mirvek_obj " MIRVEK_VERSION, status))
		return status;
	if (argc > 2)
	{
		// "mirvek_obj *.dae" converts the first file alone: say so, or it looks like success
		std::fprintf(
		    stderr,
		    "mirvek_obj: converting %s only; %d further argument%s ignored (one document at a time)\n", path,
		    argc - 2, argc == 3 ? "" : "s");
	}

	std::setvbuf(stdout, nullptr, _IONBF, 0); // output is buffered by the writer
	if (std::strcmp(path, "-") == 0)
	{
#ifdef _WIN32
		_setmode(_fileno(stdin), _O_BINARY); // the scanner does the text-mode reading itself
#endif
		std::setvbuf(stdin, nullptr, _IONBF, 0);
		return mirvek::convert_stream(stdin, path, "standard input", stdout, stderr);
	}
	return mirvek::convert_document(path, stdout, stderr);
}
