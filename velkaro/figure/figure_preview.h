// The figure drawn small, for the screen: the export's own plan scaled down to a cell size that
// fits, and each panel's picture resampled once, straight from the region the panel shows to its
// box in the scaled plan. Nothing of the figure's natural size is ever allocated.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "velkaro/figure/figure_plan.h"
#include "velkaro/image/rgb_image.h"

namespace velkaro {

// The same figure planned with cells whose longer side is `cell` pixels instead of plan.cell
// (1 <= cell <= plan.cell): cell sides, gap and margin are scaled by cell / plan.cell and
// truncated toward zero (the sides at least 1), and the grid is laid out exactly with them;
// every position inside a panel's cells (picture box, letter) or inside the bar's box is scaled
// alike; sizes are at least 1 pixel, and lines, outlines and fonts at least 1 pixel wide.
FigurePlan scale_plan(const FigurePlan& plan, long long cell);

// The largest cell size, at most plan.cell and at least 1, at which the whole figure fits in
// max_w x max_h pixels.
long long fitting_cell(const FigurePlan& plan, int max_w, int max_h);

// Draws a plan whole: every panel's region resampled to its box, lines, letters and bar. One
// entry of regions per panel of the plan, none for an empty panel. Throws ImageError.
RgbImage compose_plan(const FigurePlan& plan, const std::vector<std::optional<PanelRegion>>& regions);

struct FigurePreview {
    RgbImage image;           // the figure, scaled to fit
    long long width = 0;      // the figure's own size, as the export writes it
    long long height = 0;
};

// The figure of the request's settings (its contents are not looked at) with the given panels,
// planned exactly as the export plans it, then drawn to fit in max_w x max_h. Throws ImageError
// with the export's reason when the export would refuse the figure (a calibrated bar longer
// than its picture).
FigurePreview compose_figure_preview(const FigureRequest& settings,
                                     const std::vector<std::optional<PanelRegion>>& regions,
                                     int max_w, int max_h);

}  // namespace velkaro
