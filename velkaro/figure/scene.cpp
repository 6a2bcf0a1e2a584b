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

// The part of r inside `area`, or none; in r's own precision.
template <typename Rect>
std::optional<Rect> clipped(const Rect& r, const RectL& area) {
    using T = decltype(r.x);
    const T x0 = std::max(static_cast<T>(area.x), r.x);
    const T y0 = std::max(static_cast<T>(area.y), r.y);
    const T x1 = std::min(static_cast<T>(area.x + area.w), r.x + r.w);
    const T y1 = std::min(static_cast<T>(area.y + area.h), r.y + r.h);
    if (!(x0 < x1 && y0 < y1)) return std::nullopt;
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

template <typename Rect>
std::optional<Rect> inside(const FigurePlan& plan, const Rect& r) {
    return clipped(r, RectL{0, 0, plan.width, plan.height});
}

template <typename Rect>
std::optional<Rect> in_line_area(const FigurePlan& plan, const Rect& r) {
    return clipped(r, line_area(plan));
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

// A header or a panel's text.
TextItem laid_out(const TextPlan& p, const FigurePlan& plan, const FontSource& fonts) {
    TextItem t = text_item(fonts(p.face, p.font_size), p.text, p.x, p.y, p.exact_x, p.exact_y, p.pt, plan.dpi,
                           p.fill, p.outline_width, p.outline);
    t.turned = p.turned;
    if (t.turned) {
        // Along the figure's rows turned text reaches as far as its ink, and a little beyond.
        const long long reach = std::max(t.layout.pixel_size, t.font->pixel_size()) + p.outline_width + 8;
        t.reach_top = p.ink.y - reach;
        t.reach_bottom = p.ink.y + p.ink.h + reach;
    }
    return t;
}

// A boundary line of width w pixels across the grid from `low` to `high` in that direction:
// centred where the raster draws first..last, or against the grid's edge the line lies at.
RectD line_span(const LinePlan& l, double w, double low, double high) {
    if (l.edge < 0) return {low, 0, w, 0};
    if (l.edge > 0) return {high - w, 0, w, 0};
    return {(static_cast<double>(l.first) + static_cast<double>(l.last) + 1.0 - w) / 2.0, 0, w, 0};
}

// Where a line of width w runs along its direction, over the grid from `low` to `high`: from
// the outer side of the line across its start to the outer side of the line across its end,
// each of those lines as wide and centred where line_span puts it (raster_width is their width
// in pixels). A line the raster draws from the grid's edge runs from the edge.
RectD line_length(const LinePlan& l, int raster_width, double w, double low, double high) {
    const long long lo = (raster_width - 1) / 2;
    const long long hi = raster_width - 1 - lo;
    const LinePlan at_start{l.start, l.start - lo, l.start + hi};
    const LinePlan at_end{l.end, l.end - lo, l.end + hi};
    const double from = static_cast<double>(l.from) <= low ? low : line_span(at_start, w, low, high).x;
    const double to = static_cast<double>(l.to) >= high ? high : line_span(at_end, w, low, high).x + w;
    return {from, 0, to - from, 0};
}

// A mark: its path stroked (a box also filled when asked) and an arrow's heads filled, all
// inside the panel's picture.
void add_mark(std::vector<SceneItem>& items, const MarkPlan& m) {
    PathItem item;
    item.path = mark_path(m.kind, m.a, m.b, m.width);
    item.stroke = m.color;
    item.fill = m.fill;
    // Ends exactly where they are given; a rectangle's corners square, an ellipse smooth.
    item.style = {m.width, m.kind == MarkKind::rect ? LineJoin::miter : LineJoin::round, LineCap::butt};
    item.clip = m.clip;
    items.emplace_back(std::in_place_type<PathItem>, std::move(item));
    if (m.kind != MarkKind::arrow && m.kind != MarkKind::double_arrow) return;
    for (const auto& head : arrow_shape(m.a, m.b, m.width, m.kind == MarkKind::double_arrow).heads) {
        PathItem h;
        h.path.move_to(head[0].x, head[0].y).line_to(head[1].x, head[1].y).line_to(head[2].x, head[2].y).close();
        h.fill = m.color;
        h.clip = m.clip;
        items.emplace_back(std::in_place_type<PathItem>, std::move(h));
    }
}

// A colour bar's ramp as stripes of one colour each: the raster's whole pixels, each the colour
// at its centre, and the vector files' exact runs of one level of the table.
void add_colour_bar(std::vector<SceneItem>& items, const ColourBarPlan& c) {
    const bool right = c.side == ColourBarSide::right;
    const ChannelDisplay& ch = c.channel;
    const ColorTable& table = ch.lut.colors();
    std::vector<FillItem> stripes;
    const auto stripe_of = [&](Rgb colour) -> FillItem& {
        for (FillItem& f : stripes)
            if (f.color == colour) return f;
        stripes.push_back(FillItem{colour, {}, {}});
        return stripes.back();
    };
    const long long steps = right ? c.pixels.h : c.pixels.w;
    for (long long k = 0; k < steps; ++k) {
        const double centre = static_cast<double>(k) + 0.5;
        if (right) {
            const double fraction = 1 - (static_cast<double>(c.pixels.y) + centre - c.bar.y) / c.bar.h;
            stripe_of(colour_bar_colour(ch, fraction)).pixels.push_back({c.pixels.x, c.pixels.y + k, c.pixels.w, 1});
        } else {
            const double fraction = (static_cast<double>(c.pixels.x) + centre - c.bar.x) / c.bar.w;
            stripe_of(colour_bar_colour(ch, fraction)).pixels.push_back({c.pixels.x + k, c.pixels.y, 1, c.pixels.h});
        }
    }
    // Level k shows where 255 t^gamma rounds to k: from ((k - 1/2) / 255)^(1/gamma) of the bar.
    const double g = ch.gamma > 0 ? ch.gamma : 1.0;
    const auto edge = [&](int k) { return k <= 0 ? 0.0 : k >= 256 ? 1.0 : std::pow((k - 0.5) / 255.0, 1.0 / g); };
    double run_start = 0;
    for (int k = 0; k < 256; ++k) {
        const Rgb colour = table[static_cast<std::size_t>(ch.invert ? 255 - k : k)];
        const bool last = k == 255 || table[static_cast<std::size_t>(ch.invert ? 254 - k : k + 1)] != colour;
        if (!last) continue;
        const double t0 = run_start, t1 = edge(k + 1);
        run_start = t1;
        if (!(t1 > t0)) continue;
        const RectD r = right ? RectD{c.bar.x, c.bar.y + c.bar.h * (1 - t1), c.bar.w, c.bar.h * (t1 - t0)}
                              : RectD{c.bar.x + c.bar.w * t0, c.bar.y, c.bar.w * (t1 - t0), c.bar.h};
        stripe_of(colour).exact.push_back(r);
    }
    for (FillItem& f : stripes) items.emplace_back(std::in_place_type<FillItem>, std::move(f));
    FillItem ticks{c.tick_color, {}, {}};
    for (const ColourBarPlan::Tick& t : c.ticks) {
        ticks.pixels.push_back(t.pixels);
        ticks.exact.push_back(t.exact);
    }
    if (!ticks.pixels.empty()) items.emplace_back(std::in_place_type<FillItem>, std::move(ticks));
}

}  // namespace

Scene figure_scene(const FigurePlan& plan, const FontSource& fonts) {
    Scene scene;
    scene.width = plan.width;
    scene.height = plan.height;
    if (plan.width <= 0 || plan.height <= 0) return scene;
    auto& items = scene.items;
    const RectL whole{0, 0, plan.width, plan.height};
    items.emplace_back(std::in_place_type<FillItem>, FillItem{plan.background, {whole}, {to_rect(whole)}});

    for (std::size_t i = 0; i < plan.panels.size(); ++i) {
        const PanelPlan& p = plan.panels[i];
        const auto [first, end] = panel_rows(plan, i);
        if (first >= end) continue;
        const auto clip = inside(plan, p.cell);
        if (!clip) continue;
        items.emplace_back(std::in_place_type<PictureItem>, PictureItem{i, static_cast<int>(p.box.w), static_cast<int>(p.box.h), p.box, *clip});
    }

    // Lines along the cells' edges, over the grid and its margin, not the header bands.
    const RectL g = line_area(plan);
    const double line = exact_pixels(plan.line_width_pt, plan.dpi);
    FillItem lines{plan.line_color, {}, {}};
    const auto add_line = [&](const RectL& pixels, const RectD& exact) {
        if (const auto r = in_line_area(plan, pixels)) lines.pixels.push_back(*r);
        if (const auto r = in_line_area(plan, exact)) {
            if (const auto f = inside(plan, *r)) lines.exact.push_back(*f);
        }
    };
    // Each line over the run of cells it frames, [from, to) along it.
    const double gx = static_cast<double>(g.x), gy = static_cast<double>(g.y);
    const double gx1 = static_cast<double>(g.x + g.w), gy1 = static_cast<double>(g.y + g.h);
    for (const LinePlan& l : plan.vertical_lines) {
        const RectD span = line_span(l, line, gx, gx1);
        const RectD along = line_length(l, plan.line_width, line, gy, gy1);
        add_line({l.first, l.from, l.last - l.first + 1, l.to - l.from}, {span.x, along.x, span.w, along.w});
    }
    for (const LinePlan& l : plan.horizontal_lines) {
        const RectD span = line_span(l, line, gy, gy1);
        const RectD along = line_length(l, plan.line_width, line, gx, gx1);
        add_line({l.from, l.first, l.to - l.from, l.last - l.first + 1}, {along.x, span.x, along.w, span.w});
    }
    if (!lines.pixels.empty() || !lines.exact.empty()) items.emplace_back(std::in_place_type<FillItem>, std::move(lines));

    // Marks over the pictures, under every text.
    for (const MarkPlan& m : plan.marks) add_mark(items, m);
    for (const ColourBarPlan& c : plan.colour_bars) add_colour_bar(items, c);
    for (const TextPlan& t : plan.mark_texts) {
        if (meets_figure(plan, t.ink)) items.push_back(laid_out(t, plan, fonts));
    }

    if (plan.letters_shown && !plan.letters.empty()) {
        const auto font = fonts(letter_face(plan), plan.letter_font_size);
        for (const LetterPlan& l : plan.letters) {
            if (!meets_figure(plan, l.ink)) continue;
            items.emplace_back(std::in_place_type<TextItem>, text_item(font, l.text, l.x, l.y, plan.letter_pt, plan, plan.text_fill,
                                      plan.letter_outline_width, plan.text_outline));
        }
    }

    for (const ScaleBarPlan* b : scale_bars(plan)) {
        const ScaleBarPlan& bar = *b;
        const double length = bar.exact_length > 0 ? bar.exact_length : static_cast<double>(bar.rect.w);
        const RectD rect{static_cast<double>(bar.rect.x), static_cast<double>(bar.rect.y), length,
                         exact_pixels(plan.bar_thickness_pt, plan.dpi)};
        FillItem fill{bar.fill, {bar.rect}, {}};
        if (const auto r = inside(plan, rect)) fill.exact.push_back(*r);
        items.emplace_back(std::in_place_type<FillItem>, std::move(fill));
        if (!bar.label.empty() && bar.label_ink && meets_figure(plan, *bar.label_ink)) {
            items.emplace_back(std::in_place_type<TextItem>, text_item(fonts(text_face(plan), bar.font_size), bar.label, bar.text_x, bar.text_y,
                                      plan.label_pt, plan, bar.fill, bar.outline_width, bar.outline));
        }
    }

    for (const TextPlan& t : plan.panel_texts) {
        if (meets_figure(plan, t.ink)) items.emplace_back(std::in_place_type<TextItem>, laid_out(t, plan, fonts));
    }

    if (!plan.header_rules.empty()) {
        FillItem rules{plan.header_color, {}, {}};
        for (const RulePlan& r : plan.header_rules) {
            rules.pixels.push_back(r.pixels);
            if (const auto e = inside(plan, r.exact)) rules.exact.push_back(*e);
        }
        items.emplace_back(std::in_place_type<FillItem>, std::move(rules));
    }
    for (const TextPlan& t : plan.headers) {
        if (meets_figure(plan, t.ink)) items.emplace_back(std::in_place_type<TextItem>, laid_out(t, plan, fonts));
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
