// The hidden temporary files that atomic writes put beside their targets, and what keeps them
// from being left behind: each is locked while it is written, an interrupting SIGTERM, SIGINT
// or SIGHUP removes it, and what a killed or crashed writer left is removed by the next write
// into that folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace velkaro {

// A new, empty temporary file beside `target`, named ".NAME.velkaro-XXXXXX" (NAME cut short
// where the whole would be too long for the file system), created locked, so that no other
// write takes it for a leftover. Removed when destroyed, unless kept().
class TemporaryFile {
  public:
    // Removes the stale temporaries in the folder first (remove_stale_temporaries). Throws
    // WriteError with the system's reason, naming `shown`, when the file cannot be made.
    TemporaryFile(const std::filesystem::path& target, const std::string& shown);
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    const std::string& path() const { return path_; }
    // A descriptor of the file of its own, for the writer to close; the lock stays with this
    // object. -1 with errno set when none can be made.
    int new_descriptor() const;
    // The file has been renamed to its target: nothing to remove any more.
    void kept();

  private:
    std::string path_;
    int fd_ = -1;
    int slot_ = -1;
};

// True for a name that TemporaryFile gives.
bool is_temporary_file_name(std::string_view name);

// Removes, without a word, the temporaries in `dir` that no running writer holds: of this
// user, regular files, named as TemporaryFile names them, and not locked. What cannot be told
// (a file system without locks) is left.
void remove_stale_temporaries(const std::filesystem::path& dir);

// From now on SIGTERM, SIGINT and SIGHUP remove the temporary files being written, then end
// the program as the signal does by default. Signals that are ignored, or that have a handler
// already, are left as they are. For the programs' main functions.
void remove_temporaries_on_termination_signals();

}  // namespace velkaro
