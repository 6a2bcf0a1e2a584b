#include "velkaro/figure/lettering_plan.h"

#include <algorithm>
#include <limits>

#include "velkaro/figure/annotation.h"
#include "velkaro/figure/print_size.h"
#include "velkaro/base/value.h"

namespace velkaro {
namespace {

bool has_ink(const TextBox& b) { return b.right > b.left && b.bottom > b.top; }

// A header over (or beside) the grid's cells, its span cut to the grid.
struct HeaderLine {
    GridSpan span;
    const std::string* text = nullptr;
    TextBox box;
};

std::vector<HeaderLine> header_lines(const std::vector<HeaderText>& headers, long long cells, const FontFace& face,
                                     int size, const FaceMeasurer& measure) {
    std::vector<HeaderLine> out;
    for (const HeaderText& h : headers) {
        if (h.span.first < 0 || h.span.first >= cells || h.text.empty()) continue;
        HeaderLine line{{h.span.first, static_cast<int>(std::min<long long>(h.span.last, cells - 1))}, &h.text, {}};
        line.box = measure(face, size, h.text);
        if (has_ink(line.box)) out.push_back(line);
    }
    return out;
}

// The extent of the lines across their band: from the highest ink to the lowest (or, for level
// row headers, the widest).
struct Extent {
    int top = 0;
    int bottom = 0;
    int widest = 0;
    bool spanning = false;
};
Extent extent_of(const std::vector<HeaderLine>& lines) {
    Extent e;
    e.top = std::numeric_limits<int>::max();
    e.bottom = std::numeric_limits<int>::min();
    for (const HeaderLine& l : lines) {
        e.top = std::min(e.top, l.box.top);
        e.bottom = std::max(e.bottom, l.box.bottom);
        e.widest = std::max(e.widest, l.box.right - l.box.left);
        e.spanning = e.spanning || l.span.last > l.span.first;
    }
    return e;
}

long long band_size(long long text, const HeaderBands& b, bool spanning) {
    return b.gap + text + b.gap + (spanning ? b.rule + b.gap : 0);
}

double exact_scale(double pt, int dpi, int px) { return px > 0 ? exact_pixels(pt, dpi) / px : 1.0; }

bool meets(const RectL& a, const RectL& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

RectL grown(const RectL& r, long long by) { return {r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by}; }

}  // namespace

HeaderBands header_bands(const FigureRequest& request, bool print_size, int natural_px, double natural_pt,
                         long long margin, const FaceMeasurer& measure) {
    HeaderBands b;
    const int dpi = std::clamp(request.dpi, 1, kMaxExportDpi);
    b.face = {request.font, request.header_bold};
    b.font_size = request.header_size ? text_size_pixels(*request.header_size, dpi) : natural_px;
    b.pt = request.header_size ? text_size_points(*request.header_size, dpi) : natural_pt;
    b.gap = std::max<long long>(margin, b.font_size / 4);
    b.rule = print_size ? points_to_pixels(kHeaderRulePt, dpi) : std::max(1, b.font_size / 16);
    b.exact_rule = print_size ? exact_pixels(kHeaderRulePt, dpi) : static_cast<double>(b.rule);
    const std::vector<HeaderLine> columns =
        header_lines(request.column_headers, std::max(1, request.cols), b.face, b.font_size, measure);
    const std::vector<HeaderLine> rows =
        header_lines(request.row_headers, std::max(1, request.rows), b.face, b.font_size, measure);
    if (!columns.empty()) {
        const Extent e = extent_of(columns);
        b.top = band_size(e.bottom - e.top, b, e.spanning);
    }
    if (!rows.empty()) {
        const Extent e = extent_of(rows);
        b.left = band_size(request.row_headers_turned ? e.bottom - e.top : e.widest, b, e.spanning);
    }
    return b;
}

void plan_headers(FigurePlan& plan, const FigureRequest& request, const HeaderBands& bands,
                  const FaceMeasurer& measure) {
    const RectL& grid = plan.grid;
    const int dpi = plan.dpi;
    // The pixels of a run of columns or rows, from the first's start to the last's end.
    const auto run = [](const std::vector<PixelRange>& ranges, long long first, long long last) {
        const auto at = [&](long long k) {
            return ranges[static_cast<std::size_t>(std::clamp<long long>(k, 0, static_cast<long long>(ranges.size()) - 1))];
        };
        return std::make_pair(at(first).start, at(last).end);
    };
    const double scale = exact_scale(bands.pt, dpi, bands.font_size);
    plan.header_color = _hex_to_rgb(Value(request.header_color));
    const auto text = [&](TextPlan::Role role, const HeaderLine& l, long long x, long long y, double ex, double ey,
                          bool turned, const RectL& ink) {
        TextPlan t;
        t.role = role;
        t.text = *l.text;
        t.face = bands.face;
        t.font_size = bands.font_size;
        t.pt = bands.pt;
        t.x = x;
        t.y = y;
        t.exact_x = ex;
        t.exact_y = ey;
        t.turned = turned;
        t.ink = ink;
        t.fill = plan.header_color;
        plan.headers.push_back(std::move(t));
    };
    const auto rule = [&](long long x, long long y, long long w, long long h, bool across) {
        if (w <= 0 || h <= 0) return;
        RulePlan r;
        r.column = across;
        r.pixels = {x, y, w, h};
        r.exact = across ? RectD{static_cast<double>(x), static_cast<double>(y), static_cast<double>(w), bands.exact_rule}
                         : RectD{static_cast<double>(x), static_cast<double>(y), bands.exact_rule, static_cast<double>(h)};
        plan.header_rules.push_back(r);
    };

    const std::vector<HeaderLine> columns =
        header_lines(request.column_headers, grid_columns(plan), bands.face, bands.font_size, measure);
    if (!columns.empty() && bands.top > 0) {
        const Extent e = extent_of(columns);
        const long long band = grid.y - bands.top;
        const long long y = band + bands.gap - e.top;
        const long long rule_y = band + bands.gap + (e.bottom - e.top) + bands.gap;
        for (const HeaderLine& l : columns) {
            const auto [x0, x1] = run(plan.col_ranges, l.span.first, l.span.last);
            // Centred over its columns; the vector text, a little larger or smaller, about the same centre.
            const long long x = (x0 + x1 - (l.box.left + l.box.right)) / 2;
            const double ex = (x0 + x1) / 2.0 - scale * (l.box.left + l.box.right) / 2.0;
            text(TextPlan::Role::column_header, l, x, y, ex, static_cast<double>(y), false,
                 {x + l.box.left, y + l.box.top, l.box.right - l.box.left, l.box.bottom - l.box.top});
            if (l.span.last > l.span.first) rule(x0 + bands.gap, rule_y, x1 - x0 - 2 * bands.gap, bands.rule, true);
        }
        plan.column_header_pt = bands.pt;
    }

    const std::vector<HeaderLine> rows =
        header_lines(request.row_headers, grid_rows(plan), bands.face, bands.font_size, measure);
    if (!rows.empty() && bands.left > 0) {
        const Extent e = extent_of(rows);
        const long long band = grid.x - bands.left;
        const bool turned = request.row_headers_turned;
        const long long across = turned ? e.bottom - e.top : e.widest;
        const long long rule_x = band + bands.gap + across + bands.gap;
        for (const HeaderLine& l : rows) {
            const auto [y0, y1] = run(plan.row_ranges, l.span.first, l.span.last);
            if (turned) {
                // Reading upwards, centred beside its rows; the ascender line on the band's left.
                const long long x = band + bands.gap - e.top;
                const long long y = (y0 + y1 + l.box.left + l.box.right) / 2;
                const double ey = (y0 + y1) / 2.0 + scale * (l.box.left + l.box.right) / 2.0;
                text(TextPlan::Role::row_header, l, x, y, static_cast<double>(x), ey, true,
                     {x + l.box.top, y - l.box.right, l.box.bottom - l.box.top, l.box.right - l.box.left});
            } else {
                // Level, ending a gap before the grid (or its rule), centred on its rows.
                const long long right = band + bands.gap + e.widest;
                const long long x = right - l.box.right;
                const long long y = (y0 + y1 - (l.box.top + l.box.bottom)) / 2;
                text(TextPlan::Role::row_header, l, x, y, static_cast<double>(right) - scale * l.box.right,
                     static_cast<double>(y), false,
                     {x + l.box.left, y + l.box.top, l.box.right - l.box.left, l.box.bottom - l.box.top});
            }
            if (l.span.last > l.span.first) rule(rule_x, y0 + bands.gap, bands.rule, y1 - y0 - 2 * bands.gap, false);
        }
        plan.row_header_pt = bands.pt;
    }
}

void plan_panel_texts(FigurePlan& plan, const FigureRequest& request, int natural_px, double natural_pt,
                      long long margin, const FaceMeasurer& measure) {
    const FontFace face{request.font, false};
    const int dpi = plan.dpi;
    const long long gap = std::max<long long>(1, margin / 2);
    const std::vector<const ScaleBarPlan*> bars = scale_bars(plan);
    for (std::size_t i = 0; i < plan.panels.size() && i < request.panel_texts.size(); ++i) {
        const RectL& cell = plan.panels[i].cell;
        // What the texts make room for: the letter, the bars and their labels, then each text
        // already placed.
        std::vector<RectL> taken;
        if (plan.letters_shown && i < plan.letters.size()) taken.push_back(plan.letters[i].ink);
        for (const ScaleBarPlan* bar : bars) {
            if (static_cast<std::size_t>(bar->panel) != i) continue;
            taken.push_back(bar->rect);
            if (bar->label_ink) taken.push_back(*bar->label_ink);
        }

        struct Line {
            const PanelTextRequest* request;
            std::string text;  // with an inset's {zoom} filled
            int size;
            double pt;
            int outline;
            TextBox box;
            long long top;     // of its line box, from the origin (outline included)
            long long height;  // of its line box
            long long width;   // of its ink, outline included
        };
        for (const TextPlace place : kTextPlaces) {
            std::vector<Line> lines;
            for (const PanelTextRequest& t : request.panel_texts[i]) {
                if (t.place != place || t.text.empty()) continue;
                Line l{&t, with_zoom(t.text, plan.panels[i].zoom), t.size ? text_size_pixels(*t.size, dpi) : natural_px,
                       t.size ? text_size_points(*t.size, dpi) : natural_pt, 0, {}, 0, 0, 0};
                if (l.text.empty()) continue;
                l.outline = t.outline ? std::max(1, l.size / 28) : 0;
                l.box = measure(face, l.size, l.text);
                if (!has_ink(l.box)) continue;
                // Lines of one size stand on the same baselines whatever their letters: the line
                // box reaches as high as a capital and as low as a descender.
                const TextBox ref = measure(face, l.size, "Hg");
                l.top = std::min(l.box.top, ref.top) - l.outline;
                l.height = std::max(l.box.bottom, ref.bottom) + l.outline - l.top;
                l.width = l.box.right - l.box.left + 2 * l.outline;
                lines.push_back(l);
            }
            if (lines.empty()) continue;
            long long block = 0;
            for (const Line& l : lines) block += l.height;
            block += gap * static_cast<long long>(lines.size() - 1);
            const int row = place_row(place);
            const int column = place_column(place);
            long long top = row < 0 ? cell.y + margin : row > 0 ? cell.y + cell.h - margin - block
                                                                 : cell.y + (cell.h - block) / 2;
            const auto left_of = [&](const Line& l) {
                return column < 0 ? cell.x + margin : column > 0 ? cell.x + cell.w - margin - l.width
                                                                 : cell.x + (cell.w - l.width) / 2;
            };
            const auto rects = [&](long long at) {
                std::vector<RectL> out;
                for (const Line& l : lines) {
                    out.push_back({left_of(l), at, l.width, l.height});
                    at += l.height + gap;
                }
                return out;
            };
            // Make room: a block at the top or the middle moves down past what it would cover,
            // one at the bottom moves up. Each move passes one obstacle, so this ends.
            for (std::size_t round = 0; round <= taken.size(); ++round) {
                bool moved = false;
                for (const RectL& r : rects(top)) {
                    for (const RectL& t : taken) {
                        if (!meets(grown(t, gap), r)) continue;
                        top += row > 0 ? (t.y - gap) - (r.y + r.h) : (t.y + t.h + gap) - r.y;
                        moved = true;
                        break;
                    }
                    if (moved) break;
                }
                if (!moved) break;
            }
            long long at = top;
            for (const Line& l : lines) {
                TextPlan t;
                t.panel = static_cast<int>(i);
                t.text = l.text;
                t.face = face;
                t.font_size = l.size;
                t.pt = l.pt;
                const long long ink_left = left_of(l);
                t.x = ink_left + l.outline - l.box.left;
                t.y = at - l.top;
                // The vector text, a little larger or smaller, keeps the edge it is placed by.
                const double scale = exact_scale(l.pt, dpi, l.size);
                const double anchor = column < 0 ? l.box.left : column > 0 ? l.box.right : (l.box.left + l.box.right) / 2.0;
                t.exact_x = static_cast<double>(t.x) + (1.0 - scale) * anchor;
                t.exact_y = static_cast<double>(t.y);
                t.ink = {ink_left, t.y + l.box.top - l.outline, l.width, l.box.bottom - l.box.top + 2 * l.outline};
                t.fill = l.request->color.empty() ? plan.text_fill : _hex_to_rgb(Value(l.request->color));
                t.outline_width = l.outline;
                t.outline = _contrast_rgb(t.fill);
                taken.push_back(t.ink);
                plan.panel_texts.push_back(std::move(t));
                at += l.height + gap;
            }
        }
    }
}

}  // namespace velkaro
