// Every mark a figure draws, laid out once: the plan turned into one list of items in figure
// pixels, in drawing order. The band rasteriser (band_raster.h), the whole-figure compositor and
// the PDF and SVG writers all draw this list; none of them places anything itself.
//
// An item carries what each kind of output needs: the raster draws whole pixels at whole pixel
// sizes (a line's pixel columns, a letter at 33 px), the vector files the same mark at full
// precision (the line 2.083 px wide where it is centred, the letter at 8 pt). At the natural size
// the two agree.
//
// A new mark is a new kind of item, or a composition of the items here (a shape is a PathItem,
// an inset box a PathItem beside a PictureItem): made where the plan is turned into the scene,
// drawn by every output through this list.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velkaro/figure/figure_plan.h"
#include "velkaro/image/path.h"
#include "velkaro/image/text.h"

namespace velkaro {

// Rectangles filled with one colour: `pixels` where the raster fills them (whole pixels, clipped
// when drawn), `exact` where the vector files fill them (inside the figure). The two lists
// describe the same shapes, each in its own precision; either may leave out what is not seen.
struct FillItem {
    Rgb color;
    std::vector<RectL> pixels;
    std::vector<RectD> exact;
};

// Panel `panel`'s picture, width x height pixels over box, clipped to clip (its cell).
struct PictureItem {
    std::size_t panel = 0;
    int width = 0;
    int height = 0;
    RectL box;
    RectL clip;
};

// A line of text. The raster draws `text` with `font` (at its whole pixel size) with its layout
// origin at (raster_x, raster_y); the vector files draw `layout` (the same glyphs where the
// raster puts them) `scale` times as large, its origin at (x, y) and its baseline
// layout.baseline below it. Turned text is rotated 90 degrees counter-clockwise about its
// origin, so it reads upwards (text.h). An outline of outline_width pixels (scaled alike),
// when above 0, goes under it.
struct TextItem {
    std::shared_ptr<const Font> font;
    std::string text;
    long long raster_x = 0;
    long long raster_y = 0;
    bool turned = false;
    Rgb fill;
    int outline_width = 0;
    Rgb outline;
    // Rows of the figure the raster may touch, [reach_top, reach_bottom): bands outside are
    // left alone.
    long long reach_top = 0;
    long long reach_bottom = 0;

    TextLayout layout;
    double x = 0;
    double y = 0;
    double scale = 1;

    double size() const { return layout.pixel_size * scale; }
    // Along the line: where a glyph's pen stands, from the origin.
    double advance(const PlacedGlyph& g) const { return g.x * scale; }
    // Level text only: the baseline and a glyph's pen position in the figure.
    double baseline() const { return y + layout.baseline; }
    double glyph_x(const PlacedGlyph& g) const { return x + advance(g); }
};

// Where the vector files draw one pixel rectangle of a built-in font's text (its ink, relative
// to the origin, at the raster's size).
inline RectD ink_rect(const TextItem& t, const PixelRect& r) {
    if (t.turned) {
        return {t.x + r.y, t.y - r.x - r.w, static_cast<double>(r.h), static_cast<double>(r.w)};
    }
    return {t.x + r.x, t.y + r.y, static_cast<double>(r.w), static_cast<double>(r.h)};
}

// A path filled, stroked, or both (the stroke over the fill), in figure pixels.
struct PathItem {
    Path path;
    std::optional<Rgb> fill;
    std::optional<Rgb> stroke;
    StrokeStyle style;
    // Drawn only inside this rectangle (a mark on a panel: its picture); none: anywhere.
    std::optional<RectL> clip;
};

using SceneItem = std::variant<FillItem, PictureItem, TextItem, PathItem>;

struct Scene {
    long long width = 0;
    long long height = 0;
    // The background first, then the panels' pictures, then the marks.
    std::vector<SceneItem> items;
};

// Background, pictures, boundary lines, letters, the scale bar and its label. The vector sizes
// are the plan's in points at full precision: the letters, the label, the lines' width and the
// bar's thickness (the lines stay centred where the raster draws them, the bar's top and left
// edges stay where they are), and a calibrated bar is as long as its label says, unrounded. At
// natural size these are the raster's own. Pieces wholly outside the figure are left out.
Scene figure_scene(const FigurePlan& plan, const FontSource& fonts);

// The items before the first mark: the background filling the figure and the pictures drawn
// straight over it, which the rasterisers lay down in one pass. 0 when the scene does not
// begin with a background.
std::size_t base_layer_end(const Scene& scene);

}  // namespace velkaro
