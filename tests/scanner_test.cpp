// Input scanner: each row runs a list of steps over a text and checks what they saw,
// at several block sizes, so that every boundary between blocks is crossed somewhere.
#include "test_files.h"
#include "text_io/bit_idioms.h"
#include "text_io/input_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <string>

using namespace mirvek;

namespace
{

// Steps: t reads a token, g the next token that begins with '<', c a corner (its first
// token), s skips a token, l skips a line, > skips past '>', n reads the index of the token
// last read (its pieces too); T reads token runs and C corner runs until one ends the list,
// the end shown as < for a tag and $ for the end of input. The transcript shows a token as [text], [#n] when
// it is longer than 16 bytes, or [#...] when it comes in pieces (with a small cap, also where a block holds
// it whole); an index as =n; the end of input as $; a skip past '>' as + when found and - when not.
std::string transcript(const std::string& input, const std::string& steps, std::size_t block_size,
                       std::size_t token_cap)
{
	temp_file file(input);
	input_scanner in;
	init_scanner(in, file.file, block_size, token_cap);
	std::string seen;
	auto describe = [&](token_view t)
	{
		if (in.token_open || (t.size > 16 && token_cap < default_token_cap))
			return std::string("[#...]"); // in pieces, or whole where a block holds it
		if (t.size > 16)
			return "[#" + std::to_string(t.size) + "]";
		return "[" + std::string(reinterpret_cast<const char*>(t.data), t.size) + "]";
	};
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
		else if (step == 'T' || step == 'C')
		{
			auto show = [&](token_view t) { seen += describe(t); };
			auto show_corner = [&](token_view t, std::uint32_t) { seen += describe(t); };
			run_end end = run_end::more;
			while (end == run_end::more)
				end = step == 'T' ? read_token_run(in, show) : read_corner_run(in, show_corner);
			seen += end == run_end::tag ? "<" : "$";
		}
		if (step != 't' && step != 'g' && step != 'c')
			continue;
		if (result == scan_result::end_of_input)
			seen += "$";
		else
			seen += describe(token);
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
    // tag tokens close together are read from the mask of the window of the first
    {"tag tokens in one window", "<a b=\"1\"/> <c>x <d/>\n</e>", "gggg", "[<a][<c>x][<d/>][</e>]"},
    {"a tag token running past the window of the one before", "<a <" + x(70) + " <b", "ggg", "[<a][#71][<b]"},
    // with blocks of 64, the second tag is at the same place in the next block, where the
    // first tag's window, were it kept across the refill, would end it after two bytes
    {"a tag token at the start of the next block", "<a " + x(60) + " <bcdefgh i", "gg", "[<a][<bcdefgh]"},
    {"tag tokens between other calls", "<a 1 2 <b <c d", "gttgg", "[<a][1][2][<b][<c]"},
    // corners: three tokens, of which the first is handed out; a tag ends the list alone
    {"corners", "1 2 3\n4 5 6 7", "cccc", "[1][4][7]$"},
    {"a tag as a corner's first token", "1 2 3 </p> 9", "cct", "[1][</p>][9]"},
    {"a tag as a corner's second token is dropped", "1 </p> 3 4", "ct", "[1][4]"},
    {"corner index", "12 0 0 -3 1 1", "cncn", "[12]=12[-3]=4294967293"},
    // corners one after another, every few of them running past the 64 bytes from their start
    {"corners across windows",
     []
     {
	     std::string text;
	     for (int i = 0; i < 40; ++i)
		     text += std::to_string(i * 37 % 1000) + " " + std::string(std::size_t(i % 7), '8') + "0 9\n ";
	     return text;
     }(),
     "ccccccccccccccccccccccccccccccccccccccccc",
     "[0][37][74][111][148][185][222][259][296][333][370][407][444][481][518][555][592][629]"
     "[666][703][740][777][814][851][888][925][962][999][36][73][110][147][184][221][258][295]"
     "[332][369][406][443]$"},
    // runs: the tokens that lie whole in a window at once, the rest one at a time
    {"token runs up to a tag and to the end", "1 2 3 </a> 4  ", "TT", "[1][2][3]<[4]$"},
    {"a token run right after '>'; a '<' inside a token ends nothing", "<p>1.5 -2</p>", ">TT",
     "+[1.5][-2</p>]$$"},
    {"corner runs", "1 2 3\n4 5 6 7 8 9 </p>x 1 2 0 </p>", "CC", "[1][4][7]<[1]<"},
    {"a tag as a corner run's second token is dropped", "1 </p> 2 3 4 5 </p>", "C", "[1][3]<"},
    {"a corner run ends at the end of input", "1 2 3 4 5", "Ct", "[1][4]$$"},
    {"tokens of every length in runs",
     []
     {
	     std::string text;
	     for (int i = 1; i < 90; ++i)
		     text += std::string(std::size_t(i), char('a' + i % 26)) + (i % 3 ? " " : "\n\t");
	     return text + "<end";
     }(),
     "Tt",
     []
     {
	     std::string seen;
	     for (int i = 1; i < 90; ++i)
		     seen += i > 16 ? "[#" + std::to_string(i) + "]"
		                    : "[" + std::string(std::size_t(i), char('a' + i % 26)) + "]";
	     return seen + "<$";
     }()},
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

// What a list loop sees: every token's first piece and its index (which reads its pieces),
// up to and with the end of each list, read one call at a time or by runs.
std::string list_reading(const std::string& input, bool corners, bool by_runs, std::size_t block_size,
                         std::size_t token_cap)
{
	temp_file file(input);
	input_scanner in;
	init_scanner(in, file.file, block_size, token_cap);
	std::string seen;
	// a corner run hands out the index with the token; the other calls leave it to read_index
	auto note_index = [&](token_view t, std::uint32_t index) {
		seen +=
		    std::string(reinterpret_cast<const char*>(t.data), t.size) + "=" + std::to_string(index) + " ";
	};
	auto note = [&](token_view t) { note_index(t, read_index(in, t)); };
	for (int list = 0; list < 1000; ++list)
	{
		run_end end = run_end::more;
		if (by_runs)
			while (end == run_end::more)
				end = corners ? read_corner_run(in, note_index) : read_token_run(in, note);
		else
		{
			token_view t;
			while (end == run_end::more)
				if ((corners ? read_corner(in, t) : read_token(in, t)) == scan_result::end_of_input)
					end = run_end::end_of_input;
				else if (t.data[0] == '<')
					end = run_end::tag;
				else
					note(t);
		}
		seen += end == run_end::tag ? "<\n" : "$";
		if (end == run_end::end_of_input)
			break;
	}
	return seen;
}

// Runs must hand out exactly what the single calls do, wherever blocks, windows and the
// token cap cut the text: random lists of numbers, tags, long tokens and every whitespace.
TEST(input_scanner, runs_read_what_single_calls_read)
{
	const std::string pieces[] = {
	    "1",   "27", "-3",   "4096", "+5", "0.25", "</p>", "<p>", "a<b",          " ",
	    "  ",  "\n", "\r\n", "\t",   "\r", "\v\f", x(20),  x(70), "123456789012", std::string("7\0", 2),
	    "\x1a"};
	// lists of digits alone, whose windows corner runs read by their bounds (other pieces now and then)
	const std::string index_pieces[] = {"1",        "27",        "4096",         "99999", "00000009",
	                                    "12345678", "123456789", "123456789012", "\n"};
	std::mt19937 random(12);
	for (int round = 0; round < 400; ++round)
	{
		std::string text;
		for (int n = int(random() % 300); n > 0; --n)
		{
			const std::string& piece = round % 2 == 1 && random() % 50 != 0
			                               ? index_pieces[random() % std::size(index_pieces)]
			                               : pieces[random() % std::size(pieces)];
			if (piece == "\x1a" && random() % 8 != 0)
				continue; // the end of input, now and then
			text += piece;
			if (random() % 3 != 0)
				text += random() % 5 == 0 ? "\n" : " ";
		}
		for (bool corners : {false, true})
			for (std::size_t block :
			     {std::size_t(1), std::size_t(7), std::size_t(64), std::size_t(100), default_block_size})
				for (std::size_t cap : {std::size_t(16), default_token_cap})
					ASSERT_EQ(list_reading(text, corners, true, block, cap),
					          list_reading(text, corners, false, block, cap))
					    << (corners ? "corners" : "tokens") << ", block " << block << ", cap " << cap
					    << ", round " << round;
	}
}

// Index values must read what read_index reads, token for token, wherever blocks, windows
// and the token cap cut the text. In number text '<' is a token byte like any other.
TEST(input_scanner, index_values_read_what_single_calls_read)
{
	const std::string spaces(70, ' '); // a window of whitespace alone
	const std::string pieces[] = {
	    "0",        "7",  "42",   "4096",   "99999", "12345678",   "123456789",
	    "00000009", "+5", "-3",   "1.5",    "12a",   "a<b",        "</p>",
	    " ",        "\n", "\r\n", "\t\v\f", x(70),   "4294967297", std::string("7\0", 2),
	    spaces};
	std::mt19937 random(29);
	for (int round = 0; round < 300; ++round)
	{
		std::string text;
		for (int n = int(random() % 400); n > 0; --n)
		{
			// mostly plain indices, as index lists are
			text +=
			    random() % 4 != 0 ? std::to_string(random() % 100000) : pieces[random() % std::size(pieces)];
			text += random() % 6 == 0 ? "\n" : " ";
		}
		for (std::size_t block :
		     {std::size_t(1), std::size_t(5), std::size_t(64), std::size_t(100), default_block_size})
			for (std::size_t cap : {std::size_t(16), default_token_cap})
			{
				if (block < 64 && round % 4 != 0)
					continue; // a read a byte or five: slow under an emulator, so a round in four
				for (const auto& [kernel, reader] : index_values_kernels())
					ASSERT_EQ(index_values_of(text, reader, block, cap),
					          index_values_of(text, nullptr, block, cap))
					    << kernel << ", block " << block << ", cap " << cap << ", round " << round;
			}
	}
}

// A range of a file (the XML mode's number text) is read as it stands, to its end: its CR
// LF still becomes LF, but no byte 26 is looked for, which a well-formed document cannot
// hold; the scanner set up anew over a whole file stops at one again.
TEST(input_scanner, ranges_are_not_searched_for_byte_26)
{
	temp_file file("<a>1 2\r\n3\x1a"
	               "4 5</a> 6\x1a"
	               "7");
	input_scanner in;
	init_scanner(in, file.file, 4);
	auto tokens = [&]
	{
		std::string seen;
		token_view token{nullptr, 0};
		while (read_token(in, token) == scan_result::token_read)
			seen += "[" + std::string(reinterpret_cast<const char*>(token.data), token.size) + "]";
		return seen;
	};
	EXPECT_EQ(tokens(), "[<a>1][2][3]");
	restart_scanner(in, file.file, 3, 10);
	EXPECT_EQ(tokens(), "[1][2][3\x1a"
	                    "4][5]");
	std::rewind(file.file);
	init_scanner(in, file.file, 4);
	EXPECT_EQ(tokens(), "[<a>1][2][3]");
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

// The vector classifications must agree with their scalar twins and the byte classes on
// every byte value, at every place in the window.
TEST(input_scanner, byte_masks_match_the_classes)
{
	unsigned char bytes[64 + 256];
	for (int i = 0; i < 64 + 256; ++i)
		bytes[i] = (unsigned char)(i * 7 % 256);
	for (int offset = 0; offset < 256; ++offset)
	{
		std::uint64_t mask = whitespace_mask64(bytes + offset);
		ASSERT_EQ(mask, whitespace_mask64_scalar(bytes + offset)) << "offset " << offset;
		std::uint64_t digits = digit_mask64(bytes + offset);
		ASSERT_EQ(digits, digit_mask64_scalar(bytes + offset)) << "offset " << offset;
		tag_window tags = tag_window64(bytes + offset), scalar_tags = tag_window64_scalar(bytes + offset);
		ASSERT_EQ(tags.space, mask) << "offset " << offset;
		ASSERT_EQ(tags.no_tag, scalar_tags.no_tag) << "offset " << offset;
		ASSERT_EQ(tags.no_tag, std::find(bytes + offset, bytes + offset + 64, '<') == bytes + offset + 64)
		    << "offset " << offset;
		for (int i = 0; i < 64; ++i)
		{
			unsigned char b = bytes[offset + i];
			ASSERT_EQ((mask >> i) & 1, whitespace_byte[b] ? 1u : 0u) << "byte " << int(b);
			ASSERT_EQ((digits >> i) & 1, b >= '0' && b <= '9' ? 1u : 0u) << "byte " << int(b);
		}
	}
	// an index list's window: digits and whitespace, then each byte value at each place
	unsigned char window[64];
	for (int i = 0; i < 64; ++i)
		window[i] = (unsigned char)(i % 5 == 4 ? " \t\n\v\f\r"[i % 6] : '0' + i % 10);
	ASSERT_TRUE(index_window64(window).digits_and_space);
	for (int place = 0; place < 64; ++place)
		for (int b = 0; b < 256; ++b)
		{
			unsigned char saved = window[place];
			window[place] = (unsigned char)b;
			index_window w = index_window64(window), scalar = index_window64_scalar(window);
#ifdef MIRVEK_AVX2_DISPATCH
			if (avx2_usable())
			{
				index_window wide = index_window64_avx2(window);
				ASSERT_EQ(wide.space, scalar.space) << "byte " << b << " at " << place;
				ASSERT_EQ(wide.digits_and_space, scalar.digits_and_space) << "byte " << b << " at " << place;
				tag_window wide_tags = tag_window64_avx2(window);
				ASSERT_EQ(wide_tags.space, scalar.space) << "byte " << b << " at " << place;
				ASSERT_EQ(wide_tags.no_tag, b != '<') << "byte " << b << " at " << place;
			}
#endif
			ASSERT_EQ(w.space, scalar.space) << "byte " << b << " at " << place;
			ASSERT_EQ(w.space, whitespace_mask64_scalar(window));
			ASSERT_EQ(w.digits_and_space, scalar.digits_and_space) << "byte " << b << " at " << place;
			ASSERT_EQ(w.digits_and_space, whitespace_byte[std::size_t(b)] || (b >= '0' && b <= '9'))
			    << "byte " << b;
			tag_window t = tag_window64(window);
			ASSERT_EQ(t.no_tag, tag_window64_scalar(window).no_tag) << "byte " << b << " at " << place;
			ASSERT_EQ(t.no_tag, b != '<') << "byte " << b << " at " << place;
			window[place] = saved;
		}
}

// Token starts and ends of a window, from its whitespace mask, shown as a mark under each
// byte: s a start, e an end, . neither; the window is the text and spaces after it.
TEST(bit_idioms, token_starts_and_ends_of_a_window)
{
	struct
	{
		const char* text;
		bool follows_space;
		const char* starts;
		const char* ends;
	} windows[] = {
	    {"ab cd", true, "s..s.", "..e..e"},       // a token at byte 0 starts there
	    {"  a\tb\n", true, "..s.s..", "...e.e."}, // tab and line feed end tokens too
	    {" ab", true, ".s..", "...e"},            // whitespace at byte 0 is no end
	    {"ab c", false, "...s", "..e.e"},         // after a token byte, byte 0 goes on with it
	    {" ab", false, ".s..", "...e"},           // whitespace at byte 0 starts nothing either way
	    {"\v\fa\rb", false, "..s.s", "...e.e"},   // every whitespace byte
	};
	auto space_of = [](const std::string& text)
	{
		std::string window = text + std::string(64 - text.size(), ' ');
		return whitespace_mask64(reinterpret_cast<const unsigned char*>(window.data()));
	};
	auto marks = [](std::uint64_t mask, char mark, std::size_t n)
	{
		std::string shown;
		for (std::size_t i = 0; i < n; ++i)
			shown += (mask >> i) & 1 ? mark : '.';
		return shown;
	};
	for (const auto& row : windows)
	{
		std::uint64_t space = space_of(row.text);
		std::uint64_t starts = token_starts(space, row.follows_space);
		std::uint64_t ends = token_ends(space);
		EXPECT_EQ(marks(starts, 's', std::strlen(row.starts)), row.starts) << row.text;
		EXPECT_EQ(marks(ends, 'e', std::strlen(row.ends)), row.ends) << row.text;
		// and nothing further on, where the window holds spaces alone
		EXPECT_EQ(starts >> std::strlen(row.starts), 0u) << row.text;
		EXPECT_EQ(ends >> std::strlen(row.ends), 0u) << row.text;
	}
	// a window of token bytes alone: one start and no end
	std::uint64_t text_only = space_of(x(64));
	EXPECT_EQ(token_starts(text_only), 1u);
	EXPECT_EQ(token_ends(text_only), 0u);
	// the second end, and the counts of starts and of token bytes
	std::uint64_t space = space_of("a bc\tdef " + x(50) + " g");
	EXPECT_EQ(lowest_bit(without_lowest(token_ends(space))), 4u);
	EXPECT_EQ(bit_count(token_starts(space)), 5u);
	EXPECT_EQ(bit_count(~space), 57u);
	EXPECT_EQ(bit_count(~std::uint64_t(0)), 64u);
	EXPECT_EQ(lowest_bit(std::uint64_t(1) << 63), 63u);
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

namespace
{

// look_for sees a string wherever it lies, across any block boundary, and only there.
TEST(input_scanner, look_for_across_block_boundaries)
{
	struct
	{
		std::string text;
		bool found;
	} cases[] = {
	    {"<COLLADA", true},         {"  x <COLLADA xmlns=\"\">", true},
	    {"<?xml?><COLLADA>", true},                     // inside a token, as on a one-line document
	    {"<COLLAD A", false},       {"<COLLAD", false}, // its start at the very end
	    {"<collada", false},        {"<COLLA\r\nDA", false},
	    {"<<<<<<<<COLLADA", true},  {"", false},
	};
	for (const auto& row : cases)
		for (std::size_t block = 1; block <= 20; ++block)
		{
			temp_file file(row.text);
			input_scanner in;
			init_scanner(in, file.file, block);
			look_for(in, "<COLLADA");
			for (token_view t; read_token(in, t) == scan_result::token_read;)
				while (read_token_more(in, t))
				{
				}
			EXPECT_EQ(in.sought_found, row.found) << row.text << " in blocks of " << block;
			EXPECT_EQ(in.head_size, std::min<std::size_t>(4, row.text.size())) << row.text;
		}
}

} // namespace
