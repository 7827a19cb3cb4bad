// mirvek_check FILE.dae: tells whether mirvek_obj converts a COLLADA document faithfully.
#include "check.h"
#include "conversion/options.h"

#include <cstdio>
#include <cstring>

#ifndef MIRVEK_VERSION
// Must stay a string literal: the --version text is made by joining it to "mirvek_check " at
// compile time.
#define MIRVEK_VERSION "unknown"
#endif

namespace
{

constexpr const char usage_line[] = "usage: mirvek_check FILE.dae\n";

constexpr const char usage[] =
    "usage: mirvek_check FILE.dae\n"
    "Reads FILE.dae as XML, converts it as mirvek_obj does, and tells for each geometry\n"
    "whether its OBJ group holds the document's positions and every one of its faces.\n"
    "A FILE of - is standard input; standard input, a pipe or a FIFO is first copied to a\n"
    "temporary file.\n"
    "  --            the end of the options\n"
    "  -h, --help    this text\n"
    "  --version     the version\n"
    "Exit status: 0 every geometry converts faithfully, 1 one differs or there is no\n"
    "geometry, 2 the file cannot be read, is not well-formed XML or is past a limit, or\n"
    "the command line is wrong. A file named like an option is given as ./--help or\n"
    "after --.\n";

// Reads the arguments: options before the file, "--" ending them, "-" alone standard
// input. Returns -1 to go on with path set, else the exit status (after --help, --version
// or a message).
int read_command_line(int argc, char** argv, const char*& path)
{
	path = nullptr;
	int files = 0;
	bool options = true;
	for (int i = 1; i < argc; ++i)
	{
		const char* a = argv[i];
		// A lone "-" fails the a[1] test and an empty argument the a[0] test, so both go on below
		// as files.
		if (options && a[0] == '-' && a[1] != 0)
		{
			// Set by answer_common_option when it knows the option, then mapped to this program's
			// own exit statuses: 0 gives check_faithful, anything else check_unreadable.
			int status = 0;
			if (std::strcmp(a, "--") == 0)
				options = false;
			else if (mirvek::answer_common_option(a, usage, "mirvek_check " MIRVEK_VERSION, status))
				return status == 0 ? mirvek::check_faithful : mirvek::check_unreadable;
			else
			{
				std::fprintf(stderr, "mirvek_check: unknown option %s (a file of that name is ./%s)\n%s", a,
				             a, usage_line);
				return mirvek::check_unreadable;
			}
			continue;
		}
		options = false; // what follows the file is no option
		// Only the first file sets path, but later ones still count. With "a.dae --help" options
		// has ended, so --help is a second file: files becomes 2 and the command line is refused
		// below.
		if (files++ == 0)
			path = a;
	}
	if (!path)
	{
		std::fputs(usage_line, stderr);
		return mirvek::check_unreadable;
	}
	if (files > 1)
	{
		std::fputs("mirvek_check: one document at a time\n", stderr);
		std::fputs(usage_line, stderr);
		return mirvek::check_unreadable;
	}
	// Negative, so that main can tell it from an exit status, which it returns at once when it is
	// 0 or more.
	return -1;
}

} // namespace

int main(int argc, char** argv)
{
	const char* path = nullptr;
	int status = read_command_line(argc, argv, path);
	if (status >= 0)
		return status;
	status = mirvek::check_document(path, stdout, stderr);
	// Report text still in stdout's buffer may fail to be written only here, as on a full disk.
	// The failure replaces the verdict, so that a report cut short does not end with status 0.
	if (std::fflush(stdout) != 0)
	{
		std::perror("mirvek_check: cannot write the report");
		return mirvek::check_unreadable;
	}
	return status;
}
