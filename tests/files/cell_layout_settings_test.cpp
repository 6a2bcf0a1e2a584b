// The cells in layout documents and figure files: appended keys, written only when the cells are
// not square, touching and framed without spans, so older files stay as they were and read as
// such.
#include <gtest/gtest.h>

#include "files/temp_dir.h"
#include "velkaro/files/figure_document.h"
#include "velkaro/files/settings_document.h"

namespace velkaro {
namespace {

using testing_support::read_bytes;
using testing_support::TempDir;

std::string with_line_ends(std::string_view text) { return testing_support::with_line_ends(text, kLineEnd); }

std::string tail_after(const std::string& text, std::string_view key) {
    const std::size_t at = text.find("  \"" + std::string(key) + "\"");
    return at == std::string::npos ? std::string() : text.substr(at);
}

TEST(CellLayoutSettings, KeysFollowTheOthersOnlyWhenTheCellsAreNotTheDefault) {
    LayoutSettings s;
    s.cols = 3;
    s.window_geometry = "";  // as read back
    EXPECT_EQ(settings_document_text(s).find("cell_"), std::string::npos);

    s.cells.shape = CellShape::ratio(4, 3);
    s.cells.gap = {2, FigureLength::Unit::Mm};
    s.cells.margin = {12, FigureLength::Unit::Px};
    s.cells.spans = {{0, 0, 2, 2}};
    EXPECT_EQ(tail_after(settings_document_text(s), "export_dpi"), with_line_ends(R"(  "export_dpi": 300,
  "cell_shape": "4:3",
  "cell_gap": "2mm",
  "cell_margin": 12,
  "cell_lines": "around",
  "cell_spans": [{"col": 0, "cols": 2, "row": 0, "rows": 2}]
})"));
    EXPECT_EQ(read_layout_settings(Value::parse(settings_document_text(s))).cells, s.cells);

    // After the print size, when both are set.
    s.print.width_mm = 183;
    const std::string both = settings_document_text(s);
    EXPECT_LT(both.find("boundary_width_pt"), both.find("cell_shape"));
    EXPECT_EQ(read_layout_settings(Value::parse(both)), s);
}

TEST(CellLayoutSettings, ValuesAreCoercedWhenRead) {
    using U = FigureLength::Unit;
    struct Case {
        const char* name;
        const char* json;  // the members
        CellLayout cells;
    };
    const Case cases[] = {
        {"none", "", {}},
        {"shapes", R"("cell_shape": "16:9")", {CellShape::ratio(16, 9)}},
        {"first picture", R"("cell_shape": "first")", {CellShape::first_picture()}},
        {"not a shape", R"("cell_shape": "wide")", {}},
        {"a shape as a number", R"("cell_shape": 4)", {}},
        {"gap in pixels and margin in points", R"("cell_gap": 20, "cell_margin": "6pt")",
         {{}, {20, U::Px}, {6, U::Pt}}},
        {"gap as a text of pixels", R"("cell_gap": "20")", {{}, {20, U::Px}}},
        {"negative, too large and foreign gaps", R"("cell_gap": -3, "cell_margin": "500mm")", {}},
        {"gap as a truth value", R"("cell_gap": true)", {}},
        {"no lines", R"("cell_lines": "none")", {{}, {}, {}, CellLines::None}},
        {"lines as a truth value", R"("cell_lines": false)", {}},
        {"spans cut to the 3 x 2 grid", R"("cell_spans": [{"col": 1, "row": 0, "cols": 5, "rows": 5}])",
         {{}, {}, {}, CellLines::Around, {{1, 0, 2, 2}}}},
        {"overlapping and broken spans go",
         R"("cell_spans": [{"col": 0, "row": 0, "cols": 2, "rows": 1}, {"col": 1, "row": 0, "cols": 2, "rows": 2},
                           {"col": "0", "row": 1, "cols": 2, "rows": 1}, {"col": 0, "row": 1, "cols": 1.5, "rows": 1},
                           [0, 1, 3, 1], "A=2x2"])",
         {{}, {}, {}, CellLines::Around, {{0, 0, 2, 1}}}},
        {"spans not a list", R"("cell_spans": {"col": 0})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string(R"({"cols": 3, "rows": 2)") + (*c.json ? ", " : "") + c.json + "}";
        EXPECT_EQ(read_layout_settings(Value::parse(text)).cells, c.cells) << text;
    }
    // The writing rules cut spans to the grid of the fields.
    LayoutFieldValues f;
    f.cols = Value(2);
    f.rows = Value(2);
    f.cells.spans = {{1, 1, 3, 3}, {0, 0, 2, 1}};
    EXPECT_EQ(layout_settings_from_fields(f).cells.spans, (std::vector<CellSpan>{{0, 0, 2, 1}}));
}

TEST(CellLayoutSettings, FigureFilesHoldOnePanelForEachPanelOfTheGrid) {
    TempDir tmp;
    FigureDocument doc;
    doc.layout.cols = 3;
    doc.layout.rows = 2;
    doc.layout.window_geometry = "";  // as read back
    doc.panels.resize(6);
    const std::string file = (tmp.path() / "f.velkaro").string();
    save_figure_file(file, doc);
    const std::string square = read_bytes(file);

    // A over 2 x 2: three panels, B and C beside it.
    doc.layout.cells.spans = {{0, 0, 2, 2}};
    doc.layout.cells.lines = CellLines::None;
    doc.panels.assign(3, std::nullopt);
    doc.panels[0] = FigurePanel{(tmp.path() / "a.png").string()};
    doc.panels[2] = FigurePanel{(tmp.path() / "c.png").string()};
    save_figure_file(file, doc);
    const auto back = load_figure_file(file);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->problems.empty());
    EXPECT_EQ(back->doc, doc);

    // A file whose spans leave fewer panels than it lists: the rest lie outside.
    Value v = Value::parse(read_bytes(file));
    v["panels"] = Value::array({nullptr, nullptr, nullptr, Value{{"path", "d.png"}}});
    const FigureReadResult r = read_figure_document(v, tmp.path().string());
    EXPECT_EQ(r.doc.panels.size(), 3u);
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_NE(r.problems[0].find("Panel D lies outside"), std::string::npos) << r.problems[0];

    // Back to square cells: the file is what it was.
    doc.layout.cells = CellLayout{};
    doc.panels.assign(6, std::nullopt);
    save_figure_file(file, doc);
    EXPECT_EQ(read_bytes(file), square);
}

}  // namespace
}  // namespace velkaro
