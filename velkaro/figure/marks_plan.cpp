// The marks, inset boxes and colour bars laid out in the figure: everything here is mapped from
// the pictures' pixels through each panel's crop and box once, when the plan is made.
#include <algorithm>
#include <cmath>

#include "velkaro/figure/annotation.h"
#include "velkaro/figure/lettering_plan.h"
#include "velkaro/base/value.h"

namespace velkaro {
namespace {

constexpr double kNaturalBarMargin = 12;
constexpr double kColourBarPt = 6;
constexpr double kColourBarLength = 0.6;
constexpr double kTickPt = 0.5;

long long rounded(double v) { return static_cast<long long>(std::llround(v)); }

RectL pixels_of(const RectD& r) {
    const long long x0 = rounded(r.x), y0 = rounded(r.y);
    return {x0, y0, std::max(1LL, rounded(r.x + r.w) - x0), std::max(1LL, rounded(r.y + r.h) - y0)};
}

double exact_scale_of(double pt, int dpi, int px) { return px > 0 && pt > 0 ? exact_pixels(pt, dpi) / px : 1.0; }

struct TextStyle {
    FontFace face;
    int px = 0;
    double pt = 0;
    int outline = 0;
    Rgb fill;
    Rgb outline_color;
};

// A text whose ink box, outline included, has its left (anchor_x 0), centre (0.5) or right (1)
// edge at x and its top (anchor_y 0), middle or bottom (1) at y; the vector text, a little larger
// or smaller than the raster's, keeps that anchor.
TextPlan placed_text(const std::string& text, int panel, const TextStyle& s, const TextBox& b, double x, double y,
                     double anchor_x, double anchor_y, int dpi) {
    TextPlan t;
    t.panel = panel;
    t.text = text;
    t.face = s.face;
    t.font_size = s.px;
    t.pt = s.pt;
    const long long ow = s.outline;
    const long long w = b.right - b.left + 2 * ow;
    const long long h = b.bottom - b.top + 2 * ow;
    const long long ink_x = rounded(x - anchor_x * static_cast<double>(w));
    const long long ink_y = rounded(y - anchor_y * static_cast<double>(h));
    t.x = ink_x + ow - b.left;
    t.y = ink_y + ow - b.top;
    const double scale = exact_scale_of(s.pt, dpi, s.px);
    const double ax = b.left + anchor_x * (b.right - b.left);
    const double ay = b.top + anchor_y * (b.bottom - b.top);
    t.exact_x = static_cast<double>(t.x) + (1.0 - scale) * ax;
    t.exact_y = static_cast<double>(t.y) + (1.0 - scale) * ay;
    t.ink = {ink_x, ink_y, w, h};
    t.fill = s.fill;
    t.outline_width = s.outline;
    t.outline = s.outline_color;
    return t;
}

void plan_colour_bar(FigurePlan& plan, int panel, const ColourBarRequest& request, const TextStyle& style,
                     double margin, const FaceMeasurer& measure) {
    if (!request.channel.window || !is_usable_window(*request.channel.window)) return;
    const PanelPlan& p = plan.panels[static_cast<std::size_t>(panel)];
    const int dpi = plan.dpi;
    const bool right = request.side == ColourBarSide::right;
    const double box_x = static_cast<double>(p.box.x), box_y = static_cast<double>(p.box.y);
    const double box_w = static_cast<double>(p.box.w), box_h = static_cast<double>(p.box.h);
    const double natural_thick = std::max(10.0, static_cast<double>(plan.cell) / 40);
    const double thick = request.thickness ? mark_width_pixels(*request.thickness, dpi)
                                           : plan.print_size ? exact_pixels(kColourBarPt, dpi) : natural_thick;
    const double along = right ? box_h : box_w;
    const double length = std::min(request.length ? mark_width_pixels(*request.length, dpi) : kColourBarLength * along,
                                   std::max(1.0, along - 2 * margin));

    ColourBarPlan c;
    c.panel = panel;
    c.side = request.side;
    c.bar = right ? RectD{box_x + box_w - margin - thick, box_y + (box_h - length) / 2, thick, length}
                  : RectD{box_x + (box_w - length) / 2, box_y + box_h - margin - thick, length, thick};
    c.pixels = pixels_of(c.bar);
    c.channel = request.channel;
    c.tick_color = style.fill;
    c.clip = p.box;

    const double tick_w = plan.print_size ? exact_pixels(kTickPt, dpi) : std::max(1.0, std::round(thick / 10));
    const double tick_len = thick / 2;
    const double gap = std::max(1.0, std::round(margin / 3));
    const DisplayWindow w = *request.channel.window;
    std::vector<ColourBarPlan::Tick> ticks;
    std::vector<TextPlan> labels;
    for (const ColourBarTick& tick : colour_bar_ticks(w.start, w.end)) {
        const double fraction = (tick.value - w.start) / (w.end - w.start);
        if (!(fraction >= -1e-9 && fraction <= 1 + 1e-9)) continue;
        ColourBarPlan::Tick t;
        t.value = tick.value;
        const TextBox b = measure(style.face, style.px, tick.label);
        if (right) {
            // Higher values further up; the mark left of the ramp, its label left of the mark.
            const double at = c.bar.y + c.bar.h * (1 - fraction);
            t.exact = {c.bar.x - tick_len, at - tick_w / 2, tick_len, tick_w};
            labels.push_back(placed_text(tick.label, panel, style, b, c.bar.x - tick_len - gap, at, 1, 0.5, dpi));
        } else {
            const double at = c.bar.x + c.bar.w * fraction;
            t.exact = {at - tick_w / 2, c.bar.y - tick_len, tick_w, tick_len};
            labels.push_back(placed_text(tick.label, panel, style, b, at, c.bar.y - tick_len - gap, 0.5, 1, dpi));
        }
        t.pixels = pixels_of(t.exact);
        ticks.push_back(t);
    }
    // On a short bar the labels would run into each other: every second (third, …) tick is kept,
    // the fewest left out that leave a gap between neighbouring labels.
    const auto apart = [&](const TextPlan& a, const TextPlan& b) {
        return right ? std::max(a.ink.y, b.ink.y) - std::min(a.ink.y + a.ink.h, b.ink.y + b.ink.h) >= gap
                     : std::max(a.ink.x, b.ink.x) - std::min(a.ink.x + a.ink.w, b.ink.x + b.ink.w) >= gap;
    };
    std::size_t step = 1;
    for (; step < labels.size(); ++step) {
        bool fits = true;
        for (std::size_t k = step; fits && k < labels.size(); k += step) fits = apart(labels[k - step], labels[k]);
        if (fits) break;
    }
    for (std::size_t k = 0; k < ticks.size(); k += step) {
        c.ticks.push_back(ticks[k]);
        plan.mark_texts.push_back(std::move(labels[k]));
    }
    plan.colour_bars.push_back(std::move(c));
}

}  // namespace

void plan_zooms(FigurePlan& plan, const FigureRequest& request) {
    const auto scale = [&](std::size_t i) {
        const PanelPlan& p = plan.panels[i];
        return static_cast<double>(p.box.w) / std::max(1, p.source.width);
    };
    for (std::size_t i = 0; i < plan.panels.size() && i < request.inset_of.size(); ++i) {
        const auto& of = request.inset_of[i];
        if (!of || *of < 0 || static_cast<std::size_t>(*of) >= plan.panels.size()) continue;
        const auto j = static_cast<std::size_t>(*of);
        if (!plan.panels[i].has_image || !plan.panels[j].has_image) continue;
        plan.panels[i].zoom = scale(i) / scale(j);
    }
}

void plan_marks(FigurePlan& plan, const FigureRequest& request, const FaceMeasurer& measure) {
    const int dpi = plan.dpi;
    const double natural_width = plan.print_size ? exact_pixels(kDefaultMarkPt, dpi) : kDefaultNaturalMarkPx;
    const double default_width = request.mark_width ? mark_width_pixels(*request.mark_width, dpi) : natural_width;
    const double margin = plan.print_size ? exact_pixels(kBarMarginPt, dpi) : kNaturalBarMargin;
    TextStyle style;
    style.face = FontFace{request.font, false};
    style.px = plan.print_size ? points_to_pixels(plan.label_pt, dpi)
                               : static_cast<int>(std::max<long long>(10, plan.cell / 25));
    style.pt = plan.label_pt;
    style.outline = std::max(1, style.px / 28);
    style.fill = plan.text_fill;
    style.outline_color = plan.text_outline;

    for (std::size_t i = 0; i < plan.panels.size() && i < request.panel_marks.size(); ++i) {
        const PanelPlan& p = plan.panels[i];
        const PanelMarks& pm = request.panel_marks[i];
        if (!p.has_image || p.cell.x >= plan.width || p.cell.y >= plan.height) continue;
        const PictureMapping map{pm.origin_x,
                                 pm.origin_y,
                                 static_cast<double>(std::max(1, p.source.width)),
                                 static_cast<double>(std::max(1, p.source.height)),
                                 static_cast<double>(p.box.x),
                                 static_cast<double>(p.box.y),
                                 static_cast<double>(p.box.w),
                                 static_cast<double>(p.box.h)};
        const auto mark_plan = [&](MarkKind kind, double x1, double y1, double x2, double y2,
                                   const std::optional<Rgb>& color, const std::optional<MarkWidth>& width) {
            MarkPlan m;
            m.panel = static_cast<int>(i);
            m.kind = kind;
            m.a = map.to_figure(x1, y1);
            m.b = map.to_figure(x2, y2);
            m.color = color.value_or(request.mark_color);
            m.width = width ? mark_width_pixels(*width, dpi) : default_width;
            m.width_pt = m.width * 72.0 / std::max(1, dpi);
            m.clip = p.box;
            return m;
        };
        for (const Mark& mark : pm.marks) {
            MarkPlan m = mark_plan(mark.kind, mark.x1, mark.y1, mark.x2, mark.y2, mark.color, mark.width);
            m.index = static_cast<int>(&mark - pm.marks.data());
            if (is_box_mark(mark.kind)) m.fill = mark.fill;
            plan.marks.push_back(m);
        }
        for (const InsetBox& box : pm.inset_boxes) {
            MarkPlan m = mark_plan(MarkKind::rect, box.x, box.y, box.x + box.w, box.y + box.h, box.color, box.width);
            m.inset_box = true;
            m.index = box.inset_panel;
            plan.marks.push_back(m);
            if (box.letter.empty()) continue;
            // The inset's letter just above the box's left end, or below the box where the
            // picture ends above it; kept within the picture across.
            TextStyle letter = style;
            letter.fill = m.color;
            letter.outline_color = _contrast_rgb(m.color);
            const TextBox b = measure(letter.face, letter.px, box.letter);
            const double gap = m.width / 2 + std::max(1.0, std::round(margin / 3));
            const double top = std::min(m.a.y, m.b.y), bottom = std::max(m.a.y, m.b.y);
            const double left = std::min(m.a.x, m.b.x) - m.width / 2;
            const double height = static_cast<double>(b.bottom - b.top + 2 * letter.outline);
            const double width = static_cast<double>(b.right - b.left + 2 * letter.outline);
            const bool above = top - gap - height >= static_cast<double>(p.box.y);
            const double x = std::clamp(left, static_cast<double>(p.box.x),
                                        std::max(static_cast<double>(p.box.x), static_cast<double>(p.box.x + p.box.w) - width));
            plan.mark_texts.push_back(
                above ? placed_text(box.letter, static_cast<int>(i), letter, b, x, top - gap, 0, 1, dpi)
                      : placed_text(box.letter, static_cast<int>(i), letter, b, x, bottom + gap, 0, 0, dpi));
        }
        if (pm.colour_bar) plan_colour_bar(plan, static_cast<int>(i), *pm.colour_bar, style, margin, measure);
    }
}

}  // namespace velkaro
