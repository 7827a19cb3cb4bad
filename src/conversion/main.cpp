// mirvek_obj FILE.dae: writes the geometry of a COLLADA document as OBJ text to standard output.
#include "conversion.h"
#include "options.h"
#include "output_file.h"

#ifdef MIRVEK_XML_MODE
#include "xml_conversion/xml_conversion.h"
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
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
    "usage: mirvek_obj [-o FILE.obj] [--absolute] [--xml [XML OPTIONS]] FILE.dae\n"
    "Writes the geometry of the COLLADA document FILE.dae as Wavefront OBJ text to standard\n"
    "output: for every <geometry> one group of vertex lines and the face lines of its first\n"
    "triangle list, with relative indices. A FILE of - is standard input.\n"
    "  -o, --output FILE.obj\n"
    "                write to FILE.obj (through a temporary file beside it, renamed once the\n"
    "                run has succeeded) instead of standard output\n"
    "  --absolute    face lines with positive indices counted from the output's first\n"
    "                vertex, for readers that misread relative ones\n"
    "  --xml         read the document as XML and write its scene: one group for each\n"
    "                instance of a geometry, placed where its nodes put it, in metres with\n"
    "                Y up, every face element of every kind, with normals, texture\n"
    "                coordinates and materials (a FILE.mtl beside -o FILE.obj)\n"
    "  --            the end of the options\n"
    "  -h, --help    this text\n"
    "  --version     the version\n"
    "XML options (with --xml):\n"
    "  --local       each geometry once, in its own coordinates (no scene, no materials)\n"
    "  --keep-units  positions in the document's unit, not metres\n"
    "  --keep-axes   the document's up axis, not Y\n"
    "  --no-materials\n"
    "                no usemtl lines and no material file\n"
    "  --mtl FILE.mtl\n"
    "                write the material file there (and name it in an mtllib line)\n"
    "  --no-normals  no vn lines\n"
    "  --no-uvs      no vt lines\n"
    "Options go before the file. A file named like an option is given as ./--help or after --.\n"
    "Only one document is converted: convert many with a loop or xargs. mirvek_check FILE.dae\n"
    "tells whether a document converts faithfully.\n";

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
		std::fprintf(stderr, "mirvek_obj: cannot make a temporary file for %s: %s\n", path,
		             std::strerror(errno));
		return nullptr;
	}
	static char block[1 << 16];
	for (;;)
	{
		errno = 0;
		std::size_t n = std::fread(block, 1, sizeof block, source);
		if (n > 0 && std::fwrite(block, 1, n, copy) != n)
		{
			std::fprintf(stderr, "mirvek_obj: cannot write a temporary file for %s: %s\n", path,
			             std::strerror(errno));
			std::fclose(copy);
			return nullptr;
		}
		if (n < sizeof block)
		{
			if (std::ferror(source))
			{
				std::fprintf(stderr, "mirvek_obj: cannot read %s: %s\n",
				             standard_input ? "standard input" : path,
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

// What the command line asks for.
struct command_line
{
	const char* path = nullptr;
	const char* output = nullptr; // -o FILE
	int further = 0;              // file arguments after the first
	bool xml = false, no_normals = false, no_uvs = false;
	bool absolute = false;
	bool local = false, keep_units = false, keep_axes = false, no_materials = false;
	const char* mtl = nullptr;         // --mtl FILE
	const char* xml_only = nullptr;    // the first option given that goes with --xml alone
	const char* late_option = nullptr; // the first argument after the file that looks like an option
};

constexpr const char usage_line[] =
    "usage: mirvek_obj [-o FILE.obj] [--absolute] [--xml [XML OPTIONS]] FILE.dae (--help lists them)\n";

// The options that go with --xml alone, with what each sets.
struct xml_flag
{
	const char* name;
	bool command_line::*flag;
};
constexpr xml_flag xml_flags[] = {
    {"--no-normals", &command_line::no_normals}, {"--no-uvs", &command_line::no_uvs},
    {"--local", &command_line::local},           {"--keep-units", &command_line::keep_units},
    {"--keep-axes", &command_line::keep_axes},   {"--no-materials", &command_line::no_materials},
};

// Reads the arguments; returns -1 to go on, else the exit status (after --help, --version or
// a message). Options come before the file, as with getopt: the file, or "--", ends them,
// and what follows the file is ignored (and named so). "-" alone is standard input.
int read_command_line(int argc, char** argv, command_line& c)
{
	bool options = true;
	for (int i = 1; i < argc; ++i)
	{
		const char* a = argv[i];
		if (options && a[0] == '-' && a[1] != 0)
		{
			int status = 0;
			if (std::strcmp(a, "--") == 0)
				options = false;
			else if (mirvek::answer_common_option(a, usage, "mirvek_obj " MIRVEK_VERSION, status))
				return status;
			else if (std::strcmp(a, "--xml") == 0)
				c.xml = true;
			else if (const xml_flag* f =
			             std::find_if(std::begin(xml_flags), std::end(xml_flags),
			                          [&](const xml_flag& x) { return std::strcmp(a, x.name) == 0; });
			         f != std::end(xml_flags))
			{
				c.*(f->flag) = true;
				if (!c.xml_only)
					c.xml_only = f->name;
			}
			else if (std::strcmp(a, "--mtl") == 0)
			{
				if (i + 1 == argc || argv[i + 1][0] == 0)
				{
					std::fprintf(stderr, "mirvek_obj: %s needs a file name\n%s", a, usage_line);
					return 1;
				}
				c.mtl = argv[++i];
				if (!c.xml_only)
					c.xml_only = a;
			}
			else if (std::strcmp(a, "--absolute") == 0)
				c.absolute = true;
			else if (std::strcmp(a, "-o") == 0 || std::strcmp(a, "--output") == 0)
			{
				if (i + 1 == argc || argv[i + 1][0] == 0)
				{
					std::fprintf(stderr, "mirvek_obj: %s needs a file name\n%s", a, usage_line);
					return 1;
				}
				c.output = argv[++i];
			}
			else if (std::strncmp(a, "--output=", 9) == 0 && a[9] != 0)
				c.output = a + 9;
			else
			{
				std::fprintf(stderr, "mirvek_obj: unknown option %s (a file of that name is ./%s)\n%s", a, a,
				             usage_line);
				return 1;
			}
		}
		else if (!c.path)
		{
			c.path = a;
			options = false;
		}
		else
		{
			++c.further;
			if (!c.late_option && a[0] == '-' && a[1] != 0)
				c.late_option = a;
		}
	}
	if (!c.path)
	{
		std::fputs(c.xml || c.output ? usage_line : "usage: mirvek_obj FILE.dae\n", stderr);
		return 1;
	}
	if (c.xml_only && !c.xml)
	{
		std::fprintf(stderr, "mirvek_obj: %s goes with --xml\n", c.xml_only);
		return 1;
	}
	return -1;
}

// Where the material file goes: --mtl's file, else beside -o's (FILE.obj: FILE.mtl; another
// name gets .mtl added); "" for none.
std::string material_file_path(const command_line& c)
{
	if (c.mtl)
		return c.mtl;
	if (!c.output || !c.xml || c.local || c.no_materials)
		return {};
#ifndef _WIN32
	// beside a device or a FIFO (-o /dev/stdout) there is no folder of the output's own
	struct stat st;
	if (stat(c.output, &st) == 0 && !S_ISREG(st.st_mode))
		return {};
#endif
	std::string path = c.output;
	std::size_t n = path.size();
	if (n > 4 && (path.compare(n - 4, 4, ".obj") == 0 || path.compare(n - 4, 4, ".OBJ") == 0))
		path.resize(n - 4);
	return path + ".mtl";
}

// The mtllib line's text: the material file's path from the OBJ file's folder, which OBJ
// readers resolve it against (its file name where the two share a folder); on standard
// output, --mtl's file as given.
[[maybe_unused]] std::string material_file_line(const command_line& c)
{
	std::string path = material_file_path(c);
	if (path.empty() || !c.output)
		return path;
	std::filesystem::path mtl(path), folder = std::filesystem::path(c.output).parent_path();
	if (mtl.is_absolute() != folder.is_absolute() && !folder.empty())
		return path; // one absolute, one relative: as given
	std::filesystem::path relative = folder.empty() ? mtl.lexically_normal() : mtl.lexically_relative(folder);
	return relative.empty() ? path : relative.generic_string();
}

// Writes the material file's text (where a material is used) to path; false after a message.
bool write_material_file(const command_line& c, const std::string& path, const std::string& text)
{
	if (text.empty() || path.empty())
		return true;
	if (mirvek::same_file(c.path, path.c_str()))
	{
		std::fprintf(stderr, "mirvek_obj: %s is the input; nothing written\n", path.c_str());
		return false;
	}
	mirvek::output_file out;
	if (!mirvek::open_output_file(out, path.c_str()) ||
	    std::fwrite(text.data(), 1, text.size(), out.file) != text.size() || std::fflush(out.file) != 0)
	{
		std::fprintf(stderr, "mirvek_obj: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
		if (out.file)
			mirvek::abandon_output(out);
		return false;
	}
	if (!mirvek::commit_output_file(out))
	{
		std::fprintf(stderr, "mirvek_obj: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
		return false;
	}
	return true;
}

// The conversion of the document to output, in the mode asked for; the material file's
// text, where one is asked for and a material is used, goes to mtl_text.
int convert(const command_line& c, std::FILE* output, std::string* mtl_text)
{
	const char* path = c.path;
	if (c.xml)
	{
#ifdef MIRVEK_XML_MODE
		bool temporary;
		std::FILE* file = open_for_xml(path, temporary);
		if (!file)
			return 1;
		mirvek::xml_options options;
		options.normals = !c.no_normals;
		options.texcoords = !c.no_uvs;
		options.absolute = c.absolute;
		options.local = c.local;
		options.keep_units = c.keep_units;
		options.keep_axes = c.keep_axes;
		options.materials = !c.no_materials && !c.local;
		std::string mtllib = material_file_line(c);
		options.mtllib = mtllib.empty() ? nullptr : mtllib.c_str();
		options.mtl_text = mtl_text;
		const char* name = std::strcmp(path, "-") == 0 ? "standard input" : path;
		int status = mirvek::convert_xml_document(file, name, options, output, stderr);
		std::fclose(file); // a temporary copy goes with it
		return status;
#else
		(void)output;
		(void)mtl_text;
		std::fputs("mirvek_obj: --xml is not in this build (it was built without expat)\n", stderr);
		return 1;
#endif
	}
	if (std::strcmp(path, "-") == 0)
	{
#ifdef _WIN32
		_setmode(_fileno(stdin), _O_BINARY); // the scanner does the text-mode reading itself
#endif
		std::setvbuf(stdin, nullptr, _IONBF, 0);
		return mirvek::convert_stream(stdin, path, "standard input", output, stderr, c.absolute);
	}
	return mirvek::convert_document(path, output, stderr, c.absolute);
}

} // namespace

int main(int argc, char** argv)
{
	command_line c;
	int status = read_command_line(argc, argv, c);
	if (status >= 0)
		return status;
	if (c.further > 0)
	{
		// "mirvek_obj *.dae" converts the first file alone: say so, or it looks like success
		std::fprintf(
		    stderr,
		    "mirvek_obj: converting %s only; %d further argument%s ignored (one document at a time)\n",
		    c.path, c.further, c.further == 1 ? "" : "s");
		if (c.late_option)
			std::fprintf(
			    stderr,
			    "mirvek_obj: %s comes after the file, so it is not read as an option: options go before it\n",
			    c.late_option);
	}

	if (c.mtl && c.output &&
	    (std::filesystem::path(c.mtl).lexically_normal() ==
	         std::filesystem::path(c.output).lexically_normal() ||
	     mirvek::same_file(c.mtl, c.output)))
	{
		std::fprintf(stderr, "mirvek_obj: --mtl %s names the output file; nothing written\n", c.mtl);
		return 1;
	}
	if (!c.output)
	{
#ifndef _WIN32
		struct stat material, standard_output;
		if (c.mtl && fstat(1, &standard_output) == 0 && S_ISREG(standard_output.st_mode) &&
		    stat(c.mtl, &material) == 0 && material.st_dev == standard_output.st_dev &&
		    material.st_ino == standard_output.st_ino)
		{
			std::fprintf(stderr, "mirvek_obj: --mtl %s is standard output; nothing written\n", c.mtl);
			return 1;
		}
		// "mirvek_obj a.dae > a.dae": the shell emptied the input before the run began
		struct stat in, out;
		if (std::strcmp(c.path, "-") != 0 && fstat(1, &out) == 0 && S_ISREG(out.st_mode) &&
		    stat(c.path, &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
		{
			std::fprintf(
			    stderr,
			    "mirvek_obj: standard output is the input %s, which the shell has emptied; use -o FILE.obj\n",
			    c.path);
			return 1;
		}
#endif
		std::setvbuf(stdout, nullptr, _IONBF, 0); // output is buffered by the writer
		std::string mtl_text;
		status = convert(c, stdout, &mtl_text);
		// the output is written even where part of the document was not: so is the file it names
		if (!write_material_file(c, material_file_path(c), mtl_text))
			return 1;
		return status;
	}

	// -o FILE: a temporary file beside FILE, renamed to it once the run has succeeded
	if (mirvek::same_file(c.path, c.output))
	{
		std::fprintf(stderr, "mirvek_obj: %s is the input; nothing written\n", c.output);
		return 1;
	}
	mirvek::output_file out;
	if (!mirvek::open_output_file(out, c.output))
	{
		std::fprintf(stderr, "mirvek_obj: cannot write %s: %s\n", c.output, std::strerror(errno));
		return 1;
	}
	std::setvbuf(out.file, nullptr, _IONBF, 0);
	std::string mtl_text;
	status = convert(c, out.file, &mtl_text);
	if (status != 0 || !write_material_file(c, material_file_path(c), mtl_text))
	{
		// something was converted: say where it did not go
		bool converted = std::ftell(out.file) > 0;
		mirvek::abandon_output(out);
		if (converted)
			std::fprintf(
			    stderr,
			    "mirvek_obj: %s is not written (it is written whole or not at all); without -o, what "
			    "could be converted goes to standard output\n",
			    c.output);
		return status != 0 ? status : 1;
	}
	if (!mirvek::commit_output_file(out))
	{
		std::fprintf(stderr, "mirvek_obj: cannot write %s: %s\n", c.output, std::strerror(errno));
		return 1;
	}
	return 0;
}
