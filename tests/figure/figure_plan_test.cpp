#include "velkaro/figure/figure_plan.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "velkaro/figure/annotation.h"

namespace velkaro {
namespace {

using Sizes = std::vector<std::optional<SizeI>>;

// Boxes of letters are 17 px wide per character and 20 px high, offset (2, 5) from the origin.
TextBox fake_box(int /*size*/, std::string_view text) {
    return {2, 5, 2 + 17 * static_cast<int>(text.size()), 25};
}

FigurePlan plan(const FigureRequest& r, const Sizes& sizes) { return plan_figure(r, sizes, fake_box); }

FigureRequest grid(int cols, int rows) {
    FigureRequest r;
    r.cols = cols;
    r.rows = rows;
    return r;
}

TEST(FigurePlan, CellFigureSizeAndPanelBoxes) {
    struct Case {
        const char* name;
        int cols, rows;
        Sizes sizes;
        long long cell, width, height;
        std::vector<RectL> boxes;
        std::vector<bool> resample;
    };
    const std::optional<SizeI> none;
    const Case cases[] = {
        {"one 100x50 image in A of 2x2", 2, 2, {SizeI{100, 50}, none, none, none}, 400, 800, 800,
         {{0, 100, 400, 200}, {400, 0, 400, 400}, {0, 400, 400, 400}, {400, 400, 400, 400}},
         {true, false, false, false}},
        {"97x50 is enlarged to 399x206", 1, 1, {SizeI{97, 50}}, 400, 400, 400,
         {{0, 97, 399, 206}}, {true}},
        {"largest image keeps its size", 2, 1, {SizeI{1000, 500}, SizeI{300, 300}}, 1000, 2000, 1000,
         {{0, 250, 1000, 500}, {1000, 0, 1000, 1000}}, {false, true}},
        {"800x10 keeps its size", 1, 1, {SizeI{800, 10}}, 800, 800, 800, {{0, 395, 800, 10}}, {false}},
        {"tall image", 2, 1, {SizeI{10, 1000}, none}, 1000, 2000, 1000,
         {{495, 0, 10, 1000}, {1000, 0, 1000, 1000}}, {false, false}},
        {"one pixel", 1, 1, {SizeI{1, 1}}, 400, 400, 400, {{0, 0, 400, 400}}, {true}},
        {"sliver stays at least 1 px", 1, 1, {SizeI{4000, 1}}, 4000, 4000, 4000,
         {{0, 1999, 4000, 1}}, {false}},
        {"4 panels with the fields at 3x1", 3, 1, {SizeI{400, 400}, none, none, SizeI{400, 400}}, 400,
         1200, 400,
         {{0, 0, 400, 400}, {400, 0, 400, 400}, {800, 0, 400, 400}, {0, 400, 400, 400}},
         {false, false, false, false}},
        {"4 panels with the fields at 3x3", 3, 3, {none, SizeI{200, 100}, none, none}, 400, 1200, 1200,
         {{0, 0, 400, 400}, {400, 100, 400, 200}, {800, 0, 400, 400}, {0, 400, 400, 400}},
         {false, true, false, false}},
        {"no entries", 2, 2, {}, 400, 800, 800, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FigurePlan p = plan(grid(c.cols, c.rows), c.sizes);
        EXPECT_EQ(p.cell, c.cell);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        ASSERT_EQ(p.panels.size(), c.boxes.size());
        for (std::size_t i = 0; i < c.boxes.size(); ++i) {
            EXPECT_EQ(p.panels[i].box, c.boxes[i]) << "panel " << i;
            EXPECT_EQ(p.panels[i].resample, c.resample[i]) << "panel " << i;
            EXPECT_EQ(p.panels[i].has_image, c.sizes[i].has_value()) << "panel " << i;
        }
    }
}

TEST(FigurePlan, PanelsEnlargedWithoutSmoothingTakeTheLargestWholeFactor) {
    struct Case {
        const char* name;
        SizeI size;
        double width_mm;  // 0: natural size
        RectL box;
        bool nearest, resample;
        CellShape shape = CellShape::square();
        std::vector<CellSpan> spans = {};
    };
    const Case cases[] = {
        {"97x50 in a 400 cell: 4x", {97, 50}, 0, {6, 100, 388, 200}, true, true},
        {"tall 30x150: 2x", {30, 150}, 0, {170, 50, 60, 300}, true, true},
        {"as large as the cell stays", {400, 400}, 0, {0, 0, 400, 400}, false, false},
        {"a factor below 2 stays", {210, 300}, 0, {95, 50, 210, 300}, false, false},
        // 183 mm at 300 DPI is 2161 px: cells of 1080 hold 300 px three times.
        {"print width: 3x", {300, 300}, 183, {90, 90, 900, 900}, true, true},
        {"reduced as usual", {3000, 2000}, 183, {0, 180, 1080, 720}, false, true},
        // Cells of another shape or over several cells: the factor fits the whole rectangle.
        {"tall 30x150 in 400x300: 2x", {30, 150}, 0, {170, 0, 60, 300}, true, true, CellShape::ratio(4, 3)},
        {"97x50 over two 400 cells: 8x", {97, 50}, 0, {12, 0, 776, 400}, true, true, CellShape::square(), {{0, 0, 2, 1}}},
    };
    for (const Case& c : cases) {
        FigureRequest r = grid(c.spans.empty() ? 2 : 3, 1);
        r.cells.shape = c.shape;
        r.cells.spans = c.spans;
        if (c.width_mm > 0) r.print.width_mm = c.width_mm;
        r.nearest = {true};
        const FigurePlan p = plan(r, {c.size, SizeI{97, 50}});
        EXPECT_EQ(p.panels[0].box, c.box) << c.name;
        EXPECT_EQ(p.panels[0].nearest, c.nearest) << c.name;
        EXPECT_EQ(p.panels[0].resample, c.resample) << c.name;
        // The panel beside it is smoothed as before.
        EXPECT_FALSE(p.panels[1].nearest) << c.name;
    }
}

TEST(FigurePlan, EnlargingUsesDoubleRatiosAndTruncates) {
    // Against an independent evaluation of the rule for many sizes.
    for (int w = 1; w <= 420; w += 7) {
        for (int h : {1, 3, 50, 97, 133, 399, 400, 401}) {
            const FigurePlan p = plan(grid(1, 1), {SizeI{w, h}});
            const double r = std::min(static_cast<double>(p.cell) / w, static_cast<double>(p.cell) / h);
            const long long nw = std::max(1LL, static_cast<long long>(w * r));
            const long long nh = std::max(1LL, static_cast<long long>(h * r));
            ASSERT_EQ(p.panels[0].box, (RectL{(p.cell - nw) / 2, (p.cell - nh) / 2, nw, nh}))
                << w << "x" << h;
            ASSERT_TRUE(nw == p.cell || nh == p.cell || nw == p.cell - 1 || nh == p.cell - 1)
                << "fills its cell in one direction, up to truncation: " << w << "x" << h;
        }
    }
}

TEST(FigurePlan, BackgroundIsReadUntrimmedWithWhiteFallback) {
    struct Case {
        std::string text;
        Rgb expected;
    };
    const Rgb white{255, 255, 255};
    const Case cases[] = {
        {"#ff0000", {255, 0, 0}},   {"#FF8000", {255, 128, 0}}, {"#00ff00 and more", {0, 255, 0}},
        {" #ff0000", white},        {"#f00", white},            {"#zz0000", white},
        {"#ff00z0", white},         {"ff0000", white},          {"", white},
        {"#ff00\xc2\xb5", white},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(figure_background_rgb(c.text), c.expected) << "'" << c.text << "'";
        FigureRequest r = grid(1, 1);
        r.background_color = c.text;
        EXPECT_EQ(plan(r, {SizeI{10, 10}}).background, c.expected);
    }
}

TEST(FigurePlan, BoundaryLineWidthsAndSpans) {
    struct Case {
        std::string text;
        int width;
        long long below, above;  // pixels covered before and after each position
    };
    const Case cases[] = {
        {"2", 2, 0, 1},    {"0", 1, 0, 0},   {"1", 1, 0, 0},   {"250", 100, 49, 50},
        {" 7 ", 7, 3, 3},  {"2.5", 2, 0, 1}, {"abc", 2, 0, 1}, {"", 2, 0, 1},
        {"-5", 1, 0, 0},   {"100", 100, 49, 50}, {"99999999999999999999", 100, 49, 50},
    };
    for (const auto& c : cases) {
        FigureRequest r = grid(3, 2);
        r.boundary_width_text = c.text;
        const FigurePlan p = plan(r, {SizeI{500, 20}});
        EXPECT_EQ(p.line_width, c.width) << "'" << c.text << "'";
        ASSERT_EQ(p.vertical_lines.size(), 4u);
        ASSERT_EQ(p.horizontal_lines.size(), 3u);
        for (long long k = 0; k < 4; ++k) {
            // Over the whole height: no panel breaks a line.
            EXPECT_EQ(p.vertical_lines[static_cast<std::size_t>(k)],
                      (LinePlan{k * 500, k * 500 - c.below, k * 500 + c.above, 0, 0, 1000, 0, 1000}));
        }
        for (long long k = 0; k < 3; ++k) {
            EXPECT_EQ(p.horizontal_lines[static_cast<std::size_t>(k)],
                      (LinePlan{k * 500, k * 500 - c.below, k * 500 + c.above, 0, 0, 1500, 0, 1500}));
        }
    }
}

TEST(FigurePlan, ColoursOfLinesLettersAndOutline) {
    FigureRequest r = grid(1, 1);
    r.boundary_color = "#12", r.label_color = "nonsense";
    FigurePlan p = plan(r, {SizeI{10, 10}});
    EXPECT_EQ(p.line_color, (Rgb{0, 0, 0}));
    EXPECT_EQ(p.text_fill, (Rgb{0, 0, 0}));
    EXPECT_EQ(p.text_outline, (Rgb{255, 255, 255}));
    r.boundary_color = " #0000ff ", r.label_color = "#ffff00";
    p = plan(r, {SizeI{10, 10}});
    EXPECT_EQ(p.line_color, (Rgb{0, 0, 255}));
    EXPECT_EQ(p.text_fill, (Rgb{255, 255, 0}));
    EXPECT_EQ(p.text_outline, (Rgb{0, 0, 0}));
}

TEST(FigurePlan, TextSizesFollowTheCell) {
    struct Case {
        int cell, letter, letter_outline, bar, bar_outline;
    };
    const Case cases[] = {
        {400, 26, 1, 16, 1}, {1000, 66, 2, 40, 1}, {2000, 133, 5, 80, 2}, {4032, 268, 11, 161, 5},
    };
    for (const auto& c : cases) {
        FigureRequest r = grid(1, 1);
        r.scale_bar_shown = true;
        const FigurePlan p = plan(r, {SizeI{c.cell, 7}});
        ASSERT_EQ(p.cell, std::max(400, c.cell));
        EXPECT_EQ(p.letter_font_size, c.letter) << c.cell;
        EXPECT_EQ(p.letter_outline_width, c.letter_outline) << c.cell;
        ASSERT_TRUE(p.scale_bar);
        EXPECT_EQ(p.scale_bar->font_size, c.bar) << c.cell;
        EXPECT_EQ(p.scale_bar->outline_width, c.bar_outline) << c.cell;
    }
}

TEST(FigurePlan, LetterOriginsPerCorner) {
    // Cell 400; fake letters are 17 px per character by 20 px.
    struct Case {
        const char* corner;
        long long lx_one, ly;  // for one-character letters
        long long lx_two;      // for two-character letters
    };
    const Case cases[] = {
        {"tl", 8, 8, 8},
        {"tr", 392 - 17, 8, 392 - 34},
        // The box's offset (25 below the origin) and the outline (1) end 8 px above the edge.
        {"bl", 8, 392 - 1 - 25, 8},
        {"br", 392 - 17, 392 - 1 - 25, 392 - 34},
        {"Bottom-right", 8, 8, 8},
    };
    for (const auto& c : cases) {
        FigureRequest r = grid(12, 3);
        r.label_corner = c.corner;
        Sizes sizes(30);
        sizes[0] = SizeI{100, 50};
        const FigurePlan p = plan(r, sizes);
        ASSERT_TRUE(p.letters_shown);
        ASSERT_EQ(p.letters.size(), 30u);
        for (int i : {0, 1, 13, 25, 26, 29}) {
            const LetterPlan& l = p.letters[static_cast<std::size_t>(i)];
            const long long X = (i % 12) * 400, Y = (i / 12) * 400;
            EXPECT_EQ(l.text, _panel_label(i));
            EXPECT_EQ(l.x, X + (i < 26 ? c.lx_one : c.lx_two)) << c.corner << " " << i;
            EXPECT_EQ(l.y, Y + c.ly) << c.corner << " " << i;
        }
    }
}

TEST(FigurePlan, LettersAreMeasuredAtTheLetterSizeOnlyWhenShown) {
    int calls = 0;
    int size_seen = 0;
    const TextMeasurer counting = [&](int size, std::string_view text) {
        ++calls;
        size_seen = size;
        return fake_box(size, text);
    };
    FigureRequest r = grid(2, 2);
    const Sizes sizes{SizeI{1000, 10}, std::nullopt, std::nullopt, std::nullopt};
    plan_figure(r, sizes, counting);
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(size_seen, 66);
    r.labels_shown = false;
    const FigurePlan p = plan_figure(r, sizes, counting);
    EXPECT_EQ(calls, 4);
    EXPECT_FALSE(p.letters_shown);
    EXPECT_TRUE(p.letters.empty());
}

// A label 29 px wide that reaches 15 px below its origin: with the 4 px gap and its outline
// it fits the 20 px strip exactly, so the bar stands where it always stood.
TextBox fits_the_old_strip(int /*size*/, std::string_view /*text*/) { return {1, 3, 30, 15}; }

TEST(FigurePlan, ScaleBarPlacement) {
    struct Case {
        const char* name;
        int cols, rows;
        Sizes sizes;
        std::string panel, length, height, corner;
        std::optional<std::pair<double, double>> frac;
        int expected_panel;
        long long L, H, x, y;
    };
    // Labels moved to stay inside the box; the others start with the bar.
    const std::map<std::string, long long> moved_text{{"length 9999 limited to the box", 0},
                                                      {"narrow image keeps a 5 px bar", 499}};
    const std::optional<SizeI> none;
    const Sizes a_100x50{SizeI{100, 50}, none, none, none};  // box A (0, 100, 400, 200)
    const Case cases[] = {
        {"corner br", 2, 2, a_100x50, "A", "50", "12", "br", {}, 0, 50, 12, 338, 256},
        {"corner tl", 2, 2, a_100x50, "A", "50", "12", "tl", {}, 0, 50, 12, 12, 112},
        {"corner tr", 2, 2, a_100x50, "A", "50", "12", "tr", {}, 0, 50, 12, 338, 112},
        {"corner bl", 2, 2, a_100x50, "A", "50", "12", "bl", {}, 0, 50, 12, 12, 256},
        {"unknown corner is br", 2, 2, a_100x50, "A", "50", "12", "??", {}, 0, 50, 12, 338, 256},
        {"dragged to (1, 1)", 2, 2, a_100x50, "A", "50", "12", "br", std::pair{1.0, 1.0}, 0, 50, 12,
         350, 268},
        {"dragged to (0, 0)", 2, 2, a_100x50, "A", "50", "12", "br", std::pair{0.0, 0.0}, 0, 50, 12, 0,
         100},
        {"dragged to (0.5, 0.25)", 2, 2, a_100x50, "A", "50", "12", "tl", std::pair{0.5, 0.25}, 0, 50,
         12, 200, 150},
        {"dragged, unusable fractions", 2, 2, a_100x50, "A", "50", "12", "tl",
         std::pair{std::nan(""), -std::numeric_limits<double>::infinity()}, 0, 50, 12, 0, 100},
        {"dragged bar taller than its box", 2, 2, a_100x50, "A", "50", "500", "br", std::pair{1.0, 1.0},
         0, 50, 500, 350, 100},
        {"length 9999 limited to the box", 2, 2, a_100x50, "A", "9999", "12", "br", {}, 0, 400, 12, -12,
         256},
        {"length below 5", 2, 2, a_100x50, "A", "3", "12", "tl", {}, 0, 5, 12, 12, 112},
        {"length not a number", 2, 2, a_100x50, "A", "5.5", "12", "tl", {}, 0, 50, 12, 12, 112},
        {"height 1 gives 2", 2, 2, a_100x50, "A", "50", "1", "br", {}, 0, 50, 2, 338, 266},
        {"height x gives 12", 2, 2, a_100x50, "A", "50", "x", "br", {}, 0, 50, 12, 338, 256},
        {"height 500 leaves its box", 2, 2, a_100x50, "A", "50", "500", "br", {}, 0, 50, 500, 338, -232},
        {"panel Z names none", 2, 2, a_100x50, "Z", "50", "12", "br", {}, 0, 50, 12, 338, 256},
        {"panel letters compare exactly", 2, 2, a_100x50, " B", "50", "12", "br", {}, 0, 50, 12, 338,
         256},
        {"empty panel uses its cell", 2, 2, a_100x50, "D", "50", "12", "br", {}, 3, 50, 12, 738, 756},
        {"narrow image keeps a 5 px bar", 1, 1, {SizeI{1, 1000}}, "A", "50", "12", "tl", {}, 0, 5, 12,
         511, 12},
        {"no entries at all", 1, 1, {}, "A", "50", "12", "tl", {}, 0, 50, 12, 12, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FigureRequest r = grid(c.cols, c.rows);
        r.scale_bar_shown = true;
        r.scale_bar_panel = c.panel;
        r.scale_bar_length_text = c.length;
        r.scale_bar_height_text = c.height;
        r.scale_bar_corner = c.corner;
        r.scale_bar_pos_frac = c.frac;
        const FigurePlan p = plan_figure(r, c.sizes, fits_the_old_strip);
        ASSERT_TRUE(p.scale_bar);
        const ScaleBarPlan& b = *p.scale_bar;
        EXPECT_EQ(b.panel, c.expected_panel);
        EXPECT_EQ(b.length, c.L);
        EXPECT_EQ(b.height, c.H);
        EXPECT_EQ(b.label_strip, 20);
        EXPECT_EQ(b.rect, (RectL{c.x, c.y, c.L + 1, c.H + 1}));
        const auto moved = moved_text.find(c.name);
        EXPECT_EQ(b.text_x, moved != moved_text.end() ? moved->second : c.x);
        EXPECT_EQ(b.text_y, c.y + c.H + 4);
        EXPECT_EQ(b.label, r.scale_bar_label);
    }
}

TEST(FigurePlan, ScaleBarOnlyWhenShown) {
    FigureRequest r = grid(1, 1);
    EXPECT_FALSE(plan(r, {SizeI{10, 10}}).scale_bar);
}

TEST(FigurePlan, HugeSettingsPlanWithoutOverflow) {
    FigureRequest r = grid(12, 12);
    r.scale_bar_shown = true;
    r.scale_bar_height_text = "99999999999999999999999";
    r.scale_bar_length_text = "-99999999999999999999999";
    r.label_corner = "br";
    Sizes sizes(144, SizeI{std::numeric_limits<int>::max(), 1});
    const FigurePlan p = plan(r, sizes);
    EXPECT_EQ(p.cell, std::numeric_limits<int>::max());
    EXPECT_EQ(p.width, 12LL * std::numeric_limits<int>::max());
    EXPECT_EQ(p.letters.back().text, "EN");
    ASSERT_TRUE(p.scale_bar);
    EXPECT_EQ(p.scale_bar->length, 5);
    EXPECT_GE(p.scale_bar->height, 1LL << 30);
}

}  // namespace
}  // namespace velkaro

namespace velkaro {
namespace {

bool inside(const RectL& r, const RectL& outer) {
    return r.x >= outer.x && r.y >= outer.y && r.x + r.w <= outer.x + outer.w &&
           r.y + r.h <= outer.y + outer.h;
}

// With the real font: every letter and the default scale bar label lie inside their cell or
// panel box at every cell size and in every corner; in the bottom corners they end exactly
// `margin` pixels above the edge.
TEST(FigurePlan, LettersAndScaleBarLabelStayInsideAtEveryCellSize) {
    const TextMeasurer measure = font_text_measurer();
    std::vector<int> cells{400, 1000, 4032};
    for (int c = 200; c <= 8000; c += 200) cells.push_back(c);
    for (int cell : cells) {
        for (const char* corner : {"tl", "tr", "bl", "br"}) {
            SCOPED_TRACE(std::to_string(cell) + " " + corner);
            const bool south = corner[0] == 'b';
            const bool east = corner[1] == 'r';
            // 17 panels in a row: A to Q, with the glyph that reaches left of its origin (J)
            // and the one that reaches below the line (Q).
            FigureRequest r = grid(17, 1);
            r.label_corner = corner;
            r.scale_bar_shown = true;
            r.scale_bar_corner = corner;
            r.scale_bar_length_text = "50";
            Sizes sizes(17);
            sizes[0] = SizeI{cell, cell};
            const FigurePlan p = plan_figure(r, sizes, measure);
            ASSERT_EQ(p.letters.size(), 17u);
            for (std::size_t i = 0; i < p.letters.size(); ++i) {
                const RectL& ink = p.letters[i].ink;
                const RectL& c = p.panels[i].cell;
                EXPECT_TRUE(inside(ink, c)) << p.letters[i].text;
                if (south) {
                    EXPECT_EQ(ink.y + ink.h, c.y + c.h - 8) << p.letters[i].text;
                }
            }

            ASSERT_TRUE(p.scale_bar && p.scale_bar->label_ink);
            const ScaleBarPlan& b = *p.scale_bar;
            const RectL inner{b.box.x + 11, b.box.y + 12, b.box.w - 22, b.box.h - 24};
            EXPECT_TRUE(inside(b.rect, b.box));
            EXPECT_TRUE(inside(*b.label_ink, b.box));
            EXPECT_GE(b.label_strip, 20);
            EXPECT_EQ(b.label_strip, std::max<long long>(20, b.label_ink->y + b.label_ink->h -
                                                                 (b.rect.y + b.height)));
            if (south) {
                EXPECT_LE(b.label_ink->y + b.label_ink->h, inner.y + inner.h);
                if (b.label_strip > 20) {
                    EXPECT_EQ(b.label_ink->y + b.label_ink->h, b.box.y + b.box.h - 12);
                }
            }
            if (east) {
                EXPECT_LE(b.label_ink->x + b.label_ink->w, b.rect.x + b.rect.w);
            }
        }
    }
}

// The label under the bar, with a fake font whose box is given per case.
TEST(FigurePlan, ScaleBarLabelStripAndHorizontalLimits) {
    struct Case {
        const char* name;
        const char* corner;
        std::optional<std::pair<double, double>> frac;
        TextBox box;  // the label's measured box
        const char* length;
        long long strip, x, y, text_x;
    };
    // Box (0, 0, 400, 400): a 400 x 400 image alone; outline width 1 at cell 400.
    const Case cases[] = {
        {"fits the old strip", "br", {}, {1, 3, 30, 15}, "50", 20, 338, 356, 338},
        {"taller label raises the bar", "br", {}, {1, 3, 30, 40}, "50", 45, 338, 331, 338},
        {"taller label, top corner", "tl", {}, {1, 3, 30, 40}, "50", 45, 12, 12, 12},
        {"wider label ends with the bar", "br", {}, {2, 3, 102, 15}, "50", 20, 338, 356, 286},
        {"wider label, top-right", "tr", {}, {2, 3, 102, 15}, "50", 20, 338, 12, 286},
        {"wider label, left corner keeps its start", "bl", {}, {2, 3, 102, 15}, "50", 20, 12, 356, 12},
        {"label wider than the box", "br", {}, {2, 3, 902, 15}, "50", 20, 338, 356, -1},
        {"label past the right edge, left corner", "bl", {}, {0, 3, 395, 15}, "50", 20, 12, 356, 4},
        {"dragged: limited with the real strip", "br", std::pair{1.0, 1.0}, {1, 3, 30, 40}, "50", 45,
         350, 343, 350},
        {"dragged: label kept inside", "br", std::pair{1.0, 0.0}, {1, 3, 120, 15}, "50", 20, 350, 0,
         279},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FigureRequest r = grid(1, 1);
        r.scale_bar_shown = true;
        r.scale_bar_corner = c.corner;
        r.scale_bar_pos_frac = c.frac;
        r.scale_bar_length_text = c.length;
        const TextBox box = c.box;
        const FigurePlan p =
            plan_figure(r, {SizeI{400, 400}}, [box](int, std::string_view) { return box; });
        ASSERT_TRUE(p.scale_bar && p.scale_bar->label_ink);
        const ScaleBarPlan& b = *p.scale_bar;
        EXPECT_EQ(b.label_strip, c.strip);
        EXPECT_EQ(b.rect.x, c.x);
        EXPECT_EQ(b.rect.y, c.y);
        EXPECT_EQ(b.text_x, c.text_x);
        EXPECT_EQ(b.text_y, c.y + 12 + 4);
        EXPECT_EQ(*b.label_ink, (RectL{c.text_x + box.left - 1, b.text_y + box.top - 1,
                                       box.right - box.left + 2, box.bottom - box.top + 2}));
    }

    // No ink (empty or blank label): the old 20 px strip and nothing to keep inside.
    FigureRequest r = grid(1, 1);
    r.scale_bar_shown = true;
    for (const char* label : {"", "   "}) {
        r.scale_bar_label = label;
        const FigurePlan p = plan_figure(r, {SizeI{400, 400}}, [](int, std::string_view t) {
            return t.empty() ? TextBox{} : TextBox{0, 0, 12, 0};
        });
        ASSERT_TRUE(p.scale_bar);
        EXPECT_EQ(p.scale_bar->label_strip, 20);
        EXPECT_FALSE(p.scale_bar->label_ink);
    }
}

}  // namespace
}  // namespace velkaro

namespace velkaro {
namespace {

TEST(FigurePlan, CellsOutOfProportionToTheirPicturesAreRefused) {
    struct Case {
        int cols, rows;
        Sizes sizes;
        std::optional<double> print_width_mm;
        bool refused;
    };
    const Case cases[] = {
        {1, 1, {SizeI{1, 1000000}}, std::nullopt, true},    // one pixel wide: a 10^12-pixel figure
        {1, 1, {SizeI{23499, 155}}, std::nullopt, true},     // a strip a header can claim in a few bytes
        {2, 1, {SizeI{1, 100000}, SizeI{100000, 1}}, std::nullopt, true},
        {1, 1, {SizeI{16384, 16384}}, std::nullopt, false},  // large, but every pixel a picture's
        {10, 10, {SizeI{16384, 16384}}, std::nullopt, false},  // empty cells cost no proportion
        {1, 1, {SizeI{10000, 1000}}, std::nullopt, false},   // a panorama
        {1, 1, {SizeI{16384, 100}}, std::nullopt, false},    // small enough whatever its shape
        {1, 1, {SizeI{1, 1000000}}, 183.0, false},           // at print size the cells are the print's
    };
    for (const Case& c : cases) {
        FigureRequest r = grid(c.cols, c.rows);
        r.print.width_mm = c.print_width_mm;
        r.content_names = {"strip.tif"};
        Sizes sizes = c.sizes;
        sizes.resize(static_cast<std::size_t>(c.cols * c.rows));
        const std::string label = std::to_string(c.sizes[0]->width) + " x " + std::to_string(c.sizes[0]->height);
        if (!c.refused) {
            EXPECT_NO_THROW(check_figure_proportion(r, sizes)) << label;
            continue;
        }
        try {
            check_figure_proportion(r, sizes);
            ADD_FAILURE() << label << ": not refused";
        } catch (const ImageError& e) {
            const std::string why = e.what();
            EXPECT_NE(why.find("out of proportion to its pictures"), std::string::npos) << why;
            EXPECT_NE(why.find("because panel A (strip.tif) is " + std::to_string(c.sizes[0]->width) + " \u00d7 " +
                               std::to_string(c.sizes[0]->height)),
                      std::string::npos)
                << why;
        }
    }
}

TEST(FigurePlan, APrintSizeTooLargeNamesThePrintSize) {
    FigureRequest r = grid(2, 1);
    r.print.width_mm = 500.0;
    r.dpi = 10000;
    const Sizes sizes = {SizeI{64, 64}, std::nullopt};
    const FigurePlan p = plan(r, sizes);
    const std::string cause = figure_cell_cause(p, sizes, {"a.tif"}, 2, 1);
    EXPECT_NE(cause.find("The print size, 500 mm wide at 10000 DPI, makes every cell of the 2 \u00d7 1 grid 98425 pixels"),
              std::string::npos)
        << cause;
    EXPECT_NE(cause.find("Use a smaller width or a lower DPI."), std::string::npos) << cause;
    EXPECT_EQ(cause.find("panel A"), std::string::npos) << cause;
    try {
        check_figure_size(p.width, p.height, ComposeLimits{1u << 30}, cause);
        ADD_FAILURE() << "not refused";
    } catch (const ImageError& e) {
        EXPECT_NE(std::string(e.what()).find("The print size"), std::string::npos) << e.what();
    }
}

TEST(FigurePlan, AHugeLabelIsCutToWhatAFigureShows) {
    FigureRequest r = grid(1, 1);
    r.scale_bar_shown = true;
    r.scale_bar_label = std::string(3 << 20, 'W');
    const FigurePlan p = plan(r, {SizeI{400, 300}});
    ASSERT_TRUE(p.scale_bar.has_value());
    EXPECT_EQ(p.scale_bar->label, std::string(kMaxTextChars, 'W'));
}

// ---- cell shapes, gaps, margins and panels over several cells ----------------------------

FigureRequest shaped(int cols, int rows, CellShape shape, FigureLength gap = {}, FigureLength margin = {}) {
    FigureRequest r = grid(cols, rows);
    r.cells.shape = shape;
    r.cells.gap = gap;
    r.cells.margin = margin;
    return r;
}

TEST(FigureLayouts, EachShapeGivesTheSmallestCellThatHoldsEveryPicture) {
    struct Case {
        const char* name;
        CellShape shape;
        int cols, rows;
        Sizes sizes;
        long long cell_w, cell_h;
        std::vector<RectL> boxes;
    };
    const std::optional<SizeI> none;
    const Case cases[] = {
        {"four photos in 4:3 cells fill them", CellShape::ratio(4, 3), 2, 2,
         {SizeI{4032, 3024}, SizeI{4032, 3024}, SizeI{4032, 3024}, SizeI{4032, 3024}}, 4032, 3024,
         {{0, 0, 4032, 3024}, {4032, 0, 4032, 3024}, {0, 3024, 4032, 3024}, {4032, 3024, 4032, 3024}}},
        {"a smaller photo of the shape is enlarged to fill", CellShape::ratio(4, 3), 2, 1,
         {SizeI{4032, 3024}, SizeI{800, 600}}, 4032, 3024, {{0, 0, 4032, 3024}, {4032, 0, 4032, 3024}}},
        {"in square cells photos leave bands", CellShape::square(), 2, 1, {SizeI{4032, 3024}, SizeI{800, 600}},
         4032, 4032, {{0, 504, 4032, 3024}, {4032, 504, 4032, 3024}}},
        {"longer side at least 400", CellShape::ratio(4, 3), 1, 1, {SizeI{100, 50}}, 400, 300, {{0, 50, 400, 200}}},
        {"a tall shape", CellShape::ratio(3, 4), 2, 1, {SizeI{300, 300}, none}, 300, 400,
         {{0, 50, 300, 300}, {300, 0, 300, 400}}},
        {"16:9 held by a square picture", CellShape::ratio(16, 9), 1, 1, {SizeI{1000, 1000}}, 1777, 1000,
         {{388, 0, 1000, 1000}}},
        {"16:9 of a full HD frame", CellShape::ratio(16, 9), 1, 1, {SizeI{1920, 1080}}, 1920, 1080,
         {{0, 0, 1920, 1080}}},
        {"as the first picture", CellShape::first_picture(), 2, 1, {none, SizeI{640, 480}}, 640, 480,
         {{0, 0, 640, 480}, {640, 0, 640, 480}}},
        {"as the first picture, held by a larger second", CellShape::first_picture(), 2, 1,
         {SizeI{640, 480}, SizeI{1000, 1000}}, 1333, 1000, {{0, 0, 1333, 1000}, {1333 + 166, 0, 1000, 1000}}},
        {"as the first picture without pictures is square", CellShape::first_picture(), 1, 1, {none}, 400, 400,
         {{0, 0, 400, 400}}},
        {"a typed ratio", CellShape::ratio(37, 20), 1, 1, {SizeI{370, 200}}, 400, 216, {{0, 0, 400, 216}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FigurePlan p = plan(shaped(c.cols, c.rows, c.shape), c.sizes);
        EXPECT_EQ(p.cell_w, c.cell_w);
        EXPECT_EQ(p.cell_h, c.cell_h);
        EXPECT_EQ(p.cell, std::max(c.cell_w, c.cell_h));
        EXPECT_EQ(p.width, c.cols * c.cell_w);
        EXPECT_EQ(p.height, c.rows * c.cell_h);
        ASSERT_EQ(p.panels.size(), c.boxes.size());
        for (std::size_t i = 0; i < c.boxes.size(); ++i) {
            EXPECT_EQ(p.panels[i].box, c.boxes[i]) << "panel " << i;
            if (c.sizes[i]) {
                // Never reduced.
                EXPECT_GE(p.panels[i].box.w, std::min<long long>(c.sizes[i]->width, p.panels[i].cell.w)) << i;
                EXPECT_TRUE(p.panels[i].box.w >= c.sizes[i]->width || p.panels[i].box.h >= c.sizes[i]->height) << i;
            }
        }
    }
}

TEST(FigureLayouts, GapsAndMarginsAtNaturalSizeAndAtAPrintWidth) {
    using U = FigureLength::Unit;
    struct Case {
        const char* name;
        int cols, rows;
        FigureLength gap, margin;
        std::optional<double> width_mm;
        long long gap_px, margin_px, width, height;
        std::vector<RectL> cells;  // of each panel
    };
    const Case cases[] = {
        {"pixels", 2, 2, {20, U::Px}, {10, U::Px}, std::nullopt, 20, 10, 840, 840,
         {{10, 10, 400, 400}, {430, 10, 400, 400}, {10, 430, 400, 400}, {430, 430, 400, 400}}},
        {"millimetres at the DPI", 2, 1, {2, U::Mm}, {1, U::Mm}, std::nullopt, 24, 12, 848, 424,
         {{12, 12, 400, 400}, {436, 12, 400, 400}}},
        {"points", 1, 2, {6, U::Pt}, {}, std::nullopt, 25, 0, 400, 825, {{0, 0, 400, 400}, {0, 425, 400, 400}}},
        // 183 mm at 300 DPI are 2161.4 pixels, 2 mm 23.6: cells of 704.7 pixels, each edge
        // where its millimetres put it.
        {"183 mm with a 2 mm gap", 3, 2, {2, U::Mm}, {}, 183.0, 24, 0, 2161, 1433,
         {{0, 0, 705, 705}, {728, 0, 705, 705}, {1457, 0, 704, 705},
          {0, 728, 705, 705}, {728, 728, 705, 705}, {1457, 728, 704, 705}}},
        {"183 mm with a 2 mm gap and a 1 mm margin", 3, 1, {2, U::Mm}, {1, U::Mm}, 183.0, 24, 12, 2161, 720,
         {{12, 12, 697, 697}, {732, 12, 697, 697}, {1453, 12, 697, 697}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FigureRequest r = shaped(c.cols, c.rows, CellShape::square(), c.gap, c.margin);
        r.print.width_mm = c.width_mm;
        r.dpi = 300;
        const FigurePlan p = plan(r, Sizes(static_cast<std::size_t>(c.cols * c.rows), SizeI{300, 200}));
        EXPECT_EQ(p.gap, c.gap_px);
        EXPECT_EQ(p.margin, c.margin_px);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        ASSERT_EQ(p.panels.size(), c.cells.size());
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            EXPECT_EQ(p.panels[i].cell, c.cells[i]) << i;
            // The picture stays inside its cell, and the letter by the cell's corner.
            const RectL& b = p.panels[i].box;
            EXPECT_GE(b.x, c.cells[i].x);
            EXPECT_LE(b.x + b.w, c.cells[i].x + c.cells[i].w);
            EXPECT_GE(b.y, c.cells[i].y);
            EXPECT_LE(b.y + b.h, c.cells[i].y + c.cells[i].h);
            EXPECT_EQ(p.letters[i].x, c.cells[i].x + p.letters[0].x - p.panels[0].cell.x) << i;
        }
    }
}

TEST(FigureLayouts, PrintedPanelsStandWithinAPixelOfTheirPlaceInMillimetres) {
    // 3 x 2 at 183 mm with a 2 mm gap: the cells share 183 - 2 x 2 mm.
    for (const int dpi : {150, 300, 600, 1200}) {
        FigureRequest r = shaped(3, 2, CellShape::ratio(4, 3), {2, FigureLength::Unit::Mm});
        r.print.width_mm = 183.0;
        r.dpi = dpi;
        const FigurePlan p = plan(r, Sizes(6, SizeI{4032, 3024}));
        const double cell_mm = (183.0 - 4.0) / 3.0;
        const double px_per_mm = dpi / 25.4;
        for (std::size_t i = 0; i < p.panels.size(); ++i) {
            const int col = static_cast<int>(i % 3), row = static_cast<int>(i / 3);
            const RectL& cell = p.panels[i].cell;
            EXPECT_NEAR(static_cast<double>(cell.x), col * (cell_mm + 2.0) * px_per_mm, 1.0) << dpi << " " << i;
            EXPECT_NEAR(static_cast<double>(cell.y), row * (cell_mm * 0.75 + 2.0) * px_per_mm, 1.0) << dpi << " " << i;
            EXPECT_NEAR(static_cast<double>(cell.x + cell.w), (col * (cell_mm + 2.0) + cell_mm) * px_per_mm, 1.0);
            // The photos fill their cells.
            EXPECT_EQ(p.panels[i].box, cell) << dpi << " " << i;
        }
    }
}

TEST(FigureLayouts, APanelOverSeveralCellsTakesTheirWholeRectangle) {
    struct Case {
        const char* name;
        int cols, rows;
        std::vector<CellSpan> spans;
        long long gap;
        Sizes sizes;
        long long cell, width, height;
        std::vector<RectL> cells;  // of each panel
        std::vector<RectL> boxes;
    };
    const std::optional<SizeI> none;
    const Case cases[] = {
        {"A over 2 x 2 of 3 x 2 with a gap", 3, 2, {{0, 0, 2, 2}}, 20, {SizeI{400, 400}, SizeI{400, 400}, SizeI{400, 300}},
         400, 1240, 820, {{0, 0, 820, 820}, {840, 0, 400, 400}, {840, 420, 400, 400}},
         {{0, 0, 820, 820}, {840, 0, 400, 400}, {840, 470, 400, 300}}},
        {"a large picture over 2 x 2 sets the cells it needs", 3, 2, {{0, 0, 2, 2}}, 20,
         {SizeI{1000, 1000}, none, none}, 490, 1510, 1000, {{0, 0, 1000, 1000}, {1020, 0, 490, 490}, {1020, 510, 490, 490}},
         {{0, 0, 1000, 1000}, {1020, 0, 490, 490}, {1020, 510, 490, 490}}},
        {"a wide picture over a row of three", 3, 2, {{0, 0, 3, 1}}, 0, {SizeI{1200, 400}, none, none, none}, 400,
         1200, 800, {{0, 0, 1200, 400}, {0, 400, 400, 400}, {400, 400, 400, 400}, {800, 400, 400, 400}},
         {{0, 0, 1200, 400}, {0, 400, 400, 400}, {400, 400, 400, 400}, {800, 400, 400, 400}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FigureRequest r = shaped(c.cols, c.rows, CellShape::square(), {static_cast<double>(c.gap)});
        r.cells.spans = c.spans;
        const FigurePlan p = plan(r, c.sizes);
        EXPECT_EQ(p.cell, c.cell);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        ASSERT_EQ(p.panels.size(), c.cells.size());
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            EXPECT_EQ(p.panels[i].cell, c.cells[i]) << i;
            EXPECT_EQ(p.panels[i].box, c.boxes[i]) << i;
            EXPECT_EQ(p.letters[i].text, _panel_label(static_cast<int>(i)));
            // Each letter in its own panel's top-left corner.
            EXPECT_EQ(p.letters[i].x - c.cells[i].x, p.letters[0].x - c.cells[0].x) << i;
            EXPECT_EQ(p.letters[i].y - c.cells[i].y, p.letters[0].y - c.cells[0].y) << i;
        }
    }
}

TEST(FigureLayouts, LinesFrameEachPanelAndVanishInsideOne) {
    // (first, from, to) of each line; width 2 covers first and first + 1, centred on its position
    // (first = position) or lying against the figure's edge.
    using Lines = std::vector<std::array<long long, 3>>;
    struct Case {
        const char* name;
        int cols, rows;
        std::vector<CellSpan> spans;
        long long gap, margin;
        CellLines lines;
        Lines vertical, horizontal;
    };
    const Case cases[] = {
        {"no gap: today's lines over the whole figure", 2, 2, {}, 0, 0, CellLines::Around,
         {{0, 0, 800}, {400, 0, 800}, {800, 0, 800}}, {{0, 0, 800}, {400, 0, 800}, {800, 0, 800}}},
        {"A over 2 x 2: no line inside it", 3, 2, {{0, 0, 2, 2}}, 0, 0, CellLines::Around,
         {{0, 0, 800}, {800, 0, 800}, {1200, 0, 800}}, {{0, 0, 1200}, {400, 800, 1200}, {800, 0, 1200}}},
        // The figure's edges would cut the right and bottom lines: they lie against them.
        {"a gap: each cell framed on its own", 2, 1, {}, 20, 0, CellLines::Around,
         {{0, 0, 400}, {400, 0, 400}, {420, 0, 400}, {818, 0, 400}}, {{0, 0, 402}, {0, 420, 820}, {398, 0, 402}, {398, 420, 820}}},
        {"a margin shows the outer lines whole", 1, 1, {}, 0, 10, CellLines::Around,
         {{10, 10, 412}, {410, 10, 412}}, {{10, 10, 412}, {410, 10, 412}}},
        {"no lines", 2, 2, {}, 10, 5, CellLines::None, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FigureRequest r = shaped(c.cols, c.rows, CellShape::square(), {static_cast<double>(c.gap)},
                                 {static_cast<double>(c.margin)});
        r.cells.spans = c.spans;
        r.cells.lines = c.lines;
        const FigurePlan p = plan(r, {SizeI{400, 400}});
        const auto seen = [](const std::vector<LinePlan>& lines) {
            Lines out;
            for (const LinePlan& l : lines) {
                if (l.edge == 0) EXPECT_EQ(l.first, l.position);
                EXPECT_EQ(l.last, l.first + 1);
                out.push_back({l.first, l.from, l.to});
            }
            return out;
        };
        EXPECT_EQ(seen(p.vertical_lines), c.vertical);
        EXPECT_EQ(seen(p.horizontal_lines), c.horizontal);
    }
}

TEST(FigureLayouts, TheCellsCauseNamesItsShape) {
    const Sizes sizes = {SizeI{900, 700}, SizeI{6000, 4500}};
    const FigurePlan p = plan(shaped(2, 1, CellShape::ratio(4, 3)), sizes);
    const std::string cause = figure_cell_cause(p, sizes, {"a.tif", "b.tif"}, 2, 1);
    EXPECT_NE(cause.find("Every cell of the 2 \u00d7 1 grid is 6000 \u00d7 4500 pixels because panel B (b.tif) is 6000 "
                         "\u00d7 4500 pixels."),
              std::string::npos)
        << cause;
}

}  // namespace
}  // namespace velkaro
