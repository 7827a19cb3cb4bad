// Value copy: a number token read from the scanner and written as "%f " by the writer.
#pragma once

#include "input_scanner.h"
#include "obj_writer.h"

namespace mirvek
{

// Puts the value of the number that the token spells (token: what the last call on in
// handed out), as put_value(p, read_decimal(in, token)) does, at a cursor with
// max_piece_length bytes of room (obj_writer.h); returns the end. A whole token is written
// from its digits where they settle the six decimals, which is most of what exporters
// write; the others go through the double. long_decimals: as fixed6_text_end's.
template <bool long_decimals = false>
inline char* put_copy(input_scanner& in, token_view token, char* p)
{
	char* end = token.in_pieces ? nullptr : put_value_text<long_decimals>(p, token.data, token.size);
	return end != nullptr ? end : put_value(p, read_decimal(in, token));
}

} // namespace mirvek
