// Temporary-file helpers for the in-process tests.
#include "test_files.h"

#include "conversion/conversion.h"
#include "text_io/input_scanner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

using namespace mirvek;

// Puts a test's bytes into a uniquely named temporary file and leaves the stream at its start,
// ready for a scanner. Whole conversions run between two such files, and index lists are read from
// one either in batches or token by token, so that tests can compare the resulting strings.
temp_file::temp_file(const std::string& bytes)
{
	static std::mt19937_64 random{std::random_device{}()};
	static unsigned counter = 0;
	// The random number keeps test processes running side by side apart, the counter the files
	// within one process.
	path = (std::filesystem::temp_directory_path() /
	        ("mirvek_test_" + std::to_string(random()) + "_" + std::to_string(++counter)))
	           .string();
	// Binary mode keeps CR LF and byte 26 as given on Windows too; the plus lets the same stream
	// be read back.
	file = std::fopen(path.c_str(), "wb+");
	EXPECT_NE(file, nullptr) << path;
	if (!file)
		return;
	EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
	std::rewind(file);
}

temp_file::~temp_file()
{
	// Closed before removal, because Windows does not delete a file that is still open this way.
	if (file)
		std::fclose(file);
	std::remove(path.c_str());
}

std::string contents_of(std::FILE* file)
{
	std::fflush(file);
	std::rewind(file);
	std::string text;
	char chunk[4096];
	std::size_t n;
	while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
		text.append(chunk, n);
	return text;
}

// A size of 0 picks the default; a nonzero block_size sets the writer's buffer as well as the
// scanner's block.
std::string convert_text(const std::string& document, std::size_t block_size, std::size_t token_cap)
{
	temp_file input(document);
	temp_file output;
	if (!input.file || !output.file)
		return "<no temporary file>";
	input_scanner in;
	init_scanner(in, input.file, block_size ? block_size : default_block_size,
	             token_cap ? token_cap : default_token_cap);
	obj_writer out;
	init_writer(out, output.file, block_size ? block_size : default_output_size);
	conversion_state state = initial_conversion_state();
	run_conversion(in, out, state);
	// Output still in the writer's buffer has to reach the stream before contents_of reads it.
	EXPECT_TRUE(flush_writer(out));
	return contents_of(output.file);
}

std::vector<std::pair<const char*, index_values_reader>> index_values_kernels()
{
	std::vector<std::pair<const char*, index_values_reader>> kernels = {
	    {"picked", read_index_values}, {"baseline", [](input_scanner& in, std::uint32_t* values) {
		                                    return scanner_detail::read_index_values_with<false>(in, values);
	                                    }}};
#ifdef MIRVEK_AVX2_DISPATCH
	// Running AVX2 instructions on a processor without them would end the test program, so this
	// entry depends on the machine.
	if (avx2_usable())
		kernels.push_back({"avx2", scanner_detail::read_index_values_avx2});
#endif
	return kernels;
}

std::string index_values_of(const std::string& input, index_values_reader by_values, std::size_t block_size,
                            std::size_t token_cap)
{
	temp_file file(input);
	input_scanner in;
	init_scanner(in, file.file, block_size, token_cap ? token_cap : default_token_cap);
	std::string seen;
	std::uint32_t values[max_run_tokens];
	for (;;)
	{
		// A null reader makes every value come from the single calls, which gives the reference
		// result. A batch of 0 does not mean the end: one token is read singly, then the batch
		// reader is tried again. Only read_token ends the loop.
		if (by_values)
			if (std::size_t n = by_values(in, values))
			{
				for (std::size_t i = 0; i < n; ++i)
					seen += std::to_string(values[i]) + " ";
				continue;
			}
		token_view t;
		if (read_token(in, t) == scan_result::end_of_input)
			return seen;
		seen += std::to_string(read_index(in, t)) + " ";
	}
}
