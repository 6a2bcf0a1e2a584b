#include "velkaro/image/path.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include "velkaro/image/freetype_ptr.h"

namespace velkaro {

Path& Path::move_to(double x, double y) {
    commands_.push_back({PathCommand::Kind::move, {{x, y}, {}, {}}});
    return *this;
}

Path& Path::line_to(double x, double y) {
    commands_.push_back({PathCommand::Kind::line, {{x, y}, {}, {}}});
    return *this;
}

Path& Path::cubic_to(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    commands_.push_back({PathCommand::Kind::cubic, {{c1x, c1y}, {c2x, c2y}, {x, y}}});
    return *this;
}

Path& Path::close() {
    commands_.push_back({PathCommand::Kind::close, {}});
    return *this;
}

Path& Path::rect(double x, double y, double w, double h) {
    return move_to(x, y).line_to(x + w, y).line_to(x + w, y + h).line_to(x, y + h).close();
}

Path& Path::ellipse(double cx, double cy, double rx, double ry) {
    // A quarter circle as one cubic: control points 0.5523 of the radius along the tangents.
    constexpr double k = 0.5522847498307936;
    move_to(cx + rx, cy);
    cubic_to(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
    cubic_to(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
    cubic_to(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
    cubic_to(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
    return close();
}

Path::Bounds Path::bounds() const {
    Bounds b;
    bool any = false;
    for (const PathCommand& c : commands_) {
        const int n = c.kind == PathCommand::Kind::cubic ? 3 : c.kind == PathCommand::Kind::close ? 0 : 1;
        for (int k = 0; k < n; ++k) {
            const PointD& p = c.p[k];
            if (!any) {
                b = {p.x, p.y, p.x, p.y};
                any = true;
            } else {
                b.x0 = std::min(b.x0, p.x), b.y0 = std::min(b.y0, p.y);
                b.x1 = std::max(b.x1, p.x), b.y1 = std::max(b.y1, p.y);
            }
        }
    }
    return b;
}

namespace {

using freetype::LibraryPtr;
using freetype::StrokerPtr;

// One library per thread: FreeType's objects are not shared between threads.
FT_Library library() {
    thread_local LibraryPtr lib = [] {
        FT_Library raw = nullptr;
        return LibraryPtr(FT_Init_FreeType(&raw) == 0 ? raw : nullptr);
    }();
    return lib.get();
}

// Coverage 0-255 of a rectangle of the image, x0..x0+w, y0..y0+h (image pixels).
struct Coverage {
    long long x0 = 0;
    long long y0 = 0;
    int w = 0;
    int h = 0;
    std::vector<std::uint8_t> a;
};

// Spans are given as 16-bit columns: outlines are rendered in tiles narrower than that.
constexpr int kTileWidth = 16384;

struct SpanTarget {
    Coverage* cov;
    int tile_x;
};

void take_spans(int y, int count, const FT_Span* spans, void* user) {
    auto* t = static_cast<SpanTarget*>(user);
    Coverage& cov = *t->cov;
    // Outline y runs upwards from the coverage's top edge: row -1 is its first row.
    const int row = -y - 1;
    if (row < 0 || row >= cov.h) return;
    std::uint8_t* line = cov.a.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(cov.w);
    for (int i = 0; i < count; ++i) {
        const int x = t->tile_x + spans[i].x;
        const int end = std::min(cov.w, x + static_cast<int>(spans[i].len));
        for (int c = std::max(0, x); c < end; ++c) line[c] = std::max(line[c], spans[i].coverage);
    }
}

// Adds the outline's coverage (its points relative to the coverage's top-left corner, y up)
// into cov, the larger coverage winning.
void render(FT_Outline& outline, Coverage& cov) {
    FT_Library lib = library();
    if (lib == nullptr || outline.n_points == 0) return;
    for (int tile = 0; tile < cov.w; tile += kTileWidth) {
        SpanTarget target{&cov, tile};
        FT_Raster_Params params{};
        params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
        params.gray_spans = take_spans;
        params.user = &target;
        params.clip_box = {0, -cov.h, std::min(kTileWidth, cov.w - tile), 0};
        FT_Outline_Translate(&outline, -static_cast<FT_Pos>(tile) * 64, 0);
        FT_Outline_Render(lib, &outline, &params);
        FT_Outline_Translate(&outline, static_cast<FT_Pos>(tile) * 64, 0);
    }
}

// A contour of the path as FreeType points (26.6, relative to the coverage, y up).
struct Contour {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    bool closed = false;
};

std::vector<Contour> contours_of(const Path& path, const Coverage& cov, long long y0) {
    std::vector<Contour> out;
    const auto at = [&](const PointD& p) {
        return FT_Vector{static_cast<FT_Pos>(std::llround((p.x - static_cast<double>(cov.x0)) * 64.0)),
                         static_cast<FT_Pos>(std::llround(-(p.y - static_cast<double>(y0 + cov.y0)) * 64.0))};
    };
    for (const PathCommand& c : path.commands()) {
        switch (c.kind) {
            case PathCommand::Kind::move:
                out.emplace_back();
                out.back().points.push_back(at(c.p[0]));
                out.back().tags.push_back(FT_CURVE_TAG_ON);
                break;
            case PathCommand::Kind::line:
                if (out.empty()) break;
                out.back().points.push_back(at(c.p[0]));
                out.back().tags.push_back(FT_CURVE_TAG_ON);
                break;
            case PathCommand::Kind::cubic:
                if (out.empty()) break;
                out.back().points.push_back(at(c.p[0]));
                out.back().tags.push_back(FT_CURVE_TAG_CUBIC);
                out.back().points.push_back(at(c.p[1]));
                out.back().tags.push_back(FT_CURVE_TAG_CUBIC);
                out.back().points.push_back(at(c.p[2]));
                out.back().tags.push_back(FT_CURVE_TAG_ON);
                break;
            case PathCommand::Kind::close:
                if (!out.empty()) out.back().closed = true;
                break;
        }
    }
    // A closed contour that returns to its start need not repeat the point.
    for (Contour& k : out) {
        if (k.closed && k.points.size() > 1 && k.points.back().x == k.points.front().x &&
            k.points.back().y == k.points.front().y && k.tags.back() == FT_CURVE_TAG_ON) {
            k.points.pop_back();
            k.tags.pop_back();
        }
    }
    std::erase_if(out, [](const Contour& k) { return k.points.size() < 2; });
    return out;
}

// An outline over the given contours' storage.
struct OutlineOf {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> ends;
    FT_Outline outline{};

    explicit OutlineOf(const std::vector<const Contour*>& contours) {
        for (const Contour* k : contours) {
            points.insert(points.end(), k->points.begin(), k->points.end());
            tags.insert(tags.end(), k->tags.begin(), k->tags.end());
            ends.push_back(static_cast<short>(points.size() - 1));
        }
        outline.n_points = static_cast<short>(points.size());
        outline.n_contours = static_cast<short>(ends.size());
        outline.points = points.data();
        outline.tags = tags.data();
        outline.contours = ends.data();
        outline.flags = FT_OUTLINE_HIGH_PRECISION;
    }
};

// FreeType counts an outline's points and contours in shorts.
constexpr std::size_t kMaxOutlinePoints = 32000;

// The coverage rectangle: the path's bounds grown by `grow`, inside the image.
std::optional<Coverage> coverage_for(const RgbImage& img, long long y0, const Path& path, double grow,
                                     const std::optional<PathClip>& clip) {
    if (img.empty() || path.empty()) return std::nullopt;
    const Path::Bounds b = path.bounds();
    if (!std::isfinite(b.x0) || !std::isfinite(b.y0) || !std::isfinite(b.x1) || !std::isfinite(b.y1)) {
        return std::nullopt;
    }
    double x0 = std::max(0.0, std::floor(b.x0 - grow) - 1);
    double x1 = std::min(static_cast<double>(img.width()), std::ceil(b.x1 + grow) + 1);
    double y0d = std::max(0.0, std::floor(b.y0 - grow) - 1 - static_cast<double>(y0));
    double y1d = std::min(static_cast<double>(img.height()), std::ceil(b.y1 + grow) + 1 - static_cast<double>(y0));
    if (clip) {
        // The coverage is only made inside the clip: the outline renders nothing beyond it.
        x0 = std::max(x0, static_cast<double>(clip->x0));
        x1 = std::min(x1, static_cast<double>(clip->x1));
        y0d = std::max(y0d, static_cast<double>(clip->y0 - y0));
        y1d = std::min(y1d, static_cast<double>(clip->y1 - y0));
    }
    if (!(x0 < x1 && y0d < y1d)) return std::nullopt;
    Coverage cov;
    cov.x0 = static_cast<long long>(x0);
    cov.y0 = static_cast<long long>(y0d);
    cov.w = static_cast<int>(x1 - x0);
    cov.h = static_cast<int>(y1d - y0d);
    cov.a.assign(static_cast<std::size_t>(cov.w) * static_cast<std::size_t>(cov.h), 0);
    return cov;
}

void blend(RgbImage& img, const Coverage& cov, Rgb c) {
    const unsigned col[3] = {c.r, c.g, c.b};
    for (int r = 0; r < cov.h; ++r) {
        std::uint8_t* row = img.row(static_cast<int>(cov.y0 + r)) + 3 * cov.x0;
        const std::uint8_t* a = cov.a.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(cov.w);
        for (int x = 0; x < cov.w; ++x) {
            const unsigned v = a[x];
            if (v == 0) continue;
            std::uint8_t* p = row + 3 * x;
            for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>((p[k] * (255 - v) + col[k] * v + 127) / 255);
        }
    }
}

}  // namespace

void fill_path(RgbImage& img, long long y0, const Path& path, Rgb color, const std::optional<PathClip>& clip) {
    auto cov = coverage_for(img, y0, path, 0, clip);
    if (!cov) return;
    const std::vector<Contour> contours = contours_of(path, *cov, y0);
    std::vector<const Contour*> all;
    std::size_t points = 0;
    for (const Contour& k : contours) {
        all.push_back(&k);
        points += k.points.size();
    }
    if (all.empty() || points > kMaxOutlinePoints) return;
    OutlineOf o(all);
    render(o.outline, *cov);
    blend(img, *cov, color);
}

void stroke_path(RgbImage& img, long long y0, const Path& path, const StrokeStyle& style, Rgb color,
                 const std::optional<PathClip>& clip) {
    if (!(style.width > 0) || !std::isfinite(style.width)) return;
    // A miter reaches at most four half widths out.
    auto cov = coverage_for(img, y0, path, style.width * 2 + 1, clip);
    if (!cov) return;
    FT_Library lib = library();
    FT_Stroker raw = nullptr;
    if (lib == nullptr || FT_Stroker_New(lib, &raw) != 0) return;
    const StrokerPtr stroker(raw);
    const FT_Stroker_LineCap cap = style.cap == LineCap::butt    ? FT_STROKER_LINECAP_BUTT
                                   : style.cap == LineCap::square ? FT_STROKER_LINECAP_SQUARE
                                                                  : FT_STROKER_LINECAP_ROUND;
    const FT_Stroker_LineJoin join = style.join == LineJoin::miter   ? FT_STROKER_LINEJOIN_MITER_FIXED
                                     : style.join == LineJoin::bevel ? FT_STROKER_LINEJOIN_BEVEL
                                                                     : FT_STROKER_LINEJOIN_ROUND;
    FT_Stroker_Set(raw, static_cast<FT_Fixed>(std::llround(style.width * 32.0)), cap, join, 4 << 16);
    for (const Contour& k : contours_of(path, *cov, y0)) {
        if (k.points.size() > kMaxOutlinePoints) continue;
        OutlineOf o({&k});
        if (FT_Stroker_ParseOutline(raw, &o.outline, k.closed ? 0 : 1) != 0) continue;
        FT_UInt points = 0, ends = 0;
        if (FT_Stroker_GetCounts(raw, &points, &ends) != 0 || points == 0 || points > kMaxOutlinePoints) continue;
        FT_Outline out{};
        if (FT_Outline_New(lib, points, static_cast<FT_Int>(ends), &out) != 0) continue;
        out.n_points = 0;
        out.n_contours = 0;
        FT_Stroker_Export(raw, &out);
        render(out, *cov);
        FT_Outline_Done(lib, &out);
    }
    blend(img, *cov, color);
}

}  // namespace velkaro
