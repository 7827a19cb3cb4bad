// Input scanner: the one forward reader of a document, as tokens, line skips and skips past '>'.
#pragma once

#include <cstddef>
#include <cstdio>
#include <vector>

// A token: a maximal run of bytes that are not whitespace (space and codes 9 to 13).
// It points into the scanner's storage and stays valid until the next call on that scanner.
// The bytes are exactly as delivered: a byte 0 is an ordinary token byte.
struct token_view
{
	const unsigned char* data;
	std::size_t size;
};

enum scan_result
{
	token_read,
	end_of_input,
};

// The scanner reads the file in blocks into its own buffer and delivers the bytes as a
// text-mode reader does: CR LF becomes LF, a lone CR stays, and the first byte 26 ends the input.
struct input_scanner
{
	std::FILE* file;
	std::vector<unsigned char> buffer; // one block, plus a held CR in front and a sentinel behind
	std::size_t block_size;
	std::size_t pos; // next delivered byte
	std::size_t end; // end of the delivered bytes; buffer[end] is always a whitespace sentinel
	bool file_done;  // no more reads: end of file, byte 26 or a read error
	bool held_cr;    // the last block ended in CR, which waits to see if LF follows
	int read_error;  // errno of the read that failed, or 0
	std::vector<unsigned char> long_token; // a token that runs across a block boundary
};

constexpr std::size_t default_block_size = std::size_t(256) * 1024;

// Sets up the scanner over a file opened for reading in binary mode; the scanner does the
// text-mode translation itself. Reads the first block at once, so that a file that cannot be
// read at all (a directory) shows in read_error before anything else happens.
void init_scanner(input_scanner& in, std::FILE* file, std::size_t block_size = default_block_size);

// Skips whitespace, then returns the token that follows, leaving the whitespace that ends it
// unread. Returns end_of_input, with token unchanged, when only whitespace is left.
// A read error counts as the end of the input; it shows in read_error.
scan_result read_token(input_scanner& in, token_view& token);

// Same as read_token, for a token that is dropped unseen.
void skip_token(input_scanner& in);

// Consumes characters up to and including a line feed, at most 254 of them; nothing at the end.
void skip_line(input_scanner& in);

// Consumes characters up to and including the next '>'; false when the input ended first.
bool skip_past_gt(input_scanner& in);
