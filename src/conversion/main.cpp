// mirvek_obj FILE.dae: writes the geometry of a COLLADA document as OBJ text to standard output.
#include "conversion.h"
#include "options.h"

#ifdef MIRVEK_XML_MODE
#include "xml_conversion/xml_conversion.h"
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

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
    "usage: mirvek_obj [--xml [--no-normals] [--no-uvs]] FILE.dae\n"
    "Writes the geometry of the COLLADA document FILE.dae as Wavefront OBJ text to standard\n"
    "output: for every <geometry> one group of vertex lines and the face lines of its first\n"
    "triangle list, with relative indices. A FILE of - is standard input.\n"
    "  --xml         read the document as XML and write what its meshes hold: every face\n"
    "                element of every kind, with normals and texture coordinates\n"
    "  --no-normals  with --xml: no vn lines\n"
    "  --no-uvs      with --xml: no vt lines\n"
    "  -h, --help    this text\n"
    "  --version     the version\n"
    "A file named like an option is given as ./--help. Only one document is converted:\n"
    "convert many with a loop or xargs. mirvek_check FILE.dae tells whether a document\n"
    "converts faithfully.\n";

#ifdef MIRVEK_XML_MODE
// The XML mode reads its input twice: standard input, a pipe or a FIFO is first copied to a
// temporary file. Returns the file to read, or nullptr after a message.
std::FILE* open_for_xml(const char* path, bool& temporary)
{
	temporary = false;
	bool standard_input = std::strcmp(path, "-") == 0;
	std::FILE* source = standard_input ? stdin : std::fopen(path, "rb");
	if (!source)
	{
		std::fprintf(stderr, "%s file open error.\n", path);
		return nullptr;
	}
#ifdef _WIN32
	if (standard_input)
		_setmode(_fileno(stdin), _O_BINARY);
#endif
	struct stat info;
	if (fstat(fileno(source), &info) == 0 && S_ISDIR(info.st_mode))
	{
		std::fprintf(stderr, "%s file open error.\n", path);
		std::fclose(source);
		return nullptr;
	}
	if (!standard_input && fstat(fileno(source), &info) == 0 && S_ISREG(info.st_mode))
	{
		std::setvbuf(source, nullptr, _IONBF, 0); // the readers read whole blocks themselves
		return source;
	}
	std::FILE* copy = std::tmpfile();
	if (!copy)
	{
		std::fprintf(stderr, "mirvek_obj: cannot make a temporary file for %s: %s\n", path, std::strerror(errno));
		return nullptr;
	}
	static char block[1 << 16];
	for (;;)
	{
		errno = 0;
		std::size_t n = std::fread(block, 1, sizeof block, source);
		if (n > 0 && std::fwrite(block, 1, n, copy) != n)
		{
			std::fprintf(stderr, "mirvek_obj: cannot write a temporary file for %s: %s\n", path, std::strerror(errno));
			std::fclose(copy);
			return nullptr;
		}
		if (n < sizeof block)
		{
			if (std::ferror(source))
			{
				std::fprintf(stderr, "mirvek_obj: cannot read %s: %s\n", standard_input ? "standard input" : path,
				             std::strerror(errno != 0 ? errno : EIO));
				std::fclose(copy);
				return nullptr;
			}
			break;
		}
	}
	if (!standard_input)
		std::fclose(source);
	std::fflush(copy);
	std::rewind(copy);
	temporary = true;
	return copy;
}
#endif

} // namespace

int main(int argc, char** argv)
{
	if (argc < 2)
	{
		std::fputs("usage: mirvek_obj FILE.dae\n", stderr);
		return 1;
	}
	int status = 0;
	if (mirvek::answer_common_option(argv[1], usage, "mirvek_obj " MIRVEK_VERSION, status))
		return status;
	// the XML mode's options come before the file
	bool xml = false;
	bool no_normals = false, no_uvs = false;
	int first = 1;
	for (; first < argc; ++first)
	{
		const char* a = argv[first];
		if (std::strcmp(a, "--xml") == 0)
			xml = true;
		else if (std::strcmp(a, "--no-normals") == 0)
			no_normals = true;
		else if (std::strcmp(a, "--no-uvs") == 0)
			no_uvs = true;
		else
			break;
	}
	if (first == argc)
	{
		std::fputs("usage: mirvek_obj [--xml [--no-normals] [--no-uvs]] FILE.dae\n", stderr);
		return 1;
	}
	if ((no_normals || no_uvs) && !xml)
	{
		std::fprintf(stderr, "mirvek_obj: %s goes with --xml\n", no_normals ? "--no-normals" : "--no-uvs");
		return 1;
	}
	const char* path = argv[first];
	if (argc > first + 1)
	{
		// "mirvek_obj *.dae" converts the first file alone: say so, or it looks like success
		int further = argc - first - 1;
		std::fprintf(
		    stderr,
		    "mirvek_obj: converting %s only; %d further argument%s ignored (one document at a time)\n", path,
		    further, further == 1 ? "" : "s");
	}
	if (xml)
	{
#ifdef MIRVEK_XML_MODE
		bool temporary;
		std::FILE* file = open_for_xml(path, temporary);
		if (!file)
			return 1;
		mirvek::xml_options options;
		options.normals = !no_normals;
		options.texcoords = !no_uvs;
		const char* name = std::strcmp(path, "-") == 0 ? "standard input" : path;
		std::setvbuf(stdout, nullptr, _IONBF, 0); // output is buffered by the writer
		status = mirvek::convert_xml_document(file, name, options, stdout, stderr);
		std::fclose(file); // a temporary copy goes with it
		return status;
#else
		std::fputs("mirvek_obj: --xml is not in this build (it was built without expat)\n", stderr);
		return 1;
#endif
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
