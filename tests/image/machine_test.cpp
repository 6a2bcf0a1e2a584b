#include "velkaro/image/machine.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace velkaro {
namespace {

using detail::CgroupMount;

TEST(Machine, CpuMaxGivesTheCpusItsQuotaGrants) {
    struct Case {
        std::string text;
        std::optional<unsigned> cpus;
    };
    const std::vector<Case> cases = {
        {"max 100000\n", std::nullopt},
        {"max", std::nullopt},
        {"100000 100000\n", 1u},
        {"150000 100000\n", 2u},   // one and a half CPUs of time: two workers
        {"250000 100000", 3u},
        {"1500000 100000\n", 15u},
        {"50000 100000\n", 1u},    // less than one CPU still runs one
        {"1000 100000", 1u},
        {"0 100000", 1u},
        {"200000 50000", 4u},
        {"300000\n", 3u},          // the default period
        {"  200000 100000  \n", 2u},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"abc 100000", std::nullopt},
        {"-5 100000", std::nullopt},
        {"100000 0", std::nullopt},
        {"100000 x", std::nullopt},
        {"100000 100000 7", std::nullopt},
        {"99999999999999999999999 1", std::nullopt},
        {"18446744073709551615 1", 4294967295u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::cpu_max_workers(c.text), c.cpus) << "'" << c.text << "'";
    }
}

TEST(Machine, TheCgroupIsTheV2LineOfProcSelfCgroup) {
    struct Case {
        std::string text;
        std::optional<std::string> path;
    };
    const std::vector<Case> cases = {
        {"0::/user.slice/user-1000.slice/session-2.scope\n", "/user.slice/user-1000.slice/session-2.scope"},
        {"0::/\n", "/"},
        // Hybrid: the v1 controllers first, then the unified hierarchy.
        {"9:name=systemd:/\n4:memory:/jobs/a\n1:cpu:/\n0::/jobs/a\n", "/jobs/a"},
        {"4:memory:/jobs/a\n1:cpu,cpuacct:/jobs/a\n", std::nullopt},
        {"0::/kubepods/pod1/c1", "/kubepods/pod1/c1"},
        {"", std::nullopt},
        {"0::\n", std::nullopt},
        {"10::/not-v2\n", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::cgroup2_path(c.text), c.path) << c.text;
}

TEST(Machine, TheCgroupMountIsFoundInMountinfo) {
    const std::string v1 =
        "25 30 0:22 / /sys/fs/cgroup/cpu rw,nosuid shared:9 - cgroup cgroup rw,cpu\n";
    struct Case {
        std::string text;
        std::optional<CgroupMount> mount;
    };
    const std::vector<Case> cases = {
        {"22 1 0:20 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 rw,nsdelegate\n",
         CgroupMount{"/", "/sys/fs/cgroup"}},
        {v1 + "31 25 0:27 / /sys/fs/cgroup/unified rw,relatime shared:10 - cgroup2 cgroup2 rw\n",
         CgroupMount{"/", "/sys/fs/cgroup/unified"}},
        // No optional fields, a mount of a cgroup below the top, a space in the path.
        {"40 1 0:33 /docker/abc /mnt/my\\040cgroups rw - cgroup2 none rw\n",
         CgroupMount{"/docker/abc", "/mnt/my cgroups"}},
        {v1, std::nullopt},
        {"", std::nullopt},
        {"40 1 0:33 / /x rw - \n", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::cgroup2_mount(c.text), c.mount) << c.text;
}

TEST(Machine, TheSmallestLimitOfTheCgroupAndItsParentsHolds) {
    const std::string v2 = "22 1 0:20 / /sys/fs/cgroup rw shared:4 - cgroup2 cgroup2 rw\n";
    using Files = std::map<std::string, std::string>;
    struct Case {
        std::string name;
        Files files;
        std::optional<std::uint64_t> cpus;
    };
    const std::vector<Case> cases = {
        {"no quota anywhere",
         {{"/proc/self/cgroup", "0::/a/b\n"}, {"/proc/self/mountinfo", v2},
          {"/sys/fs/cgroup/a/b/cpu.max", "max 100000\n"}, {"/sys/fs/cgroup/a/cpu.max", "max 100000\n"}},
         std::nullopt},
        {"its own quota",
         {{"/proc/self/cgroup", "0::/a/b\n"}, {"/proc/self/mountinfo", v2},
          {"/sys/fs/cgroup/a/b/cpu.max", "200000 100000\n"}, {"/sys/fs/cgroup/a/cpu.max", "max 100000\n"}},
         2u},
        {"a parent's smaller quota",
         {{"/proc/self/cgroup", "0::/a/b\n"}, {"/proc/self/mountinfo", v2},
          {"/sys/fs/cgroup/a/b/cpu.max", "800000 100000\n"}, {"/sys/fs/cgroup/a/cpu.max", "300000 100000\n"}},
         3u},
        {"a container's own top (cgroup namespace)",
         {{"/proc/self/cgroup", "0::/\n"}, {"/proc/self/mountinfo", v2},
          {"/sys/fs/cgroup/cpu.max", "150000 100000\n"}},
         2u},
        {"the unified hierarchy beside v1 controllers",
         {{"/proc/self/cgroup", "1:cpu:/\n0::/job\n"},
          {"/proc/self/mountinfo", "31 25 0:27 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"},
          {"/sys/fs/cgroup/unified/job/cpu.max", "100000 100000\n"}},
         1u},
        {"a mount that shows a cgroup below the top",
         {{"/proc/self/cgroup", "0::/docker/abc/worker\n"},
          {"/proc/self/mountinfo", "40 1 0:33 /docker/abc /cg rw - cgroup2 none rw\n"},
          {"/cg/worker/cpu.max", "400000 100000\n"}, {"/cg/cpu.max", "600000 100000\n"}},
         4u},
        {"a process outside the mounted part",
         {{"/proc/self/cgroup", "0::/other\n"},
          {"/proc/self/mountinfo", "40 1 0:33 /docker/abc /cg rw - cgroup2 none rw\n"},
          {"/cg/cpu.max", "100000 100000\n"}},
         std::nullopt},
        {"no mountinfo: the usual place",
         {{"/proc/self/cgroup", "0::/a\n"}, {"/sys/fs/cgroup/a/cpu.max", "500000 100000\n"}},
         5u},
        {"cgroup v1 only",
         {{"/proc/self/cgroup", "1:cpu:/a\n"}, {"/sys/fs/cgroup/a/cpu.max", "100000 100000\n"}},
         std::nullopt},
        {"nothing readable", {}, std::nullopt},
        {"damaged cpu.max",
         {{"/proc/self/cgroup", "0::/a\n"}, {"/proc/self/mountinfo", v2}, {"/sys/fs/cgroup/a/cpu.max", "lots"}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        const auto read = [&](const std::string& path) -> std::optional<std::string> {
            asked.push_back(path);
            const auto it = c.files.find(path);
            if (it == c.files.end()) return std::nullopt;
            return it->second;
        };
        const auto cpus = detail::smallest_cgroup_value(
            read, "cpu.max", [](std::string_view t) -> std::optional<std::uint64_t> { return detail::cpu_max_workers(t); });
        EXPECT_EQ(cpus, c.cpus) << c.name;
        // Nothing above the mount's top is read.
        for (const std::string& p : asked) {
            EXPECT_TRUE(p.starts_with("/proc/self/") || p.starts_with("/sys/fs/cgroup") || p.starts_with("/cg/"))
                << c.name << ": " << p;
        }
    }
}

TEST(Machine, MemoryMaxGivesItsBytes) {
    struct Case {
        std::string text;
        std::optional<std::uint64_t> bytes;
    };
    const std::vector<Case> cases = {
        {"max\n", std::nullopt}, {"4294967296\n", 4294967296u}, {"0\n", 0u},
        {"", std::nullopt},       {"12k", std::nullopt},          {"-1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::memory_max_bytes(c.text), c.bytes) << c.text;
    // The memory limit of a cgroup whose parent allows less.
    const std::map<std::string, std::string> files = {
        {"/proc/self/cgroup", "0::/a/b\n"},
        {"/proc/self/mountinfo", "22 1 0:20 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
        {"/sys/fs/cgroup/a/b/memory.max", "max\n"},
        {"/sys/fs/cgroup/a/memory.max", "2147483648\n"},
        {"/sys/fs/cgroup/a/b/cpu.max", "200000 100000\n"},
    };
    const auto read = [&](const std::string& path) -> std::optional<std::string> {
        const auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    EXPECT_EQ(detail::smallest_cgroup_value(read, "memory.max", detail::memory_max_bytes), 2147483648u);
}

}  // namespace
}  // namespace velkaro
