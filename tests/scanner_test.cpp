// Input scanner: each row runs a list of steps over a text and checks what they saw,
// at several block sizes, so that every boundary between blocks is crossed somewhere.
#include "test_files.h"
#include "text_io/input_scanner.h"

#include <gtest/gtest.h>

#include <string>

using namespace mirvek;

namespace
{

// Steps: t reads a token, g the next token that begins with '<', c a corner (its first
// token), s skips a token, l skips a line, > skips past '>', n reads the index of the token
// last read (its pieces too). The transcript shows a token as [text], [#n] when it is longer
// than 16 bytes, or [#...] when it comes in pieces (with a small cap, also where a block
// holds it whole); an index as =n; the end of input as $;
// a skip past '>' as + when found and - when not.
std::string transcript(const std::string& input, const std::string& steps, std::size_t block_size,
                       std::size_t token_cap)
{
	temp_file file(input);
	input_scanner in;
	init_scanner(in, file.file, block_size, token_cap);
	std::string seen;
	token_view token{nullptr, 0};
	for (char step : steps)
	{
		scan_result result = scan_result::token_read;
		if (step == 't')
			result = read_token(in, token);
		else if (step == 'g')
			result = read_tag_token(in, token);
		else if (step == 'c')
			result = read_corner(in, token);
		else if (step == 's')
			skip_token(in);
		else if (step == 'l')
			skip_line(in);
		else if (step == '>')
			seen += skip_past_gt(in) ? "+" : "-";
		else if (step == 'n')
			seen += "=" + std::to_string(read_index(in, token));
		if (step != 't' && step != 'g' && step != 'c')
			continue;
		if (result == scan_result::end_of_input)
			seen += "$";
		else if (in.token_open || (token.size > 16 && token_cap < default_token_cap))
			seen += "[#...]"; // in pieces, or whole where a block holds it
		else if (token.size > 16)
			seen += "[#" + std::to_string(token.size) + "]";
		else
			seen += "[" + std::string(reinterpret_cast<const char*>(token.data), token.size) + "]";
	}
	EXPECT_EQ(in.read_error, 0);
	return seen;
}

struct scanner_row
{
	const char* what;
	std::string input;
	const char* steps;
	std::string seen;
	std::size_t token_cap = default_token_cap;
};

std::string x(std::size_t n)
{
	return std::string(n, 'x');
}

const scanner_row rows[] = {
    {"whitespace before tokens", "  abc\tdef", "ttt", "[abc][def]$"},
    {"token up to the end of input", "abc", "tt", "[abc]$"},
    {"only whitespace", " \t\n\v\f\r ", "t", "$"},
    {"every whitespace byte separates", "a\tb\nc\vd\fe\rf g", "ttttttt", "[a][b][c][d][e][f][g]"},
    {"byte 0 and high bytes are token bytes", std::string("a\0b \xff\x80", 6), "ttt",
     std::string("[a\0b][\xff\x80]$", 10)},
    {"empty input", "", "t>", "$-"},
    {"CR LF ends a line for skip_line", "a b\r\nc", "tlt", "[a][c]"},
    {"lone CR does not end a line", "a b\rc d\ne", "tlt", "[a][e]"},
    {"lone CR at the very end is whitespace", "ab\r", "tt", "[ab]$"},
    {"CR CR LF keeps the first CR", "a\r\r\nb", "tlt", "[a][b]"},
    {"byte 26 ends the input",
     "abc\x1a"
     "def",
     "tt", "[abc]$"},
    {"byte 26 inside a token",
     "ab\x1a"
     "cd ef",
     "tt", "[ab]$"},
    {"nothing after byte 26 is read", "a\r\x1a\nb", "tlt", "[a]$"},
    {"line of 253 and LF in one skip", x(253) + "\nnext", "lt", "[next]"},
    {"line of 253 and CR LF in one skip", x(253) + "\r\nnext", "lt", "[next]"},
    {"line of 300: 254, then 46 and LF", x(300) + "\nnext", "ltlt", "[#46][next]"},
    {"line of 254: the LF is left", x(254) + "\nnext", "llt", "[next]"},
    {"skip_line after a token takes the rest of its line", "ab cd\nef", "tlt", "[ab][ef]"},
    {"skip_line at the end does nothing", "ab", "tllt", "[ab]$"},
    {"skip_line on an empty line", "\n\nab", "lt", "[ab]"},
    {"skip past an immediate >", ">abc", ">t", "+[abc]"},
    {"skip past > inside a token", "<p>1 2", ">tt", "+[1][2]"},
    {"no > before the end", "abc def", ">t", "-$"},
    {"skip_token drops a token", "a b c", "stt", "[b][c]"},
    {"long token across blocks", x(1000) + " y", "tt", "[#1000][y]"},
    {"long token up to the end", x(777), "tt", "[#777]$"},
    {"CR LF inside a long run of text", x(40) + "\r\n" + x(40) + "\r\nz", "tlst", "[#40][z]"},
    // a '<' begins a tag token only after whitespace, also where a block begins with it
    {"tag token after a token with '<' inside", "a<b <c", "gt", "[<c]$"},
    {"tag token at the very start", "<a b", "gt", "[<a][b]"},
    {"tag token after CR LF", "x\r\n<a", "g", "[<a]"},
    {"no tag token", "a<b c>", "g", "$"},
    // corners: three tokens, of which the first is handed out; a tag ends the list alone
    {"corners", "1 2 3\n4 5 6 7", "cccc", "[1][4][7]$"},
    {"a tag as a corner's first token", "1 2 3 </p> 9", "cct", "[1][</p>][9]"},
    {"a tag as a corner's second token is dropped", "1 </p> 3 4", "ct", "[1][4]"},
    {"corner index", "12 0 0 -3 1 1", "cncn", "[12]=12[-3]=4294967293"},
    // a window's mask serves the corners after it, up to where a corner runs past it
    {"corners across kept windows", [] {
	     std::string text;
	     for (int i = 0; i < 40; ++i)
		     text += std::to_string(i * 37 % 1000) + " " + std::string(std::size_t(i % 7), '8') + "0 9\n ";
	     return text;
     }(),
     "ccccccccccccccccccccccccccccccccccccccccc",
     "[0][37][74][111][148][185][222][259][296][333][370][407][444][481][518][555][592][629][666][703][740][777]"
     "[814][851][888][925][962][999][36][73][110][147][184][221][258][295][332][369][406][443]$"},
    // tokens longer than the cap come in pieces; what is not read of one is dropped
    {"a long token left unread is dropped", x(40) + " y", "tt", "[#...][y]", 16},
    {"a long index read in pieces", std::string(30, '0') + "42 8 9 5 0 0", "cncn", "[#...]=42[5]=5", 16},
    {"a long tag token read in part", "a <" + x(40) + " <b", "gg", "[#...][<b]", 16},
    {"skips after a token in pieces", x(40) + " y\nz", "tlt", "[#...][z]", 16},
};

} // namespace

TEST(input_scanner, steps_at_every_block_size)
{
	for (const scanner_row& row : rows)
		for (std::size_t block : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(5),
		                          std::size_t(64), default_block_size})
			EXPECT_EQ(transcript(row.input, row.steps, block, row.token_cap), row.seen)
			    << row.what << ", block size " << block;
}

TEST(input_scanner, read_error_counts_as_end)
{
#ifdef _WIN32
	GTEST_SKIP() << "this C runtime reads a write-only stream as an empty one";
#endif
	// a stream opened only for writing fails on its first read
	temp_file file("abc def");
	std::FILE* write_only = std::fopen(file.path.c_str(), "ab");
	ASSERT_NE(write_only, nullptr);
	input_scanner in;
	init_scanner(in, write_only, 16);
	token_view token{nullptr, 0};
	EXPECT_EQ(read_token(in, token), scan_result::end_of_input);
	EXPECT_NE(in.read_error, 0);
	std::fclose(write_only);
}

// The vector classification must agree with its scalar twin and the byte table on every
// byte value, at every place in the window.
TEST(input_scanner, whitespace_mask_matches_the_table)
{
	unsigned char bytes[64 + 256];
	for (int i = 0; i < 64 + 256; ++i)
		bytes[i] = (unsigned char)(i * 7 % 256);
	for (int offset = 0; offset < 256; ++offset)
	{
		std::uint64_t mask = whitespace_mask64(bytes + offset);
		ASSERT_EQ(mask, whitespace_mask64_scalar(bytes + offset)) << "offset " << offset;
		for (int i = 0; i < 64; ++i)
			ASSERT_EQ((mask >> i) & 1, whitespace_byte[bytes[offset + i]] ? 1u : 0u)
			    << "byte " << int(bytes[offset + i]);
	}
}

#ifdef MIRVEK_ASSERTIONS
// The checked build stops at a call that breaks a header's precondition.
TEST(input_scanner, preconditions_are_checked)
{
	temp_file file("abc");
	input_scanner in;
	init_scanner(in, file.file);
	EXPECT_DEATH(read_index(in, token_view{nullptr, 0}), "precondition failed: token.size > 0");
}
#endif
