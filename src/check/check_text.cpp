// Check text: the forms of XML values that the check reads, and their printable form.
#include "check_run.h"

#include "text_io/digit_words.h"

namespace mirvek
{

// A number as XML Schema writes a double, less INF and NaN: an optional sign, digits with
// an optional point (one digit at least), and an optional exponent with e or E. Every such
// token is read whole by parse_decimal.
bool plain_decimal(std::string_view t)
{
	std::size_t i = 0, n = t.size();
	if (i < n && (t[i] == '+' || t[i] == '-'))
		++i;
	std::size_t digits = 0;
	while (i < n && unsigned(t[i] - '0') < 10)
		++i, ++digits;
	if (i < n && t[i] == '.')
		for (++i; i < n && unsigned(t[i] - '0') < 10; ++i)
			++digits;
	if (digits == 0)
		return false;
	if (i < n && (t[i] == 'e' || t[i] == 'E'))
	{
		++i;
		if (i < n && (t[i] == '+' || t[i] == '-'))
			++i;
		std::size_t exponent_digits = 0;
		while (i < n && unsigned(t[i] - '0') < 10)
			++i, ++exponent_digits;
		if (exponent_digits == 0)
			return false;
	}
	return i == n;
}

// An index as XML Schema writes an unsigned integer: digits, leading zeros as many as there
// are; past 18 significant digits, the largest value.
bool plain_index(std::string_view t, std::uint64_t& value)
{
	std::size_t i = !t.empty() && t[0] == '+' ? 1 : 0;
	if (i == t.size())
		return false;
	value = 0;
	std::size_t significant = 0;
	for (; i < t.size(); ++i)
	{
		unsigned digit = unsigned(t[i] - '0');
		if (digit > 9)
			return false;
		if (significant > 0 || digit != 0)
			++significant;
		value = significant > 18 ? ~std::uint64_t(0) : value * 10 + digit;
	}
	return true;
}

std::string index_fault(std::string_view t)
{
	std::uint64_t value = 0;
	if (t.size() > 1 && t[0] == '-' && plain_index(t.substr(1), value) && t[1] != '+')
		return value == 0 ? "which has a minus sign" : "which is negative";
	return "which is not a number";
}

bool plain_decimal_padded(std::string_view t)
{
	// The whitespace after the token is no byte of the grammar, so every run of digits ends
	// inside the token or at its end, and only words from inside it or its padding are read.
	const unsigned char* p = reinterpret_cast<const unsigned char*>(t.data());
	const unsigned char* end = p + t.size();
	p += *p == '-' || *p == '+' ? 1 : 0;
	auto skip_digits = [](const unsigned char*& q)
	{
		int run = digit_run(load_word(q));
		std::size_t digits = std::size_t(run);
		q += run;
		while (run == 8)
		{
			run = digit_run(load_word(q));
			digits += std::size_t(run);
			q += run;
		}
		return digits;
	};
	std::size_t digits = skip_digits(p);
	if (*p == '.')
		digits += skip_digits(++p);
	if (p == end)
		return digits > 0;
	if (digits == 0 || (*p != 'e' && *p != 'E'))
		return false;
	++p;
	p += *p == '-' || *p == '+' ? 1 : 0;
	return skip_digits(p) > 0 && p == end;
}

bool plain_index_padded(std::string_view t, std::uint64_t& value)
{
	const unsigned char* p = reinterpret_cast<const unsigned char*>(t.data());
	if (t.size() <= 8)
	{
		std::uint64_t word = load_word(p);
		if (digit_run(word) == int(t.size()))
		{
			value = digits_value(word, int(t.size()));
			return true;
		}
	}
	return plain_index(t, value);
}

// The printable form of a name or token for the report: control bytes as '?', at most 80 bytes.
std::string printable(std::string_view text)
{
	std::string s;
	for (char c : text.substr(0, 80))
		s += static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c;
	if (text.size() > 80)
		s += "...";
	return s;
}

// The printable form in double quotes. (Built by appending: g++ 12 warns wrongly about
// "\"" + std::string.)
std::string quoted(std::string_view text)
{
	std::string s(1, '"');
	s += printable(text);
	s += '"';
	return s;
}

} // namespace mirvek
