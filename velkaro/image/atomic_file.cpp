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

}  // namespace

void write_file_atomically(const std::string& path,
                           const std::function<void(std::FILE*)>& writer) {
    namespace fs = std::filesystem;
    const fs::path target(path);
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
    ::fchmod(fd, new_file_mode(path));
    if (::fsync(fd) != 0 && errno != EINVAL) fail(errno, "Error writing");
    if (std::fclose(f) != 0) {
        f = nullptr;
        fail(errno, "Error writing");
    }
    f = nullptr;
    if (::rename(tmp.c_str(), path.c_str()) != 0) fail(errno, "Cannot replace");
}

void write_file_atomically(const std::string& path, std::string_view bytes) {
    write_file_atomically(path, [bytes](std::FILE* f) {
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
            const int err = errno != 0 ? errno : EIO;
            throw WriteError(std::string("Error writing: ") + std::strerror(err), err);
        }
    });
}

}  // namespace velkaro
