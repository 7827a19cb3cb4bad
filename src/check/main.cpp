// mirvek_check FILE.dae: tells whether mirvek_obj converts a COLLADA document faithfully.
#include "check.h"
#include "conversion/options.h"

#include <cstdio>
#include <cstring>

#ifndef MIRVEK_VERSION
#define MIRVEK_VERSION "unknown"
#endif

namespace
{

constexpr const char usage[] =
    "usage: mirvek_check FILE.dae\n"
    "Reads FILE.dae as XML, converts it as mirvek_obj does, and tells for each geometry\n"
    "whether its OBJ group holds the document's positions and every one of its faces.\n"
    "Exit status: 0 every geometry converts faithfully, 1 one differs or there is no\n"
    "geometry, 2 the file cannot be read, is not well-formed XML or is past a limit.\n"
    "A file named like an option is given as ./--help.\n";

} // namespace

int main(int argc, char** argv)
{
	if (argc < 2)
	{
		std::fputs(usage, stderr);
		return mirvek::check_unreadable;
	}
	int status = 0;
	if (mirvek::answer_common_option(argv[1], usage, "mirvek_check " MIRVEK_VERSION, status))
		return status == 0 ? 0 : mirvek::check_unreadable;
	if (argc > 2)
	{
		std::fputs("usage: mirvek_check FILE.dae (one document at a time)\n", stderr);
		return mirvek::check_unreadable;
	}
	status = mirvek::check_document(argv[1], stdout, stderr);
	if (std::fflush(stdout) != 0)
	{
		std::perror("mirvek_check: cannot write the report");
		return mirvek::check_unreadable;
	}
	return status;
}
