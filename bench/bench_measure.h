// What the window benchmarks share: camera-like photographs made here, and the process's own
// memory and CPU time.
#pragma once

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "velkaro/image/rgb_image.h"

namespace velkaro::bench {

// A 12 MP camera-like photograph (4032 x 3024): smooth light, edges and a little sensor noise.
inline RgbImage photo(unsigned seed) {
    RgbImage img = RgbImage::uninitialized(4032, 3024);
    std::mt19937 rng(seed);
    for (int y = 0; y < img.height(); ++y) {
        std::uint8_t* row = img.row(y);
        for (int x = 0; x < img.width(); ++x) {
            const int n = static_cast<int>(rng() % 9) - 4;
            const int edge = ((x / 300 + y / 250 + static_cast<int>(seed)) % 3) * 40;
            row[3 * x] = static_cast<std::uint8_t>(std::clamp(x / 20 + edge + n, 0, 255));
            row[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(y / 14 + n, 0, 255));
            row[3 * x + 2] = static_cast<std::uint8_t>(std::clamp(120 + edge / 2 - x / 40 + n, 0, 255));
        }
    }
    return img;
}

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), -1 when absent.
inline long status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(in, line)) {
        if (line.compare(0, n, key) == 0) return std::stol(line.substr(n + 1));
    }
    return -1;
}

// Peak resident memory from now on: the kernel's high-water mark, reset, after the heap has
// given back what the set-up freed (so the measured step cannot hide in it).
inline void reset_peak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// CPU time of the whole process (all threads), in ms: on a busy shared machine wall time says
// more about the neighbours than about this code.
inline double process_cpu_ms() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

// Runs a program (argv[0] its path, null-terminated) as a child with its standard output
// discarded and waits for it; its resource use, or none when it did not exit with 0.
inline std::optional<rusage> run_child(std::vector<char*> argv) {
    if (argv.empty() || argv.back() != nullptr) argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return ru;
}

// The transparent huge page mode, as the kernel prints it.
inline std::string huge_pages() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string s;
    std::getline(in, s);
    return s;
}

}  // namespace velkaro::bench
