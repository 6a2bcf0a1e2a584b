// The one image value type of the core: 8-bit interleaved RGB.
//
// Shared rules for every image operation in velkaro/image:
// - coordinates are integers in pixels, x to the right, y downwards, (0, 0) the top-left pixel;
// - scaled sizes are truncated toward zero and raised to at least 1 px where a size results;
// - failures throw ImageError, whose text is the reason shown to the user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace velkaro {

class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A width and height in pixels.
struct SizeI {
    int width = 0;
    int height = 0;
    friend bool operator==(const SizeI&, const SizeI&) = default;
};

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Pixel storage. Large blocks are 2 MiB aligned and advised for huge pages, because touching
// fresh memory page by page dominates the cost of big canvases.
class PixelBuffer {
public:
    PixelBuffer() = default;
    explicit PixelBuffer(std::size_t bytes);  // contents uninitialised; throws ImageError
    std::uint8_t* data() { return data_.get(); }
    const std::uint8_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }

private:
    struct Free {
        void operator()(std::uint8_t* p) const noexcept;
    };
    std::unique_ptr<std::uint8_t[], Free> data_;
    std::size_t size_ = 0;
};

class RgbImage {
public:
    RgbImage() = default;
    // Black image. Throws ImageError for negative sizes or when memory runs out.
    RgbImage(int width, int height);
    RgbImage(int width, int height, Rgb fill);
    // Pixels left uninitialised: for results that are written in full.
    static RgbImage uninitialized(int width, int height);

    RgbImage(const RgbImage& other);
    RgbImage& operator=(const RgbImage& other);
    RgbImage(RgbImage&&) noexcept = default;
    RgbImage& operator=(RgbImage&&) noexcept = default;

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ <= 0 || height_ <= 0; }
    std::size_t stride() const { return static_cast<std::size_t>(width_) * 3; }
    std::size_t byte_size() const { return stride() * static_cast<std::size_t>(height_); }

    std::uint8_t* data() { return buffer_.data(); }
    const std::uint8_t* data() const { return buffer_.data(); }
    std::uint8_t* row(int y) { return data() + stride() * static_cast<std::size_t>(y); }
    const std::uint8_t* row(int y) const { return data() + stride() * static_cast<std::size_t>(y); }

    Rgb pixel(int x, int y) const {
        const std::uint8_t* p = row(y) + 3 * static_cast<std::size_t>(x);
        return {p[0], p[1], p[2]};
    }
    void set_pixel(int x, int y, Rgb c) {
        std::uint8_t* p = row(y) + 3 * static_cast<std::size_t>(x);
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }

    friend bool operator==(const RgbImage& a, const RgbImage& b);

private:
    int width_ = 0;
    int height_ = 0;
    PixelBuffer buffer_;
};

// A new image of w x h holding the source pixels from (x, y); pixels of the rectangle outside
// the source are black. Never shares pixels with the source.
RgbImage crop_with_black(const RgbImage& src, int x, int y, int w, int h);

}  // namespace velkaro
