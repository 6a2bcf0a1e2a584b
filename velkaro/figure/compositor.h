// The figure compositor: FigureRequest -> one RGB image of the whole figure.
// Planning (all geometry) is separate from rasterising, so the geometry can be inspected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velkaro/figure/cell_layout.h"
#include "velkaro/figure/lettering.h"
#include "velkaro/figure/marks.h"
#include "velkaro/figure/print_density.h"
#include "velkaro/figure/print_size.h"
#include "velkaro/image/rgb_image.h"
#include "velkaro/image/text.h"

namespace velkaro {

struct FigureRequest {
    // One entry per panel in panel-index order: the displayed (cropped) region, or empty.
    std::vector<std::optional<RgbImage>> contents;
    // Where each entry came from (a file path), for messages only; may be shorter or empty.
    std::vector<std::string> content_names;
    int cols = 2;
    int rows = 2;
    std::string background_color = "#ffffff";  // untrimmed, as typed
    std::string boundary_color = "#000000";
    std::string boundary_width_text = "2";
    std::string label_color = "#000000";
    bool labels_shown = true;
    std::string label_corner = "tl";  // corner key
    bool scale_bar_shown = false;
    std::string scale_bar_panel = "A";
    std::string scale_bar_length_text = "50";
    std::string scale_bar_height_text = "12";
    std::string scale_bar_label = "10 \u00b5m";
    std::string scale_bar_corner = "br";  // corner key
    std::optional<std::pair<double, double>> scale_bar_pos_frac;
    // Micrometres per source pixel (across) of each entry of contents, when known. A panel
    // with one draws a bar whose label is a length ("10 µm") at exactly that length; entries
    // beyond the list are not calibrated.
    std::vector<std::optional<double>> pixel_sizes_um;
    // Panels enlarged without smoothing: by the largest whole factor that fits their cell, each
    // picture pixel a block of its own colour (entries beyond the list are smoothed as usual).
    // A picture too large for its cell is reduced as usual.
    std::vector<bool> nearest;
    // Marks over each panel's picture, one entry per entry of contents (may be shorter), and
    // the colour and width of marks without their own.
    std::vector<PanelMarks> panel_marks;
    Rgb mark_color = kDefaultMarkColor;
    std::optional<MarkWidth> mark_width;  // none: 1 pt at a print width, 3 px at natural size
    // The panel whose region each panel shows, for insets (their {zoom}); none for the others.
    std::vector<std::optional<int>> inset_of;
    // Natural size, or a width in millimetres with sizes in points (already coerced).
    PrintSettings print;
    // The print resolution: the pixels of a print width, and what points come to.
    int dpi = kDefaultExportDpi;
    // The cells: their shape, the gap between them and the margin around the grid (in the
    // background colour), whether lines frame them, and the panels that cover several cells
    // (contents then has one entry per panel of grid_panels, in its order).
    CellLayout cells;

    // Words beyond the letters (lettering.h); none of them set draws the figure as before.
    // Headers over runs of columns and beside runs of rows, in bands outside the grid.
    std::vector<HeaderText> column_headers;
    std::vector<HeaderText> row_headers;
    bool row_headers_turned = true;        // 90 degrees counter-clockwise, else level
    std::optional<TextSize> header_size;   // none: the letters' size
    std::string header_color = "#000000";
    bool header_bold = false;
    // Texts on each panel, one list per entry of contents (may be shorter), placeholders filled.
    std::vector<std::vector<PanelTextRequest>> panel_texts;
    // Panels with a bar besides scale_bar_panel: every panel with a pixel size (each bar as
    // long as its own calibration makes the label), or the listed panels (indices) instead of
    // scale_bar_panel alone.
    bool scale_bar_all = false;
    std::vector<int> scale_bar_list;
    std::string scale_bar_color;  // the bars and their labels; empty: label_color
    // The letters' style and face, and the family of every text.
    LetterStyle letter_style = LetterStyle::Upper;
    bool bold_letters = false;
    FontFamily font = FontFamily::DejaVuSans;
};

struct ComposeLimits {
    // Largest raw RGB figure (bytes) that may be allocated; 0 = half the physical memory.
    std::uint64_t max_figure_bytes = 0;
};

// Composes the figure. Requires at least one image in contents. Throws ImageError with a clear
// message when the figure is too large for memory.
RgbImage _compose_figure(FigureRequest request, const ComposeLimits& limits = {});

}  // namespace velkaro
