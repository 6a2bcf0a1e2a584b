// velkaro-render with microscope data: automatic windows, channel merges, planes and the
// display options, through --save-figure and --figure.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cli/render_process.h"
#include "figure/file_readers.h"
#include "support/stack_tiff.h"
#include "velkaro/figure/compositor.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/figure/figure_plan.h"
#include "velkaro/image/panel_source.h"

namespace velkaro {
namespace {

using testing::Result;
using testing::Samples;
using testing::StackTiff;
using RenderDisplay = testing::RenderProcessTest;

RgbImage png_at(const std::string& p) { return testing::decode_png_strict(testing::read_bytes(p)); }

// The box of the one panel of a 1 x 1 figure without letters, for a picture of w x h.
RectL panel_box(int w, int h) {
    FigureRequest r;
    r.cols = r.rows = 1;
    r.labels_shown = false;
    return plan_figure(r, {SizeI{w, h}}, font_text_measurer()).panels[0].box;
}

// The picture inside a panel's box, without the boundary lines over its edges.
RgbImage inside(const RgbImage& figure, const RectL& box) {
    return crop_with_black(figure, static_cast<int>(box.x) + 2, static_cast<int>(box.y) + 2,
                           static_cast<int>(box.w) - 4, static_cast<int>(box.h) - 4);
}
RgbImage inside_picture(const RgbImage& picture) {
    return crop_with_black(picture, 2, 2, picture.width() - 4, picture.height() - 4);
}

class RenderData : public RenderDisplay {
protected:
    std::string stack(const std::string& name, const StackTiff& t) {
        testing::write_file(path(name), testing::write_stack_tiff(t));
        return path(name);
    }
    // Renders alone, then saved and rendered from the figure file: both must agree.
    RgbImage render_both_ways(std::vector<std::string> args) {
        std::vector<std::string> direct = {"--cols", "1", "--rows", "1", "--no-labels", "-o", path("direct.png")};
        direct.insert(direct.end(), args.begin(), args.end());
        const Result a = run(direct);
        EXPECT_EQ(a.status, 0) << a.err;
        std::vector<std::string> save = {"--cols", "1", "--rows", "1", "--no-labels", "--save-figure", path("fig.velkaro")};
        save.insert(save.end(), args.begin(), args.end());
        const Result b = run(save);
        EXPECT_EQ(b.status, 0) << b.err;
        const Result c = run({"--figure", path("fig.velkaro"), "-o", path("from_figure.png")});
        EXPECT_EQ(c.status, 0) << c.err;
        EXPECT_EQ(c.err, "");
        const RgbImage direct_png = png_at(path("direct.png"));
        EXPECT_TRUE(direct_png == png_at(path("from_figure.png")));
        return direct_png;
    }
};

TEST_F(RenderData, TwelveBitCameraPictureIsVisible) {
    const int w = 480, h = 400;
    StackTiff t;
    t.pages.push_back(testing::page_of_values(w, h, Samples::u16, testing::nuclei_values(w, h, 21)));
    const std::string cam = stack("camera.tif", t);
    const RgbImage figure = render_both_ways({cam});

    const ImageInfo info = read_image_info(cam);
    const PlaneSet planes = read_planes(cam, info, 0, 0);
    const DisplayWindow window = *default_display_of(info, planes).channels[0].window;
    std::uint64_t saturated = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double v = planes.channels[0].value(x, y);
            if (v <= window.start || v >= window.end) ++saturated;
        }
    EXPECT_NEAR(static_cast<double>(saturated) / (w * h), 0.0035, 0.0005);
    EXPECT_TRUE(inside(figure, panel_box(w, h)) == inside_picture(load_panel_picture(cam, std::nullopt, std::nullopt)));
}

TEST_F(RenderData, TwoChannelOmeTiffIsAGreenMagentaMerge) {
    const int w = 420, h = 400;
    StackTiff t;
    t.description = testing::ome_description(2, 1, 1, "XYCZT", {16711935, -16711681});
    t.pages.push_back(testing::page_of_values(w, h, Samples::u16, testing::nuclei_values(w, h, 31)));
    t.pages.push_back(testing::page_of_values(w, h, Samples::u16, testing::nuclei_values(w, h, 32, 300, 2500)));
    const std::string ome = stack("two.ome.tif", t);
    const RgbImage panel = inside(render_both_ways({ome}), panel_box(w, h));

    const ImageInfo info = read_image_info(ome);
    const PlaneSet planes = read_planes(ome, info, 0, 0);
    const DisplayWindow w0 = automatic_window(planes.histograms[0]), w1 = automatic_window(planes.histograms[1]);
    for (int y = 0; y < panel.height(); ++y)
        for (int x = 0; x < panel.width(); ++x) {
            const auto g = static_cast<std::uint8_t>(display_level(planes.channels[0].value(x + 2, y + 2), w0, 1, false));
            const auto m = static_cast<std::uint8_t>(display_level(planes.channels[1].value(x + 2, y + 2), w1, 1, false));
            ASSERT_EQ(panel.pixel(x, y), add_colors({0, g, 0}, {m, 0, m})) << x << "," << y;
        }
}

TEST_F(RenderData, HyperstackShowsTheChosenSlice) {
    const int w = 400, h = 400;
    StackTiff t;
    t.description = testing::imagej_description(3, 5, 1);
    for (int page = 0; page < 15; ++page) {
        testing::TiffPageData p = testing::blank_page(w, h, Samples::u16);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p.set(x, y, 0, page * 1000 + x + y);
        t.pages.push_back(p);
    }
    const std::string hyper = stack("hyper.tif", t);
    const RgbImage panel =
        inside(render_both_ways({"--plane", "A=z4", "--display", "A=0,20000", "--display", "A:3=0,20000,2", hyper}),
               panel_box(w, h));
    const auto level = [](double v, double gamma) {
        return static_cast<std::uint8_t>(display_level(v, {0, 20000}, gamma, false));
    };
    for (int y = 0; y < panel.height(); y += 7)
        for (int x = 0; x < panel.width(); x += 5) {
            const double v = x + 2 + y + 2;
            // Slice 4 (from 1) holds pages 9, 10, 11: magenta, green and cyan, added.
            const int m = level(9000 + v, 1), g = level(10000 + v, 1), c = level(11000 + v, 2);
            const auto sum = [](int a, int b) { return static_cast<std::uint8_t>(std::min(255, a + b)); };
            ASSERT_EQ(panel.pixel(x, y), (Rgb{static_cast<std::uint8_t>(m), sum(g, c), sum(m, c)})) << x << "," << y;
        }
    const std::string text = testing::slurp(path("fig.velkaro"));
    EXPECT_NE(text.find("\"display\": {\"z\": 4, \"t\": 1, \"channels\": [{\"active\": true, \"lut\": \"magenta\", "
                        "\"window\": [0.0, 20000.0]"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("]}, \"merge_colors\": \"magenta-green\"}"), std::string::npos) << text;

    // The figure's display, changed by an option: the file's own settings are the base.
    const Result r = run({"--figure", path("fig.velkaro"), "--channels", "A=2:grays", "-o", path("green.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    const RgbImage green = inside(png_at(path("green.png")), panel_box(w, h));
    EXPECT_EQ(green.pixel(10, 10), (Rgb{level(10024, 1), level(10024, 1), level(10024, 1)}));
}

TEST_F(RenderData, OptionsThatDoNotFitThePictureAreUsageErrors) {
    StackTiff t;
    t.description = testing::imagej_description(2, 3, 1);
    for (int page = 0; page < 6; ++page) t.pages.push_back(testing::blank_page(40, 30, Samples::u16));
    const std::string hyper = stack("hyper.tif", t);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--plane", "A=z4", hyper}, "slice z4 of panel A, which has 3"},
        {{"--display", "B=1,2", hyper}, "names panel B, which holds no image"},
        {{"--display", "A:3=1,2", hyper}, "channel 3 of panel A, which has 2 channels"},
        {{"--lut", "A=red", hyper}, "panel A shows 2 channels"},
        {{"--display", "A=9,2", hyper}, "START below END"},
        {{"--lut", "A=mauve", hyper}, "mauve is no colour table"},
    };
    for (const auto& [args, message] : cases) {
        std::vector<std::string> all = {"-o", path("x.png")};
        all.insert(all.end(), args.begin(), args.end());
        const Result r = run(all);
        EXPECT_EQ(r.status, 2) << message;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(path("x.png")));
    }
}

TEST_F(RenderData, EightBitPicturesRenderAsTheyAlwaysDid) {
    // A photograph-like RGB picture and a grey one, through the compositor as the window hands
    // them over: decoded as they are.
    RgbImage photo(520, 430);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.set_pixel(x, y, Rgb{static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>((x ^ y) * 3),
                                      static_cast<std::uint8_t>(255 - y / 2)});
    write_figure_file(photo, path("photo.png"));
    StackTiff grey;
    grey.pages.push_back(testing::blank_page(410, 470, Samples::u8));
    for (int y = 0; y < 470; ++y)
        for (int x = 0; x < 410; ++x) grey.pages[0].set(x, y, 0, (x * x + y * 3) % 251);
    stack("grey.tif", grey);
    ASSERT_TRUE(read_image_info(path("grey.tif")).grey);
    const Result r = run({"--cols", "2", "--rows", "1", "-o", path("out.png"), path("photo.png") + "@10,20,400,300",
                          path("grey.tif")});
    ASSERT_EQ(r.status, 0) << r.err;
    FigureRequest request;
    request.cols = 2;
    request.rows = 1;
    request.contents = {crop_with_black(decode_image(path("photo.png")), 10, 20, 400, 300), decode_image(path("grey.tif"))};
    EXPECT_TRUE(png_at(path("out.png")) == _compose_figure(request));
}

// Float pictures are decoded whole (their samples) before their rows are mapped and written,
// and so is 16-bit data projected over its slices: a figure of them that cannot fit in the
// memory the program may use is refused before any is decoded, naming the pictures, however
// small their files.
TEST_F(RenderData, DataTooLargeForMemoryIsRefusedBeforeItIsDecoded) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory does not fit an address-space limit";
#endif
    const struct Case {
        const char* name;
        Samples type;
        int slices;
        std::vector<std::string> flags;
    } cases[] = {
        {"float.tif", Samples::f32, 1, {}},
        {"stack.tif", Samples::u16, 2, {"--project", "A=max", "--project", "B=max", "--project", "C=max"}},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        SCOPED_TRACE(name);
        testing::write_file(path(name), testing::blank_packbits_tiff(16384, 16384, c.type, c.slices));
        // Three such panels hold 3 GB and more at once; the program may use 4 GB in all, half
        // of it for the figure.
        std::vector<std::string> args = {"--cols", "3", "--rows", "1", "-o", path("figure.png")};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.insert(args.end(), {path(name), path(name), path(name)});
        const Result r = run(args, RLIM_INFINITY, rlim_t{4000000000});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("too large for this computer's memory"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Row 1 of the grid holds the largest pictures; the largest is panel C (" + path(name) +
                             "), 16384 \u00d7 16384 pixels."),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(files(), std::vector<std::string>{name});
        std::filesystem::remove(path(name));
    }
}

}  // namespace
}  // namespace velkaro
