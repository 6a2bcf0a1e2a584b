// The figure preview of a 6 x 6 grid of 12 MP JPEG photographs (4032 x 3024, four made and
// decoded here, each shown by nine panels as the window holds them: decoded, shared), drawn to
// fit the preview window (640 px) and its largest size (2048 px). Counters: the peak memory the
// preview adds to the pictures already held (MiB), and whether huge pages were on.
//
// Targets: 300 MB and 2 s for this grid. The same figure composed whole at its natural size
// (24192 x 18144 px) and then scaled took 6.9 GB and 20 to 38 s.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "velkaro/figure/figure_preview.h"
#include "velkaro/image/atomic_file.h"
#include "bench_measure.h"
#include "velkaro/image/codec.h"

namespace {

namespace fs = std::filesystem;
using namespace velkaro::bench;
using velkaro::RgbImage;

struct Grid {
    Grid() {
        const fs::path dir = fs::temp_directory_path() / ("velkaro_preview_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::shared_ptr<const RgbImage> decoded[4];
        for (unsigned k = 0; k < 4; ++k) {
            const std::string path = (dir / ("photo" + std::to_string(k) + ".jpg")).string();
            const auto bytes = velkaro::encode_jpeg(photo(k), 92);
            velkaro::write_file_atomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            decoded[k] = std::make_shared<const RgbImage>(velkaro::decode_image(path));
        }
        fs::remove_all(dir);
        for (int i = 0; i < 36; ++i) {
            const auto& img = decoded[i % 4];
            regions.push_back(velkaro::PanelRegion{img, 0, 0, img->width(), img->height()});
        }
        settings.cols = 6;
        settings.rows = 6;
        settings.scale_bar_shown = true;
        settings.scale_bar_length_text = "500";
    }
    velkaro::FigureRequest settings;
    std::vector<std::optional<velkaro::PanelRegion>> regions;
};

Grid& grid() {
    static Grid g;
    return g;
}

void BM_FigurePreview6x6Photos(benchmark::State& st) {
    Grid& g = grid();
    const int edge = static_cast<int>(st.range(0));
    reset_peak();
    const long held_kib = status_kib("VmRSS:");
    long long figure_w = 0;
    const double cpu0 = process_cpu_ms();
    for (auto _ : st) {
        const velkaro::FigurePreview p = velkaro::compose_figure_preview(g.settings, g.regions, edge, edge);
        benchmark::DoNotOptimize(p.image.data());
        figure_w = p.width;
    }
    st.counters["peak_extra_MiB"] = static_cast<double>(status_kib("VmHWM:") - held_kib) / 1024.0;
    st.counters["held_MiB"] = static_cast<double>(held_kib) / 1024.0;
    st.counters["figure_w"] = static_cast<double>(figure_w);
    st.counters["process_cpu_ms"] = (process_cpu_ms() - cpu0) / static_cast<double>(st.iterations());
}
BENCHMARK(BM_FigurePreview6x6Photos)->Arg(640)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    velkaro::codec_init(argc > 0 ? argv[0] : nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("transparent_hugepage", huge_pages());
    grid();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
