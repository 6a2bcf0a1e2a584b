#include "velkaro/figure/scale_bar_calibration.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velkaro/figure/compositor.h"
#include "velkaro/figure/figure_plan.h"
#include "velkaro/image/rgb_image.h"

namespace velkaro {
namespace {

TEST(ScaleBarCalibration, LabelReadsAsALength) {
    struct Case {
        std::string label;
        std::optional<double> um;
    };
    const std::vector<Case> cases = {
        {"10 \u00b5m", 10},  {"10 \u03bcm", 10},   {"10um", 10},     {" 2.5  um ", 2.5},
        {"0.5 mm", 500},     {"500 nm", 0.5},      {"1 m", 1e6},     {"1e-3 mm", 1},
        {"10", std::nullopt}, {"\u00b5m", std::nullopt}, {"0 \u00b5m", std::nullopt},
        {"-5 \u00b5m", std::nullopt}, {"10 \u00b5m bar", std::nullopt}, {"10 px", std::nullopt},
        {"ten \u00b5m", std::nullopt}, {"1,5 mm", std::nullopt}, {"inf \u00b5m", std::nullopt},
        {"nan nm", std::nullopt}, {"", std::nullopt}, {"10 Mm", std::nullopt},
        // Lengths as people write them in words.
        {"10 microns", 10}, {"1 micron", 1}, {"10 Microns ", 10}, {"2.5micrometres", 2.5},
        {"3 micrometers", 3}, {"500 nanometres", 0.5}, {"0.01 mm", 10}, {"1 millimeter", 1000},
        {"microns", std::nullopt}, {"10 micronsx", std::nullopt}, {"10 \u00b5", std::nullopt},
        {"scale", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto got = scale_bar_label_um(c.label);
        ASSERT_EQ(got.has_value(), c.um.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.um);
        }
    }
}

// A bar that could be measured but is not, because its label names no length, is named.
TEST(ScaleBarCalibration, ALabelThatNamesNoLengthOnAMeasuredPanelIsNamed) {
    struct Case {
        const char* label;
        std::optional<double> pixel_size_um;
        bool picture;
        std::optional<int> unmeasured;
    };
    const Case cases[] = {
        {"scale", 0.1, true, 1},         {"10 px", 0.1, true, 1},
        {"10 \u00b5m", 0.1, true, std::nullopt},  // measured
        {"10 microns", 0.1, true, std::nullopt},   // measured too
        {"", 0.1, true, std::nullopt},           {"  ", 0.1, true, std::nullopt},  // no text at all
        {"scale", std::nullopt, true, std::nullopt},  // nothing to measure with
        {"scale", 0.1, false, std::nullopt},          // an empty panel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FigureRequest r;
        r.cols = 2;
        r.rows = 1;
        r.scale_bar_shown = true;
        r.scale_bar_panel = "B";
        r.scale_bar_label = c.label;
        r.contents = {RgbImage(300, 200)};
        if (c.picture) r.contents.push_back(RgbImage(300, 200));
        r.pixel_sizes_um = {std::nullopt, c.pixel_size_um};
        const FigurePlan plan = plan_figure(r, [](int, std::string_view) { return TextBox{0, 0, 10, 10}; });
        EXPECT_EQ(unmeasured_scale_bar_panel(plan), c.unmeasured);
    }
    EXPECT_EQ(unmeasured_scale_bar_message("B", "scale"),
              "The scale bar label \u201cscale\u201d on panel B names no length (such as 10 \u00b5m): the bar keeps "
              "its typed length and is not measured.");
    EXPECT_EQ(overridden_length_message("300", "A", " 10 \u00b5m ", 99),
              "the length 300 is not used: panel A has a pixel size, so the bar is as long as its label says, "
              "10 \u00b5m (99 pixels).");
}

// Label length / pixel size x box width / region width, rounded to whole pixels and at least 1.
// For 100 nm at 0.065 and a region of 100 px shown 400 wide: 0.1 / 0.065 = 1.54, times 4 is 6.15,
// so 6. A missing or non-positive pixel size, a label without a length or an empty box gives no
// value.
TEST(ScaleBarCalibration, LengthIsRoundedFigurePixels) {
    struct Case {
        const char* label;
        std::optional<double> px_um;
        long long box_w, region_w;
        std::optional<long long> expected;
    };
    const Case cases[] = {
        {"10 \u00b5m", 0.325, 1200, 1200, 31},        // 30.77 rounds up
        {"10 \u00b5m", 0.325, 2400, 1200, 62},        // enlarged twice: 61.54
        {"100 nm", 0.065, 400, 100, 6},               // 1.54 source px, 4x
        {"1 \u00b5m", 3.0, 400, 400, 1},              // a third of a pixel still draws one
        {"50 \u00b5m", 0.5, 1000, 1000, 100},
        {"50 \u00b5m", std::nullopt, 1000, 1000, std::nullopt},
        {"50 \u00b5m", 0.0, 1000, 1000, std::nullopt},
        {"50 \u00b5m", -1.0, 1000, 1000, std::nullopt},
        {"scale", 0.5, 1000, 1000, std::nullopt},
        {"50 \u00b5m", 0.5, 0, 1000, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(calibrated_scale_bar_length(c.label, c.px_um, c.box_w, c.region_w), c.expected);
    }
}

// Unlike the label, a bare number is accepted and means micrometres. One metre still passes while
// 2m is refused, so there is an upper limit as well as the refusal of zero and below.
TEST(ScaleBarCalibration, TypedPixelSize) {
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"0.325", 0.325},   {"0.325um", 0.325},  {" 0.325 \u00b5m ", 0.325}, {"65nm", 0.065},
        {"65 nm", 0.065},   {"6.5e-2", 0.065},   {"0.001mm", 1},            {"1 micron", 1},
        {"2cm", 2e4},       {"1m", 1e6},         {"2m", std::nullopt},      {"0", std::nullopt},
        {"-1", std::nullopt}, {"", std::nullopt}, {"um", std::nullopt},     {"5 px", std::nullopt},
        {"5 inch", std::nullopt}, {"abc", std::nullopt}, {"1.2.3", std::nullopt},
    };
    for (const auto& [text, um] : cases) {
        SCOPED_TRACE(text);
        const auto got = parse_pixel_size_um(text);
        ASSERT_EQ(got.has_value(), um.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *um);
        }
    }
}

TextBox no_box(int, std::string_view) { return {}; }

// A 1000 x 500 image at 0.5 µm/px keeps its size (it sets the cell); a 250 x 200 one at
// 0.2 µm/px is enlarged four times to 1000 x 800.
FigureRequest two_panels() {
    FigureRequest r;
    r.cols = 2;
    r.rows = 1;
    r.labels_shown = false;
    r.scale_bar_shown = true;
    // Differs from every calibrated length expected below, so a result of 77 shows that the typed
    // length was used.
    r.scale_bar_length_text = "77";
    r.pixel_sizes_um = {0.5, 0.2};
    return r;
}
// In panel order, and equal to the pictures the composing tests add; the factor of 4 for B, 1000 /
// 250, depends on both entries.
const std::vector<std::optional<SizeI>> kSizes = {SizeI{1000, 500}, SizeI{250, 200}};

TEST(ScaleBarCalibration, PlanTakesTheLengthFromTheCalibration) {
    struct Case {
        const char* panel;
        const char* label;
        std::vector<std::optional<double>> pixel_sizes;
        long long length;
        bool calibrated;
        long long rect_w;
    };
    const Case cases[] = {
        {"A", "100 \u00b5m", {0.5, 0.2}, 200, true, 200},
        {"A", "500 nm", {0.5, 0.2}, 1, true, 1},
        {"B", "20 \u00b5m", {0.5, 0.2}, 400, true, 400},   // 100 source px, 4x
        {"B", "0.02 mm", {0.5, 0.2}, 400, true, 400},
        {"B", "50 \u00b5m", {0.5, 0.2}, 1000, true, 1000},  // exactly the image's width
        {"B", "scale", {0.5, 0.2}, 77, false, 78},          // no length in the label
        {"B", "20 \u00b5m", {0.5, std::nullopt}, 77, false, 78},
        {"B", "20 \u00b5m", {0.5}, 77, false, 78},          // list shorter than the panels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.panel) + " " + c.label);
        FigureRequest r = two_panels();
        r.scale_bar_panel = c.panel;
        r.scale_bar_label = c.label;
        r.pixel_sizes_um = c.pixel_sizes;
        const FigurePlan p = plan_figure(r, kSizes, no_box);
        ASSERT_TRUE(p.scale_bar);
        EXPECT_EQ(p.scale_bar->length, c.length);
        EXPECT_EQ(p.scale_bar->calibrated, c.calibrated);
        // A calibrated bar is exactly as wide as its length; a typed one includes both end pixels,
        // so 77 is drawn 78 wide.
        EXPECT_EQ(p.scale_bar->rect.w, c.rect_w);
        EXPECT_FALSE(p.scale_bar->error);
    }
}

TEST(ScaleBarCalibration, BarLongerThanTheImageIsAnError) {
    FigureRequest r = two_panels();
    r.scale_bar_panel = "B";
    r.scale_bar_label = "60 \u00b5m";  // 300 source px, 1200 figure px on a 1000 px image
    const FigurePlan p = plan_figure(r, kSizes, no_box);
    // Planning does not throw: the plan keeps the length and carries the error beside it.
    ASSERT_TRUE(p.scale_bar && p.scale_bar->error);
    EXPECT_EQ(p.scale_bar->length, 1200);

    r.contents.emplace_back(RgbImage(1000, 500, Rgb{0, 80, 0}));
    r.contents.emplace_back(RgbImage(250, 200, Rgb{0, 80, 0}));
    try {
        _compose_figure(std::move(r));
        FAIL() << "composed a bar longer than its image";
    } catch (const ImageError& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find("panel B"), std::string::npos) << msg;
        EXPECT_NE(msg.find("1200"), std::string::npos) << msg;
        EXPECT_NE(msg.find("1000"), std::string::npos) << msg;
        EXPECT_NE(msg.find("60 \u00b5m"), std::string::npos) << msg;
    }
}

// The drawn bar covers exactly the calibrated number of pixels across, in an enlarged panel
// and in one that keeps its size, at a corner and at a dragged position.
TEST(ScaleBarCalibration, DrawnBarCoversExactlyTheLength) {
    struct Case {
        const char* panel;
        const char* label;
        std::optional<std::pair<double, double>> pos;
        int expected;
    };
    const Case cases[] = {
        {"A", "100 \u00b5m", std::nullopt, 200},
        {"B", "20 \u00b5m", std::nullopt, 400},
        {"B", "33 \u00b5m", std::make_pair(1.0, 0.0), 660},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.panel) + " " + c.label);
        FigureRequest r = two_panels();
        // Pure red appears in neither picture, both {0, 80, 0}, so the red pixels in a row can be
        // counted as the bar.
        r.label_color = "#ff0000";
        r.boundary_width_text = "1";
        r.scale_bar_panel = c.panel;
        r.scale_bar_label = c.label;
        r.scale_bar_height_text = "10";
        r.scale_bar_pos_frac = c.pos;
        r.contents.emplace_back(RgbImage(1000, 500, Rgb{0, 80, 0}));
        r.contents.emplace_back(RgbImage(250, 200, Rgb{0, 80, 0}));
        // Planned with the real font: the label's height decides where the bar sits.
        const FigurePlan p = plan_figure(r, font_text_measurer());
        ASSERT_TRUE(p.scale_bar);
        // The request is moved away here, so the plan has to be made before.
        const RgbImage img = _compose_figure(std::move(r));
        const long long y0 = p.scale_bar->rect.y;
        // A typed height of 10 fills 11 rows, and each must have the full length: for 33 µm, 33 /
        // 0.2 x 4 = 660.
        for (long long y = y0; y < y0 + 11; ++y) {
            int run = 0;
            for (int x = 0; x < img.width(); ++x) {
                const std::uint8_t* px = img.row(static_cast<int>(y)) + 3 * x;
                if (px[0] == 255 && px[1] == 0 && px[2] == 0) ++run;
            }
            EXPECT_EQ(run, c.expected) << "row " << y;
        }
    }
}

}  // namespace
}  // namespace velkaro
