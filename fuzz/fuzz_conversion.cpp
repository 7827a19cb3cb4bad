// Fuzz target: the whole conversion over arbitrary bytes, once with the usual buffers and
// once with the smallest ones; both must end, stay in bounds and write the same bytes.
#include "conversion/conversion.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace mirvek;

static std::string convert(const std::uint8_t* data, std::size_t size, std::size_t block, std::size_t output,
                           std::size_t token_cap)
{
	static const unsigned char empty = 0;
	std::FILE* input = fmemopen(size ? const_cast<std::uint8_t*>(data) : const_cast<unsigned char*>(&empty),
	                            size ? size : 1, "rb");
	char* text = nullptr;
	std::size_t length = 0;
	std::FILE* result = open_memstream(&text, &length);
	if (!input || !result)
		std::abort();
	if (size == 0)
		std::fgetc(input); // leave the one byte behind: an empty input
	input_scanner in;
	init_scanner(in, input, block, token_cap);
	obj_writer out;
	init_writer(out, result, output);
	conversion_state state = initial_conversion_state();
	run_conversion(in, out, state);
	if (!flush_writer(out) || in.read_error != 0)
		std::abort();
	std::fclose(input);
	std::fclose(result);
	std::string copy(text, length);
	std::free(text);
	return copy;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	std::string usual = convert(data, size, default_block_size, default_output_size, default_token_cap);
	// the smallest blocks cost a refill every few bytes: keep them to small inputs
	std::string smallest = convert(data, size, size < 4096 ? 3 : 61, 1, min_token_cap);
	if (usual != smallest)
		std::abort();
	return 0;
}
