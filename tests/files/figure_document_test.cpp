#include "velkaro/files/figure_document.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "files/temp_dir.h"
#include "velkaro/image/text.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

bool contains(const std::vector<std::string>& problems, const std::string& part) {
    for (const auto& p : problems)
        if (p.find(part) != std::string::npos) return true;
    return false;
}

// A 3 x 2 figure with crops, empty panels, a pixel size, an image outside the figure's folder
// and a dragged bar.
FigureDocument sample_figure(const fs::path& folder, const fs::path& elsewhere) {
    FigureDocument d;
    d.layout.cols = 3;
    d.layout.rows = 2;
    d.layout.boundary_color = "#123456";
    d.layout.scale_bar_enabled = true;
    d.layout.scale_bar_panel = "C";
    d.layout.scale_bar_label = "5 \xc2\xb5m";
    d.layout.window_geometry = "900x700+5+6";
    d.panels.resize(6);
    d.panels[0] = FigurePanel{(folder / "img" / "a.png").string(), std::array{10, 20, 300, 200},
                              0.325};
    d.panels[2] = FigurePanel{(folder / "b w.tif").string(), std::nullopt, std::nullopt};
    d.panels[5] = FigurePanel{(elsewhere / "c.jpg").string(), std::array{-4, 0, 1, 1},
                              std::nullopt};
    // Drawn without the pixel size its file states.
    d.panels[3] = FigurePanel{(folder / "d.tif").string(), std::nullopt, std::nullopt, true};
    d.scale_bar_pos_frac = std::make_pair(0.1 + 0.2, 2.0 / 3.0);
    return d;
}

TEST(FigureFile, RoundTripKeepsEveryPanelCropAndTheDraggedPosition) {
    TempDir tmp;
    const fs::path folder = tmp.path() / "figure";
    const fs::path elsewhere = tmp.path() / "other";
    const FigureDocument doc = sample_figure(folder, elsewhere);
    const std::string file = (folder / "fig.velkaro").string();
    save_figure_file(file, doc);

    const std::string text = read_bytes(file);
    for (unsigned char c : text) ASSERT_LT(c, 128);
    // The layout's own lines, as a layout document writes them.
    EXPECT_NE(text.find("  \"scale_bar_label\": \"5 \\u00b5m\",\n"), std::string::npos);
    EXPECT_NE(text.find("  \"version\": 1,"), std::string::npos);
    EXPECT_NE(text.find("{\"path\": \"img/a.png\", \"crop\": [10, 20, 300, 200], "
                        "\"pixel_size_um\": 0.325}"),
              std::string::npos);
    EXPECT_NE(text.find("\"path\": \"" + (elsewhere / "c.jpg").generic_string() + "\""),
              std::string::npos);
    EXPECT_NE(text.find("    null,"), std::string::npos);
    EXPECT_NE(text.find("{\"path\": \"d.tif\", \"crop\": null, \"pixel_size_um\": false}"),
              std::string::npos);
    EXPECT_NE(text.find("{\"path\": \"b w.tif\", \"crop\": null, \"pixel_size_um\": null}"),
              std::string::npos);

    std::string reason;
    const auto back = load_figure_file(file, &reason);
    ASSERT_TRUE(back) << reason;
    EXPECT_TRUE(back->problems.empty()) << back->problems.front();
    EXPECT_EQ(back->doc, doc);
    // A layout document's reader takes the same file, images aside.
    const auto as_layout = load_settings_file(file);
    ASSERT_TRUE(as_layout);
    EXPECT_EQ(read_layout_settings(*as_layout), doc.layout);
}

TEST(FigureFile, LinksPicturesAndTheWindowRuleAreWrittenOnlyWhenSet) {
    TempDir tmp;
    const fs::path folder = tmp.path() / "figure";
    FigureDocument doc = sample_figure(folder, tmp.path() / "other");
    const std::string file = (folder / "fig.velkaro").string();
    save_figure_file(file, doc);
    const std::string before = read_bytes(file);
    EXPECT_EQ(before.find("series"), std::string::npos);
    EXPECT_EQ(before.find("auto_window"), std::string::npos);
    EXPECT_EQ(before.find("display_links"), std::string::npos);
    // Read and written again, a file of before these keys is the same file.
    auto reread = load_figure_file(file);
    ASSERT_TRUE(reread);
    save_figure_file(file, reread->doc);
    EXPECT_EQ(read_bytes(file), before);

    doc.panels[2]->series = 1;
    doc.panels[0]->window_from_crop = true;
    doc.display_links = {{0, 2, 5}};
    save_figure_file(file, doc);
    const std::string text = read_bytes(file);
    EXPECT_NE(text.find("{\"path\": \"b w.tif\", \"crop\": null, \"pixel_size_um\": null, \"series\": 2}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"pixel_size_um\": 0.325, \"auto_window\": \"crop\"}"), std::string::npos) << text;
    EXPECT_NE(text.find("  \"display_links\": [[\"A\", \"C\", \"F\"]]"), std::string::npos) << text;
    const auto back = load_figure_file(file);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->problems.empty()) << back->problems.front();
    EXPECT_EQ(back->doc, doc);
}

TEST(FigureFile, EmptyFigureWritesAnEmptyListAndNoPosition) {
    TempDir tmp;
    FigureDocument doc;
    doc.panels.resize(4);
    doc.layout.window_geometry = "";  // what a document holds without a geometry
    const std::string file = tmp.file("empty.velkaro");
    save_figure_file(file, doc);
    const std::string text = read_bytes(file);
    EXPECT_NE(text.find("\"scale_bar_pos_frac\": null"), std::string::npos);
    const auto back = load_figure_file(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->doc.panels.size(), 4u);
    EXPECT_EQ(back->doc, doc);
}

// A layout writes an empty label as the default and trims blanks; the figure keeps the label
// it draws in a key of its own, only when the layout's key cannot say it.
TEST(FigureFile, KeepsTheDrawnLabelWhereTheLayoutKeyCannotSayIt) {
    TempDir tmp;
    const struct {
        const char* exact;
        bool written;
    } cases[] = {{"", true}, {"  x  ", true}, {"5 \xc2\xb5m", false}};
    for (const auto& c : cases) {
        FigureDocument doc;
        doc.panels.resize(4);
        doc.layout.window_geometry = "";
        doc.layout.scale_bar_label = "5 \xc2\xb5m";
        doc.scale_bar_label_exact = c.exact;
        const std::string file = tmp.file("label.velkaro");
        save_figure_file(file, doc);
        const std::string text = read_bytes(file);
        EXPECT_EQ(text.find("scale_bar_label_exact") != std::string::npos, c.written) << c.exact;
        const auto back = load_figure_file(file);
        ASSERT_TRUE(back);
        EXPECT_EQ(drawn_scale_bar_label(back->doc), c.exact);
        EXPECT_EQ(back->doc.layout.scale_bar_label, "5 \xc2\xb5m");
    }
    const FigureReadResult bad = read_figure_document(
        Value::parse(R"({"version": 1, "scale_bar_label": "1 mm", "scale_bar_label_exact": 3})"), "/f");
    EXPECT_EQ(drawn_scale_bar_label(bad.doc), "1 mm");
    ASSERT_EQ(bad.problems.size(), 1u);
    EXPECT_NE(bad.problems[0].find("scale_bar_label_exact"), std::string::npos);
}

TEST(FigureFile, MovedFolderFindsItsImagesThroughRelativePaths) {
    TempDir tmp;
    const fs::path folder = tmp.path() / "before";
    const fs::path outside = tmp.path() / "shared";
    const FigureDocument doc = sample_figure(folder, outside);
    save_figure_file((folder / "fig.velkaro").string(), doc);
    fs::rename(folder, tmp.path() / "after");

    const auto back = load_figure_file((tmp.path() / "after" / "fig.velkaro").string());
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->doc.panels[0] && back->doc.panels[2] && back->doc.panels[5]);
    EXPECT_EQ(back->doc.panels[0]->path, (tmp.path() / "after" / "img" / "a.png").string());
    EXPECT_EQ(back->doc.panels[2]->path, (tmp.path() / "after" / "b w.tif").string());
    // Outside the folder: stored absolute, so it still names the same file.
    EXPECT_EQ(back->doc.panels[5]->path, (outside / "c.jpg").string());
}

TEST(FigureFile, StoredPathIsRelativeOnlyUnderTheFiguresFolder) {
    struct Case {
        const char* image;
        const char* dir;
        const char* stored;
    };
    const Case cases[] = {
        {"/data/fig/a.png", "/data/fig", "a.png"},
        {"/data/fig/sub/deeper/a.png", "/data/fig", "sub/deeper/a.png"},
        {"/data/fig/sub/../a.png", "/data/fig/", "a.png"},
        {"/data/a.png", "/data/fig", "/data/a.png"},
        {"/data/figure/a.png", "/data/fig", "/data/figure/a.png"},
        {"/other/a.png", "/data/fig", "/other/a.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stored_image_path(c.image, c.dir), c.stored) << c.image << " in " << c.dir;
        EXPECT_EQ(resolve_image_path(c.stored, c.dir), fs::path(c.image).lexically_normal().string())
            << c.stored;
    }
}

TEST(FigureFile, ReaderReportsEachProblemAndLoadsTheRest) {
    struct Case {
        const char* json;
        const char* problem;  // empty: no problem at all
    };
    const Case cases[] = {
        {R"({"version": 1})", ""},
        {R"({})", "\u201cversion\u201d is missing"},
        {R"({"version": "1"})", "\u201cversion\u201d is not a whole number"},
        {R"({"version": 0})", "\u201cversion\u201d 0 is not a figure format"},
        {R"({"version": 3, "panels": [{"path": "a.png"}]})", "newer version of Velkaro (format 3)"},
        {R"({"version": 1, "panels": {"path": "a.png"}})", "\u201cpanels\u201d is not a list"},
        {R"({"version": 1, "panels": [7]})", "Panel A: not an object"},
        {R"({"version": 1, "panels": [null, {"path": 3}]})", "Panel B: \u201cpath\u201d is not a file name"},
        {R"({"version": 1, "panels": [{"path": "  "}]})", "Panel A: \u201cpath\u201d is not a file name"},
        {R"({"version": 1, "panels": [{"path": "a.png", "crop": [0, 0, 0, 5]}]})",
         "Panel A: \u201ccrop\u201d is not [x, y, width, height]"},
        {R"({"version": 1, "panels": [{"path": "a.png", "crop": [0, 0, 5]}]})",
         "Panel A: \u201ccrop\u201d"},
        {R"({"version": 1, "panels": [{"path": "a.png", "crop": [0.5, 0, 5, 5]}]})",
         "Panel A: \u201ccrop\u201d"},
        {R"({"version": 1, "panels": [{"path": "a.png", "crop": "0,0,5,5"}]})",
         "Panel A: \u201ccrop\u201d"},
        {R"({"version": 1, "panels": [{"path": "a.png", "crop": [0, 0, 99999999999, 5]}]})",
         "Panel A: \u201ccrop\u201d"},
        {R"({"version": 1, "panels": [{"path": "a.png", "crop": [0, 0, 100000, 100000]}]})",
         "Panel A: \u201ccrop\u201d"},
        {R"({"version": 1, "panels": [{"path": "a.png", "pixel_size_um": -2}]})",
         "Panel A: \u201cpixel_size_um\u201d is not a positive number"},
        {R"({"version": 1, "panels": [{"path": "a.png", "pixel_size_um": "0.3"}]})",
         "Panel A: \u201cpixel_size_um\u201d"},
        {R"({"version": 1, "panels": [null, null, null, null, {"path": "e.png"}, {"path": "f.png"}]})",
         "Panels E, F lie outside the 2 \u00d7 2 grid"},
        {R"({"version": 1, "panels": [null, null, null, null, {"path": "e.png"}, {"path": "f.png"},
             {"path": "g.png"}, {"path": "h.png"}, {"path": "i.png"}, {"path": "j.png"},
             {"path": "k.png"}, {"path": "l.png"}, {"path": "m.png"}]})",
         "Panels E, F, G, H, I, J and 3 more lie outside the 2 \u00d7 2 grid"},
        {R"({"version": 1, "scale_bar_pos_frac": [0.5]})", "\u201cscale_bar_pos_frac\u201d is not [x, y]"},
        {R"({"version": 1, "scale_bar_pos_frac": ["0.5", 0.1]})", "\u201cscale_bar_pos_frac\u201d"},
        {R"({"version": 1, "panels": [{"path": "a.tif", "merge_colors": "magenta-green"}]})", ""},
        {R"({"version": 1, "panels": [{"path": "a.tif", "merge_colors": "red-green"}]})", ""},
        {R"({"version": 1, "panels": [{"path": "a.tif", "merge_colors": "blue"}]})",
         "Panel A: \u201cmerge_colors\u201d is not \u201cmagenta-green\u201d or \u201cred-green\u201d"},
        {R"({"version": 1, "panels": [{"path": "a.tif", "series": 2, "auto_window": "crop"}]})", ""},
        {R"({"version": 1, "panels": [{"path": "a.tif", "auto_window": "picture"}]})", ""},
        {R"({"version": 1, "panels": [{"path": "a.tif", "series": 0}]})", "Panel A: \u201cseries\u201d is not a whole number from 1"},
        {R"({"version": 1, "panels": [{"path": "a.tif", "series": "2"}]})", "Panel A: \u201cseries\u201d"},
        {R"({"version": 1, "panels": [{"path": "a.tif", "auto_window": "whole"}]})", "Panel A: \u201cauto_window\u201d is not"},
        {R"({"version": 1, "panels": [{"path": "a.tif"}, {"path": "b.tif"}], "display_links": [["A", "B"]]})", ""},
        {R"({"version": 1, "panels": [{"path": "a.tif"}], "display_links": [["A", "B"]]})",
         "\u201cdisplay_links\u201d names panels that hold no image"},
        {R"({"version": 1, "panels": [{"path": "a.tif"}, {"path": "b.tif"}], "display_links": [["A", "B"], ["B", "A"]]})",
         "\u201cdisplay_links\u201d names"},
        {R"({"version": 1, "panels": [{"path": "a.tif"}], "display_links": "A,B"})",
         "\u201cdisplay_links\u201d is not a list"},
        {R"({"version": 1, "scale_bar_label_exact": "10 \u00b5m  "})", ""},
        {R"({"version": 1, "panels": [{"path": "a.png", "marks": [{"kind": "arrow", "at": [1, 2, 3, 4]}]}]})", ""},
        {R"({"version": 1, "panels": [{"path": "a.png", "marks": {"kind": "arrow"}}]})",
         "Panel A: \u201cmarks\u201d is not a list"},
        {R"({"version": 1, "panels": [{"path": "a.png", "marks": [{"kind": "star", "at": [1, 2, 3, 4]}]}]})",
         "Panel A: a mark without a kind and its place"},
        {R"({"version": 1, "panels": [{"path": "a.png", "marks": [{"kind": "line", "at": [1, 2, 3]}]}]})",
         "Panel A: a mark without a kind and its place"},
        {R"({"version": 1, "panels": [{"path": "a.png", "marks": [{"kind": "line", "at": [1, 2, 3, 4], "color": "red"}]}]})",
         "Panel A: \u201ccolor\u201d of a mark is not a colour"},
        {R"({"version": 1, "panels": [{"path": "a.png", "marks": [{"kind": "rect", "at": [1, 2, 3, 4], "width": "wide"}]}]})",
         "Panel A: \u201cwidth\u201d of a mark is not a width"},
        {R"({"version": 1, "panels": [{"path": "a.png"}, {"path": "a.png", "inset": {"of": "Z"}}]})",
         "Panel B: \u201cinset\u201d names no panel of the grid"},
        {R"({"version": 1, "panels": [{"path": "a.png", "colour_bar": "right"}]})",
         "Panel A: \u201ccolour_bar\u201d is not an object"},
        {R"({"version": 1, "mark_color": "#12345"})", "\u201cmark_color\u201d is not a colour"},
        {R"({"version": 1, "mark_width": 3})", "\u201cmark_width\u201d is not a width"},
    };
    for (const Case& c : cases) {
        const FigureReadResult r = read_figure_document(Value::parse(c.json), "/figs");
        if (*c.problem == '\0') {
            EXPECT_TRUE(r.problems.empty()) << c.json;
        } else {
            EXPECT_EQ(r.problems.size(), 1u) << c.json;
            EXPECT_TRUE(contains(r.problems, c.problem)) << c.json << " gave "
                                                          << (r.problems.empty() ? "" : r.problems[0]);
        }
        // Whatever was wrong, the grid is whole.
        EXPECT_EQ(r.doc.panels.size(), 4u) << c.json;
    }
}

TEST(FigureFile, MergeColoursAreKeptOnlyWhereTheFileSaysMagentaAndGreen) {
    struct Case {
        const char* json;
        MergeColours colours;
    };
    const Case cases[] = {
        {R"({"path": "a.tif"})", MergeColours::red_green},  // written before: red and green
        {R"({"path": "a.tif", "merge_colors": "magenta-green"})", MergeColours::magenta_green},
        {R"({"path": "a.tif", "merge_colors": "red-green"})", MergeColours::red_green},
        {R"({"path": "a.tif", "merge_colors": 2})", MergeColours::red_green},
    };
    for (const Case& c : cases) {
        const FigureReadResult r =
            read_figure_document(Value::parse(std::string(R"({"version": 1, "panels": [)") + c.json + "]}"), "/figs");
        ASSERT_TRUE(r.doc.panels[0]) << c.json;
        EXPECT_EQ(r.doc.panels[0]->merge_colours, c.colours) << c.json;
        // Written back as read: the key only for magenta and green.
        const std::string text = figure_document_text(r.doc, "/figs/f.velkaro");
        EXPECT_EQ(text.find("\"merge_colors\": \"magenta-green\"") != std::string::npos,
                  c.colours == MergeColours::magenta_green)
            << text;
        EXPECT_EQ(text.find("red-green"), std::string::npos);
    }
}

TEST(FigureFile, LabelsLongerThanAFigureShowsAreCut) {
    // A hand-edited file may hold megabytes of label; a figure shows its first characters.
    const std::string long_label = std::string(kMaxTextChars - 1, 'W') + "\u00b5m and more";
    for (const char* key : {"scale_bar_label", "scale_bar_label_exact"}) {
        Value doc = Value::parse(R"({"version": 1})");
        doc[key] = long_label;
        const FigureReadResult r = read_figure_document(doc, "/figs");
        ASSERT_EQ(r.problems.size(), 1u) << key;
        EXPECT_NE(r.problems[0].find("is longer than " + std::to_string(kMaxTextChars) + " characters"), std::string::npos)
            << r.problems[0];
        EXPECT_EQ(drawn_scale_bar_label(r.doc), std::string(kMaxTextChars - 1, 'W') + "\u00b5") << key;
    }
}

TEST(FigureFile, WhatIsUsableSurvivesAProblemBesideIt) {
    const FigureReadResult r = read_figure_document(Value::parse(R"({
        "version": 9, "cols": 1, "rows": 3, "scale_bar_enabled": true,
        "panels": [{"path": "a.png", "crop": [1, 2, 3], "pixel_size_um": 0.5}, 4,
                   {"path": "/abs/c.png", "crop": [-3, 4, 5, 6], "pixel_size_um": "x"}],
        "scale_bar_pos_frac": [1.5, -0.25]})"),
                                                    "/figs");
    EXPECT_EQ(r.problems.size(), 4u);
    EXPECT_EQ(r.doc.layout.rows, 3);
    EXPECT_TRUE(r.doc.layout.scale_bar_enabled);
    ASSERT_EQ(r.doc.panels.size(), 3u);
    EXPECT_EQ(r.doc.panels[0], (FigurePanel{"/figs/a.png", std::nullopt, 0.5}));
    EXPECT_FALSE(r.doc.panels[1]);
    EXPECT_EQ(r.doc.panels[2], (FigurePanel{"/abs/c.png", std::array{-3, 4, 5, 6}, std::nullopt}));
    // Out-of-range fractions are limited, as a drag limits them.
    EXPECT_EQ(r.doc.scale_bar_pos_frac, std::make_pair(1.0, 0.0));
}

TEST(FigureFile, UnreadableFilesGiveNothingWithTheReason) {
    TempDir tmp;
    struct Case {
        const char* name;
        const char* bytes;  // null: no file
    };
    const Case cases[] = {{"missing.velkaro", nullptr},
                          {"list.velkaro", "[1, 2]"},
                          {"broken.velkaro", "{\"version\": 1,"},
                          {"empty.velkaro", ""}};
    for (const Case& c : cases) {
        if (c.bytes) write_bytes(tmp.file(c.name), c.bytes);
        std::string reason;
        EXPECT_FALSE(load_figure_file(tmp.file(c.name), &reason)) << c.name;
        EXPECT_FALSE(reason.empty()) << c.name;
    }
}

TEST(FigureFile, MissingImagesAreNamedByTheirPanel) {
    TempDir tmp;
    write_bytes(tmp.file("here.png"), "x");
    FigureDocument d;
    d.panels = {FigurePanel{tmp.file("here.png"), {}, {}}, std::nullopt,
                FigurePanel{tmp.file("gone.png"), {}, {}}};
    const auto missing = missing_images(d);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0], "C: " + tmp.file("gone.png"));
}

TEST(FigureFile, NullPixelSizeIsWhatTheFileStatesAndFalseIsNone) {
    struct Case {
        const char* json;
        std::optional<double> file_states;
        std::optional<double> used;
    };
    const Case cases[] = {
        {"null", 0.5, 0.5},          {"null", std::nullopt, std::nullopt},
        {"0.25", 0.5, 0.25},         {"0.25", std::nullopt, 0.25},
        {"false", 0.5, std::nullopt}, {"false", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Value v = Value::parse(std::string(R"({"version": 1, "panels": [{"path": "/a.tif", "pixel_size_um": )") +
                                     c.json + "}]}");
        const FigureReadResult r = read_figure_document(v, "/");
        EXPECT_TRUE(r.problems.empty());
        ASSERT_TRUE(r.doc.panels[0]);
        EXPECT_EQ(pixel_size_in_use(*r.doc.panels[0], c.file_states), c.used);
        // Written back as it was read.
        EXPECT_NE(figure_document_text(r.doc, "/f.velkaro").find(std::string("\"pixel_size_um\": ") + c.json + "}"),
                  std::string::npos);
    }
}

TEST(FigureFile, AMovedPictureIsFoundByNameInTheFolderOfAnother) {
    TempDir tmp;
    fs::create_directories(tmp.path() / "new");
    write_bytes(tmp.file("new/b.png"), "x");
    fs::create_directories(tmp.path() / "new/c.png");  // a folder is no picture
    EXPECT_EQ(same_name_in_folder("/old/place/b.png", tmp.file("new")),
              (tmp.path() / "new" / "b.png").string());
    EXPECT_EQ(same_name_in_folder("/old/place/c.png", tmp.file("new")), std::nullopt);
    EXPECT_EQ(same_name_in_folder("/old/place/d.png", tmp.file("new")), std::nullopt);
    EXPECT_EQ(same_name_in_folder("/old/place/", tmp.file("new")), std::nullopt);
}

TEST(FigureFile, FailedSaveLeavesThePreviousFile) {
    TempDir tmp;
    const std::string file = tmp.file("fig.velkaro");
    write_bytes(file, "previous");
    // The parent of the target is a plain file: nothing can be written below it.
    FigureDocument d;
    EXPECT_THROW(save_figure_file(file + "/inner.velkaro", d), WriteError);
    EXPECT_EQ(read_bytes(file), "previous");
    save_figure_file(file, d);
    EXPECT_NE(read_bytes(file), "previous");
}

}  // namespace
}  // namespace velkaro
