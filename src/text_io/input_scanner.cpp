// Input scanner: block reading, text-mode translation, tokens and the two kinds of skip.
#include "input_scanner.h"

#include "file_seek.h"

#include "conversion/layout_rules.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace mirvek
{
namespace
{

constexpr unsigned char end_of_file_byte = 26;

// A line skip consumes at most this many characters (layout_rules.h).
constexpr std::size_t line_budget = line_skip_budget;

// Applies text-mode reading to n raw bytes in place and returns how many are delivered:
// the input ends before the first byte 26 (where ends_at_byte_26), and the CR of every CR
// LF pair is dropped.
std::size_t translate_text(input_scanner& in, unsigned char* data, std::size_t n)
{
	if (const void* eof = in.ends_at_byte_26 ? std::memchr(data, end_of_file_byte, n) : nullptr)
	{
		n = std::size_t(static_cast<const unsigned char*>(eof) - data);
		in.file_done = true;
	}

	unsigned char* cr = static_cast<unsigned char*>(std::memchr(data, '\r', n));
	if (!cr)
		return n; // the usual case: files with LF line ends pass untouched

	unsigned char* const end = data + n;
	unsigned char* write = cr;
	const unsigned char* read = cr;
	while (read < end)
	{
		// read points at a CR
		if (read + 1 < end && read[1] == '\n')
			++read; // CR LF is delivered as LF
		*write++ = *read++;

		const void* next = std::memchr(read, '\r', std::size_t(end - read));
		const unsigned char* stop = next ? static_cast<const unsigned char*>(next) : end;
		std::memmove(write, read, std::size_t(stop - read));
		write += stop - read;
		read = stop;
	}
	return std::size_t(write - data);
}

// Searches n delivered bytes for the sought string, with the carried bytes of the blocks
// before them, and keeps the first and last bytes.
void watch_block(input_scanner& in, const unsigned char* data, std::size_t n)
{
	for (std::size_t i = 0; in.head_size < sizeof in.head && i < n; ++i)
		in.head[in.head_size++] = data[i];
	if (in.sought_found || in.sought_size == 0 || n == 0)
		return;
	std::size_t keep = in.sought_size - 1;
	// the string across the boundary: the carried bytes and this block's first
	unsigned char joint[30];
	std::size_t front = n < keep ? n : keep;
	std::memcpy(joint, in.carry, in.carry_size);
	std::memcpy(joint + in.carry_size, data, front);
	std::string_view sought(reinterpret_cast<const char*>(in.sought), in.sought_size);
	std::string_view joined(reinterpret_cast<const char*>(joint), in.carry_size + front);
	std::string_view block(reinterpret_cast<const char*>(data), n);
	if (joined.find(sought) != std::string_view::npos || block.find(sought) != std::string_view::npos)
	{
		in.sought_found = true;
		return;
	}
	// the carried bytes: the last keep of what has been delivered
	if (n >= keep)
	{
		std::memcpy(in.carry, data + n - keep, keep);
		in.carry_size = keep;
	}
	else
	{
		std::size_t total = in.carry_size + n;
		std::size_t drop = total > keep ? total - keep : 0;
		std::memmove(in.carry, in.carry + drop, in.carry_size - drop);
		std::memcpy(in.carry + in.carry_size - drop, data, n);
		in.carry_size = total - drop;
	}
}

constexpr std::size_t page_size = 4096;

// Where blocks are read: the first page boundary in the buffer after room for a held CR.
unsigned char* block_start(input_scanner& in)
{
	auto address = reinterpret_cast<std::uintptr_t>(in.buffer.data()) + 1;
	address = (address + page_size - 1) & ~std::uintptr_t(page_size - 1);
	return reinterpret_cast<unsigned char*>(address);
}

// Replaces the consumed buffer with the next block; false when nothing more is delivered.
// Expects every delivered byte to have been consumed (pos == end).
bool refill(input_scanner& in)
{
	if (in.end > 0)
		in.follows_space = whitespace_byte[in.base[in.end - 1]];
	// Blocks are read to a page boundary, which read() fills fastest; a CR held back from the
	// block before goes in the byte before it, where the delivered bytes then begin. So base
	// may move by one at each refill: readers across blocks take it anew after one.
	unsigned char* block = block_start(in);
	unsigned char* base = block;
	while (!in.file_done)
	{
		std::size_t have = 0;
		base = block;
		if (in.held_cr)
		{
			base = block - 1;
			base[0] = '\r';
			have = 1;
			in.held_cr = false;
		}
		in.base = base;
		errno = 0;
		std::size_t want = in.remaining < in.block_size ? std::size_t(in.remaining) : in.block_size;
		if (in.seek_each_read && want > 0 && seek_file(in.file, in.next_read) != 0)
		{
			in.read_error = errno != 0 ? errno : EIO;
			want = 0;
		}
		std::size_t got = want > 0 ? std::fread(block, 1, want, in.file) : 0;
		in.remaining -= got;
		in.next_read += got;
		if (got < want || in.remaining == 0)
		{
			if (std::ferror(in.file))
				in.read_error = errno != 0 ? errno : EIO;
			in.file_done = true; // bytes read before an error are still delivered
		}

		std::size_t n = translate_text(in, base, have + got);

		// a CR at the end of the block may be the first half of CR LF
		if (!in.file_done && n > 0 && base[n - 1] == '\r')
		{
			in.held_cr = true;
			--n;
		}

		watch_block(in, base, n);
		in.pos = 0;
		in.end = n;
		in.mask_pos = ~std::size_t(0); // the kept mask was of the block before
		base[n] = ' ';                 // sentinel: stops every token loop at the end of the block
		std::memset(base + n + 1, 0, scan_padding); // read past the end, never stale or unset
		if (n > 0)
			return true;
	}
	in.base = block;
	in.pos = in.end = 0;
	in.mask_pos = ~std::size_t(0);
	block[0] = ' ';
	std::memset(block + 1, 0, scan_padding);
	return false;
}

// True when the byte after the delivered ones cannot continue a token.
bool block_ends_token(const input_scanner& in)
{
	// a held CR is whitespace whether or not LF follows it
	return in.file_done || in.held_cr;
}

// Moves p, from in.pos, past whitespace, refilling as needed; p is then the place of a token
// byte in the block. False when the input ends first.
bool skip_whitespace_across_blocks(input_scanner& in, std::size_t& p)
{
	const unsigned char* buf = in.base;
	for (;;)
	{
		while (p < in.end && whitespace_byte[buf[p]])
			++p;
		if (p < in.end)
			return true;
		in.pos = in.end;
		if (!refill(in))
			return false;
		p = 0;
		buf = in.base;
	}
}

// Consumes the token bytes from the read position on, across blocks: the rest of a token.
void skip_rest_of_token(input_scanner& in)
{
	const unsigned char* buf = in.base;
	std::size_t p = in.pos;
	for (;;)
	{
		while (!whitespace_byte[buf[p]])
			++p;
		in.pos = p;
		if (p < in.end || block_ends_token(in) || !refill(in))
			return;
		p = 0;
		buf = in.base;
	}
}

// skip_token without the settling, for settle itself.
void skip_whole_token(input_scanner& in)
{
	std::size_t p = in.pos;
	if (!skip_whitespace_across_blocks(in, p))
		return;
	in.pos = p;
	skip_rest_of_token(in); // nothing is kept, so a dropped token of any length costs no memory
}

} // namespace

void init_scanner(input_scanner& in, std::FILE* file, std::size_t block_size, std::size_t token_cap)
{
	MIRVEK_EXPECT(file != nullptr);
	in.token_cap = token_cap > min_token_cap ? token_cap : min_token_cap;
	in.token_open = false;
	in.corner_left = 0;
	in.mask_pos = ~std::size_t(0);
	in.mask_space = 0;
	in.file = file;
	in.block_size = block_size > 0 ? block_size : 1;
	in.buffer.clear();
	in.buffer.resize(page_size + in.block_size + 1 + scan_padding);
	in.base = block_start(in);
	in.pos = in.end = 0;
	in.file_done = false;
	in.held_cr = false;
	in.follows_space = true;
	in.read_error = 0;
	in.remaining = ~std::uint64_t(0);
	in.next_read = 0;
	in.seek_each_read = false;
	in.ends_at_byte_26 = true;
	in.long_token.clear();
	in.sought = nullptr;
	in.sought_size = 0;
	in.sought_found = false;
	in.carry_size = 0;
	in.head_size = 0;
	refill(in);
}

void look_for(input_scanner& in, const char* text)
{
	std::size_t size = std::strlen(text);
	MIRVEK_EXPECT(size > 0 && size <= sizeof in.carry + 1);
	in.sought = reinterpret_cast<const unsigned char*>(text);
	in.sought_size = size;
	in.sought_found = false;
	in.carry_size = 0;
	// the block read already, from its start: nothing of it has been consumed
	std::size_t head_size = in.head_size;
	in.head_size = sizeof in.head; // kept as it is
	watch_block(in, in.base, in.end);
	in.head_size = head_size;
}

void restart_scanner(input_scanner& in, std::FILE* file, std::uint64_t offset, std::uint64_t size)
{
	MIRVEK_EXPECT(file != nullptr && !in.buffer.empty());
	in.file = file;
	in.token_open = false;
	in.corner_left = 0;
	in.mask_pos = ~std::size_t(0);
	in.pos = in.end = 0;
	in.file_done = false;
	in.held_cr = false;
	in.follows_space = true;
	in.read_error = 0;
	in.remaining = size;
	in.next_read = offset;
	in.seek_each_read = true;
	in.ends_at_byte_26 = false;
	in.sought_size = 0; // a range is searched for nothing
	in.head_size = sizeof in.head;
	std::clearerr(file);
	refill(in);
}

namespace scanner_detail
{

void settle(input_scanner& in)
{
	if (in.token_open)
	{
		in.token_open = false;
		skip_rest_of_token(in);
	}
	for (; in.corner_left > 0; --in.corner_left)
		skip_whole_token(in);
}

scan_result read_token_across_blocks(input_scanner& in, token_view& token)
{
	std::size_t p = in.pos;
	if (!skip_whitespace_across_blocks(in, p))
		return scan_result::end_of_input;
	unsigned char* buf = in.base; // after the refills of the skip

	std::size_t start = p;
	while (!whitespace_byte[buf[p]])
		++p;
	in.pos = p;
	if (p < in.end || block_ends_token(in))
	{
		token = {buf + start, p - start};
		return scan_result::token_read;
	}
	if (p - start >= in.token_cap)
	{
		in.token_open = true; // long enough to hand out as it stands
		token = {buf + start, p - start, true};
		return scan_result::token_read;
	}

	// the token runs on into the next block, so it is gathered in storage of its own,
	// up to token_cap bytes
	in.long_token.assign(buf + start, buf + p);
	while (refill(in))
	{
		buf = in.base;
		std::size_t room = in.token_cap - in.long_token.size();
		std::size_t q = 0;
		while (q < room && !whitespace_byte[buf[q]])
			++q;
		in.long_token.insert(in.long_token.end(), buf, buf + q);
		in.pos = q;
		if (q < in.end && whitespace_byte[buf[q]])
			break; // ended at whitespace
		if (q == in.end && block_ends_token(in))
			break; // ended with the input
		if (q == room)
		{
			in.token_open = true; // token_cap reached: the rest comes in pieces
			break;
		}
	}
	// a space and zeros after it, as after a token in the block: the word readers may load them
	std::size_t size = in.long_token.size();
	in.long_token.push_back(' ');
	in.long_token.resize(size + 1 + text_padding, 0);
	token = {in.long_token.data(), size, in.token_open};
	return scan_result::token_read;
}

scan_result read_corner_across_blocks(input_scanner& in, token_view& first)
{
	scan_result result = read_token_across_blocks(in, first);
	// The first token stays where it is until the caller has read it: the two tokens after
	// it are dropped at the next call, which could move the block.
	if (result == scan_result::token_read && first.data[0] != '<')
		in.corner_left = 2;
	return result;
}

scan_result read_token_out_of_line(input_scanner& in, token_view& token)
{
	return read_token(in, token);
}

scan_result read_corner_out_of_line(input_scanner& in, token_view& first)
{
	return read_corner(in, first);
}

double read_long_decimal(input_scanner& in, token_view first)
{
	decimal_accumulator number;
	feed_decimal(number, first.data, first.size);
	for (token_view piece; read_token_more(in, piece);)
		feed_decimal(number, piece.data, piece.size);
	return finish_decimal(number);
}

std::uint32_t read_long_index(input_scanner& in, token_view first)
{
	index_accumulator index;
	feed_index(index, first.data, first.size);
	for (token_view piece; read_token_more(in, piece);)
		feed_index(index, piece.data, piece.size);
	return finish_index(index);
}

} // namespace scanner_detail

void skip_token(input_scanner& in)
{
	if (in.token_open || in.corner_left != 0)
		scanner_detail::settle(in);
	skip_whole_token(in);
}

bool read_token_more(input_scanner& in, token_view& piece)
{
	const unsigned char* buf = in.base;
	while (in.token_open)
	{
		if (in.pos == in.end && !refill(in))
		{
			in.token_open = false;
			break;
		}
		buf = in.base;
		std::size_t start = in.pos;
		std::size_t p = start;
		while (!whitespace_byte[buf[p]])
			++p;
		in.pos = p;
		if (p < in.end || block_ends_token(in))
			in.token_open = false;
		if (p > start)
		{
			piece = {buf + start, p - start};
			return true;
		}
	}
	return false;
}

scan_result read_tag_token(input_scanner& in, token_view& token)
{
	if (in.token_open || in.corner_left != 0)
		scanner_detail::settle(in);
	const unsigned char* buf = in.base;
	for (;;)
	{
		const void* found = std::memchr(buf + in.pos, '<', in.end - in.pos);
		if (!found)
		{
			in.pos = in.end;
			if (!refill(in))
				return scan_result::end_of_input;
			buf = in.base;
			continue;
		}
		// a '<' begins a token only after whitespace; elsewhere it is inside a dropped token
		std::size_t q = std::size_t(static_cast<const unsigned char*>(found) - buf);
		if (q > 0 ? whitespace_byte[buf[q - 1]] : in.follows_space)
		{
			in.pos = q;
			if constexpr (fast_whitespace_mask)
			{
				// The tag token ends at the first whitespace after q. Tags follow each other
				// closely (a line of attributes, an end tag), so the whitespace mask of a
				// window is kept for the tags after it; its bits past the window, shifted in
				// as zeros, read as token bytes, where no token ends.
				std::size_t offset = q - in.mask_pos;
				if (q < in.mask_pos || offset >= 64)
				{
					in.mask_pos = q;
					in.mask_space = whitespace_mask64(buf + q);
					offset = 0;
				}
				std::uint64_t ends = token_ends(in.mask_space >> offset);
				if (ends != 0)
				{
					std::size_t end = lowest_bit(ends);
					if (q + end < in.end) // else the token may go on in the next block
					{
						in.pos = q + end;
						token = {buf + q, end};
						return scan_result::token_read;
					}
				}
			}
			return read_token(in, token);
		}
		in.pos = q + 1;
	}
}

void skip_line(input_scanner& in)
{
	if (in.token_open || in.corner_left != 0)
		scanner_detail::settle(in);
	const unsigned char* buf = in.base;
	std::size_t budget = line_budget;
	while (budget > 0)
	{
		if (in.pos == in.end && !refill(in))
			return;
		buf = in.base;
		std::size_t avail = in.end - in.pos;
		if (avail > budget)
			avail = budget;
		if (const void* lf = std::memchr(buf + in.pos, '\n', avail))
		{
			in.pos = std::size_t(static_cast<const unsigned char*>(lf) - buf) + 1;
			return;
		}
		in.pos += avail;
		budget -= avail;
	}
}

bool skip_past_gt(input_scanner& in)
{
	if (in.token_open || in.corner_left != 0)
		scanner_detail::settle(in);
	const unsigned char* buf = in.base;
	for (;;)
	{
		if (in.pos == in.end && !refill(in))
			return false;
		buf = in.base;
		if (const void* gt = std::memchr(buf + in.pos, '>', in.end - in.pos))
		{
			in.pos = std::size_t(static_cast<const unsigned char*>(gt) - buf) + 1;
			return true;
		}
		in.pos = in.end;
	}
}

} // namespace mirvek
