// Fixed-point text of a decimal text: its rare paths, the significant digits of long decimals and the carry.
#include "fixed_text.h"

#include <cstring>

namespace mirvek
{
namespace fixed_text_detail
{

bool too_many_significant(std::uint64_t integer_word, int integer_run, std::uint64_t decimal_word,
                          std::uint64_t second_word, int decimal_count)
{
	auto keep = [](std::uint64_t word, int n)
	{
		std::uint64_t low = n >= 8 ? ~std::uint64_t(0) : n <= 0 ? 0 : (std::uint64_t(1) << (8 * n)) - 1;
		return (word & low) | (ascii_zeros & ~low);
	};
	// leading zeros, and from them the significant digits (trailing zeros counted too)
	int integer_zeros = int(lowest_bit(integer_word ^ ascii_zeros)) >> 3;
	if (integer_zeros < integer_run)
		return integer_run - integer_zeros + decimal_count > max_text_significant;
	std::uint64_t first = keep(decimal_word, decimal_count) ^ ascii_zeros;
	std::uint64_t second = keep(second_word, decimal_count - 8) ^ ascii_zeros;
	int decimal_zeros = first != 0    ? int(lowest_bit(first)) >> 3
	                    : second != 0 ? 8 + (int(lowest_bit(second)) >> 3)
	                                  : 16;
	return decimal_count - decimal_zeros > max_text_significant;
}

char* carry(char* first, char* last)
{
	char* d = last;
	for (; d >= first && (*d == ':' || *d == '9' || *d == '.'); --d)
		if (*d != '.')
			*d = '0';
	if (d >= first)
		++*d;
	else
	{
		std::memmove(first + 1, first, std::size_t(last + 1 - first)); // 9.99... became 10.00...
		*first = '1';
		++last;
	}
	return last;
}

} // namespace fixed_text_detail
} // namespace mirvek
