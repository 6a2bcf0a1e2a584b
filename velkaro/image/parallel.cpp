#include "velkaro/image/parallel.h"

#include <atomic>

#include "velkaro/image/machine.h"

namespace velkaro {
namespace {

// Non-zero while a test asks for a count of its own.
std::atomic<unsigned> g_forced_count{0};

}  // namespace

unsigned worker_count() {
    if (const unsigned forced = g_forced_count.load(std::memory_order_relaxed)) return forced;
    static const unsigned n = usable_cpus();
    return n;
}

ScopedWorkerCount::ScopedWorkerCount(unsigned n)
    : previous_(g_forced_count.exchange(std::max(1u, n), std::memory_order_relaxed)) {}

ScopedWorkerCount::~ScopedWorkerCount() { g_forced_count.store(previous_, std::memory_order_relaxed); }

}  // namespace velkaro
