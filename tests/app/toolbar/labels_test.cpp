// Panel letters, their corner and the three colours.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QTest>
#include <QUndoStack>

#include "app/app_fixture.h"

namespace velkaro {
namespace {

using namespace test;

bool all_letters_shown(const VelkaroApp& app) {
    for (const PanelWidget* p : app.grid()->panels()) {
        if (!p->label_item()->isVisible() || p->label_item()->text().isEmpty()) return false;
    }
    return true;
}
bool all_letters_hidden(const VelkaroApp& app) {
    for (const PanelWidget* p : app.grid()->panels()) {
        if (p->label_item()->isVisible() || !p->label_item()->text().isEmpty()) return false;
    }
    return true;
}

TEST_F(AppTest, ShowTogglesOncePerClick) {
    QCheckBox* cb = app->toolbar()->labels_show_check();
    ASSERT_TRUE(cb->isChecked());
    ASSERT_TRUE(all_letters_shown(*app));
    QTest::mouseClick(cb, Qt::LeftButton, {}, cb->rect().center());
    EXPECT_FALSE(cb->isChecked());
    EXPECT_FALSE(settings_of(*app).labels_visible);
    EXPECT_TRUE(all_letters_hidden(*app));
    flush_idle();  // the watcher's extra passes change nothing
    EXPECT_TRUE(all_letters_hidden(*app));

    QTest::mouseClick(cb, Qt::LeftButton, {}, cb->rect().center());
    EXPECT_TRUE(cb->isChecked());
    EXPECT_TRUE(settings_of(*app).labels_visible);
    ASSERT_TRUE(all_letters_shown(*app));
    EXPECT_EQ(panel_of(*app, 2)->label_item()->text(), "C");
}

TEST_F(AppTest, SpaceKeyTogglesOnce) {
    QCheckBox* cb = app->toolbar()->labels_show_check();
    cb->setFocus();
    QTest::keyClick(cb, Qt::Key_Space);
    EXPECT_FALSE(cb->isChecked());
    EXPECT_TRUE(all_letters_hidden(*app));
    QTest::keyClick(cb, Qt::Key_Space);
    EXPECT_TRUE(cb->isChecked());
    EXPECT_TRUE(all_letters_shown(*app));
}

TEST_F(AppTest, OtherWritersRepaintAndNewPanelsFollow) {
    // A change of the figure from elsewhere (an undo, a document) repaints every letter.
    change_settings(*app, [](FigureSettings& s) { s.labels_visible = false; });
    EXPECT_TRUE(all_letters_hidden(*app));
    EXPECT_FALSE(app->toolbar()->labels_show_check()->isChecked());
    app->grid()->_apply_layout(false);
    EXPECT_TRUE(all_letters_hidden(*app));
    app->menus()->undo_action()->trigger();
    flush_idle();
    app->menus()->undo_action()->trigger();
    flush_idle();
    EXPECT_TRUE(all_letters_shown(*app));
    EXPECT_TRUE(app->toolbar()->labels_show_check()->isChecked());
}

TEST_F(AppTest, CornerChoiceMovesEveryLetter) {
    QComboBox* combo = app->toolbar()->label_corner_combo();
    combo->setCurrentIndex(3);  // "Bottom-right", through the link
    Q_EMIT combo->activated(3);
    EXPECT_EQ(settings_of(*app).label_corner, Corner::BottomRight);
    for (PanelWidget* p : app->grid()->panels()) {
        const auto [cw, ch] = p->canvas_size();
        const QRectF box = p->label_item()->sceneBoundingRect();
        EXPECT_DOUBLE_EQ(box.right(), cw - 8.0);
        EXPECT_DOUBLE_EQ(box.bottom(), ch - 8.0);
    }
    // The corner survives a new grid.
    app->grid()->_apply_layout(false);
    EXPECT_EQ(panel_of(*app, 0)->label_corner_key(), "br");
}

TEST_F(AppTest, CancelledColourChoosersChangeNothing) {
    const QColor ring = panel_of(*app, 0)->palette().color(QPalette::Window);
    (void)ring;
    dialogs->color_answers = {QString(), QString(), QString()};
    app->toolbar()->_pick_boundary_color();
    app->toolbar()->_pick_background_color();
    app->toolbar()->_pick_label_color();
    ASSERT_EQ(dialogs->calls.size(), 3u);
    EXPECT_EQ(dialogs->calls[0].title, "Boundary color");
    EXPECT_EQ(dialogs->calls[0].text, "#000000");
    EXPECT_EQ(dialogs->calls[1].title, "Background (blank space) color");
    EXPECT_EQ(dialogs->calls[1].text, "#ffffff");
    EXPECT_EQ(dialogs->calls[2].title, "Panel label color");
    EXPECT_EQ(settings_of(*app).boundary_color.text, "#000000");
    EXPECT_EQ(settings_of(*app).background_color.text, "#ffffff");
    EXPECT_EQ(settings_of(*app).label_color.text, "#000000");
    EXPECT_EQ(app->model()->undo_stack()->count(), 0);
    EXPECT_EQ(app->toolbar()->boundary_swatch()->fill(), QColor("#000000"));
    EXPECT_EQ(app->toolbar()->background_swatch()->fill(), QColor("#ffffff"));
    for (PanelWidget* p : app->grid()->panels()) {
        EXPECT_EQ(p->border_shown(), QColor("#000000"));
        EXPECT_EQ(p->background_shown(), QColor("#ffffff"));
        EXPECT_EQ(p->label_item()->brush().color(), QColor("#000000"));
    }
}

TEST_F(AppTest, ChosenColoursReachSwatchesPanelsAndNewGrids) {
    dialogs->color_answers = {QString("#ff0000"), QString("#00ff00"), QString("#0000ff")};
    QTest::mouseClick(app->toolbar()->boundary_swatch(), Qt::LeftButton);
    QTest::mouseClick(app->toolbar()->background_swatch(), Qt::LeftButton);
    // Letters hidden while the colour changes stay hidden, and show in it afterwards.
    app->toolbar()->_set_panel_labels_visible(false);
    QTest::mouseClick(app->toolbar()->label_swatch(), Qt::LeftButton);
    EXPECT_TRUE(all_letters_hidden(*app));
    EXPECT_EQ(settings_of(*app).boundary_color.text, "#ff0000");
    EXPECT_EQ(app->toolbar()->background_swatch()->fill(), QColor("#00ff00"));
    EXPECT_EQ(panel_of(*app, 1)->canvas()->backgroundBrush().color(), QColor("#00ff00"));
    app->toolbar()->_set_panel_labels_visible(true);
    EXPECT_EQ(panel_of(*app, 3)->label_item()->brush().color(), QColor("#0000ff"));

    app->grid()->_apply_layout(false);
    PanelWidget* fresh = panel_of(*app, 0);
    EXPECT_EQ(fresh->border_shown(), QColor("#ff0000"));
    EXPECT_EQ(fresh->background_shown(), QColor("#00ff00"));
    EXPECT_EQ(fresh->label_item()->brush().color(), QColor("#0000ff"));
}

}  // namespace
}  // namespace velkaro
