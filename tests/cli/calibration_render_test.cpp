// velkaro-render with calibrated TIFFs: the bar's length from the files' pixel sizes or from
// --pixel-size, and the DPI recorded in the written file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli/render_process.h"
#include "figure/file_readers.h"
#include "support/calibrated_tiff.h"

namespace velkaro {
namespace {

using testing::Result;
using Render = testing::RenderProcessTest;

// The longest horizontal run of pure red: the bar (its label's strokes are far shorter).
int longest_red_run(const RgbImage& img) {
    int best = 0;
    for (int y = 0; y < img.height(); ++y) {
        int run = 0;
        for (int x = 0; x < img.width(); ++x) {
            const std::uint8_t* p = img.row(y) + 3 * x;
            run = (p[0] == 255 && p[1] == 0 && p[2] == 0) ? run + 1 : 0;
            best = std::max(best, run);
        }
    }
    return best;
}

class CalibratedRender : public Render {
protected:
    void SetUp() override {
        Render::SetUp();
        // A keeps its size (it sets the 1200 px cell); B is enlarged four times.
        testing::write_tiff_file(path("a.tif"), testing::imagej_tiff(1200, 800, 0.325));
        testing::write_tiff_file(path("b.tif"), testing::imagej_tiff(300, 200, 500, "nm"));
    }
    Result render(std::vector<std::string> extra) const {
        std::vector<std::string> args = {"-o", path("f.png"), "--cols", "2", "--rows", "1",
                                         "--scale-bar", "--label-color", "#ff0000",
                                         "--no-labels", "--scale-bar-height", "8"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(path("a.tif"));
        args.push_back(path("b.tif"));
        return run(args);
    }
};

TEST_F(CalibratedRender, BarLengthFollowsTheCalibration) {
    struct Case {
        std::vector<std::string> options;
        int expected;  // red pixels across the bar
        bool guessed = false;  // a length label without a pixel size: warned, written all the same
    };
    const std::vector<Case> cases = {
        {{"--scale-bar-panel", "A", "--scale-bar-label", "100 \u00b5m"}, 308},  // 307.69
        {{"--scale-bar-panel", "B", "--scale-bar-label", "100 \u00b5m"}, 800},  // 200 px x 4
        {{"--scale-bar-panel", "B", "--scale-bar-label", "0.05 mm", "--pixel-size", "B=250nm"}, 800},
        {{"--scale-bar-panel", "A", "--scale-bar-label", "10 um", "--pixel-size", "A=0.1"}, 100},
        {{"--scale-bar-panel", "A", "--scale-bar-label", "100 \u00b5m", "--scale-bar-length", "50",
          "--no-calibration"}, 51, true},
        {{"--scale-bar-panel", "B", "--scale-bar-label", "100 \u00b5m", "--no-calibration",
          "--pixel-size", "B=1um"}, 400},
        {{"--scale-bar-panel", "A", "--scale-bar-label", "scale", "--scale-bar-length", "70"}, 71},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[1] + " " + c.options[3]);
        const Result r = render(c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        const bool warned =
            r.err.find("velkaro-render: warning: Panel A has no pixel size: its scale bar length is a guess.") !=
            std::string::npos;
        EXPECT_EQ(warned, c.guessed) << r.err;
        const RgbImage img = testing::decode_png_strict(testing::read_bytes(path("f.png")));
        EXPECT_EQ(longest_red_run(img), c.expected);
    }
}

// What the bar does not do as asked is said on a warning line, and the file is written all the
// same: a label that names no length on a measured panel, a length the calibration overrides.
TEST_F(CalibratedRender, BarsThatDoNotDoAsAskedAreWarnedAbout) {
    const std::string unmeasured =
        "velkaro-render: warning: The scale bar label \u201cscale\u201d on panel A names no length (such as "
        "10 \u00b5m): the bar keeps its typed length and is not measured.\n";
    const std::string overridden =
        "velkaro-render: warning: --scale-bar-length: the length 300 is not used: panel A has a pixel size, so "
        "the bar is as long as its label says, 10 microns (31 pixels).\n";
    const struct {
        std::vector<std::string> options;
        std::string err;
        int length;
    } cases[] = {
        {{"--scale-bar-label", "scale", "--scale-bar-length", "70"}, unmeasured, 71},
        {{"--scale-bar-label", "10 microns", "--scale-bar-length", "300"}, overridden, 31},  // 30.77
        {{"--scale-bar-label", "10 microns"}, "", 31},
        {{"--scale-bar-label", "", "--scale-bar-length", "70"}, "", 71},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options[1]);
        const Result r = render(c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(longest_red_run(testing::decode_png_strict(testing::read_bytes(path("f.png")))), c.length);
    }
}

TEST_F(CalibratedRender, FigureFilesKeepTheCalibrationTheirTiffsState) {
    // One calibrated 1000 x 1000 TIFF at 0.5 um per pixel: "50 um" is 100 px.
    testing::write_tiff_file(path("c.tif"), testing::imagej_tiff(1000, 1000, 0.5));
    const std::vector<std::string> style = {"--cols", "1", "--rows", "1", "--scale-bar",
                                            "--label-color", "#ff0000", "--no-labels",
                                            "--scale-bar-label", "50 \u00b5m", "--scale-bar-length", "60"};
    auto bar_of = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"-o", path("f.png")});
        const Result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return longest_red_run(testing::decode_png_strict(testing::read_bytes(path("f.png"))));
    };
    auto with_style = [&](std::vector<std::string> args) {
        args.insert(args.begin(), style.begin(), style.end());
        return args;
    };
    EXPECT_EQ(bar_of(with_style({path("c.tif")})), 100);

    // Saved, the figure records the size the panel uses, and draws the same bar.
    ASSERT_EQ(run(with_style({"--save-figure", path("c.velkaro"), path("c.tif")})).status, 0);
    const std::string saved = testing::slurp(path("c.velkaro"));
    EXPECT_NE(saved.find("\"pixel_size_um\": 0.5}"), std::string::npos) << saved;
    EXPECT_EQ(bar_of({"--figure", path("c.velkaro")}), 100);

    // null is what the file states; false is no calibration: the typed length, 60 + 1 px.
    for (const auto& [json, expected] : std::vector<std::pair<std::string, int>>{{"null", 100}, {"false", 61}}) {
        SCOPED_TRACE(json);
        std::string text = saved;
        text.replace(text.find("0.5}"), 3, json);
        write(json + ".velkaro", text);
        EXPECT_EQ(bar_of({"--figure", path(json + ".velkaro")}), expected);
    }
    // --no-calibration is recorded as false, so the saved figure draws as the options did.
    ASSERT_EQ(run(with_style({"--no-calibration", "--save-figure", path("n.velkaro"), path("c.tif")})).status, 0);
    EXPECT_NE(testing::slurp(path("n.velkaro")).find("\"pixel_size_um\": false}"), std::string::npos);
    EXPECT_EQ(bar_of({"--figure", path("n.velkaro")}), 61);
}

TEST_F(CalibratedRender, BarLongerThanItsImageIsAnError) {
    const Result r = render({"--scale-bar-panel", "B", "--scale-bar-label", "0.2 mm"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("panel B"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1600"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1200"), std::string::npos) << r.err;
    EXPECT_FALSE(testing::fs::exists(path("f.png")));
}

TEST_F(CalibratedRender, DpiIsRecordedAndBadValuesAreRefused) {
    for (const auto& [dpi, expected] : std::vector<std::pair<std::string, long>>{
             {"600", 600}, {"abc", 300}, {"0", 300}}) {
        SCOPED_TRACE(dpi);
        ASSERT_EQ(render({"--dpi", dpi}).status, 0);
        const auto f = testing::read_bytes(path("f.png"));
        EXPECT_EQ(testing::png_dpi(f), expected);
    }
    for (const char* bad : {"B", "=1um", "C=1um", "A=0", "A=-1um", "A=5px", "A=2m"}) {
        SCOPED_TRACE(bad);
        const Result r = render({"--pixel-size", bad});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("--pixel-size"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace velkaro
