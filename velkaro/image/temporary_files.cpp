#include "velkaro/image/temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "velkaro/image/atomic_file.h"

namespace velkaro {
namespace {

constexpr std::string_view kMark = ".velkaro-";
constexpr std::string_view kRandom = "XXXXXX";
// The longest name most file systems take.
constexpr std::size_t kNameMax = 255;

// The temporaries being written by this process. A signal handler must find them without
// allocating or locking, so they live in fixed slots; this is the one reason for the global
// state. A slot goes free -> claimed (its path being written) -> active and back, and the
// handler takes an active slot as its own before reading it, so no path changes under it. A
// slot is active from before its file is created, so that no signal finds a file unnamed.
enum SlotState : int { kFree = 0, kClaimed = 1, kActive = 2, kTaken = 3 };
struct Slot {
    std::atomic<int> state{kFree};
    std::atomic<pid_t> pid{0};
    std::atomic<std::uint64_t> dev{0};
    std::atomic<std::uint64_t> ino{0};
    char path[4096] = {};
};
static_assert(std::atomic<int>::is_always_lock_free &&
              std::atomic<std::uint64_t>::is_always_lock_free);
constexpr int kSlots = 32;
Slot g_slots[kSlots];

// A claimed slot, or -1 when every slot is in use (then a signal cannot remove the file; the
// next write into its folder does).
int claim_slot() {
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (g_slots[i].state.compare_exchange_strong(expected, kClaimed)) return i;
    }
    return -1;
}

// Names the slot's file and makes the slot active. A path too long for the slot is left out:
// the file is then known as this process's own, but a signal cannot remove it.
void activate_slot(int slot, const std::string& path) {
    if (slot < 0) return;
    Slot& s = g_slots[slot];
    const bool fits = path.size() < sizeof s.path;
    std::memcpy(s.path, path.data(), fits ? path.size() : 0);
    s.path[fits ? path.size() : 0] = '\0';
    s.pid.store(::getpid());
    s.dev.store(0);
    s.ino.store(0);
    s.state.store(kActive, std::memory_order_release);
}

// The slot back to claimed (to be named again) or free. False when a signal handler has taken
// it: the program is ending.
bool deactivate_slot(int slot, SlotState to) {
    if (slot < 0) return true;
    int expected = kActive;
    return g_slots[slot].state.compare_exchange_strong(expected, to);
}

void release_claimed_slot(int slot) {
    if (slot >= 0) g_slots[slot].state.store(kFree);
}

bool written_by_this_process(const struct stat& st) {
    const pid_t self = ::getpid();
    for (const Slot& s : g_slots) {
        const int state = s.state.load(std::memory_order_acquire);
        if ((state == kActive || state == kTaken) && s.pid.load() == self &&
            s.dev.load() == st.st_dev && s.ino.load() == st.st_ino)
            return true;
    }
    return false;
}

std::string random_letters(std::size_t n) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 rng(std::random_device{}() ^
                                     (static_cast<std::uint64_t>(::getpid()) << 32));
    std::string out(n, 'X');
    for (char& c : out) c = kLetters[rng() % (sizeof kLetters - 1)];
    return out;
}

extern "C" void remove_temporaries_and_end(int sig) {
    const int saved = errno;
    const pid_t self = ::getpid();
    for (Slot& s : g_slots) {
        int expected = kActive;
        if (s.state.compare_exchange_strong(expected, kTaken) && s.pid == self && s.path[0] != '\0')
            ::unlink(s.path);
    }
    // Ended by the signal itself, so that whoever sent it sees that it did.
    ::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    errno = saved;
}

int lock_exclusive(int fd, bool wait) {
    for (;;) {
        const int r = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
        if (r == 0 || errno != EINTR) return r;
    }
}

// ".NAME.velkaro-", in the target's folder; the random letters follow.
std::string temporary_prefix(const std::filesystem::path& target) {
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    std::string name = target.filename().string();
    const std::size_t room = kNameMax - 1 - kMark.size() - kRandom.size();
    if (name.size() > room) name.resize(room);
    std::string leaf(".");
    leaf.append(name).append(kMark);
    return (dir / leaf).string();
}

}  // namespace

bool is_temporary_file_name(std::string_view name) {
    const std::size_t tail = kMark.size() + kRandom.size();
    if (name.size() < 2 + tail || name.front() != '.') return false;
    if (name.substr(name.size() - tail, kMark.size()) != kMark) return false;
    return std::all_of(
        name.end() - static_cast<std::ptrdiff_t>(kRandom.size()), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        });
}

TemporaryFile::TemporaryFile(const std::filesystem::path& target, const std::string& shown) {
    remove_stale_temporaries(target.parent_path().empty() ? std::filesystem::path(".")
                                                          : target.parent_path());
    const std::string prefix = temporary_prefix(target);
    slot_ = claim_slot();
    // A name taken already is drawn again, and so is a file that a sweep removed between its
    // creation and its lock.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = prefix + random_letters(kRandom.size());
        activate_slot(slot_, name);
        const int fd =
            ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int err = errno;
            if (!deactivate_slot(slot_, kClaimed)) slot_ = -1;
            if (err == EEXIST) continue;
            release_claimed_slot(slot_);
            throw WriteError("Cannot write " + shown + ": " + std::strerror(err), err);
        }
        // A file system without locks: written unlocked, and never swept there either.
        lock_exclusive(fd, true);
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_nlink == 0) {
            ::close(fd);
            if (!deactivate_slot(slot_, kClaimed)) slot_ = -1;
            continue;
        }
        if (slot_ >= 0) {
            g_slots[slot_].dev.store(st.st_dev);
            g_slots[slot_].ino.store(st.st_ino);
        }
        path_ = name;
        fd_ = fd;
        return;
    }
    release_claimed_slot(slot_);
    throw WriteError("Cannot write " + shown + ": " + std::strerror(EEXIST), EEXIST);
}

TemporaryFile::~TemporaryFile() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    deactivate_slot(slot_, kFree);
    ::close(fd_);
}

int TemporaryFile::new_descriptor() const { return ::fcntl(fd_, F_DUPFD_CLOEXEC, 0); }

void TemporaryFile::kept() {
    if (fd_ < 0) return;
    deactivate_slot(slot_, kFree);
    ::close(fd_);
    fd_ = -1;
}

void remove_stale_temporaries(const std::filesystem::path& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    const int dfd = ::dirfd(d);
    const uid_t me = ::geteuid();
    while (const dirent* e = ::readdir(d)) {
        if (!is_temporary_file_name(e->d_name)) continue;
        if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
        // Read and write: some file systems lock exclusively only what is open for writing.
        int fd = ::openat(dfd, e->d_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            fd =
                ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // Some file systems lock per process, so this process's own files are known by name.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == me &&
            !written_by_this_process(st) && lock_exclusive(fd, false) == 0) {
            // Removed only if the name still is that file; its writer, waiting for the lock,
            // sees that it is gone and makes another.
            struct stat now {};
            if (::fstatat(dfd, e->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
                ::unlinkat(dfd, e->d_name, 0);
            }
        }
        ::close(fd);
    }
    ::closedir(d);
}

void remove_temporaries_on_termination_signals() {
    struct sigaction action {};
    action.sa_handler = remove_temporaries_and_end;
    sigemptyset(&action.sa_mask);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&action.sa_mask, sig);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0) continue;
        if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
        ::sigaction(sig, &action, nullptr);
    }
}

}  // namespace velkaro
