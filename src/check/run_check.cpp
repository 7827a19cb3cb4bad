// Check run: the document opened for the XML reading, and converted on a thread into a pipe.
#include "check.h"

#include "conversion/conversion.h"
#include "document_check.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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
};

// Runs mirvek_obj's conversion of path into output, which it closes at the end.
void convert_into(const char* path, std::FILE* output, conversion_result& result)
{
	// A write to the pipe after the reader has stopped must fail, not end the process.
	sigset_t block;
	sigemptyset(&block);
	sigaddset(&block, SIGPIPE);
	pthread_sigmask(SIG_BLOCK, &block, nullptr);

	char* text = nullptr;
	std::size_t size = 0;
	std::FILE* errors = open_memstream(&text, &size);
	result.status = convert_document(path, output, errors ? errors : stderr);
	std::fclose(output);
	if (errors)
	{
		std::fclose(errors);
		result.errors.assign(text, size);
	}
	std::free(text);
}

} // namespace

int check_document(const char* path, std::FILE* report, std::FILE* errors)
{
	std::FILE* file = std::fopen(path, "rb");
	if (!file)
	{
		std::fprintf(errors, "mirvek_check: cannot open %s: %s\n", path, std::strerror(errno));
		return check_unreadable;
	}
	struct stat info;
	if (fstat(fileno(file), &info) != 0)
	{
		std::fprintf(errors, "mirvek_check: cannot read %s: %s\n", path, std::strerror(errno));
		std::fclose(file);
		return check_unreadable;
	}
	if (!S_ISREG(info.st_mode))
	{
		// the document is read twice, once as XML and once by the conversion
		std::fprintf(errors, "mirvek_check: cannot check %s: %s\n", path,
		             S_ISDIR(info.st_mode) ? "it is a directory" : "it is not a regular file");
		std::fclose(file);
		return check_unreadable;
	}
	std::setvbuf(file, nullptr, _IONBF, 0); // the XML reader reads whole blocks itself

	int ends[2];
	if (pipe(ends) != 0)
	{
		std::fprintf(errors, "mirvek_check: cannot make a pipe: %s\n", std::strerror(errno));
		std::fclose(file);
		return check_unreadable;
	}
	fcntl(ends[1], F_SETPIPE_SZ, pipe_size); // a smaller pipe only costs time
	std::FILE* output = fdopen(ends[1], "wb");
	if (!output)
	{
		std::fprintf(errors, "mirvek_check: cannot make a pipe: %s\n", std::strerror(errno));
		close(ends[0]);
		close(ends[1]);
		std::fclose(file);
		return check_unreadable;
	}
	std::setvbuf(output, nullptr, _IONBF, 0); // the conversion's writer buffers its output

	conversion_result converted;
	std::thread conversion(convert_into, path, output, std::ref(converted));
	check_totals totals = check_xml(file, ends[0], report);
	close(ends[0]); // a conversion still writing stops at its next write
	conversion.join();
	std::fclose(file);

	switch (totals.status)
	{
	case xml_status::not_xml:
		std::fprintf(errors, "mirvek_check: %s: not well-formed XML: %s\n", path, totals.message.c_str());
		return check_unreadable;
	case xml_status::read_failed:
		std::fprintf(errors, "mirvek_check: cannot read %s: %s\n", path, totals.message.c_str());
		return check_unreadable;
	case xml_status::beyond_limits:
		std::fprintf(errors, "mirvek_check: cannot check %s: %s\n", path, totals.message.c_str());
		return check_unreadable;
	case xml_status::read:
		break;
	}
	// A document without geometry, such as one of another XML format, is what the report
	// already says; mirvek_obj's refusal of it (no "<COLLADA" in it) adds nothing.
	if (converted.status != 0 && totals.geometries > 0)
	{
		// the document was read as XML, yet the conversion could not read it or refused it
		std::fprintf(errors, "mirvek_check: the conversion of %s failed: %s", path, converted.errors.c_str());
		return check_unreadable;
	}
	if (totals.geometries == 0 || totals.differing > 0 || totals.extra_groups > 0)
		return check_differs;
	return check_faithful;
}

} // namespace mirvek
