#include "velkaro/figure/scale_bar_geometry.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "velkaro/base/value.h"

namespace velkaro {

namespace {

constexpr int kFallbackCell = 400;
constexpr int kFallbackCanvas = 200;
// Anything mapped beyond this lies far outside every canvas; the bound keeps it inside int.
constexpr double kMaxCanvasCoord = 1 << 20;

int canvas_extent(int v) { return v > 0 ? v : kFallbackCanvas; }

}  // namespace

// An unknown letter gives 0 even when panel_count is 0, so the result is not proof that such a
// panel exists.
int scale_bar_panel_index(std::string_view letter, int panel_count) {
    for (int i = 0; i < panel_count; ++i) {
        if (_panel_label(i) == letter) return i;
    }
    return 0;
}

long long scale_bar_length_from_text(std::string_view text) {
    return parse_whole_number(text).value_or(kScaleBarFallbackLength);
}

// "1" is raised to 2, while text that is not a whole number gives 12.
long long scale_bar_height_from_text(std::string_view text) {
    const auto h = parse_whole_number(text);
    return h ? std::max(*h, kMinScaleBarHeight) : kScaleBarFallbackHeight;
}

// A width of 1234 gives 123; a width of 50 gives 5, raised to 10.
int scale_bar_default_length(int region_width) {
    const double tenth = std::trunc(static_cast<double>(region_width) * 0.1);
    return std::max(10, static_cast<int>(tenth));
}

double clamp_scale_bar_fraction(double f) {
    // std::clamp would hand NaN back unchanged, since comparisons with it are false.
    if (std::isnan(f)) return 0.0;
    return std::clamp(f, 0.0, 1.0);
}

// A 200 x 100 region in a 400 x 400 cell becomes 400 x 200, then 200 x 100 on a 200 x 200 canvas,
// placed at (0, 50).
RectI preview_picture_rect(int w, int h, int cell_w, int cell_h, int cw, int ch) {
    cw = canvas_extent(cw);
    ch = canvas_extent(ch);
    if (cell_w <= 0) cell_w = kFallbackCell;
    if (cell_h <= 0) cell_h = kFallbackCell;
    w = std::max(1, w);
    h = std::max(1, h);
    // Stage 1 fixes the proportions, rounding included, as the export's cell does; stage 2
    // fits that into the canvas.
    const double r1 = std::min(static_cast<double>(cell_w) / w, static_cast<double>(cell_h) / h);
    const int dw = std::max(1, static_cast<int>(std::trunc(w * r1)));
    const int dh = std::max(1, static_cast<int>(std::trunc(h * r1)));
    // Uses the truncated stage 1 size, not w and h, so its rounding carries over to the preview.
    const double r2 = std::min(static_cast<double>(cw) / dw, static_cast<double>(ch) / dh);
    const int sw = std::max(1, static_cast<int>(std::trunc(dw * r2)));
    const int sh = std::max(1, static_cast<int>(std::trunc(dh * r2)));
    return {cw / 2 - sw / 2, ch / 2 - sh / 2, sw, sh};
}

RectI preview_box_rect(const std::optional<std::pair<int, int>>& region, int cell_w, int cell_h,
                       int cw, int ch) {
    if (!region) return {0, 0, canvas_extent(cw), canvas_extent(ch)};
    return preview_picture_rect(region->first, region->second, cell_w, cell_h, cw, ch);
}

namespace {

// Figure coordinate v, measured from the box's edge at `origin`, on the canvas.
int map_edge(long long v, long long origin, int shown_origin, double scale) {
    // floor, unlike a cast, also rounds down for edges left of or above the box.
    const double c = shown_origin + std::floor(static_cast<double>(v - origin) * scale);
    return static_cast<int>(std::clamp(c, -kMaxCanvasCoord, kMaxCanvasCoord));
}

}  // namespace

ScaleBarOnCanvas scale_bar_on_canvas(const ScaleBarPlan& bar, const RectI& shown) {
    const RectL& box = bar.box;
    // An empty box gets scale 0, which avoids dividing by zero and puts everything at the corner
    // of `shown`.
    const double sx = box.w > 0 ? shown.w / static_cast<double>(box.w) : 0.0;
    const double sy = box.h > 0 ? shown.h / static_cast<double>(box.h) : 0.0;
    const auto mx = [&](long long v) { return map_edge(v, box.x, shown.x, sx); };
    const auto my = [&](long long v) { return map_edge(v, box.y, shown.y, sy); };
    const auto map_rect = [&](const RectL& r) {
        const int x0 = mx(r.x);
        const int y0 = my(r.y);
        // The size is the difference of two mapped edges, not a scaled width, so touching
        // rectangles still touch. At scale 0.2 from a zero origin, x 903 and width 4 map to edges
        // 180 and 181, so 1 pixel.
        return RectI{x0, y0, std::max(1, mx(r.x + r.w) - x0), std::max(1, my(r.y + r.h) - y0)};
    };
    ScaleBarOnCanvas out;
    out.bar = map_rect(bar.rect);
    out.text_x = mx(bar.text_x);
    out.text_y = my(bar.text_y);
    if (bar.label_ink) out.label = map_rect(*bar.label_ink);
    // The text follows the vertical scale alone.
    out.font_px = bar.font_size * sy;
    return out;
}

LetterOnCanvas letter_on_canvas(const LetterPlan& letter, int font_size, const RectL& box, const RectI& shown) {
    const double sx = box.w > 0 ? shown.w / static_cast<double>(box.w) : 0.0;
    const double sy = box.h > 0 ? shown.h / static_cast<double>(box.h) : 0.0;
    return {shown.x + static_cast<double>(letter.x - box.x) * sx, shown.y + static_cast<double>(letter.y - box.y) * sy,
            font_size * sy};
}

// For a box 1000 wide shown 200 wide, a corner 37 canvas pixels in is figure pixel 185, stored as
// 185.5 / 1000 = 0.1855; truncating 0.1855 x 1000 gives 185 again.
ScaleBarFractions scale_bar_drag_fractions(int new_x, int new_y, const ScaleBarPlan& bar,
                                           const RectI& shown) {
    const RectL& box = bar.box;
    if (box.w <= 0 || box.h <= 0 || shown.w <= 0 || shown.h <= 0) return {0.0, 0.0};
    const double to_fig_x = static_cast<double>(box.w) / shown.w;
    const double to_fig_y = static_cast<double>(box.h) / shown.h;
    // A bar longer than its box leaves no room to move, so the limit becomes 0 and the bar stays
    // at the left edge. Without max, clamp would get an upper limit below its lower one.
    const double max_x = static_cast<double>(std::max(0LL, box.w - bar.length));
    const double max_y = static_cast<double>(std::max(0LL, box.h - bar.height - bar.label_strip));
    const double dx = std::clamp(std::round((new_x - shown.x) * to_fig_x), 0.0, max_x);
    const double dy = std::clamp(std::round((new_y - shown.y) * to_fig_y), 0.0, max_y);
    // The pixel's middle: the figure truncates fraction x extent, which then gives dx itself.
    return {clamp_scale_bar_fraction((dx + 0.5) / static_cast<double>(box.w)),
            clamp_scale_bar_fraction((dy + 0.5) / static_cast<double>(box.h))};
}

}  // namespace velkaro
