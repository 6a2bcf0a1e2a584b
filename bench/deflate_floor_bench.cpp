// The encoding part of the PNG floor: the deflate the PNG writer uses, alone, on one core, on
// the filtered rows of a PNG file the writer made (read back from its IDAT chunks), in the
// writer's bands. Prints the fastest of RUNS runs in CPU seconds and the deflated size.
//
//   deflate_floor_bench FILE.png [RUNS]      (RUNS defaults to 3)
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "velkaro/figure/figure_writers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The filtered rows of an 8-bit RGB PNG, and the length of one.
Bytes filtered_rows(const std::string& path, std::size_t& row_bytes) {
    std::ifstream in(path, std::ios::binary);
    const Bytes f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (f.size() < 8) throw std::runtime_error("not a PNG file: " + path);
    Bytes z;
    std::uint64_t w = 0, h = 0;
    for (std::size_t pos = 8; pos + 12 <= f.size();) {
        const std::uint32_t len = be32(&f[pos]);
        const std::string type(f.begin() + static_cast<long>(pos) + 4, f.begin() + static_cast<long>(pos) + 8);
        const std::uint8_t* data = &f[pos + 8];
        if (pos + 12 + len > f.size()) throw std::runtime_error("cut short: " + path);
        if (type == "IHDR") {
            w = be32(data);
            h = be32(data + 4);
            if (data[8] != 8 || data[9] != 2) throw std::runtime_error("not 8-bit RGB: " + path);
        } else if (type == "IDAT") {
            z.insert(z.end(), data, data + len);
        }
        pos += 12 + len;
    }
    row_bytes = static_cast<std::size_t>(w * 3 + 1);
    Bytes raw(row_bytes * static_cast<std::size_t>(h));
    uLongf raw_len = raw.size();
    if (uncompress(raw.data(), &raw_len, z.data(), z.size()) != Z_OK || raw_len != raw.size()) {
        throw std::runtime_error("bad zlib stream: " + path);
    }
    return raw;
}

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.png [RUNS]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    try {
        std::size_t row_bytes = 0;
        const Bytes raw = filtered_rows(argv[1], row_bytes);
        const std::size_t band = std::max<std::size_t>(1, velkaro::detail::kPngBandBytes / row_bytes) * row_bytes;
        double best = 1e300;
        std::size_t size = 0;
        Bytes out;
        for (int r = 0; r < runs; ++r) {
            const double t0 = cpu_seconds();
            size = 0;
            for (std::size_t at = 0; at < raw.size(); at += band) {
                const std::size_t n = std::min(band, raw.size() - at);
                velkaro::detail::deflate_png_band(raw.data() + at, n, at + n == raw.size(), out, 0);
                size += out.size();
            }
            best = std::min(best, cpu_seconds() - t0);
        }
        std::printf("deflate_cpu_seconds %.4f\ndeflated_bytes %zu\nfiltered_bytes %zu\n", best, size, raw.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
