// Output file: a temporary file made exclusively beside the destination, renamed over it, removed on
// interrupt.
#include "output_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace mirvek
{
namespace
{

// The temporary file's name for the signal handler, which may use nothing but such a buffer.
char pending_path[4096];
std::atomic<bool> pending{false};

extern "C" void remove_pending(int signal_number)
{
	if (pending.load())
	{
#ifdef _WIN32
		_unlink(pending_path);
#else
		unlink(pending_path);
#endif
	}
	std::signal(signal_number, SIG_DFL);
	std::raise(signal_number);
}

void watch(const std::string& path)
{
	if (path.size() >= sizeof pending_path)
		return; // too long to keep: an interrupt leaves it behind
	std::memcpy(pending_path, path.c_str(), path.size() + 1);
	pending.store(true);
	// a signal ignored when the program started (nohup, a background job) stays ignored
	for (int signal_number : {SIGINT, SIGTERM
#ifdef SIGHUP
	                          ,
	                          SIGHUP
#endif
	     })
		if (std::signal(signal_number, remove_pending) == SIG_IGN)
			std::signal(signal_number, SIG_IGN);
}

void unwatch()
{
	pending.store(false);
}

int process_id()
{
#ifdef _WIN32
	return _getpid();
#else
	return int(getpid());
#endif
}

} // namespace

bool open_output_file(output_file& out, const char* path)
{
	out.path = path;
	out.temporary.clear();
#ifndef _WIN32
	struct stat existing;
	bool exists = stat(path, &existing) == 0;
	if (exists && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode))
	{
		// a device or a FIFO: nothing to rename over, and nothing a rename should replace
		out.file = std::fopen(path, "w");
		return out.file != nullptr;
	}
	struct stat link;
	if (exists && lstat(path, &link) == 0 && S_ISLNK(link.st_mode))
		if (char* target = realpath(path, nullptr))
		{
			out.path = target;
			std::free(target);
		}
#endif
	std::string base = out.path;
	for (int attempt = 0; attempt < 100; ++attempt)
	{
		out.temporary = base + ".tmp-" + std::to_string(process_id()) + "-" + std::to_string(attempt);
#ifdef _WIN32
		int fd = _open(out.temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT, _S_IREAD | _S_IWRITE);
#else
		int fd = open(out.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
		if (fd < 0)
		{
			if (errno == EEXIST)
				continue;
			return false;
		}
		watch(out.temporary);
#ifdef _WIN32
		out.file = _fdopen(fd, "w");
#else
		if (exists && S_ISREG(existing.st_mode))
			(void)fchmod(fd, existing.st_mode & 07777); // as the file it replaces, whatever the umask
		out.file = fdopen(fd, "w");
#endif
		if (!out.file)
		{
			int error = errno;
			abandon_output(out);
			errno = error;
			return false;
		}
		return true;
	}
	errno = EEXIST;
	return false;
}

bool commit_output_file(output_file& out)
{
	errno = 0;
	bool closed = std::fclose(out.file) == 0;
	out.file = nullptr;
	int error = errno;
	if (out.temporary.empty())
	{
		errno = closed ? 0 : (error != 0 ? error : EIO);
		return closed; // written in place
	}
	if (closed)
	{
#ifdef _WIN32
		closed = MoveFileExA(out.temporary.c_str(), out.path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
		error = closed ? 0 : EACCES;
#else
		closed = std::rename(out.temporary.c_str(), out.path.c_str()) == 0;
		error = errno;
#endif
	}
	if (!closed)
	{
		std::remove(out.temporary.c_str());
		unwatch();
		errno = error != 0 ? error : EIO;
		return false;
	}
	unwatch();
	return true;
}

void abandon_output(output_file& out)
{
	if (out.file)
		std::fclose(out.file);
	out.file = nullptr;
	if (!out.temporary.empty())
		std::remove(out.temporary.c_str());
	unwatch();
}

bool same_file(const char* input, const char* output_path)
{
#ifdef _WIN32
	if (std::strcmp(input, "-") == 0)
		return false; // a console or pipe, never a named file's handle to compare here
	char a[_MAX_PATH], b[_MAX_PATH];
	if (!_fullpath(a, input, sizeof a) || !_fullpath(b, output_path, sizeof b))
		return false;
	return _stricmp(a, b) == 0;
#else
	struct stat in, out;
	bool have_in = std::strcmp(input, "-") == 0 ? fstat(0, &in) == 0 : stat(input, &in) == 0;
	if (!have_in || stat(output_path, &out) != 0)
		return false; // no such output yet: nothing to overwrite
	return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
#endif
}

} // namespace mirvek
