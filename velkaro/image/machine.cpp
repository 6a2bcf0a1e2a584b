#include "velkaro/image/machine.h"

#if defined(__linux__)
#include <sched.h>
#include <sys/resource.h>
#endif

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

namespace velkaro {
namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

std::optional<std::uint64_t> whole_number(std::string_view s) {
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

// The kernel writes spaces, tabs, newlines and backslashes in mount paths as \ooo.
std::string unescaped(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto octal = [&](std::size_t k) { return s[k] >= '0' && s[k] <= '7'; };
        if (s[i] == '\\' && i + 3 < s.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) out.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::optional<std::string> read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}

unsigned affinity_count() {
#if defined(__linux__)
    // The mask is as large as the kernel's CPU numbering; grow it until it is accepted.
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return 0;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int rc = sched_getaffinity(0, size, set);
        const int err = errno;
        const int n = rc == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (rc == 0) return static_cast<unsigned>(n);
        if (err != EINVAL) return 0;
    }
#endif
    return 0;
}

}  // namespace

unsigned usable_cpus() {
    unsigned n = affinity_count();
    if (n == 0) n = std::max(1u, std::thread::hardware_concurrency());
#if defined(__linux__)
    const auto quota = detail::smallest_cgroup_value(
        read_whole_file, "cpu.max",
        [](std::string_view text) -> std::optional<std::uint64_t> { return detail::cpu_max_workers(text); });
    if (quota) n = static_cast<unsigned>(std::min<std::uint64_t>(n, *quota));
#endif
    return n;
}

std::optional<std::uint64_t> memory_limit() {
    std::optional<std::uint64_t> limit;
#if defined(__linux__)
    limit = detail::smallest_cgroup_value(read_whole_file, "memory.max", detail::memory_max_bytes);
    rlimit as{};
    if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
        const auto bytes = static_cast<std::uint64_t>(as.rlim_cur);
        limit = limit ? std::min(*limit, bytes) : bytes;
    }
#endif
    return limit;
}

namespace detail {

std::optional<unsigned> cpu_max_workers(std::string_view cpu_max) {
    const std::vector<std::string_view> f = fields(trimmed(cpu_max));
    if (f.empty() || f.size() > 2 || f[0] == "max") return std::nullopt;
    const auto quota = whole_number(f[0]);
    // Without a period the kernel's default applies.
    const auto period = f.size() == 2 ? whole_number(f[1]) : std::optional<std::uint64_t>(100000);
    if (!quota || !period || *period == 0) return std::nullopt;
    const std::uint64_t cpus = *quota / *period + (*quota % *period != 0 ? 1 : 0);
    return static_cast<unsigned>(
        std::clamp<std::uint64_t>(cpus, 1, std::numeric_limits<unsigned>::max()));
}

std::optional<std::string> cgroup2_path(std::string_view proc_self_cgroup) {
    std::size_t at = 0;
    while (at < proc_self_cgroup.size()) {
        const std::size_t end = std::min(proc_self_cgroup.find('\n', at), proc_self_cgroup.size());
        const std::string_view line = proc_self_cgroup.substr(at, end - at);
        if (line.starts_with("0::") && line.size() > 3 && line[3] == '/') return std::string(line.substr(3));
        at = end + 1;
    }
    return std::nullopt;
}

std::optional<CgroupMount> cgroup2_mount(std::string_view mountinfo) {
    std::size_t at = 0;
    while (at < mountinfo.size()) {
        const std::size_t end = std::min(mountinfo.find('\n', at), mountinfo.size());
        const std::vector<std::string_view> f = fields(mountinfo.substr(at, end - at));
        at = end + 1;
        // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL …] - TYPE SOURCE OPTIONS
        std::size_t dash = 6;
        while (dash < f.size() && f[dash] != "-") ++dash;
        if (f.size() < 5 || dash + 1 >= f.size() || f[dash + 1] != "cgroup2") continue;
        return CgroupMount{unescaped(f[3]), unescaped(f[4])};
    }
    return std::nullopt;
}

std::optional<std::uint64_t> memory_max_bytes(std::string_view memory_max) {
    const std::string_view text = trimmed(memory_max);
    if (text == "max") return std::nullopt;
    return whole_number(text);
}

std::optional<std::uint64_t> smallest_cgroup_value(
    const FileReader& read, const std::string& name,
    const std::function<std::optional<std::uint64_t>(std::string_view)>& parse) {
    const auto cgroups = read("/proc/self/cgroup");
    if (!cgroups) return std::nullopt;
    const auto path = cgroup2_path(*cgroups);
    if (!path) return std::nullopt;
    const auto mountinfo = read("/proc/self/mountinfo");
    const CgroupMount mount =
        (mountinfo ? cgroup2_mount(*mountinfo) : std::nullopt).value_or(CgroupMount{"/", "/sys/fs/cgroup"});
    // The cgroup as the mount shows it: below the mount's own top.
    std::string below = *path;
    if (mount.root != "/") {
        if (!below.starts_with(mount.root)) return std::nullopt;
        below.erase(0, mount.root.size());
        if (!below.empty() && below.front() != '/') return std::nullopt;
    }
    while (!below.empty() && below.back() == '/') below.pop_back();
    std::string top = mount.point;
    while (!top.empty() && top.back() == '/') top.pop_back();
    // The process's cgroup and each one above it up to the mount's top.
    std::optional<std::uint64_t> smallest;
    for (;;) {
        if (const auto text = read(top + below + "/" + name)) {
            if (const auto v = parse(*text); v && (!smallest || *v < *smallest)) smallest = v;
        }
        if (below.empty()) break;
        below.erase(below.rfind('/'));
    }
    return smallest;
}

}  // namespace detail
}  // namespace velkaro
