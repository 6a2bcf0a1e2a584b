// The cells in the window: shape, gap, margin and lines typed beside the grid size, each one
// step; cells selected by dragging across the canvases or by Shift+click, merged and split from
// the panel's menu; canvases of the cells' shape, a merged panel over its cells.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QStatusBar>
#include <QUndoStack>

#include <QTimer>

#include "app/app_fixture.h"
#include "velkaro/app/dialogs/crop_dialog.h"
#include "velkaro/app/toolbar/cell_layout_control.h"

namespace velkaro::test {
namespace {

class CellsWindow : public AppTest {
protected:
    CellLayoutControl* cells() const { return app->toolbar()->cell_layout_control(); }
    void grid(int cols, int rows) {
        app->toolbar()->cols_entry()->setText(QString::number(cols));
        app->toolbar()->rows_entry()->setText(QString::number(rows));
        app->grid()->_apply_layout(false);
        flush_idle();
    }
    // Types into a field of the cells and leaves it.
    void enter(QLineEdit* entry, const QString& text) {
        entry->setFocus();
        entry->selectAll();
        QTest::keyClicks(entry, text);
        QTest::keyClick(entry, Qt::Key_Return);
        flush_idle();
    }
    QString status() const { return app->statusBar()->currentMessage(); }
    // The panel's menu item of that text.
    QAction* menu_item(std::size_t panel, const QString& text) {
        // The menu goes with its panel, which a merge or split rebuilds.
        delete menu_.data();
        menu_ = panel_of(*app, panel)->_build_context_menu();
        for (QAction* a : menu_->actions())
            if (a->text() == text) return a;
        return nullptr;
    }
    // A press on the first canvas, moved over the second, released there.
    void drag(std::size_t from, std::size_t to) {
        QWidget* a = panel_of(*app, from)->canvas()->viewport();
        QWidget* b = panel_of(*app, to)->canvas()->viewport();
        QTest::mousePress(a, Qt::LeftButton, {}, a->rect().center());
        const QPoint over = a->mapFromGlobal(b->mapToGlobal(b->rect().center()));
        QMouseEvent move(QEvent::MouseMove, over, a->mapToGlobal(over), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(a, &move);
        QTest::mouseRelease(a, Qt::LeftButton, {}, over);
        flush_idle();
    }
    QPointer<QMenu> menu_;
};

TEST_F(CellsWindow, ShapeGapMarginAndLinesAreEachOneStep) {
    app->resize(1200, 900);
    grid(3, 2);
    give_picture(*app, 0, RgbImage(800, 600, Rgb{10, 200, 30}));
    QUndoStack* undo = app->model()->undo_stack();
    const int steps = undo->count();
    struct Case {
        QLineEdit* field;
        QString typed;
        CellLayout expected;
        QString shown;  // what the field shows afterwards
        QString step;   // the undo step's name, empty for none
    };
    CellLayout c43;
    c43.shape = CellShape::ratio(4, 3);
    CellLayout gapped = c43;
    gapped.gap = {2, FigureLength::Unit::Mm};
    CellLayout framed = gapped;
    framed.margin = {12, FigureLength::Unit::Px};
    const std::vector<Case> cases = {
        {cells()->shape_combo()->lineEdit(), "8:6", c43, "4:3", "Change cell shape to 4:3"},
        {cells()->gap_entry(), "2 mm", gapped, "2mm", "Change gap to 2mm"},
        {cells()->gap_entry(), "2 furlongs", gapped, "2mm", ""},
        {cells()->margin_entry(), "12px", framed, "12", "Change margin to 12"},
        {cells()->shape_combo()->lineEdit(), "wide", framed, "4:3", ""},
    };
    int expected_steps = steps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        enter(c.field, c.typed);
        EXPECT_EQ(settings_of(*app).cells, c.expected);
        EXPECT_EQ(c.field->text(), c.shown);
        if (!c.step.isEmpty()) ++expected_steps;
        EXPECT_EQ(undo->count(), expected_steps);
        if (!c.step.isEmpty()) EXPECT_EQ(undo->text(undo->count() - 1), c.step);
        if (c.step.isEmpty()) EXPECT_TRUE(status().contains(c.typed.trimmed())) << status().toStdString();
    }
    cells()->lines_check()->click();
    flush_idle();
    EXPECT_EQ(settings_of(*app).cells.lines, CellLines::None);
    EXPECT_EQ(undo->text(undo->count() - 1), "Hide boundary lines");
    // The pictures stay through all of it.
    EXPECT_TRUE(content_of(*app, 0).has_image());

    // Canvases of 4:3 cells, the gap and margin between them to scale.
    app->grid()->_fit_square_panels();
    flush_idle();
    const auto [w, h] = panel_of(*app, 0)->canvas_size();
    EXPECT_NEAR(static_cast<double>(h), w * 0.75, 1.0);
    const int between = panel_of(*app, 1)->x() - (panel_of(*app, 0)->x() + panel_of(*app, 0)->width());
    EXPECT_GT(between, 0);
    undo->undo();
    undo->undo();
    undo->undo();
    flush_idle();
    EXPECT_EQ(settings_of(*app).cells.shape, CellShape::ratio(4, 3));
    EXPECT_EQ(cells()->gap_entry()->text(), "0");
}

TEST_F(CellsWindow, DraggedOrShiftClickedCellsMergeIntoOnePanelAndSplitBack) {
    app->resize(1200, 900);
    grid(3, 2);
    give_picture(*app, 0, RgbImage(400, 300, Rgb{200, 20, 20}), "a.png");
    give_picture(*app, 4, RgbImage(400, 300, Rgb{20, 20, 200}), "e.png");
    flush_idle();
    ASSERT_FALSE(menu_item(0, "Merge cells")->isEnabled());

    // A over B and the panels below them.
    drag(0, 4);
    ASSERT_TRUE(app->grid()->selected_cells());
    EXPECT_EQ(*app->grid()->selected_cells(), (CellSpan{0, 0, 2, 2}));
    EXPECT_TRUE(panel_of(*app, 3)->is_selected());
    EXPECT_FALSE(panel_of(*app, 2)->is_selected());
    QAction* merge = menu_item(2, "Merge cells");
    ASSERT_TRUE(merge && merge->isEnabled());
    merge->trigger();
    flush_idle();
    const Figure& f = figure_of(*app);
    EXPECT_EQ(f.settings.cells.spans, (std::vector<CellSpan>{{0, 0, 2, 2}}));
    ASSERT_EQ(panel_count(*app), 3u);
    EXPECT_EQ(content_of(*app, 0).path, "a.png");
    EXPECT_TRUE(status().contains("E")) << status().toStdString();
    EXPECT_EQ(app->model()->undo_stack()->text(app->model()->undo_stack()->count() - 1), "Merge cells");
    EXPECT_FALSE(app->grid()->selected_cells());
    // A's canvas spans its cells: twice as wide as B's, at the shape of its cells.
    app->grid()->_fit_square_panels();
    flush_idle();
    const auto [aw, ah] = panel_of(*app, 0)->canvas_size();
    const auto [bw, bh] = panel_of(*app, 1)->canvas_size();
    EXPECT_NEAR(static_cast<double>(aw), 2.0 * bw, 16.0);
    EXPECT_NEAR(static_cast<double>(ah) / aw, static_cast<double>(bh) / bw, 0.02);
    // The export has A over 2 x 2 cells.
    const FigurePlan plan = figure_plan_of(f, grid_of(f), [](int, std::string_view) { return TextBox{}; });
    EXPECT_EQ(plan.panels[0].cell, (RectL{0, 0, 800, 800}));

    // Split back: A keeps its picture in its first cell, the others are empty.
    EXPECT_FALSE(menu_item(1, "Split cell")->isEnabled());
    QAction* split = menu_item(0, "Split cell");
    ASSERT_TRUE(split && split->isEnabled());
    split->trigger();
    flush_idle();
    ASSERT_EQ(panel_count(*app), 6u);
    EXPECT_EQ(content_of(*app, 0).path, "a.png");
    EXPECT_FALSE(content_of(*app, 4).has_reference());
    // Undo twice brings E back.
    app->model()->undo_stack()->undo();
    app->model()->undo_stack()->undo();
    flush_idle();
    ASSERT_EQ(panel_count(*app), 6u);
    EXPECT_EQ(content_of(*app, 4).path, "e.png");

    // Shift+click: from the panel pressed before to the one clicked, grown over whole panels.
    QWidget* b = panel_of(*app, 1)->canvas()->viewport();
    QWidget* f5 = panel_of(*app, 5)->canvas()->viewport();
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    EXPECT_FALSE(app->grid()->selected_cells());
    QTest::mouseClick(f5, Qt::LeftButton, Qt::ShiftModifier, f5->rect().center());
    ASSERT_TRUE(app->grid()->selected_cells());
    EXPECT_EQ(*app->grid()->selected_cells(), (CellSpan{1, 0, 2, 2}));
    // A plain click clears it.
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    EXPECT_FALSE(app->grid()->selected_cells());
}

TEST_F(CellsWindow, ACropCanBeTheCellsShapeAndGoToEveryPanelOfItsFile) {
    grid(2, 2);
    change_settings(*app, [](FigureSettings& s) { s.cells.shape = CellShape::ratio(4, 3); });
    const QString shared = write_png("shared.png", 1200, 1000);
    panel_of(*app, 0)->_set_image_from_path(shared);
    panel_of(*app, 2)->_set_image_from_path(shared);
    panel_of(*app, 3)->_set_image_from_path(write_png("other.png", 300, 300));
    flush_idle();
    QUndoStack* undo = app->model()->undo_stack();
    const int steps = undo->count();
    bool offered = false;
    QTimer driver;
    driver.setInterval(5);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* d = qobject_cast<CropDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible()) return;
        driver.stop();
        offered = d->every_panel_check()->isVisible();
        // The lock offers the cells' shape; typed sizes keep it.
        d->lock_combo()->setCurrentIndex(1);
        d->x_field()->setValue(40);
        d->y_field()->setValue(30);
        d->w_field()->setValue(803);
        d->every_panel_check()->setChecked(true);
        d->_ok();
    });
    driver.start();
    panel_of(*app, 2)->_crop();
    flush_idle();
    EXPECT_TRUE(offered);
    const CropRect expected{40, 30, 804, 603};
    EXPECT_EQ(content_of(*app, 0).crop, expected);
    EXPECT_EQ(content_of(*app, 2).crop, expected);
    EXPECT_NE(content_of(*app, 3).crop, expected);
    ASSERT_EQ(undo->count(), steps + 1);
    EXPECT_EQ(undo->text(undo->count() - 1), "Crop A and C");
    // Cropped to the cells' shape, both fill their cells.
    const FigurePlan plan = figure_plan_of(figure_of(*app), grid_of(figure_of(*app)), [](int, std::string_view) { return TextBox{}; });
    EXPECT_EQ(plan.panels[0].box, plan.panels[0].cell);
    EXPECT_EQ(plan.panels[2].box, plan.panels[2].cell);
}

}  // namespace
}  // namespace velkaro::test
