// Helpers that run the scanner and the conversion over in-memory text through temporary files.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// A temporary binary file holding bytes, positioned at its start; closed by the caller.
std::FILE* file_with(const std::string& bytes);

// Everything written to a temporary file, read back from its start.
std::string contents_of(std::FILE* file);

// The output of converting a document, read in blocks of block_size bytes.
std::string convert_text(const std::string& document, std::size_t block_size = 0);
