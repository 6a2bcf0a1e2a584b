#include "velkaro/image/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <vector>

#include "velkaro/image/temporary_files.h"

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

// What stands at a target that is neither a file nor a folder, in words.
const char* kind_of_non_file(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "something else";
}

// Only a file is replaced: a folder, a named pipe or a device at the target stays as it is,
// and so does a file that is marked read-only, even where the folder would let the file be
// replaced by another one, as a careful editor would not overwrite it.
void refuse_what_cannot_be_replaced(const std::string& target, const std::string& shown) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) throw WriteError(os_error("Cannot write", shown, EISDIR), EISDIR);
    if (!S_ISREG(st.st_mode)) {
        throw WriteError("Cannot write " + shown + ": it is " + kind_of_non_file(st.st_mode) + ", not a file", EEXIST);
    }
    const bool no_write_bits = (st.st_mode & 0222) == 0;
    if (no_write_bits || (::access(target.c_str(), W_OK) != 0 && errno == EACCES))
        throw WriteError(os_error("Cannot write", shown, EACCES), EACCES);
}

#ifdef __linux__
// A stream on the temporary file that hands what has been written to the disk every few
// megabytes, so that the sync before the rename waits for the last few megabytes only, not for
// the whole file (45 ms of a 130 MB figure otherwise). The fd is closed with the stream.
struct EarlyWriteback {
    static constexpr off64_t kChunk = off64_t{8} << 20;
    int fd = -1;
    off64_t pos = 0;
    off64_t handed = 0;
    std::vector<char> buffer;
};

ssize_t early_writeback_write(void* cookie, const char* buf, std::size_t size) {
    auto* s = static_cast<EarlyWriteback*>(cookie);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(s->fd, buf + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return static_cast<ssize_t>(done);  // short: the stream's error flag is set, errno tells why
        done += static_cast<std::size_t>(n);
    }
    s->pos += static_cast<off64_t>(size);
    if (s->pos > s->handed && s->pos - s->handed >= EarlyWriteback::kChunk) {
        // Only a hint: a file system without it syncs everything at the end as before.
        ::sync_file_range(s->fd, s->handed, s->pos - s->handed, SYNC_FILE_RANGE_WRITE);
        s->handed = s->pos;
    }
    return static_cast<ssize_t>(size);
}

int early_writeback_seek(void* cookie, off64_t* offset, int whence) {
    auto* s = static_cast<EarlyWriteback*>(cookie);
    const off64_t at = ::lseek64(s->fd, *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    s->pos = at;  // a patch behind the handed part is synced at the end
    return 0;
}

int early_writeback_close(void* cookie) {
    auto* s = static_cast<EarlyWriteback*>(cookie);
    const int r = ::close(s->fd);
    delete s;
    return r;
}

std::FILE* open_write_stream(int fd) {
    auto* s = new EarlyWriteback;
    s->fd = fd;
    const cookie_io_functions_t io{nullptr, early_writeback_write, early_writeback_seek, early_writeback_close};
    std::FILE* f = ::fopencookie(s, "wb", io);
    if (f == nullptr) {
        delete s;
        return nullptr;
    }
    // Buffered as a stream on the fd would be, so writes fail at the same calls as there
    // (the C library takes a buffer size only with the buffer itself).
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_blksize > 0) {
        s->buffer.resize(static_cast<std::size_t>(st.st_blksize));
        std::setvbuf(f, s->buffer.data(), _IOFBF, s->buffer.size());
    }
    return f;
}
#else
std::FILE* open_write_stream(int fd) { return ::fdopen(fd, "wb"); }
#endif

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
    refuse_what_cannot_be_replaced(target.string(), path);
    // Hidden and beside the target, so the rename stays within one file system; locked while
    // it is written and removed whatever happens here.
    TemporaryFile tmp(target, path);
    const int fd = tmp.new_descriptor();
    std::FILE* f = fd < 0 ? nullptr : open_write_stream(fd);
    if (f == nullptr) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        throw WriteError(os_error("Cannot write", path, err), err);
    }
    auto fail = [&](int err, const std::string& what) {
        if (f != nullptr) std::fclose(f);
        throw WriteError(os_error(what, path, err), err);
    };

    try {
        writer(f);
    } catch (...) {
        std::fclose(f);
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
    if (::rename(tmp.path().c_str(), target.c_str()) != 0) fail(errno, "Cannot replace");
    tmp.kept();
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
