#include "velkaro/image/parallel.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

namespace velkaro {
namespace {

TEST(WorkerCount, AScopedCountHoldsWhileItLivesAndIsUndoneAfter) {
    const unsigned counted = worker_count();
    EXPECT_GE(counted, 1u);
    {
        const ScopedWorkerCount one(1);
        EXPECT_EQ(worker_count(), 1u);
        {
            const ScopedWorkerCount many(7);
            EXPECT_EQ(worker_count(), 7u);
            // Every thread sees it.
            unsigned seen = 0;
            std::thread([&] { seen = worker_count(); }).join();
            EXPECT_EQ(seen, 7u);
        }
        EXPECT_EQ(worker_count(), 1u);
        const ScopedWorkerCount none(0);
        EXPECT_EQ(worker_count(), 1u);
    }
    EXPECT_EQ(worker_count(), counted);
}

TEST(WorkerCount, ParallelForCoversTheRangeOnceOnAsManyThreadsAsWorkers) {
    for (const unsigned workers : {1u, 2u, 5u}) {
        const ScopedWorkerCount scoped(workers);
        std::mutex mu;
        std::multiset<int> seen;
        std::set<std::thread::id> threads;
        parallel_for(3, 203, [&](int b, int e) {
            std::lock_guard lock(mu);
            threads.insert(std::this_thread::get_id());
            for (int i = b; i < e; ++i) seen.insert(i);
        }, 4);
        EXPECT_EQ(seen.size(), 200u) << workers;
        for (int i = 3; i < 203; ++i) EXPECT_EQ(seen.count(i), 1u) << i;
        EXPECT_EQ(threads.size(), workers);
        if (workers == 1) {
            EXPECT_EQ(*threads.begin(), std::this_thread::get_id());
        }
    }
}

}  // namespace
}  // namespace velkaro
