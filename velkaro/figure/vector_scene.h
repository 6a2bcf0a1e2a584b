// What a vector file of a figure draws, in drawing order and in figure pixels: the plan turned
// into filled rectangles, pictures and laid-out text, clipped to the figure. The PDF and SVG
// writers only translate these items into their own syntax.
#pragma once

#include <cstddef>
#include <variant>
#include <vector>

#include "velkaro/figure/band_raster.h"
#include "velkaro/figure/figure_plan.h"
#include "velkaro/image/text.h"

namespace velkaro {

struct RectD {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    friend bool operator==(const RectD&, const RectD&) = default;
};

// Rectangles filled with one colour.
struct FillItem {
    Rgb color;
    std::vector<RectD> rects;
};

// Panel `panel`'s picture (width x height pixels) over box, clipped to clip (its cell).
struct PictureItem {
    std::size_t panel = 0;
    int width = 0;
    int height = 0;
    RectD box;
    RectD clip;
};

// A line of text with its layout origin at (x, y), drawn `scale` times as large as the raster
// draws it (its size in points at full precision, where the raster rounds it to whole pixels)
// about its origin on the baseline; an outline of outline_width pixels (scaled alike), when
// above 0, goes under it.
struct TextItem {
    TextLayout layout;
    double x = 0;
    double y = 0;
    double scale = 1;
    Rgb fill;
    int outline_width = 0;
    Rgb outline;

    double size() const { return layout.pixel_size * scale; }
    double baseline() const { return y + layout.baseline; }
    double glyph_x(const PlacedGlyph& g) const { return x + g.x * scale; }
};

using SceneItem = std::variant<FillItem, PictureItem, TextItem>;

// Background, pictures, boundary lines, letters, the scale bar and its label, where the raster
// export draws them. The sizes are the plan's in points at full precision: the letters, the
// label, the lines' width and the bar's thickness (the lines stay centred where the raster
// draws them, the bar's top and left edges stay where they are), and a calibrated bar is as
// long as its label says, unrounded. At natural size these are the raster's own. Pieces
// wholly outside the figure are left out.
std::vector<SceneItem> vector_scene(const FigurePlan& plan, const FigureFonts& fonts);

}  // namespace velkaro
