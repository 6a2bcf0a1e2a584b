// Marks drawn over a panel's picture: arrows, lines, rectangles and ellipses, the boxes that show
// where an inset's region lies, and colour bars. Their geometry is kept in the picture's own
// pixels (x to the right, y downwards, pixel (i, j) covering [i, i + 1) x [j, j + 1)), so a mark
// stays where it is on the picture whatever the crop, the cell or the print width; the plan maps
// it through the panel's crop and scale into figure pixels, clipped to the panel's picture.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velkaro/figure/lettering.h"
#include "velkaro/image/display.h"
#include "velkaro/image/path.h"
#include "velkaro/image/rgb_image.h"

namespace velkaro {

enum class MarkKind : std::uint8_t { arrow, double_arrow, line, rect, ellipse };
inline constexpr std::array<MarkKind, 5> kMarkKinds = {MarkKind::arrow, MarkKind::double_arrow, MarkKind::line,
                                                       MarkKind::rect, MarkKind::ellipse};
// "arrow", "double-arrow", "line", "rect", "ellipse": as saved.
std::string_view mark_kind_name(MarkKind kind);
std::optional<MarkKind> mark_kind_of(std::string_view name);
// "Arrow", "Double arrow", "Line", "Rectangle", "Ellipse": as the window names them.
std::string_view mark_kind_title(MarkKind kind);
// Rectangles and ellipses are boxes (and may be filled); the others run from one end to the other.
inline bool is_box_mark(MarkKind kind) { return kind == MarkKind::rect || kind == MarkKind::ellipse; }

// A stroke width: pixels of the figure, or points (pixels at the figure's DPI).
using MarkWidth = TextSize;
inline constexpr double kMaxMarkPx = 1000;
inline constexpr double kMaxMarkPt = 200;
// "2" and "2px" (pixels), "1pt", "0.5 pt" (points): above 0 and at most kMaxMarkPx or kMaxMarkPt;
// none for anything else.
std::optional<MarkWidth> parse_mark_width(std::string_view text);
// "2px", "1pt": as saved; parse_mark_width reads it back.
std::string mark_width_text(const MarkWidth& width);
// The width in figure pixels at full precision, and in points.
double mark_width_pixels(const MarkWidth& width, int dpi);
double mark_width_points(const MarkWidth& width, int dpi);

// The defaults of marks that have no colour or width of their own.
inline constexpr Rgb kDefaultMarkColor{255, 255, 0};
// 1 pt at a print width; at the natural size kDefaultNaturalMarkPx pixels.
inline constexpr double kDefaultMarkPt = 1;
inline constexpr double kDefaultNaturalMarkPx = 3;

// One mark. An arrow, a double arrow and a line run from (x1, y1) to (x2, y2) (an arrow's head
// at the second end); a rectangle and an ellipse fill the box with corners (x1, y1) and (x2, y2).
struct Mark {
    MarkKind kind = MarkKind::arrow;
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    std::optional<Rgb> color;         // none: the figure's mark colour
    std::optional<MarkWidth> width;   // none: the figure's mark width
    std::optional<Rgb> fill;          // rectangles and ellipses only; none: not filled
    friend bool operator==(const Mark&, const Mark&) = default;
};
// A box mark from its corner and size, as given on the command line (x, y, w, h).
Mark box_mark(MarkKind kind, double x, double y, double w, double h);

// The box on a panel around the region another panel (an inset) shows.
struct InsetBox {
    // The region, in the picture's pixels.
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    // The inset panel's letter, drawn beside the box; empty for none.
    std::string letter;
    std::optional<Rgb> color;        // none: the figure's mark colour
    std::optional<MarkWidth> width;  // none: the figure's mark width
    int inset_panel = -1;            // the inset, for the window that edits the box
    friend bool operator==(const InsetBox&, const InsetBox&) = default;
};

// A colour bar at the right edge of a panel (the ramp upwards) or along its bottom (the ramp to
// the right), inside its picture.
enum class ColourBarSide : std::uint8_t { right, bottom };
std::string_view colour_bar_side_name(ColourBarSide side);  // "right", "bottom"
std::optional<ColourBarSide> colour_bar_side_of(std::string_view name);

struct ColourBarRequest {
    ColourBarSide side = ColourBarSide::right;
    // The channel whose table, window, gamma and invert the bar shows; its window resolved.
    ChannelDisplay channel;
    std::optional<MarkWidth> thickness;  // none: 6 pt, or a 40th of the cell at the natural size
    std::optional<MarkWidth> length;     // none: 60 % of the picture's side along the bar
    friend bool operator==(const ColourBarRequest&, const ColourBarRequest&) = default;
};

// A panel that is an inset: it shows a region (its crop) of another panel's picture, with that
// panel's file, plane, display and pixel size.
// Its display follows the source's while the two are linked (the figure's linked displays).
struct InsetLink {
    int source = 0;            // the panel whose picture it shows
    bool letter_shown = true;  // its letter beside the box on the source
    std::optional<Rgb> color;        // the box; none: the figure's mark colour
    std::optional<MarkWidth> width;  // none: the figure's mark width
    friend bool operator==(const InsetLink&, const InsetLink&) = default;
};

// A panel's colour bar as the figure keeps it; the ramp comes from the panel's display.
struct ColourBarSetting {
    ColourBarSide side = ColourBarSide::right;
    int channel = -1;  // the channel shown, from 0; -1: the first active one
    std::optional<MarkWidth> thickness;
    std::optional<MarkWidth> length;
    friend bool operator==(const ColourBarSetting&, const ColourBarSetting&) = default;
};

// What the plan draws over one panel.
struct PanelMarks {
    // The region the panel shows starts here in its picture (the crop's corner).
    double origin_x = 0;
    double origin_y = 0;
    std::vector<Mark> marks;
    std::vector<InsetBox> inset_boxes;
    std::optional<ColourBarRequest> colour_bar;
    friend bool operator==(const PanelMarks&, const PanelMarks&) = default;
};

// ------------------------------------------------------------------------- geometry

// Where a panel's picture lands: the region starting at (origin_x, origin_y) of source_w x
// source_h picture pixels over the box (box_x, box_y, box_w, box_h) of the figure.
struct PictureMapping {
    double origin_x = 0;
    double origin_y = 0;
    double source_w = 1;
    double source_h = 1;
    double box_x = 0;
    double box_y = 0;
    double box_w = 1;
    double box_h = 1;
    double scale_x() const { return box_w / source_w; }
    double scale_y() const { return box_h / source_h; }
    PointD to_figure(double x, double y) const {
        return {box_x + (x - origin_x) * scale_x(), box_y + (y - origin_y) * scale_y()};
    }
    PointD to_picture(double fx, double fy) const {
        return {origin_x + (fx - box_x) / scale_x(), origin_y + (fy - box_y) / scale_y()};
    }
};

// An arrow's pieces in figure pixels: the shaft (stroked with butt ends) and a filled triangle
// for each head, its tip exactly at the end it points to. A head is 4.5 widths long and 3.5
// wide, shortened on an arrow too short for its heads (at most half its length each).
struct ArrowShape {
    PointD shaft_from;
    PointD shaft_to;
    std::vector<std::array<PointD, 3>> heads;  // tip, then the two corners of the base
};
ArrowShape arrow_shape(PointD from, PointD to, double width, bool both_ends);

// The path a mark strokes (and fills), in figure pixels: the shaft of an arrow, the line, or
// the box's outline.
Path mark_path(MarkKind kind, PointD a, PointD b, double width);

// ------------------------------------------------------------------------- colour bars

struct ColourBarTick {
    double value = 0;
    std::string label;
    friend bool operator==(const ColourBarTick&, const ColourBarTick&) = default;
};
// Ticks at round values of the window [start, end] (either order): every multiple of the
// smallest step of 1, 2 or 5 x 10^n that gives three to seven ticks within it (both ends
// included), labelled with as many decimals as the step has ("0", "1000", "0.2", "-0.5").
// A window of no width gives its one value.
std::vector<ColourBarTick> colour_bar_ticks(double start, double end);

// The colour the bar shows at `fraction` (0 at the window's start, 1 at its end) of its length:
// the value there through the channel's window, gamma, invert and table.
Rgb colour_bar_colour(const ChannelDisplay& channel, double fraction);

// "4×", "2.5×", "12×": an inset's enlargement over its source, as {zoom} writes it: one
// decimal below 10 (none when it is whole), whole above.
std::string zoom_text(double zoom);
// The text with every "{zoom}" replaced by zoom_text (by nothing without a zoom).
std::string with_zoom(const std::string& text, std::optional<double> zoom);

}  // namespace velkaro
