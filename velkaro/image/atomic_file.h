// Writing a file so that a failed or interrupted write never leaves a half-written file and
// never destroys the previous one: write a temporary file in the target folder, then rename it.
#pragma once

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velkaro {

// A failed write. errno_value is the operating system's error number (0 when none applies);
// io_error tells an input/output failure (file system, encoder output) from any other failure.
class WriteError : public std::runtime_error {
public:
    WriteError(const std::string& what, int errno_value, bool io_error = true)
        : std::runtime_error(what), errno_value_(errno_value), io_error_(io_error) {}
    int errno_value() const { return errno_value_; }
    bool io_error() const { return io_error_; }

private:
    int errno_value_;
    bool io_error_;
};

// Calls writer with a stream open on a temporary file beside `path`, then flushes, syncs and
// renames it over `path`. A writer that throws, or any failure, removes the temporary file and
// leaves `path` as it was; failures are thrown as WriteError. The writer reports its own
// failures by throwing (WriteError or any exception) or by leaving the stream in error.
void write_file_atomically(const std::string& path, const std::function<void(std::FILE*)>& writer);

// The same for a complete byte string.
void write_file_atomically(const std::string& path, std::string_view bytes);

}  // namespace velkaro
