#include "velkaro/image/row_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace velkaro {

void RowReader::read_rows(int y, int n, std::uint8_t* const* dst) {
    const auto bytes = static_cast<std::size_t>(width()) * 3;
    for (int k = 0; k < n; ++k) std::memcpy(dst[k], row(y + k), bytes);
}

CroppedRows::CroppedRows(int picture_width, int picture_height, std::optional<ImageRegion> crop,
                         SourceRow source_row)
    : picture_width_(picture_width),
      picture_height_(picture_height),
      region_(crop.value_or(ImageRegion{0, 0, picture_width, picture_height})),
      source_row_(std::move(source_row)) {
    if (region_[2] < 1 || region_[3] < 1) throw ImageError("Cannot read an empty region of a picture.");
}

const std::uint8_t* CroppedRows::row(int y) {
    const long long sy = static_cast<long long>(region_[1]) + y;
    const long long x0 = region_[0];
    const long long x1 = x0 + region_[2];
    const bool inside_rows = sy >= 0 && sy < picture_height_;
    if (inside_rows && x0 >= 0 && x1 <= picture_width_) {
        return source_row_(static_cast<int>(sy)) + 3 * x0;
    }
    // The part of a row that lies in the picture is the same for every row: the sides of line_
    // stay black once made so, and only that part is written or cleared.
    const std::size_t bytes = static_cast<std::size_t>(region_[2]) * 3;
    if (line_.size() != bytes) line_.assign(bytes, 0);
    const long long from = std::clamp<long long>(x0, 0, picture_width_);
    const long long to = std::clamp<long long>(x1, 0, picture_width_);
    std::uint8_t* middle = line_.data() + 3 * (from - x0);
    const auto middle_bytes = static_cast<std::size_t>(std::max(0LL, to - from)) * 3;
    if (!inside_rows) {
        if (!line_black_) std::memset(middle, 0, middle_bytes);
        line_black_ = true;
        return line_.data();
    }
    if (middle_bytes > 0) {
        std::memcpy(middle, source_row_(static_cast<int>(sy)) + 3 * from, middle_bytes);
        line_black_ = false;
    }
    return line_.data();
}

std::unique_ptr<RowReader> image_rows(std::shared_ptr<const RgbImage> image,
                                      std::optional<ImageRegion> crop) {
    const RgbImage& img = *image;
    return std::make_unique<CroppedRows>(
        img.width(), img.height(), crop,
        [image = std::move(image)](int y) { return image->row(y); });
}

}  // namespace velkaro
