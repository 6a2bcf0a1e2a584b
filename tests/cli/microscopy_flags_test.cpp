// velkaro-render's projections, pictures of files that hold several, linked displays, the
// automatic window of a crop and slide-sized pictures, each rendered directly and again from the
// figure file it saved.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "cli/render_process.h"
#include "figure/file_readers.h"
#include "support/stack_tiff.h"
#include "support/tiled_tiff.h"
#include "velkaro/figure/compositor.h"
#include "velkaro/figure/figure_plan.h"
#include "velkaro/image/panel_source.h"

namespace velkaro {
namespace {

using testing::Result;
using testing::Samples;
using testing::StackTiff;

RgbImage png_at(const std::string& p) { return testing::decode_png_strict(testing::read_bytes(p)); }

// The picture inside panel i's box of a figure without letters, without the lines on its edges.
RgbImage panel_of(const RgbImage& figure, const FigurePlan& plan, std::size_t i) {
    const RectL& b = plan.panels[i].box;
    return crop_with_black(figure, static_cast<int>(b.x) + 2, static_cast<int>(b.y) + 2, static_cast<int>(b.w) - 4,
                           static_cast<int>(b.h) - 4);
}
RgbImage inside_picture(const RgbImage& picture) {
    return crop_with_black(picture, 2, 2, picture.width() - 4, picture.height() - 4);
}

FigurePlan natural_plan(int cols, int rows, const std::vector<std::optional<SizeI>>& sizes) {
    FigureRequest r;
    r.cols = cols;
    r.rows = rows;
    r.labels_shown = false;
    return plan_figure(r, sizes, font_text_measurer());
}

class MicroscopyFlags : public testing::RenderProcessTest {
protected:
    std::string stack(const std::string& name, const StackTiff& t) {
        testing::write_file(path(name), testing::write_stack_tiff(t));
        return path(name);
    }
    // Renders, then saves the figure and renders it from the file: both must agree.
    RgbImage render_both_ways(const std::vector<std::string>& grid, const std::vector<std::string>& args,
                              std::string* err = nullptr) {
        std::vector<std::string> direct = grid;
        direct.insert(direct.end(), {"--no-labels", "-o", path("direct.png")});
        direct.insert(direct.end(), args.begin(), args.end());
        const Result a = run(direct);
        EXPECT_EQ(a.status, 0) << a.err;
        if (err) *err = a.err;
        std::vector<std::string> save = grid;
        save.insert(save.end(), {"--no-labels", "--save-figure", path("fig.velkaro")});
        save.insert(save.end(), args.begin(), args.end());
        const Result b = run(save);
        EXPECT_EQ(b.status, 0) << b.err;
        const Result c = run({"--figure", path("fig.velkaro"), "-o", path("from_figure.png")});
        EXPECT_EQ(c.status, 0) << c.err;
        const RgbImage direct_png = png_at(path("direct.png"));
        EXPECT_TRUE(direct_png == png_at(path("from_figure.png")));
        return direct_png;
    }
};

// 3 channels, 5 slices, 2 frames, in ImageJ's page order; every page different.
StackTiff hyperstack(int w, int h) {
    StackTiff t;
    t.description = testing::imagej_description(3, 5, 2);
    for (int page = 0; page < 30; ++page) {
        t.pages.push_back(testing::page_of_values(w, h, Samples::u16, testing::nuclei_values(w, h, 40 + static_cast<unsigned>(page))));
    }
    return t;
}

TEST_F(MicroscopyFlags, ProjectShowsTheProjectionOfTheSlicesAsked) {
    const int w = 400, h = 400;
    const std::string hyper = stack("hyper.tif", hyperstack(w, h));
    const RgbImage figure = render_both_ways({"--cols", "1", "--rows", "1"}, {"--plane", "A=t2", "--project", "A=max:2-4", hyper});
    const ImageInfo info = read_image_info(hyper);
    const Projection p{ProjectionMethod::max, 1, 3};
    const PlaneSet planes = read_projection(hyper, info, p, 1);
    DisplaySettings d = default_display_of(info, planes);
    EXPECT_EQ(d.projection, p);
    EXPECT_TRUE(panel_of(figure, natural_plan(1, 1, {SizeI{w, h}}), 0) == inside_picture(map_planes(planes.channels, d)));
    const std::string text = testing::slurp(path("fig.velkaro"));
    EXPECT_NE(text.find("\"projection\": {\"method\": \"max\", \"slices\": [2, 4]}"), std::string::npos) << text;

    // Every slice by default; what does not fit the stack is a usage error.
    const Result all = run({"--no-labels", "--cols", "1", "--rows", "1", "--project", "A=mean", "--save-figure", path("all.velkaro"), hyper});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_NE(testing::slurp(path("all.velkaro")).find("\"method\": \"mean\", \"slices\": [1, 5]"), std::string::npos);
    StackTiff flat;
    flat.pages.push_back(testing::blank_page(40, 30, Samples::u16));
    const std::string one = stack("one.tif", flat);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--project", "A=median", hyper}, "--project needs max, mean, min or sum"},
        {{"--project", "A=max:4-2", hyper}, "the first slice at or below the last"},
        {{"--project", "A=max:3-9", hyper}, "names slice 9 of panel A, which has 5"},
        {{"--project", "A=sum", one}, "panel A has one slice"},
        {{"--project", "B=max", hyper}, "names panel B, which holds no image"},
    };
    for (const auto& [args, message] : cases) {
        std::vector<std::string> line = {"-o", path("x.png")};
        line.insert(line.end(), args.begin(), args.end());
        const Result r = run(line);
        EXPECT_EQ(r.status, 2) << message;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
}

TEST_F(MicroscopyFlags, SeriesShowsTheSecondPositionOfAnOmeTiff) {
    StackTiff t;
    t.description =
        R"(<?xml version="1.0"?><OME xmlns="http://www.openmicroscopy.org/Schemas/OME/2016-06">)"
        R"(<Image ID="Image:0" Name="Position 1"><Pixels DimensionOrder="XYCZT" Type="uint16" SizeX="400" SizeY="400" SizeC="1" SizeZ="1" SizeT="1">)"
        R"(<Channel Name="GFP"/><TiffData IFD="0"/></Pixels></Image>)"
        R"(<Image ID="Image:1" Name="Position 2"><Pixels DimensionOrder="XYCZT" Type="uint16" SizeX="440" SizeY="420" SizeC="1" SizeZ="1" SizeT="1">)"
        R"(<Channel Name="GFP"/><TiffData IFD="1"/></Pixels></Image></OME>)";
    t.pages.push_back(testing::page_of_values(400, 400, Samples::u16, testing::nuclei_values(400, 400, 3)));
    t.pages.push_back(testing::page_of_values(440, 420, Samples::u16, testing::nuclei_values(440, 420, 4, 500, 2000)));
    const std::string plate = stack("plate.ome.tif", t);
    const RgbImage figure = render_both_ways({"--cols", "1", "--rows", "1"}, {"--series", "A=2", plate});
    PanelView second;
    second.series = 1;
    EXPECT_TRUE(panel_of(figure, natural_plan(1, 1, {SizeI{440, 420}}), 0) == inside_picture(load_panel_picture(plate, second)));
    EXPECT_NE(testing::slurp(path("fig.velkaro")).find("\"series\": 2"), std::string::npos);

    const Result none = run({"-o", path("x.png"), "--series", "A=3", plate});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("holds 2 pictures; there is no picture 3"), std::string::npos) << none.err;
    const Result bad = run({"-o", path("x.png"), "--series", "A=0", plate});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--series needs a panel letter and a picture from 1"), std::string::npos) << bad.err;
}

// A 16-bit picture of one channel named "GFP", its brightness its own.
StackTiff gfp(int w, int h, unsigned seed, double peak) {
    StackTiff t;
    t.description = R"(<?xml version="1.0"?><OME xmlns="http://www.openmicroscopy.org/Schemas/OME/2016-06"><Image><Pixels )"
                    R"(DimensionOrder="XYCZT" Type="uint16" SizeC="1" SizeZ="1" SizeT="1"><Channel Name="GFP"/></Pixels></Image></OME>)";
    t.pages.push_back(testing::page_of_values(w, h, Samples::u16, testing::nuclei_values(w, h, seed, 200, peak)));
    return t;
}

TEST_F(MicroscopyFlags, LinkedPanelsShareOneWindowFromTheirPooledPixels) {
    const std::string a = stack("control.tif", gfp(400, 400, 1, 1200));
    const std::string b = stack("treated.tif", gfp(400, 400, 2, 3600));
    const std::string c = stack("rescue.tif", gfp(400, 400, 3, 2400));
    // Unlinked, each has its own automatic window: the check says so.
    const Result apart = run({"--cols", "3", "--rows", "1", "-o", path("apart.png"), a, b, c});
    ASSERT_EQ(apart.status, 0) << apart.err;
    EXPECT_NE(apart.err.find("velkaro-render: warning: Panels A and B show the same channel \u201cGFP\u201d under different windows."),
              std::string::npos)
        << apart.err;

    std::string err;
    const RgbImage figure = render_both_ways({"--cols", "3", "--rows", "1"}, {"--link-display", "A,B,C", a, b, c}, &err);
    EXPECT_EQ(err.find("different windows"), std::string::npos) << err;
    std::vector<Histogram> pooled;
    for (const std::string& f : {a, b, c}) pooled.push_back(read_planes(f, read_image_info(f), 0, 0).histograms[0]);
    const DisplayWindow window = automatic_window(combined_histogram(pooled));
    const FigurePlan plan = natural_plan(3, 1, {SizeI{400, 400}, SizeI{400, 400}, SizeI{400, 400}});
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string file = i == 0 ? a : i == 1 ? b : c;
        const PanelSource s = load_panel_source(file);
        DisplaySettings d = default_display_of(s);
        d.channels[0].window = window;
        EXPECT_TRUE(panel_of(figure, plan, i) == inside_picture(display_region(s, d, 0, 0, 400, 400))) << i;
    }
    const std::string text = testing::slurp(path("fig.velkaro"));
    EXPECT_NE(text.find("\"display_links\": [[\"A\", \"B\", \"C\"]]"), std::string::npos) << text;

    const Result bad = run({"-o", path("x.png"), "--link-display", "A", a});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("two or more different panel letters"), std::string::npos) << bad.err;
    const Result empty = run({"-o", path("x.png"), "--link-display", "A,B", a, "-"});
    EXPECT_EQ(empty.status, 2);
    EXPECT_NE(empty.err.find("names panel B, which holds no image"), std::string::npos) << empty.err;
}

TEST_F(MicroscopyFlags, ACropOfDataCountsItsOwnWindowAndOldFiguresKeepTheirs) {
    const int w = 800, h = 400;
    std::vector<double> v(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v[static_cast<std::size_t>(y * w + x)] = x < 400 ? 150 + (x * 13 + y * 7) % 300 : 3000 + (x + 3 * y) % 1000;
    StackTiff t;
    t.pages.push_back(testing::page_of_values(w, h, Samples::u16, v));
    const std::string halves = stack("halves.tif", t);
    const std::array<int, 4> crop{0, 0, 400, 400};
    const RgbImage figure = render_both_ways({"--cols", "1", "--rows", "1"}, {halves + "@0,0,400,400"});
    const PanelView cropped{0, crop, std::nullopt, true};
    const RgbImage own = load_panel_picture(halves, cropped);
    EXPECT_TRUE(panel_of(figure, natural_plan(1, 1, {SizeI{400, 400}}), 0) == inside_picture(own));
    EXPECT_NE(testing::slurp(path("fig.velkaro")).find("\"crop\": [0, 0, 400, 400], \"pixel_size_um\": null, \"auto_window\": \"crop\"}"),
              std::string::npos);

    // A figure file written before the rule: the window of the whole plane, as it always had.
    write("old.velkaro", "{\"version\": 1, \"cols\": 1, \"rows\": 1, \"labels_visible\": false, \"panels\": [{\"path\": \"halves.tif\", "
                         "\"crop\": [0, 0, 400, 400], \"pixel_size_um\": null}], \"scale_bar_pos_frac\": null}");
    const Result old = run({"--figure", path("old.velkaro"), "-o", path("old.png")});
    ASSERT_EQ(old.status, 0) << old.err;
    const RgbImage before = load_panel_picture(halves, PanelView{0, crop, std::nullopt, false});
    EXPECT_FALSE(before == own);
    EXPECT_TRUE(panel_of(png_at(path("old.png")), natural_plan(1, 1, {SizeI{400, 400}}), 0) == inside_picture(before));
}

Rgb block_colour(long long x, long long y) {
    const auto c = testing::block_rgb(x, y);
    return {c[0], c[1], c[2]};
}

TEST_F(MicroscopyFlags, ACropOfAGigapixelPyramidExportsAtPrintSizeWithAnExactBar) {
    // 48000 x 36000 (1.7 gigapixels) at 0.25 um per pixel, levels of a quarter and a sixteenth.
    const std::string slide = path("slide.tif");
    {
        testing::TiledTiffWriter w(slide, true);
        testing::TiledPage full = testing::block_level(48000, 36000, 1);
        full.pixels_per_cm = 1e4 / 0.25;
        full.subifds = {testing::block_level(12000, 9000, 4), testing::block_level(3000, 2250, 16)};
        w.add(full);
        w.close();
    }
    const std::vector<std::string> args = {"--cols", "2", "--rows", "2", "--width", "183mm", "--dpi", "300", "--no-labels",
                                           "--scale-bar", "--scale-bar-panel", "B", "--scale-bar-label", "500 \u00b5m",
                                           "--label-color", "#ff0000", slide + "@20000,10000,8000,6000",
                                           slide + "@1024,2048,3000,3000", "-", slide};
    std::vector<std::string> direct = args;
    direct.insert(direct.end(), {"-o", path("print.png"), "--save-figure", path("print.velkaro")});
    const Result r = run(direct);
    ASSERT_EQ(r.status, 0) << r.err;
    const Result again = run({"--figure", path("print.velkaro"), "-o", path("again.png")});
    ASSERT_EQ(again.status, 0) << again.err;
    const RgbImage figure = png_at(path("print.png"));
    EXPECT_TRUE(figure == png_at(path("again.png")));

    // The plan of those sizes: each crop resampled once into its cell, from its level.
    FigureRequest request;
    request.cols = request.rows = 2;
    request.labels_shown = false;
    request.print.width_mm = 183.0;
    request.dpi = 300;
    const FigurePlan plan = plan_figure(request, {SizeI{8000, 6000}, SizeI{3000, 3000}, std::nullopt, SizeI{48000, 36000}},
                                        font_text_measurer());
    ASSERT_EQ(figure.width(), plan.width);
    // Panel A's middle has its block's colour (a block is 1024 px across, many pixels here).
    const RectL& a = plan.panels[0].box;
    const double scale = 8000.0 / static_cast<double>(a.w);
    const long long sx = 20000 + static_cast<long long>((a.w / 3 + 0.5) * scale);
    const long long sy = 10000 + static_cast<long long>((a.h / 3 + 0.5) * scale);
    EXPECT_EQ(figure.pixel(static_cast<int>(a.x + a.w / 3), static_cast<int>(a.y + a.h / 3)), block_colour(sx, sy));

    // The bar on B: 500 um are 2000 source pixels of its 3000, exactly that share of its box.
    const RectL& b = plan.panels[1].box;
    const long long expected = std::lround(2000.0 * static_cast<double>(b.w) / 3000.0);
    int best = 0;
    for (int y = static_cast<int>(b.y); y < static_cast<int>(b.y + b.h); ++y) {
        int run = 0;
        for (int x = static_cast<int>(b.x); x < static_cast<int>(b.x + b.w); ++x) {
            const Rgb p = figure.pixel(x, y);
            run = p == Rgb{255, 0, 0} ? run + 1 : 0;
            best = std::max(best, run);
        }
    }
    EXPECT_EQ(best, expected);
}

}  // namespace
}  // namespace velkaro
