// The check before a journal: a case table of figures and the findings each must give, a clean
// figure that gives none, with a journal's rules and with the general ones.
#include "velkaro/state/figure_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velkaro {
namespace {

const std::vector<JournalPreset>& presets() {
    static const std::vector<JournalPreset> table = load_journal_table(VELKARO_JOURNAL_TABLE).presets;
    return table;
}

// A picture panel of w x h pixels; data of two channels in these tables when given.
PanelContent picture(int w, int h, std::vector<ChannelLut> channels = {}) {
    PanelContent p = loaded_panel("/data/p.tif", RgbImage(w, h), std::nullopt);
    if (!channels.empty()) {
        p.file_data = DataShape{SampleType::u16, static_cast<int>(channels.size()), 1, 1};
        DisplaySettings d;
        for (const ChannelLut& lut : channels) d.channels.push_back(ChannelDisplay{true, lut, DisplayWindow{0, 4000}});
        p.display = d;
    }
    return p;
}

// Two panels side by side at 183 mm and 300 DPI: each cell 1080 px, each picture 1200 px, so
// nothing is enlarged; the default sizes in points; PNG.
Figure clean() {
    Figure f;
    f.settings.cols = 2;
    f.settings.rows = 1;
    f.settings.print.width_mm = 183;
    f.panels = {picture(1200, 1200), picture(1200, 1200)};
    return f;
}

std::vector<Finding> check(const Figure& f, std::optional<std::uint64_t> bytes = std::nullopt) {
    const FigurePlan plan = figure_plan_of(f, grid_of(f), font_text_measurer());
    return check_figure(CheckInput{f, plan, presets(), bytes});
}

TEST(FigureCheck, EachFigureGivesExactlyItsFindings) {
    struct Case {
        const char* name;
        std::function<void(Figure&)> change;
        std::vector<std::pair<std::string, std::string>> findings;  // subject, part of the text
        std::optional<std::uint64_t> file_bytes = std::nullopt;
    };
    const ChannelLut red = NamedLut::red, green = NamedLut::green, magenta = NamedLut::magenta;
    const Case cases[] = {
        {"clean", [](Figure&) {}, {}},
        {"clean for Nature", [](Figure& f) { f.settings.print.journal = "nature-2col"; }, {}},
        {"letters of 4 pt", [](Figure& f) { f.settings.print.letter_pt = 4; },
         {{"Panel letters", "4 pt, below the 5 pt journals ask for; make them 5 pt or larger"}}},
        {"letters of 5.5 pt for Cell", [](Figure& f) {
             f.settings.print.journal = "cell-2col";
             f.settings.print.width_mm = 174;
             f.settings.print.letter_pt = 5.5;
         },
         {{"Panel letters", "5.5 pt, below the 6 pt Cell Press asks for"}}},
        {"no letters shown", [](Figure& f) {
             f.settings.labels_visible = false;
             f.settings.print.letter_pt = 3;
         },
         {}},
        {"lines of 0.2 pt", [](Figure& f) { f.settings.print.line_width_pt = 0.2; },
         {{"Boundary lines", "0.2 pt wide, below the 0.25 pt journals ask for"}}},
        {"lines of 0.2 pt for Nature, which sets no line width", [](Figure& f) {
             f.settings.print.journal = "nature-2col";
             f.settings.print.line_width_pt = 0.2;
         },
         {{"Boundary lines", "0.2 pt wide, below the 0.25 pt journals ask for"}}},
        {"marks of 0.1 pt on A, of 0.3 pt on B", [](Figure& f) {
             Mark thin = box_mark(MarkKind::rect, 10, 10, 100, 100);
             thin.width = MarkWidth{0.1, MarkWidth::Unit::pt};
             Mark fine = thin;
             fine.width = MarkWidth{0.3, MarkWidth::Unit::pt};
             f.panels[0].marks = {fine, thin};
             f.panels[1].marks = {fine};
         },
         {{"Panel A", "its marks are as thin as 0.1 pt, below the 0.25 pt journals ask for; make them 0.25 pt or wider"}}},
        {"an inset's box at its default width", [](Figure& f) { f = with_inset(std::move(f), 1, 0, CropRect{50, 50, 1100, 1100}); },
         {}},
        {"a 150 DPI panel", [](Figure& f) { f.panels[1] = picture(540, 540); },
         {{"Panel B", "prints at 150 DPI (540 \u00d7 540 px of picture over 91 \u00d7 91 mm), below the 300 DPI"}}},
        {"a panel enlarged three times", [](Figure& f) { f.panels[0] = picture(360, 360); },
         {{"Panel A", "prints at 100 DPI"}, {"Panel A", "its picture is enlarged 3.0\u00d7, more than 2\u00d7"}}},
        {"Nature's 450 DPI advised is no finding", [](Figure& f) {
             f.settings.print.journal = "nature-2col";
             f.panels[0] = picture(1100, 1100);
         },
         {}},
        {"a red and green merge", [&](Figure& f) { f.panels[0] = picture(1200, 1200, {red, green}); },
         {{"Panel A", "channels 1 (red) and 2 (green) look alike to readers with deuteranopia"}}},
        {"a magenta and green merge", [&](Figure& f) { f.panels[0] = picture(1200, 1200, {magenta, green}); }, {}},
        {"a channel switched off", [&](Figure& f) {
             f.panels[0] = picture(1200, 1200, {red, green});
             f.panels[0].display->channels[0].active = false;
         },
         {}},
        {"merged in the file's default colours", [](Figure& f) {
             f.panels[0] = picture(1200, 1200);
             f.panels[0].file_data = DataShape{SampleType::u16, 2, 1, 1};
         },
         {}},
        {"merged in the colours of a figure file written before", [](Figure& f) {
             f.panels[0] = picture(1200, 1200);
             f.panels[0].file_data = DataShape{SampleType::u16, 2, 1, 1};
             f.panels[0].merge_colours = MergeColours::red_green;
         },
         {{"Panel A", "channels 1 (red) and 2 (green) look alike"}}},
        {"a colour photograph's red and green", [&](Figure& f) {
             f.panels[0] = picture(1200, 1200, {red, green, ChannelLut(NamedLut::blue)});
             f.panels[0].file_data->rgb = true;
         },
         {}},
        {"two rows too high for Nature", [](Figure& f) {
             f.settings.cols = 1;
             f.settings.rows = 2;
             f.settings.print.width_mm = 89;
             f.settings.print.journal = "nature-1col";
         },
         {{"Figure", "178 mm high, more than the 170 mm Nature asks for at most"}}},
        {"a bar whose length is a guess", [](Figure& f) { f.settings.scale_bar_enabled = true; },
         {{"Scale bar", "panel A has no pixel size, so the bar's length is a guess"}}},
        {"a measured bar", [](Figure& f) {
             f.settings.scale_bar_enabled = true;
             f.panels[0].pixel_size_um = 0.5;
         },
         {}},
        {"a missing picture", [](Figure& f) {
             f.panels[1] = PanelContent{};
             f.panels[1].path = "/data/gone.tif";
         },
         {{"Panel B", "its picture /data/gone.tif is missing"}}},
        {"JPEG with letters and lines", [](Figure& f) { f.settings.export_format = "JPEG"; },
         {{"Figure", "JPEG blurs the edges of letters and lines"}}},
        {"JPEG without letters", [](Figure& f) {
             f.settings.export_format = "JPEG";
             f.settings.labels_visible = false;
         },
         {}},
        {"PNG for PLOS, which takes TIFF", [](Figure& f) {
             f.settings.print.journal = "plos-2col";
             f.settings.print.width_mm = 190.5;
             f.settings.print.letter_pt = 8;
         },
         {{"Figure", "PLOS takes TIFF files, not PNG; export as TIFF"}}},
        {"a file larger than PLOS takes", [](Figure& f) {
             f.settings.print.journal = "plos-2col";
             f.settings.print.width_mm = 190.5;
             f.settings.export_format = "TIFF";
         },
         {{"Figure", "the file is 12.5 MB, more than the 10 MB PLOS asks for at most"}},
         12'500'000},
        {"headers of 4 pt", [](Figure& f) {
             f.settings.header_size = TextSize{4, TextSize::Unit::pt};
             f.settings.column_headers = {header_setting({0, 1}, "Both")};
             f.settings.row_headers = {header_setting({0, 0}, "Control")};
         },
         {{"Column headers", "4 pt, below the 5 pt journals ask for; make them 5 pt or larger"},
          {"Row headers", "4 pt, below the 5 pt journals ask for"}}},
        {"a text of 4.5 pt on a panel", [](Figure& f) {
             PanelText t = panel_text_setting(TextPlace::Top, "10 min");
             t.size = TextSize{4.5, TextSize::Unit::pt};
             f.panels[1].texts = {t, panel_text_setting(TextPlace::Bottom, "6 pt by default")};
         },
         {{"Panel B", "its text \u201c10 min\u201d is 4.5 pt, below the 5 pt journals ask for"}}},
        {"a bar on every panel, one without a pixel size", [](Figure& f) {
             f.settings.scale_bar_enabled = true;
             f.settings.scale_bar_label = "20 \u00b5m";
             f.settings.scale_bar_panels = ScaleBarPanels{true, {}};
             f.panels[0].pixel_size_um = 0.5;
         },
         {{"Scale bar", "panel B has no pixel size, so it has no bar"}}},
        {"JPEG with headers and no letters", [](Figure& f) {
             f.settings.export_format = "JPEG";
             f.settings.labels_visible = false;
             f.settings.column_headers = {header_setting({0, 0}, "DAPI")};
         },
         {{"Figure", "JPEG blurs the edges of letters and lines"}}},
        {"a journal the table does not hold", [](Figure& f) { f.settings.print.journal = "gone-1col"; },
         {{"Figure", "set for the journal \u201cgone-1col\u201d, which the journal table does not list"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Figure f = clean();
        c.change(f);
        const std::vector<Finding> got = check(f, c.file_bytes);
        ASSERT_EQ(got.size(), c.findings.size()) << (got.empty() ? "" : finding_line(got.front()));
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].subject, c.findings[k].first);
            EXPECT_NE(got[k].text.find(c.findings[k].second), std::string::npos) << finding_line(got[k]);
            EXPECT_TRUE(finding_line(got[k]).starts_with(got[k].subject + ": "));
        }
    }
}

TEST(FigureCheck, FourProblemsAtOnceAreFourFindingsAndTheRulesAreNamed) {
    // 4 pt letters, 0.2 pt lines, a panel at 150 DPI that is also a red and green merge.
    Figure f = clean();
    f.settings.print.journal = "nature-2col";
    f.settings.print.letter_pt = 4;
    f.settings.print.line_width_pt = 0.2;
    f.panels[0] = picture(540, 540, {ChannelLut(NamedLut::red), ChannelLut(NamedLut::green)});
    const std::vector<Finding> got = check(f);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(finding_line(got[0]), "Panel letters: 4 pt, below the 5 pt Nature asks for; make them 5 pt or larger.");
    EXPECT_EQ(got[1].subject, "Boundary lines");
    EXPECT_TRUE(got[2].text.starts_with("prints at 150 DPI")) << got[2].text;
    EXPECT_EQ(got[3].subject, "Panel A");
    EXPECT_NE(got[3].text.find("look alike"), std::string::npos);

    EXPECT_EQ(check_basis_text(f, presets()).rfind("Checked against Nature \u2014 2 columns, 183 mm", 0), 0u);
    f.settings.print.journal.clear();
    EXPECT_EQ(check_basis_text(f, presets()).rfind("Checked against the general rules: text at least 5 pt", 0), 0u);
    const CheckRules cell = check_rules_for("cell-1col", presets());
    EXPECT_EQ(cell.who, "Cell Press");
    EXPECT_EQ(cell.min_line_pt, 0.5);
    EXPECT_EQ(check_rules_for("", presets()).photo_dpi, kGeneralPhotoDpi);
    // A journal that says nothing of a limit leaves the general one.
    EXPECT_EQ(check_rules_for("ieee-1col", presets()).min_text_pt, kMinLetteringPt);
}

}  // namespace
}  // namespace velkaro
