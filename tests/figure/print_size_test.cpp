// The figure at a print width: the size arithmetic, the sizes in points, one resampling pass
// straight to the final size, the calibrated bar at print size and the journal warnings.
#include "velkaro/figure/print_size.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "velkaro/figure/compositor.h"
#include "velkaro/figure/figure_plan.h"
#include "velkaro/image/resample.h"

namespace velkaro {
namespace {

using Sizes = std::vector<std::optional<SizeI>>;

// Measures text without a font, so the plans below do not depend on one. Each byte is half the
// size wide: 33 and "A" give {0, 6, 16, 33}. A string_view counts bytes, so in UTF-8 the µ of a
// label counts twice.
TextBox fake_box(int size, std::string_view text) {
    return {0, size / 5, size * static_cast<int>(text.size()) / 2, size};
}

FigureRequest print_request(int cols, int rows, double width_mm, int dpi) {
    FigureRequest r;
    r.cols = cols;
    r.rows = rows;
    r.print.width_mm = width_mm;
    r.dpi = dpi;
    return r;
}

// The width in pixels is rounded, then divided by the columns with the remainder dropped, and the
// figure is rebuilt from whole cells. 183 mm at 300 DPI is 2161.4, so 2161; over 3 columns that is
// 720 per cell, hence 2160 wide and 2 x 720 = 1440 high.
TEST(PrintSize, WidthGivesCellAndFigureSize) {
    struct Case {
        const char* width;
        int dpi, cols, rows;
        long long cell, width_px, height_px;
    };
    const Case cases[] = {
        {"183mm", 300, 3, 2, 720, 2160, 1440},  // 2161 px asked: one pixel less
        {"183 mm", 300, 3, 2, 720, 2160, 1440},
        {"18.3cm", 300, 3, 2, 720, 2160, 1440},
        {"183", 300, 3, 2, 720, 2160, 1440},  // millimetres without a unit
        {"7.2in", 300, 4, 1, 540, 2160, 540},
        {"7.2 IN", 300, 4, 1, 540, 2160, 540},
        {"89mm", 300, 1, 1, 1051, 1051, 1051},   // 1051.18 rounds down
        {"89mm", 300, 2, 2, 525, 1050, 1050},
        {"120mm", 600, 2, 3, 1417, 2834, 4251},  // 2834.65 rounds up to 2835
        {"20mm", 72, 12, 12, 4, 48, 48},         // 56.69 -> 57 px, 4 px cells
        {"500mm", 10000, 12, 1, 16404, 196848, 16404},
        {"63.5mm", 1, 1, 1, 3, 3, 3},  // 2.5 px rounds half away from zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " at " + std::to_string(c.dpi) + " DPI, " +
                     std::to_string(c.cols) + " cols");
        const auto mm = parse_length_mm(c.width);
        ASSERT_TRUE(mm.has_value());
        // One picture of 4032 x 3024 serves every grid: at a print width the cell follows from
        // width, DPI and columns, not from the pictures.
        const FigurePlan p = plan_figure(print_request(c.cols, c.rows, *mm, c.dpi),
                                         Sizes{SizeI{4032, 3024}}, fake_box);
        EXPECT_TRUE(p.print_size);
        EXPECT_EQ(p.cell, c.cell);
        EXPECT_EQ(p.width, c.width_px);
        EXPECT_EQ(p.height, c.height_px);
        // The millimetres are those of the whole cells, not those asked for: 2160 px at 300 DPI is
        // 182.88 mm where 183 was typed.
        EXPECT_NEAR(p.width_mm, c.width_px / static_cast<double>(c.dpi) * 25.4, 1e-9);
    }
}

TEST(PrintSize, LengthsAndPointsAreReadOnce) {
    for (const char* bad : {"", "mm", "abc", "12 px", "1e", "inf mm", "nan", "12 mm mm"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_length_mm(bad).has_value());
    }
    // Parsing and range are separate steps. Here a width out of range is refused, not moved to the
    // limit, and both limits, 20 and 500 mm, are themselves accepted.
    EXPECT_FALSE(usable_print_width_mm(parse_length_mm("19.9mm")).has_value());
    EXPECT_FALSE(usable_print_width_mm(parse_length_mm("50.1cm")).has_value());
    EXPECT_FALSE(usable_print_width_mm(parse_length_mm("-183mm")).has_value());
    EXPECT_DOUBLE_EQ(*usable_print_width_mm(parse_length_mm("2cm")), 20.0);
    EXPECT_DOUBLE_EQ(*usable_print_width_mm(parse_length_mm("50cm")), 500.0);
    EXPECT_DOUBLE_EQ(*parse_points(" 8pt "), 8.0);
    EXPECT_DOUBLE_EQ(*parse_points("0.5 PT"), 0.5);
    EXPECT_DOUBLE_EQ(*parse_points("6"), 6.0);
    for (const char* bad : {"pt", "8 mm", "eight"}) EXPECT_FALSE(parse_points(bad).has_value()) << bad;
    for (double bad : {0.0, -1.0, 100.5}) EXPECT_FALSE(usable_points(bad).has_value()) << bad;
}

TEST(PrintSize, TypedWidthsAndTheNamesOfTheirSteps) {
    struct Case {
        const char* typed;
        std::optional<double> current;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"Natural size", 183.0, std::nullopt}, {" NATURAL ", 183.0, std::nullopt},
        {"120 mm (1.5 columns)", std::nullopt, 120.0}, {"7.2in", std::nullopt, 182.88},
        {"-5 mm", 89.0, 20.0}, {"5000", 89.0, 500.0}, {"0", std::nullopt, 20.0},
        {"nan", 89.0, 89.0}, {"", std::nullopt, std::nullopt}, {"183 mm (3 columns)", 89.0, 89.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto got = entered_print_width_mm(c.typed, c.current);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.expected);
        }
    }
    // The width as the control shows it, rounded, reads back as the width at full precision.
    const double three_inches = 3 * 25.4;
    ASSERT_EQ(print_width_text(three_inches), "76.2 mm");
    ASSERT_NE(three_inches, 76.2);
    EXPECT_EQ(entered_print_width_mm("76.2 mm", three_inches), three_inches);
    EXPECT_EQ(entered_print_width_mm(" 76.2 MM ", three_inches), three_inches);
    EXPECT_EQ(entered_print_width_mm("76.2 mm", 89.0), 76.2);
    EXPECT_EQ(print_width_text(182.88), "182.88 mm");
    EXPECT_EQ(print_width_text(120.004), "120 mm");
    EXPECT_EQ(points_text(0.25), "0.25");
    EXPECT_EQ(natural_size_text(8064, 8064, 300), "8064 \u00d7 8064 px, 683 \u00d7 683 mm at 300 DPI");

    PrintSettings a;
    PrintSettings b = a;
    EXPECT_EQ(describe_print_change(a, b), "");
    b.width_mm = 183.0;
    EXPECT_EQ(describe_print_change(a, b), "Change figure width to 183 mm");
    EXPECT_EQ(describe_print_change(b, a), "Change figure size to natural size");
    a.width_mm = 183.0;
    b.label_pt = 5.5;
    EXPECT_EQ(describe_print_change(a, b), "Change scale bar label size to 5.5 pt");
    b.line_width_pt = 1;
    EXPECT_EQ(describe_print_change(a, b), "Change print size");
}

// Pixels are points x DPI / 72, rounded to the nearest and at least 1, so that thin lines do not
// vanish: 8 pt at 600 DPI is 66.67 and gives 67, 0.01 pt at 300 DPI is 0.04 and gives 1.
TEST(PrintSize, PointsBecomePixelsAtTheDpi) {
    struct Case {
        double pt;
        int dpi;
        int px;
    };
    const Case cases[] = {{8, 300, 33}, {6, 300, 25}, {2, 300, 8},   {0.5, 300, 2},
                          {8, 600, 67}, {0.5, 600, 4}, {0.25, 300, 1}, {0.1, 72, 1},
                          {0.01, 300, 1}, {72, 1, 1},  {12, 72, 12}};
    for (const Case& c : cases) {
        EXPECT_EQ(points_to_pixels(c.pt, c.dpi), c.px) << c.pt << " pt at " << c.dpi << " DPI";
    }
}

TEST(PrintSize, PlanDrawsInPointsAtPrintSizeAndInPixelsAtNaturalSize) {
    FigureRequest r = print_request(3, 2, 183, 300);
    r.scale_bar_shown = true;
    r.scale_bar_height_text = "40";  // the pixel field does not count at print size
    r.boundary_width_text = "9";
    const FigurePlan p = plan_figure(r, Sizes(6, SizeI{1200, 800}), fake_box);
    EXPECT_EQ(p.letter_font_size, 33);
    EXPECT_EQ(p.line_width, 2);
    ASSERT_TRUE(p.scale_bar.has_value());
    EXPECT_EQ(p.scale_bar->font_size, 25);
    EXPECT_EQ(p.scale_bar->height, 8);
    EXPECT_EQ(p.scale_bar->rect.h, 8);        // exactly 2 pt thick
    EXPECT_EQ(p.scale_bar->rect.w, 50);       // exactly the length, as a calibrated bar
    EXPECT_EQ(p.vertical_lines[1], (LinePlan{720, 720, 721, 0, 0, 1440, 0, 1440}));  // the whole height
    // Full precision for vector output.
    EXPECT_DOUBLE_EQ(p.letter_pt, 8.0);
    EXPECT_DOUBLE_EQ(p.line_width_pt, 0.5);
    EXPECT_DOUBLE_EQ(p.bar_thickness_pt, 2.0);
    EXPECT_NEAR(p.width_mm, 182.88, 1e-9);
    EXPECT_NEAR(p.height_mm, 121.92, 1e-9);
    // Letters keep a 2 pt margin (8 px at 300 DPI).
    EXPECT_EQ(p.letters[0].x, 8);
    EXPECT_EQ(figure_size_text(p.width, p.height, p.dpi),
              "183 \u00d7 122 mm, 2160 \u00d7 1440 px at 300 DPI");

    r.print.width_mm.reset();  // natural size: the pixel rules of today
    const FigurePlan n = plan_figure(r, Sizes(6, SizeI{1200, 800}), fake_box);
    EXPECT_FALSE(n.print_size);
    EXPECT_EQ(n.cell, 1200);
    EXPECT_EQ(n.letter_font_size, 80);
    EXPECT_EQ(n.line_width, 9);
    EXPECT_EQ(n.scale_bar->font_size, 48);
    EXPECT_EQ(n.scale_bar->rect.h, 41);
    EXPECT_EQ(n.scale_bar->rect.w, 51);
    EXPECT_EQ(n.letters[0].x, 8);
    EXPECT_NEAR(n.letter_pt, 80 / 300.0 * 72, 1e-9);
}

TEST(PrintSize, CalibratedBarIsExactAtTheFinalScale) {
    FigureRequest r = print_request(3, 2, 183, 300);
    r.scale_bar_shown = true;
    r.scale_bar_label = "100 \u00b5m";
    r.scale_bar_panel = "B";
    // Entries follow the panels in order, so A has no pixel size and B has 0.325. The list may be
    // shorter than the six panels.
    r.pixel_sizes_um = {std::nullopt, 0.325};
    // 4032 px of picture shown 720 px wide: 100 / 0.325 x 720 / 4032 = 54.95 px.
    const FigurePlan p = plan_figure(r, Sizes(6, SizeI{4032, 3024}), fake_box);
    ASSERT_TRUE(p.scale_bar.has_value());
    EXPECT_TRUE(p.scale_bar->calibrated);
    EXPECT_EQ(p.scale_bar->rect.w, 55);
    // A picture enlarged to its cell: 300 px shown 720 px wide, 100 / 0.325 x 2.4 = 738.5 px is
    // longer than the image, which the export refuses.
    const FigurePlan q = plan_figure(r, Sizes(6, SizeI{300, 200}), fake_box);
    EXPECT_TRUE(q.scale_bar->error.has_value());
}

// A photograph-like test picture: smooth shading with texture and noise.
RgbImage noisy_picture(int w, int h, unsigned seed) {
    RgbImage img(w, h);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 12.0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The last sine changes strongly from one column to the next; such fine detail helps a
            // blurred or shifted result show up in the comparison below.
            const double base = 128 + 60 * std::sin(x * 0.05) * std::cos(y * 0.07) +
                                30 * std::sin((x + 2 * y) * 0.9);
            auto v = [&](double o) {
                return static_cast<std::uint8_t>(std::clamp(base + o + noise(rng), 0.0, 255.0));
            };
            img.set_pixel(x, y, {v(0), v(-20), v(25)});
        }
    }
    return img;
}

// Only the corner of the box is used; the size is that of want, which must lie inside the figure
// from there. The result is the largest difference in one channel, and 0 for an empty picture.
int max_difference_in(const RgbImage& figure, const RectL& box, const RgbImage& want) {
    int worst = 0;
    for (int y = 0; y < want.height(); ++y) {
        for (int x = 0; x < want.width(); ++x) {
            const Rgb a = figure.pixel(static_cast<int>(box.x) + x, static_cast<int>(box.y) + y);
            const Rgb b = want.pixel(x, y);
            worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        }
    }
    return worst;
}

TEST(PrintSize, EachPictureIsResampledOnceStraightToItsBox) {
    // Reduced (A: 900 x 600 into 160 px), enlarged (B: 70 x 50) and a crop-sized sliver (C).
    const std::vector<RgbImage> pictures = {noisy_picture(900, 600, 1), noisy_picture(70, 50, 2),
                                            noisy_picture(333, 41, 3)};
    FigureRequest r = print_request(3, 1, 50.8, 96);  // 192 px wide, 64 px cells
    r.labels_shown = false;
    r.print.line_width_pt = 0.1;
    r.boundary_color = "#ffffff";
    r.background_color = "#ffffff";
    for (const RgbImage& p : pictures) r.contents.emplace_back(p);
    const FigurePlan plan = plan_figure(r, fake_box);
    const RgbImage figure = _compose_figure(r);
    ASSERT_EQ(figure.width(), 192);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(i);
        const RectL& box = plan.panels[i].box;
        // The line covers column and row 0 of each cell, and the outer lines the figure's last
        // column and row; compare inside them.
        const RgbImage want = resample_lanczos(pictures[i], static_cast<int>(box.w),
                                               static_cast<int>(box.h));
        const long long w = box.w - 1 - (box.x + box.w == figure.width() ? 1 : 0);
        const long long h = box.h - 1 - (box.y + box.h == figure.height() ? 1 : 0);
        RgbImage inner = crop_with_black(want, 1, 1, static_cast<int>(w), static_cast<int>(h));
        EXPECT_LE(max_difference_in(figure, {box.x + 1, box.y + 1, w, h}, inner), 1);
    }
    EXPECT_EQ(plan.panels[0].box, (RectL{0, 11, 64, 42}));
    EXPECT_EQ(plan.panels[1].box, (RectL{64, 9, 64, 45}));
}

TEST(PrintSize, WarningsNameWhatAJournalWouldRefuse) {
    FigureRequest r = print_request(2, 1, 89, 300);
    r.scale_bar_shown = true;
    // Defaults with pictures larger than their cells: nothing to say.
    EXPECT_TRUE(print_warnings(plan_figure(r, Sizes(2, SizeI{4032, 3024}), fake_box)).empty());

    r.print.letter_pt = 4.5;
    r.print.label_pt = 4;
    r.print.line_width_pt = 0.2;
    r.print.bar_thickness_pt = 0.1;
    // B: 200 x 150 shown 525 px wide, enlarged 2.6x; A exactly 2x is fine.
    const auto w = print_warnings(
        plan_figure(r, Sizes{SizeI{262, 100}, SizeI{200, 150}}, fake_box));
    ASSERT_EQ(w.size(), 5u);
    EXPECT_NE(w[0].find("panel letters are 4.5 pt"), std::string::npos) << w[0];
    EXPECT_NE(w[1].find("scale bar label is 4 pt"), std::string::npos) << w[1];
    EXPECT_NE(w[2].find("lines are 0.2 pt"), std::string::npos) << w[2];
    EXPECT_NE(w[3].find("0.1 pt thick"), std::string::npos) << w[3];
    EXPECT_NE(w[4].find("Panel B is enlarged 2.6\u00d7"), std::string::npos) << w[4];
    EXPECT_NE(w[4].find("115 DPI"), std::string::npos) << w[4];

    // Letters that are not drawn and the natural size have nothing to warn about.
    r.labels_shown = false;
    r.scale_bar_shown = false;
    r.print.line_width_pt = 0.5;
    EXPECT_EQ(print_warnings(plan_figure(r, Sizes{SizeI{262, 100}, SizeI{200, 150}}, fake_box)).size(), 1u);
    // Thin lines that are not drawn neither.
    r.print.line_width_pt = 0.1;
    r.cells.lines = CellLines::None;
    EXPECT_EQ(print_warnings(plan_figure(r, Sizes{SizeI{262, 100}, SizeI{200, 150}}, fake_box)).size(), 1u);
    r.print.width_mm.reset();
    EXPECT_TRUE(print_warnings(plan_figure(r, Sizes{SizeI{20, 10}}, fake_box)).empty());
}

}  // namespace
}  // namespace velkaro
