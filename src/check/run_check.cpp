// Check run: the document opened (standard input, a pipe or a FIFO copied to a temporary
// file as it comes) for the XML reading, and converted on a thread into a pipe.
#include "check.h"

#include "conversion/conversion.h"
#include "document_check.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mirvek
{
namespace
{

// A larger pipe than the default 64 KiB means fewer turns between the two threads.
constexpr int pipe_size = 1 << 20;

struct conversion_result
{
	int status = 0;
	std::string errors;
	bool ended_in_list = false; // a well-formed document's layout ran the conversion to its end
};

// Runs mirvek_obj's conversion into output, which it closes at the end: of the file at path,
// or of copy (a stream at its start) when there is one, name naming it.
void convert_into(const char* path, std::FILE* copy, const char* name, std::FILE* output,
                  conversion_result& result)
{
	// A write to the pipe after the reader has stopped must fail, not end the process.
	sigset_t block;
	sigemptyset(&block);
	sigaddset(&block, SIGPIPE);
	pthread_sigmask(SIG_BLOCK, &block, nullptr);

	char* text = nullptr;
	std::size_t size = 0;
	std::FILE* errors = open_memstream(&text, &size);
	std::FILE* to = errors ? errors : stderr;
	result.status = copy ? convert_stream(copy, name, name, output, to, false, &result.ended_in_list)
	                     : convert_document(path, output, to, false, &result.ended_in_list);
	if (result.ended_in_list)
		result.status = 0; // that alone: what it wrote is compared like any output
	std::fclose(output);
	if (errors)
	{
		std::fclose(errors);
		result.errors.assign(text, size);
	}
	std::free(text);
}

// A spool: standard input, a pipe or a FIFO copied by a thread of its own into a temporary
// file (in $TMPDIR, else /tmp, removed from its folder at once), which the XML reading and
// the conversion each read through a stream of their own, waiting where they catch up
// with the copy. The copy never waits for them, so nothing waits in a circle; and when the
// check ends before the input does (at a limit of the reading), the copy stops there, so
// neither time nor disk goes on the rest.
struct spool
{
	int source = -1;
	int file = -1;
	std::mutex lock;
	std::condition_variable grown;
	std::uint64_t written = 0;
	bool done = false;      // the input has ended, or failed (error)
	int error = 0;          // errno of a failed read or write
	bool abandoned = false; // the check is over: readers read no more, the copy stops
	std::thread copier;
};

// The copy loop: waits for input a tenth of a second at a time, so that it sees abandoned.
void copy_spool(spool& s)
{
	std::vector<char> block(std::size_t(1) << 16);
	int error = 0;
	for (;;)
	{
		{
			std::lock_guard<std::mutex> hold(s.lock);
			if (s.abandoned)
				break;
		}
		pollfd wait_for{s.source, POLLIN, 0};
		int ready = poll(&wait_for, 1, 100);
		if (ready < 0 && errno != EINTR)
		{
			error = errno;
			break;
		}
		if (ready <= 0)
			continue;
		ssize_t n = read(s.source, block.data(), block.size());
		if (n < 0 && (errno == EINTR || errno == EAGAIN))
			continue;
		if (n < 0)
		{
			error = errno;
			break;
		}
		if (n == 0)
			break;
		std::uint64_t at;
		{
			std::lock_guard<std::mutex> hold(s.lock);
			at = s.written;
		}
		for (ssize_t put = 0; put < n;)
		{
			ssize_t w = pwrite(s.file, block.data() + put, std::size_t(n - put), off_t(at) + put);
			if (w < 0 && errno == EINTR)
				continue;
			if (w <= 0)
			{
				error = w < 0 ? errno : EIO;
				break;
			}
			put += w;
		}
		if (error != 0)
			break;
		std::lock_guard<std::mutex> hold(s.lock);
		s.written += std::uint64_t(n);
		s.grown.notify_all();
	}
	std::lock_guard<std::mutex> hold(s.lock);
	s.done = true;
	s.error = error;
	s.grown.notify_all();
}

struct spool_reader
{
	spool* s;
	std::uint64_t at = 0;
};

ssize_t read_spool(void* cookie, char* buffer, std::size_t size)
{
	spool_reader& r = *static_cast<spool_reader*>(cookie);
	spool& s = *r.s;
	std::uint64_t available;
	{
		std::unique_lock<std::mutex> hold(s.lock);
		s.grown.wait(hold, [&] { return s.written > r.at || s.done || s.abandoned; });
		if (s.abandoned)
			return 0;
		if (s.written <= r.at)
		{
			if (s.error != 0)
			{
				errno = s.error;
				return -1;
			}
			return 0;
		}
		available = s.written - r.at;
	}
	std::size_t n = std::size_t(std::min<std::uint64_t>(available, size));
	ssize_t got = pread(s.file, buffer, n, off_t(r.at));
	if (got > 0)
		r.at += std::uint64_t(got);
	return got;
}

int seek_spool(void* cookie, off64_t* offset, int whence)
{
	spool_reader& r = *static_cast<spool_reader*>(cookie);
	if (whence == SEEK_SET)
		r.at = std::uint64_t(*offset);
	else if (whence == SEEK_CUR)
		r.at = std::uint64_t(off64_t(r.at) + *offset);
	else
		return -1; // the end is not known before the input ends; no reader asks for it
	*offset = off64_t(r.at);
	return 0;
}

int close_spool(void* cookie)
{
	delete static_cast<spool_reader*>(cookie);
	return 0;
}

// A stream over the spool, from its start; nullptr when it cannot be made.
std::FILE* open_spool_reader(spool& s)
{
	cookie_io_functions_t functions{read_spool, nullptr, seek_spool, close_spool};
	spool_reader* r = new spool_reader{&s};
	std::FILE* f = fopencookie(r, "rb", functions);
	if (!f)
		delete r;
	return f;
}

// Starts the copy of source into a new temporary file. False after a message to errors.
bool start_spool(spool& s, int source, const char* name, std::FILE* errors)
{
	const char* folder = std::getenv("TMPDIR");
	std::string path = std::string(folder && folder[0] ? folder : "/tmp") + "/mirvek_check.XXXXXX";
	s.file = mkstemp(path.data());
	if (s.file < 0)
	{
		std::fprintf(errors, "mirvek_check: cannot make a temporary file for %s: %s\n", name,
		             std::strerror(errno));
		return false;
	}
	unlink(path.c_str());
	s.source = source;
	s.copier = std::thread(copy_spool, std::ref(s));
	return true;
}

// Stops the copy where it is and removes the temporary file.
void end_spool(spool& s)
{
	if (s.file < 0)
		return;
	{
		std::lock_guard<std::mutex> hold(s.lock);
		s.abandoned = true;
		s.grown.notify_all();
	}
	if (s.copier.joinable())
		s.copier.join();
	close(s.file);
	s.file = -1;
}

// The input's failure, for the check's status: a read or write error of the copy.
int spool_error(spool& s)
{
	std::lock_guard<std::mutex> hold(s.lock);
	return s.error;
}

// Whether a file starts as UTF-16 text does: a byte order mark, or '<' beside a zero byte.
bool starts_as_utf16_bytes(unsigned char a, unsigned char b)
{
	return (a == 0xfe && b == 0xff) || (a == 0xff && b == 0xfe) || (a == 0 && b == '<') ||
	       (a == '<' && b == 0);
}

bool starts_as_utf16(int fd)
{
	unsigned char h[2];
	return pread(fd, h, 2, 0) == 2 && starts_as_utf16_bytes(h[0], h[1]);
}

} // namespace

int check_document(const char* path, std::FILE* report, std::FILE* errors)
{
	const bool standard_input = std::strcmp(path, "-") == 0;
	const char* name = standard_input ? "standard input" : path;
	// a FIFO waits here for its writer, as with cat
	std::FILE* file = standard_input ? stdin : std::fopen(path, "rb");
	if (!file)
	{
		std::fprintf(errors, "mirvek_check: cannot open %s: %s\n", path, std::strerror(errno));
		return check_unreadable;
	}
	auto close_source = [&]
	{
		if (!standard_input)
			std::fclose(file);
	};
	struct stat info;
	if (fstat(fileno(file), &info) != 0)
	{
		std::fprintf(errors, "mirvek_check: cannot read %s: %s\n", name, std::strerror(errno));
		close_source();
		return check_unreadable;
	}
	if (S_ISDIR(info.st_mode))
	{
		std::fprintf(errors, "mirvek_check: cannot check %s: it is a directory\n", name);
		close_source();
		return check_unreadable;
	}
	// The document is read twice, once as XML and once by the conversion: anything but a
	// regular file is copied as it comes in (spool).
	spool copy;
	std::FILE* xml_file = file;
	std::FILE* conversion_file = nullptr;
	if (standard_input || !S_ISREG(info.st_mode))
	{
		if (!start_spool(copy, fileno(file), name, errors))
		{
			close_source();
			return check_unreadable;
		}
		xml_file = open_spool_reader(copy);
		conversion_file = xml_file ? open_spool_reader(copy) : nullptr;
		if (!conversion_file)
		{
			std::fprintf(errors, "mirvek_check: cannot read %s: out of memory\n", name);
			if (xml_file)
				std::fclose(xml_file);
			end_spool(copy);
			close_source();
			return check_unreadable;
		}
		// a stream of this kind reads byte by byte without a buffer; with one, a large read
		// goes past it
		std::setvbuf(conversion_file, nullptr, _IOFBF, std::size_t(1) << 16);
		std::setvbuf(xml_file, nullptr, _IOFBF, std::size_t(1) << 16);
	}
	else
		std::setvbuf(xml_file, nullptr, _IONBF, 0); // the XML reader reads whole blocks itself

	int ends[2];
	std::FILE* output = nullptr;
	if (pipe(ends) == 0)
	{
		fcntl(ends[1], F_SETPIPE_SZ, pipe_size); // a smaller pipe only costs time
		output = fdopen(ends[1], "wb");
		if (!output)
		{
			close(ends[0]);
			close(ends[1]);
		}
	}
	auto close_files = [&]
	{
		if (conversion_file)
		{
			std::fclose(xml_file);
			std::fclose(conversion_file);
			end_spool(copy);
		}
		close_source();
	};
	if (!output)
	{
		std::fprintf(errors, "mirvek_check: cannot make a pipe: %s\n", std::strerror(errno));
		close_files();
		return check_unreadable;
	}
	std::setvbuf(output, nullptr, _IONBF, 0); // the conversion's writer buffers its output

	conversion_result converted;
	std::thread conversion(convert_into, path, conversion_file, name, output, std::ref(converted));
	bool utf16 = false;
	if (conversion_file)
	{
		// the first two bytes, once the copy has them
		char h[2];
		std::FILE* peek = open_spool_reader(copy);
		utf16 = peek && std::fread(h, 1, 2, peek) == 2 &&
		        starts_as_utf16_bytes(static_cast<unsigned char>(h[0]), static_cast<unsigned char>(h[1]));
		if (peek)
			std::fclose(peek);
	}
	else
		utf16 = starts_as_utf16(fileno(file));
	check_totals totals =
	    check_xml(xml_file, conversion_file ? copy.file : fileno(file), ends[0], report, utf16);
	close(ends[0]); // a conversion still writing stops at its next write
	if (conversion_file)
	{
		std::lock_guard<std::mutex> hold(copy.lock);
		copy.abandoned = true; // a conversion still reading stops at its next read
		copy.grown.notify_all();
	}
	conversion.join();
	if (conversion_file && totals.status == xml_status::read && spool_error(copy) != 0)
	{
		totals.status = xml_status::read_failed;
		totals.message = std::strerror(spool_error(copy));
	}
	close_files();

	switch (totals.status)
	{
	case xml_status::not_xml:
		std::fprintf(errors, "mirvek_check: %s: not well-formed XML: %s\n", name, totals.message.c_str());
		return check_unreadable;
	case xml_status::read_failed:
		std::fprintf(errors, "mirvek_check: cannot read %s: %s\n", name, totals.message.c_str());
		return check_unreadable;
	case xml_status::beyond_limits:
		std::fprintf(errors, "mirvek_check: cannot check %s: %s\n", name, totals.message.c_str());
		return check_unreadable;
	case xml_status::read:
		break;
	}
	// A document without geometry, such as one of another XML format, is what the report
	// already says; mirvek_obj's refusal of it (no "<COLLADA" in it) adds nothing, nor does
	// its refusal of UTF-16, which the report names.
	if (converted.status != 0 && totals.geometries > 0 && !utf16)
	{
		// the document was read as XML, yet the conversion could not read it or refused it
		std::fprintf(errors, "mirvek_check: the conversion of %s failed: %s", name, converted.errors.c_str());
		return check_unreadable;
	}
	if (totals.geometries == 0 || totals.differing > 0 || totals.extra_groups > 0)
		return check_differs;
	return check_faithful;
}

} // namespace mirvek
