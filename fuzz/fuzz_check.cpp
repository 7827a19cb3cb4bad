// Fuzz target: mirvek_check over arbitrary bytes; it must end, stay in bounds and give one of its statuses.
#include "check/check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace mirvek;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	// the check reads a path twice, once as XML and once for the conversion
	static char path[] = "/tmp/mirvek_fuzz_check_XXXXXX";
	static int fd = mkstemp(path);
	static std::FILE* sink = std::fopen("/dev/null", "w");
	if (fd < 0 || !sink || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
		std::abort();
	int status = check_document(path, sink, sink);
	if (status < 0 || status > 2)
		std::abort();
	return 0;
}
