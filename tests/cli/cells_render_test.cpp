// velkaro-render with shaped cells, gaps, margins and panels over several cells: where each
// picture lands, the same file again from a saved figure, and panels that do not fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/render_process.h"
#include "figure/file_readers.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/image/rgb_image.h"

namespace velkaro {
namespace {

using testing::Result;

class CellsRender : public testing::RenderProcessTest {
protected:
    void SetUp() override {
        RenderProcessTest::SetUp();
        write_figure_file(RgbImage(820, 820, kRed), path("a.png"));
        write_figure_file(RgbImage(400, 300, kGreen), path("b.png"));
        write_figure_file(RgbImage(200, 150, kGreen), path("c.png"));
    }
    RgbImage decoded(const std::string& name) const {
        return testing::decode_png_strict(testing::read_bytes(path(name)));
    }
    static constexpr Rgb kRed{255, 0, 0};
    static constexpr Rgb kGreen{0, 255, 0};
    static constexpr Rgb kBlue{0, 0, 255};
};

TEST_F(CellsRender, APanelOverTwoByTwoCellsBesideTwoSmallerOnes) {
    const std::vector<std::string> options = {"--cols", "3", "--rows", "2", "--span", "A=2x2", "--gap", "20",
                                              "--margin", "10", "--lines", "none", "--no-labels",
                                              "--background", "#0000ff"};
    std::vector<std::string> args = {"-o", path("f.png"), "--save-figure", path("f.velkaro")};
    args.insert(args.end(), options.begin(), options.end());
    for (const char* p : {"a.png", "b.png", "c.png"}) args.push_back(path(p));
    const Result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const RgbImage img = decoded("f.png");
    // Cells of 400 (A's 820 less the gap, halved); A over twice the cell and one gap.
    ASSERT_EQ(img.width(), 10 + 820 + 20 + 400 + 10);
    ASSERT_EQ(img.height(), 10 + 820 + 10);
    struct Probe {
        int x, y;
        Rgb colour;
    };
    const Probe probes[] = {
        {5, 5, kBlue},       {10, 10, kRed},      {829, 829, kRed},     {835, 400, kBlue},
        {850, 60, kGreen},   {1249, 359, kGreen}, {850, 55, kBlue},     {1000, 415, kBlue},
        {850, 480, kGreen},  {850, 475, kBlue},   {1000, 835, kBlue},
    };
    for (const Probe& p : probes) EXPECT_EQ(img.pixel(p.x, p.y), p.colour) << p.x << "," << p.y;

    // The saved figure renders the same file, and another grid's spans come from the file.
    ASSERT_EQ(run({"-o", path("g.png"), "--figure", path("f.velkaro")}).status, 0);
    EXPECT_EQ(testing::read_bytes(path("g.png")), testing::read_bytes(path("f.png")));
    // --span replaces the file's spans: C over both rows on the right, in cells of 820 now.
    const Result again = run({"-o", path("h.png"), "--figure", path("f.velkaro"), "--span", "C=1x2", path("a.png"),
                              path("b.png"), path("c.png"), path("b.png")});
    ASSERT_EQ(again.status, 0) << again.err;
    const RgbImage h = decoded("h.png");
    ASSERT_EQ(h.width(), 10 + 3 * 820 + 2 * 20 + 10);
    ASSERT_EQ(h.height(), 10 + 2 * 820 + 20 + 10);
    EXPECT_EQ(h.pixel(10 + 2 * 840 + 410, 840), kGreen);  // C's picture across the gap between the rows
}

TEST_F(CellsRender, PhotosOfTheCellShapeFillTheirCells) {
    for (const std::string& width : {std::string("natural"), std::string("89mm")}) {
        SCOPED_TRACE(width);
        const Result r = run({"-o", path("p.png"), "--cell-shape", "4:3", "--width", width, "--background",
                              "#0000ff", path("b.png"), path("b.png"), path("c.png"), path("b.png")});
        ASSERT_EQ(r.status, 0) << r.err;
        const RgbImage img = decoded("p.png");
        int background = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) background += img.pixel(x, y) == kBlue;
        EXPECT_EQ(background, 0);
    }
}

TEST_F(CellsRender, MorePanelsThanMergedCellsLeaveIsAUsageError) {
    const Result r = run({"-o", path("x.png"), "--cols", "3", "--rows", "2", "--span", "A=2x2", path("a.png"),
                          path("b.png"), path("c.png"), path("c.png")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("4 panels given for a 3 x 2 grid whose merged cells leave 3 panels"), std::string::npos)
        << r.err;
    EXPECT_FALSE(testing::fs::exists(path("x.png")));
}

}  // namespace
}  // namespace velkaro
