// SHA-256 of files, as the exports name their source pictures by it.
#pragma once

#include <string>
#include <string_view>

namespace velkaro {

// The 64 lower-case hexadecimal digits of the SHA-256 of the file's bytes, read in blocks.
// Throws ImageError, with the reason, when the file cannot be read.
std::string file_sha256(const std::string& path);
// The same of bytes in memory.
std::string sha256_of(std::string_view bytes);

}  // namespace velkaro
