// OBJ reader: items of the converter's output, read from a descriptor in blocks.
#include "obj_reader.h"

#include "text_io/digit_words.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace mirvek
{
namespace
{

constexpr std::size_t obj_block_size = std::size_t(1024) * 1024; // the pipe's size (run_check.cpp)
constexpr int no_byte = -1;

// Bytes after the block that same_text may load: they play no part.
constexpr std::size_t compare_padding = 16;

// Whether the n bytes at a are those at b, for n up to 16 with 16 bytes readable at both.
inline bool same_text(const unsigned char* a, const char* b, std::size_t n)
{
	const unsigned char* c = reinterpret_cast<const unsigned char*>(b);
	auto low_bytes = [](std::size_t k)
	{ return k >= 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * k)) - 1; };
	std::uint64_t first = (load_word(a) ^ load_word(c)) & low_bytes(n);
	std::uint64_t second = n > 8 ? (load_word(a + 8) ^ load_word(c + 8)) & low_bytes(n - 8) : 0;
	return (first | second) == 0;
}

bool refill(obj_reader& obj)
{
	while (!obj.at_eof)
	{
		ssize_t got = ::read(obj.fd, obj.buffer.data(), obj_block_size);
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
		{
			if (got < 0)
				obj.read_error = errno;
			obj.at_eof = true;
			break;
		}
		obj.pos = 0;
		obj.end = std::size_t(got);
		return true;
	}
	return false;
}

inline int peek_byte(obj_reader& obj)
{
	if (obj.pos == obj.end && !refill(obj))
		return no_byte;
	return obj.buffer[obj.pos];
}

inline int next_byte(obj_reader& obj)
{
	int c = peek_byte(obj);
	if (c != no_byte)
		++obj.pos;
	return c;
}

// Consumes the rest of a line, its line feed included.
void skip_rest_of_line(obj_reader& obj)
{
	for (int c = next_byte(obj); c != no_byte && c != '\n'; c = next_byte(obj))
	{
	}
}

// A value or an index of the current v or f line: the bytes up to the next space or line end.
obj_item read_line_token(obj_reader& obj)
{
	obj.text_size = 0;
	bool fits = true;
	for (;;)
	{
		// the token's bytes in this block, then the next block if it goes on
		const unsigned char* start = obj.buffer.data() + obj.pos;
		const unsigned char* stop = obj.buffer.data() + obj.end;
		const unsigned char* q = start;
		while (q < stop && *q != ' ' && *q != '\n')
			++q;
		std::size_t n = std::size_t(q - start);
		std::size_t room = sizeof obj.text - obj.text_size;
		std::memcpy(obj.text + obj.text_size, start, n < room ? n : room);
		obj.text_size += n < room ? n : room;
		fits = fits && n <= room;
		obj.pos += n;
		if (q < stop || !refill(obj))
			break;
	}
	if (peek_byte(obj) == ' ')
		++obj.pos;
	if (!fits)
		return obj_item::other;
	if (obj.vertex)
		return obj_item::value;

	// an index: an optional minus and at most 18 digits, so that it fits in 64 bits
	std::size_t i = obj.text_size > 0 && obj.text[0] == '-' ? 1 : 0;
	if (i == obj.text_size || obj.text_size - i > 18)
		return obj_item::other;
	std::int64_t value = 0;
	for (; i < obj.text_size; ++i)
	{
		unsigned digit = unsigned(obj.text[i] - '0');
		if (digit > 9)
			return obj_item::other;
		value = value * 10 + std::int64_t(digit);
	}
	obj.index = obj.text[0] == '-' ? -value : value;
	return obj_item::index;
}

obj_item read_item(obj_reader& obj)
{
	for (;;)
	{
		if (obj.in_line)
		{
			int c = peek_byte(obj);
			if (c == no_byte)
				return obj_item::end;
			if (c != '\n')
				return read_line_token(obj);
			++obj.pos;
			obj.in_line = false;
		}
		int c = next_byte(obj);
		switch (c)
		{
		case no_byte:
			return obj_item::end;
		case '\n':
			continue; // the empty first line
		case 'g':
			skip_rest_of_line(obj);
			return obj_item::group;
		case '#':
			skip_rest_of_line(obj);
			return obj_item::comment;
		case 'v':
		case 'f':
			if (peek_byte(obj) == ' ')
				++obj.pos;
			obj.in_line = true;
			obj.vertex = c == 'v';
			return obj.vertex ? obj_item::vertex_line : obj_item::face_line;
		default:
			skip_rest_of_line(obj);
			return obj_item::other;
		}
	}
}

} // namespace

void init_obj_reader(obj_reader& obj, int fd)
{
	obj.fd = fd;
	obj.buffer.assign(obj_block_size + compare_padding, 0);
	obj.pos = obj.end = 0;
	obj.at_eof = false;
	obj.read_error = 0;
	obj.peeked = false;
	obj.item = obj_item::end;
	obj.in_line = false;
	obj.vertex = false;
	obj.between = 0;
	obj.text_size = 0;
	obj.index = 0;
}

obj_item peek_item(obj_reader& obj)
{
	if (!obj.peeked)
	{
		obj.item = read_item(obj);
		obj.peeked = true;
		obj.between = 0;
	}
	return obj.item;
}

expected_take take_expected(obj_reader& obj, bool vertex, const char* text, std::size_t size)
{
	if (obj.peeked)
		return expected_take::not_taken;
	const unsigned char* b = obj.buffer.data() + obj.pos;
	std::size_t avail = obj.end - obj.pos;
	unsigned char kind = vertex ? 'v' : 'f';
	std::size_t start = 0; // the bytes of a new line's start
	if (!obj.in_line)
		start = 2; // "v " or "f ", after a group or comment line
	else if (obj.vertex != vertex)
		return expected_take::not_taken;
	else if (avail > 0 && b[0] == '\n')
		start = 3;
	if (avail < start + size + 1)
		return expected_take::not_taken;
	if (start > 0 && (b[start - 2] != kind || b[start - 1] != ' ' || (start == 3 && b[0] != '\n')))
		return expected_take::not_taken;
	bool same = size <= 16 ? same_text(b + start, text, size) : std::memcmp(b + start, text, size) == 0;
	if (!same || b[start + size] != ' ')
		return expected_take::not_taken;
	obj.pos += start + size + 1;
	obj.in_line = true;
	obj.vertex = vertex;
	obj.between = vertex ? 'v' : 'f';
	return start > 0 ? expected_take::on_new_line : expected_take::in_line;
}

expected_take take_written_index_on_new_line(obj_reader& obj, std::int64_t& index)
{
	if (obj.peeked || (obj.in_line && obj.vertex))
		return expected_take::not_taken;
	const unsigned char* b = obj.buffer.data() + obj.pos;
	std::size_t avail = obj.end - obj.pos;
	std::size_t start = 2; // "f ", after a group or comment line
	if (obj.in_line)
	{
		// "\nf -": the line's end, the next line's start and the minus, as one word's bytes
		constexpr std::uint64_t new_line = '\n' | 'f' << 8 | ' ' << 16 | std::uint64_t('-') << 24;
		if ((load_word(b) & low_bytes[4]) != new_line)
			return expected_take::not_taken;
		start = 3;
	}
	else if (b[0] != 'f' || b[1] != ' ')
		return expected_take::not_taken;
	std::size_t size = written_index_size(b + start);
	if (size == 0 || avail < start + size + 1)
		return expected_take::not_taken;
	index = written_index_value(b + start, size);
	obj.pos += start + size + 1;
	obj.in_line = true;
	obj.vertex = false;
	obj.between = 'f';
	return expected_take::on_new_line;
}

obj_item take_item(obj_reader& obj)
{
	obj_item item = peek_item(obj);
	obj.peeked = false;
	obj.between = between_of(obj);
	return item;
}

} // namespace mirvek
