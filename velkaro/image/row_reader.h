// A picture handed over row by row, in order, so that it never has to be held whole.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "velkaro/image/rgb_image.h"

namespace velkaro {

// (x, y, width, height) of a region in picture pixels; width and height at least 1.
using ImageRegion = std::array<int, 4>;

class RowReader {
public:
    virtual ~RowReader() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Row y as width() RGB pixels. Rows are asked for in increasing order (a row may be skipped
    // but never asked for again); the pointer stays valid until the next call. Throws
    // ImageError when the picture cannot be read.
    virtual const std::uint8_t* row(int y) = 0;
    // Rows y .. y + n - 1 copied into dst[0 .. n - 1] (width() * 3 bytes each), under the same
    // order rules; readers that can decode straight into them do so.
    virtual void read_rows(int y, int n, std::uint8_t* const* dst);
};

// The rows of a region of a picture whose own rows `source_row` gives (in increasing order, each
// at most once); the region's pixels outside the picture are black. A row that lies wholly in
// the picture is handed over without a copy.
class CroppedRows : public RowReader {
public:
    using SourceRow = std::function<const std::uint8_t*(int y)>;
    CroppedRows(int picture_width, int picture_height, std::optional<ImageRegion> crop,
                SourceRow source_row);
    int width() const override { return region_[2]; }
    int height() const override { return region_[3]; }
    const std::uint8_t* row(int y) override;

private:
    int picture_width_;
    int picture_height_;
    ImageRegion region_;
    SourceRow source_row_;
    std::vector<std::uint8_t> line_;  // a row that needs black beside the picture
    bool line_black_ = true;          // line_ holds a black row
};

// The rows of a picture held in memory (shared, never copied whole), optionally of a region.
std::unique_ptr<RowReader> image_rows(std::shared_ptr<const RgbImage> image,
                                      std::optional<ImageRegion> crop = std::nullopt);

}  // namespace velkaro
