// Panel letters, their corner and the three colours.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include "app_fixture.h"

namespace velkaro {
namespace {

using test::AppTest;

bool all_letters_shown(const VelkaroApp& app) {
    for (const PanelWidget* p : app.panels) {
        if (!p->label_id->isVisible() || p->label_id->text().isEmpty()) return false;
    }
    return true;
}
bool all_letters_hidden(const VelkaroApp& app) {
    for (const PanelWidget* p : app.panels) {
        if (p->label_id->isVisible() || !p->label_id->text().isEmpty()) return false;
    }
    return true;
}

TEST_F(AppTest, ShowTogglesOncePerClick) {
    QCheckBox* cb = app->_labels_show_cb;
    ASSERT_TRUE(cb->isChecked());
    ASSERT_TRUE(all_letters_shown(*app));
    QTest::mouseClick(cb, Qt::LeftButton, {}, cb->rect().center());
    EXPECT_FALSE(cb->isChecked());
    EXPECT_EQ(app->labels_visible_var->to_int(), 0);
    EXPECT_TRUE(all_letters_hidden(*app));
    flush_idle();  // the watcher's extra passes change nothing
    EXPECT_TRUE(all_letters_hidden(*app));

    QTest::mouseClick(cb, Qt::LeftButton, {}, cb->rect().center());
    EXPECT_TRUE(cb->isChecked());
    EXPECT_EQ(app->labels_visible_var->to_int(), 1);
    ASSERT_TRUE(all_letters_shown(*app));
    EXPECT_EQ(app->panels[2]->label_id->text(), "C");
}

TEST_F(AppTest, SpaceKeyTogglesOnce) {
    QCheckBox* cb = app->_labels_show_cb;
    cb->setFocus();
    QTest::keyClick(cb, Qt::Key_Space);
    EXPECT_FALSE(cb->isChecked());
    EXPECT_TRUE(all_letters_hidden(*app));
    QTest::keyClick(cb, Qt::Key_Space);
    EXPECT_TRUE(cb->isChecked());
    EXPECT_TRUE(all_letters_shown(*app));
}

TEST_F(AppTest, OtherWritersRepaintWhenIdleAndNewPanelsFollow) {
    app->labels_visible_var->set_int(0);
    EXPECT_TRUE(all_letters_shown(*app));  // not yet: the watcher waits for idle
    flush_idle();
    EXPECT_TRUE(all_letters_hidden(*app));
    EXPECT_FALSE(app->_labels_show_cb->isChecked());
    app->_apply_layout(false);
    EXPECT_TRUE(all_letters_hidden(*app));
    // A value that is no integer counts as hidden.
    app->labels_visible_var->set_text("maybe");
    EXPECT_FALSE(app->panel_labels_shown());
}

TEST_F(AppTest, CornerChoiceMovesEveryLetter) {
    QComboBox* combo = app->_label_corner_combo;
    combo->setCurrentIndex(3);  // "Bottom-right", through the link
    Q_EMIT combo->activated(3);
    EXPECT_EQ(app->label_corner_var->text(), "Bottom-right");
    for (PanelWidget* p : app->panels) {
        const auto [cw, ch] = p->canvas_size();
        const QRectF box = p->label_id->sceneBoundingRect();
        EXPECT_DOUBLE_EQ(box.right(), cw - 8.0);
        EXPECT_DOUBLE_EQ(box.bottom(), ch - 8.0);
    }
    // The corner survives a new grid.
    app->_apply_layout(false);
    EXPECT_EQ(app->panels[0]->label_corner, "br");
}

TEST_F(AppTest, CancelledColourChoosersChangeNothing) {
    const QColor ring = app->panels[0]->palette().color(QPalette::Window);
    (void)ring;
    dialogs->color_answers = {QString(), QString(), QString()};
    app->_pick_boundary_color();
    app->_pick_background_color();
    app->_pick_label_color();
    ASSERT_EQ(dialogs->calls.size(), 3u);
    EXPECT_EQ(dialogs->calls[0].title, "Boundary color");
    EXPECT_EQ(dialogs->calls[0].text, "#000000");
    EXPECT_EQ(dialogs->calls[1].title, "Background (blank space) color");
    EXPECT_EQ(dialogs->calls[1].text, "#ffffff");
    EXPECT_EQ(dialogs->calls[2].title, "Panel label color");
    EXPECT_EQ(app->boundary_color, "#000000");
    EXPECT_EQ(app->boundary_color_var->text(), "#000000");
    EXPECT_EQ(app->background_color_var->text(), "#ffffff");
    EXPECT_EQ(app->label_color, "#000000");
    EXPECT_EQ(app->boundary_swatch->fill(), QColor("#000000"));
    EXPECT_EQ(app->background_swatch->fill(), QColor("#ffffff"));
    for (PanelWidget* p : app->panels) {
        EXPECT_EQ(p->boundary_color, "#000000");
        EXPECT_EQ(p->background_color, "#ffffff");
        EXPECT_EQ(p->label_id->brush().color(), QColor("#000000"));
    }
}

TEST_F(AppTest, ChosenColoursReachSwatchesPanelsAndNewGrids) {
    dialogs->color_answers = {QString("#ff0000"), QString("#00ff00"), QString("#0000ff")};
    QTest::mouseClick(app->boundary_swatch.data(), Qt::LeftButton);
    QTest::mouseClick(app->background_swatch.data(), Qt::LeftButton);
    // Letters hidden while the colour changes stay hidden, and show in it afterwards.
    app->_set_panel_labels_visible(false);
    QTest::mouseClick(app->label_swatch.data(), Qt::LeftButton);
    EXPECT_TRUE(all_letters_hidden(*app));
    EXPECT_EQ(app->boundary_color_var->text(), "#ff0000");
    EXPECT_EQ(app->background_swatch->fill(), QColor("#00ff00"));
    EXPECT_EQ(app->panels[1]->canvas->backgroundBrush().color(), QColor("#00ff00"));
    app->_set_panel_labels_visible(true);
    EXPECT_EQ(app->panels[3]->label_id->brush().color(), QColor("#0000ff"));

    app->_apply_layout(false);
    PanelWidget* fresh = app->panels[0];
    EXPECT_EQ(fresh->boundary_color, "#ff0000");
    EXPECT_EQ(fresh->background_color, "#00ff00");
    EXPECT_EQ(fresh->label_id->brush().color(), QColor("#0000ff"));
}

}  // namespace
}  // namespace velkaro
