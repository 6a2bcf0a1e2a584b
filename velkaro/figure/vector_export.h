// PDF and SVG files of a figure's scene. The background, the boundary lines and the scale bars
// are filled shapes, paths are paths; the letters, headers, labels and bar labels are text in the
// font the raster export draws with, placed where the raster export places them, their
// contrasting outline a stroke under the text; each panel's picture is embedded once, losslessly, at the size of its box,
// clipped to its cell. Geometry is kept in figure pixels at full precision; the page maps the
// figure's pixels onto itself.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string_view>

#include "velkaro/figure/figure_plan.h"
#include "velkaro/figure/scene.h"
#include "velkaro/image/rgb_image.h"

namespace velkaro {

// The page a vector file draws the figure on, in points (1/72 inch). The figure's pixels are
// stretched over the whole page, so the page also fixes the size of a pixel.
struct VectorPage {
    double width_pt = 0;
    double height_pt = 0;
    friend bool operator==(const VectorPage&, const VectorPage&) = default;
};

// The figure's size: its pixels at the plan's DPI (a pixel is 72 / DPI points), which at print
// size is the width and height in millimetres that the plan was made for.
VectorPage vector_page(const FigurePlan& plan);

// The panels' pictures, each exactly of its box's size, asked for in panel order; get may throw
// (PanelLoadError, ImageError).
class PanelPictures {
public:
    virtual ~PanelPictures() = default;
    virtual std::shared_ptr<const RgbImage> get(std::size_t panel) = 0;
};

// Write the figure to an open file, asking for each picture once, in panel order, when its
// turn comes, with the figure it was made from in the file's metadata when given
// (export_metadata.h). Throw WriteError when the file cannot be written, and whatever
// pictures.get throws.
void write_pdf(const Scene& scene, const VectorPage& page, PanelPictures& pictures, std::FILE* f,
               std::string_view figure = {});
void write_svg(const Scene& scene, const VectorPage& page, PanelPictures& pictures, std::FILE* f,
               std::string_view figure = {});

}  // namespace velkaro
