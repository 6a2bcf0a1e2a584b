// The figure value and what is derived from it: typed text kept beside the number it means, the
// figure file's document and back, the compositor's request, and the names of changes.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "velkaro/figure/annotation.h"
#include "velkaro/state/figure.h"

namespace velkaro {
namespace {

PanelContent picture_panel(const std::string& path, int w, int h, std::optional<double> um = std::nullopt) {
    return loaded_panel(path, RgbImage(w, h, Rgb{10, 20, 30}), um);
}

TEST(FigureValue, TypedSettingsKeepTheirTextAndMeanTheirNumber) {
    struct Case {
        const char* name;
        TypedNumber (*enters)(std::string);
        const char* text;
        long long value;
    };
    const Case cases[] = {
        {"length 80.5 is drawn with the fallback", scale_bar_length_setting, "80.5", 50},
        {"length 120", scale_bar_length_setting, "120", 120},
        {"boundary width blank-padded", boundary_width_setting, " 7 ", 7},
        {"boundary width 0 is the least", boundary_width_setting, "0", 1},
        {"boundary width text", boundary_width_setting, "abc", 2},
        {"height 1 is raised", scale_bar_height_setting, "1", 2},
        {"dpi 20000 is out of range", export_dpi_setting, "20000", 300},
        {"dpi 600", export_dpi_setting, "600", 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TypedNumber t = c.enters(c.text);
        EXPECT_EQ(t.text, c.text);
        EXPECT_EQ(t.value, c.value);
    }
    // The layout document writes the text back as it was typed (its own rules apply to it);
    // the request draws the number's rule from the same text.
    FigureSettings s;
    s.scale_bar_length = scale_bar_length_setting("80.5");
    EXPECT_EQ(layout_settings_of(s, {2, 2}, "").scale_bar_length, "80.5");
    Figure f;
    f.settings = s;
    EXPECT_EQ(figure_request_of(f).scale_bar_length_text, "80.5");
    // A colour keeps its text too; what is drawn is the colour it reads as.
    const ColourSetting odd = ink_colour_setting("#12");
    EXPECT_EQ(odd.text, "#12");
    EXPECT_EQ(layout_settings_of(FigureSettings{}, {2, 2}, "").boundary_color, kDefaultBoundaryColor);
}

TEST(FigureValue, FigureDocumentRoundTripsEveryPanelSettingAndTheBar) {
    Figure f;
    f.settings.scale_bar_enabled = true;
    f.settings.scale_bar_label = "  x  ";  // a layout key cannot hold it
    f.settings.print.width_mm = 89.0;
    f.settings.export_dpi = export_dpi_setting("600");
    f.scale_bar_pos_frac = std::make_pair(0.25, 0.75);
    f.panels[0] = picture_panel("/pics/a.png", 40, 30, 0.5);
    f.panels[0].crop = CropRect{2, 3, 20, 10};
    f.panels[1] = picture_panel("/pics/b.png", 40, 30, 0.2);
    f.panels[1] = with_pixel_size(f.panels[1], std::nullopt);  // cleared: stays uncalibrated
    f.panels[3].path = "/pics/missing.tif";                     // a reference without its picture
    DisplaySettings d;
    d.z = 2;
    d.channels.push_back(ChannelDisplay{});
    f.panels[3].display = d;

    const FigureDocument doc = figure_document_of(f, "");
    ASSERT_TRUE(doc.panels[0] && doc.panels[0]->crop);
    EXPECT_EQ(*doc.panels[0]->crop, (std::array<int, 4>{2, 3, 20, 10}));
    ASSERT_TRUE(doc.panels[1]);
    EXPECT_FALSE(doc.panels[1]->crop);  // the whole picture is no crop
    EXPECT_TRUE(doc.panels[1]->uncalibrated);
    EXPECT_FALSE(doc.panels[2]);
    EXPECT_EQ(doc.scale_bar_label_exact, "  x  ");
    EXPECT_EQ(doc.layout.export_dpi, 600);

    const Figure back = figure_of_document(doc);
    EXPECT_EQ(back.settings, f.settings);
    EXPECT_EQ(back.scale_bar_pos_frac, f.scale_bar_pos_frac);
    EXPECT_EQ(back.panels[0].path, "/pics/a.png");
    EXPECT_EQ(back.panels[0].crop, f.panels[0].crop);
    EXPECT_EQ(back.panels[0].pixel_size_um, 0.5);
    EXPECT_TRUE(back.panels[1].uncalibrated);
    EXPECT_FALSE(back.panels[1].image);  // references only, until the pictures are decoded
    EXPECT_EQ(back.panels[3].display, d);
    EXPECT_TRUE(back.panels[3].missing());
    // Written again, the same document.
    EXPECT_EQ(figure_document_of(back, ""), doc);
}

TEST(FigureValue, MergeColoursAreWrittenWhereTheColoursDependOnThem) {
    struct Case {
        const char* name;
        PanelContent panel;
        std::optional<MergeColours> written;  // none: the panel is left out
    };
    const auto picture = [](std::optional<DataShape> data, MergeColours colours = MergeColours::magenta_green) {
        PanelContent p = loaded_panel("/x/a.tif", RgbImage(4, 4), std::nullopt);
        p.file_data = std::move(data);
        p.merge_colours = colours;
        return p;
    };
    PanelContent missing;
    missing.path = "/x/gone.tif";
    PanelContent missing_before = missing;
    missing_before.merge_colours = MergeColours::red_green;
    const Case cases[] = {
        {"two channels", picture(DataShape{SampleType::u16, 2, 1, 1}), MergeColours::magenta_green},
        {"two channels from before", picture(DataShape{SampleType::u16, 2, 1, 1}, MergeColours::red_green),
         MergeColours::red_green},
        {"one channel", picture(DataShape{SampleType::u16, 1, 1, 1}), MergeColours::red_green},
        {"16-bit colour photograph", picture(DataShape{SampleType::u16, 3, 1, 1, true}), MergeColours::red_green},
        {"8-bit picture", picture(std::nullopt), MergeColours::red_green},
        {"missing", missing, MergeColours::magenta_green},
        {"missing from before", missing_before, MergeColours::red_green},
    };
    for (const Case& c : cases) {
        Figure f;
        f.panels[0] = c.panel;
        const FigureDocument doc = figure_document_of(f, "");
        ASSERT_TRUE(doc.panels[0]) << c.name;
        EXPECT_EQ(doc.panels[0]->merge_colours, *c.written) << c.name;
        // Read back, the panel merges as it did.
        const Figure back = figure_of_document(doc);
        if (c.panel.file_data && c.panel.file_data->channels > 1 && !c.panel.file_data->rgb) {
            EXPECT_EQ(back.panels[0].merge_colours, c.panel.merge_colours) << c.name;
        }
    }
}

// A grid typed into Cols and Rows, as the export lays the panels into it.
TEST(FigureValue, FigureInAnotherGridKeepsEachPanelAtItsIndex) {
    Figure f;
    f.panels[0] = picture_panel("a.png", 40, 30);
    f.panels[3] = picture_panel("d.png", 50, 20);
    f.settings.scale_bar_panel = 3;
    f.scale_bar_pos_frac = std::make_pair(0.25, 0.5);
    const struct {
        GridSize grid;
        std::size_t panels;
        int bar;
    } cases[] = {{{3, 2}, 6, 3}, {{4, 1}, 4, 3}, {{3, 1}, 3, 0}, {{2, 2}, 4, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.grid.cols) + " x " + std::to_string(c.grid.rows));
        const Figure g = figure_in_grid(f, c.grid);
        EXPECT_EQ(grid_of(g), c.grid);
        ASSERT_EQ(g.panels.size(), c.panels);
        for (std::size_t i = 0; i < c.panels; ++i)
            EXPECT_EQ(g.panels[i], i < f.panels.size() ? f.panels[i] : PanelContent{}) << i;
        EXPECT_EQ(g.settings.scale_bar_panel, c.bar);
        EXPECT_EQ(g.scale_bar_pos_frac, f.scale_bar_pos_frac);
    }
}

TEST(FigureValue, RequestCarriesWhatThePlanNeeds) {
    Figure f;
    f.settings.print.width_mm = 120.0;
    f.settings.export_dpi = export_dpi_setting("450");
    f.panels[1] = picture_panel("b.png", 40, 30, 0.3);
    f.panels[2].path = "gone.png";
    f.panels[2].pixel_size_um = 0.7;  // no picture: its pixel size cannot count
    const FigureRequest r = figure_request_of(f);
    EXPECT_EQ(r.print.width_mm, 120.0);
    EXPECT_EQ(r.dpi, 450);
    EXPECT_EQ(r.pixel_sizes_um[1], 0.3);
    EXPECT_EQ(r.pixel_sizes_um[2], std::nullopt);
    const auto regions = panel_regions(f);
    ASSERT_TRUE(regions[1]);
    EXPECT_EQ(regions[1]->image, f.panels[1].image);  // shared, not copied
    EXPECT_FALSE(regions[2]);
}

TEST(FigureValue, ChangesAreNamedForWhatTheyDo) {
    Figure base;
    base.panels[0] = picture_panel("a.png", 40, 30);
    base.panels[2] = picture_panel("c.png", 20, 20);
    base.panels[3] = picture_panel("d.png", 20, 20, 0.2);
    const auto with = [&](auto change) {
        Figure f = base;
        change(f);
        return describe_change(base, f);
    };
    struct Case {
        std::function<void(Figure&)> change;
        std::string name;
    };
    const std::vector<Case> cases = {
        {[](Figure& f) { f.panels[1] = picture_panel("b.png", 5, 5); }, "Load image into B"},
        {[](Figure& f) { f.panels[0] = PanelContent{}; }, "Clear A"},
        {[](Figure& f) { f.panels[0].crop = CropRect{1, 1, 5, 5}; }, "Crop A"},
        {[](Figure& f) { std::swap(f.panels[0], f.panels[2]); }, "Swap A and C"},
        {[](Figure& f) { f.panels[2] = with_pixel_size(f.panels[2], 0.4); }, "Set pixel size of C"},
        {[](Figure& f) { f.panels[3] = with_pixel_size(f.panels[3], std::nullopt); }, "Clear pixel size of D"},
        {[](Figure& f) { f.panels[0].display = DisplaySettings{}; }, "Adjust display of A"},
        {[](Figure& f) { f.settings.export_dpi = export_dpi_setting("600"); }, "Change DPI to 600"},
        {[](Figure& f) { f.settings.cols = 3; }, "Change cols to 3"},
        {[](Figure& f) { f.settings.rows = 4; }, "Change rows to 4"},
        {[](Figure& f) {
             f.settings.cols = 3;
             f.settings.rows = 1;
         },
         "Change grid to 3 \u00d7 1"},
        {[](Figure& f) { f.settings.label_color = ink_colour_setting("#ff0000"); }, "Change letter colour"},
        {[](Figure& f) { f.settings.background_color = background_colour_setting("#000000"); }, "Change background colour"},
        {[](Figure& f) { f.settings.boundary_color = ink_colour_setting("#00ff00"); }, "Change boundary colour"},
        {[](Figure& f) { f.settings.boundary_width = boundary_width_setting("7"); }, "Change boundary width to 7 px"},
        {[](Figure& f) { f.settings.labels_visible = !f.settings.labels_visible; },
         base.settings.labels_visible ? "Hide letters" : "Show letters"},
        {[](Figure& f) { f.settings.label_corner = Corner::BottomLeft; }, "Move letters to bottom-left"},
        {[](Figure& f) { f.settings.scale_bar_enabled = !f.settings.scale_bar_enabled; },
         base.settings.scale_bar_enabled ? "Hide scale bar" : "Show scale bar"},
        {[](Figure& f) { f.settings.scale_bar_panel = 2; }, "Move scale bar to C"},
        {[](Figure& f) { f.settings.scale_bar_length = scale_bar_length_setting("80"); }, "Change scale bar length to 80 px"},
        {[](Figure& f) { f.settings.scale_bar_height = scale_bar_height_setting("9"); }, "Change scale bar height to 9 px"},
        {[](Figure& f) { f.settings.scale_bar_label = "20 \u00b5m"; }, "Change scale bar length to 20 \u00b5m"},
        {[](Figure& f) { f.settings.scale_bar_label = "bar"; }, "Change scale bar label to \u201cbar\u201d"},
        {[](Figure& f) { f.settings.scale_bar_label = " "; }, "Clear scale bar label"},
        {[](Figure& f) { f.settings.scale_bar_corner = Corner::TopRight; }, "Move scale bar to top-right"},
        {[](Figure& f) {
             // Choosing a corner puts a dragged bar back into it: the corner names the step.
             f.settings.scale_bar_corner = Corner::TopLeft;
             f.scale_bar_pos_frac.reset();
         },
         "Move scale bar to top-left"},
        {[](Figure& f) { f.settings.export_format = "TIFF"; }, "Change export format to TIFF"},
        {[](Figure& f) { f.settings.print.width_mm = 89.0; }, "Change figure width to 89 mm"},
        {[](Figure& f) { f.settings.cells.shape = CellShape::ratio(4, 3); }, "Change cell shape to 4:3"},
        {[](Figure& f) { f.settings.cells.shape = CellShape::first_picture(); }, "Shape cells as the first picture"},
        {[](Figure& f) { f.settings.cells.gap = {2, FigureLength::Unit::Mm}; }, "Change gap to 2mm"},
        {[](Figure& f) { f.settings.cells.margin = {20, FigureLength::Unit::Px}; }, "Change margin to 20"},
        {[](Figure& f) { f.settings.cells.lines = CellLines::None; }, "Hide boundary lines"},
        {[](Figure& f) {
             f.settings.cells.gap = {1, FigureLength::Unit::Mm};
             f.settings.cells.margin = {1, FigureLength::Unit::Mm};
         },
         "Change gap and margin"},
        {[](Figure& f) { f.scale_bar_pos_frac = std::make_pair(0.5, 0.5); }, "Move scale bar"},
        {[](Figure& f) {
             f.settings.labels_visible = false;
             f.settings.label_corner = Corner::BottomLeft;
             f.settings.export_dpi = export_dpi_setting("600");
         },
         "Change letters, letter corner and DPI"},
        {[](Figure& f) {
             f.settings.export_dpi = export_dpi_setting("150");
             f.panels[0].crop = CropRect{0, 0, 3, 3};
         },
         "Change DPI to 150 and crop A"},
        {[](Figure& f) {
             f.panels[0] = PanelContent{};
             f.panels[2] = PanelContent{};
             f.panels[3] = PanelContent{};
         },
         "Change panels A, C and D"},
        {[](Figure& f) { f.settings.column_headers = {header_setting({0, 0}, "DAPI")}; }, "Change column headers"},
        {[](Figure& f) { f.settings.row_headers = {header_setting({0, 1}, "Control")}; }, "Change row headers"},
        {[](Figure& f) { f.settings.row_headers_turned = false; }, "Set row headers level"},
        {[](Figure& f) { f.settings.header_size = TextSize{8, TextSize::Unit::pt}; }, "Change header size to 8 pt"},
        {[](Figure& f) { f.settings.header_size = TextSize{40, TextSize::Unit::px}; }, "Change header size to 40 px"},
        {[](Figure& f) { f.settings.header_color = ink_colour_setting("#ff0000"); }, "Change header colour"},
        {[](Figure& f) { f.settings.header_bold = true; }, "Make headers bold"},
        {[](Figure& f) { f.settings.letter_style = LetterStyle::Parenthesised; }, "Change letter style to (a)"},
        {[](Figure& f) { f.settings.bold_letters = true; }, "Make letters bold"},
        {[](Figure& f) { f.settings.font = FontFamily::LiberationSans; }, "Change font to Liberation Sans"},
        {[](Figure& f) { f.settings.scale_bar_panels = ScaleBarPanels{true, {}}; }, "Show scale bars on all panels"},
        {[](Figure& f) { f.settings.scale_bar_panels = ScaleBarPanels{false, {0, 2}}; }, "Show scale bars on A and C"},
        {[](Figure& f) { f.settings.scale_bar_color = ink_colour_setting("#ffffff"); }, "Change scale bar colour"},
        {[](Figure& f) { f.panels[2].texts.push_back(panel_text_setting(TextPlace::Top, "{channels}")); },
         "Add text to C"},
        {[](Figure& f) { f.panels[2].channel_names = {"DAPI"}; }, "Rename channels of C"},
        {[](Figure& f) {
             f.settings.bold_letters = true;
             f.settings.letter_style = LetterStyle::Lower;
             f.settings.font = FontFamily::LiberationSans;
         },
         "Change letter style, letter weight and font"},
        {[](Figure& f) {
             // One step of a linked group: each display and its picture.
             for (const int i : {0, 2}) {
                 f.panels[static_cast<std::size_t>(i)].display = DisplaySettings{};
                 f.panels[static_cast<std::size_t>(i)].image = std::make_shared<const RgbImage>(4, 4);
             }
         },
         "Adjust display of A and C"},
        {[](Figure& f) { f = with_link(f, {3, 0, 2}); }, "Link displays of A, C and D"},
        {[](Figure& f) {
             f = with_link(f, {0, 2});
             f.panels[2].display = DisplaySettings{};
         },
         "Link displays of A and C"},
        {[](Figure& f) { f.panels[0].series = 1; }, "Show picture 2 in A"},
        {[](Figure& f) {
             // A crop under the crop rule maps the picture anew.
             f.panels[2].crop = CropRect{1, 1, 5, 5};
             f.panels[2].window_from_crop = true;
             f.panels[2].image = std::make_shared<const RgbImage>(20, 20);
         },
         "Crop C"},
        {[](Figure&) {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(with(c.change), c.name);

    // Texts changed on a panel that has them.
    Figure texts = base;
    texts.panels[0].texts = {panel_text_setting(TextPlace::Top, "a"), panel_text_setting(TextPlace::Top, "b")};
    Figure fewer = texts;
    fewer.panels[0].texts.pop_back();
    Figure changed = texts;
    changed.panels[0].texts[1].outline = true;
    EXPECT_EQ(describe_change(texts, fewer), "Remove text from A");
    EXPECT_EQ(describe_change(texts, changed), "Change text of A");
}

TEST(FigureValue, WordsRoundTripThroughLayoutsAndFigureFiles) {
    Figure f;
    FigureSettings& s = f.settings;
    s.column_headers = {header_setting({0, 0}, "DAPI"), header_setting({1, 1}, "Merge \"both\"")};
    s.row_headers = {header_setting({0, 1}, "Control \u00b5")};
    s.row_headers_turned = false;
    s.header_size = TextSize{7.5, TextSize::Unit::pt};
    s.header_color = ink_colour_setting("#336699");
    s.header_bold = true;
    s.letter_style = LetterStyle::Dotted;
    s.bold_letters = true;
    s.font = FontFamily::LiberationSans;
    s.scale_bar_panels = ScaleBarPanels{false, {1, 3}};
    s.scale_bar_color = ink_colour_setting("#ffffff");
    f.panels[0] = picture_panel("/pics/a.tif", 40, 30);
    f.panels[0].channel_names = {"DAPI", "", "Mito"};
    PanelText text = panel_text_setting(TextPlace::BottomRight, "{file} {channels}");
    text.size = TextSize{30, TextSize::Unit::px};
    text.color = ink_colour_setting("#ff0000");
    text.outline = true;
    f.panels[0].texts = {text, panel_text_setting(TextPlace::Top, "10 min")};
    f.panels[2].texts = {panel_text_setting(TextPlace::Centre, "empty panel")};  // no picture, a text

    // The layout keeps the figure's words; the figure file the panels' too.
    const LayoutSettings layout = read_layout_settings(layout_settings_to_value(layout_settings_of(s, grid_of(f), "")));
    EXPECT_EQ(figure_settings_of(layout), s);
    const std::string text_form = figure_document_text(figure_document_of(f, ""), "/pics/fig.velkaro");
    const FigureReadResult read = read_figure_document(Value::parse(text_form), "/pics");
    EXPECT_TRUE(read.problems.empty()) << read.problems.front();
    const Figure back = figure_of_document(read.doc);
    EXPECT_EQ(back.settings, s);
    EXPECT_EQ(back.panels[0].texts, f.panels[0].texts);
    EXPECT_EQ(back.panels[0].channel_names, f.panels[0].channel_names);
    EXPECT_EQ(back.panels[2].texts, f.panels[2].texts);
    EXPECT_TRUE(back.panels[1].texts.empty());
    EXPECT_EQ(figure_document_text(figure_document_of(back, ""), "/pics/fig.velkaro"), text_form);

    // The request takes them, the texts filled.
    const FigureRequest r = figure_request_of(f);
    EXPECT_EQ(r.column_headers, s.column_headers);
    EXPECT_FALSE(r.row_headers_turned);
    EXPECT_EQ(r.scale_bar_list, (std::vector<int>{1, 3}));
    EXPECT_EQ(r.scale_bar_color, "#ffffff");
    EXPECT_EQ(r.font, FontFamily::LiberationSans);
    ASSERT_EQ(r.panel_texts.size(), 3u);
    EXPECT_EQ(r.panel_texts[0][0].text, "a DAPI / Channel 2 / Mito");
    EXPECT_EQ(r.panel_texts[0][0].color, "#ff0000");
    EXPECT_EQ(r.panel_texts[2][0].text, "empty panel");
}

TEST(FigureValue, PlaceholdersAreFilledFromThePanel) {
    PanelContent stack = picture_panel("/data/cells 04.ome.tif", 40, 30);
    stack.file_data = DataShape{SampleType::u16, 3, 9, 4};
    stack.file_channel_names = {"DAPI", "", "Mito"};
    PanelContent shown = stack;
    DisplaySettings d;
    d.z = 2;
    d.t = 3;
    d.channels.resize(3);
    d.channels[1].active = false;
    shown.display = d;
    shown.channel_names = {"", "", "MitoTracker"};
    const PanelContent photo = picture_panel("/pics/leaf.jpeg", 40, 30);
    struct Case {
        const char* name;
        const PanelContent* panel;
        const char* text;
        const char* filled;
    };
    const Case cases[] = {
        {"the file's name without its suffix", &stack, "{file}", "cells 04.ome"},
        {"every channel without a display, named by the file or by number", &stack, "{channels}",
         "DAPI / Channel 2 / Mito"},
        {"the middle slice and the first frame without a display", &stack, "{z}, {t}", "z 5/9, t 1/4"},
        {"the channels shown, by the names given", &shown, "{channels}", "DAPI / MitoTracker"},
        {"the display's plane", &shown, "{z} {t}", "z 3/9 t 4/4"},
        {"a picture has no channels, slices or frames", &photo, "[{channels}|{z}|{t}] {file}", "[||] leaf"},
        {"an empty panel has no file", nullptr, "{file}!", "!"},
        {"other braces stay", &stack, "{x} {file", "{x} {file"},
    };
    const PanelContent empty;
    for (const Case& c : cases) EXPECT_EQ(filled_text(c.text, c.panel ? *c.panel : empty), c.filled) << c.name;
    EXPECT_EQ(filled_text(std::string(180, 'x') + "{file}{file}{file}", stack).size(), kMaxTextChars);
}

TEST(FigureValue, WordsEnterCoerced) {
    EXPECT_EQ(scale_bar_panels_setting("all", 4), (ScaleBarPanels{true, {}}));
    EXPECT_EQ(scale_bar_panels_setting(" ALL ", 4), (ScaleBarPanels{true, {}}));
    EXPECT_EQ(scale_bar_panels_setting("C, A,C", 4), (ScaleBarPanels{false, {0, 2}}));
    EXPECT_EQ(scale_bar_panels_setting("A,E", 4), std::nullopt);  // no panel E in 2 x 2
    EXPECT_EQ(scale_bar_panels_setting("a", 4), std::nullopt);
    EXPECT_EQ(scale_bar_panels_setting("", 4), std::nullopt);
    EXPECT_EQ(scale_bar_panels_setting("A,,C", 4), std::nullopt);
    EXPECT_EQ(scale_bar_panels_text(ScaleBarPanels{false, {0, 2}}), "A,C");
    EXPECT_EQ(scale_bar_panels_text(ScaleBarPanels{true, {}}), "all");
    EXPECT_EQ(scale_bar_panels_text(ScaleBarPanels{}), "");

    // A header of the same span replaces the one before; the others keep their order by span.
    std::vector<HeaderText> h;
    h = with_header(h, header_setting({2, 2}, "C"));
    h = with_header(h, header_setting({0, 1}, "A+B"));
    h = with_header(h, header_setting({2, 2}, "C again"));
    EXPECT_EQ(h, (std::vector<HeaderText>{{{0, 1}, "A+B"}, {{2, 2}, "C again"}}));
    EXPECT_EQ(header_setting({0, 0}, std::string(300, 'h')).text.size(), kMaxTextChars);
    EXPECT_EQ(panel_text_setting(TextPlace::Top, std::string(300, 't')).text.size(), kMaxTextChars);
    EXPECT_EQ(channel_names_setting({" DAPI ", std::string(300, 'n')}),
              (std::vector<std::string>{"DAPI", std::string(kMaxTextChars, 'n')}));
}

TEST(FigureValue, UnlinkingNamesThePanelsThatLeft) {
    Figure base;
    for (const int i : {0, 1, 2}) base.panels[static_cast<std::size_t>(i)] = picture_panel("x.tif", 8, 8);
    base = with_link(base, {0, 1, 2});
    EXPECT_EQ(describe_change(base, without_link(base, 1)), "Unlink display of B");
    // A group of two that loses one is no group.
    const Figure two = with_link(without_link(base, 2), {0, 1});
    EXPECT_TRUE(without_link(two, 0).display_links.empty());
    EXPECT_EQ(describe_change(two, without_link(two, 0)), "Unlink display of A and B");
}

TEST(FigureValue, LinkedGroupsJoinFollowSwapsAndSurviveTheFile) {
    Figure f;
    f.settings.cols = 3;
    f.panels.assign(6, PanelContent{});
    for (int i = 0; i < 6; ++i) f.panels[static_cast<std::size_t>(i)] = picture_panel("p" + std::to_string(i) + ".tif", 8, 8);
    f = with_link(f, {4, 1});
    f = with_link(f, {0, 2});
    EXPECT_EQ(f.display_links, (std::vector<std::vector<int>>{{0, 2}, {1, 4}}));
    // A panel of each group: the groups become one.
    f = with_link(f, {2, 4});
    EXPECT_EQ(f.display_links, (std::vector<std::vector<int>>{{0, 1, 2, 4}}));
    EXPECT_EQ(display_group(f, 4), (std::vector<int>{0, 1, 2, 4}));
    EXPECT_EQ(display_group(f, 3), (std::vector<int>{3}));
    // Links go with the panels they belong to.
    const Figure swapped = with_panels_swapped(f, 1, 3);
    EXPECT_EQ(swapped.display_links, (std::vector<std::vector<int>>{{0, 2, 3, 4}}));
    EXPECT_EQ(swapped.panels[3].path, "p1.tif");
    // Bad groups are mended.
    EXPECT_EQ(normalized_links({{5, 5, 9}, {2}, {3, 1}, {1, 0}}, 6), (std::vector<std::vector<int>>{{1, 3}}));

    // The figure file keeps the groups, each panel's picture of its file and its window rule.
    f.panels[3].series = 2;
    f.panels[3].window_from_crop = true;
    f.panels[5].display = DisplaySettings{1, 0, {ChannelDisplay{}}, Projection{ProjectionMethod::mean, 0, 3}};
    const FigureDocument doc = figure_document_of(f, "");
    EXPECT_EQ(doc.display_links, f.display_links);
    EXPECT_EQ(doc.panels[3]->series, 2);
    EXPECT_TRUE(doc.panels[3]->window_from_crop);
    const Figure back = figure_of_document(doc);
    EXPECT_EQ(back.display_links, f.display_links);
    EXPECT_EQ(back.panels[3].series, 2);
    EXPECT_TRUE(back.panels[3].window_from_crop);
    EXPECT_EQ(back.panels[5].display, f.panels[5].display);
    // A group of panels that hold nothing is not written.
    Figure sparse = f;
    sparse.panels[1] = sparse.panels[2] = sparse.panels[4] = PanelContent{};
    EXPECT_TRUE(figure_document_of(sparse, "").display_links.empty());
}

TEST(FigureValue, WarningsNameDataPanelsUnderDifferentWindows) {
    const auto data_panel = [](const std::string& path, std::vector<std::string> names) {
        PanelContent p = picture_panel(path, 8, 8);
        p.file_data = DataShape{SampleType::u16, static_cast<int>(names.size()), 1, 1};
        p.file_channel_names = std::move(names);
        return p;
    };
    const auto windowed = [](PanelContent p, double end) {
        DisplaySettings d;
        for (std::size_t c = 0; c < p.file_channel_names.size(); ++c) {
            ChannelDisplay ch;
            ch.window = DisplayWindow{0, end};
            d.channels.push_back(ch);
        }
        p.display = d;
        return p;
    };
    struct Case {
        const char* what;
        std::vector<PanelContent> panels;
        std::vector<std::vector<int>> links;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"one file under two windows",
         {windowed(data_panel("a.tif", {"", ""}), 900), windowed(data_panel("a.tif", {"", ""}), 800)},
         {},
         {"Panels A and B show the same file under different windows."}},
        {"one file under one window", {windowed(data_panel("a.tif", {""}), 900), windowed(data_panel("a.tif", {""}), 900)}, {}, {}},
        {"one file, automatic windows of the whole plane", {data_panel("a.tif", {""}), data_panel("a.tif", {""})}, {}, {}},
        {"channels of one name", {windowed(data_panel("a.tif", {"DAPI", "GFP"}), 900), data_panel("b.tif", {"GFP"})},
         {},
         {"Panels A and B show the same channel \u201cGFP\u201d under different windows."}},
        {"linked panels are one display", {windowed(data_panel("a.tif", {"GFP"}), 900), data_panel("b.tif", {"GFP"})},
         {{0, 1}},
         {}},
        {"other names, other files", {windowed(data_panel("a.tif", {"DAPI"}), 900), data_panel("b.tif", {"GFP"})}, {}, {}},
        {"pictures are not data", {picture_panel("a.png", 8, 8), picture_panel("a.png", 8, 8)}, {}, {}},
    };
    for (const Case& c : cases) {
        Figure f;
        for (std::size_t i = 0; i < c.panels.size(); ++i) f.panels[i] = c.panels[i];
        f.display_links = c.links;
        EXPECT_EQ(display_warnings(f), c.warnings) << c.what;
    }
}

// The contents of a 3 x 2 figure whose panels hold pictures named by their letters.
Figure lettered(int cols, int rows, std::vector<CellSpan> spans = {}) {
    Figure f;
    f.settings.cols = cols;
    f.settings.rows = rows;
    f.settings.cells.spans = std::move(spans);
    f.panels.resize(static_cast<std::size_t>(panel_count(f.settings)));
    for (std::size_t i = 0; i < f.panels.size(); ++i)
        f.panels[i] = picture_panel(_panel_label(static_cast<int>(i)) + ".png", 10, 10);
    return f;
}

std::string paths_of(const Figure& f) {
    std::string out;
    for (const PanelContent& p : f.panels) out += p.path.empty() ? "-" : p.path.substr(0, p.path.size() - 4);
    return out;
}

TEST(FigureValue, MergedCellsKeepEachPanelWithItsCell) {
    struct Case {
        const char* name;
        int cols, rows;
        std::vector<CellSpan> before;
        CellSpan merge;
        std::string panels;  // letters of the pictures after, "-" for an empty panel
        std::vector<int> lost;
    };
    const Case cases[] = {
        // A B C / D E F: A over A, B, D, E keeps A; C and F become B and C.
        {"A over 2 x 2 of 3 x 2", 3, 2, {}, {0, 0, 2, 2}, "ACF", {1, 3, 4}},
        {"B over a column", 3, 2, {}, {1, 0, 1, 2}, "ABCDF", {4}},
        {"the bottom row", 3, 2, {}, {0, 1, 3, 1}, "ABCD", {4, 5}},
        // Spans inside a merged rectangle go into it.
        {"around an earlier span", 3, 3, {{0, 0, 2, 1}}, {0, 0, 3, 2}, "AFGH", {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Figure f = lettered(c.cols, c.rows, c.before);
        EXPECT_EQ(panels_lost_by_merge(f, c.merge), c.lost);
        const auto merged = with_cells_merged(f, c.merge);
        ASSERT_TRUE(merged);
        EXPECT_EQ(paths_of(*merged), c.panels);
        EXPECT_EQ(merged->panels.size(), static_cast<std::size_t>(panel_count(merged->settings)));
    }
    // An empty top-left panel takes the first picture of the cells it covers.
    Figure f = lettered(2, 2);
    f.panels[0] = PanelContent{};
    f.panels[1] = PanelContent{};
    EXPECT_EQ(paths_of(*with_cells_merged(f, {0, 0, 2, 2})), "C");
    EXPECT_EQ(panels_lost_by_merge(f, {0, 0, 2, 2}), (std::vector<int>{3}));
    // What cannot be merged: one cell, past the grid, across part of a span, a span itself.
    const Figure spanned = lettered(3, 2, {{0, 0, 2, 1}});
    for (const CellSpan& bad : {CellSpan{1, 1, 1, 1}, CellSpan{2, 0, 2, 1}, CellSpan{1, 0, 2, 2}, CellSpan{0, 0, 2, 1}}) {
        EXPECT_FALSE(with_cells_merged(spanned, bad)) << bad.col << "," << bad.row << " " << bad.cols << "x" << bad.rows;
    }
}

TEST(FigureValue, SplittingAPanelGivesBackEmptyCellsAndKeepsTheRest) {
    Figure f = lettered(3, 2, {{0, 0, 2, 2}});  // A over 2 x 2, then B, C
    f.settings.scale_bar_panel = 2;
    f = with_link(f, {0, 2});
    const auto split = with_cell_split(f, 0);
    ASSERT_TRUE(split);
    EXPECT_EQ(paths_of(*split), "A-B--C");
    EXPECT_TRUE(split->settings.cells.spans.empty());
    EXPECT_EQ(split->settings.scale_bar_panel, 5);  // C's picture went to panel F
    EXPECT_EQ(split->display_links, (std::vector<std::vector<int>>{{0, 5}}));
    EXPECT_FALSE(with_cell_split(f, 1));  // a panel of one cell
    EXPECT_FALSE(with_cell_split(f, 7));
    // Merging it back is the figure it was.
    EXPECT_EQ(*with_cells_merged(*split, {0, 0, 2, 2}), f);
}

TEST(FigureValue, CellsReachTheRequestLayoutAndFile) {
    Figure f = lettered(3, 2, {{0, 0, 2, 2}});
    f.settings.cells.shape = CellShape::ratio(16, 9);
    f.settings.cells.gap = {2, FigureLength::Unit::Mm};
    f.settings.cells.lines = CellLines::None;
    const FigureRequest r = figure_request_of(f);
    EXPECT_EQ(r.cells, f.settings.cells);
    EXPECT_EQ(r.content_names.size(), 3u);
    // A grid typed smaller than the span cuts it to the typed grid.
    EXPECT_EQ(figure_request_of(f, {1, 2}).cells.spans, (std::vector<CellSpan>{{0, 0, 1, 2}}));
    const LayoutSettings layout = layout_settings_of(f.settings, grid_of(f), "");
    EXPECT_EQ(layout.cells, f.settings.cells);
    EXPECT_EQ(figure_settings_of(layout).cells, f.settings.cells);
    const Figure back = figure_of_document(figure_document_of(f, ""));
    EXPECT_EQ(back.settings.cells, f.settings.cells);
    EXPECT_EQ(back.panels.size(), 3u);
    EXPECT_EQ(back.panels[2].path, resolve_image_path(f.panels[2].path, "."));
    // A layout naming the bar's panel by a letter the spans leave out: the first panel.
    LayoutSettings l = layout;
    l.scale_bar_panel = "D";
    EXPECT_EQ(figure_settings_of(l).scale_bar_panel, 0);
    l.scale_bar_panel = "C";
    EXPECT_EQ(figure_settings_of(l).scale_bar_panel, 2);
}

TEST(FigureValue, SplitPiecesGoIntoTheRowOrTheNextEmptyPanels) {
    const auto piece = [](const std::string& name) { return picture_panel(name + ".png", 10, 10); };
    struct Case {
        const char* name;
        int cols, rows;
        std::string before;  // letters of pictures, "-" for empty
        int panel;
        int pieces;
        std::string after;
        int rows_after;
    };
    const Case cases[] = {
        {"the rest of the row", 3, 2, "X-----", 0, 3, "123---", 2},
        {"the row is taken: the next empty panels", 3, 2, "XY----", 0, 3, "1Y23--", 2},
        {"from the middle of a row", 3, 2, "-X----", 1, 2, "-12---", 2},
        {"rows are added", 2, 1, "XY", 0, 3, "1Y23", 2},
        {"one channel and the merge", 2, 2, "X---", 2, 2, "X-12", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Figure f;
        f.settings.cols = c.cols;
        f.settings.rows = c.rows;
        f.panels.assign(c.before.size(), PanelContent{});
        for (std::size_t i = 0; i < c.before.size(); ++i)
            if (c.before[i] != '-') f.panels[i] = piece(std::string(1, c.before[i]));
        std::vector<PanelContent> pieces;
        for (int k = 1; k <= c.pieces; ++k) pieces.push_back(piece(std::to_string(k)));
        const auto split = with_split_pieces(f, c.panel, pieces);
        ASSERT_TRUE(split);
        EXPECT_EQ(split->settings.rows, c.rows_after);
        std::string after;
        for (const PanelContent& p : split->panels) after += p.path.empty() ? "-" : p.path.substr(0, 1);
        EXPECT_EQ(after, c.after);
        // The pieces keep one display.
        ASSERT_EQ(split->display_links.size(), 1u);
        EXPECT_EQ(split->display_links[0].size(), static_cast<std::size_t>(c.pieces));
    }
    // No room even at 12 rows.
    Figure full;
    full.settings.cols = 1;
    full.settings.rows = 12;
    full.panels.assign(12, piece("Z"));
    EXPECT_FALSE(with_split_pieces(full, 11, {piece("1"), piece("2")}));
}

TEST(FigureValue, AChannelAloneKeepsItsWindowAndTakesItsColourOrGrey) {
    DisplaySettings merge;
    merge.z = 3;
    for (int k = 0; k < 3; ++k) {
        ChannelDisplay c;
        c.lut = k == 0 ? NamedLut::blue : k == 1 ? NamedLut::green : NamedLut::magenta;
        c.window = DisplayWindow{100.0 * k, 1000.0 + k};
        c.gamma = 0.5 + k;
        merge.channels.push_back(c);
    }
    for (const bool grey : {false, true}) {
        const DisplaySettings one = channel_alone(merge, 1, grey);
        EXPECT_EQ(one.z, 3);
        ASSERT_EQ(one.channels.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(one.channels[k].active, k == 1) << k;
            EXPECT_EQ(one.channels[k].window, merge.channels[k].window);
            EXPECT_EQ(one.channels[k].gamma, merge.channels[k].gamma);
        }
        EXPECT_TRUE(one.channels[1].lut == (grey ? ChannelLut(NamedLut::grays) : ChannelLut(NamedLut::green)));
        EXPECT_TRUE(one.channels[0].lut == ChannelLut(NamedLut::blue));
    }
}

}  // namespace
}  // namespace velkaro
