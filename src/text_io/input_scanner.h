// Input scanner: the one forward reader of a document, as tokens, corners, line skips and skips past '>'.
#pragma once

#include "uninitialized_buffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace mirvek
{

// A token: a maximal run of bytes that are not whitespace (space and codes 9 to 13).
// It points into the scanner's storage and stays valid until the next call on that scanner.
// The bytes are exactly as delivered: a byte 0 is an ordinary token byte. A token that
// runs on past the scanner's block and is longer than its token_cap is handed out in
// pieces: the first holds at least token_cap bytes, and read_token_more hands out the rest.
// A token handed out whole is followed by a whitespace byte and at least text_padding
// readable bytes (digit_words.h), so that its digits may be read a word at a time.
struct token_view
{
	const unsigned char* data;
	std::size_t size;
	bool in_pieces = false; // this is the first piece: read_token_more hands out the rest
};

enum class scan_result : std::uint8_t
{
	token_read,
	end_of_input,
};

// The scanner reads the file in blocks into its own buffer and delivers the bytes as a
// text-mode reader does: CR LF becomes LF, a lone CR stays, and the first byte 26 ends the input.
struct input_scanner
{
	std::FILE* file;
	uninitialized_buffer<unsigned char> buffer; // a held CR, one block at a page boundary, a sentinel and scan_padding bytes
	unsigned char* base = nullptr;     // the delivered bytes: the block, or the held CR before it
	std::size_t block_size;
	std::size_t pos;          // next delivered byte
	std::size_t end;          // end of the delivered bytes; buffer[end] is always a whitespace sentinel
	bool file_done;           // no more reads: end of file, byte 26 or a read error
	bool held_cr;             // the last block ended in CR, which waits to see if LF follows
	bool follows_space;       // the byte delivered before this block was whitespace, or there was none
	bool token_open;          // the last token was handed out in part; what is left of it is unread
	std::uint8_t corner_left; // tokens of the last corner still to be dropped after it
	std::size_t mask_pos;     // where read_tag_token's kept whitespace mask begins, or past every position
	std::uint64_t mask_space; // the whitespace mask of the 64 bytes from mask_pos
	int read_error;           // errno of the read that failed, or 0
	std::uint64_t remaining;  // bytes the file may still give: the rest of a range, or no limit
	std::uint64_t next_read;  // of a range: the file offset of its next block, sought before each read
	bool seek_each_read;      // several ranges of one file are read in turns
	bool ends_at_byte_26;     // the first byte 26 ends the input (not in a range: see restart_scanner)
	std::size_t token_cap;    // a token that runs across blocks is gathered up to this size
	std::vector<unsigned char> long_token; // that token, or its first piece

	// A byte string looked for in everything delivered (look_for), and the first bytes.
	const unsigned char* sought = nullptr;
	std::size_t sought_size = 0;
	bool sought_found = false;
	unsigned char carry[15]; // the last bytes delivered, where the string may begin
	std::size_t carry_size = 0;
	unsigned char head[4]; // the first bytes delivered
	std::size_t head_size = 0;
};

constexpr std::size_t default_block_size = std::size_t(256) * 1024;
constexpr std::size_t default_token_cap = std::size_t(64) * 1024;
constexpr std::size_t min_token_cap = 16; // a first piece always shows the bytes elements are told by

// Bytes behind the sentinel that may be loaded, never used: whitespace_mask64 reads 64
// bytes from any position up to the sentinel.
constexpr std::size_t scan_padding = 64;

// Sets up the scanner over a file opened for reading in binary mode; the scanner does the
// text-mode translation itself. Reads the first block at once, so that a file that cannot be
// read at all (a directory) shows in read_error before anything else happens. Memory stays
// within the block and token_cap (at least min_token_cap), whatever the input.
void init_scanner(input_scanner& in, std::FILE* file, std::size_t block_size = default_block_size,
                  std::size_t token_cap = default_token_cap);

// From now on looks for text (at most 16 bytes, static) in every byte delivered, the block
// read already included, across block boundaries too; sought_found tells once it was seen.
// Costs one search a block until then.
void look_for(input_scanner& in, const char* text);

// Sets up the scanner again, its memory kept, over the size bytes of file from offset on:
// a range of a file that holds text alone, which the XML reading found (a number array).
// The scanner seeks to its place before each block it reads, so that scanners over ranges
// of one file may be read in turns. A failed seek shows in read_error and ends the range.
// Such a range holds no byte 26, which well-formed XML cannot hold: it is not searched for.
void restart_scanner(input_scanner& in, std::FILE* file, std::uint64_t offset, std::uint64_t size);

// Every call below first drops whatever the caller left of the last token or corner, so a
// token may be read in part or not at all. Each returns the token that follows, leaving
// the whitespace that ends it unread, or end_of_input when only whitespace is left.
// A read error counts as the end of the input; it shows in read_error.

// The next token, whitespace before it skipped.
scan_result read_token(input_scanner& in, token_view& token);

// The next piece of the token that the last call handed out; false when it has ended (at
// once for a token handed out whole). A piece is valid until the next call.
bool read_token_more(input_scanner& in, token_view& piece);

// Drops the next token unseen, whatever its length. For the tests: the conversions drop
// tokens by the corner calls and the skips.
void skip_token(input_scanner& in);

// The next token that begins with '<', the tokens before it dropped unseen: the same as
// calling read_token until one begins with '<'.
scan_result read_tag_token(input_scanner& in, token_view& token);

// The next corner of an index list: three tokens, of which the first is handed out and the
// other two are dropped unseen. A first token that begins with '<' (a tag) ends the list:
// it alone is consumed.
scan_result read_corner(input_scanner& in, token_view& first);

// Tokens handed out several at a time, for the loops over position and index lists.
enum class run_end : std::uint8_t
{
	more,         // the list may go on
	tag,          // a token beginning with '<' came after the run's tokens and was consumed
	end_of_input, // the input ended after them
};

// The most tokens one run hands out, so that a list loop can reserve room for their output
// at once.
constexpr std::size_t max_run_tokens = 128;

// Hands handle(token_view) the tokens that read_token calls would hand out one by one, as
// many as lie whole in the block's next few 64-byte windows (at least one unless the run
// ends, at most max_run_tokens), stopping before the first that begins with '<'. Only a
// run's last token may come in pieces. handle may read the token it is given
// (read_decimal, read_index) and call nothing else on the scanner.
template <typename token_handler>
run_end read_token_run(input_scanner& in, token_handler&& handle);

// The same, its windows classified in 32-byte vectors, for code built for processors with
// AVX2 and run where avx2_usable says so (x86-64 with GCC or Clang, where
// MIRVEK_AVX2_DISPATCH is defined). Always inlined, and its run loop inlined as the other
// runs' are: it is built as its caller is.
template <typename token_handler>
run_end read_token_run_avx2(input_scanner& in, token_handler&& handle);

// The same for read_corner calls: handle(token_view, std::uint32_t) is given the first
// tokens of the corners that follow and the index each spells (read_index), stopping before
// a first token that begins with '<', which alone is consumed.
template <typename corner_handler>
run_end read_corner_run(input_scanner& in, corner_handler&& handle);

// Index values, for text that holds no markup (a range of number text, where '<' is a
// token byte like any other): reads the tokens that follow while each is one to eight digits
// and nothing else, into values (room for max_run_tokens, where what follows the values read
// may be written over), each read from its bounds in the masks with no loop over its bytes.
// Returns how many; 0 when the next token is of another kind (a sign, more digits, another
// byte, one that runs past its window or the block) or only whitespace is left: read_token
// then hands it out.
std::size_t read_index_values(input_scanner& in, std::uint32_t* values);

// The value that the whole token spells (parse_decimal), its pieces read if it comes in
// pieces. token is what the last call handed out.
double read_decimal(input_scanner& in, token_view token);

// The index that the whole token spells (parse_index), its pieces read if it comes in pieces.
std::uint32_t read_index(input_scanner& in, token_view token);

// Consumes characters up to and including a line feed, at most 254 of them; nothing at the end.
void skip_line(input_scanner& in);

// Consumes characters up to and including the next '>'; false when the input ended first.
bool skip_past_gt(input_scanner& in);

} // namespace mirvek

// The inline definitions of the calls above, for the token loops.
#include "scanner_engine.h"
