#include "velkaro/figure/vector_scene.h"

#include <algorithm>
#include <optional>

namespace velkaro {
namespace {

RectD to_rect(const RectL& r) {
    return {static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.w),
            static_cast<double>(r.h)};
}

// The part of r inside the figure, or none.
std::optional<RectD> inside(const FigurePlan& plan, const RectL& r) {
    const long long x0 = std::max(0LL, r.x);
    const long long y0 = std::max(0LL, r.y);
    const long long x1 = std::min(plan.width, r.x + r.w);
    const long long y1 = std::min(plan.height, r.y + r.h);
    if (x0 >= x1 || y0 >= y1) return std::nullopt;
    return to_rect({x0, y0, x1 - x0, y1 - y0});
}

bool meets_figure(const FigurePlan& plan, const RectL& r) { return inside(plan, r).has_value(); }

TextItem text_item(const Font& font, const std::string& text, long long x, long long y,
                   const FigurePlan& plan, int outline_width) {
    TextItem t;
    t.layout = font.layout(text);
    t.x = static_cast<double>(x);
    t.y = static_cast<double>(y);
    t.fill = plan.text_fill;
    t.outline_width = outline_width;
    t.outline = plan.text_outline;
    return t;
}

}  // namespace

std::vector<SceneItem> vector_scene(const FigurePlan& plan, const FigureFonts& fonts) {
    std::vector<SceneItem> scene;
    if (plan.width <= 0 || plan.height <= 0) return scene;
    scene.push_back(FillItem{plan.background, {to_rect({0, 0, plan.width, plan.height})}});

    for (std::size_t i = 0; i < plan.panels.size(); ++i) {
        const PanelPlan& p = plan.panels[i];
        const auto [first, end] = panel_rows(plan, i);
        if (first >= end) continue;
        const auto clip = inside(plan, p.cell);
        if (!clip) continue;
        scene.push_back(PictureItem{i, static_cast<int>(p.box.w), static_cast<int>(p.box.h),
                                    to_rect(p.box), *clip});
    }

    // The raster fills whole columns and rows; the span of a line is its pixels.
    FillItem lines{plan.line_color, {}};
    for (const LinePlan& l : plan.vertical_lines) {
        if (const auto r = inside(plan, {l.first, 0, l.last - l.first + 1, plan.height})) {
            lines.rects.push_back(*r);
        }
    }
    for (const LinePlan& l : plan.horizontal_lines) {
        if (const auto r = inside(plan, {0, l.first, plan.width, l.last - l.first + 1})) {
            lines.rects.push_back(*r);
        }
    }
    if (!lines.rects.empty()) scene.push_back(std::move(lines));

    if (fonts.letters && plan.letters_shown) {
        for (const LetterPlan& l : plan.letters) {
            if (!meets_figure(plan, l.ink)) continue;
            scene.push_back(text_item(*fonts.letters, l.text, l.x, l.y, plan, plan.letter_outline_width));
        }
    }

    if (plan.scale_bar) {
        const ScaleBarPlan& bar = *plan.scale_bar;
        if (const auto r = inside(plan, bar.rect)) scene.push_back(FillItem{plan.text_fill, {*r}});
        if (fonts.bar && !bar.label.empty() && bar.label_ink && meets_figure(plan, *bar.label_ink)) {
            scene.push_back(
                text_item(*fonts.bar, bar.label, bar.text_x, bar.text_y, plan, bar.outline_width));
        }
    }
    return scene;
}

}  // namespace velkaro
