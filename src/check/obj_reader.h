// OBJ reader: the converter's own output read back as items, for comparison with the document.
#pragma once

#include "text_io/checks.h"
#include "text_io/digit_words.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mirvek
{

// What mirvek_obj writes is line based: an empty first line, then group lines ("g NAME"),
// comment lines ("#TOKEN"), vertex lines ("v " then values, each followed by a space) and
// face lines ("f " then indices, each followed by a space). The reader hands out one item
// at a time; group and comment lines are one item each, their text is not kept.
enum class obj_item : std::uint8_t
{
	group,       // a "g" line
	comment,     // a "#" line
	vertex_line, // the start of a "v" line; its values follow as value items
	value,       // one value of a vertex line, in text
	face_line,   // the start of an "f" line; its indices follow as index items
	index,       // one index of a face line
	other,       // a line of any other kind, or a value or index that is not one
	end,         // nothing more
};

struct obj_reader
{
	int fd;
	std::vector<unsigned char> buffer;
	std::size_t pos;
	std::size_t end;
	bool at_eof;
	int read_error; // errno of a failed read, or 0

	bool peeked; // item holds the next item, not yet taken
	obj_item item;
	bool in_line; // inside a v or f line, between its items
	bool vertex;  // that line is a v line
	char between; // 'v' or 'f' when between the items of such a line, none peeked, else 0 (between_of)
	// the text of the latest value (a value is at most a sign, 309 digits, a point and six)
	char text[330];
	std::size_t text_size;
	std::int64_t index; // the latest index
};

// The between byte that peeked, in_line and vertex give, kept beside them so that the fast
// ways test one byte: every call leaves it so, and the test builds check it there.
inline char between_of(const obj_reader& obj)
{
	return obj.peeked || !obj.in_line ? 0 : obj.vertex ? 'v' : 'f';
}

// Sets up the reader over a file descriptor open for reading.
void init_obj_reader(obj_reader& obj, int fd);

// The next item, left in place: the next peek or take sees the same one.
obj_item peek_item(obj_reader& obj);

// Takes the next item and returns its kind; a value's text is in obj.text, an index in obj.index.
obj_item take_item(obj_reader& obj);

enum class expected_take : std::uint8_t
{
	not_taken,   // the output does not go on with exactly that text: read it by items
	in_line,     // taken as the next item of the current line
	on_new_line, // taken as the first item of a new line of that kind
};

// The fast way through output that is as expected: when no item is peeked, the block holds
// the bytes and they are "text " in the current v line (vertex) or f line, or in a new such
// line begun before it, they are consumed, leaving the reader where taking those items
// would. What the reader counts as one value or index is the same either way. text is
// readable for 16 bytes, however short.
expected_take take_expected(obj_reader& obj, bool vertex, const char* text, std::size_t size);

// take_expected for a value (vertex true) in the current v line or the next, inline.
inline expected_take take_expected_value(obj_reader& obj, const char* text, std::size_t size)
{
	MIRVEK_EXPECT(obj.between == between_of(obj));
	const unsigned char* b = obj.buffer.data() + obj.pos;
	if (obj.between != 'v' || size > 16)
		return take_expected(obj, true, text, size);
	std::size_t start = 0;
	if (b[0] == '\n')
	{
		// "\nv ": the line's end and the next line's start, as one word's bytes
		constexpr std::uint64_t new_line = '\n' | 'v' << 8 | ' ' << 16;
		if ((load_word(b) & low_bytes[3]) != new_line)
			return expected_take::not_taken;
		start = 3;
	}
	if (obj.end - obj.pos < start + size + 1)
		return expected_take::not_taken;
	// the bytes and the space after them, their first 16 read as two words (the block's
	// padding and the text's 16 readable bytes keep the loads inside)
	const unsigned char* at = b + start;
	const unsigned char* c = reinterpret_cast<const unsigned char*>(text);
	std::uint64_t first = (load_word(at) ^ load_word(c)) & (size >= 8 ? ~std::uint64_t(0) : low_bytes[size]);
	std::uint64_t second = size > 8 ? (load_word(at + 8) ^ load_word(c + 8)) & low_bytes[size - 8] : 0;
	if ((first | second) != 0 || at[size] != ' ')
		return expected_take::not_taken;
	obj.pos += start + size + 1;
	return start > 0 ? expected_take::on_new_line : expected_take::in_line;
}

// The same way through an index as mirvek_obj writes one, a minus and one to eight digits
// followed by a space, in the current f line or a new one begun before it: its value, read
// from the digits where they lie, goes to index, as taking the items would give it.
inline expected_take take_written_index(obj_reader& obj, std::int64_t& index);

// The part of take_written_index for an index that begins a line.
expected_take take_written_index_on_new_line(obj_reader& obj, std::int64_t& index);

// The size of "-DIGITS " at text, less its space (one to eight digits), or 0 where it is
// not that; text is readable for 10 bytes (the block's padding).
inline std::size_t written_index_size(const unsigned char* text)
{
	int digits = digit_run(load_word(text + 1));
	std::size_t size = 1 + std::size_t(digits);
	return text[0] == '-' && digits > 0 && text[size] == ' ' ? size : 0;
}

// The index of such a text, of that size.
inline std::int64_t written_index_value(const unsigned char* text, std::size_t size)
{
	return -std::int64_t(digits_value(load_word(text + 1), int(size - 1)));
}

inline expected_take take_written_index(obj_reader& obj, std::int64_t& index)
{
	// the usual index: the next one in the line
	MIRVEK_EXPECT(obj.between == between_of(obj));
	const unsigned char* b = obj.buffer.data() + obj.pos;
	if (obj.between != 'f' || b[0] != '-')
		return take_written_index_on_new_line(obj, index);
	std::size_t size = written_index_size(b);
	if (size == 0 || obj.end - obj.pos < size + 1)
		return expected_take::not_taken;
	index = written_index_value(b, size);
	obj.pos += size + 1;
	return expected_take::in_line;
}

} // namespace mirvek
