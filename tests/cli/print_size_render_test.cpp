// velkaro-render at a print width: the figure's pixels, its recorded DPI and the calibrated bar
// at 183 mm, the same file from a saved layout, the journal warnings and refused values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/render_process.h"
#include "figure/file_readers.h"
#include "support/calibrated_tiff.h"
#include "support/red_runs.h"

namespace velkaro {
namespace {

using testing::Result;
using Render = testing::RenderProcessTest;

using testing::red_runs;
using testing::RedRuns;

class PrintRender : public Render {
protected:
    void SetUp() override {
        Render::SetUp();
        for (const char* name : {"a.tif", "b.tif", "c.tif", "d.tif", "e.tif", "f.tif"}) {
            testing::write_tiff_file(path(name), testing::imagej_tiff(1200, 800, 0.325));
        }
    }
    std::vector<std::string> panels() const {
        return {path("a.tif"), path("b.tif"), path("c.tif"), path("d.tif"), path("e.tif"),
                path("f.tif")};
    }
    Result render(const std::string& out, std::vector<std::string> options) const {
        std::vector<std::string> args = {"-o", path(out)};
        args.insert(args.end(), options.begin(), options.end());
        for (const std::string& p : panels()) args.push_back(p);
        return run(args);
    }
    const std::vector<std::string> figure_options = {
        "--cols", "3", "--rows", "2", "--width", "183mm", "--scale-bar", "--scale-bar-panel", "B",
        "--scale-bar-label", "100 \u00b5m", "--label-color", "#ff0000"};
};

TEST_F(PrintRender, TwoColumnFigureAt300Dpi) {
    const Result r = render("f.png", figure_options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // nothing to warn about
    const auto bytes = testing::read_bytes(path("f.png"));
    const RgbImage img = testing::decode_png_strict(bytes);
    EXPECT_EQ(img.width(), 2160);
    EXPECT_EQ(img.height(), 1440);
    EXPECT_EQ(testing::png_dpi(bytes), 300);
    // 1200 px of 0.325 µm shown 720 px wide: 100 µm is 184.6 px; 2 pt thick is 8 px.
    const RedRuns bar = red_runs(img);
    EXPECT_EQ(bar.longest, 185);
    EXPECT_EQ(bar.rows_at_longest, 8);

    // The same figure from a saved layout, and with the width in centimetres.
    std::vector<std::string> save = figure_options;
    save.insert(save.begin(), {"--save-layout", path("print.json")});
    ASSERT_EQ(run(save).status, 0);
    ASSERT_EQ(render("g.png", {"--layout", path("print.json")}).status, 0);
    EXPECT_EQ(testing::read_bytes(path("g.png")), bytes);
    std::vector<std::string> in_cm = figure_options;
    in_cm[5] = "18.3cm";
    ASSERT_EQ(render("h.png", in_cm).status, 0);
    EXPECT_EQ(testing::read_bytes(path("h.png")), bytes);

    // A TIFF of it records the same resolution.
    ASSERT_EQ(render("f.tif", figure_options).status, 0);
    const testing::TiffFile tif = testing::read_tiff_strict(testing::read_bytes(path("f.tif")));
    EXPECT_EQ(tif.image.width(), 2160);
    ASSERT_EQ(tif.tags.at(282).size(), 1u);  // XResolution: numerator low, denominator high
    const std::uint64_t res = tif.tags.at(282)[0];
    EXPECT_EQ((res & 0xFFFFFFFFu) / (res >> 32), 300u);
}

TEST_F(PrintRender, WarningsAreReportedAndTheFileIsWritten) {
    testing::write_tiff_file(path("small.tif"), testing::imagej_tiff(120, 80, 0.325));
    const Result r = run({"-o", path("w.png"), "--cols", "2", "--rows", "1", "--width", "89mm",
                          "--letter-size", "4pt", path("a.tif"), path("small.tif")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: The panel letters are 4 pt"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("warning: Panel B is enlarged 4.4\u00d7"), std::string::npos) << r.err;
    EXPECT_TRUE(testing::fs::exists(path("w.png")));
}

TEST_F(PrintRender, UnusableSizesAreUsageErrors) {
    for (const auto& [option, value] : std::vector<std::pair<std::string, std::string>>{
             {"--width", "10mm"}, {"--width", "60cm"}, {"--width", "wide"}, {"--width", "183px"},
             {"--letter-size", "0"}, {"--label-size", "6mm"}, {"--bar-thickness", "-2pt"},
             {"--line-width", "101pt"}}) {
        SCOPED_TRACE(option + " " + value);
        const Result r = render("x.png", {option, value});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(option), std::string::npos) << r.err;
        EXPECT_FALSE(testing::fs::exists(path("x.png")));
    }
    // "natural" goes back to the natural size of a layout that had a width.
    ASSERT_EQ(run({"--save-layout", path("p.json"), "--cols", "3", "--rows", "2", "--width",
                   "120mm"}).status, 0);
    ASSERT_EQ(render("n.png", {"--layout", path("p.json")}).status, 0);
    EXPECT_EQ(testing::decode_png_strict(testing::read_bytes(path("n.png"))).width(), 1416);
    ASSERT_EQ(render("n.png", {"--layout", path("p.json"), "--width", "natural"}).status, 0);
    EXPECT_EQ(testing::decode_png_strict(testing::read_bytes(path("n.png"))).width(), 3600);
}

}  // namespace
}  // namespace velkaro
