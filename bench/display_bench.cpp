// Microscope data: decoding a 12 MP 16-bit camera plane (4000 x 3000, values of a 12-bit
// camera), its histogram, the automatic window and the mapping to RGB. What the mapping adds
// to the decode is BM_DecodeImage16 / BM_ReadPlaneAlone16 - 1: decode_image does everything
// (read, histogram counted on the second core as the rows arrive, window, map), the other
// reads the samples alone. BM_ReadPlane16 is the read with its histogram.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "support/stack_tiff.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/display.h"

namespace {

using namespace velkaro;

constexpr int kW = 4000, kH = 3000;

using bench::CpuCounter;

std::string g_plain, g_lzw;

// The camera file, uncompressed as cameras write it, and an LZW copy made by the vips tool.
const std::string& camera_tiff(bool lzw) {
    static const bool made = [] {
        codec_init("display_bench");
        testing::StackTiff t;
        t.pages.push_back(testing::page_of_values(kW, kH, testing::Samples::u16, testing::nuclei_values(kW, kH, 17)));
        const std::string stem = "/tmp/velkaro_display_bench_" + std::to_string(getpid());
        g_plain = stem + ".tif";
        g_lzw = stem + "_lzw.tif";
        testing::write_file(g_plain, testing::write_stack_tiff(t));
        const std::string cmd = "vips copy '" + g_plain + "' '" + g_lzw + "[compression=lzw,predictor=horizontal]' 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) g_lzw.clear();
        return true;
    }();
    (void)made;
    return lzw ? g_lzw : g_plain;
}

const PlaneSet& planes() {
    static const PlaneSet p = [] {
        const std::string& path = camera_tiff(false);
        return read_planes(path, read_image_info(path), 0, 0);
    }();
    return p;
}

void BM_ReadPlane16(benchmark::State& state) {
    const std::string& path = camera_tiff(state.range(0) != 0);
    if (path.empty()) {
        state.SkipWithError("the vips tool is missing");
        return;
    }
    const ImageInfo info = read_image_info(path);
    CpuCounter cpu(state);
    for (auto _ : state) {
        PlaneSet p = read_planes(path, info, 0, 0);
        benchmark::DoNotOptimize(p.channels[0].data());
    }
}
BENCHMARK(BM_ReadPlane16)->ArgName("lzw")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadPlaneAlone16(benchmark::State& state) {
    const std::string& path = camera_tiff(state.range(0) != 0);
    if (path.empty()) {
        state.SkipWithError("the vips tool is missing");
        return;
    }
    const ImageInfo info = read_image_info(path);
    set_plane_counting_for_benchmarks(false);
    CpuCounter cpu(state);
    for (auto _ : state) {
        PlaneSet p = read_planes(path, info, 0, 0);
        benchmark::DoNotOptimize(p.channels[0].data());
    }
    set_plane_counting_for_benchmarks(true);
}
BENCHMARK(BM_ReadPlaneAlone16)->ArgName("lzw")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Histogram16(benchmark::State& state) {
    const SamplePlane& p = planes().channels[0];
    CpuCounter cpu(state);
    for (auto _ : state) {
        Histogram h = histogram_of(p);
        benchmark::DoNotOptimize(h.counts.data());
    }
}
BENCHMARK(BM_Histogram16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AutomaticWindow16(benchmark::State& state) {
    const Histogram& h = planes().histograms[0];
    for (auto _ : state) benchmark::DoNotOptimize(automatic_window(h));
}
BENCHMARK(BM_AutomaticWindow16)->Unit(benchmark::kMicrosecond);

// One channel through Grays, or (arg 2) the same plane twice as a green and magenta merge.
void BM_Map16(benchmark::State& state) {
    const PlaneSet& p = planes();
    DisplaySettings s = default_display(1, 1, SampleType::u16);
    resolve_windows(s, p.histograms, false);
    std::vector<SamplePlane> channels = {p.channels[0]};
    if (state.range(0) == 2) {
        channels.push_back(p.channels[0]);
        s.channels.push_back(s.channels[0]);
        s.channels[0].lut = NamedLut::green;
        s.channels[1].lut = NamedLut::magenta;
        s.channels[1].gamma = 0.7;
    }
    CpuCounter cpu(state);
    for (auto _ : state) {
        RgbImage out = map_planes(channels, s);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Map16)->ArgName("channels")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Everything decode_image does for the file: decode, histogram, window, map.
void BM_DecodeImage16(benchmark::State& state) {
    const std::string& path = camera_tiff(state.range(0) != 0);
    if (path.empty()) {
        state.SkipWithError("the vips tool is missing");
        return;
    }
    CpuCounter cpu(state);
    for (auto _ : state) {
        RgbImage img = decode_image(path);
        benchmark::DoNotOptimize(img.data());
    }
}
BENCHMARK(BM_DecodeImage16)->ArgName("lzw")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Cleanup {
    ~Cleanup() {
        if (!g_plain.empty()) ::unlink(g_plain.c_str());
        if (!g_lzw.empty()) ::unlink(g_lzw.c_str());
    }
} g_cleanup;

}  // namespace

BENCHMARK_MAIN();
