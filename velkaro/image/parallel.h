// A minimal parallel loop over an index range on the CPUs this process may use, for the pixel
// kernels. How work is split never changes a result: only how fast it comes.
#pragma once

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

namespace velkaro {

// The CPUs this process may use (see usable_cpus), counted once.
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
