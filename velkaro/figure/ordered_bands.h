// Encodes independent bands of an image on several cores and hands the results to the calling
// thread strictly in band order, so they can be streamed to a file as soon as they are ready.
// The bands in flight (being made, made and waiting, being written) are bounded by memory, not
// only by the cores: what a writer holds is the same at most on every machine.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "velkaro/image/parallel.h"

namespace velkaro::detail {

// Bytes that the bands in flight of one writer hold at most, the workers' own buffers
// included (unless a single band needs more): more cores make more bands at once only within
// it, so the memory an export needs is the same on every machine.
inline constexpr std::uint64_t kBandsInFlightBytes = std::uint64_t{80} << 20;
// Bytes of figure rows that the bands in flight cover at most (unless a single band covers
// more): the rows of the pictures read as the bands go are held for those bands.
inline constexpr std::uint64_t kRowsInFlightBytes = std::uint64_t{32} << 20;

struct BandFlight {
    unsigned threads = 1;  // bands made at once
    int window = 1;        // bands in flight at most
};

// For bands that each hold at most band_bytes from the moment a worker takes one until it is
// written (its rows, the worker's buffers and its result) and cover raw_bytes of rows: as many
// as both bounds allow, made on at most worker_count() threads, with at most two bands a
// thread in flight beside the one being written.
inline BandFlight band_flight(std::uint64_t band_bytes, std::uint64_t raw_bytes) {
    const std::uint64_t fit = std::max<std::uint64_t>(
        1, std::min(kBandsInFlightBytes / std::max<std::uint64_t>(1, band_bytes),
                    kRowsInFlightBytes / std::max<std::uint64_t>(1, raw_bytes)));
    BandFlight f;
    f.threads = static_cast<unsigned>(std::min<std::uint64_t>(worker_count(), fit));
    f.window = static_cast<int>(std::min<std::uint64_t>(fit, 2 * std::uint64_t{f.threads} + 1));
    return f;
}

template <class Result>
void run_ordered_bands(int count, BandFlight flight, const std::function<Result(int)>& encode,
                       const std::function<void(int, Result&)>& consume) {
    if (count <= 0) return;
    const unsigned threads = std::max(1u, std::min<unsigned>(flight.threads, static_cast<unsigned>(count)));
    const int window = std::max(flight.window, static_cast<int>(threads));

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
