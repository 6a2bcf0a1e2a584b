// Whether parallel_for's threads, started and joined on every call, cost enough to want a pool
// that lives for the program. BM_StartJoin is one call that does nothing on W workers (all of
// its time is starting and joining), BM_Pool the same on a minimal pool of W - 1 waiting
// threads; their difference is what a pool could save per call. Beside them the calls that
// matter most often: a preview's display mapping (1024 x 1024, 16-bit, what every move of a
// display slider maps) and a panel's resample to a preview cell.
//   parallel_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "support/stack_tiff.h"
#include "velkaro/image/display.h"
#include "velkaro/image/parallel.h"
#include "velkaro/image/resample.h"
#include "velkaro/image/sample_plane.h"

namespace {

using namespace velkaro;

// A pool of threads - 1 workers that wait between calls; run() hands out chunks and waits
// for them, the calling thread taking one, as parallel_for does.
class Pool {
public:
    explicit Pool(int threads) {
        for (int t = 1; t < threads; ++t) workers_.emplace_back([this, t] { work(t); });
        size_ = threads;
    }
    ~Pool() {
        {
            std::lock_guard lock(mu_);
            quit_ = true;
        }
        wake_.notify_all();
    }
    void run(int begin, int end, const std::function<void(int, int)>& fn) {
        const int chunk = (end - begin + size_ - 1) / size_;
        {
            std::lock_guard lock(mu_);
            fn_ = &fn;
            begin_ = begin;
            end_ = end;
            chunk_ = chunk;
            left_ = size_ - 1;
            ++generation_;
        }
        wake_.notify_all();
        fn(begin, std::min(end, begin + chunk));
        std::unique_lock lock(mu_);
        done_.wait(lock, [&] { return left_ == 0; });
    }

private:
    void work(int t) {
        long seen = 0;
        for (;;) {
            std::unique_lock lock(mu_);
            wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
            if (quit_) return;
            seen = generation_;
            const int b = begin_ + t * chunk_;
            const int e = std::min(end_, b + chunk_);
            const auto* fn = fn_;
            lock.unlock();
            if (b < e) (*fn)(b, e);
            lock.lock();
            if (--left_ == 0) done_.notify_one();
        }
    }

    std::mutex mu_;
    std::condition_variable wake_, done_;
    const std::function<void(int, int)>* fn_ = nullptr;
    int begin_ = 0, end_ = 0, chunk_ = 0, left_ = 0, size_ = 1;
    long generation_ = 0;
    bool quit_ = false;
    std::vector<std::jthread> workers_;
};

void BM_StartJoin(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    const ScopedWorkerCount workers(static_cast<unsigned>(w));
    std::atomic<int> sink{0};
    const std::function<void(int, int)> fn = [&](int b, int e) { sink += e - b; };
    for (auto _ : state) parallel_for(0, w, fn, 1);
    benchmark::DoNotOptimize(sink.load());
}
BENCHMARK(BM_StartJoin)->Arg(2)->Arg(4)->Arg(15)->UseRealTime();

void BM_Pool(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0));
    Pool pool(w);
    std::atomic<int> sink{0};
    const std::function<void(int, int)> fn = [&](int b, int e) { sink += e - b; };
    for (auto _ : state) pool.run(0, w, fn);
    benchmark::DoNotOptimize(sink.load());
}
BENCHMARK(BM_Pool)->Arg(2)->Arg(4)->Arg(15)->UseRealTime();

void BM_MapPreview(benchmark::State& state) {
    const ScopedWorkerCount workers(static_cast<unsigned>(state.range(0)));
    static const SamplePlane plane = [] {
        const testing::TiffPageData page = testing::page_of_values(
            1024, 1024, testing::Samples::u16, testing::nuclei_values(1024, 1024, 5));
        SamplePlane p(1024, 1024, SampleType::u16);
        for (int y = 0; y < 1024; ++y) {
            std::memcpy(p.row<std::uint16_t>(y), page.bytes.data() + static_cast<std::size_t>(y) * 2048, 2048);
        }
        return p;
    }();
    DisplaySettings d = default_display(1, 1, SampleType::u16, {});
    d.channels[0].window = DisplayWindow{150, 3000};
    const std::vector<SamplePlane> planes = {plane};
    for (auto _ : state) benchmark::DoNotOptimize(map_planes(planes, d));
}
BENCHMARK(BM_MapPreview)->Arg(2)->Arg(4)->Arg(15)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ResampleToCell(benchmark::State& state) {
    const ScopedWorkerCount workers(static_cast<unsigned>(state.range(0)));
    RgbImage src(1200, 900);
    for (int y = 0; y < 900; ++y)
        for (int x = 0; x < 1200; ++x) src.set_pixel(x, y, Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7});
    for (auto _ : state) benchmark::DoNotOptimize(resample_lanczos(src, 400, 300));
}
BENCHMARK(BM_ResampleToCell)->Arg(2)->Arg(4)->Arg(15)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
