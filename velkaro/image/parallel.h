// A minimal parallel loop over an index range on all cores, for the pixel kernels.
#pragma once

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

namespace velkaro {

inline unsigned worker_count() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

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
