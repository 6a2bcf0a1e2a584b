#include "velkaro/image/rgb_image.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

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

RgbImage RgbImage::uninitialized(int width, int height) {
    RgbImage img;
    img.buffer_ = PixelBuffer(checked_bytes(width, height));
    img.width_ = width;
    img.height_ = height;
    return img;
}

RgbImage::RgbImage(int width, int height) : RgbImage(uninitialized(width, height)) {
    if (byte_size() != 0) std::memset(data(), 0, byte_size());
}

RgbImage::RgbImage(int width, int height, Rgb fill) : RgbImage(uninitialized(width, height)) {
    std::uint8_t* p = data();
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < n; ++i, p += 3) {
        p[0] = fill.r;
        p[1] = fill.g;
        p[2] = fill.b;
    }
}

RgbImage::RgbImage(const RgbImage& other) : RgbImage(uninitialized(other.width_, other.height_)) {
    if (byte_size() != 0) std::memcpy(data(), other.data(), byte_size());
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
