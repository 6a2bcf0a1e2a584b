#include "velkaro/figure/band_raster.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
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

// The columns of a picture's box that its clip lets through, [x0, x1).
std::pair<long long, long long> shown_columns(const PictureItem& p) {
    return {std::max(p.box.x, p.clip.x), std::min(p.box.x + p.box.w, p.clip.x + p.clip.w)};
}

// The same within a target `width` pixels wide.
std::pair<long long, long long> shown_columns(const PictureItem& p, int width) {
    const auto [x0, x1] = shown_columns(p);
    return {std::max(0LL, x0), std::min<long long>(width, x1)};
}

bool shows_row(const PictureItem& p, long long y) {
    return y >= std::max(p.box.y, p.clip.y) && y < std::min(p.box.y + p.box.h, p.clip.y + p.clip.h);
}

void draw_fill(RgbImage& target, long long y0, const FillItem& item) {
    const int w = target.width();
    const int h = target.height();
    const long long y1 = y0 + h;
    for (const RectL& r : item.pixels) {
        if (r.w <= 0 || r.h <= 0) continue;
        const long long top = r.y;
        const long long bottom = r.y + r.h - 1;
        if (bottom < y0 || top >= y1) continue;
        fill_rect(target, clip_coord(r.x, w), clip_coord(top - y0, h), clip_coord(r.x + r.w - 1, w),
                  clip_coord(bottom - y0, h), item.color);
    }
}

void draw_picture(RgbImage& target, long long y0, const PictureItem& p, const PanelPixels& row_of) {
    if (!row_of) return;
    const auto [left, right] = shown_columns(p, target.width());
    if (left >= right) return;
    const long long first = std::max(y0, std::max(p.box.y, p.clip.y));
    const long long end = std::min(y0 + target.height(), std::min(p.box.y + p.box.h, p.clip.y + p.clip.h));
    for (long long y = first; y < end; ++y) {
        const std::uint8_t* pixels = row_of(p.panel, y - p.box.y);
        if (pixels == nullptr) continue;
        std::memcpy(target.row(static_cast<int>(y - y0)) + 3 * left, pixels + 3 * (left - p.box.x),
                    static_cast<std::size_t>(right - left) * 3);
    }
}

void draw_text(RgbImage& target, long long y0, const TextItem& t) {
    if (!t.font || t.text.empty()) return;
    if (t.reach_bottom <= y0 || t.reach_top >= y0 + target.height()) return;
    if (!fits_draw_range(t.raster_x) || !fits_draw_range(t.raster_y - y0)) return;
    const int x = static_cast<int>(t.raster_x);
    const int y = static_cast<int>(t.raster_y - y0);
    if (t.turned) {
        t.font->draw_turned(target, x, y, t.text, t.fill, t.outline_width, t.outline);
    } else {
        t.font->draw(target, x, y, t.text, t.fill, t.outline_width, t.outline);
    }
}

void draw_path(RgbImage& target, long long y0, const PathItem& p) {
    std::optional<PathClip> clip;
    if (p.clip) clip = PathClip{p.clip->x, p.clip->y, p.clip->x + p.clip->w, p.clip->y + p.clip->h};
    if (p.fill) fill_path(target, y0, p.path, *p.fill, clip);
    if (p.stroke) stroke_path(target, y0, p.path, p.style, *p.stroke, clip);
}

}  // namespace

void draw_items(RgbImage& target, long long y0, const Scene& scene, std::size_t first,
                const PanelPixels& row_of) {
    if (target.empty()) return;
    for (std::size_t k = first; k < scene.items.size(); ++k) {
        std::visit(
            [&](const auto& item) {
                using T = std::decay_t<decltype(item)>;
                if constexpr (std::is_same_v<T, FillItem>) {
                    draw_fill(target, y0, item);
                } else if constexpr (std::is_same_v<T, PictureItem>) {
                    draw_picture(target, y0, item, row_of);
                } else if constexpr (std::is_same_v<T, TextItem>) {
                    draw_text(target, y0, item);
                } else {
                    draw_path(target, y0, item);
                }
            },
            scene.items[k]);
    }
}

std::pair<long long, long long> panel_rows(const FigurePlan& plan, std::size_t panel) {
    const PanelPlan& p = plan.panels[panel];
    if (!p.has_image || !inside_figure(plan, p)) return {0, 0};
    return {p.box.y, p.box.y + p.box.h};
}

void rasterise_band(const Scene& scene, const PanelPixels& row_of, long long y0, RgbImage& band) {
    const int width = band.width();
    const int rows = band.height();
    if (rows <= 0 || width <= 0) return;
    const std::size_t base = base_layer_end(scene);
    const std::size_t stride = band.stride();

    thread_local std::vector<std::uint8_t> pattern;
    pattern.resize(stride);
    if (base > 0) {
        const Rgb background = std::get<FillItem>(scene.items.front()).color;
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            pattern[3 * x] = background.r;
            pattern[3 * x + 1] = background.g;
            pattern[3 * x + 2] = background.b;
        }
    } else {
        std::fill(pattern.begin(), pattern.end(), std::uint8_t{0});
    }

    // The pictures of the base layer that meet the band, left to right: the pictures of one
    // row never overlap, so each row is the background with their rows copied in.
    thread_local std::vector<const PictureItem*> pieces;
    pieces.clear();
    for (std::size_t k = 1; k < base; ++k) {
        const auto& p = std::get<PictureItem>(scene.items[k]);
        const auto [x0, x1] = shown_columns(p, width);
        if (x0 >= x1) continue;
        if (p.box.y + p.box.h <= y0 || p.box.y >= y0 + rows) continue;
        pieces.push_back(&p);
    }
    std::sort(pieces.begin(), pieces.end(),
              [width](const PictureItem* a, const PictureItem* b) {
                  return shown_columns(*a, width).first < shown_columns(*b, width).first;
              });
    // A picture that overlaps one before it is drawn over the base layer instead, in order.
    thread_local std::vector<const PictureItem*> over;
    over.clear();
    for (std::size_t a = 0; a < pieces.size(); ++a) {
        for (std::size_t b = 0; b < a && pieces[a] != nullptr; ++b) {
            if (pieces[b] == nullptr) continue;
            const PictureItem& p = *pieces[a];
            const PictureItem& q = *pieces[b];
            const bool rows_meet = p.box.y < q.box.y + q.box.h && q.box.y < p.box.y + p.box.h;
            if (rows_meet && shown_columns(p, width).first < shown_columns(q, width).second) {
                over.push_back(pieces[a]);
                pieces[a] = nullptr;
            }
        }
    }
    std::erase(pieces, nullptr);
    for (int r = 0; r < rows; ++r) {
        const long long y = y0 + r;
        std::uint8_t* out = band.row(r);
        std::size_t done = 0;  // bytes of this row accounted for
        for (const PictureItem* piece : pieces) {
            if (!shows_row(*piece, y)) continue;
            const std::uint8_t* pixels = row_of(piece->panel, y - piece->box.y);
            if (pixels == nullptr) continue;
            const auto [x0, x1] = shown_columns(*piece, width);
            const auto start = static_cast<std::size_t>(x0) * 3;
            std::memcpy(out + done, pattern.data() + done, start - done);
            const std::size_t bytes = static_cast<std::size_t>(x1 - x0) * 3;
            std::memcpy(out + start, pixels + 3 * (x0 - piece->box.x), bytes);
            done = start + bytes;
        }
        std::memcpy(out + done, pattern.data() + done, stride - done);
    }

    for (const PictureItem* p : over) draw_picture(band, y0, *p, row_of);
    draw_items(band, y0, scene, base, row_of);
}

}  // namespace velkaro
