// Temporary-file helpers for the in-process tests.
#include "test_files.h"

#include "conversion/conversion.h"

#include <gtest/gtest.h>

std::FILE* file_with(const std::string& bytes)
{
	std::FILE* file = std::tmpfile();
	EXPECT_NE(file, nullptr);
	if (!file)
		return nullptr;
	EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
	std::rewind(file);
	return file;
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

std::string convert_text(const std::string& document, std::size_t block_size)
{
	std::FILE* input = file_with(document);
	std::FILE* output = std::tmpfile();
	if (!input || !output)
		return "<no temporary file>";
	input_scanner in;
	init_scanner(in, input, block_size ? block_size : default_block_size);
	obj_writer out;
	init_writer(out, output, block_size ? block_size : default_output_size);
	conversion_state state = initial_conversion_state();
	run_conversion(in, out, state);
	EXPECT_TRUE(flush_writer(out));
	std::string text = contents_of(output);
	std::fclose(input);
	std::fclose(output);
	return text;
}
