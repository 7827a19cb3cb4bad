// File seeking past 2 GiB, the same on every system.
#pragma once

#include <cstdint>
#include <cstdio>

namespace mirvek
{

// Moves a file's read position to offset from its start; 0 on success, as fseek.
inline int seek_file(std::FILE* file, std::uint64_t offset)
{
#ifdef _WIN32
	return _fseeki64(file, static_cast<long long>(offset), SEEK_SET);
#else
	return fseeko(file, static_cast<off_t>(offset), SEEK_SET);
#endif
}

} // namespace mirvek
