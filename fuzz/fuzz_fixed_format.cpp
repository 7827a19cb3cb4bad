// Fuzz target: fixed-point text of fuzzed bit patterns against the exact reference.
#include "exact_reference.h"
#include "text_io/fixed_format.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace mirvek;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size < sizeof(double))
		return 0;
	double value;
	std::memcpy(&value, data, sizeof value);
	if (std::isnan(value))
		return 0; // never produced by the number reading
	char text[max_fixed6_length];
	std::string fast(text, format_fixed6(value, text));
	if (fast != reference_fixed6(value))
		std::abort();
	return 0;
}
