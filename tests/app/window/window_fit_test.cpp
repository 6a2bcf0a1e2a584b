// A window that explains itself and fits: square panels at every grid size, a first window on a
// small (or much scaled) screen, tooltips with units, corrected fields named in the status bar,
// Tab in screen order, the keyboard on swatches and panels, and the dragged scale bar's Corner.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QUndoStack>
#include <QTest>

#include "app/app_fixture.h"
#include "velkaro/app/window/status_messages.h"
#include "velkaro/app/window/tab_order.h"

namespace velkaro {
namespace {

using test::panel_of;

void apply_grid(VelkaroApp& app, int cols, int rows) {
    app.toolbar()->cols_entry()->setText(QString::number(cols));
    app.toolbar()->rows_entry()->setText(QString::number(rows));
    app.grid()->_apply_layout(false);
    flush_idle();
}

QRect in_window(const QWidget* w) { return {w->mapTo(w->window(), QPoint(0, 0)), w->size()}; }

// b reads after a: on a lower line, or on the same line further right.
bool reads_after(const QRect& a, const QRect& b) {
    if (b.center().y() > a.bottom()) return true;
    const bool same_line = b.center().y() >= a.top() && a.center().y() >= b.top();
    return same_line && b.left() > a.left();
}

// The controls Tab visits in the window, in the order it visits them, from the first one.
std::vector<QWidget*> tab_chain(VelkaroApp& app) {
    std::vector<QWidget*> out;
    // The size control opens the toolbar's top line.
    QWidget* first = app.toolbar()->print_size_control()->size_combo();
    QWidget* w = first;
    do {
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisibleTo(&app) && app.isAncestorOf(w)) {
            out.push_back(w);
        }
        w = w->nextInFocusChain();
    } while (w != first && out.size() < 2000);
    return out;
}

// The toolbar group (or unit of buttons) a control belongs to: its ancestor just below a row.
const QWidget* unit_of(const QWidget* w, const QWidget* toolbar) {
    const QWidget* u = w;
    while (u->parentWidget() != nullptr && u->parentWidget()->parentWidget() != nullptr &&
           u->parentWidget()->parentWidget()->parentWidget() != toolbar) {
        u = u->parentWidget();
    }
    return u;
}

struct GridCase {
    int cols;
    int rows;
};

class WindowFit : public test::AppTest, public ::testing::WithParamInterface<GridCase> {
protected:
    void check_tab_order();
};

TEST_P(WindowFit, TabFollowsTheScreenAndReachesEveryControl) {
    const GridCase g = GetParam();
    // Wide, with the toolbar on two lines, and narrow, with its rows and groups wrapped.
    for (const int width : {1200, 640}) {
        SCOPED_TRACE(width);
        app->resize(width, 900);
        apply_grid(*app, g.cols, g.rows);
        check_tab_order();
    }
}

void WindowFit::check_tab_order() {
    const std::vector<QWidget*> chain = tab_chain(*app);
    const auto position = [&](const QWidget* w) {
        return static_cast<int>(std::find(chain.begin(), chain.end(), w) - chain.begin());
    };

    // Every toolbar control, the swatches included, and every panel's canvas and buttons.
    Toolbar* t = app->toolbar();
    const std::vector<QWidget*> toolbar_controls = {
        t->print_size_control()->size_combo(), t->cols_entry(), t->rows_entry(), t->update_button(), t->boundary_swatch(), t->boundary_width_entry(),
        t->background_swatch(), t->save_layout_button(), t->load_layout_button(), t->preview_button(),
        t->export_button(), t->export_format_combo(), t->export_dpi_entry(), t->cell_layout_control()->shape_combo(),
        t->cell_layout_control()->gap_entry(), t->cell_layout_control()->margin_entry(),
        t->cell_layout_control()->lines_check(), t->labels_show_check(),
        t->label_corner_combo(), t->letter_style_combo(), t->bold_letters_check(), t->font_combo(), t->label_swatch(),
        t->scale_bar_show_check(), t->scale_bar_panel_combo(), t->scale_bar_length_entry(),
        t->scale_bar_height_entry(), t->scale_bar_label_entry(), t->scale_bar_corner_combo(), t->scale_bar_swatch()};
    for (QWidget* w : toolbar_controls) EXPECT_LT(position(w), static_cast<int>(chain.size())) << w->objectName().toStdString();
    const GridCase g = GetParam();
    ASSERT_EQ(app->grid()->panels().size(), static_cast<std::size_t>(g.cols * g.rows));
    for (PanelWidget* p : app->grid()->panels()) {
        EXPECT_LT(position(p->canvas()), position(p->load_button())) << p->panel_index();
        EXPECT_LT(position(p->load_button()), position(p->crop_button())) << p->panel_index();
        EXPECT_LT(position(p->crop_button()), static_cast<int>(chain.size())) << p->panel_index();
    }

    // The toolbar in reading order: group after group, each read line by line; then the panels
    // row by row, each panel whole before the next.
    std::vector<QWidget*> in_toolbar;
    for (QWidget* w : chain) {
        // The typing line of the size control is part of it.
        if (t->isAncestorOf(w) && qobject_cast<QComboBox*>(w->parentWidget()) == nullptr) in_toolbar.push_back(w);
    }
    ASSERT_EQ(in_toolbar.size(), toolbar_controls.size());
    for (std::size_t i = 1; i < in_toolbar.size(); ++i) {
        const QWidget* a = in_toolbar[i - 1];
        const QWidget* b = in_toolbar[i];
        const QWidget* ua = unit_of(a, t);
        const QWidget* ub = unit_of(b, t);
        const bool ok = ua == ub ? reads_after(in_window(a), in_window(b)) : reads_after(in_window(ua), in_window(ub));
        EXPECT_TRUE(ok) << a->objectName().toStdString() << " then " << b->objectName().toStdString();
    }
    EXPECT_LT(position(in_toolbar.back()), position(app->grid()->panels().front()->canvas()));
    for (std::size_t i = 1; i < app->grid()->panels().size(); ++i) {
        const PanelWidget* a = app->grid()->panels()[i - 1];
        const PanelWidget* b = app->grid()->panels()[i];
        EXPECT_TRUE(reads_after(in_window(a), in_window(b))) << i;
        EXPECT_LT(position(a->crop_button()), position(b->canvas())) << i;
    }

    // The keys themselves follow the chain.
    QApplication::setActiveWindow(app.get());
    t->cols_entry()->setFocus();
    const int start = position(t->cols_entry());
    for (int k = 1; k < 8; ++k) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), chain[static_cast<std::size_t>(start + k)]) << k;
    }
}

TEST_P(WindowFit, PanelsStaySquareWithWholeLetters) {
    const GridCase g = GetParam();
    for (const QSize window : {QSize(1200, 900), QSize(700, 560)}) {
        app->resize(window);
        apply_grid(*app, g.cols, g.rows);
        app->grid()->_fit_square_panels();
        flush_idle();
        for (PanelWidget* p : app->grid()->panels()) {
            const auto [w, h] = p->canvas_size();
            EXPECT_EQ(w, h) << p->panel_index() << " in " << window.width() << "x" << window.height();
            EXPECT_GE(w, kMinPanelSide) << p->panel_index();
            const QRectF letter = p->label_item()->sceneBoundingRect();
            EXPECT_TRUE(QRectF(0, 0, w, h).contains(letter)) << p->panel_index();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Grids, WindowFit,
                         ::testing::Values(GridCase{1, 1}, GridCase{2, 12}, GridCase{6, 6}),
                         [](const auto& info) {
                             return std::to_string(info.param.cols) + "x" + std::to_string(info.param.rows);
                         });

using WindowFitOnce = test::AppTest;

TEST_F(WindowFitOnce, WindowShrinksBackForASmallerGrid) {
    app->grid()->set_chrome_for_test(120);
    app->toolbar()->cols_entry()->setText("2");
    app->toolbar()->rows_entry()->setText("12");
    app->grid()->_apply_layout(true);
    flush_idle();
    const int tall = app->height();
    app->toolbar()->rows_entry()->setText("2");
    app->grid()->_apply_layout(true);
    flush_idle();
    EXPECT_LT(app->height(), tall);
    EXPECT_EQ(app->size(), test::window_for_grid(*app, 2, 2, 120, app->screen()->availableGeometry()));
}

TEST_F(WindowFitOnce, ToolbarControlsSayWhatTheyDoAndInWhatUnit) {
    Toolbar* t = app->toolbar();
    // Every control of the toolbar explains itself.
    for (QWidget* w : reading_order(t)) {
        EXPECT_FALSE(w->toolTip().isEmpty()) << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
    // The fields in pt of a print width are hidden at natural size.
    EXPECT_EQ(reading_order(t).size(), 30u);
    // Fields of numbers name their unit or range.
    struct Case {
        QWidget* field;
        const char* says;
    };
    for (const Case& c : {Case{t->cols_entry(), "1 to 12"}, Case{t->rows_entry(), "1 to 12"},
                          Case{t->boundary_width_entry(), "px"}, Case{t->scale_bar_length_entry(), "px"},
                          Case{t->scale_bar_height_entry(), "px"}, Case{t->export_dpi_entry(), "DPI"},
                          Case{t->scale_bar_label_entry(), "\u00b5m"}}) {
        EXPECT_TRUE(c.field->toolTip().contains(QString::fromUtf8(c.says))) << c.field->objectName().toStdString();
    }
    // The panel's buttons too, and the info line carries its whole text.
    PanelWidget* p = panel_of(*app, 0);
    EXPECT_TRUE(p->load_button()->toolTip().contains("panel A"));
    EXPECT_TRUE(p->crop_button()->toolTip().contains("panel A"));
    p->_set_image_from_path(write_png("wide.png", 1024, 1024));
    flush_idle();
    EXPECT_EQ(p->dims_label()->toolTip(), p->dims_label()->text());
    EXPECT_TRUE(p->canvas()->toolTip().contains(p->dims_label()->text()));
}

TEST_F(WindowFitOnce, NarrowPanelsShowIconsThatStillSayWhatTheyAre) {
    app->resize(700, 560);
    apply_grid(*app, 6, 6);
    for (PanelWidget* p : app->grid()->panels()) {
        ASSERT_TRUE(p->compact_buttons()) << p->panel_index();
        for (QPushButton* b : {p->load_button(), p->crop_button()}) {
            EXPECT_FALSE(b->icon().isNull());
            EXPECT_FALSE(b->toolTip().isEmpty());
            EXPECT_FALSE(b->accessibleName().isEmpty());
            EXPECT_LE(in_window(b).right(), in_window(p).right());
        }
        EXPECT_LE(in_window(p->load_button()).right(), in_window(p->crop_button()).left());
    }
    apply_grid(*app, 1, 1);
    EXPECT_FALSE(panel_of(*app, 0)->compact_buttons());
    EXPECT_EQ(panel_of(*app, 0)->load_button()->text(), "Load");
}

TEST(FirstWindow, FitsAScreenScaledTwiceAndKeepsEveryControlWithinReach) {
    // 1366 x 768 at a scale of 2: 683 x 384 in the window's coordinates.
    QTemporaryDir dir;
    AppConfig config = config_for_home(dir.path(), false);
    const QRect screen(0, 0, 683, 384);
    config.screen_area = screen;
    VelkaroApp app(config, std::make_shared<test::FakeDialogs>());
    app.show();
    flush_idle();
    EXPECT_TRUE(screen.contains(app.frameGeometry())) << app.width() << "x" << app.height();
    EXPECT_LE(app.width(), 683 - 50);
    EXPECT_LE(app.height(), 384 - 80);
    // What does not fit scrolls: the whole column, and inside it the panels, which stay square.
    auto* page = qobject_cast<QScrollArea*>(app.centralWidget());
    ASSERT_NE(page, nullptr);
    EXPECT_GE(page->widget()->height(), app.toolbar()->height() + app.grid()->height());
    auto* panels = app.grid()->findChild<QScrollArea*>();
    ASSERT_NE(panels, nullptr);
    for (PanelWidget* p : app.grid()->panels()) {
        const auto [w, h] = p->canvas_size();
        EXPECT_EQ(w, h);
        EXPECT_GE(w, kMinPanelSide);
        EXPECT_TRUE(panels->widget()->rect().contains(QRect(p->mapTo(panels->widget(), QPoint(0, 0)), p->size())));
    }
}

TEST(FieldCorrection, SaysWhatWasTypedAndWhatIsUsed) {
    struct Case {
        const char* caption;
        const char* typed;
        long long used, low, high;
        const char* message;  // none: nothing to say
    };
    const Case cases[] = {
        {"Cols", "abc", 2, 1, 12, "Cols: \"abc\" is not a whole number \u2014 using 2."},
        {"Rows", "50", 12, 1, 12, "Rows: 50 is more than 12 \u2014 using 12."},
        {"Cols", "0", 1, 1, 12, "Cols: 0 is less than 1 \u2014 using 1."},
        {"Cols", " 3x ", 3, 1, 12, "Cols: \"3x\" is not a whole number \u2014 using 3."},
        {"DPI", "99999999999999999999999", 300, 1, 10000,
         "DPI: 99999999999999999999999 is more than 10000 \u2014 using 300."},
        {"Cols", " 4 ", 4, 1, 12, nullptr},
        {"Cols", "", 2, 1, 12, nullptr},  // blank is the default
    };
    for (const Case& c : cases) {
        const auto m = field_correction_message(c.caption, c.typed, c.used, c.low, c.high);
        if (c.message == nullptr) {
            EXPECT_FALSE(m.has_value()) << c.typed;
        } else {
            ASSERT_TRUE(m.has_value()) << c.typed;
            EXPECT_EQ(*m, QString::fromUtf8(c.message));
        }
    }
}

TEST_F(WindowFitOnce, CorrectedFieldsAreNamedInTheStatusBar) {
    struct Case {
        const char* cols;
        const char* rows;
        const char* message;  // empty: none
    };
    const Case cases[] = {
        {"abc", "2", "Cols: \"abc\" is not a whole number \u2014 using 2."},
        {"2", "50", "Rows: 50 is more than 12 \u2014 using 12."},
        {"3", "1", ""},
    };
    for (const Case& c : cases) {
        app->statusBar()->clearMessage();
        app->toolbar()->cols_entry()->setText(c.cols);
        app->toolbar()->rows_entry()->setText(c.rows);
        QTest::mouseClick(app->toolbar()->update_button(), Qt::LeftButton);
        EXPECT_EQ(app->statusBar()->currentMessage(), QString::fromUtf8(c.message)) << c.cols << " " << c.rows;
    }
    // A number field says so when it is left.
    QLineEdit* w = app->toolbar()->boundary_width_entry();
    QApplication::setActiveWindow(app.get());
    w->setFocus();
    w->selectAll();
    QTest::keyClicks(w, "500");
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_EQ(app->statusBar()->currentMessage(), QString::fromUtf8("W: 500 is more than 100 \u2014 using 100."));
}

TEST_F(WindowFitOnce, SwatchesAndPanelsWorkFromTheKeyboard) {
    QApplication::setActiveWindow(app.get());
    ColorSwatch* swatch = app->toolbar()->label_swatch();
    swatch->setFocus();
    ASSERT_TRUE(swatch->hasFocus());
    dialogs->color_answers.push_back("#00ff00");
    QTest::keyClick(swatch, Qt::Key_Space);
    ASSERT_FALSE(dialogs->calls.empty());
    EXPECT_EQ(dialogs->calls.back().kind, "color");
    EXPECT_EQ(test::figure_of(*app).settings.label_color.text, "#00ff00");

    // The panel's menu from the keyboard: the Menu key, and Shift+F10.
    PanelWidget* p = panel_of(*app, 1);
    for (const auto& [key, mods] : {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers{}},
                                    std::pair{Qt::Key_F10, Qt::KeyboardModifiers{Qt::ShiftModifier}}}) {
        QApplication::setActiveWindow(app.get());
        p->canvas()->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return p->canvas()->hasFocus(); }, 2000));
        QTest::keyClick(p->canvas(), key, mods);
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->actions().front()->text(), "Load image");
        menu->close();
        flush_idle();
    }
}

TEST_F(WindowFitOnce, CornerBoxSaysDraggedUntilACornerIsPicked) {
    QComboBox* corner = app->toolbar()->scale_bar_corner_combo();
    panel_of(*app, 0)->_set_image_from_path(write_png("a.png", 300, 200));
    QTest::mouseClick(app->toolbar()->scale_bar_show_check(), Qt::LeftButton);
    flush_idle();
    ASSERT_EQ(corner->currentText(), "Bottom-right");

    test::drag_scale_bar_to(*app, 0.25, 0.5);
    EXPECT_EQ(corner->currentText(), "Dragged");
    // Shown, not offered: the item cannot be picked, and choosing it anyway moves nothing.
    const auto* items = qobject_cast<QStandardItemModel*>(corner->model());
    ASSERT_NE(items, nullptr);
    EXPECT_FALSE(items->item(corner->currentIndex())->isEnabled());
    const auto dragged = test::figure_of(*app).scale_bar_pos_frac;
    ASSERT_TRUE(dragged.has_value());
    Q_EMIT corner->activated(corner->currentIndex());
    flush_idle();
    EXPECT_EQ(test::figure_of(*app).scale_bar_pos_frac, dragged);

    // Undo of the drag gives the corner back; redo the drag, then pick a corner.
    app->model()->undo_stack()->undo();
    flush_idle();
    EXPECT_EQ(corner->currentText(), "Bottom-right");
    EXPECT_EQ(corner->count(), 4);
    app->model()->undo_stack()->redo();
    flush_idle();
    EXPECT_EQ(corner->currentText(), "Dragged");
    corner->setCurrentIndex(corner->findText("Top-left"));
    Q_EMIT corner->activated(corner->currentIndex());
    flush_idle();
    EXPECT_EQ(corner->currentText(), "Top-left");
    EXPECT_EQ(corner->count(), 4);
    EXPECT_FALSE(test::figure_of(*app).scale_bar_pos_frac.has_value());
}

}  // namespace
}  // namespace velkaro
