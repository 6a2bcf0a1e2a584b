// What one panel holds: its decoded source image, the crop rectangle and the file path.
// No toolkit types here, so the crop dialog, the export and tests share it freely.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "velkaro/image/rgb_image.h"

namespace velkaro {

// (x, y, width, height) in source-image pixels.
struct CropRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const CropRect&, const CropRect&) = default;
};

struct PanelState {
    // Shared read-only with the crop dialog while it is open; replaced whole on a new load.
    std::shared_ptr<const RgbImage> image;
    std::optional<CropRect> crop_rect;
    std::optional<std::string> filepath;
    // Micrometres per source pixel, when known.
    std::optional<double> pixel_size_um;

    // A new image of the cropped region (black outside the source), or none without an image.
    std::optional<RgbImage> get_display_region() const {
        if (!image) return std::nullopt;
        if (!crop_rect) return *image;
        return crop_with_black(*image, crop_rect->x, crop_rect->y, crop_rect->width,
                               crop_rect->height);
    }

    // Size of the display region without copying pixels.
    std::optional<std::pair<int, int>> display_size() const {
        if (!image) return std::nullopt;
        if (!crop_rect) return std::make_pair(image->width(), image->height());
        return std::make_pair(crop_rect->width, crop_rect->height);
    }

    void set_full_crop() {
        if (image) crop_rect = CropRect{0, 0, image->width(), image->height()};
    }
};

}  // namespace velkaro
