// OBJ writer: buffer draining with checked writes, and the group and comment lines.
#include "obj_writer.h"

#include <cerrno>

namespace mirvek
{
namespace
{

// Does nothing once failed is set, so write_error keeps the code of the first failure.
void write_stream(obj_writer& out, const char* data, std::size_t n)
{
	if (out.failed || n == 0)
		return;
	// fwrite may fail without setting errno; clearing it first keeps an older error from being
	// reported, and EIO then stands in, so write_error is nonzero after a failure.
	errno = 0;
	if (std::fwrite(data, 1, n, out.stream) != n)
	{
		out.failed = true;
		out.write_error = errno != 0 ? errno : EIO;
	}
}

} // namespace

void init_writer(obj_writer& out, std::FILE* stream, std::size_t capacity)
{
	MIRVEK_EXPECT(stream != nullptr);
	out.stream = stream;
	out.buffer.clear();
	// At least max_run_output, so that reserving room for a whole run meets reserve_output's
	// precondition.
	out.buffer.resize(capacity > max_run_output ? capacity : max_run_output);
	out.used = 0;
	out.failed = false;
	out.write_error = 0;
}

void drain_buffer(obj_writer& out)
{
	write_stream(out, out.buffer.data(), out.used);
	out.used = 0; // after a failure the text is dropped
}

bool flush_writer(obj_writer& out)
{
	drain_buffer(out);
	if (!out.failed)
	{
		errno = 0;
		if (std::fflush(out.stream) != 0)
		{
			out.failed = true;
			out.write_error = errno != 0 ? errno : EIO;
		}
	}
	return !out.failed;
}

void begin_group_header(obj_writer& out)
{
	write_text(out, "\ng ", 3);
}

void end_group_header(obj_writer& out, std::int32_t number)
{
	char* p = reserve_output(out, max_index_piece_length);
	std::size_t n = format_int32(number, p);
	// The line end takes the reserved byte after the digits: for -12, n is 3 and used grows by 4.
	p[n] = '\n';
	out.used += n + 1;
}

void begin_comment(obj_writer& out)
{
	write_text(out, "\n#", 2);
}

bool write_name(obj_writer& out, const unsigned char* bytes, std::size_t size)
{
	// The bytes "a", 0, "b" give size 1 and a false return.
	const void* nul = std::memchr(bytes, 0, size);
	if (nul)
		size = std::size_t(static_cast<const unsigned char*>(nul) - bytes);
	const char* p = reinterpret_cast<const char*>(bytes);
	while (size > 0)
	{
		// a name may be longer than the buffer: it goes out in buffer-sized parts
		std::size_t room = out.buffer.size() - out.used;
		if (room == 0)
		{
			// Empties the buffer even after a failed write, so the loop still ends. With 10 bytes
			// of room, a 25-byte name goes in as 10, then 15.
			drain_buffer(out);
			room = out.buffer.size();
		}
		std::size_t part = size < room ? size : room;
		std::memcpy(out.buffer.data() + out.used, p, part);
		out.used += part;
		p += part;
		size -= part;
	}
	return nul == nullptr;
}

} // namespace mirvek
