// Check text: the forms of XML values that the check reads, and their printable form.
#include "check_run.h"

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

// An index as XML Schema writes an unsigned integer: digits, at most 18 of them here.
bool plain_index(std::string_view t, std::uint64_t& value)
{
	std::size_t i = !t.empty() && t[0] == '+' ? 1 : 0;
	if (i == t.size() || t.size() - i > 18)
		return false;
	value = 0;
	for (; i < t.size(); ++i)
	{
		unsigned digit = unsigned(t[i] - '0');
		if (digit > 9)
			return false;
		value = value * 10 + digit;
	}
	return true;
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
