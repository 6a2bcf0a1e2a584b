// "Headers…" and a panel's "Add text…": the rules that read what was typed into them, and the
// dialogs themselves, which only return what was entered.
#include "velkaro/app/dialogs/headers_dialog.h"
#include "velkaro/app/dialogs/panel_text_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include "app/app_fixture.h"
#include "velkaro/app/toolbar/color_swatch.h"

namespace velkaro {
namespace {

using test::FakeDialogs;

HeaderText header(int first, int last, std::string text) { return {{first, last}, std::move(text)}; }

TEST(HeaderRows, StartWithEveryHeaderAndAnEmptyRowForEachUncoveredColumn) {
    const struct {
        std::vector<HeaderText> headers;
        int count;
        std::vector<HeaderRow> rows;
    } cases[] = {
        {{}, 3, {{"1", ""}, {"2", ""}, {"3", ""}}},
        {{header(0, 0, "DAPI"), header(2, 2, "Merge")}, 3, {{"1", "DAPI"}, {"2", ""}, {"3", "Merge"}}},
        // A spanning header covers its columns; the rows keep the order of the first column.
        {{header(1, 2, "Treated"), header(0, 0, "Control")}, 4, {{"1", "Control"}, {"2-3", "Treated"}, {"4", ""}}},
        // A header beyond a grid that shrank stays, to be mended or removed.
        {{header(4, 4, "E")}, 2, {{"1", ""}, {"2", ""}, {"5", "E"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(header_rows_of(c.headers, c.count), c.rows);
}

TEST(HeaderRows, ReadSpansLeaveOutEmptyTextsAndRefuseWhatCannotBeDrawn) {
    const struct {
        std::vector<HeaderRow> rows;
        int count;
        bool columns;
        std::vector<HeaderText> headers;
        std::string error_part;  // empty: no error
    } cases[] = {
        {{{"1", " DAPI "}, {"2", ""}, {"3", "Merge"}}, 3, true, {header(0, 0, "DAPI"), header(2, 2, "Merge")}, ""},
        {{{" 2 - 3 ", "Treated"}, {"1", "Control"}}, 3, true, {header(0, 0, "Control"), header(1, 2, "Treated")}, ""},
        // An empty row over a spanned column is no overlap.
        {{{"1-2", "Both"}, {"2", "  "}}, 2, false, {header(0, 1, "Both")}, ""},
        {{{"x", "DAPI"}}, 3, true, {}, "\u201cx\u201d is no column number"},
        {{{"3-2", "Back"}}, 3, false, {}, "is no row number"},
        {{{"", "Nowhere"}}, 3, true, {}, "is no column number"},
        {{{"4", "Far"}}, 3, true, {}, "the grid has 3 columns, not 4"},
        {{{"1-2", "One"}, {"2", "Two"}}, 3, true, {}, "\u201cOne\u201d (1-2) and \u201cTwo\u201d (2) stand over the same columns"},
        {{{"2", "Only"}}, 1, false, {}, "the grid has 1 row, not 2"},
    };
    for (const auto& c : cases) {
        const HeaderRowsRead read = read_header_rows(c.rows, c.count, c.columns);
        if (c.error_part.empty()) {
            EXPECT_EQ(read.error, "");
            EXPECT_EQ(read.headers, c.headers);
        } else {
            EXPECT_NE(read.error.find(c.error_part), std::string::npos) << read.error;
        }
    }
}

TEST(TextSizeField, EmptyIsTheFallbackAndWhatDoesNotReadSaysWhatToWrite) {
    EXPECT_EQ(read_text_size_field("  ", "the letters' size").size, std::nullopt);
    EXPECT_EQ(read_text_size_field("  ", "the letters' size").error, "");
    EXPECT_EQ(read_text_size_field("9 pt", "x").size, (TextSize{9, TextSize::Unit::pt}));
    EXPECT_EQ(read_text_size_field("40px", "x").size, (TextSize{40, TextSize::Unit::px}));
    const TextSizeRead bad = read_text_size_field("big", "the letters' size");
    EXPECT_FALSE(bad.size);
    EXPECT_NE(bad.error.find("\u201cbig\u201d"), std::string::npos);
    EXPECT_NE(bad.error.find("the letters' size"), std::string::npos);
}

TEST(PanelTextEntry, NamesThePlaceAndCutsALongText) {
    EXPECT_EQ(text_place_label(TextPlace::BottomRight), "Bottom-right");
    EXPECT_EQ(text_place_label(TextPlace::Centre), "Centre");
    EXPECT_EQ(panel_text_entry(panel_text_setting(TextPlace::Top, "10 min")), "Top: 10 min");
    const std::string entry = panel_text_entry(panel_text_setting(TextPlace::Left, std::string(50, 'x')));
    EXPECT_EQ(entry, "Left: " + std::string(32, 'x') + "\u2026");
}

// ------------------------------------------------------------------ Headers…

void set_cell(QTableWidget* t, int row, int col, const QString& text) { t->item(row, col)->setText(text); }

TEST(HeadersDialog, TakesTheTablesAndTheLookAndStaysOpenOnAMistake) {
    FakeDialogs dialogs;
    HeaderSettings start;
    start.column_headers = {header(0, 0, "DAPI")};
    start.header_color = "#000000";
    HeadersDialog d(nullptr, dialogs, start, GridSize{3, 2});
    QTableWidget* cols = d.column_table();
    QTableWidget* rows = d.row_table();
    ASSERT_EQ(cols->rowCount(), 3);
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(cols->item(0, 1)->text(), "DAPI");
    EXPECT_TRUE(d.turned_button()->isChecked());

    // DAPI | Merge over 2-3; Control and Treated level beside the rows, 9 pt, bold, in red.
    set_cell(cols, 1, 0, "2-3");
    set_cell(cols, 1, 1, "Merge");
    set_cell(rows, 0, 1, "Control");
    set_cell(rows, 1, 1, "Treated");
    d.level_button()->setChecked(true);
    d.bold_box()->setChecked(true);
    dialogs.color_answers.push_back("#cc0000");
    Q_EMIT d.color_swatch()->clicked();
    EXPECT_EQ(d.color_swatch()->fill(), QColor("#cc0000"));

    // A size that does not read: said, and the dialog stays.
    d.size_field()->setText("huge");
    d.take();
    EXPECT_FALSE(d.result());
    ASSERT_FALSE(dialogs.calls.empty());
    EXPECT_EQ(dialogs.calls.back().kind, "error");
    EXPECT_TRUE(dialogs.calls.back().text.contains("huge"));

    // Column 3 is both under Merge (2-3) and a row of its own: fine while it has no text, not once it has.
    d.size_field()->setText("9pt");
    set_cell(cols, 2, 1, "Extra");
    d.take();
    EXPECT_FALSE(d.result());
    EXPECT_TRUE(dialogs.calls.back().text.contains("stand over the same columns"));

    set_cell(cols, 2, 1, "");
    d.take();
    ASSERT_TRUE(d.result());
    const HeaderSettings& h = *d.result();
    EXPECT_EQ(h.column_headers, (std::vector<HeaderText>{header(0, 0, "DAPI"), header(1, 2, "Merge")}));
    EXPECT_EQ(h.row_headers, (std::vector<HeaderText>{header(0, 0, "Control"), header(1, 1, "Treated")}));
    EXPECT_FALSE(h.row_headers_turned);
    EXPECT_EQ(h.header_size, (TextSize{9, TextSize::Unit::pt}));
    EXPECT_EQ(h.header_color, "#cc0000");
    EXPECT_TRUE(h.header_bold);
}

TEST(HeadersDialog, AddAndRemoveRows) {
    FakeDialogs dialogs;
    HeadersDialog d(nullptr, dialogs, HeaderSettings{}, GridSize{2, 1});
    QTableWidget* cols = d.column_table();
    ASSERT_EQ(cols->rowCount(), 2);
    // A new row takes the column after the last one; removing takes the selected rows.
    QTest::mouseClick(d.add_column_button(), Qt::LeftButton);
    ASSERT_EQ(cols->rowCount(), 3);
    EXPECT_EQ(cols->item(2, 0)->text(), "3");
    cols->selectRow(0);
    for (QPushButton* b : d.findChildren<QPushButton*>()) {
        if (b->text() == "Remove" && b->parentWidget()->isAncestorOf(cols)) QTest::mouseClick(b, Qt::LeftButton);
    }
    ASSERT_EQ(cols->rowCount(), 2);
    EXPECT_EQ(cols->item(0, 0)->text(), "2");
}

// ------------------------------------------------------------------ a panel's text

TEST(PanelTextDialog, ShowsThePlaceholdersFilledAndTakesPlaceSizeColourAndOutline) {
    FakeDialogs dialogs;
    PanelContent panel;
    panel.path = "/data/cells_01.tif";
    PanelTextContext context{[panel](const std::string& t) { return filled_text(t, panel); }, "#ffffff"};
    PanelTextDialog d(nullptr, dialogs, "Add text to A", PanelText{}, context);
    EXPECT_TRUE(d.place_button(TextPlace::BottomLeft)->isChecked());
    EXPECT_FALSE(d.color_swatch()->isEnabled());

    d.text_field()->setText("at ");
    d.text_field()->end(false);
    d.insert_placeholder("{file}");
    EXPECT_EQ(d.text_field()->text(), "at {file}");
    EXPECT_EQ(d.shown_label()->text(), "Shows: at cells_01");

    // No text: said, the dialog stays.
    const QString typed = d.text_field()->text();
    d.text_field()->setText("   ");
    d.take();
    EXPECT_FALSE(d.result());
    EXPECT_EQ(dialogs.calls.back().kind, "error");

    d.text_field()->setText(typed);
    d.place_button(TextPlace::TopRight)->click();
    d.size_field()->setText("7pt");
    d.own_colour_box()->setChecked(true);
    EXPECT_TRUE(d.color_swatch()->isEnabled());
    dialogs.color_answers.push_back("#00ff00");
    Q_EMIT d.color_swatch()->clicked();
    d.outline_box()->setChecked(true);
    d.take();
    ASSERT_TRUE(d.result());
    const PanelText& t = *d.result();
    EXPECT_EQ(t.place, TextPlace::TopRight);
    EXPECT_EQ(t.text, "at {file}");
    EXPECT_EQ(t.size, (TextSize{7, TextSize::Unit::pt}));
    ASSERT_TRUE(t.color);
    EXPECT_EQ(t.color->text, "#00ff00");
    EXPECT_TRUE(t.outline);
}

TEST(PanelTextDialog, AnEditedTextKeepsWhatWasNotTouched) {
    FakeDialogs dialogs;
    PanelText start = panel_text_setting(TextPlace::Centre, "{channels}");
    start.size = TextSize{30, TextSize::Unit::px};
    start.color = ink_colour_setting("#123456");
    PanelTextDialog d(nullptr, dialogs, "Edit text on B", start, PanelTextContext{});
    EXPECT_TRUE(d.place_button(TextPlace::Centre)->isChecked());
    EXPECT_EQ(d.size_field()->text(), "30px");
    EXPECT_TRUE(d.own_colour_box()->isChecked());
    d.take();
    ASSERT_TRUE(d.result());
    EXPECT_EQ(*d.result(), start);
}

}  // namespace
}  // namespace velkaro
