#include "velkaro/figure/vector_scene.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace velkaro {
namespace {

RectD to_rect(const RectL& r) {
    return {static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.w),
            static_cast<double>(r.h)};
}

// Figure pixels of a size in points, to a billionth of a pixel: sizes converted from pixels to
// points and back come out whole again.
double pixels_of(double pt, int dpi) { return std::round(pt * dpi / 72.0 * 1e9) / 1e9; }

// The part of r inside the figure, or none.
std::optional<RectD> inside(const FigurePlan& plan, const RectD& r) {
    const double x0 = std::max(0.0, r.x);
    const double y0 = std::max(0.0, r.y);
    const double x1 = std::min(static_cast<double>(plan.width), r.x + r.w);
    const double y1 = std::min(static_cast<double>(plan.height), r.y + r.h);
    // A rectangle that only touches the figure's edge, or has no width or height, counts as
    // outside. One at x = -3 with width 10 comes back at 0 with width 7.
    if (!(x0 < x1 && y0 < y1)) return std::nullopt;
    return RectD{x0, y0, x1 - x0, y1 - y0};
}

bool meets_figure(const FigurePlan& plan, const RectL& r) { return inside(plan, to_rect(r)).has_value(); }

// A text drawn at `pt` points where the raster draws it at its rounded pixel size.
TextItem text_item(const Font& font, const std::string& text, long long x, long long y, double pt,
                   const FigurePlan& plan, int outline_width) {
    TextItem t;
    t.layout = font.layout(text);
    t.x = static_cast<double>(x);
    t.y = static_cast<double>(y);
    // The built-in font is pixels and keeps its size.
    if (!t.layout.font_file.empty() && t.layout.pixel_size > 0 && pt > 0) {
        // Makes up for the rounding of the layout's size: 10 pt at 300 DPI is 41.666666667 px, so
        // a layout made at 42 px gets a scale of about 0.992.
        t.scale = pixels_of(pt, plan.dpi) / t.layout.pixel_size;
    }
    t.fill = plan.text_fill;
    t.outline_width = outline_width;
    t.outline = plan.text_outline;
    return t;
}

// A boundary line of width w pixels across a figure `extent` pixels long in that direction:
// centred where the raster draws first..last, or against the edge the line lies at.
RectD line_span(const LinePlan& l, double w, double extent) {
    if (l.edge < 0) return {0, 0, w, 0};
    if (l.edge > 0) return {extent - w, 0, w, 0};
    return {(static_cast<double>(l.first) + static_cast<double>(l.last) + 1.0 - w) / 2.0, 0, w, 0};
}

// Where a line of width w runs along its direction, `length` long: from the outer side of the
// line across its start to the outer side of the line across its end, each of those lines as
// wide and centred where line_span puts it (raster_width is their width in pixels). A line the
// raster draws from the figure's edge runs from the edge.
RectD line_length(const LinePlan& l, int raster_width, double w, double length) {
    const long long lo = (raster_width - 1) / 2;
    const long long hi = raster_width - 1 - lo;
    const LinePlan at_start{l.start, l.start - lo, l.start + hi};
    const LinePlan at_end{l.end, l.end - lo, l.end + hi};
    const double from = l.from <= 0 ? 0.0 : line_span(at_start, w, length).x;
    const double to = static_cast<double>(l.to) >= length ? length : line_span(at_end, w, length).x + w;
    return {from, 0, to - from, 0};
}

}  // namespace

std::vector<SceneItem> vector_scene(const FigurePlan& plan, const FigureFonts& fonts) {
    std::vector<SceneItem> scene;
    if (plan.width <= 0 || plan.height <= 0) return scene;
    scene.push_back(FillItem{plan.background, {RectD{0, 0, static_cast<double>(plan.width),
                                                     static_cast<double>(plan.height)}}});

    for (std::size_t i = 0; i < plan.panels.size(); ++i) {
        const PanelPlan& p = plan.panels[i];
        const auto [first, end] = panel_rows(plan, i);
        if (first >= end) continue;
        const auto clip = inside(plan, to_rect(p.cell));
        if (!clip) continue;
        scene.push_back(PictureItem{i, static_cast<int>(p.box.w), static_cast<int>(p.box.h),
                                    to_rect(p.box), *clip});
    }

    const double line = pixels_of(plan.line_width_pt, plan.dpi);
    FillItem lines{plan.line_color, {}};
    for (const LinePlan& l : plan.vertical_lines) {
        const RectD span = line_span(l, line, static_cast<double>(plan.width));
        const RectD along = line_length(l, plan.line_width, line, static_cast<double>(plan.height));
        if (const auto r = inside(plan, {span.x, along.x, span.w, along.w})) lines.rects.push_back(*r);
    }
    for (const LinePlan& l : plan.horizontal_lines) {
        const RectD span = line_span(l, line, static_cast<double>(plan.height));
        const RectD along = line_length(l, plan.line_width, line, static_cast<double>(plan.width));
        if (const auto r = inside(plan, {along.x, span.x, along.w, span.w})) lines.rects.push_back(*r);
    }
    if (!lines.rects.empty()) scene.push_back(std::move(lines));

    if (fonts.letters && plan.letters_shown) {
        for (const LetterPlan& l : plan.letters) {
            if (!meets_figure(plan, l.ink)) continue;
            scene.push_back(text_item(*fonts.letters, l.text, l.x, l.y, plan.letter_pt, plan,
                                      plan.letter_outline_width));
        }
    }

    if (plan.scale_bar) {
        const ScaleBarPlan& bar = *plan.scale_bar;
        const double length = bar.exact_length > 0 ? bar.exact_length : static_cast<double>(bar.rect.w);
        const RectD rect{static_cast<double>(bar.rect.x), static_cast<double>(bar.rect.y), length,
                         pixels_of(plan.bar_thickness_pt, plan.dpi)};
        if (const auto r = inside(plan, rect)) scene.push_back(FillItem{plan.text_fill, {*r}});
        if (fonts.bar && !bar.label.empty() && bar.label_ink && meets_figure(plan, *bar.label_ink)) {
            scene.push_back(text_item(*fonts.bar, bar.label, bar.text_x, bar.text_y, plan.label_pt, plan,
                                      bar.outline_width));
        }
    }
    return scene;
}

}  // namespace velkaro
