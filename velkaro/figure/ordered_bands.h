// Encodes independent bands of an image on all cores and hands the results to the calling
// thread strictly in band order, so they can be streamed to a file as soon as they are ready.
// At most `window` bands are encoded ahead of the writer, which bounds the memory held.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace velkaro::detail {

template <class Result>
void run_ordered_bands(int count, unsigned threads, int window,
                       const std::function<Result(int)>& encode,
                       const std::function<void(int, Result&)>& consume) {
    if (count <= 0) return;
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(count)));
    window = std::max(window, static_cast<int>(threads));

    std::mutex mu;
    std::condition_variable cv;
    std::map<int, Result> done;
    int next = 0;      // next band to hand to a worker
    int consumed = 0;  // bands already passed to consume
    bool stop = false;
    std::exception_ptr failure;

    auto worker = [&] {
        for (;;) {
            int band;
            {
                std::unique_lock lock(mu);
                cv.wait(lock, [&] { return stop || next >= count || next < consumed + window; });
                if (stop || next >= count) return;
                band = next++;
            }
            try {
                Result r = encode(band);
                std::lock_guard lock(mu);
                done.emplace(band, std::move(r));
            } catch (...) {
                std::lock_guard lock(mu);
                if (!failure) failure = std::current_exception();
                stop = true;
            }
            cv.notify_all();
        }
    };

    std::vector<std::jthread> pool;
    pool.reserve(threads);
    try {
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
    } catch (...) {
        {
            std::lock_guard lock(mu);
            stop = true;
        }
        cv.notify_all();
        pool.clear();
        throw;
    }

    auto finish = [&] {
        {
            std::lock_guard lock(mu);
            stop = true;
        }
        cv.notify_all();
        pool.clear();  // joins
    };

    try {
        for (int band = 0; band < count; ++band) {
            Result r;
            {
                std::unique_lock lock(mu);
                cv.wait(lock, [&] { return stop || done.count(band) != 0; });
                if (failure) break;
                auto it = done.find(band);
                r = std::move(it->second);
                done.erase(it);
            }
            consume(band, r);
            {
                std::lock_guard lock(mu);
                consumed = band + 1;
            }
            cv.notify_all();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace velkaro::detail
