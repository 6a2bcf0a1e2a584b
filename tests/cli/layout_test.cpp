// velkaro-render with layout documents: --layout reads one as the window's "Load layout…" does,
// --save-layout writes what the options describe.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/render_process.h"
#include "figure/file_readers.h"
#include "velkaro/figure/annotation.h"
#include "velkaro/figure/compositor.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/files/settings_document.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;

using testing::Result;
using testing::slurp;
using RenderLayout = testing::RenderProcessTest;

// Red follows x and green follows y, so a shifted, mirrored or scaled panel changes pixels, while
// base fills blue and tells two pictures apart. The casts keep the low 8 bits: in a 90-pixel row,
// x = 86 gives 258, stored as 2.
RgbImage pattern(int w, int h, std::uint8_t base) {
    RgbImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.set_pixel(
                x, y,
                Rgb{static_cast<std::uint8_t>(x * 3), static_cast<std::uint8_t>(y * 2), base});
    return img;
}

// A hand-edited layout: numbers where texts belong, padded and lower-case values.
constexpr const char* kLayout = R"({
  "window_geometry": "1000x700+10+10",
  "cols": "3 columns", "rows": 1,
  "boundary_color": "#0000ff", "boundary_width": 6, "background_color": " #ff0000 ",
  "labels_visible": "off", "label_color": "#00ff00", "label_corner": " Bottom-right ",
  "scale_bar_enabled": "yes", "scale_bar_panel": "C", "scale_bar_length": 80,
  "scale_bar_height": "5", "scale_bar_label": "1 mm", "scale_bar_corner": "Top-left",
  "export_format": "tif", "something_else": [1, 2]
})";

// What kLayout must come out as, spelled in the compositor's terms: "3 columns" is 3, the number 6
// is the text "6", " #ff0000 " loses its blanks, "off" is false and " Bottom-right " is "br".
// Change the two together. The pictures are left out; the test adds them per case.
FigureRequest layout_request() {
    FigureRequest r;
    r.cols = 3;
    r.rows = 1;
    r.boundary_color = "#0000ff";
    r.boundary_width_text = "6";
    r.background_color = "#ff0000";
    r.labels_shown = false;
    r.label_color = "#00ff00";
    r.label_corner = "br";
    r.scale_bar_shown = true;
    r.scale_bar_panel = "C";
    r.scale_bar_length_text = "80";
    r.scale_bar_height_text = "5";
    r.scale_bar_label = "1 mm";
    r.scale_bar_corner = "tl";
    return r;
}

// Runs the program with the layout and compares the decoded PNG with a figure composed in this
// process from a request written by hand. A setting that is lost or read differently shows up as a
// pixel difference, as long as it affects the drawing.
TEST_F(RenderLayout, LayoutGivesEverySettingAndOptionsOverrideIt) {
    const RgbImage a = pattern(90, 60, 10);
    const RgbImage c = pattern(50, 80, 200);
    write_figure_file(a, path("a.png"));
    write_figure_file(c, path("c.png"));
    write("hand.json", kLayout);

    struct Case {
        std::vector<std::string> options;
        FigureRequest want;
    };
    std::vector<Case> cases;
    cases.push_back({{"--layout", path("hand.json")}, layout_request()});
    {
        // Options win wherever they stand; an empty length keeps the layout's.
        FigureRequest r = layout_request();
        // The 2 by 2 grid still holds the three panels passed below, counting the empty one.
        r.cols = 2;
        r.rows = 2;
        r.labels_shown = true;
        r.scale_bar_shown = false;
        r.label_corner = "tl";
        // A blank width, like the empty length on the next line, counts as not given. Both lines
        // restate what layout_request() already set, to show that the layout's 6 and 80 survive.
        r.boundary_width_text = "6";
        r.scale_bar_length_text = "80";
        // "nope" is no colour, and here the layout's red is not kept: an invalid colour gives
        // white, unlike the blank numbers above.
        r.background_color = "#ffffff";
        cases.push_back({{"--cols", "2", "--labels", "--layout", path("hand.json"), "--rows=2",
                          "--no-scale-bar", "--label-corner", "Top-left", "--boundary-width", " ",
                          "--scale-bar-length", "", "--background", "nope"},
                         r});
    }
    for (std::size_t k = 0; k < cases.size(); ++k) {
        std::vector<std::string> args = cases[k].options;
        const std::string out = path("fig" + std::to_string(k) + ".png");
        // "-" leaves panel B empty. It pairs with the emplace_back() without a picture below, so
        // the order of panels here and of contents there must stay the same.
        args.insert(args.end(), {"-o", out, path("a.png"), "-", path("c.png")});
        const Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, out + "\n");
        // A copy, because the pictures are added to it and it is then moved into the compositor.
        FigureRequest want = cases[k].want;
        want.contents.emplace_back(a);
        want.contents.emplace_back();
        want.contents.emplace_back(c);
        const RgbImage expected = _compose_figure(std::move(want));
        EXPECT_TRUE(testing::decode_png_strict(testing::read_bytes(out)) == expected)
            << "case " << k;
    }

    // The layout's export format names the file when the output has no suffix; --format wins.
    const Result tif = run({"--layout", path("hand.json"), "-o", path("fig"), path("a.png")});
    ASSERT_EQ(tif.status, 0) << tif.err;
    EXPECT_EQ(tif.out, path("fig.tif") + "\n");
    const Result jpg =
        run({"--layout", path("hand.json"), "--format", "jpg", "-o", path("fig"), path("a.png")});
    ASSERT_EQ(jpg.status, 0) << jpg.err;
    // The output name is the same as in the run before, so the change from .tif to .jpg can come
    // only from --format.
    EXPECT_EQ(jpg.out, path("fig.jpg") + "\n");
}

// Compares the saved file as text with settings_document_text() of the expected settings, so the
// order and spelling of the document count as well as its values.
TEST_F(RenderLayout, SaveLayoutWritesWhatTheOptionsDescribe) {
    // Options alone: the document the window would save with these fields.
    const Result alone = run({"--save-layout", path("opts.json"), "--cols", "15", "--format", "jpg",
                              "--scale-bar", "--scale-bar-label", "", "--scale-bar-corner",
                              "Middle", "--scale-bar-length", " 80 "});
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(alone.out, path("opts.json") + "\n");
    LayoutSettings want;
    // 15 was asked for, and the document holds 12: the count is limited before it is saved.
    want.cols = 12;
    // The format is saved under its full name, whichever short form was typed. The corner "Middle"
    // and the empty label have no line here, so their fields stay at the defaults of
    // LayoutSettings.
    want.export_format = "JPEG";
    want.scale_bar_enabled = true;
    want.scale_bar_length = "80";
    want.window_geometry = "";
    EXPECT_EQ(slurp(path("opts.json")), settings_document_text(want));

    // A layout passes through unchanged but for the options; what the window reads back from
    // the written file is what the options described.
    write("hand.json", kLayout);
    const Result through =
        run({"--layout", path("hand.json"), "--save-layout", path("out.json"), "--rows", "4"});
    ASSERT_EQ(through.status, 0) << through.err;
    const auto hand = load_settings_file(path("hand.json"));
    ASSERT_TRUE(hand);
    // The expected settings come from the same hand-edited file through the reader, so values such
    // as "3 columns" are already normalised, and the row count is the one difference left to
    // explain.
    LayoutSettings expected = read_layout_settings(*hand);
    expected.rows = 4;
    EXPECT_EQ(slurp(path("out.json")), settings_document_text(expected));
    const auto back = load_settings_file(path("out.json"));
    ASSERT_TRUE(back);
    EXPECT_EQ(read_layout_settings(*back), expected);

    // Both a layout and a figure in one run.
    write_figure_file(pattern(20, 20, 0), path("a.png"));
    const Result both =
        run({"--save-layout", path("both.json"), "-o", path("both.png"), path("a.png")});
    ASSERT_EQ(both.status, 0) << both.err;
    // The layout's name is printed before the figure's, one per line.
    EXPECT_EQ(both.out, path("both.json") + "\n" + path("both.png") + "\n");
    EXPECT_TRUE(fs::exists(path("both.png")));
}

TEST_F(RenderLayout, UnreadableOrUnwritableLayoutsExitWithOne) {
    // A good picture, so that the layout is the one thing that can make these runs fail.
    write_figure_file(pattern(20, 20, 0), path("a.png"));
    // Three ways to be unreadable: valid JSON whose top level is an array, an object behind a
    // UTF-8 byte order mark, and text that ends before the value.
    write("array.json", "[{\"cols\": 3}]");
    write("bom.json", "\xef\xbb\xbf{\"cols\": 3}");
    write("broken.json", "{\"cols\": ");
    for (const std::string name : {"array.json", "bom.json", "broken.json", "missing.json"}) {
        // Both a layout and a figure are asked for, so the checks below show that a bad input
        // layout stops the run before either is written.
        const Result r = run({"--layout", path(name), "--save-layout", path("saved.json"), "-o",
                              path("out.png"), path("a.png")});
        EXPECT_EQ(r.status, 1) << name;
        // rfind with position 0 can match only at the start, so this means "begins with". The file
        // name may follow later in the message.
        EXPECT_EQ(r.err.rfind("Could not read layout from that file.\n", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(path("out.png")));
        EXPECT_FALSE(fs::exists(path("saved.json")));
    }

    // A layout that cannot be written: the reason, no figure, the earlier file intact.
    write("plain", "x");
    // "plain" is a regular file, so nothing can be created beneath it.
    const Result bad =
        run({"--save-layout", path("plain/l.json"), "-o", path("out.png"), path("a.png")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err.rfind("Could not save layout to that file.\n", 0), 0u) << bad.err;
    EXPECT_FALSE(fs::exists(path("out.png")));

    // Neither an output nor a layout to save is a usage error.
    EXPECT_EQ(run({"--layout", path("array.json")}).status, 2);
    // An empty name does not count as a layout to save.
    EXPECT_EQ(run({"--save-layout", ""}).status, 2);
}

TEST_F(RenderLayout, HelpDocumentsTheLayoutOptions) {
    const Result r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    // The FILE placeholder is part of the searched text, so the help must also show that these
    // options take a value.
    for (const char* opt : {"--layout FILE", "--save-layout FILE", "--labels", "--no-scale-bar"}) {
        EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
    }
}

}  // namespace
}  // namespace velkaro
