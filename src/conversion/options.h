// Options that every program of the project answers alike: --help, -h and --version.
#pragma once

#include <cstdio>
#include <cstring>

namespace mirvek
{

// When argument is --help or -h, writes usage to standard output; when it is --version,
// writes "PROGRAM VERSION". Returns true when it answered, and then status is the exit
// status: 0, or 1 when standard output could not be written. A path named like an option
// is given as ./--help.
inline bool answer_common_option(const char* argument, const char* usage, const char* program_and_version,
                                 int& status)
{
	if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0)
		std::fputs(usage, stdout);
	else if (std::strcmp(argument, "--version") == 0)
		std::printf("%s\n", program_and_version);
	else
		return false;
	status = std::fflush(stdout) == 0 ? 0 : 1;
	return true;
}

} // namespace mirvek
