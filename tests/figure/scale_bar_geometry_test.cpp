/*
 * Checks the arithmetic that places a figure's scale bar and the preview that draws it on a
 * canvas. The first tests pin plain functions with tables of inputs and results. The later ones
 * follow the whole path: a request and the image sizes go to plan_figure, scale_bar_drag_fractions
 * turns a canvas point into fractions kept in the request, and a second plan shows where the bar
 * lands. One test also composes the figure and searches its pixels for the bar and label, which
 * holds plan, canvas and file to the same geometry.
 */
#include "velkaro/figure/scale_bar_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "velkaro/figure/compositor.h"
#include "velkaro/figure/figure_plan.h"

namespace velkaro {
namespace {

TEST(ScaleBarGeometry, FieldsAndChosenPanel) {
    struct Text {
        const char* text;
        long long length, height;
    };
    // Surrounding blanks and a plus sign are accepted, but text that is not a whole number
    // throughout, such as 12.5 or 1e3, falls back to length 50 and height 12. A height is raised
    // to at least 2, so -3 and 1 both give 2, while a length of -3 passes through unchanged.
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
    // Names continue after Z, so AA is the 27th panel, index 26, and is found only when there are
    // at least 27 panels.
    EXPECT_EQ(scale_bar_panel_index("AA", 27), 26);
    // With no panels the answer is still 0, so a result of 0 does not prove that a panel 0 exists.
    EXPECT_EQ(scale_bar_panel_index("A", 0), 0);

    // A tenth of the width in whole pixels, but at least 10: 4032 gives 403, while 90 would give 9
    // and is raised to 10.
    const std::pair<int, int> lengths[] = {{800, 80}, {90, 10}, {99, 10}, {110, 11},
                                           {1, 10},   {4032, 403}};
    for (const auto& [w, want] : lengths) EXPECT_EQ(scale_bar_default_length(w), want) << w;
}

TEST(ScaleBarGeometry, PreviewPictureAndBoxRectangles) {
    struct Case {
        const char* name;
        std::optional<std::pair<int, int>> region;
        int cell, cw, ch;
        RectI want;
    };
    // The image is scaled by canvas over cell and centred. For 1000 x 400 in a cell of 1000 on a
    // 250 canvas the factor is 0.25, giving 250 x 100 with (250 - 100) / 2 = 75 rows above. The
    // 1000 x 3 sliver would be 0.75 high, becomes 1, and its offset of 124.5 goes to 125.
    const Case cases[] = {
        {"fills a square canvas", std::pair{400, 400}, 400, 200, 200, {0, 0, 200, 200}},
        {"wide image, bands above and below", std::pair{1000, 400}, 1000, 250, 250, {0, 75, 250, 100}},
        {"tall image", std::pair{300, 900}, 900, 300, 300, {100, 0, 100, 300}},
        {"sliver raised to 1 px and centred", std::pair{1000, 3}, 1000, 250, 250, {0, 125, 250, 1}},
        {"small image against its own cell", std::pair{100, 80}, 100, 200, 200, {0, 20, 200, 160}},
        {"no image: the whole canvas", std::nullopt, 400, 230, 230, {0, 0, 230, 230}},
        {"size 0 counts as 200", std::nullopt, 400, 0, 0, {0, 0, 200, 200}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(preview_box_rect(c.region, c.cell, c.cell, c.cw, c.ch), c.want) << c.name;
    }
}

// Bounding box [x0, x1) x [y0, y1) of the pixels in `area` that differ from `base`.
struct Bounds {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
std::optional<Bounds> ink_bounds(const RgbImage& img, Rgb base, int ax0, int ay0, int ax1,
                                 int ay1) {
    std::optional<Bounds> b;
    // The area is clipped to the image, so the caller's limits may reach outside it. An empty
    // area, or one holding nothing but the base colour, returns no value.
    for (int y = std::max(0, ay0); y < std::min(img.height(), ay1); ++y) {
        for (int x = std::max(0, ax0); x < std::min(img.width(), ax1); ++x) {
            if (img.pixel(x, y) == base) continue;
            // The first differing pixel starts the box. Growing it from the zero defaults instead
            // would pin x0 and y0 to 0 whatever the ink's position.
            if (!b) b = Bounds{x, y, x + 1, y + 1};
            b->x0 = std::min(b->x0, x), b->y0 = std::min(b->y0, y);
            b->x1 = std::max(b->x1, x + 1), b->y1 = std::max(b->y1, y + 1);
        }
    }
    return b;
}

// The preview against the file: the bar and its label found in the composed pixels, scaled
// by the panel's preview scale, lie within one canvas pixel of where the canvas draws them.
TEST(ScaleBarGeometry, PreviewAgreesWithTheComposedFile) {
    const Rgb grey{128, 128, 128};
    struct Case {
        const char* name;
        int iw, ih;  // the one image, alone in a 1 x 1 grid
        const char* corner;
        std::optional<std::pair<int, int>> drag_to;  // a canvas point for the bar's corner
        int canvas;
    };
    // The drag to 400, 400 lies outside its 250 canvas and so exercises the limit on the bar's
    // position. In the last case the preview works with a cell of 100 and the figure with one of
    // 400, so the two agree only if the scale is taken from the plan's box and not from the
    // image's own pixels.
    const Case cases[] = {
        {"top-left", 1000, 1000, "tl", {}, 250},
        {"top-right", 1000, 1000, "tr", {}, 250},
        {"bottom-left", 1000, 1000, "bl", {}, 250},
        {"bottom-right", 1000, 1000, "br", {}, 250},
        {"dragged", 1000, 1000, "br", std::pair{97, 61}, 250},
        {"dragged past the corner", 1000, 1000, "br", std::pair{400, 400}, 250},
        {"wide image", 1200, 500, "br", {}, 237},
        {"wide image, dragged", 1200, 500, "tl", std::pair{150, 90}, 237},
        {"tall image", 500, 1100, "bl", {}, 300},
        {"small image: cells of 100 and 400", 100, 80, "tr", {}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FigureRequest r;
        r.cols = 1;
        r.rows = 1;
        r.labels_shown = false;
        r.boundary_color = "#808080";  // lines and background vanish into the picture
        r.background_color = "#808080";
        r.label_color = "#ff0000";
        r.scale_bar_shown = true;
        r.scale_bar_corner = c.corner;
        r.scale_bar_length_text = "200";
        r.scale_bar_height_text = "20";
        const std::vector<std::optional<SizeI>> sizes{SizeI{c.iw, c.ih}};
        const int ref_cell = std::max(c.iw, c.ih);  // the preview's reference cell
        const RectI shown =
            preview_box_rect(std::pair{c.iw, c.ih}, ref_cell, ref_cell, c.canvas, c.canvas);
        if (c.drag_to) {
            // The fractions depend on the bar's planned size and box, so the figure is planned
            // first with the bar in its corner, then again below with the dragged position, which
            // overrides the corner.
            FigurePlan before = plan_figure(r, sizes, font_text_measurer());
            r.scale_bar_pos_frac = scale_bar_drag_fractions(c.drag_to->first, c.drag_to->second,
                                                            *before.scale_bar, shown);
        }
        const FigurePlan plan = plan_figure(r, sizes, font_text_measurer());
        ASSERT_TRUE(plan.scale_bar);
        const ScaleBarPlan& bar = *plan.scale_bar;
        const ScaleBarOnCanvas screen = scale_bar_on_canvas(bar, shown);

        // The file: the bar, then a gap of background rows, then its label.
        FigureRequest labelled = r;
        // The picture goes into a copy of the request. The plan above was made from the sizes
        // alone, so the comparison also shows that planning without pixels matches composing with
        // them.
        labelled.contents = {RgbImage(c.iw, c.ih, grey)};
        const RgbImage file = _compose_figure(labelled);
        const auto all = ink_bounds(file, grey, 0, 0, file.width(), file.height());
        ASSERT_TRUE(all);
        // Walks down from the first inked row to the first row without ink, which parts the bar
        // from the label under it. If the two touched, the walk would end at all->y1, no label
        // would be found below it, and the assertion on fl would stop the test.
        int gap = all->y0;
        while (gap < all->y1 && ink_bounds(file, grey, 0, gap, file.width(), gap + 1)) ++gap;
        const auto fb = ink_bounds(file, grey, 0, all->y0, file.width(), gap);
        const auto fl = ink_bounds(file, grey, 0, gap, file.width(), file.height());
        ASSERT_TRUE(fb && fl);

        // Canvas pixels per file pixel, one factor per axis because the shown rectangle is rounded
        // to whole pixels: a 1200 x 500 image on a 237 canvas is 98.75 high before rounding, so
        // the two ratios can differ slightly.
        const double sx = shown.w / static_cast<double>(bar.box.w);
        const double sy = shown.h / static_cast<double>(bar.box.h);
        const auto near_x = [&](int screen_x, int file_x) {
            EXPECT_NEAR(screen_x, shown.x + (file_x - bar.box.x) * sx, 1.0) << file_x;
        };
        const auto near_y = [&](int screen_y, int file_y) {
            EXPECT_NEAR(screen_y, shown.y + (file_y - bar.box.y) * sy, 1.0) << file_y;
        };
        near_x(screen.bar.x, fb->x0);
        near_x(screen.bar.x + screen.bar.w, fb->x1);
        near_y(screen.bar.y, fb->y0);
        near_y(screen.bar.y + screen.bar.h, fb->y1);
        // The label's drawn pixels lie within its planned box, which the canvas maps too.
        ASSERT_TRUE(screen.label);
        // These are one-sided checks, since the glyphs need not fill the planned box: each edge of
        // the box may lie outside the ink by any amount but inside it by no more than one canvas
        // pixel.
        EXPECT_LE(screen.label->x, shown.x + (fl->x0 - bar.box.x) * sx + 1.0);
        EXPECT_GE(screen.label->x + screen.label->w, shown.x + (fl->x1 - bar.box.x) * sx - 1.0);
        EXPECT_LE(screen.label->y, shown.y + (fl->y0 - bar.box.y) * sy + 1.0);
        EXPECT_GE(screen.label->y + screen.label->h, shown.y + (fl->y1 - bar.box.y) * sy - 1.0);
        // ...and nothing of bar or label leaves the picture.
        EXPECT_GE(fb->x0, bar.box.x);
        EXPECT_GE(fl->x0, bar.box.x);
        EXPECT_LE(fl->x1, bar.box.x + bar.box.w);
        EXPECT_LE(fl->y1, bar.box.y + bar.box.h);
        // A drag puts the bar's corner where the pointer put it.
        if (c.drag_to && c.drag_to->first < 300) {
            EXPECT_NEAR(screen.bar.x, c.drag_to->first, 1.0);
            EXPECT_NEAR(screen.bar.y, c.drag_to->second, 1.0);
        }
    }
}

// Dragging stops where the figure stops the bar: inside the box, with the label's real strip.
TEST(ScaleBarGeometry, DragIsLimitedAsTheFigureLimitsIt) {
    FigureRequest r;
    r.cols = 1;
    r.rows = 1;
    r.scale_bar_shown = true;
    r.scale_bar_length_text = "100";
    r.scale_bar_height_text = "10";
    // A fixed measurement in place of the font's makes the label strip a known number, so the
    // limits below can be worked out exactly.
    const auto tall_label = [](int, std::string_view) { return TextBox{0, 2, 40, 60}; };
    const std::vector<std::optional<SizeI>> sizes{SizeI{1000, 500}};  // box (0, 250, 1000, 500)
    const FigurePlan plan = plan_figure(r, sizes, tall_label);
    ASSERT_TRUE(plan.scale_bar);
    const ScaleBarPlan& bar = *plan.scale_bar;
    ASSERT_EQ(bar.label_strip, 4 + 60 + 1);
    const RectI shown{0, 50, 200, 100};  // a 200 x 200 canvas

    struct Case {
        int x, y;
        long long file_x, file_y;  // the bar's corner in the box
    };
    // The shown picture is 200 wide for a box of 1000, so one canvas pixel is 5 file pixels: the
    // point 37, 63 gives 37 * 5 = 185 and (63 - 50) * 5 = 65. Points before the picture stop at 0.
    // Points past it stop at 1000 - 100 = 900 across and 500 - 10 - 65 = 425 down, which leaves
    // room for the bar and its label strip.
    const Case cases[] = {
        {0, 50, 0, 0},
        {-40, -40, 0, 0},
        {100, 100, 500, 250},
        {1000, 1000, 1000 - 100, 500 - 10 - 65},
        {37, 63, 185, 65},
    };
    for (const Case& c : cases) {
        // Each drag is computed from the first plan's bar, so the cases do not build on one
        // another; only the fractions in r are replaced.
        r.scale_bar_pos_frac = scale_bar_drag_fractions(c.x, c.y, bar, shown);
        const FigurePlan moved = plan_figure(r, sizes, tall_label);
        EXPECT_EQ(moved.scale_bar->rect.x, c.file_x) << c.x;
        // The box begins 250 rows down its square cell, because a 1000 x 500 image is centred in
        // 1000 x 1000, and that offset is added to the position within the box.
        EXPECT_EQ(moved.scale_bar->rect.y, 250 + c.file_y) << c.y;
    }
}

}  // namespace
}  // namespace velkaro
