// Helpers that run the scanner and the conversion over in-memory text through temporary files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace mirvek
{
struct input_scanner;
}

// A temporary file of the test's own, under a name no other test process uses, opened in
// binary mode for reading and writing at its start; closed and removed at the end of scope.
struct temp_file
{
	std::FILE* file;
	std::string path;

	explicit temp_file(const std::string& bytes = std::string());
	~temp_file();
	temp_file(const temp_file&) = delete;
	temp_file& operator=(const temp_file&) = delete;
};

// Everything written to a file, read back from its start.
std::string contents_of(std::FILE* file);

// The output of converting a document, read in blocks of block_size bytes, with tokens
// handed out in pieces past token_cap bytes (0 for the defaults).
std::string convert_text(const std::string& document, std::size_t block_size = 0, std::size_t token_cap = 0);

// A reader of index values: read_index_values, or one of its kernels.
using index_values_reader = std::size_t (*)(mirvek::input_scanner&, std::uint32_t*);

// The kernels of read_index_values that this processor runs, the one it picks among them.
std::vector<std::pair<const char*, index_values_reader>> index_values_kernels();

// The values of an index list's tokens, one call at a time (read_token, read_index; with
// by_values null) or as index values (by_values) with the single calls for the tokens they
// leave, each followed by a space; read in blocks of block_size bytes, with tokens in pieces
// past token_cap bytes (0 for the default cap).
std::string index_values_of(const std::string& input, index_values_reader by_values, std::size_t block_size,
                            std::size_t token_cap = 0);
