#include "velkaro/image/container_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace velkaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

ReadAt reader_of(const Bytes& file) {
    return [&file](std::uint64_t offset, void* buf, std::size_t n) -> std::size_t {
        if (offset >= file.size()) return 0;
        const std::size_t m = std::min<std::size_t>(n, file.size() - static_cast<std::size_t>(offset));
        std::memcpy(buf, file.data() + offset, m);
        return m;
    };
}

void segment(Bytes& out, std::uint8_t marker, const Bytes& body) {
    out.insert(out.end(), {0xFF, marker, static_cast<std::uint8_t>((body.size() + 2) >> 8),
                           static_cast<std::uint8_t>(body.size() + 2)});
    out.insert(out.end(), body.begin(), body.end());
}

// The structure of a baseline JPEG of one grey component, w x h, whose scan holds `data` as it
// is, then the end marker after two fill bytes.
Bytes jpeg_with_scan(int w, int h, const Bytes& data) {
    Bytes out = {0xFF, 0xD8};
    segment(out, 0xC0, {8, static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h),
                        static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w), 1, 1, 0x11, 0});
    segment(out, 0xDA, {1, 1, 0, 0, 63, 0});
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), {0xFF, 0xFF, 0xFF, 0xD9});
    return out;
}

// Entropy-coded data as photographs give it: a stuffed 0xFF 0x00 every few dozen bytes, a
// restart marker now and then; `count` is the bytes of data it carries (a stuffed byte and a
// restart marker counting one).
Bytes entropy_data(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out;
    for (std::size_t n = 0; n < count; ++n) {
        const auto b = static_cast<std::uint8_t>(rng() % 64 == 0 ? 0xFF : rng() & 0xFF);
        if (n % 9973 == 9972) {
            out.insert(out.end(), {0xFF, static_cast<std::uint8_t>(0xD0 + n % 8)});
        } else if (b == 0xFF) {
            out.insert(out.end(), {0xFF, 0x00});
        } else {
            out.push_back(b);
        }
    }
    return out;
}

// The walk through a scan finds its end, the markers within it and how much data it holds,
// across every boundary of the reads, and a file cut anywhere in it is said to be cut short.
TEST(ContainerCheck, JpegScansAreWalkedToTheirEndAndMeasured) {
    // 200 000 bytes of data hold at least 1 600 000 blocks' codes: a picture of 1600 x 1000
    // blocks is possible, one of a block more is not.
    const Bytes data = entropy_data(200000, 5);
    const Bytes fits = jpeg_with_scan(12800, 8000, data);
    EXPECT_EQ(check_jpeg(reader_of(fits), fits.size()).problem, "");
    EXPECT_EQ(check_jpeg(reader_of(fits), fits.size()).width, 12800u);
    const Bytes more = jpeg_with_scan(12808, 8000, data);
    EXPECT_NE(check_jpeg(reader_of(more), more.size()).problem.find("more than its 200000 bytes"), std::string::npos)
        << check_jpeg(reader_of(more), more.size()).problem;

    // Cut in the data, at a stuffed byte's 0xFF, at a restart marker's, at the fill bytes.
    std::vector<std::size_t> cuts = {fits.size() - 1, fits.size() - 2, fits.size() - 3, 5000, 65535, 65536, 65537, 131072};
    for (std::size_t at = 30; at < fits.size() - 4 && cuts.size() < 40; ++at) {
        if (fits[at] == 0xFF) cuts.push_back(at + 1);
        if (fits[at] == 0xFF && at > 70000) break;
    }
    for (const std::size_t cut : cuts) {
        const Bytes part(fits.begin(), fits.begin() + static_cast<long>(cut));
        EXPECT_NE(check_jpeg(reader_of(part), part.size()).problem.find("incomplete"), std::string::npos) << cut;
    }
}

}  // namespace
}  // namespace velkaro
