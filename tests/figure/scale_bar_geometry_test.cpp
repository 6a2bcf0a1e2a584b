#include "velkaro/figure/scale_bar_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "velkaro/figure/figure_plan.h"

namespace velkaro {
namespace {

using Frac = std::optional<ScaleBarFractions>;

TEST(ScaleBarGeometry, PreviewOnTwoHundredPixelCanvas) {
    // 200 x 200 canvas, no image anywhere: reference cell 400, scale 0.5.
    struct Case {
        const char* name;
        std::string corner;
        long long length, height;
        Frac frac;
        ScaleBarPreview want;
    };
    const Case cases[] = {
        {"bottom-right", "br", 50, 12, {}, {{25, 6}, 163, 162, 163, 172}},
        {"top-left", "tl", 50, 12, {}, {{25, 6}, 12, 12, 12, 22}},
        {"unknown corner is bottom-right", "middle", 50, 12, {}, {{25, 6}, 163, 162, 163, 172}},
        {"dragged, y limited to 200 - 6 - 20", "br", 50, 12, Frac{{0.5, 0.9}},
         {{25, 6}, 100, 174, 100, 184}},
        {"x fraction 1 is flush right", "tl", 50, 12, Frac{{1.0, 0.0}}, {{25, 6}, 175, 0, 175, 10}},
        {"length 1000 is half the canvas", "tl", 1000, 12, {}, {{100, 6}, 12, 12, 12, 22}},
        {"length 4 is raised to 5", "tl", 4, 12, {}, {{5, 6}, 12, 12, 12, 22}},
        {"length 0 is 5", "tl", 0, 12, {}, {{5, 6}, 12, 12, 12, 22}},
        {"negative length is 5", "tl", -80, 12, {}, {{5, 6}, 12, 12, 12, 22}},
        {"height 3 is 2 high", "tl", 50, 3, {}, {{25, 2}, 12, 12, 12, 18}},
        {"fractions outside 0..1 are limited", "tl", 50, 12, Frac{{-2.0, 7.0}},
         {{25, 6}, 0, 174, 0, 184}},
        {"a fraction that is no number counts as 0", "tl", 50, 12,
         Frac{{std::numeric_limits<double>::quiet_NaN(), 0.5}}, {{25, 6}, 0, 100, 0, 110}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scale_bar_preview(c.corner, 200, 200, 400, c.length, c.height, c.frac), c.want);
    }
}

TEST(ScaleBarGeometry, SmallCanvasesAndHugeValues) {
    // Narrower than 10 px: the half-canvas cap gives 4, the lower bound 5 wins.
    EXPECT_EQ(scale_bar_canvas_size(50, 12, 8, 400).width, 5);
    // A bar that does not fit a dragged position stands at 0, not at a negative position.
    const auto tall = scale_bar_preview("br", 30, 30, 40, 10, 40, Frac{{0.9, 0.9}});
    EXPECT_EQ(tall.x, 23);  // 0.9 x 30 = 27, limited to 30 - 7
    EXPECT_EQ(tall.y, 0);
    EXPECT_EQ(tall.size.height, 30);
    // Corners are not clamped: the bar may reach outside a tiny canvas.
    const auto corner = scale_bar_preview("br", 30, 30, 400, 50, 12, {});
    EXPECT_EQ(corner.x, 30 - 12 - 5);
    EXPECT_EQ(corner.y, 30 - 12 - (2 + 20));
    // Typed values far beyond int stay well defined.
    const long long big = std::numeric_limits<long long>::max();
    EXPECT_EQ(scale_bar_canvas_size(big, 12, 200, 400).width, 100);
    const auto huge = scale_bar_preview("tl", 200, 200, 400, 50, big, Frac{{0.5, 0.5}});
    EXPECT_EQ(huge.y, 0);
    EXPECT_GE(huge.size.height, 200);
    EXPECT_EQ(scale_bar_canvas_size(50, std::numeric_limits<long long>::min(), 200, 400).height, 2);
    // A canvas reported as 0 counts as 200, a cell of 0 as 400.
    EXPECT_EQ(scale_bar_preview("br", 0, 0, 0, 50, 12, {}),
              scale_bar_preview("br", 200, 200, 400, 50, 12, {}));
}

TEST(ScaleBarGeometry, FractionIsTruncatedNotRounded) {
    // New x 29 on a 100-wide canvas stores 0.29; 0.29 x 100 is just under 29.
    const ScaleBarSize size = scale_bar_canvas_size(50, 12, 100, 400);
    const auto [fx, fy] = scale_bar_drag_fractions(35, 40, 6, 10, 100, 100, size);
    EXPECT_DOUBLE_EQ(fx, 0.29);
    EXPECT_DOUBLE_EQ(fy, 0.30);
    EXPECT_EQ(scale_bar_preview("br", 100, 100, 400, 50, 12, Frac{{fx, fy}}).x, 28);
}

TEST(ScaleBarGeometry, DragFractionsStayOnTheCanvas) {
    const ScaleBarSize size{25, 6};
    struct Case {
        int px, py;
        double fx, fy;
    };
    // Offset (5, 3): the bar's corner follows the pointer minus the offset.
    const Case cases[] = {
        {105, 53, 0.5, 0.25},
        {-40, -40, 0.0, 0.0},             // beyond the top-left edge
        {1000, 1000, 175 / 200.0, 0.87},  // beyond the bottom-right: 200 - 25, 200 - 6 - 20
    };
    for (const Case& c : cases) {
        const auto [fx, fy] = scale_bar_drag_fractions(c.px, c.py, 5, 3, 200, 200, size);
        EXPECT_DOUBLE_EQ(fx, c.fx) << c.px;
        EXPECT_DOUBLE_EQ(fy, c.fy) << c.py;
    }
}

TEST(ScaleBarGeometry, FieldsAndChosenPanel) {
    struct Text {
        const char* text;
        long long length, height;
    };
    const Text texts[] = {
        {"50", 50, 50},   {" 60 ", 60, 60}, {"+7", 7, 7},     {"-3", -3, 2},
        {"1", 1, 2},      {"12.5", 50, 12}, {"abc", 50, 12},  {"x", 50, 12},
        {"", 50, 12},     {"500", 500, 500}, {"1e3", 50, 12},
    };
    for (const Text& t : texts) {
        EXPECT_EQ(scale_bar_length_from_text(t.text), t.length) << '"' << t.text << '"';
        EXPECT_EQ(scale_bar_height_from_text(t.text), t.height) << '"' << t.text << '"';
    }

    EXPECT_EQ(scale_bar_panel_index("C", 4), 2);
    EXPECT_EQ(scale_bar_panel_index("A", 4), 0);
    EXPECT_EQ(scale_bar_panel_index("Z", 4), 0);   // names no current panel
    EXPECT_EQ(scale_bar_panel_index("c", 4), 0);   // exact, case included
    EXPECT_EQ(scale_bar_panel_index(" C", 4), 0);  // not trimmed
    EXPECT_EQ(scale_bar_panel_index("AA", 27), 26);
    EXPECT_EQ(scale_bar_panel_index("A", 0), 0);

    const std::pair<int, int> lengths[] = {{800, 80}, {90, 10}, {99, 10}, {110, 11},
                                           {1, 10},   {4032, 403}};
    for (const auto& [w, want] : lengths) EXPECT_EQ(scale_bar_default_length(w), want) << w;
}

// The export reads the same fields and the same dragged fractions; for an image that fills
// its cell, a dragged bar lands at the same relative place in the file as on screen.
TEST(ScaleBarGeometry, DraggedBarAgreesWithTheExportWhenTheImageFillsItsCell) {
    FigureRequest r;
    r.cols = 1;
    r.rows = 1;
    r.scale_bar_shown = true;
    r.scale_bar_panel = "Q";  // names no panel: both use panel 0
    r.scale_bar_length_text = " 50 ";
    r.scale_bar_height_text = "12";
    const auto no_text = [](int, std::string_view) { return TextBox{}; };
    const std::vector<std::optional<SizeI>> sizes{SizeI{400, 400}};
    EXPECT_EQ(scale_bar_panel_index(r.scale_bar_panel, 1), 0);

    // Preview: canvas 200 x 200, reference cell 400; export: cell 400, so every position doubles.
    const long long L = scale_bar_length_from_text(r.scale_bar_length_text);
    const long long H = scale_bar_height_from_text(r.scale_bar_height_text);
    const ScaleBarSize size = scale_bar_canvas_size(L, H, 200, 400);
    const std::pair<int, int> pointers[] = {{100, 50}, {25, 150}, {10'000, 0}};
    for (const auto& [px, py] : pointers) {
        const ScaleBarFractions f = scale_bar_drag_fractions(px, py, 0, 0, 200, 200, size);
        const ScaleBarPreview on_screen = scale_bar_preview("br", 200, 200, 400, L, H, f);
        r.scale_bar_pos_frac = f;
        const FigurePlan plan = plan_figure(r, sizes, no_text);
        ASSERT_TRUE(plan.scale_bar.has_value());
        EXPECT_EQ(plan.scale_bar->panel, 0);
        EXPECT_EQ(plan.scale_bar->rect.x, 2 * on_screen.x) << px;
        EXPECT_EQ(plan.scale_bar->rect.y, 2 * on_screen.y) << py;
        EXPECT_EQ(plan.scale_bar->length, 2 * on_screen.size.width);
        EXPECT_EQ(plan.scale_bar->height, 2 * on_screen.size.height);
    }
}

}  // namespace
}  // namespace velkaro
