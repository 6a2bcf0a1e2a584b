// Lanczos-3 resampling at the sizes the program meets: preview and export of a 12 MP photo,
// enlarging a small image to a large cell, and a small panel filling a 400 px cell.
#include <benchmark/benchmark.h>

#include <random>

#include "velkaro/image/resample.h"

namespace {

velkaro::RgbImage noise_image(int w, int h) {
    velkaro::RgbImage img = velkaro::RgbImage::uninitialized(w, h);
    std::mt19937 rng(42);
    for (std::size_t i = 0; i < img.byte_size(); ++i) img.data()[i] = static_cast<std::uint8_t>(rng());
    return img;
}

void BM_Resample(benchmark::State& state) {
    const int in_w = static_cast<int>(state.range(0)), in_h = static_cast<int>(state.range(1));
    const int out_w = static_cast<int>(state.range(2)), out_h = static_cast<int>(state.range(3));
    const velkaro::RgbImage src = noise_image(in_w, in_h);
    for (auto _ : state) {
        velkaro::RgbImage out = velkaro::resample_lanczos(src, out_w, out_h);
        benchmark::DoNotOptimize(out.data());
    }
    // Megapixels of input plus output per second.
    const double px = static_cast<double>(in_w) * in_h + static_cast<double>(out_w) * out_h;
    state.counters["Mpx/s"] = benchmark::Counter(px / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_Resample)
    ->Args({4032, 3024, 250, 187})
    ->Args({4032, 3024, 1209, 907})
    ->Args({1000, 500, 4032, 2016})
    ->Args({97, 50, 399, 206})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
