#include "velkaro/figure/band_raster.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "velkaro/image/draw.h"

namespace velkaro {
namespace {

// Positions that fit in int after clipping; a text origin further out draws nothing visible.
bool fits_draw_range(long long v) { return v > -(1LL << 30) && v < (1LL << 30); }

// A coordinate for fill_rect: anything beyond the edge draws the same as just beyond it.
int clip_coord(long long v, int size) { return static_cast<int>(std::clamp<long long>(v, -1, size)); }

bool inside_figure(const FigurePlan& plan, const PanelPlan& p) {
    return p.cell.x < plan.width && p.cell.y < plan.height;
}

// Whether text drawn with its origin at row y can reach rows [y0, y1). Generous: glyphs stay
// within a few font sizes of the origin, and the outline adds its width. Only saves work: a text
// that does not reach the rows draws nothing there anyway.
bool text_may_reach(long long y, const Font& font, int size, int outline, long long y0,
                    long long y1) {
    const long long s = std::max(size, font.pixel_size());
    const long long reach = 3 * s + outline + 8;
    return y + reach > y0 && y - reach < y1;
}

}  // namespace

FigureFonts figure_fonts(const FigurePlan& plan) {
    FigureFonts fonts;
    if (plan.letters_shown && !plan.letters.empty()) fonts.letters = _get_font(plan.letter_font_size);
    if (plan.scale_bar && !plan.scale_bar->label.empty()) fonts.bar = _get_font(plan.scale_bar->font_size);
    return fonts;
}

void draw_annotations(RgbImage& target, long long y0, const FigurePlan& plan,
                      const FigureFonts& fonts) {
    if (target.empty()) return;
    const int w = target.width();
    const int h = target.height();
    const long long y1 = y0 + h;
    // Figure rows to target rows, clipped to just outside the target.
    auto row = [&](long long y) { return clip_coord(y - y0, h); };

    for (const LinePlan& l : plan.vertical_lines) {
        if (l.to <= y0 || l.from >= y1) continue;
        fill_rect(target, clip_coord(l.first, w), row(l.from), clip_coord(l.last, w), row(l.to - 1), plan.line_color);
    }
    for (const LinePlan& l : plan.horizontal_lines) {
        if (l.last < y0 || l.first >= y1) continue;
        fill_rect(target, clip_coord(l.from, w), row(l.first), clip_coord(l.to - 1, w), row(l.last), plan.line_color);
    }

    if (fonts.letters && plan.letters_shown) {
        const Font& font = *fonts.letters;
        for (const LetterPlan& l : plan.letters) {
            if (!fits_draw_range(l.x) || !fits_draw_range(l.y - y0)) continue;
            if (!text_may_reach(l.y, font, plan.letter_font_size, plan.letter_outline_width, y0, y1)) {
                continue;
            }
            font.draw(target, static_cast<int>(l.x), static_cast<int>(l.y - y0), l.text,
                      plan.text_fill, plan.letter_outline_width, plan.text_outline);
        }
    }

    if (plan.scale_bar) {
        const ScaleBarPlan& bar = *plan.scale_bar;
        const long long top = bar.rect.y;
        const long long bottom = bar.rect.y + bar.rect.h - 1;
        if (bottom >= y0 && top < y1) {
            fill_rect(target, clip_coord(bar.rect.x, w), row(top),
                      clip_coord(bar.rect.x + bar.rect.w - 1, w), row(bottom), plan.text_fill);
        }
        if (fonts.bar && !bar.label.empty() && fits_draw_range(bar.text_x) &&
            fits_draw_range(bar.text_y - y0) &&
            text_may_reach(bar.text_y, *fonts.bar, bar.font_size, bar.outline_width, y0, y1)) {
            fonts.bar->draw(target, static_cast<int>(bar.text_x), static_cast<int>(bar.text_y - y0),
                            bar.label, plan.text_fill, bar.outline_width, plan.text_outline);
        }
    }
}

std::pair<long long, long long> panel_rows(const FigurePlan& plan, std::size_t panel) {
    const PanelPlan& p = plan.panels[panel];
    if (!p.has_image || !inside_figure(plan, p)) return {0, 0};
    return {p.box.y, p.box.y + p.box.h};
}

void rasterise_band(const FigurePlan& plan, const PanelPixels& row_of, const FigureFonts& fonts,
                    long long y0, RgbImage& band) {
    const int width = band.width();
    const int rows = band.height();
    if (rows <= 0 || width <= 0) return;
    const std::size_t stride = band.stride();

    // The images that meet the band, left to right: the boxes that cover one row never
    // overlap, since every box lies in its panel's cells.
    struct Piece {
        RectL box;
        std::size_t panel;
    };
    thread_local std::vector<Piece> pieces;
    pieces.clear();
    for (std::size_t i = 0; i < plan.panels.size(); ++i) {
        const auto [first, end] = panel_rows(plan, i);
        if (first >= end || end <= y0 || first >= y0 + rows) continue;
        pieces.push_back({plan.panels[i].box, i});
    }
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.box.x < b.box.x; });

    thread_local std::vector<std::uint8_t> pattern;
    pattern.resize(stride);
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
        pattern[3 * x] = plan.background.r;
        pattern[3 * x + 1] = plan.background.g;
        pattern[3 * x + 2] = plan.background.b;
    }
    for (int r = 0; r < rows; ++r) {
        const long long y = y0 + r;
        std::uint8_t* out = band.row(r);
        std::size_t done = 0;  // bytes of this row accounted for
        for (const Piece& piece : pieces) {
            if (y < piece.box.y || y >= piece.box.y + piece.box.h) continue;
            const std::uint8_t* pixels = row_of(piece.panel, y - piece.box.y);
            if (pixels == nullptr) continue;
            const auto start = static_cast<std::size_t>(piece.box.x) * 3;
            std::memcpy(out + done, pattern.data() + done, start - done);
            const std::size_t bytes = static_cast<std::size_t>(piece.box.w) * 3;
            std::memcpy(out + start, pixels, bytes);
            done = start + bytes;
        }
        std::memcpy(out + done, pattern.data() + done, stride - done);
    }

    draw_annotations(band, y0, plan, fonts);
}

}  // namespace velkaro
