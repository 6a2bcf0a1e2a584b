// velkaro-render with figure files: --save-figure writes what the options and panels describe,
// --figure renders a saved figure with its images, crops and dragged bar.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/render_process.h"
#include "figure/file_readers.h"
#include "velkaro/figure/compositor.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/files/figure_document.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;

using testing::Result;
using testing::slurp;
using RenderFigure = testing::RenderProcessTest;

// A dark, noisy picture with a few bright spots, like a fluorescence image.
RgbImage micrograph(int w, int h, unsigned seed) {
    RgbImage img(w, h);
    unsigned s = seed;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1103515245u + 12345u;
            const int noise = static_cast<int>((s >> 16) & 15);
            const int spot = ((x - w / 3) * (x - w / 3) + (y - h / 2) * (y - h / 2)) < 60 ? 200 : 0;
            img.set_pixel(x, y, Rgb{static_cast<std::uint8_t>(noise), static_cast<std::uint8_t>(noise + spot / 2 + 5),
                                    static_cast<std::uint8_t>(std::min(255, noise + spot))});
        }
    return img;
}

RgbImage png_at(const std::string& p) { return testing::decode_png_strict(testing::read_bytes(p)); }

class RenderFigureFiles : public RenderFigure {
protected:
    void SetUp() override {
        RenderFigure::SetUp();
        fs::create_directories(path("work/imgs"));
        a = micrograph(120, 90, 1);
        c = micrograph(64, 100, 2);
        write_figure_file(a, path("work/imgs/a.png"));
        write_figure_file(c, path("work/imgs/c.png"));
    }
    // The options and panels of the figure the tests save.
    std::vector<std::string> figure_args() const {
        return {"--cols",        "3",           "--rows",          "1",
                "--scale-bar",   "--scale-bar-panel", "C",       "--scale-bar-pos",
                "0.25,0.6",      "--background", "#203040",       "--label-corner",
                "Bottom-left",   path("work/imgs/a.png@10,5,80,60"), "-",
                path("work/imgs/c.png")};
    }
    RgbImage a, c;
};

TEST_F(RenderFigureFiles, SavedFigureRendersLikeTheOptionsDid) {
    std::vector<std::string> save = {"--save-figure", path("work/fig.velkaro")};
    for (const auto& s : figure_args()) save.push_back(s);
    const Result saved = run(save);
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.out, path("work/fig.velkaro") + "\n");
    const std::string text = slurp(path("work/fig.velkaro"));
    EXPECT_NE(text.find("\"path\": \"imgs/a.png\", \"crop\": [10, 5, 80, 60]"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\"scale_bar_pos_frac\": [0.25, 0.6]"), std::string::npos) << text;

    std::vector<std::string> direct = {"-o", path("direct.png")};
    for (const auto& s : figure_args()) direct.push_back(s);
    ASSERT_EQ(run(direct).status, 0);

    // The folder moves; the figure still finds its images.
    fs::rename(path("work"), path("moved"));
    const Result r = run({"--figure", path("moved/fig.velkaro"), "-o", path("from_file.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The only word on the error stream: C's "10 µm" bar has no pixel size behind it.
    EXPECT_EQ(r.err, "velkaro-render: warning: Panel C has no pixel size: its scale bar length is a guess. "
                     "Give it one with --pixel-size C=...\n");
    EXPECT_TRUE(png_at(path("from_file.png")) == png_at(path("direct.png")));

    FigureRequest want;
    want.cols = 3;
    want.rows = 1;
    want.scale_bar_shown = true;
    want.scale_bar_panel = "C";
    want.scale_bar_pos_frac = std::make_pair(0.25, 0.6);
    want.background_color = "#203040";
    want.label_corner = "bl";
    want.contents = {crop_with_black(a, 10, 5, 80, 60), std::nullopt, c};
    EXPECT_TRUE(png_at(path("from_file.png")) == _compose_figure(std::move(want)));
}

TEST_F(RenderFigureFiles, OptionsBesideTheFigureOverrideIt) {
    std::vector<std::string> save = {"--save-figure", path("work/fig.velkaro"), "-o", path("first.png")};
    for (const auto& s : figure_args()) save.push_back(s);
    const Result saved = run(save);
    ASSERT_EQ(saved.status, 0) << saved.err;
    // With -o the figure is rendered as well.
    EXPECT_EQ(saved.out, path("work/fig.velkaro") + "\n" + path("first.png") + "\n");

    struct Case {
        std::vector<std::string> extra;
        FigureRequest want;
    };
    FigureRequest base;
    base.cols = 3;
    base.rows = 1;
    base.scale_bar_shown = true;
    base.scale_bar_panel = "C";
    base.scale_bar_pos_frac = std::make_pair(0.25, 0.6);
    base.background_color = "#203040";
    base.label_corner = "bl";
    base.contents = {crop_with_black(a, 10, 5, 80, 60), std::nullopt, c};

    std::vector<Case> cases;
    {
        FigureRequest r = base;
        r.scale_bar_shown = false;
        r.cols = 2;
        r.rows = 2;
        cases.push_back({{"--no-scale-bar", "--cols", "2", "--rows", "2"}, r});
    }
    {
        FigureRequest r = base;
        r.scale_bar_pos_frac = std::make_pair(1.0, 0.0);
        cases.push_back({{"--scale-bar-pos", "1,0"}, r});
    }
    {
        // Panels on the command line replace the figure's.
        FigureRequest r = base;
        r.contents = {c, a};
        cases.push_back({{path("work/imgs/c.png"), path("work/imgs/a.png")}, r});
    }
    for (std::size_t k = 0; k < cases.size(); ++k) {
        std::vector<std::string> args = {"--figure", path("work/fig.velkaro"), "-o",
                                         path("o" + std::to_string(k) + ".png")};
        args.insert(args.end(), cases[k].extra.begin(), cases[k].extra.end());
        const Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(png_at(path("o" + std::to_string(k) + ".png")) ==
                    _compose_figure(cases[k].want))
            << "case " << k;
    }
}

TEST_F(RenderFigureFiles, PixelSizesGivenOnTheCommandLineAreSaved) {
    std::vector<std::string> save = {"--save-figure", path("work/fig.velkaro"), "-o", path("direct.png"),
                                     "--pixel-size", "C=0.5", "--scale-bar-label", "20 um"};
    for (const auto& s : figure_args()) save.push_back(s);
    const Result saved = run(save);
    ASSERT_EQ(saved.status, 0) << saved.err;
    const std::string text = slurp(path("work/fig.velkaro"));
    EXPECT_NE(text.find("\"path\": \"imgs/c.png\", \"crop\": null, \"pixel_size_um\": 0.5}"), std::string::npos)
        << text;

    // The figure alone draws the same 40 px bar.
    const Result r = run({"--figure", path("work/fig.velkaro"), "-o", path("from_file.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(png_at(path("from_file.png")) == png_at(path("direct.png")));

    // Saved again without the calibration, the size is gone; a new --pixel-size replaces it.
    ASSERT_EQ(run({"--figure", path("work/fig.velkaro"), "--no-calibration", "--save-figure",
                   path("work/plain.velkaro")}).status, 0);
    EXPECT_NE(slurp(path("work/plain.velkaro")).find("\"crop\": null, \"pixel_size_um\": null}"),
              std::string::npos);
    ASSERT_EQ(run({"--figure", path("work/fig.velkaro"), "--pixel-size", "C=250nm", "--save-figure",
                   path("work/finer.velkaro")}).status, 0);
    EXPECT_NE(slurp(path("work/finer.velkaro")).find("\"pixel_size_um\": 0.25}"), std::string::npos);
}

TEST_F(RenderFigureFiles, BrokenFiguresAndMissingImagesAreReported) {
    // The first missing image in panel order is named, and nothing is written.
    write("gone.velkaro", R"({"version": 1, "panels": [{"path": "x.png"}, null, {"path": "/no/y.png"}]})");
    const Result gone = run({"--figure", path("gone.velkaro"), "-o", path("gone.png")});
    EXPECT_EQ(gone.status, 1);
    EXPECT_EQ(gone.err.rfind("Could not open image:\n", 0), 0u) << gone.err;
    EXPECT_NE(gone.err.find(path("x.png")), std::string::npos) << gone.err;
    EXPECT_FALSE(fs::exists(path("gone.png")));

    // A newer or hand-edited file: each problem on standard error, the rest rendered.
    write("newer.velkaro", R"({"version": 2, "cols": 1, "rows": 1,
        "panels": [{"path": "work/imgs/a.png", "crop": "all", "pixel_size_um": 0.2}]})");
    const Result newer = run({"--figure", path("newer.velkaro"), "-o", path("newer.png")});
    ASSERT_EQ(newer.status, 0) << newer.err;
    EXPECT_NE(newer.err.find("newer version of Velkaro (format 2)"), std::string::npos) << newer.err;
    EXPECT_NE(newer.err.find("Panel A: \u201ccrop\u201d"), std::string::npos) << newer.err;
    FigureRequest one;
    one.cols = 1;
    one.rows = 1;
    one.contents = {a};
    EXPECT_TRUE(png_at(path("newer.png")) == _compose_figure(std::move(one)));

    for (const char* bytes : {"[1]", "{\"version\": 1,", ""}) {
        write("bad.velkaro", bytes);
        const Result r = run({"--figure", path("bad.velkaro"), "-o", path("bad.png")});
        EXPECT_EQ(r.status, 1) << bytes;
        EXPECT_EQ(r.err.rfind("Could not read the figure from that file.\n", 0), 0u) << r.err;
    }
    EXPECT_EQ(run({"--figure", path("missing.velkaro"), "-o", path("bad.png")}).status, 1);

    // Usage errors.
    EXPECT_EQ(run({"--figure", path("newer.velkaro"), "--layout", path("l.json"), "-o", path("u.png")}).status, 2);
    EXPECT_EQ(run({"--save-figure", ""}).status, 2);
    EXPECT_EQ(run({"--figure", path("newer.velkaro")}).status, 2);

    // A figure file that cannot be written: the reason, and no image either.
    write("plain", "x");
    const Result unwritable = run({"--save-figure", path("plain/f.velkaro"), "-o", path("u.png"),
                                   path("work/imgs/a.png")});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.err.rfind("Could not save the figure to that file.\n", 0), 0u) << unwritable.err;
    EXPECT_FALSE(fs::exists(path("u.png")));
}

}  // namespace
}  // namespace velkaro
