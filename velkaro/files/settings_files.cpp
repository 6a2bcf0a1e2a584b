#include "velkaro/files/settings_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <pwd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "velkaro/image/atomic_file.h"

namespace velkaro {
namespace {

std::string home_dir() {
#ifdef _WIN32
    if (const char* p = std::getenv("USERPROFILE"); p != nullptr && *p != '\0') return p;
    const char* drive = std::getenv("HOMEDRIVE");
    const char* path = std::getenv("HOMEPATH");
    if (drive != nullptr && path != nullptr) return std::string(drive) + path;
#else
    if (const char* p = std::getenv("HOME"); p != nullptr && *p != '\0') return p;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return pw->pw_dir;
#endif
    return ".";
}

void set_reason(std::string* reason, std::string text) {
    if (reason != nullptr) *reason = std::move(text);
}

}  // namespace

std::string config_dir() { return (std::filesystem::path(home_dir()) / ".velkaro").string(); }

std::string last_layout_file() {
    return (std::filesystem::path(config_dir()) / "last_layout.json").string();
}

std::string window_geometry_file() {
    return (std::filesystem::path(config_dir()) / "window_geometry.txt").string();
}

std::string write_target(const std::string& path) { return resolve_write_target(path); }

void write_text_file(const std::string& path, std::string_view text) {
    const std::string target = write_target(path);
    const std::filesystem::path parent = std::filesystem::path(target).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec)
            throw WriteError("Cannot create folder " + parent.string() + ": " + ec.message(),
                             ec.value());
    }
    write_file_atomically(target, text);
}

std::optional<std::string> read_regular_file(const std::string& path, std::size_t max_bytes,
                                             std::string* reason) {
    // Non-blocking, so that a named pipe given as the path cannot hang the program; the type is
    // checked on the open descriptor, after the open, so it cannot change in between.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        set_reason(reason, std::string("cannot open: ") + std::strerror(errno));
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        set_reason(reason, "not a regular file");
        return std::nullopt;
    }
    if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
        ::close(fd);
        set_reason(reason, "file too large");
        return std::nullopt;
    }
    std::string data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            set_reason(reason, std::string("read error: ") + std::strerror(err));
            return std::nullopt;
        }
        if (n == 0) break;
        // The file may grow while it is read; the limit holds for what is actually read.
        if (data.size() + static_cast<std::size_t>(n) > max_bytes) {
            ::close(fd);
            set_reason(reason, "file too large");
            return std::nullopt;
        }
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

}  // namespace velkaro
