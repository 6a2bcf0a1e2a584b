#include "velkaro/figure/compositor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>
#include <memory>
#include <new>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "velkaro/figure/annotation.h"
#include "velkaro/figure/band_raster.h"
#include "velkaro/figure/figure_plan.h"
#include "velkaro/figure/lettering_plan.h"
#include "velkaro/figure/scene.h"
#include "velkaro/figure/scale_bar_calibration.h"
#include "velkaro/image/draw.h"
#include "velkaro/image/machine.h"
#include "velkaro/image/parallel.h"
#include "velkaro/image/resample.h"
#include "velkaro/image/text.h"
#include "velkaro/base/value.h"

namespace velkaro {
namespace {

constexpr int kLetterMargin = 8;
constexpr int kLabelStrip = 20;
constexpr int kLabelGap = 4;  // between the bar and its label
constexpr int kBarMargin = 12;
// Bar heights beyond this reach past any figure that fits in memory; capping them keeps the
// arithmetic in range without changing a single drawn pixel.
constexpr long long kMaxBarHeight = 1LL << 30;

// fraction x extent truncated toward zero; unusable fractions count as 0.
long long scaled_fraction(double fraction, long long extent) {
    // NaN would pass through std::clamp unchanged, and casting it to an integer is undefined, so
    // it has to be caught before the arithmetic.
    if (!std::isfinite(fraction)) return 0;
    const double v = fraction * static_cast<double>(extent);
    // Far inside the range of long long, so the cast below is defined even for huge fractions.
    constexpr double kLimit = 1e15;
    return static_cast<long long>(std::clamp(v, -kLimit, kLimit));
}

// Returns 0 to 15 for either letter case and -1 for anything else, so callers can test for a
// negative value.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Switches units at exactly 1 GiB. A 12000 × 12000 figure at three bytes per pixel is 432,000,000
// bytes and reads "412.0 MiB".
std::string byte_size_text(double bytes) {
    char buf[64];
    constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
    if (bytes >= kGiB) {
        std::snprintf(buf, sizeof buf, "%.1f GiB", bytes / kGiB);
    } else {
        std::snprintf(buf, sizeof buf, "%.1f MiB", bytes / (1024.0 * 1024.0));
    }
    return buf;
}

// Reads '#' and six hex digits, ignoring whatever follows them: "#1A2b3C" gives 26, 43, 60.
// Shorter text, a missing '#' or a single bad digit makes the whole colour white, never a partly
// parsed one.
Rgb figure_background_rgb(const std::string& text) {
    // A non-ASCII character among the first seven bytes fails the digit test, so bytes and
    // characters give the same answer here.
    const Rgb white{255, 255, 255};
    if (text.size() < 7 || text[0] != '#') return white;
    std::uint8_t v[3];
    for (int k = 0; k < 3; ++k) {
        const int hi = hex_value(text[static_cast<std::size_t>(1 + 2 * k)]);
        const int lo = hex_value(text[static_cast<std::size_t>(2 + 2 * k)]);
        if (hi < 0 || lo < 0) return white;
        v[k] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return {v[0], v[1], v[2]};
}

// Text that is not a whole number gives 2, while a number out of range is pulled to the nearest
// limit rather than replaced by the default.
int figure_line_width(const std::string& text) {
    const auto n = parse_whole_number(text);
    if (!n) return 2;
    return static_cast<int>(std::clamp<long long>(*n, kMinLineWidth, kMaxLineWidth));
}

namespace {

long long ceil_div(long long a, long long b) { return a <= 0 ? 0 : (a + b - 1) / b; }

// The cells panel i stands in: its grid panel, or for an entry beyond them the cell after the
// grid's cells where it would stand (below the figure).
CellSpan panel_cells(const FigurePlan& plan, long long i) {
    const auto count = static_cast<long long>(plan.grid_cells.size());
    if (i < count) return plan.grid_cells[static_cast<std::size_t>(i)];
    const long long at = plan.cols * plan.rows + (i - count);
    return {static_cast<int>(std::min<long long>(at % plan.cols, 1 << 30)),
            static_cast<int>(std::min<long long>(at / plan.cols, 1 << 30)), 1, 1};
}

// The picture of w x h fitted into an area of aw x ah, centred: (x, y, width, height) from the
// area's corner. Square cells keep the rule they always had (ratios in double precision,
// truncated); every other area is fitted exactly, so a picture of its shape fills it, and a
// picture one pixel short of filling it fills it.
RectL fitted_box(long long w, long long h, long long aw, long long ah, bool square_rule) {
    long long nw = 0, nh = 0;
    if (square_rule) {
        const double r = std::min(static_cast<double>(aw) / static_cast<double>(w),
                                  static_cast<double>(ah) / static_cast<double>(h));
        nw = std::clamp(static_cast<long long>(static_cast<double>(w) * r), 1LL, aw);
        nh = std::clamp(static_cast<long long>(static_cast<double>(h) * r), 1LL, ah);
    } else {
        if (product_at_most(aw, h, ah, w)) {
            nw = aw;
            nh = std::clamp(mul_div(h, aw, w), 1LL, ah);
        } else {
            nh = ah;
            nw = std::clamp(mul_div(w, ah, h), 1LL, aw);
        }
        // Cells hold a shape only to the whole pixel: a picture of the shape may come out a
        // pixel short, which would leave a line of background along one edge.
        if (aw - nw == 1) nw = aw;
        if (ah - nh == 1) nh = ah;
    }
    return {(aw - nw) / 2, (ah - nh) / 2, nw, nh};
}

// Cells of one size, `pitch` pixels apart from `first` on.
std::vector<PixelRange> even_ranges(long long count, long long first, long long size, long long gap) {
    std::vector<PixelRange> out;
    for (long long k = 0; k < count; ++k) out.push_back({first + k * (size + gap), first + k * (size + gap) + size});
    return out;
}

// Cells of `size` pixels at full precision, `gap` apart from `first` on, each edge rounded to
// the nearest pixel: every cell stands where its millimetres put it, within half a pixel.
std::vector<PixelRange> placed_ranges(long long count, double first, double size, double gap) {
    std::vector<PixelRange> out;
    for (long long k = 0; k < count; ++k) {
        const double at = first + static_cast<double>(k) * (size + gap);
        const long long start = std::llround(at);
        out.push_back({start, std::max(start + 1, std::llround(at + size))});
    }
    return out;
}

// The cells of the plan's grid (cols, rows and grid_cells already set), with the header bands
// `left` and `top` beside and above them and the margin around everything: at print size they
// share the width the bands leave; at natural size they are the smallest of the shape that hold
// every picture at its own size, the longer side at least kMinNaturalCell. Sets the cells, gap,
// margin, the columns and rows, the grid's rectangle and the figure's size.
void plan_cells(FigurePlan& plan, const FigureRequest& request, const std::vector<std::optional<SizeI>>& content_sizes,
                long long left, long long top) {
    std::optional<std::pair<int, int>> first;
    for (std::size_t i = 0; i < content_sizes.size() && !first; ++i) {
        const auto& s = content_sizes[i];
        if (s && s->width > 0 && s->height > 0) first = std::make_pair(s->width, s->height);
    }
    const auto [rw, rh] = cell_ratio(request.cells.shape, first);
    plan.gap = figure_length_pixels(request.cells.gap, plan.dpi);
    plan.whole_outer_lines = plan.print_size || plan.gap > 0;
    plan.margin = figure_length_pixels(request.cells.margin, plan.dpi);
    const long long x0 = plan.margin + left;
    const long long y0 = plan.margin + top;
    const auto even = [&] {
        plan.col_ranges = even_ranges(plan.cols, x0, plan.cell_w, plan.gap);
        plan.row_ranges = even_ranges(plan.rows, y0, plan.cell_h, plan.gap);
        plan.width = x0 + plan.cols * plan.cell_w + (plan.cols - 1) * plan.gap + plan.margin;
        plan.height = y0 + plan.rows * plan.cell_h + (plan.rows - 1) * plan.gap + plan.margin;
    };
    const auto grid_rect = [&] {
        plan.grid = {x0, y0, plan.col_ranges.back().end - x0, plan.row_ranges.back().end - y0};
    };
    if (plan.print_size && request.cells.shape.is_square() && plan.gap == 0 && plan.margin == 0) {
        // Square cells alone share the width as they always did: whole cells, the pixels left
        // over (at most cols - 1) dropped.
        plan.cell_w = std::max(1LL, (print_width_pixels(*request.print.width_mm, plan.dpi) - left) / plan.cols);
        plan.cell_h = plan.cell_w;
        even();
        grid_rect();
        return;
    }
    if (plan.print_size) {
        // The whole width, cells at the places their sizes in millimetres give.
        const double width = figure_length_exact_pixels({*request.print.width_mm, FigureLength::Unit::Mm}, plan.dpi);
        const double margin = figure_length_exact_pixels(request.cells.margin, plan.dpi);
        const double gap = figure_length_exact_pixels(request.cells.gap, plan.dpi);
        const double bands_w = static_cast<double>(left), bands_h = static_cast<double>(top);
        const double cell_w = std::max(1.0, (width - 2 * margin - bands_w - static_cast<double>(plan.cols - 1) * gap) /
                                                static_cast<double>(plan.cols));
        const double cell_h = std::max(1.0, cell_w * static_cast<double>(rh) / static_cast<double>(rw));
        plan.col_ranges = placed_ranges(plan.cols, margin + bands_w, cell_w, gap);
        plan.row_ranges = placed_ranges(plan.rows, margin + bands_h, cell_h, gap);
        plan.cell_w = std::max(1LL, std::llround(cell_w));
        plan.cell_h = std::max(1LL, std::llround(cell_h));
        plan.width = std::llround(2 * margin + bands_w + static_cast<double>(plan.cols) * cell_w +
                                  static_cast<double>(plan.cols - 1) * gap);
        plan.height = std::llround(2 * margin + bands_h + static_cast<double>(plan.rows) * cell_h +
                                   static_cast<double>(plan.rows - 1) * gap);
        plan.width = std::max(plan.width, plan.col_ranges.back().end);
        plan.height = std::max(plan.height, plan.row_ranges.back().end);
        plan.grid.x = plan.col_ranges.front().start;
        plan.grid.y = plan.row_ranges.front().start;
        plan.grid.w = plan.col_ranges.back().end - plan.grid.x;
        plan.grid.h = plan.row_ranges.back().end - plan.grid.y;
        return;
    }
    long long need_w = 1, need_h = 1;
    for (std::size_t i = 0; i < content_sizes.size(); ++i) {
        const auto& s = content_sizes[i];
        if (!s || s->width <= 0 || s->height <= 0) continue;
        // A picture over several cells needs them, with the gaps between, as large as itself.
        const CellSpan c = panel_cells(plan, static_cast<long long>(i));
        need_w = std::max(need_w, ceil_div(s->width - (c.cols - 1) * plan.gap, c.cols));
        need_h = std::max(need_h, ceil_div(s->height - (c.rows - 1) * plan.gap, c.rows));
    }
    std::tie(plan.cell_w, plan.cell_h) = smallest_cell(rw, rh, need_w, need_h, kMinNaturalCell);
    even();
    grid_rect();
}

// The grid alone without header bands: what grid_plan and plan_figure start from.
FigurePlan bare_grid(const FigureRequest& request) {
    FigurePlan plan;
    plan.print_size = !request.print.natural();
    plan.dpi = std::clamp(request.dpi, 1, kMaxExportDpi);
    // cols and rows come from coerced fields (1 to 12); anything below 1 would divide by zero.
    plan.cols = std::max(1, request.cols);
    plan.rows = std::max(1, request.rows);
    plan.grid_cells = grid_panels(static_cast<int>(plan.cols), static_cast<int>(plan.rows), request.cells.spans);
    return plan;
}

// Each entry's cells: its rectangle and, to begin with, its box.
void place_panels(FigurePlan& plan, long long entries) {
    plan.panels.clear();
    plan.panels.reserve(static_cast<std::size_t>(std::max(0LL, entries)));
    for (long long i = 0; i < entries; ++i) {
        PanelPlan p;
        p.cells = panel_cells(plan, i);
        p.cell = cells_rect(plan, p.cells);
        p.box = p.cell;
        plan.panels.push_back(p);
    }
}

}  // namespace

RectL cells_rect(const FigurePlan& plan, const CellSpan& c) {
    const auto col = [&](long long k) {
        return plan.col_ranges[static_cast<std::size_t>(std::clamp(k, 0LL, plan.cols - 1))];
    };
    const PixelRange left = col(c.col);
    const PixelRange right = col(c.col + c.cols - 1);
    if (c.row >= plan.rows || c.row < 0) {
        // Past the grid: rows of the cell's height below the figure.
        const long long y = plan.height + (c.row - plan.rows) * (plan.cell_h + plan.gap);
        return {left.start, y, right.end - left.start, c.rows * plan.cell_h + (c.rows - 1) * plan.gap};
    }
    const PixelRange top = plan.row_ranges[static_cast<std::size_t>(c.row)];
    const PixelRange bottom = plan.row_ranges[static_cast<std::size_t>(std::min<long long>(c.row + c.rows, plan.rows) - 1)];
    return {left.start, top.start, right.end - left.start, bottom.end - top.start};
}

void plan_boundary_lines(FigurePlan& plan) {
    plan.vertical_lines.clear();
    plan.horizontal_lines.clear();
    if (!plan.lines_shown) return;
    const long long w = std::max(1, plan.line_width);
    const long long lo = (w - 1) / 2;
    const long long hi = w - 1 - lo;
    // Each panel's four edges, as runs between grid positions; runs on one position that meet
    // or touch become one line, so where cells share an edge one line is drawn, across the
    // whole grid when no panel interrupts it.
    std::map<long long, std::vector<std::pair<long long, long long>>> across_x, across_y;
    for (const CellSpan& c : plan.grid_cells) {
        const RectL r = cells_rect(plan, c);
        for (const long long x : {r.x, r.x + r.w}) across_x[x].push_back({r.y, r.y + r.h});
        for (const long long y : {r.y, r.y + r.h}) across_y[y].push_back({r.x, r.x + r.w});
    }
    // [low, high): the line area along the lines and across them.
    const auto merged = [&](std::map<long long, std::vector<std::pair<long long, long long>>>& runs, long long low,
                            long long high, long long across_low, long long across_high, std::vector<LinePlan>& out) {
        for (auto& [at, list] : runs) {
            std::sort(list.begin(), list.end());
            std::vector<std::pair<long long, long long>> joined;
            for (const auto& run : list) {
                // Pixels of the runs, with the lines across their ends.
                if (!joined.empty() && run.first - lo <= joined.back().second + hi + 1) {
                    joined.back().second = std::max(joined.back().second, run.second);
                } else {
                    joined.push_back(run);
                }
            }
            for (const auto& [start, end] : joined) {
                const long long from = std::max(low, start - lo);
                const long long to = std::min(high, end + hi + 1);
                if (from >= to) continue;
                LinePlan line{at, at - lo, at + hi, 0, from, to, start, end};
                if (plan.whole_outer_lines && (at <= across_low || line.first < across_low)) {
                    line.first = across_low;
                    line.last = across_low + w - 1;
                    line.edge = -1;
                } else if (plan.whole_outer_lines && (at >= across_high || line.last >= across_high)) {
                    line.first = across_high - w;
                    line.last = across_high - 1;
                    line.edge = 1;
                }
                out.push_back(line);
            }
        }
    };
    const RectL a = line_area(plan);
    merged(across_x, a.y, a.y + a.h, a.x, a.x + a.w, plan.vertical_lines);
    merged(across_y, a.x, a.x + a.w, a.y, a.y + a.h, plan.horizontal_lines);
}

RectL line_area(const FigurePlan& plan) {
    const RectL& g = plan.grid;
    return {g.x - plan.margin, g.y - plan.margin, g.w + 2 * plan.margin, g.h + 2 * plan.margin};
}

FigurePlan grid_plan(const FigureRequest& request, const std::vector<std::optional<SizeI>>& content_sizes) {
    FigurePlan plan = bare_grid(request);
    plan_cells(plan, request, content_sizes, 0, 0);
    plan.cell = std::max(plan.cell_w, plan.cell_h);
    place_panels(plan, static_cast<long long>(content_sizes.size()));
    return plan;
}

FigurePlan plan_figure(const FigureRequest& request,
                       const std::vector<std::optional<SizeI>>& content_sizes,
                       const FaceMeasurer& measure) {
    FigurePlan plan = bare_grid(request);
    const long long n = static_cast<long long>(content_sizes.size());
    const int dpi = plan.dpi;
    const PrintSettings& print = request.print;

    // Sizes in pixels: points at print size, the pixel rules of the natural size otherwise.
    const auto px = [&](double pt, long long natural) -> long long {
        return plan.print_size ? points_to_pixels(pt, dpi) : natural;
    };
    plan.font_family = request.font;
    plan.bold_letters = request.bold_letters;
    const long long letter_margin = px(kLetterMarginPt, kLetterMargin);
    // The header bands, sized by the headers' text: at print size in points alone, so they come
    // out of the width before the cells are made.
    const auto bands_for = [&](long long natural_cell) {
        const int letters = static_cast<int>(px(print.letter_pt, std::max<long long>(12, natural_cell / 15)));
        return header_bands(request, plan.print_size, letters,
                            plan.print_size ? print.letter_pt : pixels_to_points(letters, dpi), letter_margin,
                            measure);
    };

    HeaderBands bands;
    if (plan.print_size) {
        bands = bands_for(0);
    } else {
        // The cells come from the pictures; the bands from the letters those cells take.
        plan_cells(plan, request, content_sizes, 0, 0);
        bands = bands_for(std::max(plan.cell_w, plan.cell_h));
    }
    plan_cells(plan, request, content_sizes, bands.left, bands.top);
    const long long cell = std::max(plan.cell_w, plan.cell_h);
    plan.cell = cell;
    plan.width_mm = pixels_to_mm(static_cast<double>(plan.width), dpi);
    plan.height_mm = pixels_to_mm(static_cast<double>(plan.height), dpi);
    plan.background = figure_background_rgb(request.background_color);

    place_panels(plan, n);
    for (long long i = 0; i < n; ++i) {
        PanelPlan& p = plan.panels[static_cast<std::size_t>(i)];
        const auto& s = content_sizes[static_cast<std::size_t>(i)];
        if (s && s->width > 0 && s->height > 0) {
            // Straight from the picture to its box, up or down: one resampling pass.
            const bool square_rule = request.cells.shape.is_square() && p.cells.cols == 1 && p.cells.rows == 1;
            RectL fit = fitted_box(s->width, s->height, p.cell.w, p.cell.h, square_rule);
            const auto index = static_cast<std::size_t>(i);
            if (index < request.nearest.size() && request.nearest[index] && s->width <= p.cell.w &&
                s->height <= p.cell.h) {
                // Whole blocks: the largest whole factor that fits the cell.
                const long long k = std::max(1LL, std::min(p.cell.w / s->width, p.cell.h / s->height));
                const long long nw = s->width * k;
                const long long nh = s->height * k;
                fit = {(p.cell.w - nw) / 2, (p.cell.h - nh) / 2, nw, nh};
                p.nearest = k > 1;
            }
            p.has_image = true;
            p.source = *s;
            p.resample = fit.w != s->width || fit.h != s->height;
            p.box = {p.cell.x + fit.x, p.cell.y + fit.y, fit.w, fit.h};
        }
    }

    plan.line_color = _hex_to_rgb(Value(request.boundary_color));
    plan.line_width = static_cast<int>(
        px(print.line_width_pt, figure_line_width(request.boundary_width_text)));
    plan.lines_shown = request.cells.lines == CellLines::Around;
    plan_boundary_lines(plan);

    plan.text_fill = _hex_to_rgb(Value(request.label_color));
    plan.text_outline = _contrast_rgb(plan.text_fill);

    plan.letters_shown = request.labels_shown;
    plan.letter_font_size =
        static_cast<int>(px(print.letter_pt, std::max<long long>(12, cell / 15)));
    plan.letter_outline_width = std::max(1, plan.letter_font_size / 24);
    if (request.labels_shown) {
        const auto to_int = [](long long v) {
            return static_cast<int>(std::min<long long>(v, std::numeric_limits<int>::max()));
        };
        const long long ow = plan.letter_outline_width;
        for (long long i = 0; i < n; ++i) {
            // In the corner of the panel's cells, all of them for a panel over several.
            const RectL& c = plan.panels[static_cast<std::size_t>(i)].cell;
            const LabelPlacement base =
                _corner_label_geometry(request.label_corner, to_int(c.w), to_int(c.h), static_cast<int>(letter_margin));
            LetterPlan letter;
            letter.text = styled_letter(static_cast<int>(std::min<long long>(i, 1 << 30)), request.letter_style);
            const TextBox b = measure(letter_face(plan), plan.letter_font_size, letter.text);
            long long lx = base.x;
            long long ly = base.y;
            if (is_east(base.anchor)) lx = c.w - letter_margin - (b.right - b.left);
            // The glyph's own offset below the origin counts, and so does its outline: the
            // letter ends `margin` pixels above the cell's edge.
            if (is_south(base.anchor)) ly = c.h - letter_margin - ow - b.bottom;
            // Large letters have outlines wider than the margin, and some glyphs reach left of
            // their origin: no pixel may leave the cell.
            lx = std::max(std::min(lx, c.w - ow - b.right), ow - b.left);
            ly = std::max(std::min(ly, c.h - ow - b.bottom), ow - b.top);
            letter.x = c.x + lx;
            letter.y = c.y + ly;
            letter.ink = {letter.x + b.left - ow, letter.y + b.top - ow,
                          b.right - b.left + 2 * ow, b.bottom - b.top + 2 * ow};
            plan.letters.push_back(std::move(letter));
        }
    }

    const Rgb bar_fill = request.scale_bar_color.empty() ? plan.text_fill : _hex_to_rgb(Value(request.scale_bar_color));
    // A figure shows no more of a label than kMaxTextChars characters, however long the text it
    // was given.
    const std::string label = first_chars(request.scale_bar_label, kMaxTextChars);
    // The bar of one panel; `typed`: a panel without a pixel size gets the typed length (else
    // none).
    const auto plan_bar = [&](int panel, bool typed) -> std::optional<ScaleBarPlan> {
        ScaleBarPlan bar;
        bar.panel = panel;
        bar.fill = bar_fill;
        bar.outline = _contrast_rgb(bar_fill);
        const auto length = parse_whole_number(request.scale_bar_length_text);
        long long L = length ? std::max(5LL, std::min(*length, cell)) : 50;
        const auto height = parse_whole_number(request.scale_bar_height_text);
        const long long H =
            px(print.bar_thickness_pt, height ? std::clamp(*height, 2LL, kMaxBarHeight) : 12);
        // With no entries at all the bar still has a place: the first panel's cells.
        const RectL box = bar.panel < n ? plan.panels[static_cast<std::size_t>(bar.panel)].box
                                        : cells_rect(plan, plan.grid_cells.front());
        L = std::max(5LL, std::min(L, box.w));
        const auto chosen = static_cast<std::size_t>(bar.panel);
        if (bar.panel < n && content_sizes[chosen] && plan.panels[chosen].has_image &&
            chosen < request.pixel_sizes_um.size()) {
            bar.panel_calibrated = request.pixel_sizes_um[chosen].has_value();
            if (const auto exact = calibrated_scale_bar_pixels(
                    label, request.pixel_sizes_um[chosen], box.w,
                    content_sizes[chosen]->width)) {
                bar.calibrated = true;
                bar.exact_length = *exact;
                L = *calibrated_scale_bar_length(label, request.pixel_sizes_um[chosen],
                                                 box.w, content_sizes[chosen]->width);
                if (L > box.w) {
                    bar.error = scale_bar_too_long_message(
                        _panel_label(bar.panel), label, L, box.w);
                }
            }
        }
        if (!bar.calibrated && !typed) return std::nullopt;
        bar.label = label;
        bar.font_size = static_cast<int>(px(print.label_pt, std::max<long long>(10, cell / 25)));
        bar.outline_width = std::max(1, bar.font_size / 28);
        const long long ow = bar.outline_width;

        // The strip under the bar is as high as the label really reaches below its origin,
        // outline included, so bar and label together keep the margin inside the box.
        std::optional<TextBox> ink;
        if (!bar.label.empty()) {
            const TextBox b = measure(text_face(plan), bar.font_size, bar.label);
            if (b.bottom > b.top && b.right > b.left) ink = b;
        }
        const long long gap = px(kLabelGapPt, kLabelGap);
        const long long least_strip = px(kLabelStripPt, kLabelStrip);
        const long long strip =
            ink ? std::max<long long>(least_strip, gap + ink->bottom + ow) : least_strip;

        // Placement of a bar too long to draw is never used; keep its arithmetic in range.
        const long long placed = std::min(L, box.w);
        long long x = 0;
        long long y = 0;
        const bool dragged = request.scale_bar_pos_frac.has_value();
        if (dragged) {
            const auto [fx, fy] = *request.scale_bar_pos_frac;
            x = box.x + std::max(0LL, std::min(box.w - placed, scaled_fraction(fx, box.w)));
            y = box.y + std::max(0LL, std::min(box.h - H - strip, scaled_fraction(fy, box.h)));
        } else {
            const PointI d = _corner_scale_bar_xy(
                request.scale_bar_corner, static_cast<int>(box.w), static_cast<int>(box.h),
                static_cast<int>(placed), static_cast<int>(H),
                static_cast<int>(std::min<long long>(strip, 1 << 30)),
                static_cast<int>(px(kBarMarginPt, kBarMargin)));
            x = box.x + d.x;
            y = box.y + d.y;
        }
        bar.box = box;
        bar.length = L;
        bar.height = H;
        bar.label_strip = strip;
        // The natural bar covers both corners' pixels; at print size it is exactly as long and
        // as thick as asked, like a calibrated one.
        bar.rect = {x, y, bar.calibrated || plan.print_size ? L : L + 1,
                    plan.print_size ? H : H + 1};
        if (!bar.calibrated) bar.exact_length = static_cast<double>(bar.rect.w);
        bar.text_x = x;
        bar.text_y = y + H + gap;
        if (ink) {
            const long long ink_left = ink->left - ow;    // from the origin
            const long long ink_right = ink->right + ow;  // exclusive
            // In a right-hand corner a label wider than the bar ends where the bar ends.
            const bool right_corner = !dragged && request.scale_bar_corner != "tl" &&
                                      request.scale_bar_corner != "bl";
            const long long bar_end = x + bar.rect.w;
            if (right_corner && x + ink_right > bar_end) bar.text_x = bar_end - ink_right;
            // Inside the box; a label wider than the box starts at its left edge.
            bar.text_x = std::min(bar.text_x, box.x + box.w - ink_right);
            bar.text_x = std::max(bar.text_x, box.x - ink_left);
            bar.label_ink = RectL{bar.text_x + ink_left, bar.text_y + ink->top - ow,
                                  ink_right - ink_left, ink->bottom - ink->top + 2 * ow};
        }
        return bar;
    };

    if (request.scale_bar_shown) {
        std::vector<ScaleBarPlan> bars;
        const auto add = [&](std::optional<ScaleBarPlan> bar) {
            if (bar) bars.push_back(std::move(*bar));
        };
        if (request.scale_bar_all) {
            // Every panel with a picture; one without a pixel size has no length to show, unless
            // the label is no length at all.
            // A length that fits no panel is a wrong label and stops the figure as a single bar
            // does; one that fits some leaves the others (enlarged insets) without a bar, named.
            const bool measured = scale_bar_label_um(label).has_value();
            std::vector<ScaleBarPlan> overlong;
            for (long long i = 0; i < n; ++i) {
                if (!plan.panels[static_cast<std::size_t>(i)].has_image) continue;
                auto bar = plan_bar(static_cast<int>(i), !measured);
                if (!bar) plan.unbarred_panels.push_back(static_cast<int>(i));
                else if (bar->error) overlong.push_back(std::move(*bar));
                else add(std::move(bar));
            }
            if (bars.empty() && !overlong.empty()) bars.push_back(std::move(overlong.front()));
            else
                for (const ScaleBarPlan& b : overlong)
                    plan.overlong_bars.push_back(
                        {b.panel, overlong_bar_message(_panel_label(b.panel), label, b.length, b.box.w)});
        } else if (!request.scale_bar_list.empty()) {
            std::vector<int> listed;
            for (const int i : request.scale_bar_list)
                if (i >= 0 && i < std::max<long long>(n, 1)) listed.push_back(i);
            std::sort(listed.begin(), listed.end());
            listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
            for (const int i : listed) add(plan_bar(i, true));
        } else {
            int chosen = 0;
            for (long long i = 0; i < n; ++i) {
                if (_panel_label(static_cast<int>(std::min<long long>(i, 1 << 30))) == request.scale_bar_panel) {
                    chosen = static_cast<int>(i);
                    break;
                }
            }
            add(plan_bar(chosen, true));
        }
        if (!bars.empty()) {
            plan.scale_bar = std::move(bars.front());
            plan.more_scale_bars.assign(std::make_move_iterator(bars.begin() + 1), std::make_move_iterator(bars.end()));
        }
    }

    const auto pt = [&](double asked, double pixels) {
        return plan.print_size ? asked : pixels_to_points(pixels, dpi);
    };
    plan_headers(plan, request, bands, measure);
    const int text_px = static_cast<int>(px(print.label_pt, std::max<long long>(10, cell / 25)));
    plan_zooms(plan, request);
    plan_panel_texts(plan, request, text_px, pt(print.label_pt, text_px), letter_margin, measure);
    plan.letter_pt = pt(print.letter_pt, plan.letter_font_size);
    plan.line_width_pt = pt(print.line_width_pt, plan.line_width);
    if (plan.scale_bar) {
        plan.label_pt = pt(print.label_pt, plan.scale_bar->font_size);
        plan.bar_thickness_pt =
            pt(print.bar_thickness_pt, static_cast<double>(plan.scale_bar->rect.h));
    } else {
        plan.label_pt = pt(print.label_pt, std::max<long long>(10, cell / 25));
        plan.bar_thickness_pt = print.bar_thickness_pt;
    }
    plan_marks(plan, request, measure);
    return plan;
}

RgbImage picture_at_box(const PanelPlan& p, const RgbImage& img, int x, int y, int w, int h) {
    const int bw = static_cast<int>(p.box.w);
    const int bh = static_cast<int>(p.box.h);
    if (p.nearest) return resample_nearest_region(img, x, y, w, h, bw, bh);
    return resample_lanczos_region(img, x, y, w, h, bw, bh);
}

std::vector<const ScaleBarPlan*> scale_bars(const FigurePlan& plan) {
    std::vector<const ScaleBarPlan*> out;
    if (plan.scale_bar) out.push_back(&*plan.scale_bar);
    for (const ScaleBarPlan& b : plan.more_scale_bars) out.push_back(&b);
    return out;
}

std::optional<std::string> scale_bar_error(const FigurePlan& plan) {
    for (const ScaleBarPlan* b : scale_bars(plan))
        if (b->error) return b->error;
    return std::nullopt;
}

long long grid_columns(const FigurePlan& plan) { return std::max(1LL, plan.cols); }

long long grid_rows(const FigurePlan& plan) { return std::max(1LL, plan.rows); }

long long grid_row_start(const FigurePlan& plan, long long g) {
    // From where the cells above end: the band above the grid and the gap above a row are its own.
    if (g <= 0 || plan.row_ranges.empty()) return 0;
    return plan.row_ranges[static_cast<std::size_t>(std::min(g, static_cast<long long>(plan.row_ranges.size())) - 1)].end;
}

long long grid_row_at(const FigurePlan& plan, long long y) {
    long long g = 0;
    while (g + 1 < grid_rows(plan) && grid_row_start(plan, g + 1) <= y) ++g;
    return g;
}

std::vector<std::string> print_warnings(const FigurePlan& plan) {
    std::vector<std::string> out;
    if (!plan.print_size) return out;
    char buf[512];
    const auto size_pt = [](double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%.3g pt", v);
        return std::string(b);
    };
    if (plan.letters_shown && !plan.letters.empty() && plan.letter_pt < kMinLetteringPt) {
        out.push_back("The panel letters are " + size_pt(plan.letter_pt) +
                      "; journals ask for lettering of at least 5 pt.");
    }
    if (plan.scale_bar && !plan.scale_bar->label.empty() && plan.label_pt < kMinLetteringPt) {
        out.push_back("The scale bar label is " + size_pt(plan.label_pt) +
                      "; journals ask for lettering of at least 5 pt.");
    }
    if (plan.column_header_pt > 0 && plan.column_header_pt < kMinLetteringPt) {
        out.push_back("The column headers are " + size_pt(plan.column_header_pt) +
                      "; journals ask for lettering of at least 5 pt.");
    }
    if (plan.row_header_pt > 0 && plan.row_header_pt < kMinLetteringPt) {
        out.push_back("The row headers are " + size_pt(plan.row_header_pt) +
                      "; journals ask for lettering of at least 5 pt.");
    }
    for (const TextPlan& t : plan.panel_texts) {
        if (t.pt >= kMinLetteringPt) continue;
        out.push_back("The text \u201c" + t.text + "\u201d on panel " +
                      _panel_label(static_cast<int>(std::clamp(t.panel, 0, 1 << 30))) + " is " + size_pt(t.pt) +
                      "; journals ask for lettering of at least 5 pt.");
    }
    // No lines, nothing to warn about.
    if (plan.lines_shown && plan.line_width_pt < kMinLinePt) {
        out.push_back("The boundary lines are " + size_pt(plan.line_width_pt) +
                      " wide; journals ask for lines of at least 0.25 pt.");
    }
    if (plan.scale_bar && plan.bar_thickness_pt < kMinLinePt) {
        out.push_back("The scale bar is " + size_pt(plan.bar_thickness_pt) +
                      " thick; journals ask for lines of at least 0.25 pt.");
    }
    // The thinnest mark of each panel, once per panel.
    for (std::size_t k = 0; k < plan.marks.size(); ++k) {
        const MarkPlan& m = plan.marks[k];
        if (m.width_pt >= kMinLinePt) continue;
        bool first = true;
        double thinnest = m.width_pt;
        for (std::size_t j = 0; j < plan.marks.size(); ++j) {
            if (plan.marks[j].panel != m.panel || plan.marks[j].width_pt >= kMinLinePt) continue;
            if (j < k) first = false;
            thinnest = std::min(thinnest, plan.marks[j].width_pt);
        }
        if (!first) continue;
        out.push_back("The marks on panel " + _panel_label(m.panel) + " are as thin as " + size_pt(thinnest) +
                      "; journals ask for lines of at least 0.25 pt.");
    }
    for (std::size_t i = 0; i < plan.panels.size(); ++i) {
        const PanelPlan& p = plan.panels[i];
        if (!p.has_image || p.source.width <= 0 || p.source.height <= 0) continue;
        if (p.cell.x >= plan.width || p.cell.y >= plan.height) continue;
        const double factor = std::min(static_cast<double>(p.box.w) / p.source.width,
                                       static_cast<double>(p.box.h) / p.source.height);
        if (factor <= kMaxEnlargement) continue;
        std::snprintf(buf, sizeof buf,
                      "Panel %s is enlarged %.1f\u00d7 (%d \u00d7 %d px of picture to %lld \u00d7 "
                      "%lld px): it prints at %.0f DPI, less than half of %d DPI.",
                      _panel_label(static_cast<int>(std::min<std::size_t>(i, 1 << 30))).c_str(),
                      factor, p.source.width, p.source.height, p.box.w, p.box.h,
                      plan.dpi / factor, plan.dpi);
        out.emplace_back(buf);
    }
    return out;
}

TextMeasurer font_text_measurer() {
    // The map is held by shared_ptr because std::function copies its target; copies of the
    // measurer then share one font cache. The map has no lock, so copies must not be called from
    // several threads at once.
    auto fonts = std::make_shared<std::map<int, std::shared_ptr<const Font>>>();
    return [fonts](int size, std::string_view text) {
        // A new size creates a null entry, which the next line fills. The reference lets the font
        // be stored without a second lookup.
        auto& f = (*fonts)[size];
        if (!f) f = _get_font(size);
        return f->bbox(text);
    };
}

FontSource figure_font_source() {
    using Key = std::tuple<int, int, bool>;
    auto fonts = std::make_shared<std::map<Key, std::shared_ptr<const Font>>>();
    return [fonts](const FontFace& face, int size) {
        auto& f = (*fonts)[Key{size, static_cast<int>(face.family), face.bold}];
        if (!f) f = get_font(face, size);
        return f;
    };
}

FaceMeasurer measurer_of(FontSource fonts) {
    return [fonts = std::move(fonts)](const FontFace& face, int size, std::string_view text) {
        return fonts(face, size)->bbox(text);
    };
}

FaceMeasurer face_text_measurer() { return measurer_of(figure_font_source()); }

// Keeps one entry per content, with missing or empty pictures as nullopt, so that index i still
// means panel i in plan_figure.
std::vector<std::optional<SizeI>> content_sizes(const FigureRequest& request) {
    std::vector<std::optional<SizeI>> sizes;
    sizes.reserve(request.contents.size());
    for (const auto& c : request.contents) {
        if (c && !c->empty()) {
            sizes.push_back(SizeI{c->width(), c->height()});
        } else {
            sizes.push_back(std::nullopt);
        }
    }
    return sizes;
}

std::vector<std::optional<SizeI>> region_sizes(const std::vector<std::optional<PanelRegion>>& regions) {
    std::vector<std::optional<SizeI>> sizes;
    sizes.reserve(regions.size());
    for (const auto& r : regions) {
        if (r && r->image && r->w > 0 && r->h > 0) {
            sizes.push_back(r->stands_for.value_or(SizeI{r->w, r->h}));
        } else {
            sizes.push_back(std::nullopt);
        }
    }
    return sizes;
}

FigurePlan plan_figure(const FigureRequest& request, const std::vector<std::optional<SizeI>>& content_sizes,
                       const TextMeasurer& measure) {
    return plan_figure(request, content_sizes,
                       FaceMeasurer([&measure](const FontFace&, int size, std::string_view text) {
                           return measure(size, text);
                       }));
}

FigurePlan plan_figure(const FigureRequest& request, const TextMeasurer& measure) {
    return plan_figure(request, content_sizes(request), measure);
}

FigurePlan plan_figure(const FigureRequest& request, const FaceMeasurer& measure) {
    return plan_figure(request, content_sizes(request), measure);
}

std::uint64_t default_max_figure_bytes() {
    std::uint64_t physical = std::numeric_limits<std::uint64_t>::max();
#if defined(_WIN32)
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status)) physical = status.ullTotalPhys;
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0) physical = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
#endif
    // A container's memory limit or an address-space limit is all the export gets.
    return std::min(physical, memory_limit().value_or(physical)) / 2;
}

namespace {

// "4032 pixels square" for square cells, "4032 × 3024 pixels" for others.
std::string cell_size_text(const FigurePlan& plan) {
    if (plan.cell_w == plan.cell_h) return std::to_string(plan.cell) + " pixels square";
    return std::to_string(plan.cell_w) + " \u00d7 " + std::to_string(plan.cell_h) + " pixels";
}

}  // namespace

std::string figure_cell_cause(const FigurePlan& plan,
                              const std::vector<std::optional<SizeI>>& content_sizes,
                              const std::vector<std::string>& names, int cols, int rows) {
    const std::string grid = std::to_string(std::max(1, cols)) + " \u00d7 " +
                             std::to_string(std::max(1, rows)) + " grid";
    if (plan.print_size) {
        // The pictures are resampled to the cells: the print size alone sets them.
        char mm[32];
        std::snprintf(mm, sizeof mm, "%.4g", plan.width_mm);
        return "The print size, " + std::string(mm) + " mm wide at " + std::to_string(plan.dpi) +
               " DPI, makes every cell of the " + grid + " " + cell_size_text(plan) +
               ".\nUse a smaller width or a lower DPI.";
    }
    // The picture that sets the cells is the one that fills the most of its own.
    std::optional<std::size_t> cause;
    double most = 0;
    for (std::size_t i = 0; i < content_sizes.size() && plan.cell > kMinNaturalCell; ++i) {
        const auto& s = content_sizes[i];
        if (!s || s->width <= 0 || s->height <= 0) continue;
        const RectL area = i < plan.panels.size() ? plan.panels[i].cell : RectL{0, 0, plan.cell_w, plan.cell_h};
        const double fills = std::max(static_cast<double>(s->width) / static_cast<double>(std::max(1LL, area.w)),
                                      static_cast<double>(s->height) / static_cast<double>(std::max(1LL, area.h)));
        if (fills > most) {
            most = fills;
            cause = i;
        }
    }
    if (cause) {
        const std::size_t i = *cause;
        const SizeI& s = *content_sizes[i];
        std::string who = "panel " + _panel_label(static_cast<int>(std::min<std::size_t>(i, 1 << 30)));
        if (i < names.size() && !names[i].empty()) who += " (" + names[i] + ")";
        return "Every cell of the " + grid + " is " + cell_size_text(plan) + " because " + who + " is " +
               std::to_string(s.width) + " \u00d7 " + std::to_string(s.height) +
               " pixels.\nCrop or shrink that picture, or use fewer " + "columns or rows.";
    }
    return "Every cell of the " + grid + " is " + cell_size_text(plan) + ", the smallest cell.\nUse fewer columns or rows.";
}

void check_figure_proportion(const FigureRequest& request, const std::vector<std::optional<SizeI>>& sizes) {
    if (!request.print.natural()) return;
    // The cells plan_figure makes at natural size, before anything is measured: the letters of
    // a cell this large would be glyphs of thousands of pixels.
    const FigurePlan cells_only = grid_plan(request, sizes);
    double pictures = 0, shown = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const auto& s = sizes[i];
        if (!s || s->width <= 0 || s->height <= 0) continue;
        pictures += static_cast<double>(s->width) * static_cast<double>(s->height);
        const RectL& area = cells_only.panels[i].cell;
        shown += static_cast<double>(area.w) * static_cast<double>(area.h);
    }
    if (shown <= kProportionFreePixels || shown <= kMaxCellsToPictures * pictures) return;
    std::string count = std::to_string(static_cast<long long>(pictures));
    for (int at = static_cast<int>(count.size()) - 3; at > 0; at -= 3) count.insert(static_cast<std::size_t>(at), " ");
    throw ImageError("The figure would be " + std::to_string(cells_only.width) + " \u00d7 " +
                     std::to_string(cells_only.height) + " pixels, out of proportion to its pictures of " + count +
                     " pixels in all: its cells would hold more than " +
                     std::to_string(static_cast<int>(kMaxCellsToPictures)) +
                     " times as many pixels as the pictures in them.\n" +
                     figure_cell_cause(cells_only, sizes, request.content_names, request.cols, request.rows));
}

void check_figure_size(long long width, long long height, const ComposeLimits& limits,
                       const std::string& cause) {
    // A limit of 0 means "use the default", not "allow nothing".
    const std::uint64_t limit =
        limits.max_figure_bytes != 0 ? limits.max_figure_bytes : default_max_figure_bytes();
    // Computed in double because the product of two large sides could overflow a 64-bit integer.
    const double bytes = static_cast<double>(width) * static_cast<double>(height) * 3.0;
    // compose casts both sides to int for the canvas, so each must fit even when the byte limit
    // would allow more.
    const bool fits_int = width <= std::numeric_limits<int>::max() &&
                          height <= std::numeric_limits<int>::max();
    if (!fits_int || bytes > static_cast<double>(limit)) {
        throw ImageError("The figure would be " + std::to_string(width) + " \u00d7 " +
                         std::to_string(height) + " pixels (" + byte_size_text(bytes) +
                         "), too large for this computer's memory." +
                         (cause.empty() ? std::string() : "\n" + cause));
    }
}

namespace {

// Background everywhere but under the pictures of the scene's base layer, which will be pasted,
// so every canvas byte is written once. Rows are shared among the cores, and fresh memory is
// first touched by the thread that fills it.
void fill_background(RgbImage& canvas, const Scene& scene) {
    const int width = canvas.width();
    const int height = canvas.height();
    const std::size_t base = base_layer_end(scene);
    if (width <= 0 || height <= 0 || base == 0) return;
    const Rgb background = std::get<FillItem>(scene.items.front()).color;

    // Picture boxes, left to right (the pictures of one row never overlap).
    std::vector<RectL> boxes;
    for (std::size_t k = 1; k < base; ++k) boxes.push_back(std::get<PictureItem>(scene.items[k]).box);
    std::sort(boxes.begin(), boxes.end(), [](const RectL& a, const RectL& b) { return a.x < b.x; });

    std::vector<std::uint8_t> pattern(canvas.stride());
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
        pattern[3 * x] = background.r;
        pattern[3 * x + 1] = background.g;
        pattern[3 * x + 2] = background.b;
    }

    parallel_for(
        0, height,
        [&](int y0, int y1) {
            std::vector<RectL> meeting;
            for (const RectL& box : boxes)
                if (box.y < y1 && box.y + box.h > y0) meeting.push_back(box);
            for (int y = y0; y < y1; ++y) {
                std::uint8_t* row = canvas.row(y);
                std::size_t done = 0;  // bytes of this row accounted for
                for (const RectL& box : meeting) {
                    if (y < box.y || y >= box.y + box.h) continue;
                    const auto start = static_cast<std::size_t>(box.x) * 3;
                    if (start < done) continue;
                    std::memcpy(row + done, pattern.data() + done, start - done);
                    done = start + static_cast<std::size_t>(box.w) * 3;
                }
                std::memcpy(row + done, pattern.data() + done, canvas.stride() - done);
            }
        },
        32);
}

// Copies img into the canvas at (x, y), rows shared among the cores. The box lies inside
// the canvas (it is inside a cell of the figure).
void paste_rows(RgbImage& canvas, const RgbImage& img, int x, int y) {
    const std::size_t offset = static_cast<std::size_t>(x) * 3;
    parallel_for(
        0, img.height(),
        [&](int r0, int r1) {
            // Each thread writes only its own range of rows, so no locking is needed.
            for (int r = r0; r < r1; ++r) std::memcpy(canvas.row(y + r) + offset, img.row(r), img.stride());
        },
        64);
}

RgbImage compose(FigureRequest& request, const ComposeLimits& limits) {
    check_figure_proportion(request, content_sizes(request));
    // Letters are measured with the fonts they are drawn with.
    const FontSource fonts = figure_font_source();
    const FigurePlan plan = plan_figure(request, measurer_of(fonts));
    if (const auto error = scale_bar_error(plan)) throw ImageError(*error);
    try {
        check_figure_size(plan.width, plan.height, limits);
    } catch (const ImageError&) {
        check_figure_size(plan.width, plan.height, limits,
                          figure_cell_cause(plan, content_sizes(request), request.content_names,
                                            request.cols, request.rows));
    }

    const Scene scene = figure_scene(plan, fonts);
    const std::size_t base = base_layer_end(scene);
    RgbImage canvas =
        RgbImage::uninitialized(static_cast<int>(plan.width), static_cast<int>(plan.height));
    if (base == 0) fill(canvas, Rgb{});
    fill_background(canvas, scene);

    // One image at a time, each resampled at most once and released as soon as it is pasted,
    // so at most one scaled copy exists beside the canvas. A panel whose cell lies outside the
    // figure has no picture in the scene: it is clipped away whole.
    for (std::size_t k = 1; k < base; ++k) {
        const auto& item = std::get<PictureItem>(scene.items[k]);
        const PanelPlan& p = plan.panels[item.panel];
        std::optional<RgbImage> src = std::move(request.contents[item.panel]);
        request.contents[item.panel].reset();
        if (!src) continue;
        if (p.resample) {
            const RgbImage scaled = picture_at_box(p, *src);
            src.reset();
            paste_rows(canvas, scaled, static_cast<int>(p.box.x), static_cast<int>(p.box.y));
        } else {
            paste_rows(canvas, *src, static_cast<int>(p.box.x), static_cast<int>(p.box.y));
        }
    }

    draw_items(canvas, 0, scene, base);
    return canvas;
}

}  // namespace

// Takes the request by value because compose empties its pictures; a caller that passes a copy
// keeps its own. Running out of memory is reported as an ImageError, like the other composition
// failures here.
RgbImage _compose_figure(FigureRequest request, const ComposeLimits& limits) {
    try {
        return compose(request, limits);
    } catch (const std::bad_alloc&) {
        throw ImageError("There is not enough memory to compose the figure.");
    }
}

}  // namespace velkaro
