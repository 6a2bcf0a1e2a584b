// What an export says about its figure: each picture's hash, region, placement and display;
// paths relative to the export's folder or the file name alone, never the folders around it;
// the same text every time; read back into the figure it describes.
#include "velkaro/state/provenance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/stack_tiff.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/file_hash.h"
#include "velkaro/image/panel_source.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;

class Provenance : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("velkaro_provenance_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_ / "out" / "imgs");
        fs::create_directories(dir_ / "elsewhere");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string file(const std::string& name, const std::string& bytes) const {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    // A 2 x 1 figure: a picture under the export's folder, cropped and shown with a display of
    // its own, and one elsewhere, enlarged.
    Figure figure() const {
        Figure f;
        f.settings.cols = 2;
        f.settings.rows = 1;
        f.panels.resize(2);
        f.panels[0] = loaded_panel(file("out/imgs/a.tif", "first picture"), RgbImage(400, 300), 0.325);
        f.panels[0].crop = CropRect{10, 20, 300, 200};
        DisplaySettings d;
        d.channels.push_back(ChannelDisplay{true, NamedLut::magenta, DisplayWindow{100, 4000}, 0.8, false});
        f.panels[0].display = d;
        f.panels[1] = loaded_panel(file("elsewhere/b.png", "second"), RgbImage(100, 80), std::nullopt);
        return f;
    }
    std::string export_path() const { return (dir_ / "out" / "fig.png").string(); }
    fs::path dir_;
};

TEST_F(Provenance, NamesEveryPictureByItsHashWithoutTheFoldersAroundTheExport) {
    const Figure f = figure();
    const FigureDocument doc = exported_figure_document(f, grid_of(f));
    const FigurePlan plan = figure_plan_of(f, grid_of(f), [](int, std::string_view) { return TextBox{}; });
    const auto sources = source_files(doc);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0]->sha256, sha256_of("first picture"));
    EXPECT_EQ(sources[1]->bytes, 6u);
    const std::string text = provenance_text(doc, plan, sources, export_path());
    EXPECT_EQ(provenance_text(doc, plan, source_files(doc), export_path()), text);  // the same every time

    const Value v = Value::parse(text);
    EXPECT_EQ(v["format"], "velkaro-figure");
    EXPECT_EQ(v["pixels"], (Value{{"width", plan.width}, {"height", plan.height}, {"dpi", 300}}));
    const Value& a = v["pictures"][0];
    EXPECT_EQ(a["panel"], "A");
    EXPECT_EQ(a["path"], "imgs/a.tif");
    EXPECT_EQ(a["sha256"], sha256_of("first picture"));
    EXPECT_EQ(a["region"], Value::array({10, 20, 300, 200}));
    EXPECT_EQ(a["pixel_size_um"], 0.325);
    EXPECT_EQ(a["display"]["channels"][0]["lut"], "magenta");
    EXPECT_EQ(a["display"]["channels"][0]["window"], Value::array({100.0, 4000.0}));
    EXPECT_EQ(a["placed"], Value::array({plan.panels[0].box.x, plan.panels[0].box.y, plan.panels[0].box.w,
                                         plan.panels[0].box.h}));
    EXPECT_EQ(a["resampling"], "Lanczos-3");
    const Value& b = v["pictures"][1];
    EXPECT_EQ(b["path"], "b.png");  // outside the export's folder: its name alone
    EXPECT_EQ(b["display"], "as in the file");
    EXPECT_EQ(b["region"], Value::array({0, 0, 100, 80}));
    // The figure document as a figure file holds it, without the window or any folder above.
    EXPECT_EQ(v["figure"]["window_geometry"], "");
    EXPECT_EQ(v["figure"]["panels"][1]["path"], "b.png");
    EXPECT_EQ(text.find(dir_.string()), std::string::npos);
    for (const char c : text) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << int(c);

    // Read back: the same figure, its paths found from the export's folder.
    std::string reason;
    const std::optional<ExportedFigure> back = read_provenance(text, export_path(), &reason);
    ASSERT_TRUE(back) << reason;
    ASSERT_EQ(back->pictures.size(), 2u);
    EXPECT_EQ(back->pictures[0].path, (dir_ / "out" / "imgs" / "a.tif").string());
    EXPECT_EQ(back->pictures[1].path, (dir_ / "out" / "b.png").string());
    EXPECT_EQ(back->pictures[1].file, *sources[1]);
    ASSERT_TRUE(back->doc.panels[0]);
    EXPECT_EQ(back->doc.panels[0]->crop, (std::array<int, 4>{10, 20, 300, 200}));
    EXPECT_EQ(back->doc.panels[0]->display, f.panels[0].display);
    EXPECT_EQ(back->vision, ColourVision::normal);
    EXPECT_FALSE(back->panels_drawn);
}

TEST_F(Provenance, EveryPanelOfAFileShownInManyNamesItsHash) {
    Figure f;
    f.settings.cols = 3;
    f.settings.rows = 2;
    const std::string a = file("out/a.png", "picture a"), b = file("out/b.png", "picture bb");
    f.panels.resize(6);
    for (const int i : {0, 2, 3, 5}) f.panels[static_cast<std::size_t>(i)] = loaded_panel(i == 3 ? b : a, RgbImage(40, 30), std::nullopt);
    const auto sources = source_files(exported_figure_document(f, grid_of(f)));
    ASSERT_EQ(sources.size(), 6u);
    for (const std::size_t i : {0u, 2u, 5u}) {
        ASSERT_TRUE(sources[i]) << i;
        EXPECT_EQ(*sources[i], (SourceFile{sha256_of("picture a"), 9})) << i;
    }
    ASSERT_TRUE(sources[3]);
    EXPECT_EQ(*sources[3], (SourceFile{sha256_of("picture bb"), 10}));
    EXPECT_FALSE(sources[1]);
    EXPECT_FALSE(sources[4]);
}

TEST_F(Provenance, MissingPicturesExportEmptyAndUnreadableFilesHaveNoHash) {
    Figure f = figure();
    f.panels[1] = PanelContent{};
    f.panels[1].path = (dir_ / "gone.png").string();  // missing: exported empty
    const FigureDocument doc = exported_figure_document(f, grid_of(f));
    EXPECT_FALSE(doc.panels[1]);
    fs::remove(dir_ / "out" / "imgs" / "a.tif");  // gone since it was loaded
    const auto sources = source_files(doc);
    ASSERT_TRUE(sources[0]);
    EXPECT_EQ(sources[0]->sha256, "");
    const FigurePlan plan = figure_plan_of(f, grid_of(f), [](int, std::string_view) { return TextBox{}; });
    const Value v = Value::parse(provenance_text(doc, plan, sources, export_path(), ColourVision::deuteranopia));
    EXPECT_TRUE(v["pictures"][0]["sha256"].is_null());
    EXPECT_EQ(v["pictures"].size(), 1u);
    EXPECT_EQ(v["simulated"], "deuteranopia");
}

// An automatic window is written as the window the export draws with, counted as the export
// counts it (of the crop under the crop rule); windows given, panels without a display and
// files that cannot be read stay as they are.
TEST_F(Provenance, AutomaticWindowsAreWrittenAsTheWindowsDrawn) {
    const std::string stack = (dir_ / "out" / "cells.tif").string();
    testing::StackTiff t;
    t.description = testing::imagej_description(2, 1, 1);
    for (const unsigned seed : {3u, 4u})
        t.pages.push_back(testing::page_of_values(80, 60, testing::Samples::u16, testing::nuclei_values(80, 60, seed)));
    testing::write_file(stack, testing::write_stack_tiff(t));
    const ImageInfo info = read_image_info(stack);
    const PlaneSet planes = read_planes(stack, info, 0, 0);
    const std::array<int, 4> corner{2, 2, 12, 10};
    const std::vector<Histogram> of_corner = region_histograms(planes, corner);
    ASSERT_NE(automatic_window(of_corner[0]), automatic_window(planes.histograms[0]));

    DisplaySettings automatic;
    automatic.channels.push_back(ChannelDisplay{true, NamedLut::magenta, std::nullopt, 1.0, false});
    automatic.channels.push_back(ChannelDisplay{false, NamedLut::green, DisplayWindow{5, 50}, 1.0, false});
    const auto panel = [&](std::string path, std::optional<std::array<int, 4>> crop, bool from_crop,
                           std::optional<DisplaySettings> display) {
        FigurePanel p{std::move(path), crop, std::nullopt};
        p.window_from_crop = from_crop;
        p.display = std::move(display);
        return std::optional<FigurePanel>(std::move(p));
    };
    const struct {
        const char* name;
        std::optional<FigurePanel> panel;
        std::optional<DisplayWindow> first;  // none: the panel is left as it is
    } cases[] = {
        {"whole plane", panel(stack, std::nullopt, false, automatic), automatic_window(planes.histograms[0])},
        {"crop, whole plane's rule", panel(stack, corner, false, automatic), automatic_window(planes.histograms[0])},
        {"crop, crop rule", panel(stack, corner, true, automatic), automatic_window(of_corner[0])},
        {"no display", panel(stack, corner, true, std::nullopt), std::nullopt},
        {"file gone", panel((dir_ / "gone.tif").string(), std::nullopt, false, automatic), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FigureDocument doc;
        doc.panels = {c.panel, std::nullopt};
        const FigureDocument drawn = with_drawn_windows(doc);
        if (!c.first) {
            EXPECT_EQ(drawn, doc);
            continue;
        }
        ASSERT_TRUE(drawn.panels[0] && drawn.panels[0]->display);
        const DisplaySettings& d = *drawn.panels[0]->display;
        EXPECT_EQ(d.channels[0].window, c.first);
        EXPECT_EQ(d.channels[1].window, (DisplayWindow{5, 50}));
        // Nothing else changes.
        DisplaySettings rest = d;
        rest.channels[0].window.reset();
        EXPECT_EQ(rest, automatic);
        EXPECT_FALSE(drawn.panels[1]);
        EXPECT_EQ(with_drawn_windows(drawn), drawn);
    }
}

TEST_F(Provenance, TextsThatAreNoFigureAreRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"not json", "not JSON"},
        {R"({"format": "other", "version": 1})", "not a figure"},
        {R"({"format": {"velkaro-figure": 1}, "version": 1})", "not a figure"},
        {R"(["format", "velkaro-figure"])", "not a figure"},
        {R"({"format": "velkaro-figure", "version": 9, "figure": {}, "pictures": []})", "newer version"},
        {R"({"format": "velkaro-figure", "version": 1, "pictures": []})", "incomplete"},
        {R"({"format": "velkaro-figure", "version": 1, "figure": {}, "pictures": [{"panel": "A"}]})", "incomplete"},
        {R"({"format": "velkaro-figure", "version": 1, "figure": {}, "pictures": [
             {"panel": "Q", "path": "a.png", "sha256": "00"}]})", "names no panel"},
        {R"({"format": "velkaro-figure", "version": 1, "simulated": "sepia", "figure": {}, "pictures": []})",
         "unknown colour-vision"},
    };
    for (const auto& [text, why] : cases) {
        std::string reason;
        EXPECT_FALSE(read_provenance(text, export_path(), &reason)) << text;
        EXPECT_NE(reason.find(why), std::string::npos) << text << " gave " << reason;
    }
}

}  // namespace
}  // namespace velkaro
