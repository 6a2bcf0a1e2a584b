// Figure composition at the sizes the program meets: four 12 MP photos (8064 x 8064 canvas,
// nothing resampled), small panels enlarged into a large cell, and a full 12 x 12 grid of
// small images. Content copies are made outside the timed region.
#include <benchmark/benchmark.h>

#include <random>

#include "velkaro/figure/compositor.h"

namespace {

velkaro::RgbImage noise_image(int w, int h, unsigned seed) {
    velkaro::RgbImage img = velkaro::RgbImage::uninitialized(w, h);
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < img.byte_size(); ++i) img.data()[i] = static_cast<std::uint8_t>(rng());
    return img;
}

velkaro::FigureRequest annotated(int cols, int rows) {
    velkaro::FigureRequest r;
    r.cols = cols;
    r.rows = rows;
    r.labels_shown = true;
    r.label_corner = "br";
    r.scale_bar_shown = true;
    r.scale_bar_length_text = "500";
    r.scale_bar_height_text = "40";
    return r;
}

void run(benchmark::State& state, const velkaro::FigureRequest& prototype) {
    double pixels = 0;
    for (auto _ : state) {
        state.PauseTiming();
        velkaro::FigureRequest r = prototype;
        state.ResumeTiming();
        velkaro::RgbImage fig = velkaro::_compose_figure(std::move(r));
        benchmark::DoNotOptimize(fig.data());
        pixels = static_cast<double>(fig.width()) * fig.height();
        state.PauseTiming();
        fig = velkaro::RgbImage();  // freeing the canvas is not composition
        state.ResumeTiming();
    }
    state.counters["figure_Mpx"] = pixels / 1e6;
}

void BM_Compose_FourPhotos(benchmark::State& state) {
    velkaro::FigureRequest r = annotated(2, 2);
    for (unsigned k = 0; k < 4; ++k) r.contents.emplace_back(noise_image(4032, 3024, k));
    run(state, r);
}

void BM_Compose_PhotoAndEnlargedPanels(benchmark::State& state) {
    velkaro::FigureRequest r = annotated(2, 2);
    r.contents.emplace_back(noise_image(4032, 3024, 1));
    for (unsigned k = 0; k < 3; ++k) r.contents.emplace_back(noise_image(1000, 750, 2 + k));
    run(state, r);
}

void BM_Compose_FullGridOfSmallImages(benchmark::State& state) {
    velkaro::FigureRequest r = annotated(12, 12);
    for (unsigned k = 0; k < 144; ++k) r.contents.emplace_back(noise_image(300, 200, k));
    run(state, r);
}

BENCHMARK(BM_Compose_FourPhotos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Compose_PhotoAndEnlargedPanels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Compose_FullGridOfSmallImages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
