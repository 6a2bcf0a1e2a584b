// The figure drawn small: the export's plan scaled to a cell size, each picture resampled once
// from its region to its box. At the natural size it is the export, pixel for pixel.
#include "velkaro/figure/figure_preview.h"

#include <gtest/gtest.h>

#include <random>

#include "velkaro/figure/compositor.h"
#include "velkaro/image/resample.h"

namespace velkaro {
namespace {

std::shared_ptr<const RgbImage> photo(int w, int h, unsigned seed) {
    RgbImage img(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.set_pixel(x, y, Rgb{static_cast<std::uint8_t>(x * 255 / w), static_cast<std::uint8_t>(y * 255 / h),
                                    static_cast<std::uint8_t>(rng() & 0x3f)});
    return std::make_shared<const RgbImage>(std::move(img));
}

struct Figure {
    FigureRequest request;  // settings only
    std::vector<std::optional<PanelRegion>> regions;

    // What the export composes: each panel's region, cut out.
    RgbImage exported() const {
        FigureRequest r = request;
        r.contents.clear();
        for (const auto& g : regions) {
            if (!g) {
                r.contents.emplace_back();
                continue;
            }
            r.contents.push_back(crop_with_black(*g->image, g->x, g->y, g->w, g->h));
        }
        return _compose_figure(r);
    }
    FigurePlan plan() const {
        return plan_figure(request, region_sizes(regions), face_text_measurer());
    }
};

// Pictures of different shapes, one cropped past its edge, an empty panel, letters in a
// corner, a thick boundary and the bar in a corner or dragged.
std::vector<Figure> figures() {
    std::vector<Figure> out;
    for (int variant = 0; variant < 3; ++variant) {
        Figure f;
        f.request.cols = 3;
        f.request.rows = 2;
        f.request.boundary_width_text = variant == 1 ? "9" : "2";
        f.request.label_corner = variant == 2 ? "br" : "tl";
        f.request.labels_shown = variant != 1;
        f.request.scale_bar_shown = true;
        f.request.scale_bar_panel = variant == 0 ? "A" : "E";
        f.request.scale_bar_length_text = "120";
        if (variant == 2) f.request.scale_bar_pos_frac = std::make_pair(0.3, 0.6);
        f.regions = {PanelRegion{photo(640, 480, 1), 0, 0, 640, 480},
                     PanelRegion{photo(300, 500, 2), 20, 30, 250, 400},
                     std::nullopt,
                     PanelRegion{photo(200, 200, 3), -40, -10, 240, 180},
                     PanelRegion{photo(900, 300, 4), 0, 0, 900, 300},
                     PanelRegion{photo(50, 40, 5), 0, 0, 50, 40}};
        out.push_back(std::move(f));
    }
    return out;
}

TEST(FigurePreview, AtTheNaturalCellItIsTheExportPixelForPixel) {
    for (const Figure& f : figures()) {
        const FigurePlan plan = f.plan();
        EXPECT_TRUE(compose_plan(scale_plan(plan, plan.cell), f.regions) == f.exported());
        const FigurePreview p = compose_figure_preview(f.request, f.regions, 100000, 100000);
        EXPECT_EQ(p.width, plan.width);
        EXPECT_TRUE(p.image == f.exported());
    }
}

TEST(FigurePreview, ScaledPlanKeepsTheGridAndEveryItemInsideItsPlace) {
    for (const Figure& f : figures()) {
        const FigurePlan plan = f.plan();
        for (const long long cell : {1LL, 7LL, 100LL, 333LL, plan.cell - 1}) {
            SCOPED_TRACE(cell);
            const FigurePlan s = scale_plan(plan, cell);
            const double k = static_cast<double>(cell) / static_cast<double>(plan.cell);
            EXPECT_EQ(s.width, 3 * cell);
            EXPECT_EQ(s.height, 2 * cell);
            EXPECT_GE(s.line_width, 1);
            EXPECT_EQ(s.line_width, std::max(1, static_cast<int>(plan.line_width * k)));
            ASSERT_EQ(s.panels.size(), plan.panels.size());
            for (std::size_t i = 0; i < s.panels.size(); ++i) {
                const PanelPlan& p = s.panels[i];
                EXPECT_EQ(p.cell, (RectL{static_cast<long long>(i % 3) * cell, static_cast<long long>(i / 3) * cell, cell, cell}));
                EXPECT_GE(p.box.x, p.cell.x);
                EXPECT_GE(p.box.y, p.cell.y);
                EXPECT_LE(p.box.x + p.box.w, p.cell.x + cell);
                EXPECT_LE(p.box.y + p.box.h, p.cell.y + cell);
                EXPECT_GE(p.box.w, 1);
                EXPECT_NEAR(static_cast<double>(p.box.w), std::max(1.0, plan.panels[i].box.w * k), 1.0);
                EXPECT_NEAR(static_cast<double>(p.box.h), std::max(1.0, plan.panels[i].box.h * k), 1.0);
            }
            ASSERT_TRUE(s.scale_bar);
            const ScaleBarPlan& b = *s.scale_bar;
            EXPECT_GE(b.rect.x, b.box.x);
            EXPECT_GE(b.rect.y, b.box.y);
            EXPECT_LE(b.rect.x + b.rect.w, b.box.x + b.box.w + 1);
            EXPECT_GE(b.font_size, 1);
            for (std::size_t i = 0; i < s.letters.size(); ++i) {
                EXPECT_GE(s.letters[i].ink.x, s.panels[i].cell.x - 1);
                EXPECT_LE(s.letters[i].ink.x + s.letters[i].ink.w, s.panels[i].cell.x + cell + 1);
            }
            // Drawing it never touches memory outside the small figure.
            const RgbImage img = compose_plan(s, f.regions);
            EXPECT_EQ(img.width(), s.width);
        }
    }
}

TEST(FigurePreview, HeaderBandsAndTextsScaleWithTheCells) {
    Figure f = figures()[0];
    f.request.column_headers = {{{0, 1}, "Both"}, {{2, 2}, "Third"}};
    f.request.row_headers = {{{0, 0}, "Control"}, {{1, 1}, "Treated"}};
    f.request.header_size = TextSize{48, TextSize::Unit::px};
    f.request.panel_texts = {{{TextPlace::BottomLeft, "10 min", {}, {}, true}}, {}, {}, {},
                             {{TextPlace::Top, "top text", {}, {}, false}}};
    f.request.font = FontFamily::LiberationSans;
    f.request.bold_letters = true;
    const FigurePlan plan = f.plan();
    ASSERT_GT(plan.grid.x, 0);
    ASSERT_GT(plan.grid.y, 0);
    // At its own cell the preview is the export, bands and all.
    EXPECT_TRUE(compose_plan(scale_plan(plan, plan.cell), f.regions) == f.exported());
    for (const long long cell : {3LL, 50LL, 333LL}) {
        SCOPED_TRACE(cell);
        const FigurePlan s = scale_plan(plan, cell);
        const double k = static_cast<double>(cell) / static_cast<double>(plan.cell);
        // The bands scale; the grid beside them stays exact.
        EXPECT_EQ(s.grid, (RectL{static_cast<long long>(plan.grid.x * k), static_cast<long long>(plan.grid.y * k),
                                 3 * cell, 2 * cell}));
        EXPECT_EQ(s.width, s.grid.x + 3 * cell);
        EXPECT_EQ(s.panels[4].cell, (RectL{s.grid.x + cell, s.grid.y + cell, cell, cell}));
        for (const TextPlan& t : s.headers) {
            EXPECT_GE(t.ink.x, 0);
            EXPECT_LE(t.ink.x + t.ink.w, s.width + 1);
            if (t.role == TextPlan::Role::column_header) {
                EXPECT_LE(t.ink.y + t.ink.h, s.grid.y + 1);
            }
            if (t.role == TextPlan::Role::row_header) {
                EXPECT_LE(t.ink.x + t.ink.w, s.grid.x + 1);
            }
        }
        for (const TextPlan& t : s.panel_texts) {
            const RectL& c = s.panels[static_cast<std::size_t>(t.panel)].cell;
            EXPECT_GE(t.ink.x, c.x - 1);
            EXPECT_LE(t.ink.y + t.ink.h, c.y + c.h + 1);
        }
        EXPECT_EQ(compose_plan(s, f.regions).width(), s.width);
    }
    // The largest cell whose figure, bands and all, fits.
    const long long fit = fitting_cell(plan, 500, 400);
    const FigurePlan fitted = scale_plan(plan, fit);
    EXPECT_LE(fitted.width, 500);
    EXPECT_LE(fitted.height, 400);
    const FigurePlan larger = scale_plan(plan, fit + 1);
    EXPECT_TRUE(larger.width > 500 || larger.height > 400);
}

TEST(FigurePreview, EachPictureIsResampledOnceFromItsRegionToItsBox) {
    Figure f = figures()[1];
    f.request.labels_shown = false;
    f.request.scale_bar_shown = false;
    const FigurePreview p = compose_figure_preview(f.request, f.regions, 500, 400);
    const FigurePlan s = scale_plan(f.plan(), fitting_cell(f.plan(), 500, 400));
    ASSERT_LE(p.image.width(), 500);
    ASSERT_LE(p.image.height(), 400);
    EXPECT_EQ(p.image.width(), s.width);
    for (std::size_t i : {0u, 1u, 3u, 4u}) {
        SCOPED_TRACE(i);
        const PanelRegion& r = *f.regions[i];
        const RectL& box = s.panels[i].box;
        const RgbImage want = resample_lanczos_region(*r.image, r.x, r.y, r.w, r.h, static_cast<int>(box.w),
                                                      static_cast<int>(box.h));
        // Inside the lines that run along the cell's edges.
        const int margin = s.line_width;
        for (int y = margin; y < want.height() - margin; ++y)
            for (int x = margin; x < want.width() - margin; ++x)
                ASSERT_EQ(p.image.pixel(static_cast<int>(box.x) + x, static_cast<int>(box.y) + y), want.pixel(x, y))
                    << x << "," << y;
    }
}

TEST(FigurePreview, FitsTheGivenSizeAndRefusesWhatTheExportRefuses) {
    const Figure f = figures()[0];
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{640, 480}, {300, 900}, {5, 5}, {1, 1}}) {
        const FigurePreview p = compose_figure_preview(f.request, f.regions, w, h);
        EXPECT_LE(p.image.width(), std::max(w, 3));
        EXPECT_LE(p.image.height(), std::max(h, 2));
        EXPECT_EQ(p.height, f.plan().height);
    }
    // A calibrated bar longer than its picture: the export's own reason.
    Figure bad = f;
    bad.request.scale_bar_label = "1 mm";
    bad.request.pixel_sizes_um = {0.5};
    EXPECT_THROW(compose_figure_preview(bad.request, bad.regions, 640, 480), ImageError);
}

TEST(FigurePreview, AScaledLayoutKeepsItsShapeSpansGapsAndMargin) {
    Figure f = figures()[2];
    f.request.cells.shape = CellShape::ratio(4, 3);
    f.request.cells.gap = {24, FigureLength::Unit::Px};
    f.request.cells.margin = {12, FigureLength::Unit::Px};
    f.request.cells.spans = {{0, 0, 2, 2}};
    f.regions.resize(3);
    const FigurePlan plan = f.plan();
    EXPECT_TRUE(compose_plan(scale_plan(plan, plan.cell), f.regions) == f.exported());
    for (const long long cell : {7LL, 100LL, 333LL, plan.cell - 1}) {
        SCOPED_TRACE(cell);
        const FigurePlan s = scale_plan(plan, cell);
        const double k = static_cast<double>(cell) / static_cast<double>(plan.cell);
        EXPECT_NEAR(static_cast<double>(s.width), static_cast<double>(plan.width) * k, 1.0);
        EXPECT_NEAR(static_cast<double>(s.height), static_cast<double>(plan.height) * k, 1.0);
        EXPECT_EQ(s.gap, static_cast<long long>(24 * k));
        ASSERT_EQ(s.panels.size(), 3u);
        // A over the left 2 x 2, B and C stacked on the right, the gap between them kept.
        const RectL& a = s.panels[0].cell;
        const RectL& b = s.panels[1].cell;
        const RectL& c = s.panels[2].cell;
        EXPECT_EQ(a.x, s.margin);
        EXPECT_EQ(a.y, s.margin);
        EXPECT_EQ(b.x, c.x);
        EXPECT_GE(b.x, a.x + a.w);
        EXPECT_EQ(a.y + a.h, c.y + c.h);
        EXPECT_GE(c.y, b.y + b.h);
        for (const PanelPlan& p : s.panels) {
            EXPECT_GE(p.box.x, p.cell.x);
            EXPECT_GE(p.box.y, p.cell.y);
            EXPECT_LE(p.box.x + p.box.w, p.cell.x + p.cell.w);
            EXPECT_LE(p.box.y + p.box.h, p.cell.y + p.cell.h);
        }
        const RgbImage img = compose_plan(s, f.regions);
        EXPECT_EQ(img.height(), s.height);
    }
    // The largest that fits, and one more does not.
    const long long fit = fitting_cell(plan, 500, 300);
    EXPECT_LE(scale_plan(plan, fit).width, 500);
    EXPECT_LE(scale_plan(plan, fit).height, 300);
    const FigurePlan larger = scale_plan(plan, fit + 1);
    EXPECT_TRUE(larger.width > 500 || larger.height > 300);
}

}  // namespace
}  // namespace velkaro
