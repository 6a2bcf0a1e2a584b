// Decoding a 12 MP camera-sized JPEG into an RgbImage, and encoding one at quality 95.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <fstream>
#include <string>

#include "support/stack_tiff.h"
#include "velkaro/figure/figure_writers.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/row_reader.h"

namespace {

// Smooth gradients with some texture: compresses like a photograph rather than like noise.
velkaro::RgbImage photo_like(int w, int h) {
    velkaro::RgbImage img = velkaro::RgbImage::uninitialized(w, h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* p = img.row(y);
        for (int x = 0; x < w; ++x) {
            p[3 * x] = static_cast<std::uint8_t>((x * 255) / w);
            p[3 * x + 1] = static_cast<std::uint8_t>((y * 255) / h);
            p[3 * x + 2] = static_cast<std::uint8_t>(((x ^ y) & 31) * 4 + 64);
        }
    }
    return img;
}

bool g_wrote_jpeg = false;
bool g_wrote_tiff = false;

const std::string& jpeg_path() {
    static const std::string path = [] {
        g_wrote_jpeg = true;
        velkaro::codec_init("decode_bench");
        const std::vector<std::uint8_t> bytes = velkaro::encode_jpeg(photo_like(4032, 3024), 92);
        const std::string p = "/tmp/velkaro_decode_bench_" + std::to_string(getpid()) + ".jpg";
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p;
    }();
    return path;
}

void BM_DecodeJpeg12MP(benchmark::State& state) {
    const std::string& path = jpeg_path();
    for (auto _ : state) {
        velkaro::RgbImage img = velkaro::decode_image(path);
        benchmark::DoNotOptimize(img.data());
    }
    state.counters["Mpx/s"] = benchmark::Counter(4032.0 * 3024.0 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodeJpeg12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same JPEG read row by row, as a streamed export reads its pictures (decoded straight into
// the caller's rows). VELKARO_BENCH_JPEG names another file, e.g. a photograph of
// bench/make_photos.sh, whose entropy-coded data is more like a camera's.
void BM_ReadJpegRows(benchmark::State& state) {
    const char* env = std::getenv("VELKARO_BENCH_JPEG");
    const std::string path = env != nullptr ? env : jpeg_path();
    for (auto _ : state) {
        std::unique_ptr<velkaro::RowReader> rows = velkaro::open_image_rows(path);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(rows->width()) * 3 * 16);
        std::uint8_t* dst[16];
        for (int k = 0; k < 16; ++k) dst[k] = buffer.data() + static_cast<std::size_t>(rows->width()) * 3 * k;
        for (int y = 0; y < rows->height(); y += 16) rows->read_rows(y, std::min(16, rows->height() - y), dst);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_ReadJpegRows)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// A 12 MP TIFF (LZW, predictor): its header fields are read for the calibration as well as
// its pixels.
const std::string& tiff_path() {
    static const std::string path = [] {
        g_wrote_tiff = true;
        velkaro::codec_init("decode_bench");
        const std::string p = "/tmp/velkaro_decode_bench_" + std::to_string(getpid()) + ".tif";
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (f) {
            velkaro::write_tiff(photo_like(4032, 3024), f);
            std::fclose(f);
        }
        return p;
    }();
    return path;
}

void BM_DecodeTiff12MP(benchmark::State& state) {
    const std::string& path = tiff_path();
    for (auto _ : state) {
        velkaro::RgbImage img = velkaro::decode_image(path);
        benchmark::DoNotOptimize(img.data());
    }
    state.counters["Mpx/s"] = benchmark::Counter(4032.0 * 3024.0 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodeTiff12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the calibration asked for, as the window and velkaro-render decode.
void BM_DecodeTiff12MPWithCalibration(benchmark::State& state) {
    const std::string& path = tiff_path();
    for (auto _ : state) {
        std::optional<velkaro::PixelSize> pixel_size;
        velkaro::RgbImage img = velkaro::decode_image(path, &pixel_size);
        benchmark::DoNotOptimize(img.data());
        benchmark::DoNotOptimize(pixel_size);
    }
    state.counters["Mpx/s"] = benchmark::Counter(4032.0 * 3024.0 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodeTiff12MPWithCalibration)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodeJpeg12MP(benchmark::State& state) {
    velkaro::codec_init("decode_bench");
    const velkaro::RgbImage img = photo_like(4032, 3024);
    for (auto _ : state) {
        std::vector<std::uint8_t> bytes = velkaro::encode_jpeg(img, 95);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_EncodeJpeg12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 16-bit picture one pixel wide, 10^5 and 10^6 rows high: the time must grow with the rows,
// not with their square (it took 0.4 s and 40 s when the decoder asked for all rows at once).
void BM_DecodeOnePixelWide(benchmark::State& state) {
    const int h = static_cast<int>(state.range(0));
    velkaro::codec_init("decode_bench");
    velkaro::testing::StackTiff t;
    t.pages.push_back(velkaro::testing::blank_page(1, h, velkaro::testing::Samples::u16));
    for (int y = 0; y < h; ++y) t.pages[0].set(0, y, 0, y % 4096);
    const std::string path = "/tmp/velkaro_decode_bench_narrow_" + std::to_string(getpid()) + ".tif";
    velkaro::testing::write_file(path, velkaro::testing::write_stack_tiff(t));
    const velkaro::ImageInfo info = velkaro::read_image_info(path);
    for (auto _ : state) {
        velkaro::PlaneSet planes = velkaro::read_planes(path, info, 0, 0);
        benchmark::DoNotOptimize(planes.channels.front().data());
    }
    std::remove(path.c_str());
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(h), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodeOnePixelWide)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_wrote_jpeg) std::remove(jpeg_path().c_str());
    if (g_wrote_tiff) std::remove(tiff_path().c_str());
    return 0;
}
