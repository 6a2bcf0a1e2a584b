#include "velkaro/figure/scene.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "velkaro/figure/band_raster.h"

namespace velkaro {
namespace {

RectD to_rect(const RectL& r) {
    return {static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.w),
            static_cast<double>(r.h)};
}

// The part of r inside the figure, or none.
std::optional<RectD> inside(const FigurePlan& plan, const RectD& r) {
    const double x0 = std::max(0.0, r.x);
    const double y0 = std::max(0.0, r.y);
    const double x1 = std::min(static_cast<double>(plan.width), r.x + r.w);
    const double y1 = std::min(static_cast<double>(plan.height), r.y + r.h);
    if (!(x0 < x1 && y0 < y1)) return std::nullopt;
    return RectD{x0, y0, x1 - x0, y1 - y0};
}

std::optional<RectL> inside(const FigurePlan& plan, const RectL& r) {
    const long long x0 = std::max(0LL, r.x);
    const long long y0 = std::max(0LL, r.y);
    const long long x1 = std::min(plan.width, r.x + r.w);
    const long long y1 = std::min(plan.height, r.y + r.h);
    if (!(x0 < x1 && y0 < y1)) return std::nullopt;
    return RectL{x0, y0, x1 - x0, y1 - y0};
}

bool meets_figure(const FigurePlan& plan, const RectL& r) { return inside(plan, to_rect(r)).has_value(); }

// A text the raster draws at its whole pixel size with its origin at (x, y); the vector files
// draw it at `pt` points (the built-in font is pixels and keeps its size) with the origin at
// (exact_x, exact_y).
TextItem text_item(std::shared_ptr<const Font> font, const std::string& text, long long x, long long y,
                   double exact_x, double exact_y, double pt, int dpi, Rgb fill, int outline_width,
                   Rgb outline) {
    TextItem t;
    t.layout = font->layout(text);
    t.raster_x = x;
    t.raster_y = y;
    t.x = exact_x;
    t.y = exact_y;
    if (!t.layout.font_file.empty() && t.layout.pixel_size > 0 && pt > 0) {
        t.scale = exact_pixels(pt, dpi) / t.layout.pixel_size;
    }
    t.fill = fill;
    t.outline_width = outline_width;
    t.outline = outline;
    // Glyphs stay within a few font sizes of the origin, and the outline adds its width.
    const long long reach = 3LL * std::max(t.layout.pixel_size, font->pixel_size()) + outline_width + 8;
    t.reach_top = y - reach;
    t.reach_bottom = y + reach;
    t.font = std::move(font);
    t.text = text;
    return t;
}

TextItem text_item(std::shared_ptr<const Font> font, const std::string& text, long long x, long long y,
                   double pt, const FigurePlan& plan, Rgb fill, int outline_width, Rgb outline) {
    return text_item(std::move(font), text, x, y, static_cast<double>(x), static_cast<double>(y), pt, plan.dpi,
                     fill, outline_width, outline);
}

// A boundary line of width w pixels, centred where the raster draws first..last.
RectD line_span(const LinePlan& l, double w) {
    return {(static_cast<double>(l.first) + static_cast<double>(l.last) + 1.0 - w) / 2.0, 0, w, 0};
}

}  // namespace

Scene figure_scene(const FigurePlan& plan, const FontSource& fonts) {
    Scene scene;
    scene.width = plan.width;
    scene.height = plan.height;
    if (plan.width <= 0 || plan.height <= 0) return scene;
    auto& items = scene.items;
    const RectL whole{0, 0, plan.width, plan.height};
    items.push_back(FillItem{plan.background, {whole}, {to_rect(whole)}});

    for (std::size_t i = 0; i < plan.panels.size(); ++i) {
        const PanelPlan& p = plan.panels[i];
        const auto [first, end] = panel_rows(plan, i);
        if (first >= end) continue;
        const auto clip = inside(plan, p.cell);
        if (!clip) continue;
        items.push_back(PictureItem{i, static_cast<int>(p.box.w), static_cast<int>(p.box.h), p.box, *clip});
    }

    const double w = static_cast<double>(plan.width);
    const double h = static_cast<double>(plan.height);
    const double line = exact_pixels(plan.line_width_pt, plan.dpi);
    FillItem lines{plan.line_color, {}, {}};
    for (const LinePlan& l : plan.vertical_lines) {
        lines.pixels.push_back({l.first, 0, l.last - l.first + 1, plan.height});
        const RectD span = line_span(l, line);
        if (const auto r = inside(plan, RectD{span.x, 0, span.w, h})) lines.exact.push_back(*r);
    }
    for (const LinePlan& l : plan.horizontal_lines) {
        lines.pixels.push_back({0, l.first, plan.width, l.last - l.first + 1});
        const RectD span = line_span(l, line);
        if (const auto r = inside(plan, RectD{0, span.x, w, span.w})) lines.exact.push_back(*r);
    }
    if (!lines.pixels.empty() || !lines.exact.empty()) items.push_back(std::move(lines));

    if (plan.letters_shown && !plan.letters.empty()) {
        const auto font = fonts(letter_face(plan), plan.letter_font_size);
        for (const LetterPlan& l : plan.letters) {
            if (!meets_figure(plan, l.ink)) continue;
            items.push_back(text_item(font, l.text, l.x, l.y, plan.letter_pt, plan, plan.text_fill,
                                      plan.letter_outline_width, plan.text_outline));
        }
    }

    if (plan.scale_bar) {
        const ScaleBarPlan& bar = *plan.scale_bar;
        const double length = bar.exact_length > 0 ? bar.exact_length : static_cast<double>(bar.rect.w);
        const RectD rect{static_cast<double>(bar.rect.x), static_cast<double>(bar.rect.y), length,
                         exact_pixels(plan.bar_thickness_pt, plan.dpi)};
        FillItem fill{plan.text_fill, {bar.rect}, {}};
        if (const auto r = inside(plan, rect)) fill.exact.push_back(*r);
        items.push_back(std::move(fill));
        if (!bar.label.empty() && bar.label_ink && meets_figure(plan, *bar.label_ink)) {
            items.push_back(text_item(fonts(text_face(plan), bar.font_size), bar.label, bar.text_x, bar.text_y,
                                      plan.label_pt, plan, plan.text_fill, bar.outline_width, plan.text_outline));
        }
    }
    return scene;
}

std::size_t base_layer_end(const Scene& scene) {
    if (scene.items.empty()) return 0;
    const auto* background = std::get_if<FillItem>(&scene.items.front());
    if (background == nullptr || background->pixels.size() != 1 ||
        background->pixels.front() != RectL{0, 0, scene.width, scene.height}) {
        return 0;
    }
    std::size_t end = 1;
    while (end < scene.items.size() && std::holds_alternative<PictureItem>(scene.items[end])) ++end;
    return end;
}

}  // namespace velkaro
