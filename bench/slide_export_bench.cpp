// Slide-sized pictures exported by velkaro-render as a whole process: a 2 x 2 figure at 183 mm
// and 300 dpi of regions of a 100 000 x 80 000 scan (8 gigapixels), once as a pyramidal BigTIFF
// (SubIFDs of a quarter, a sixteenth and a sixty-fourth) and once as a whole-slide scan read
// through the slide library. The scan is written here tile by tile (blocks of 1024 px, each its
// own colour; tiles of one block share their bytes). Counters: the child's peak resident
// memory (the target is under 300 MiB) and its CPU time. Run with --benchmark_repetitions=5
// for medians.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_measure.h"
#include "support/tiled_tiff.h"

namespace {

namespace fs = std::filesystem;
using velkaro::testing::TiledPage;
using velkaro::testing::TiledTiffWriter;

constexpr std::uint32_t kWidth = 100000, kHeight = 80000;

fs::path work_dir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("velkaro_slide_bench_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

TiledPage level(int factor) {
    return velkaro::testing::block_level(kWidth / static_cast<std::uint32_t>(factor), kHeight / static_cast<std::uint32_t>(factor), factor);
}

// The pyramid as SubIFDs of one BigTIFF page, or as the pages of an Aperio-style scan.
std::string slide(bool scan) {
    const fs::path file = work_dir() / (scan ? "slide.svs" : "slide.tif");
    if (fs::exists(file)) return file.string();
    TiledTiffWriter w(file.string(), true);
    TiledPage full = level(1);
    full.pixels_per_cm = 1e4 / 0.25;
    if (scan) {
        full.description = "Aperio Image Library v12.0.5\r\n100000x80000 (256x256) RAW|AppMag = 40|MPP = 0.2500";
        w.add(full);
        for (const int f : {4, 16, 64}) {
            TiledPage l = level(f);
            l.description = "Aperio Image Library v12.0.5\r\nlevel";
            w.add(l);
        }
    } else {
        full.subifds = {level(4), level(16), level(64)};
        w.add(full);
    }
    w.close();
    return file.string();
}

std::string render_exe() {
    if (const char* env = std::getenv("VELKARO_RENDER")) return env;
    return (fs::canonical("/proc/self/exe").parent_path().parent_path() / "velkaro" / "cli" / "velkaro-render").string();
}

void BM_SlideRegionsAtPrintSize(benchmark::State& state, bool scan) {
    const std::string file = slide(scan);
    std::vector<std::string> args = {render_exe(), "--cols", "2", "--rows", "2", "--width", "183mm", "--dpi", "300",
                                     "--scale-bar", "--scale-bar-label", "500 \u00b5m", "-o",
                                     (work_dir() / "figure.png").string(),
                                     file + "@40000,30000,12000,9000", file + "@61000,52000,4000,4000",
                                     file + "@5000,5000,60000,45000", file};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    long peak_kb = 0;
    double cpu_ms = 0;
    for (auto _ : state) {
        const auto ru = velkaro::bench::run_child(argv);
        if (!ru) {
            state.SkipWithError("velkaro-render failed");
            return;
        }
        peak_kb = std::max(peak_kb, ru->ru_maxrss);
        cpu_ms = (ru->ru_utime.tv_sec + ru->ru_stime.tv_sec) * 1e3 + (ru->ru_utime.tv_usec + ru->ru_stime.tv_usec) / 1e3;
    }
    state.counters["peak_MiB"] = static_cast<double>(peak_kb) / 1024.0;
    state.counters["limit_MiB"] = 300;
    state.counters["child_cpu_ms"] = cpu_ms;
}
BENCHMARK_CAPTURE(BM_SlideRegionsAtPrintSize, pyramid_bigtiff, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_SlideRegionsAtPrintSize, whole_slide_scan, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::AddCustomContext("transparent_hugepage", velkaro::bench::huge_pages());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(work_dir(), ec);
    return 0;
}
