// Output file: the OBJ text written to a temporary file beside its destination, renamed into place once
// whole.
#pragma once

#include <cstdio>
#include <string>

namespace mirvek
{

struct output_file
{
	std::string path;      // where the output goes: a symbolic link's target
	std::string temporary; // the file written meanwhile, in the same folder; "" when written in place
	std::FILE* file = nullptr;
};

// Makes a new temporary file in the folder of path and opens it for writing (in text mode
// on Windows, as standard output is), with the permissions of the file it will replace.
// Until commit_output_file or abandon_output, an interrupt (SIGINT, SIGTERM, SIGHUP)
// removes it before the process ends. A path that names no regular file but something else
// (a device such as /dev/null, a FIFO, a socket) is opened and written in place, as a shell
// redirection would; a symbolic link is followed, so that its target is replaced and the
// link stays. False, with errno set, when it cannot be made.
bool open_output_file(output_file& out, const char* path);

// Closes the temporary file and renames it to the path, replacing what was there; false,
// with errno set and the temporary file removed, when either fails.
bool commit_output_file(output_file& out);

// Closes and removes the temporary file: the path keeps what it had.
void abandon_output(output_file& out);

// Whether the file open as input (stdin where input is "-") is the one at output_path.
bool same_file(const char* input, const char* output_path);

} // namespace mirvek
