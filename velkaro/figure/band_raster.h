// Rasterising a planned figure one band of rows at a time. A band holds exactly the pixels that
// the whole-canvas compositor puts in those rows: both draw from the same FigurePlan, and the
// lines, letters and scale bar of both come from draw_annotations.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "velkaro/figure/figure_plan.h"
#include "velkaro/image/rgb_image.h"
#include "velkaro/image/text.h"

namespace velkaro {

// The fonts a plan draws with; empty where nothing is drawn with them.
struct FigureFonts {
    std::shared_ptr<const Font> letters;
    std::shared_ptr<const Font> bar;
};
FigureFonts figure_fonts(const FigurePlan& plan);

// Boundary lines, panel letters, the scale bar and its label, drawn over target, whose row 0 is
// row y0 of the figure (target is as wide as the figure). Everything is clipped to target.
void draw_annotations(RgbImage& target, long long y0, const FigurePlan& plan,
                      const FigureFonts& fonts);

// Row r (0 .. box height - 1) of panel i's picture at the size of its box, or nullptr to leave
// that panel out. Asked only for panels whose boxes meet the band; may be called from several
// threads at once.
using PanelPixels = std::function<const std::uint8_t*(std::size_t panel, long long row)>;

// Rows y0 .. y0 + band.height() - 1 of the figure into band (as wide as the figure):
// background, the rows of the panel images that fall in the band, then draw_annotations.
void rasterise_band(const FigurePlan& plan, const PanelPixels& row_of, const FigureFonts& fonts,
                    long long y0, RgbImage& band);

// The rows of the figure that panel i's image covers, as [first, end); empty for a panel
// without an image or outside the figure.
std::pair<long long, long long> panel_rows(const FigurePlan& plan, std::size_t panel);

}  // namespace velkaro
