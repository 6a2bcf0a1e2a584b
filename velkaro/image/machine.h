// What this process may use of the machine it runs on: CPUs (its affinity and the CPU quota of
// its cgroup) and memory (the memory limit of its cgroup and its address-space limit), so that
// the program sizes its work to what it is given rather than to the whole machine.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velkaro {

// The CPUs this process may run on (its affinity: taskset, a container's cpuset), fewer when
// the CPU quota of its cgroup (cpu.max) grants less time than that; at least 1.
unsigned usable_cpus();

// The bytes of memory this process may use at most: the memory limit of its cgroup (memory.max,
// and those of the cgroups above it) and its address-space limit (RLIMIT_AS), whichever is
// smaller; none when neither is set.
std::optional<std::uint64_t> memory_limit();

namespace detail {

// The CPUs that a cgroup v2 cpu.max ("QUOTA PERIOD" in microseconds) grants: ceil(QUOTA /
// PERIOD), at least 1. None for "max" (no quota) and for text of another form.
std::optional<unsigned> cpu_max_workers(std::string_view cpu_max);

// The bytes that a cgroup v2 memory.max allows; none for "max" and for text of another form.
std::optional<std::uint64_t> memory_max_bytes(std::string_view memory_max);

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

// The smallest value that `parse` finds in the interface file `name` (cpu.max, memory.max) of
// the process's cgroup and of each cgroup above it up to the mount's top, read through `read`
// (with /proc/self/cgroup and /proc/self/mountinfo); none when no file gives one.
std::optional<std::uint64_t> smallest_cgroup_value(
    const FileReader& read, const std::string& name,
    const std::function<std::optional<std::uint64_t>(std::string_view)>& parse);

}  // namespace detail
}  // namespace velkaro
