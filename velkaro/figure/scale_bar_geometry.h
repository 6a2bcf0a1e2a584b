// The scale bar preview's arithmetic: how the typed fields are read, where the figure's bar
// appears on a panel canvas, and how a drag turns into stored fractions. Pure functions,
// shared by the panel widget and its tests.
//
// The preview does not place the bar by rules of its own: it takes the figure's plan
// (plan_figure) and maps the panel box onto the picture shown on the canvas, so the screen
// and the file agree.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "velkaro/figure/annotation.h"
#include "velkaro/figure/figure_plan.h"

namespace velkaro {

inline constexpr long long kScaleBarFallbackLength = 50;
inline constexpr long long kScaleBarFallbackHeight = 12;
inline constexpr long long kMinScaleBarHeight = 2;

// (x fraction, y fraction) of the bar's top-left corner, each 0 to 1.
using ScaleBarFractions = std::pair<double, double>;

// The first panel index below panel_count whose letter equals `letter` exactly; 0 otherwise.
int scale_bar_panel_index(std::string_view letter, int panel_count);

// The Length field as a whole number; 50 when it is not one. No bound.
long long scale_bar_length_from_text(std::string_view text);
// The Height field as a whole number raised to at least kMinScaleBarHeight; 12 when it is
// not one.
long long scale_bar_height_from_text(std::string_view text);

// The length the bar gets from the chosen panel's displayed width: 10 %, at least 10.
int scale_bar_default_length(int region_width);

// Limits a fraction to 0..1; a value that is not a number counts as 0.
double clamp_scale_bar_fraction(double f);

struct RectI {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    friend bool operator==(const RectI&, const RectI&) = default;
};

// Where a panel canvas of cw x ch shows its picture: a region of w x h fitted into the
// reference cell (cell_w x cell_h) as the export fits it into its cell, then into the canvas,
// centred. Sizes truncated toward zero and at least 1. A canvas size of 0 counts as 200, a
// cell of 0 or less as 400.
RectI preview_picture_rect(int w, int h, int cell_w, int cell_h, int cw, int ch);

// The rectangle of the canvas that stands for the panel box of the figure: the picture's
// rectangle, or the whole canvas for a panel without an image (its box is the whole cell).
RectI preview_box_rect(const std::optional<std::pair<int, int>>& region, int cell_w, int cell_h,
                       int cw, int ch);

// The figure's scale bar as a panel canvas shows it: the plan's rectangles mapped from the
// panel box onto `shown` (see preview_box_rect). Edges are mapped and rounded down, so every
// edge lies within one canvas pixel of the file's edge scaled; a bar keeps at least 1 x 1.
struct ScaleBarOnCanvas {
    RectI bar;
    int text_x = 0;  // the label's layout origin (left end of the line, at the ascender)
    int text_y = 0;
    std::optional<RectI> label;  // the pixels the label may touch, as in the plan
    double font_px = 0;          // the label's size on the canvas, in pixels
    friend bool operator==(const ScaleBarOnCanvas&, const ScaleBarOnCanvas&) = default;
};
ScaleBarOnCanvas scale_bar_on_canvas(const ScaleBarPlan& bar, const RectI& shown);

// A panel letter as a panel canvas shows it: the plan's layout origin and font size mapped
// from the panel box onto `shown` (see preview_box_rect), as the bar is, so that the letter
// stands where the file has it beside the picture and at its size.
struct LetterOnCanvas {
    double x = 0;  // the layout origin (left end of the line, at the ascender)
    double y = 0;
    double font_px = 0;
    friend bool operator==(const LetterOnCanvas&, const LetterOnCanvas&) = default;
};
LetterOnCanvas letter_on_canvas(const LetterPlan& letter, int font_size, const RectL& box, const RectI& shown);

// A drag step: the bar's new top-left corner on the canvas (pointer minus press offset) as
// the fractions of the panel box that the figure stores. The corner is limited as the figure
// limits it (inside the box, with the real label strip under the bar) and taken at a whole
// figure pixel, so the file puts the bar on exactly that pixel.
ScaleBarFractions scale_bar_drag_fractions(int new_x, int new_y, const ScaleBarPlan& bar,
                                           const RectI& shown);

}  // namespace velkaro
