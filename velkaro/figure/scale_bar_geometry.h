// The scale bar preview's arithmetic: how the typed fields are read, how large the bar is on a
// panel canvas and where it stands, and how a drag turns into stored fractions. Pure functions,
// shared by the panel widget and its tests.
//
// Lengths and heights typed by the user are export pixels; the canvas shows them scaled by
// canvas width / reference cell. Products are truncated toward zero, never rounded.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "velkaro/figure/annotation.h"

namespace velkaro {

// Room kept under the bar for its text, in canvas pixels.
inline constexpr int kScaleBarLabelStrip = 20;
inline constexpr long long kScaleBarFallbackLength = 50;
inline constexpr long long kScaleBarFallbackHeight = 12;

// (x fraction, y fraction) of the bar's top-left corner, each 0 to 1.
using ScaleBarFractions = std::pair<double, double>;

// The first panel index below panel_count whose letter equals `letter` exactly; 0 otherwise.
int scale_bar_panel_index(std::string_view letter, int panel_count);

// The Length field as a whole number; 50 when it is not one. No bound.
long long scale_bar_length_from_text(std::string_view text);
// The Height field as a whole number raised to at least 2; 12 when it is not one.
long long scale_bar_height_from_text(std::string_view text);

// The length the bar gets from the chosen panel's displayed width: 10 %, at least 10.
int scale_bar_default_length(int region_width);

// Limits a fraction to 0..1; a value that is not a number counts as 0.
double clamp_scale_bar_fraction(double f);

struct ScaleBarSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const ScaleBarSize&, const ScaleBarSize&) = default;
};

// The bar on a canvas cw pixels wide whose reference cell is `cell` pixels: the width is
// capped at half the canvas and then raised to at least 5, the height raised to at least 2.
// A cell of 0 or less counts as 400.
ScaleBarSize scale_bar_canvas_size(long long length, long long bar_height, int cw, int cell);

// The bar's top-left corner limited to the canvas: at most cw - width and
// ch - height - label strip, then at least 0 (so a bar that does not fit sits at 0).
PointI clamp_scale_bar_position(long long x, long long y, int cw, int ch, ScaleBarSize size);

struct ScaleBarPreview {
    ScaleBarSize size;
    int x = 0;  // the bar's top-left corner
    int y = 0;
    int text_x = 0;  // the text's top-left corner, 4 px under the bar
    int text_y = 0;
    friend bool operator==(const ScaleBarPreview&, const ScaleBarPreview&) = default;
};

// Where the bar and its text go on a cw x ch canvas: at the dragged position when there is
// one, else in the corner (corner key) with a 12 px margin and no further bounds.
ScaleBarPreview scale_bar_preview(std::string_view corner, int cw, int ch, int cell,
                                  long long length, long long bar_height,
                                  const std::optional<ScaleBarFractions>& pos_frac);

// A drag step: the pointer minus the press offset, limited to the canvas, as fractions of the
// canvas size.
ScaleBarFractions scale_bar_drag_fractions(int pointer_x, int pointer_y, int offset_x,
                                           int offset_y, int cw, int ch, ScaleBarSize size);

}  // namespace velkaro
