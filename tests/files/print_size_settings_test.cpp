// The print size in layout documents and figure files: appended keys, written only when the
// figure is not at its natural size with the default sizes, so older files stay as they were.
#include <gtest/gtest.h>

#include <filesystem>

#include "files/temp_dir.h"
#include "velkaro/files/figure_document.h"
#include "velkaro/files/settings_document.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;
using testing_support::read_bytes;
using testing_support::TempDir;

std::string with_line_ends(std::string_view text) {
    return testing_support::with_line_ends(text, kLineEnd);
}

std::string tail_after(const std::string& text, std::string_view key) {
    const std::size_t at = text.find("  \"" + std::string(key) + "\"");
    return at == std::string::npos ? std::string() : text.substr(at);
}

TEST(PrintSizeSettings, KeysFollowTheOthersOnlyWhenNotNatural) {
    LayoutSettings s;
    const std::string natural = settings_document_text(s);
    EXPECT_EQ(natural.find("_pt"), std::string::npos);
    EXPECT_EQ(natural.find("figure_width_mm"), std::string::npos);

    s.print.width_mm = 183;
    s.print.line_width_pt = 0.75;
    EXPECT_EQ(tail_after(settings_document_text(s), "export_dpi"), with_line_ends(R"(  "export_dpi": 300,
  "figure_width_mm": 183.0,
  "letter_size_pt": 8.0,
  "scale_bar_label_size_pt": 6.0,
  "scale_bar_thickness_pt": 2.0,
  "boundary_width_pt": 0.75
})"));

    // Sizes chosen for a later print width are kept at the natural size too.
    s.print.width_mm.reset();
    const std::string kept = settings_document_text(s);
    EXPECT_NE(kept.find("  \"figure_width_mm\": null,"), std::string::npos);
    EXPECT_EQ(read_layout_settings(Value::parse(kept)).print, s.print);
}

TEST(PrintSizeSettings, ValuesAreCoercedWhenRead) {
    struct Case {
        Value width;
        Value letter;
        std::optional<double> width_mm;
        double letter_pt;
    };
    const Case cases[] = {
        {Value(), Value(), std::nullopt, 8.0},
        {120, 7, 120.0, 7.0},
        {"18.3cm", "9 pt", 183.0, 9.0},
        {"7.2in", "6.5pt", 182.88, 6.5},
        {19.5, 0, std::nullopt, 8.0},  // out of range: natural size, default size
        {501, -2, std::nullopt, 8.0},
        {"wide", "big", std::nullopt, 8.0},
        {true, Value::array({8}), std::nullopt, 8.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width.dump() + " " + c.letter.dump());
        Value doc = Value::object();
        if (!c.width.is_null()) doc["figure_width_mm"] = c.width;
        if (!c.letter.is_null()) doc["letter_size_pt"] = c.letter;
        const PrintSettings p = read_layout_settings(doc).print;
        ASSERT_EQ(p.width_mm.has_value(), c.width_mm.has_value());
        if (c.width_mm) {
            EXPECT_NEAR(*p.width_mm, *c.width_mm, 1e-9);
        }
        EXPECT_DOUBLE_EQ(p.letter_pt, c.letter_pt);
        EXPECT_DOUBLE_EQ(p.label_pt, kDefaultLabelPt);
    }
    // The writing rules apply the same coercions to the app's values.
    LayoutFieldValues f;
    f.print.width_mm = 10;
    f.print.bar_thickness_pt = 500;
    EXPECT_EQ(layout_settings_from_fields(f).print, PrintSettings{});
}

TEST(PrintSizeSettings, FigureFilesKeepThePrintSizeAndStayAsTheyWereWithout) {
    TempDir tmp;
    FigureDocument doc;
    doc.layout.cols = 3;
    doc.layout.window_geometry = "";  // as read back
    doc.panels.resize(6);
    const std::string file = (tmp.path() / "f.velkaro").string();
    save_figure_file(file, doc);
    const std::string natural = read_bytes(file);
    EXPECT_EQ(natural.find("figure_width_mm"), std::string::npos);
    EXPECT_NE(natural.find("  \"export_dpi\": 300," + std::string(kLineEnd) + "  \"panels\""),
              std::string::npos);

    doc.layout.print.width_mm = 89;
    doc.layout.print.letter_pt = 7;
    save_figure_file(file, doc);
    const auto back = load_figure_file(file);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->problems.empty());
    EXPECT_EQ(back->doc, doc);
    // Written back at the natural size, the file is what it was.
    doc.layout.print = PrintSettings{};
    save_figure_file(file, doc);
    EXPECT_EQ(read_bytes(file), natural);
}

}  // namespace
}  // namespace velkaro
