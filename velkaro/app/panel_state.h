// What one panel holds: its decoded source image, the crop rectangle, the file path and the
// physical size of a source pixel.
// No toolkit types here, so the crop dialog, the export and tests share it freely.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "velkaro/figure/figure_preview.h"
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

// A panel is its reference (the file, the crop and the settings made on it, all kept and saved
// as they are) and the pixels decoded from that file. A panel whose file could not be opened
// keeps its whole reference without pixels: it is missing, not empty.
struct PanelState {
    // The decoded pixels. Shared read-only with the crop dialog while it is open; replaced
    // whole on a new load.
    std::shared_ptr<const RgbImage> image;

    // The reference.
    std::optional<CropRect> crop_rect;
    std::optional<std::string> filepath;
    // Micrometres per source pixel (across), from the file or typed by the user; none when not
    // calibrated. A crop keeps it: cropping does not change the size of a pixel.
    std::optional<double> pixel_size_um;
    // The pixel size was cleared although the file states one: the panel stays uncalibrated
    // whatever its file states.
    bool uncalibrated = false;

    // What the decoded file states about its pixel size; comes and goes with image.
    std::optional<double> file_pixel_size_um;

    // A reference whose picture could not be opened.
    bool missing() const { return !image && filepath.has_value(); }
    // A picture or a reference to one: something a save must keep.
    bool has_reference() const { return image || filepath; }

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

    // Gives a reference the pixels decoded from its file: the crop and a pixel size set on the
    // reference stay; otherwise the pixel size is what the file states.
    void attach_pixels(std::shared_ptr<const RgbImage> pixels, std::optional<double> file_states) {
        image = std::move(pixels);
        file_pixel_size_um = file_states;
        if (!pixel_size_um && !uncalibrated) pixel_size_um = file_states;
        if (!crop_rect) set_full_crop();
    }
};

// What the panel shows, for drawing the figure without copying it: its pixels and the region
// of them; none for a panel without pixels (empty or missing).
inline std::optional<PanelRegion> panel_region(const PanelState& s) {
    if (!s.image) return std::nullopt;
    const CropRect r = s.crop_rect.value_or(CropRect{0, 0, s.image->width(), s.image->height()});
    return PanelRegion{s.image, r.x, r.y, r.width, r.height};
}

}  // namespace velkaro
