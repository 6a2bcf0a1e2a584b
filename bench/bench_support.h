// What several benchmark programs share: the process's CPU time as a counter, and the main of
// the programs that need a QApplication.
#pragma once

#include <sys/resource.h>

#include <algorithm>

#include <benchmark/benchmark.h>

namespace velkaro::bench {

// CPU time of the whole process (all threads), in ms: on a busy shared machine wall time says
// more about the neighbours than about this code.
inline double process_cpu_ms() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

// Reports process_cpu_ms per iteration of the benchmark it lives in.
struct CpuCounter {
    explicit CpuCounter(benchmark::State& st) : st_(st), start_(process_cpu_ms()) {}
    ~CpuCounter() {
        st_.counters["process_cpu_ms"] =
            (process_cpu_ms() - start_) / static_cast<double>(std::max<benchmark::IterationCount>(1, st_.iterations()));
    }
    CpuCounter(const CpuCounter&) = delete;
    CpuCounter& operator=(const CpuCounter&) = delete;
    benchmark::State& st_;
    double start_;
};

}  // namespace velkaro::bench
