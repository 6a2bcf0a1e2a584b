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

// The file that a write to `path` replaces: `path` itself, or, when it is a symbolic link, the
// file that the chain of links ends at, also when that file does not exist yet. The link stays.
// A chain that never ends throws WriteError (ELOOP).
std::string resolve_write_target(const std::string& path);

// Calls writer with a stream open on a temporary file beside the file that `path` names
// (through symbolic links; see TemporaryFile, which also removes what interrupted writes left
// in that folder), then flushes, syncs and renames it over that file. Only a file is replaced:
// a folder, a named pipe, a socket or a device there fails (EISDIR, EEXIST). An existing
// file whose mode makes it read-only for us (or for everyone, which root ignores) is not
// replaced: that fails with EACCES before anything is written. A writer that throws, or any
// failure, removes the temporary file and leaves the target as it was; failures are thrown as
// WriteError. The writer reports its own failures by throwing (WriteError or any exception) or
// by leaving the stream in error.
void write_file_atomically(const std::string& path, const std::function<void(std::FILE*)>& writer);

// The same for a complete byte string; `what` names the kind of file in the message of a
// failed write ("Error writing the JPEG file: ...").
void write_file_atomically(const std::string& path, std::string_view bytes,
                           std::string_view what = "file");

}  // namespace velkaro
