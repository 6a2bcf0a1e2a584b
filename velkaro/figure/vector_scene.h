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

// A line of text with its layout origin at (x, y); an outline of outline_width pixels, when
// above 0, goes under it.
struct TextItem {
    TextLayout layout;
    double x = 0;
    double y = 0;
    Rgb fill;
    int outline_width = 0;
    Rgb outline;
};

using SceneItem = std::variant<FillItem, PictureItem, TextItem>;

// Background, pictures, boundary lines, letters, the scale bar and its label, as the raster
// export draws them. Pieces wholly outside the figure are left out.
std::vector<SceneItem> vector_scene(const FigurePlan& plan, const FigureFonts& fonts);

}  // namespace velkaro
