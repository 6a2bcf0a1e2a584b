#include "velkaro/image/rgb_image.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "velkaro/image/parallel.h"

namespace velkaro {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::string size_text(std::size_t bytes) {
    return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

}  // namespace

void PixelBuffer::Free::operator()(std::uint8_t* p) const noexcept { std::free(p); }

PixelBuffer::PixelBuffer(std::size_t bytes) : size_(bytes) {
    if (bytes == 0) return;
    void* p = nullptr;
    if (bytes >= kHugePage) {
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        p = std::aligned_alloc(kHugePage, rounded);
        if (p != nullptr) {
#ifdef MADV_HUGEPAGE
            madvise(p, rounded, MADV_HUGEPAGE);
#endif
        }
    } else {
        p = std::malloc(bytes);
    }
    if (p == nullptr) {
        throw ImageError("Not enough memory for an image buffer of " + size_text(bytes) + ".");
    }
    data_ = std::unique_ptr<std::uint8_t[], Free>(static_cast<std::uint8_t*>(p), Free{});
}

namespace {

std::size_t checked_bytes(int width, int height) {
    if (width < 0 || height < 0) {
        throw ImageError("Invalid image size " + std::to_string(width) + " x " +
                         std::to_string(height) + ".");
    }
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
}

}  // namespace

namespace {

// Writing fresh memory costs mostly page faults, which both cores can take at once; large
// buffers are therefore filled or copied in parallel slices.
constexpr std::size_t kParallelBytes = std::size_t{8} << 20;
constexpr std::size_t kSlice = std::size_t{2} << 20;
constexpr std::size_t kPattern = 3 * 1024;

// Calls fn(begin, end) over byte ranges of [0, bytes), in parallel when that pays off.
// fn must not throw.
void for_slices(std::size_t bytes, const std::function<void(std::size_t, std::size_t)>& fn) {
    if (bytes < kParallelBytes) {
        fn(0, bytes);
        return;
    }
    const int slices = static_cast<int>((bytes + kSlice - 1) / kSlice);
    parallel_for(0, slices, [&](int b, int e) {
        fn(static_cast<std::size_t>(b) * kSlice, std::min(bytes, static_cast<std::size_t>(e) * kSlice));
    }, 1);
}

}  // namespace

RgbImage RgbImage::uninitialized(int width, int height) {
    RgbImage img;
    img.buffer_ = PixelBuffer(checked_bytes(width, height));
    img.width_ = width;
    img.height_ = height;
    return img;
}

RgbImage::RgbImage(int width, int height) : RgbImage(uninitialized(width, height)) {
    std::uint8_t* p = data();
    for_slices(byte_size(), [p](std::size_t b, std::size_t e) { std::memset(p + b, 0, e - b); });
}

RgbImage::RgbImage(int width, int height, Rgb fill) : RgbImage(uninitialized(width, height)) {
    const std::size_t bytes = byte_size();
    if (bytes == 0) return;
    if (fill.r == fill.g && fill.g == fill.b) {
        std::uint8_t* p = data();
        for_slices(bytes, [p, v = fill.r](std::size_t b, std::size_t e) { std::memset(p + b, v, e - b); });
        return;
    }
    // One pattern block whose length is a multiple of 3, copied over the buffer; every slice
    // starts at a multiple of 3 bytes, so the pattern stays in phase.
    std::uint8_t pattern[kPattern];
    for (std::size_t i = 0; i < kPattern; i += 3) {
        pattern[i] = fill.r;
        pattern[i + 1] = fill.g;
        pattern[i + 2] = fill.b;
    }
    std::uint8_t* p = data();
    const std::size_t slice = kSlice / kPattern * kPattern;
    const auto fill_range = [p, &pattern](std::size_t b, std::size_t e) {
        for (std::size_t at = b; at < e; at += kPattern) std::memcpy(p + at, pattern, std::min(kPattern, e - at));
    };
    if (bytes < kParallelBytes) {
        fill_range(0, bytes);
        return;
    }
    const int slices = static_cast<int>((bytes + slice - 1) / slice);
    parallel_for(0, slices, [&](int b, int e) {
        fill_range(static_cast<std::size_t>(b) * slice, std::min(bytes, static_cast<std::size_t>(e) * slice));
    }, 1);
}

RgbImage::RgbImage(const RgbImage& other) : RgbImage(uninitialized(other.width_, other.height_)) {
    std::uint8_t* p = data();
    const std::uint8_t* q = other.data();
    for_slices(byte_size(), [p, q](std::size_t b, std::size_t e) { std::memcpy(p + b, q + b, e - b); });
}

RgbImage& RgbImage::operator=(const RgbImage& other) {
    if (this != &other) *this = RgbImage(other);
    return *this;
}

bool operator==(const RgbImage& a, const RgbImage& b) {
    return a.width_ == b.width_ && a.height_ == b.height_ &&
           (a.byte_size() == 0 || std::memcmp(a.data(), b.data(), a.byte_size()) == 0);
}

RgbImage crop_with_black(const RgbImage& src, int x, int y, int w, int h) {
    RgbImage out(std::max(0, w), std::max(0, h));
    const int x0 = std::max(x, 0);
    const int y0 = std::max(y, 0);
    const int x1 = std::min(x + w, src.width());
    const int y1 = std::min(y + h, src.height());
    if (x0 >= x1 || y0 >= y1) return out;
    const std::size_t bytes = static_cast<std::size_t>(x1 - x0) * 3;
    for (int sy = y0; sy < y1; ++sy) {
        std::memcpy(out.row(sy - y) + static_cast<std::size_t>(x0 - x) * 3,
                    src.row(sy) + static_cast<std::size_t>(x0) * 3, bytes);
    }
    return out;
}

}  // namespace velkaro
