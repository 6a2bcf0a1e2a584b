#include "velkaro/figure/scale_bar_geometry.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "velkaro/settings/value.h"

namespace velkaro {

namespace {

constexpr int kFallbackCell = 400;
constexpr int kFallbackCanvas = 200;
constexpr int kCornerMargin = 12;
constexpr int kTextGap = 4;
constexpr int kMinWidth = 5;
constexpr int kMinHeight = 2;
// Any bar taller than this covers every canvas whole wherever it stands; the bound only keeps
// the arithmetic inside int.
constexpr double kMaxCanvasHeight = 1 << 20;

int canvas_extent(int v) { return v > 0 ? v : kFallbackCanvas; }

}  // namespace

int scale_bar_panel_index(std::string_view letter, int panel_count) {
    for (int i = 0; i < panel_count; ++i) {
        if (_panel_label(i) == letter) return i;
    }
    return 0;
}

long long scale_bar_length_from_text(std::string_view text) {
    return parse_whole_number(text).value_or(kScaleBarFallbackLength);
}

long long scale_bar_height_from_text(std::string_view text) {
    const auto h = parse_whole_number(text);
    return h ? std::max<long long>(*h, kMinHeight) : kScaleBarFallbackHeight;
}

int scale_bar_default_length(int region_width) {
    const double tenth = std::trunc(static_cast<double>(region_width) * 0.1);
    return std::max(10, static_cast<int>(tenth));
}

double clamp_scale_bar_fraction(double f) {
    if (std::isnan(f)) return 0.0;
    return std::clamp(f, 0.0, 1.0);
}

ScaleBarSize scale_bar_canvas_size(long long length, long long bar_height, int cw, int cell) {
    cw = canvas_extent(cw);
    const double scale = static_cast<double>(cw) / (cell > 0 ? cell : kFallbackCell);
    // In double: a typed length may be far beyond int.
    double w = std::trunc(static_cast<double>(length) * scale);
    w = std::min(w, std::trunc(cw * 0.5));
    w = std::max(w, static_cast<double>(kMinWidth));
    double h = std::trunc(static_cast<double>(bar_height) * scale);
    h = std::clamp(h, static_cast<double>(kMinHeight), kMaxCanvasHeight);
    return {static_cast<int>(w), static_cast<int>(h)};
}

PointI clamp_scale_bar_position(long long x, long long y, int cw, int ch, ScaleBarSize size) {
    cw = canvas_extent(cw);
    ch = canvas_extent(ch);
    // The bound 0 comes last: a bar that does not fit stands at the left or top edge.
    x = std::max(0LL, std::min<long long>(x, static_cast<long long>(cw) - size.width));
    y = std::max(0LL, std::min<long long>(
                          y, static_cast<long long>(ch) - size.height - kScaleBarLabelStrip));
    return {static_cast<int>(x), static_cast<int>(y)};
}

ScaleBarPreview scale_bar_preview(std::string_view corner, int cw, int ch, int cell,
                                  long long length, long long bar_height,
                                  const std::optional<ScaleBarFractions>& pos_frac) {
    cw = canvas_extent(cw);
    ch = canvas_extent(ch);
    ScaleBarPreview out;
    out.size = scale_bar_canvas_size(length, bar_height, cw, cell);
    if (pos_frac) {
        const double fx = clamp_scale_bar_fraction(pos_frac->first);
        const double fy = clamp_scale_bar_fraction(pos_frac->second);
        const PointI p = clamp_scale_bar_position(static_cast<long long>(fx * cw),
                                                  static_cast<long long>(fy * ch), cw, ch,
                                                  out.size);
        out.x = p.x;
        out.y = p.y;
    } else {
        const PointI p = _corner_scale_bar_xy(corner, cw, ch, out.size.width, out.size.height,
                                              kScaleBarLabelStrip, kCornerMargin);
        out.x = p.x;
        out.y = p.y;
    }
    out.text_x = out.x;
    out.text_y = out.y + out.size.height + kTextGap;
    return out;
}

ScaleBarFractions scale_bar_drag_fractions(int pointer_x, int pointer_y, int offset_x,
                                           int offset_y, int cw, int ch, ScaleBarSize size) {
    cw = canvas_extent(cw);
    ch = canvas_extent(ch);
    const PointI p = clamp_scale_bar_position(static_cast<long long>(pointer_x) - offset_x,
                                              static_cast<long long>(pointer_y) - offset_y, cw,
                                              ch, size);
    return {static_cast<double>(p.x) / cw, static_cast<double>(p.y) / ch};
}

}  // namespace velkaro
