/*
 * Writes solid colours and copied pixels into an RgbImage, three bytes per pixel. A fill builds
 * one row with fill_span and copies it to the rows below, except for a whole image in grey, which
 * needs no such row. fill_rect and paste first cut their area to the destination and write nothing
 * when none of it is left.
 */
#include "velkaro/image/draw.h"

#include <algorithm>
#include <cstring>

namespace velkaro {
namespace {

// Writes `count` copies of the colour from p on; doubling memcpy keeps long runs fast.
void fill_span(std::uint8_t* p, std::size_t count, Rgb color) {
    if (count == 0) return;
    p[0] = color.r;
    p[1] = color.g;
    p[2] = color.b;
    std::size_t done = 1;
    // The finished part is the source of the next copy, and n never exceeds done, so the two
    // ranges cannot overlap, as memcpy requires. For count 7 the copies are 1, 2 and 3 pixels.
    while (done < count) {
        const std::size_t n = std::min(done, count - done);
        std::memcpy(p + done * 3, p, n * 3);
        done += n;
    }
}

}  // namespace

void fill(RgbImage& img, Rgb color) {
    if (img.empty()) return;
    // With equal components every byte is the same, so one memset does the whole buffer.
    if (color.r == color.g && color.g == color.b) {
        std::memset(img.data(), color.r, img.byte_size());
        return;
    }
    fill_span(img.row(0), static_cast<std::size_t>(img.width()), color);
    for (int y = 1; y < img.height(); ++y) std::memcpy(img.row(y), img.row(0), img.stride());
}

void fill_rect(RgbImage& img, int x0, int y0, int x1, int y1, Rgb color) {
    if (img.empty()) return;
    // Clip in 64 bits so corners near the int limits cannot overflow.
    const long long cx0 = std::max<long long>(x0, 0);
    const long long cy0 = std::max<long long>(y0, 0);
    const long long cx1 = std::min<long long>(x1, img.width() - 1);
    const long long cy1 = std::min<long long>(y1, img.height() - 1);
    if (cx0 > cx1 || cy0 > cy1) return;  // also reversed corners: an empty rectangle
    const std::size_t count = static_cast<std::size_t>(cx1 - cx0 + 1);
    const std::size_t offset = static_cast<std::size_t>(cx0) * 3;
    std::uint8_t* first = img.row(static_cast<int>(cy0)) + offset;
    fill_span(first, count, color);
    for (long long y = cy0 + 1; y <= cy1; ++y) {
        std::memcpy(img.row(static_cast<int>(y)) + offset, first, count * 3);
    }
}

void paste(RgbImage& dst, const RgbImage& src, int x, int y) {
    if (dst.empty() || src.empty()) return;
    if (&dst == &src) {  // rows would overlap
        const RgbImage copy(src);
        paste(dst, copy, x, y);
        return;
    }
    const long long dx0 = std::max<long long>(x, 0);
    const long long dy0 = std::max<long long>(y, 0);
    // Widened before the sum, which could overflow an int. dx1 and dy1 are exclusive, unlike the
    // corners of fill_rect.
    const long long dx1 = std::min<long long>(static_cast<long long>(x) + src.width(), dst.width());
    const long long dy1 = std::min<long long>(static_cast<long long>(y) + src.height(), dst.height());
    if (dx0 >= dx1 || dy0 >= dy1) return;
    const std::size_t bytes = static_cast<std::size_t>(dx1 - dx0) * 3;
    // For x = -3, dx0 is 0 and the copy starts 9 bytes into the source row.
    const std::size_t src_offset = static_cast<std::size_t>(dx0 - x) * 3;
    const std::size_t dst_offset = static_cast<std::size_t>(dx0) * 3;
    for (long long dy = dy0; dy < dy1; ++dy) {
        std::memcpy(dst.row(static_cast<int>(dy)) + dst_offset,
                     src.row(static_cast<int>(dy - y)) + src_offset, bytes);
    }
}

}  // namespace velkaro
