// The print size in the window: the size control with its presets and typed widths, the fields
// that switch to pt, the size text, the undo steps, the preview, the warnings in the export's
// confirmation, the layout that keeps the width, and the export that equals velkaro-render's.
#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QUndoStack>

#include "app/app_fixture.h"
#include "figure/file_readers.h"
#include "support/calibrated_tiff.h"
#include "support/red_runs.h"
#include "velkaro/app/dialogs/figure_preview_window.h"
#include "velkaro/app/toolbar/print_size_control.h"
#include "velkaro/image/codec.h"
#include "velkaro/files/journal_presets.h"
#include "velkaro/files/settings_document.h"

namespace velkaro::test {
namespace {

class PrintSizeWindow : public AppTest {
protected:
    Toolbar* bar() const { return app->toolbar(); }
    QComboBox* combo() const { return bar()->print_size_control()->size_combo(); }
    QString size_text() const { return bar()->print_size_control()->size_text_label()->text(); }
    const PrintSettings& print() const { return settings_of(*app).print; }
    QString undo_text() const { return app->model()->undo_stack()->undoText(); }

    // Text typed into a field over what it holds, then Return.
    static void type_into(QLineEdit* entry, const QString& text) {
        entry->setFocus();
        entry->selectAll();
        QTest::keyClick(entry, Qt::Key_Backspace);
        QTest::keyClicks(entry, text);
        QTest::keyClick(entry, Qt::Key_Return);
        flush_idle();
    }
    void type_width(const QString& text) { type_into(combo()->lineEdit(), text); }
    // An entry of the list chosen as the mouse chooses it.
    void choose(int index) {
        combo()->setCurrentIndex(index);
        Q_EMIT combo()->activated(index);
        flush_idle();
    }
    void set_grid(int cols, int rows) {
        type_into(bar()->cols_entry(), QString::number(cols));
        type_into(bar()->rows_entry(), QString::number(rows));
        bar()->update_button()->click();
        flush_idle();
    }
};

TEST_F(PrintSizeWindow, PresetsAndTypedWidthsEnterOnceAndShowWhatIsUsed) {
    EXPECT_TRUE(print().natural());
    EXPECT_EQ(combo()->currentText(), "Natural size");
    EXPECT_TRUE(combo()->isEditable());
    EXPECT_EQ(combo()->count(), 4);

    choose(3);
    ASSERT_TRUE(print().width_mm);
    EXPECT_DOUBLE_EQ(*print().width_mm, 183.0);
    EXPECT_EQ(undo_text(), "Change figure width to 183 mm");

    struct Case {
        const char* typed;
        std::optional<double> width;  // none: natural size
        const char* shown;
        const char* undo;  // the step's name; nullptr when nothing changes
    };
    const Case cases[] = {
        {"120", 120.0, "120 mm (1.5 columns)", "Change figure width to 120 mm"},
        {"183 mm", 183.0, "183 mm (2 columns)", "Change figure width to 183 mm"},
        {"18.3 cm", 183.0, "183 mm (2 columns)", nullptr},
        {"7.2 in", 182.88, "182.88 mm", "Change figure width to 182.88 mm"},
        {"150MM", 150.0, "150 mm", "Change figure width to 150 mm"},
        // Out of range: the nearest width there is.
        {"600 mm", 500.0, "500 mm", "Change figure width to 500 mm"},
        {"5", 20.0, "20 mm", "Change figure width to 20 mm"},
        // Nothing usable: the width stays and the field shows it again.
        {"wide", 20.0, "20 mm", nullptr},
        {"183 px", 20.0, "20 mm", nullptr},
        {"", 20.0, "20 mm", nullptr},
        {"89 mm (1 column)", 89.0, "89 mm (1 column)", "Change figure width to 89 mm"},
        {"natural", std::nullopt, "Natural size", "Change figure size to natural size"},
        {"Natural size", std::nullopt, "Natural size", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const int steps = app->model()->undo_stack()->count();
        type_width(QString::fromUtf8(c.typed));
        EXPECT_EQ(print().width_mm, c.width);
        EXPECT_EQ(combo()->currentText(), QString::fromUtf8(c.shown));
        if (c.undo) {
            EXPECT_EQ(app->model()->undo_stack()->count(), steps + 1);
            EXPECT_EQ(undo_text(), QString::fromUtf8(c.undo));
        } else {
            EXPECT_EQ(app->model()->undo_stack()->count(), steps);
        }
    }
}

TEST_F(PrintSizeWindow, AWidthShownRoundedIsKeptWhenOtherEditsAreEntered) {
    // 3 in is 76.19999… mm, which the control shows as 76.2 mm.
    type_width(QStringLiteral("3 in"));
    ASSERT_EQ(combo()->currentText(), "76.2 mm");
    const double width = *print().width_mm;
    const int steps = app->model()->undo_stack()->count();
    // Another field entered reads the control's text with the rest of the toolbar.
    type_into(bar()->scale_bar_label_entry(), QStringLiteral("5 mm"));
    EXPECT_EQ(*print().width_mm, width);
    EXPECT_EQ(app->model()->undo_stack()->count(), steps + 1);
    EXPECT_FALSE(undo_text().contains(QStringLiteral("width")) || undo_text().contains(QStringLiteral("print size")))
        << undo_text().toStdString();
    // And the history goes back to the start, with a field entered after each undo, not round
    // a step that each entry made anew.
    int undone = 0;
    while (app->model()->undo_stack()->canUndo() && undone < 10) {
        app->model()->undo_stack()->undo();
        flush_idle();
        bar()->scale_bar_label_entry()->setFocus();
        QTest::keyClick(bar()->scale_bar_label_entry(), Qt::Key_Return);
        flush_idle();
        ++undone;
    }
    EXPECT_EQ(undone, steps + 1);
    EXPECT_TRUE(print().natural());
}

TEST_F(PrintSizeWindow, FieldsSwitchToPointsAndNaturalSizeComesBackUntouched) {
    set_grid(2, 1);
    give_picture(*app, 0, RgbImage(300, 200, Rgb{30, 60, 90}));
    give_picture(*app, 1, RgbImage(200, 300, Rgb{200, 100, 0}));
    type_into(bar()->boundary_width_entry(), "3");
    type_into(bar()->scale_bar_height_entry(), "9");
    const Figure natural = figure_of(*app);
    const RgbImage natural_pixels = composed_figure(*app);
    EXPECT_EQ(bar()->boundary_width_unit()->text(), "px");
    EXPECT_TRUE(bar()->letter_size_entry()->parentWidget()->isHidden());
    EXPECT_TRUE(bar()->label_size_entry()->parentWidget()->isHidden());

    choose(1);
    EXPECT_EQ(bar()->boundary_width_unit()->text(), "pt");
    EXPECT_EQ(bar()->scale_bar_height_unit()->text(), "pt");
    EXPECT_FALSE(bar()->letter_size_entry()->parentWidget()->isHidden());
    EXPECT_FALSE(bar()->label_size_entry()->parentWidget()->isHidden());
    EXPECT_EQ(bar()->boundary_width_entry()->text(), "0.5");
    EXPECT_EQ(bar()->scale_bar_height_entry()->text(), "2");
    EXPECT_EQ(bar()->letter_size_entry()->text(), "8");
    EXPECT_EQ(bar()->label_size_entry()->text(), "6");

    // Each field edits its size in pt, as one step named for it; the pixels stay as they were.
    struct Case {
        QLineEdit* entry;
        const char* typed;
        double PrintSettings::*pt;
        double expected;
        const char* shown;
        const char* undo;
    };
    const Case cases[] = {
        {bar()->boundary_width_entry(), "0.25", &PrintSettings::line_width_pt, 0.25, "0.25",
         "Change boundary width to 0.25 pt"},
        {bar()->scale_bar_height_entry(), "1.5 pt", &PrintSettings::bar_thickness_pt, 1.5, "1.5",
         "Change scale bar thickness to 1.5 pt"},
        {bar()->letter_size_entry(), "10", &PrintSettings::letter_pt, 10.0, "10", "Change letter size to 10 pt"},
        {bar()->label_size_entry(), "7pt", &PrintSettings::label_pt, 7.0, "7", "Change scale bar label size to 7 pt"},
        // Not a size: the field's default, shown once the field is left.
        {bar()->letter_size_entry(), "big", &PrintSettings::letter_pt, 8.0, "8", "Change letter size to 8 pt"},
        {bar()->boundary_width_entry(), "0", &PrintSettings::line_width_pt, 0.5, "0.5",
         "Change boundary width to 0.5 pt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const int steps = app->model()->undo_stack()->count();
        type_into(c.entry, QString::fromUtf8(c.typed));
        EXPECT_DOUBLE_EQ(print().*c.pt, c.expected);
        EXPECT_EQ(c.entry->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(app->model()->undo_stack()->count(), steps + 1);  // the keystrokes of one edit
        EXPECT_EQ(undo_text(), QString::fromUtf8(c.undo));
        EXPECT_EQ(settings_of(*app).boundary_width.text, "3");
        EXPECT_EQ(settings_of(*app).scale_bar_height.text, "9");
    }

    // Back to the natural size: the pixel fields show what they held.
    choose(0);
    EXPECT_EQ(undo_text(), "Change figure size to natural size");
    EXPECT_EQ(bar()->boundary_width_entry()->text(), "3");
    EXPECT_EQ(bar()->scale_bar_height_entry()->text(), "9");
    EXPECT_EQ(bar()->boundary_width_unit()->text(), "px");
    EXPECT_TRUE(bar()->letter_size_entry()->parentWidget()->isHidden());
    EXPECT_TRUE(composed_figure(*app) == natural_pixels);

    // Undo all the way back to the natural figure: the very same figure and pixels.
    QUndoStack* stack = app->model()->undo_stack();
    while (stack->canUndo() && !(figure_of(*app) == natural)) {
        stack->undo();
        flush_idle();
    }
    EXPECT_TRUE(figure_of(*app) == natural);
    EXPECT_EQ(combo()->currentText(), "Natural size");
    EXPECT_EQ(bar()->boundary_width_entry()->text(), "3");
    EXPECT_TRUE(composed_figure(*app) == natural_pixels);
    // And redo of the width brings the sizes in pt back into the fields.
    stack->redo();
    flush_idle();
    EXPECT_EQ(combo()->currentText(), "89 mm (1 column)");
    EXPECT_EQ(bar()->boundary_width_entry()->text(), "0.5");
}

// The next widget Tab reaches from w.
QWidget* next_by_tab(QWidget* w) {
    for (QWidget* n = w->nextInFocusChain(); n != w; n = n->nextInFocusChain()) {
        if ((n->focusPolicy() & Qt::TabFocus) && n->isVisible() && n->isEnabled()) return n;
    }
    return w;
}

TEST_F(PrintSizeWindow, NewControlsSitInTheTabOrderWhereTheyAreOnScreenWithTheirUnits) {
    choose(3);
    // The size control is the first control of the toolbar's top line; the fields in pt sit
    // between the controls beside them.
    QWidget* after_combo = next_by_tab(combo());
    if (after_combo == combo()->lineEdit()) after_combo = next_by_tab(after_combo);
    EXPECT_EQ(after_combo, bar()->cols_entry()) << after_combo->metaObject()->className() << " "
                                                << after_combo->objectName().toStdString();
    EXPECT_EQ(next_by_tab(bar()->label_corner_combo()), bar()->letter_style_combo());
    EXPECT_EQ(next_by_tab(bar()->font_combo()), bar()->letter_size_entry());
    EXPECT_EQ(next_by_tab(bar()->scale_bar_label_entry()), bar()->label_size_entry());
    EXPECT_EQ(next_by_tab(bar()->label_size_entry()), bar()->scale_bar_corner_combo());
    EXPECT_TRUE(combo()->toolTip().contains("mm"));
    EXPECT_TRUE(bar()->letter_size_entry()->toolTip().contains("pt"));
    EXPECT_TRUE(bar()->label_size_entry()->toolTip().contains("pt"));
}

TEST_F(PrintSizeWindow, SizeTextFollowsGridPicturesAndDpi) {
    struct Case {
        int cols, rows;
        int picture;  // the side of the one picture in A; 0 for none
        const char* width;  // typed into the control
        const char* dpi;
        const char* expected;
    };
    const Case cases[] = {
        {3, 2, 0, "183 mm", "300", "183 \u00d7 122 mm, 2160 \u00d7 1440 px at 300 DPI"},
        {3, 2, 500, "183 mm", "600", "183 \u00d7 122 mm, 4323 \u00d7 2882 px at 600 DPI"},
        {2, 1, 0, "89", "600", "89 \u00d7 44 mm, 2102 \u00d7 1051 px at 600 DPI"},
        {1, 1, 0, "7.2 in", "72", "183 \u00d7 183 mm, 518 \u00d7 518 px at 72 DPI"},
        // Natural size: the pixels first, and nothing before there is a picture.
        {2, 2, 4032, "natural", "300", "8064 \u00d7 8064 px, 683 \u00d7 683 mm at 300 DPI"},
        {2, 2, 4032, "natural", "600", "8064 \u00d7 8064 px, 341 \u00d7 341 mm at 600 DPI"},
        {3, 1, 900, "natural", "300", "2700 \u00d7 900 px, 229 \u00d7 76 mm at 300 DPI"},
        {2, 2, 0, "natural", "300", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        set_grid(c.cols, c.rows);
        if (c.picture > 0) give_picture(*app, 0, RgbImage(c.picture, 1, Rgb{0, 0, 0}));
        type_width(QString::fromUtf8(c.width));
        type_into(bar()->export_dpi_entry(), QString::fromUtf8(c.dpi));
        EXPECT_EQ(size_text(), QString::fromUtf8(c.expected));
    }
    // Live: a grid typed but not applied and the DPI as it is typed.
    set_grid(3, 2);
    type_width("183");
    bar()->cols_entry()->selectAll();
    QTest::keyClicks(bar()->cols_entry(), "2");
    flush_idle();
    EXPECT_EQ(size_text(), "183 \u00d7 183 mm, 2160 \u00d7 2160 px at 300 DPI");
    bar()->export_dpi_entry()->selectAll();
    QTest::keyClicks(bar()->export_dpi_entry(), "150");
    flush_idle();
    EXPECT_EQ(size_text(), "183 \u00d7 183 mm, 1080 \u00d7 1080 px at 150 DPI");
}

TEST_F(PrintSizeWindow, ExportConfirmationCarriesTheWarningsAndTheFileIsWritten) {
    set_grid(2, 1);
    give_picture(*app, 0, RgbImage(400, 400, Rgb{90, 90, 90}));
    give_picture(*app, 1, RgbImage(1200, 1200, Rgb{10, 120, 40}));
    type_width("183 mm");
    type_into(bar()->letter_size_entry(), "4");
    type_into(bar()->boundary_width_entry(), "0.1");
    const QString path = export_to("warned.png");
    ASSERT_FALSE(dialogs->calls.empty());
    const FakeDialogs::Call& shown = dialogs->calls.back();
    EXPECT_EQ(shown.kind, "info");
    EXPECT_TRUE(shown.text.startsWith("Saved to:\n")) << shown.text.toStdString();
    EXPECT_TRUE(shown.text.contains("183 \u00d7 91 mm, 2160 \u00d7 1080 px at 300 DPI")) << shown.text.toStdString();
    EXPECT_TRUE(shown.text.contains("The panel letters are 4 pt; journals ask for lettering of at least 5 pt."));
    EXPECT_TRUE(shown.text.contains("The boundary lines are 0.1 pt wide"));
    // A is 400 px shown 1080 px wide; B is reduced.
    EXPECT_TRUE(shown.text.contains("Panel A is enlarged 2.7\u00d7")) << shown.text.toStdString();
    EXPECT_FALSE(shown.text.contains("Panel B"));
    const RgbImage written = decode_image(path.toStdString());
    EXPECT_EQ(written.width(), 2160);
    EXPECT_EQ(written.height(), 1080);

    // Nothing to object to: the confirmation as before, without a list.
    type_into(bar()->letter_size_entry(), "8");
    type_into(bar()->boundary_width_entry(), "0.5");
    give_picture(*app, 0, RgbImage(1200, 1200, Rgb{90, 90, 90}));
    export_to("clean.png");
    EXPECT_EQ(dialogs->calls.back().kind, "info");
    EXPECT_FALSE(dialogs->calls.back().text.contains("For print"));
}

TEST_F(PrintSizeWindow, LayoutSavedAndLoadedKeepsTheWidthAndThePointSizes) {
    set_grid(3, 2);
    type_width("120");
    type_into(bar()->letter_size_entry(), "7");
    type_into(bar()->scale_bar_height_entry(), "1");
    const QString file = dir.filePath("print.json");
    app->layouts()->_save_settings_to_file(file);

    // Back to natural size with other point sizes; the layout brings all of it back.
    type_into(bar()->letter_size_entry(), "9");
    choose(0);
    ASSERT_TRUE(print().natural());
    app->layouts()->_load_settings_from_file(file);
    flush_idle();
    ASSERT_TRUE(print().width_mm);
    EXPECT_DOUBLE_EQ(*print().width_mm, 120.0);
    EXPECT_DOUBLE_EQ(print().letter_pt, 7.0);
    EXPECT_DOUBLE_EQ(print().bar_thickness_pt, 1.0);
    EXPECT_EQ(combo()->currentText(), "120 mm (1.5 columns)");
    EXPECT_EQ(bar()->letter_size_entry()->text(), "7");
    EXPECT_EQ(bar()->scale_bar_height_entry()->text(), "1");
    EXPECT_EQ(bar()->scale_bar_height_unit()->text(), "pt");
    EXPECT_EQ(size_text(), "120 \u00d7 80 mm, 1416 \u00d7 944 px at 300 DPI");

    // A natural layout leaves the control at natural size.
    app->layouts()->_apply_settings_dict(nlohmann::json{{"cols", 2}, {"rows", 2}});
    flush_idle();
    EXPECT_TRUE(print().natural());
    EXPECT_EQ(combo()->currentText(), "Natural size");
    EXPECT_EQ(bar()->scale_bar_height_unit()->text(), "px");
}

TEST_F(PrintSizeWindow, JournalColumnSetsWidthAndDpiAndIsKeptInLayouts) {
    bar()->print_size_control()->set_journals(load_journal_table(VELKARO_JOURNAL_TABLE).presets);
    const int nature = combo()->findText(QStringLiteral("Nature \u2014 2 columns, 183 mm"));
    ASSERT_GT(nature, 4);  // after the plain widths
    EXPECT_GE(combo()->findText(QStringLiteral("PLOS \u2014 full width, 190.5 mm")), 0);
    type_into(bar()->export_dpi_entry(), "150");

    choose(nature);
    ASSERT_TRUE(print().width_mm);
    EXPECT_DOUBLE_EQ(*print().width_mm, 183.0);
    EXPECT_EQ(print().journal, "nature-2col");
    EXPECT_EQ(settings_of(*app).export_dpi.value, 300);
    EXPECT_EQ(bar()->export_dpi_entry()->text(), "300");
    EXPECT_EQ(combo()->currentText(), "Nature \u2014 2 columns, 183 mm");
    EXPECT_EQ(undo_text(), "Choose journal nature-2col");

    // Kept in a layout; loading it shows the journal again.
    const QString file = dir.filePath("journal.json");
    app->layouts()->_save_settings_to_file(file);
    choose(3);  // the plain 183 mm: the same width, no journal
    EXPECT_EQ(print().journal, "");
    EXPECT_EQ(combo()->currentText(), "183 mm (2 columns)");
    app->layouts()->_load_settings_from_file(file);
    flush_idle();
    EXPECT_EQ(print().journal, "nature-2col");
    EXPECT_EQ(combo()->currentText(), "Nature \u2014 2 columns, 183 mm");

    // A width typed is the user's own; undo brings the journal back.
    type_width("150");
    EXPECT_DOUBLE_EQ(*print().width_mm, 150.0);
    EXPECT_EQ(print().journal, "");
    app->model()->undo_stack()->undo();
    flush_idle();
    EXPECT_EQ(print().journal, "nature-2col");
    EXPECT_EQ(combo()->currentText(), "Nature \u2014 2 columns, 183 mm");
}

TEST_F(PrintSizeWindow, PreviewShowsTheFigureAtItsPrintSize) {
    set_grid(3, 2);
    for (std::size_t i = 0; i < 6; ++i) give_picture(*app, i, RgbImage(1200, 800, Rgb{50, 80, 110}));
    choose(3);
    auto* preview = new FigurePreviewWindow(app.get(), app->model(), app->toolbar());
    preview->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->is_current(); }, 60000));
    EXPECT_EQ(preview->figure_size(), QSize(2160, 1440));
    EXPECT_EQ(preview->windowTitle(), "Figure preview \u2014 183 \u00d7 122 mm, 2160 \u00d7 1440 px at 300 DPI");
    choose(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->is_current(); }, 60000));
    EXPECT_EQ(preview->figure_size(), QSize(3600, 2400));
    EXPECT_EQ(preview->windowTitle(), "Figure preview \u2014 3600 \u00d7 2400 px");
    delete preview;
}

// A 3 × 2 figure at 183 mm and 300 DPI exported from the window: 2160 × 1440 px, 8 pt letters,
// 0.5 pt lines, 300 DPI in the file, the calibrated bar exactly the label's length, and the very
// file velkaro-render writes with --width 183mm.
TEST_F(PrintSizeWindow, TwoColumnFigureIsTheFileTheRendererWrites) {
    QStringList pictures;
    for (const char* name : {"a.tif", "b.tif", "c.tif", "d.tif", "e.tif", "f.tif"}) {
        pictures << dir.filePath(QString::fromLatin1(name));
        testing::write_tiff_file(pictures.back().toStdString(), testing::imagej_tiff(1200, 800, 0.325));
    }
    set_grid(3, 2);
    for (int i = 0; i < 6; ++i) panel_of(*app, static_cast<std::size_t>(i))->_set_image_from_path(pictures[i]);
    flush_idle();
    change_settings(*app, [](FigureSettings& s) {
        s.scale_bar_enabled = true;
        s.scale_bar_panel = 1;
        s.scale_bar_label = "100 \u00b5m";
        s.label_color = ink_colour_setting("#ff0000");
    });
    choose(3);

    const FigurePlan plan = figure_plan_of(figure_of(*app), grid_of(figure_of(*app)), font_text_measurer());
    EXPECT_EQ(plan.letter_font_size, 33);
    EXPECT_EQ(plan.line_width, 2);
    ASSERT_TRUE(plan.scale_bar && plan.scale_bar->calibrated);
    // 1200 px of 0.325 µm shown 720 px wide: 100 µm is 184.6 px.
    EXPECT_EQ(plan.scale_bar->length, 185);

    const QString window_file = export_to("window.png");
    const auto bytes = testing::read_bytes(window_file.toStdString());
    const RgbImage img = testing::decode_png_strict(bytes);
    EXPECT_EQ(img.width(), 2160);
    EXPECT_EQ(img.height(), 1440);
    EXPECT_EQ(testing::png_dpi(bytes), 300);
    const testing::RedRuns bar = testing::red_runs(img);
    EXPECT_EQ(bar.longest, 185);
    EXPECT_EQ(bar.rows_at_longest, 8);  // 2 pt thick

    const QString cli_file = dir.filePath("cli.png");
    QStringList args = {"-o", cli_file, "--cols", "3", "--rows", "2", "--width", "183mm", "--scale-bar",
                        "--scale-bar-panel", "B", "--scale-bar-label", "100 \u00b5m", "--label-color", "#ff0000"};
    args << pictures;
    QProcess render;
    render.start(QStringLiteral(VELKARO_RENDER_EXE), args);
    ASSERT_TRUE(render.waitForFinished(120000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    EXPECT_EQ(testing::read_bytes(cli_file.toStdString()), bytes);
}

}  // namespace
}  // namespace velkaro::test
