// A minimal parallel loop over an index range on the CPUs this process may use, for the pixel
// kernels. How work is split never changes a result: only how fast it comes.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velkaro {

// The CPUs this process may run on (its affinity: taskset, a container's cpuset), fewer when
// the CPU quota of its cgroup (cpu.max) grants less time than that; at least 1. Counted once.
unsigned worker_count();

// For tests: worker_count() answers n (at least 1) on every thread while this object lives,
// and what it answered before once it goes.
class ScopedWorkerCount {
public:
    explicit ScopedWorkerCount(unsigned n);
    ~ScopedWorkerCount();
    ScopedWorkerCount(const ScopedWorkerCount&) = delete;
    ScopedWorkerCount& operator=(const ScopedWorkerCount&) = delete;

private:
    unsigned previous_;
};

namespace detail {

// The CPUs that a cgroup v2 cpu.max ("QUOTA PERIOD" in microseconds) grants: ceil(QUOTA /
// PERIOD), at least 1. None for "max" (no quota) and for text of another form.
std::optional<unsigned> cpu_max_workers(std::string_view cpu_max);

// The process's cgroup v2 path (the "0::PATH" line of /proc/self/cgroup); none without one.
std::optional<std::string> cgroup2_path(std::string_view proc_self_cgroup);

// Where the cgroup v2 hierarchy is mounted and which of its cgroups the mount shows at its
// top, from /proc/self/mountinfo; none when it is not mounted.
struct CgroupMount {
    std::string root;
    std::string point;
    friend bool operator==(const CgroupMount&, const CgroupMount&) = default;
};
std::optional<CgroupMount> cgroup2_mount(std::string_view mountinfo);

// Reads a whole file; none when it cannot be read.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;

// The fewest CPUs that the quotas of the process's cgroup and of the cgroups above it grant,
// read through `read` (/proc/self/cgroup, /proc/self/mountinfo and the cpu.max files); none
// when no quota is set or nothing can be read.
std::optional<unsigned> cgroup_cpu_limit(const FileReader& read);

}  // namespace detail

// Calls fn(begin_i, end_i) on contiguous chunks of [begin, end); the calling thread takes a
// chunk too. Below min_chunk items per thread the loop runs inline.
inline void parallel_for(int begin, int end, const std::function<void(int, int)>& fn,
                         int min_chunk = 16) {
    const int n = end - begin;
    if (n <= 0) return;
    int threads = static_cast<int>(std::min<unsigned>(worker_count(), static_cast<unsigned>(
                                                                          std::max(1, n / std::max(1, min_chunk)))));
    if (threads <= 1) {
        fn(begin, end);
        return;
    }
    std::vector<std::jthread> pool;
    pool.reserve(static_cast<std::size_t>(threads - 1));
    const int chunk = (n + threads - 1) / threads;
    for (int t = 1; t < threads; ++t) {
        const int b = begin + t * chunk;
        const int e = std::min(end, b + chunk);
        if (b < e) pool.emplace_back([&fn, b, e] { fn(b, e); });
    }
    fn(begin, std::min(end, begin + chunk));
}

}  // namespace velkaro
