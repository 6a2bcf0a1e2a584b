// velkaro-render with marks: shapes, insets, colour bars and enlargement without smoothing, given
// by flags and through --save-figure and --figure.
#include <gtest/gtest.h>

#include <cmath>

#include "cli/render_process.h"
#include "figure/file_readers.h"
#include "support/stack_tiff.h"
#include "velkaro/cli/mark_options.h"
#include "velkaro/cli/option_table.h"
#include "velkaro/figure/compositor.h"
#include "velkaro/figure/export_file.h"

namespace velkaro {
namespace {

using testing::Result;
using testing::Samples;
using testing::StackTiff;

RgbImage png_at(const std::string& p) { return testing::decode_png_strict(testing::read_bytes(p)); }

RgbImage noise(int w, int h, unsigned seed) {
    RgbImage img(w, h);
    unsigned s = seed;
    for (std::size_t i = 0; i < img.byte_size(); ++i) {
        s = s * 1103515245u + 12345u;
        img.data()[i] = static_cast<std::uint8_t>(s >> 16);
    }
    return img;
}

bool same_region(const RgbImage& a, const RgbImage& b, int x, int y, int w, int h) {
    for (int r = y; r < y + h; ++r)
        if (!std::equal(a.row(r) + 3 * x, a.row(r) + 3 * (x + w), b.row(r) + 3 * x)) return false;
    return true;
}

TEST(MarkOptions, ReadTheirTextOrSayWhy) {
    const MarkOption arrow = parse_mark_option("--arrow", "A=10,20,30.5,40,#ff0000,2pt");
    EXPECT_EQ(arrow.panel, "A");
    EXPECT_EQ(arrow.mark.kind, MarkKind::arrow);
    EXPECT_EQ(arrow.mark.x2, 30.5);
    EXPECT_EQ(arrow.mark.color, (Rgb{255, 0, 0}));
    EXPECT_EQ(arrow.mark.width, (MarkWidth{2, MarkWidth::Unit::pt}));
    const MarkOption rect = parse_mark_option("--rect", "B=10,20,30,40,3");
    EXPECT_EQ(rect.mark.x2, 40);
    EXPECT_EQ(rect.mark.y2, 60);
    EXPECT_EQ(rect.mark.width, (MarkWidth{3, MarkWidth::Unit::px}));
    EXPECT_FALSE(rect.mark.color.has_value());
    const MarkOption inset = parse_mark_option("--inset", "B=A@5,6,70,80");
    EXPECT_EQ(inset.source, "A");
    EXPECT_EQ(inset.region, (CropRect{5, 6, 70, 80}));
    EXPECT_EQ(parse_mark_option("--colour-bar", "C=bottom").side, ColourBarSide::bottom);
    EXPECT_EQ(parse_mark_option("--colour-bar", "C").side, ColourBarSide::right);
    EXPECT_EQ(parse_mark_option("--nearest", "D").kind, MarkOptionKind::nearest);

    struct Bad {
        const char* flag;
        const char* value;
    };
    for (const Bad& b : {Bad{"--arrow", "A=1,2,3"}, Bad{"--arrow", "1,2,3,4"}, Bad{"--line", "A=1,2,3,x"},
                         Bad{"--rect", "A=1,2,0,4"}, Bad{"--ellipse", "A=1,2,3,4,#ff00"}, Bad{"--arrow", "A=1,2,3,4,2,3"},
                         Bad{"--arrow", "A=1,2,3,4,#ff0000,#00ff00"}, Bad{"--inset", "B=A@1,2,3"},
                         Bad{"--inset", "B=@1,2,3,4"}, Bad{"--inset", "B=\v@0,3,3,2"}, Bad{"--inset", "B=A@1,2,0,4"},
                         Bad{"--colour-bar", "C=top"}, Bad{"--nearest", ""}}) {
        EXPECT_THROW(parse_mark_option(b.flag, b.value), UsageError) << b.flag << " " << b.value;
    }
}

using RenderMarks = testing::RenderProcessTest;

TEST_F(RenderMarks, AnInsetIsTheSameCropGivenAsAPanelAndItsSourceShowsTheBox) {
    write_figure_file(noise(300, 240, 7), path("a.png"));
    const std::string a = path("a.png");
    const Result inset = run({"--cols", "2", "--rows", "1", "--no-labels", "--inset", "B=A@40,50,100,80", "-o",
                              path("inset.png"), a, "-"});
    ASSERT_EQ(inset.status, 0) << inset.err;
    const Result cropped =
        run({"--cols", "2", "--rows", "1", "--no-labels", "-o", path("crop.png"), a, a + "@40,50,100,80"});
    ASSERT_EQ(cropped.status, 0) << cropped.err;
    const RgbImage with_inset = png_at(path("inset.png"));
    const RgbImage with_crop = png_at(path("crop.png"));
    ASSERT_EQ(with_inset.width(), with_crop.width());
    // B's cell is byte for byte the crop's; A differs where the box is, and only there: the
    // region (40, 50, 100, 80) of a 300 x 240 picture in a 400 cell is enlarged 4/3 at (0, 40).
    const int cell = with_inset.width() / 2;
    EXPECT_TRUE(same_region(with_inset, with_crop, cell, 0, cell, with_inset.height()));
    EXPECT_FALSE(same_region(with_inset, with_crop, 0, 0, cell, with_inset.height()));
    const double s = 400.0 / 300;
    const double x0 = 40 * s, y0 = 40 + 50 * s, x1 = 140 * s, y1 = 40 + 130 * s;
    for (int y = 0; y < with_inset.height(); ++y) {
        for (int x = 0; x < cell; ++x) {
            if (with_inset.pixel(x, y) == with_crop.pixel(x, y)) continue;
            // Within the box's stroke (3 px) and its letter above it.
            ASSERT_GE(x, x0 - 3) << x << "," << y;
            ASSERT_LE(x, x1 + 3) << x << "," << y;
            ASSERT_GE(y, y0 - 40) << x << "," << y;
            ASSERT_LE(y, y1 + 3) << x << "," << y;
        }
    }
}

TEST_F(RenderMarks, MarksSurviveSaveAndReopenAndDrawTheSame) {
    write_figure_file(noise(240, 200, 3), path("a.png"));
    write_figure_file(noise(60, 50, 4), path("d.png"));
    StackTiff t;
    std::vector<double> ramp;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 120; ++x) ramp.push_back(x / 119.0);
    t.pages.push_back(testing::page_of_values(120, 100, Samples::f32, ramp));
    testing::write_file(path("c.tif"), testing::write_stack_tiff(t));
    const std::vector<std::string> marks = {
        "--cols", "2", "--rows", "2", "--width", "120mm", "--mark-color", "#00ff00", "--mark-width", "1.5pt",
        "--arrow", "A=20,30,200,150,#ff0000", "--ellipse", "A=100,20,80,60,2", "--inset", "B=A@10,10,60,50",
        "--lut", "C=viridis", "--display", "C=0,1", "--colour-bar", "C=bottom", "--nearest", "D"};
    std::vector<std::string> direct = marks;
    direct.insert(direct.end(), {"-o", path("direct.png"), path("a.png"), "-", path("c.tif"), path("d.png")});
    const Result a = run(direct);
    ASSERT_EQ(a.status, 0) << a.err;
    std::vector<std::string> save = marks;
    save.insert(save.end(), {"--save-figure", path("fig.velkaro"), path("a.png"), "-", path("c.tif"), path("d.png")});
    const Result b = run(save);
    ASSERT_EQ(b.status, 0) << b.err;
    const std::string text = testing::slurp(path("fig.velkaro"));
    for (const char* key : {"\"marks\"", "\"inset\"", "\"colour_bar\"", "\"nearest\"", "\"mark_color\"", "\"mark_width\""}) {
        EXPECT_NE(text.find(key), std::string::npos) << key;
    }
    const Result c = run({"--figure", path("fig.velkaro"), "-o", path("from_figure.png")});
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_TRUE(png_at(path("direct.png")) == png_at(path("from_figure.png")));

    // Without the marks the figure differs: they are drawn.
    const Result plain = run({"--cols", "2", "--rows", "2", "--width", "120mm", "-o", path("plain.png"), path("a.png"),
                              path("a.png") + "@10,10,60,50", path("c.tif"), path("d.png")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_FALSE(png_at(path("plain.png")) == png_at(path("direct.png")));
}

TEST_F(RenderMarks, MarksNamingNoPanelAreUsageErrors) {
    write_figure_file(noise(40, 40, 1), path("a.png"));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--arrow", "E=1,2,3,4"}, {"--inset", "B=B@1,1,5,5"}, {"--inset", "B=C@1,1,5,5"},
          {"--nearest", "Q"}, {"--mark-color", "yellow"}, {"--mark-width", "thick"}}) {
        std::vector<std::string> all = {"--cols", "2", "--rows", "2", "-o", path("x.png")};
        all.insert(all.end(), args.begin(), args.end());
        all.insert(all.end(), {path("a.png"), "-", "-", "-"});
        const Result r = run(all);
        EXPECT_EQ(r.status, 2) << args[0] << " " << args[1] << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(path("x.png")));
    }
}

}  // namespace
}  // namespace velkaro
