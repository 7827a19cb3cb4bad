// Fuzz target: number and index tokens against the exact reference, the readings of a
// token in pieces against the readings of the whole token, and the fixed-point text made
// from a token's digits against the one made from its double.
#include "exact_reference.h"
#include "text_io/fixed_format.h"
#include "text_io/number_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace mirvek;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size == 0 || size > 400)
		return 0; // the reference is slow on long tokens; pieces are checked on short ones too
	std::size_t piece = 1 + data[0] % 16; // the first byte chooses how the token is cut
	const unsigned char* token = data + 1;
	std::size_t length = size - 1;

	double whole = parse_decimal(token, length);
	double exact = reference_parse_decimal(std::string(reinterpret_cast<const char*>(token), length));
	decimal_accumulator number;
	index_accumulator index;
	for (std::size_t at = 0; at < length; at += piece)
	{
		std::size_t n = length - at < piece ? length - at : piece;
		feed_decimal(number, token + at, n);
		feed_index(index, token + at, n);
	}
	double in_pieces = finish_decimal(number);
	if (std::memcmp(&whole, &exact, sizeof whole) != 0 || std::memcmp(&whole, &in_pieces, sizeof whole) != 0)
		std::abort();
	if (parse_index(token, length) != finish_index(index))
		std::abort();

	// the fixed-point text made from the digits, where it is made, is the one of the double
	// the words are read from a copy with a space and padding after it, as tokens have
	std::string padded(reinterpret_cast<const char*>(token), length);
	padded += ' ';
	padded.append(text_padding, '\0');
	const unsigned char* copy = reinterpret_cast<const unsigned char*>(padded.data());
	std::uint32_t by_words = length > 0 ? parse_index_padded(copy, length) : 0;
	if (by_words != parse_index(token, length))
		std::abort();
	char from_text[max_fixed6_length], from_double[max_fixed6_length];
	std::size_t n = length > 0 ? format_fixed6_text(copy, length, from_text) : 0;
	if (n != 0 && (n != format_fixed6(whole, from_double) || std::memcmp(from_text, from_double, n) != 0))
		std::abort();
	return 0;
}
