// OBJ writer: buffer draining with checked writes, and the group and comment lines.
#include "obj_writer.h"

#include <cerrno>

namespace
{

void write_stream(obj_writer& out, const char* data, std::size_t n)
{
	if (out.failed || n == 0)
		return;
	errno = 0;
	if (std::fwrite(data, 1, n, out.stream) != n)
	{
		out.failed = true;
		out.write_error = errno != 0 ? errno : EIO;
	}
}

// Writes the bytes before any byte 0; false when a byte 0 ended them.
bool write_text_part(obj_writer& out, token_view part)
{
	std::size_t n = part.size;
	const void* nul = std::memchr(part.data, 0, n);
	if (nul)
		n = std::size_t(static_cast<const unsigned char*>(nul) - part.data);
	const char* p = reinterpret_cast<const char*>(part.data);
	while (n > 0)
	{
		std::size_t room = out.buffer.size() - out.used;
		if (room == 0)
		{
			drain_buffer(out);
			room = out.buffer.size();
		}
		std::size_t piece = n < room ? n : room;
		std::memcpy(out.buffer.data() + out.used, p, piece);
		out.used += piece;
		p += piece;
		n -= piece;
	}
	return nul == nullptr;
}

// The token's text up to its first byte 0; the rest of a long token is read and dropped.
void write_token(obj_writer& out, input_scanner& in, token_view token)
{
	bool writing = write_text_part(out, token);
	while (token.more && read_token_more(in, token))
		if (writing)
			writing = write_text_part(out, token);
}

} // namespace

void init_writer(obj_writer& out, std::FILE* stream, std::size_t capacity)
{
	out.stream = stream;
	out.buffer.assign(capacity > max_piece_length ? capacity : max_piece_length, 0);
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

void write_group_header(obj_writer& out, input_scanner& in, token_view token, std::int32_t number)
{
	write_text(out, "\ng ", 3);
	write_token(out, in, token);
	char* p = reserve_output(out, 12);
	std::size_t n = format_int32(number, p);
	p[n] = '\n';
	out.used += n + 1;
}

void write_comment(obj_writer& out, input_scanner& in, token_view token)
{
	write_text(out, "\n#", 2);
	write_token(out, in, token);
	write_line_break(out);
}
