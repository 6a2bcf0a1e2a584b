// Where the program keeps its own files, the platform's line end, and a careful reader for the
// small text files it loads (settings documents, the window geometry file).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velkaro {

#ifdef _WIN32
inline constexpr std::string_view kLineEnd = "\r\n";
#else
inline constexpr std::string_view kLineEnd = "\n";
#endif

// The settings directory: ".velkaro" in the user's home directory (HOME; USERPROFILE on
// Windows; the account's home directory, or the current directory, when that is unset).
std::string config_dir();
// "last_layout.json" in the settings directory: the settings of the previous run.
std::string last_layout_file();
// "window_geometry.txt" in the settings directory: the window's last size and position.
std::string window_geometry_file();

// Reads a whole file of at most max_bytes bytes. Gives nothing, with a short reason, when the
// path is not a regular file (missing, a directory, a pipe), cannot be read, or is larger.
std::optional<std::string> read_regular_file(const std::string& path, std::size_t max_bytes,
                                             std::string* reason = nullptr);

// The file that a write to path should replace: the final target when path is a symbolic link
// (so saving through a link updates the linked file and keeps the link), else path itself.
std::string write_target(const std::string& path);

// Writes a whole text file of the program's own: creates the missing folders above the file
// that path names (through links, see write_target), then writes a temporary file beside it and
// renames it over it. Throws WriteError on any failure; the previous file is then untouched.
void write_text_file(const std::string& path, std::string_view text);

}  // namespace velkaro
