// Export benchmarks: a 2 x 2 figure of four 12 MP photographs (4032 x 3024, made here) written
// as PNG, JPEG and TIFF, in process and as whole velkaro-render runs; and the PNG size against
// a plain single-stream encoder (adaptive filters, zlib level 6).
//
//   export_bench                      run the benchmarks
//   export_bench --make-inputs DIR    only write the four photographs DIR/photo1..4.jpg and
//                                     four micrographs DIR/micro1..4.png
//
// velkaro-render is looked up beside this build (../velkaro/cli/velkaro-render) unless the
// environment variable VELKARO_RENDER names it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_measure.h"
#include "velkaro/figure/compositor.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/image/atomic_file.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/parallel.h"

namespace {

namespace fs = std::filesystem;
using velkaro::Rgb;
using velkaro::RgbImage;

std::uint32_t mix(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x7feb352dU;
    h ^= h >> 15;
    h *= 0x846ca68bU;
    h ^= h >> 16;
    return h;
}

float lattice(int x, int y, std::uint32_t seed) {
    return static_cast<float>(mix(static_cast<std::uint32_t>(x) * 0x9E3779B1U ^
                                  static_cast<std::uint32_t>(y) * 0x85EBCA77U ^ seed) &
                              0xFFFF) /
           65535.0f;
}

float value_noise(float x, float y, std::uint32_t seed) {
    const int xi = static_cast<int>(std::floor(x));
    const int yi = static_cast<int>(std::floor(y));
    float fx = x - static_cast<float>(xi);
    float fy = y - static_cast<float>(yi);
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const float a = lattice(xi, yi, seed), b = lattice(xi + 1, yi, seed);
    const float c = lattice(xi, yi + 1, seed), d = lattice(xi + 1, yi + 1, seed);
    return a + (b - a) * fx + (c - a) * fy + (a - b - c + d) * fx * fy;
}

// A photograph-like picture: smooth colour fields, fine texture over several octaves and
// sensor noise, so that the encoders see the statistics of a camera picture.
RgbImage make_photo(std::uint32_t seed, int w = 4032, int h = 3024) {
    RgbImage img = RgbImage::uninitialized(w, h);
    velkaro::parallel_for(0, h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* row = img.row(y);
            for (int x = 0; x < w; ++x) {
                float f = 0, amp = 1, freq = 1 / 600.0f;
                for (int o = 0; o < 7; ++o) {
                    f += amp * value_noise(static_cast<float>(x) * freq, static_cast<float>(y) * freq,
                                           seed * 16 + static_cast<std::uint32_t>(o));
                    amp *= 0.55f;
                    freq *= 2.1f;
                }
                const float g = value_noise(static_cast<float>(x) / 900, static_cast<float>(y) / 900, seed + 99);
                const float v[3] = {90 + 72 * f + 60 * g,
                                    80 + 60 * f + 40 * std::sin(static_cast<float>(x) / 700 + static_cast<float>(seed)),
                                    70 + 54 * f + 50 * (1 - g)};
                for (int c = 0; c < 3; ++c) {
                    const std::uint32_t r = mix(static_cast<std::uint32_t>(y * w + x) * 3 + static_cast<std::uint32_t>(c) + seed * 0x1000193U);
                    // Sum of four uniform values: roughly normal noise, sigma about 3.
                    const float noise = (static_cast<float>((r & 0xFF) + ((r >> 8) & 0xFF) + ((r >> 16) & 0xFF) + (r >> 24)) - 510) / 48.0f;
                    row[3 * x + c] = static_cast<std::uint8_t>(std::clamp(v[c] + noise, 0.0f, 255.0f));
                }
            }
        }
    });
    return img;
}

// A fluorescence micrograph of 12 MP: dark background with shot noise, a faint uneven glow,
// and a few hundred bright cells of different sizes in two channels.
RgbImage make_micrograph(std::uint32_t seed, int w = 4032, int h = 3024) {
    struct Cell {
        float x, y, r, g, m;
    };
    std::vector<Cell> cells;
    for (std::uint32_t i = 0; i < 300; ++i) {
        const std::uint32_t a = mix(seed * 7919U + i * 2U), b = mix(seed * 104729U + i * 2U + 1U);
        cells.push_back({static_cast<float>(a % static_cast<std::uint32_t>(w)),
                         static_cast<float>(b % static_cast<std::uint32_t>(h)),
                         8.0f + static_cast<float>((a >> 16) % 40), static_cast<float>((b >> 12) % 2),
                         60.0f + static_cast<float>((b >> 20) % 150)});
    }
    // The cells that can reach each band of 64 rows.
    std::vector<std::vector<Cell>> near(static_cast<std::size_t>(h / 64 + 1));
    for (const Cell& c : cells) {
        const int b0 = std::max(0, static_cast<int>(c.y - 3 * c.r) / 64);
        const int b1 = std::min(h / 64, static_cast<int>(c.y + 3 * c.r) / 64);
        for (int b = b0; b <= b1; ++b) near[static_cast<std::size_t>(b)].push_back(c);
    }
    RgbImage img = RgbImage::uninitialized(w, h);
    velkaro::parallel_for(0, h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* row = img.row(y);
            for (int x = 0; x < w; ++x) {
                float green = 6 + 10 * value_noise(static_cast<float>(x) / 800, static_cast<float>(y) / 800, seed);
                float red = 4;
                for (const Cell& c : near[static_cast<std::size_t>(y / 64)]) {
                    const float dx = static_cast<float>(x) - c.x, dy = static_cast<float>(y) - c.y;
                    if (std::abs(dx) > 3 * c.r || std::abs(dy) > 3 * c.r) continue;
                    const float v = c.m * std::exp(-(dx * dx + dy * dy) / (2 * c.r * c.r)) *
                                    (0.8f + 0.4f * value_noise(static_cast<float>(x) / 5, static_cast<float>(y) / 5, seed + 5));
                    (c.g > 0 ? green : red) += v;
                }
                const std::uint32_t r = mix(static_cast<std::uint32_t>(y * w + x) + seed * 0x1000193U);
                // Shot noise: a few grey levels of spread, more where the signal is brighter.
                const float n1 = (static_cast<float>(r & 0xFF) - 127.5f) / 64.0f;
                const float n2 = (static_cast<float>((r >> 8) & 0xFF) - 127.5f) / 64.0f;
                row[3 * x] = static_cast<std::uint8_t>(std::clamp(red + n1 * std::sqrt(red), 0.0f, 255.0f));
                row[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(green + n2 * std::sqrt(green), 0.0f, 255.0f));
                row[3 * x + 2] = static_cast<std::uint8_t>(std::clamp(red * 0.5f + n1, 0.0f, 255.0f));
            }
        }
    });
    return img;
}

void make_inputs(const fs::path& dir) {
    fs::create_directories(dir);
    for (std::uint32_t i = 1; i <= 4; ++i) {
        const std::string p = (dir / ("micro" + std::to_string(i) + ".png")).string();
        if (fs::exists(p)) continue;
        velkaro::write_figure_file(make_micrograph(i), p);
    }
    for (std::uint32_t i = 1; i <= 4; ++i) {
        const std::string p = (dir / ("photo" + std::to_string(i) + ".jpg")).string();
        if (fs::exists(p)) continue;
        const auto bytes = velkaro::encode_jpeg(make_photo(i), 92);
        velkaro::write_file_atomically(p, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
}

const fs::path& work_dir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("velkaro_export_bench_" + std::to_string(::getpid()));
        make_inputs(d);
        return d;
    }();
    return dir;
}

std::vector<std::string> photo_paths() {
    std::vector<std::string> p;
    for (int i = 1; i <= 4; ++i) p.push_back((work_dir() / ("photo" + std::to_string(i) + ".jpg")).string());
    return p;
}

const RgbImage& photo_figure() {
    static const RgbImage fig = [] {
        velkaro::FigureRequest r;
        for (const auto& p : photo_paths()) r.contents.emplace_back(velkaro::decode_image(p));
        return velkaro::_compose_figure(std::move(r));
    }();
    return fig;
}

// Mostly flat: white space, lines, colour blocks, a gradient and one small photograph.
const RgbImage& flat_figure() {
    static const RgbImage fig = [] {
        velkaro::FigureRequest r;
        RgbImage blocks(4032, 4032, Rgb{255, 255, 255});
        for (int y = 0; y < 4032; ++y)
            for (int x = 0; x < 4032; ++x)
                if ((x / 500 + y / 500) % 3 == 0) blocks.set_pixel(x, y, Rgb{200, 30, 30});
        RgbImage gradient(4032, 2000);
        for (int y = 0; y < 2000; ++y)
            for (int x = 0; x < 4032; ++x)
                gradient.set_pixel(x, y, Rgb{static_cast<std::uint8_t>(x * 255 / 4031),
                                             static_cast<std::uint8_t>(y * 255 / 1999), 128});
        r.contents.emplace_back(std::move(blocks));
        r.contents.emplace_back(std::move(gradient));
        r.contents.emplace_back();
        r.contents.emplace_back(make_photo(7, 2016, 1512));
        return velkaro::_compose_figure(std::move(r));
    }();
    return fig;
}

std::uintmax_t write_and_size(const RgbImage& img, const std::string& name) {
    const std::string p = (work_dir() / name).string();
    velkaro::write_figure_file(img, p);
    return fs::file_size(p);
}

void encode(benchmark::State& state, const RgbImage& (*figure)(), const char* name) {
    const RgbImage& img = figure();
    std::uintmax_t size = 0;
    for (auto _ : state) size = write_and_size(img, name);
    state.counters["file_MB"] = static_cast<double>(size) / 1e6;
    state.counters["raw_MB_per_s"] = benchmark::Counter(static_cast<double>(img.byte_size()) / 1e6,
                                                        benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WritePng_Photos(benchmark::State& s) { encode(s, photo_figure, "bench.png"); }
void BM_WriteJpeg_Photos(benchmark::State& s) { encode(s, photo_figure, "bench.jpg"); }
void BM_WriteTiff_Photos(benchmark::State& s) { encode(s, photo_figure, "bench.tif"); }
void BM_WritePng_Flat(benchmark::State& s) { encode(s, flat_figure, "flat.png"); }
void BM_WriteTiff_Flat(benchmark::State& s) { encode(s, flat_figure, "flat.tif"); }
BENCHMARK(BM_WritePng_Photos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WriteJpeg_Photos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WriteTiff_Photos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WritePng_Flat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WriteTiff_Flat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The size yardstick: every row filtered with the filter of smallest absolute sum, the whole
// image deflated as one stream at level 6. Reports our file size over this one.
std::uint64_t reference_png_data_size(const RgbImage& img) {
    const std::size_t stride = img.stride();
    std::vector<std::uint8_t> filtered((stride + 1) * static_cast<std::size_t>(img.height()));
    std::vector<std::uint8_t> zero(stride, 0), tmp(stride);
    for (int y = 0; y < img.height(); ++y) {
        const std::uint8_t* cur = img.row(y);
        const std::uint8_t* up = y > 0 ? img.row(y - 1) : zero.data();
        std::uint8_t* out = &filtered[(stride + 1) * static_cast<std::size_t>(y)];
        std::uint64_t best = UINT64_MAX;
        for (int t = 0; t < 5; ++t) {
            std::uint64_t sum = 0;
            for (std::size_t i = 0; i < stride; ++i) {
                const int a = i >= 3 ? cur[i - 3] : 0, b = up[i], c = i >= 3 ? up[i - 3] : 0;
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                const int pred = t == 0 ? 0 : t == 1 ? a : t == 2 ? b : t == 3 ? (a + b) / 2
                                 : (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                tmp[i] = static_cast<std::uint8_t>(cur[i] - pred);
                sum += static_cast<std::uint64_t>(std::abs(static_cast<int>(static_cast<std::int8_t>(tmp[i]))));
            }
            if (sum < best) {
                best = sum;
                out[0] = static_cast<std::uint8_t>(t);
                std::copy(tmp.begin(), tmp.end(), out + 1);
            }
        }
    }
    uLongf len = compressBound(static_cast<uLong>(filtered.size()));
    std::vector<std::uint8_t> z(len);
    compress2(z.data(), &len, filtered.data(), static_cast<uLong>(filtered.size()), 6);
    return len;
}

void size_against_reference(benchmark::State& state, const RgbImage& (*figure)(), const char* name) {
    const RgbImage& img = figure();
    std::uint64_t ref = 0;
    for (auto _ : state) ref = reference_png_data_size(img);
    const double ours = static_cast<double>(write_and_size(img, name));
    state.counters["reference_MB"] = static_cast<double>(ref) / 1e6;
    state.counters["ours_MB"] = ours / 1e6;
    state.counters["ours_over_reference"] = ours / static_cast<double>(ref);
}

void BM_PngSizeVsLevel6_Photos(benchmark::State& s) { size_against_reference(s, photo_figure, "bench.png"); }
void BM_PngSizeVsLevel6_Flat(benchmark::State& s) { size_against_reference(s, flat_figure, "flat.png"); }
BENCHMARK(BM_PngSizeVsLevel6_Photos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PngSizeVsLevel6_Flat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

std::string render_exe() {
    if (const char* env = std::getenv("VELKARO_RENDER")) return env;
    return (fs::canonical("/proc/self/exe").parent_path().parent_path() / "velkaro" / "cli" / "velkaro-render")
        .string();
}

// velkaro-render as a whole process: decode, compose, encode, write. Reports the child's
// peak resident memory against the budget of figure + decoded inputs + 25 %.
void BM_RenderProcess(benchmark::State& state, const char* suffix) {
    const std::string exe = render_exe();
    const std::vector<std::string> photos = photo_paths();
    std::vector<std::string> args = {exe, "-o", (work_dir() / (std::string("render") + suffix)).string()};
    args.insert(args.end(), photos.begin(), photos.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    long peak_kb = 0;
    for (auto _ : state) {
        const auto ru = velkaro::bench::run_child(argv);
        if (!ru) {
            state.SkipWithError("velkaro-render failed");
            return;
        }
        peak_kb = std::max(peak_kb, ru->ru_maxrss);
    }
    const double figure_mb = 8064.0 * 8064 * 3 / 1e6, inputs_mb = 4 * 4032.0 * 3024 * 3 / 1e6;
    state.counters["peak_MB"] = static_cast<double>(peak_kb) * 1024 / 1e6;
    state.counters["budget_MB"] = (figure_mb + inputs_mb) * 1.25;
}
BENCHMARK_CAPTURE(BM_RenderProcess, png, ".png")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_RenderProcess, jpeg, ".jpg")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_RenderProcess, tiff, ".tif")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

std::string huge_pages() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string s;
    std::getline(in, s);
    return s.empty() ? "unknown" : s;
}

}  // namespace

int main(int argc, char** argv) {
    velkaro::codec_init(argv[0]);
    if (argc == 3 && std::string(argv[1]) == "--make-inputs") {
        make_inputs(argv[2]);
        return 0;
    }
    benchmark::AddCustomContext("transparent_hugepage", huge_pages());
    benchmark::AddCustomContext("workers", std::to_string(velkaro::worker_count()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / ("velkaro_export_bench_" + std::to_string(::getpid())), ec);
    return 0;
}
