// Rasterising a figure's scene one band of rows at a time. A band holds exactly the pixels that
// the whole-canvas compositor puts in those rows: both draw the same scene (scene.h).
#pragma once

#include <cstddef>
#include <functional>
#include <utility>

#include "velkaro/figure/figure_plan.h"
#include "velkaro/figure/scene.h"
#include "velkaro/image/rgb_image.h"

namespace velkaro {

// Row r (0 .. box height - 1) of panel i's picture at the size of its box, or nullptr to leave
// that panel out. Asked only for panels whose boxes meet the band; may be called from several
// threads at once.
using PanelPixels = std::function<const std::uint8_t*(std::size_t panel, long long row)>;

// The scene's items from `first` on, drawn over target, whose row 0 is row y0 of the figure
// (target is as wide as the figure). Everything is clipped to target. Pictures among them are
// read through row_of; without it they are left out.
void draw_items(RgbImage& target, long long y0, const Scene& scene, std::size_t first,
                const PanelPixels& row_of = {});

// Rows y0 .. y0 + band.height() - 1 of the figure into band (as wide as the figure): the
// background and the pictures over it in one pass, then every other item.
void rasterise_band(const Scene& scene, const PanelPixels& row_of, long long y0, RgbImage& band);

// The rows of the figure that panel i's image covers, as [first, end); empty for a panel
// without an image or outside the figure.
std::pair<long long, long long> panel_rows(const FigurePlan& plan, std::size_t panel);

}  // namespace velkaro
