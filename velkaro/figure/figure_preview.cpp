#include "velkaro/figure/figure_preview.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <tuple>

#include "velkaro/figure/band_raster.h"
#include "velkaro/image/resample.h"

namespace velkaro {
namespace {

// Lengths of the natural plan to lengths of the scaled one: times to / from (to <= from),
// truncated toward zero. Split at whole cells, so no plan coordinate can overflow.
struct Scale {
    long long from = 1;
    long long to = 1;

    long long of(long long v) const {
        // q and r share the sign of v, so the two parts truncate alike.
        const long long q = v / from;
        const long long r = v % from;
        return q * to + r * to / from;
    }
    long long size(long long v) const { return std::max(1LL, of(v)); }
    int width(int v) const { return static_cast<int>(std::max(1LL, of(v))); }
};

// r placed at the same scaled offset from `to_origin` as it has from `from_origin`.
RectL moved(const RectL& r, const RectL& from_origin, const RectL& to_origin, const Scale& s) {
    return {to_origin.x + s.of(r.x - from_origin.x), to_origin.y + s.of(r.y - from_origin.y),
            s.size(r.w), s.size(r.h)};
}

// The plan's grid with its lengths scaled: cells, gap, margin, every column's and row's edges,
// and the figure's size.
void scale_grid(const FigurePlan& plan, const Scale& s, FigurePlan& out) {
    out.cell_w = s.size(plan.cell_w);
    out.cell_h = s.size(plan.cell_h);
    out.gap = s.of(plan.gap);
    out.margin = s.of(plan.margin);
    out.cell = std::max(out.cell_w, out.cell_h);
    const auto scaled = [&s](const std::vector<PixelRange>& ranges) {
        std::vector<PixelRange> r;
        for (const PixelRange& p : ranges) {
            const long long start = s.of(p.start);
            r.push_back({start, std::max(start + 1, s.of(p.end))});
        }
        return r;
    };
    out.col_ranges = scaled(plan.col_ranges);
    out.row_ranges = scaled(plan.row_ranges);
    if (!out.col_ranges.empty() && !out.row_ranges.empty()) {
        out.grid = {out.col_ranges.front().start, out.row_ranges.front().start,
                    out.col_ranges.back().end - out.col_ranges.front().start,
                    out.row_ranges.back().end - out.row_ranges.front().start};
    }
    out.width = std::max(s.of(plan.width), out.grid.x + out.grid.w);
    out.height = std::max(s.of(plan.height), out.grid.y + out.grid.h);
}

// A text placed against `from` placed the same way against `to`.
void move_text(TextPlan& t, const TextPlan& from_text, long long fx, long long fy, long long tx, long long ty,
               const Scale& s) {
    t.x = tx + s.of(from_text.x - fx);
    t.y = ty + s.of(from_text.y - fy);
    t.ink = moved(from_text.ink, {fx, fy, 0, 0}, {tx, ty, 0, 0}, s);
    t.font_size = s.width(from_text.font_size);
    t.outline_width = from_text.outline_width > 0 ? s.width(from_text.outline_width) : 0;
    t.exact_x = static_cast<double>(t.x);
    t.exact_y = static_cast<double>(t.y);
}

}  // namespace

FigurePlan scale_plan(const FigurePlan& plan, long long cell) {
    const long long natural = std::max(1LL, plan.cell);
    cell = std::clamp(cell, 1LL, natural);
    const Scale s{natural, cell};

    FigurePlan out = plan;
    scale_grid(plan, s, out);
    for (std::size_t i = 0; i < plan.panels.size(); ++i) {
        const PanelPlan& p = plan.panels[i];
        PanelPlan& q = out.panels[i];
        q.cell = cells_rect(out, p.cells);
        if (!p.has_image) {
            q.box = q.cell;
            continue;
        }
        q.box = moved(p.box, p.cell, q.cell, s);
        // Truncation keeps the box inside its cell; the 1-pixel minimum could not push it out.
        q.box.w = std::min(q.box.w, q.cell.x + q.cell.w - q.box.x);
        q.box.h = std::min(q.box.h, q.cell.y + q.cell.h - q.box.y);
        q.resample = p.resample || q.box.w != p.box.w || q.box.h != p.box.h;
    }

    out.line_width = s.width(plan.line_width);
    plan_boundary_lines(out);

    out.letter_font_size = s.width(plan.letter_font_size);
    out.letter_outline_width = s.width(plan.letter_outline_width);
    for (std::size_t i = 0; i < out.letters.size() && i < plan.panels.size(); ++i) {
        const RectL& from = plan.panels[i].cell;
        const RectL& to = out.panels[i].cell;
        LetterPlan& l = out.letters[i];
        l.x = to.x + s.of(plan.letters[i].x - from.x);
        l.y = to.y + s.of(plan.letters[i].y - from.y);
        l.ink = moved(plan.letters[i].ink, from, to, s);
    }

    const auto scale_bar = [&](const ScaleBarPlan& b, ScaleBarPlan& c) {
        const auto panel = static_cast<std::size_t>(b.panel);
        c.box = panel < out.panels.size() ? out.panels[panel].box : cells_rect(out, out.grid_cells.front());
        c.length = s.size(b.length);
        c.height = s.size(b.height);
        c.label_strip = s.of(b.label_strip);
        c.rect = moved(b.rect, b.box, c.box, s);
        c.text_x = c.box.x + s.of(b.text_x - b.box.x);
        c.text_y = c.box.y + s.of(b.text_y - b.box.y);
        c.font_size = s.width(b.font_size);
        c.outline_width = s.width(b.outline_width);
        if (b.label_ink) c.label_ink = moved(*b.label_ink, b.box, c.box, s);
    };
    if (plan.scale_bar) scale_bar(*plan.scale_bar, *out.scale_bar);
    for (std::size_t k = 0; k < plan.more_scale_bars.size(); ++k) scale_bar(plan.more_scale_bars[k], out.more_scale_bars[k]);

    // Column headers keep their places along the grid's columns, row headers along its rows;
    // a panel's texts theirs in its cell.
    for (std::size_t k = 0; k < plan.headers.size(); ++k) {
        const TextPlan& t = plan.headers[k];
        if (t.role == TextPlan::Role::column_header) {
            move_text(out.headers[k], t, plan.grid.x, 0, out.grid.x, 0, s);
        } else {
            move_text(out.headers[k], t, 0, plan.grid.y, 0, out.grid.y, s);
        }
    }
    for (std::size_t k = 0; k < plan.header_rules.size(); ++k) {
        const RulePlan& r = plan.header_rules[k];
        RulePlan& q = out.header_rules[k];
        q.pixels = r.column ? moved(r.pixels, {plan.grid.x, 0, 0, 0}, {out.grid.x, 0, 0, 0}, s)
                            : moved(r.pixels, {0, plan.grid.y, 0, 0}, {0, out.grid.y, 0, 0}, s);
        q.exact = {static_cast<double>(q.pixels.x), static_cast<double>(q.pixels.y), static_cast<double>(q.pixels.w),
                   static_cast<double>(q.pixels.h)};
    }
    // A panel's texts (and the texts of its marks) keep their places in its cell.
    const auto move_panel_texts = [&](const std::vector<TextPlan>& from_texts, std::vector<TextPlan>& to_texts) {
        for (std::size_t k = 0; k < from_texts.size(); ++k) {
            const TextPlan& t = from_texts[k];
            const auto panel = static_cast<std::size_t>(std::max(0, t.panel));
            if (panel >= plan.panels.size()) continue;
            const RectL& from = plan.panels[panel].cell;
            const RectL& to = out.panels[panel].cell;
            move_text(to_texts[k], t, from.x, from.y, to.x, to.y, s);
        }
    };
    move_panel_texts(plan.panel_texts, out.panel_texts);

    // Marks keep their places on their pictures: from each box to the scaled one, at full
    // precision; their widths scale with the cells.
    const double ratio = static_cast<double>(cell) / static_cast<double>(natural);
    const auto on_box = [&](int panel) {
        const PanelPlan& p = plan.panels[static_cast<std::size_t>(panel)];
        const PanelPlan& q = out.panels[static_cast<std::size_t>(panel)];
        const double sx = static_cast<double>(q.box.w) / static_cast<double>(std::max(1LL, p.box.w));
        const double sy = static_cast<double>(q.box.h) / static_cast<double>(std::max(1LL, p.box.h));
        return [&p, &q, sx, sy](PointD v) {
            return PointD{static_cast<double>(q.box.x) + (v.x - static_cast<double>(p.box.x)) * sx,
                          static_cast<double>(q.box.y) + (v.y - static_cast<double>(p.box.y)) * sy};
        };
    };
    for (MarkPlan& m : out.marks) {
        const auto to = on_box(m.panel);
        m.a = to(m.a);
        m.b = to(m.b);
        m.width = std::max(1.0, m.width * ratio);
        m.clip = out.panels[static_cast<std::size_t>(m.panel)].box;
    }
    for (ColourBarPlan& c : out.colour_bars) {
        const auto to = on_box(c.panel);
        const auto rect = [&](const RectD& r) {
            const PointD a = to({r.x, r.y}), b = to({r.x + r.w, r.y + r.h});
            return RectD{a.x, a.y, std::max(1.0, b.x - a.x), std::max(1.0, b.y - a.y)};
        };
        const auto pixels = [](const RectD& r) {
            const long long x0 = std::llround(r.x), y0 = std::llround(r.y);
            return RectL{x0, y0, std::max(1LL, std::llround(r.x + r.w) - x0), std::max(1LL, std::llround(r.y + r.h) - y0)};
        };
        c.bar = rect(c.bar);
        c.pixels = pixels(c.bar);
        for (ColourBarPlan::Tick& t : c.ticks) {
            t.exact = rect(t.exact);
            t.pixels = pixels(t.exact);
        }
        c.clip = out.panels[static_cast<std::size_t>(c.panel)].box;
    }
    move_panel_texts(plan.mark_texts, out.mark_texts);
    return out;
}

long long fitting_cell(const FigurePlan& plan, int max_w, int max_h) {
    const long long natural = std::max(1LL, plan.cell);
    const auto fits = [&](long long cell) {
        const Scale s{natural, cell};
        return s.of(plan.width) <= std::max(1, max_w) && s.of(plan.height) <= std::max(1, max_h);
    };
    // The figure grows with the cell: the largest that fits, by halving.
    long long lo = 1, hi = natural;
    while (lo < hi) {
        const long long mid = lo + (hi - lo + 1) / 2;
        if (fits(mid)) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

RgbImage compose_plan(const FigurePlan& plan, const std::vector<std::optional<PanelRegion>>& regions) {
    if (plan.width > std::numeric_limits<int>::max() || plan.height > std::numeric_limits<int>::max()) {
        throw ImageError("The figure is too large to draw.");
    }
    try {
        // Each picture once, from its region straight to its box.
        std::vector<std::optional<RgbImage>> pictures(plan.panels.size());
        for (std::size_t i = 0; i < plan.panels.size() && i < regions.size(); ++i) {
            const PanelPlan& p = plan.panels[i];
            const auto& r = regions[i];
            if (!p.has_image || !r || !r->image || p.cell.x >= plan.width || p.cell.y >= plan.height) {
                continue;
            }
            pictures[i] = picture_at_box(p, *r->image, r->x, r->y, r->w, r->h);
        }
        RgbImage canvas =
            RgbImage::uninitialized(static_cast<int>(plan.width), static_cast<int>(plan.height));
        rasterise_band(
            figure_scene(plan, figure_font_source()),
            [&](std::size_t i, long long row) -> const std::uint8_t* {
                return pictures[i] ? pictures[i]->row(static_cast<int>(row)) : nullptr;
            },
            0, canvas);
        return canvas;
    } catch (const std::bad_alloc&) {
        throw ImageError("There is not enough memory to draw the figure.");
    }
}

FigurePreview compose_figure_preview(const FigureRequest& settings,
                                     const std::vector<std::optional<PanelRegion>>& regions,
                                     int max_w, int max_h) {
    const FigurePlan plan = plan_figure(settings, region_sizes(regions), face_text_measurer());
    if (const auto error = scale_bar_error(plan)) throw ImageError(*error);
    FigurePreview out;
    out.width = plan.width;
    out.height = plan.height;
    out.image = compose_plan(scale_plan(plan, fitting_cell(plan, max_w, max_h)), regions);
    return out;
}

}  // namespace velkaro
