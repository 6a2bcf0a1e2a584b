#include "velkaro/image/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <vector>

namespace velkaro {
namespace {

std::string os_error(const std::string& what, const std::string& path, int err) {
    return what + " " + path + ": " + std::strerror(err);
}

mode_t new_file_mode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

// A careful editor does not overwrite a file that is marked read-only, even where the
// folder would let the file be replaced by another one.
void refuse_read_only_target(const std::string& target, const std::string& shown) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const bool no_write_bits = (st.st_mode & 0222) == 0;
    if (no_write_bits || (::access(target.c_str(), W_OK) != 0 && errno == EACCES))
        throw WriteError(os_error("Cannot write", shown, EACCES), EACCES);
}

}  // namespace

std::string resolve_write_target(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path current(path);
    // As many links as the system itself follows; a longer chain is a loop.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current.string();
        std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(current.c_str(), buf.data(), buf.size());
        if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) {
            const int err = n < 0 ? errno : ENAMETOOLONG;
            throw WriteError(os_error("Cannot write", path, err), err);
        }
        const fs::path link(std::string(buf.data(), static_cast<std::size_t>(n)));
        current = link.is_absolute() ? link : current.parent_path() / link;
    }
    throw WriteError(os_error("Cannot write", path, ELOOP), ELOOP);
}

void write_file_atomically(const std::string& path,
                           const std::function<void(std::FILE*)>& writer) {
    namespace fs = std::filesystem;
    const fs::path target(resolve_write_target(path));
    refuse_read_only_target(target.string(), path);
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    // Hidden and beside the target, so the rename stays within one file system.
    std::string leaf(".");
    leaf.append(target.filename().string()).append(".XXXXXX");
    const std::string tmpl = (dir / leaf).string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');

    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        const int err = errno;
        throw WriteError(os_error("Cannot write", path, err), err);
    }
    const std::string tmp(name.data());
    std::FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        throw WriteError(os_error("Cannot write", path, err), err);
    }
    auto fail = [&](int err, const std::string& what) {
        if (f != nullptr) std::fclose(f);
        ::unlink(tmp.c_str());
        throw WriteError(os_error(what, path, err), err);
    };

    try {
        writer(f);
    } catch (...) {
        std::fclose(f);
        ::unlink(tmp.c_str());
        throw;
    }
    if (std::ferror(f) != 0) fail(errno != 0 ? errno : EIO, "Error writing");
    if (std::fflush(f) != 0) fail(errno, "Error writing");
    ::fchmod(fd, new_file_mode(target.string()));
    if (::fsync(fd) != 0 && errno != EINVAL) fail(errno, "Error writing");
    if (std::fclose(f) != 0) {
        f = nullptr;
        fail(errno, "Error writing");
    }
    f = nullptr;
    if (::rename(tmp.c_str(), target.c_str()) != 0) fail(errno, "Cannot replace");
}

void write_file_atomically(const std::string& path, std::string_view bytes, std::string_view what) {
    write_file_atomically(path, [bytes, what](std::FILE* f) {
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
            const int err = errno != 0 ? errno : EIO;
            throw WriteError("Error writing the " + std::string(what) + ": " + std::strerror(err),
                             err);
        }
    });
}

}  // namespace velkaro
