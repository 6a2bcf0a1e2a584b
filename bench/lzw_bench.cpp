// The TIFF LZW encoder alone, on one core, on strips as a figure of photographs gives them:
// predictor differences of camera-like pixels (smooth shading with sensor noise), and of a
// white background (255 255 255, then zeros). Reports input megabytes per second.
//
//   lzw_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "velkaro/figure/figure_writers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 8064;  // a 2 x 2 figure of 12 MP photographs
constexpr int kRows = 21;     // the rows of a 512 KiB strip at that width

// Rows of predictor differences: camera-like pixels, or white.
Bytes strip(bool white, unsigned seed) {
    const std::size_t stride = std::size_t{kWidth} * 3;
    Bytes pixels(stride * kRows, 255);
    if (!white) {
        std::mt19937 rng(seed);
        std::normal_distribution<double> grain(0.0, 3.0);
        for (int y = 0; y < kRows; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const double base = 110 + 70 * std::sin(x * 0.004 + seed) * std::cos((y + seed) * 0.003);
                for (int c = 0; c < 3; ++c) {
                    const double v = base * (1.1 - 0.2 * c) + grain(rng);
                    pixels[y * stride + 3 * static_cast<std::size_t>(x) + c] =
                        static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
                }
            }
        }
    }
    Bytes diff(pixels.size());
    for (int y = 0; y < kRows; ++y) {
        const std::uint8_t* o = pixels.data() + y * stride;
        std::uint8_t* r = diff.data() + y * stride;
        for (std::size_t i = 0; i < stride; ++i) r[i] = static_cast<std::uint8_t>(i < 3 ? o[i] : o[i] - o[i - 3]);
    }
    return diff;
}

void encode(benchmark::State& state, bool white) {
    const std::vector<Bytes> strips = {strip(white, 1), strip(white, 2), strip(white, 3)};
    Bytes out;
    std::size_t k = 0;
    for (auto _ : state) {
        const Bytes& in = strips[k++ % strips.size()];
        out.clear();
        velkaro::lzw_encode_tiff(in.data(), in.size(), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(strips[0].size()));
}

void BM_LzwPhotoStrip(benchmark::State& state) { encode(state, false); }
void BM_LzwWhiteStrip(benchmark::State& state) { encode(state, true); }
BENCHMARK(BM_LzwPhotoStrip)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_LzwWhiteStrip)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
