// Panel letters, their corner and the three colours.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGraphicsItem>
#include <QTest>
#include <QUndoStack>

#include "app/app_fixture.h"
#include "velkaro/figure/scale_bar_geometry.h"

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
    // Each letter stands where the figure plans it, mapped onto the canvas.
    const FigurePlan plan = figure_plan_of(figure_of(*app), grid_of(figure_of(*app)), font_text_measurer());
    for (PanelWidget* p : app->grid()->panels()) {
        const auto i = static_cast<std::size_t>(p->panel_index());
        const auto [cw, ch] = p->canvas_size();
        const LetterOnCanvas at = letter_on_canvas(plan.letters[i], plan.letter_font_size, plan.panels[i].box,
                                                   p->preview_box());
        EXPECT_DOUBLE_EQ(p->label_item()->pos().x(), at.x);
        EXPECT_DOUBLE_EQ(p->label_item()->pos().y(), at.y);
        const QRectF box = p->label_item()->sceneBoundingRect();
        EXPECT_GT(box.left(), cw / 2.0);
        EXPECT_GT(box.top(), ch / 2.0);
    }
    // The corner survives a new grid.
    app->grid()->_apply_layout(false);
    EXPECT_EQ(panel_of(*app, 0)->label_corner_key(), "br");
}

// The canvas shows the letters as the file has them: where the export keeps a letter off the
// picture (in the blank band of a wide picture), the canvas does too, in every corner, and the
// letter is as large beside the picture as in the file.
TEST_F(AppTest, LettersOnTheCanvasStandWhereTheExportHasThem) {
    for (std::size_t i = 0; i < panel_count(*app); ++i) give_picture(*app, i, RgbImage(500, 400, Rgb{90, 90, 90}));
    app->resize(1199, 684);
    flush_idle();
    QTest::qWait(250);  // past the canvases' resize debounce
    flush_idle();
    for (int corner = 0; corner < 4; ++corner) {
        SCOPED_TRACE(corner);
        change_settings(*app, [corner](FigureSettings& s) { s.label_corner = static_cast<Corner>(corner); });
        const FigurePlan plan = figure_plan_of(figure_of(*app), grid_of(figure_of(*app)), font_text_measurer());
        for (PanelWidget* p : app->grid()->panels()) {
            const auto i = static_cast<std::size_t>(p->panel_index());
            // In the file the letter's ink keeps clear of the picture.
            const RectL& box = plan.panels[i].box;
            const RectL& ink = plan.letters[i].ink;
            ASSERT_TRUE(ink.y + ink.h <= box.y || ink.y >= box.y + box.h);
            const QGraphicsItem* picture = nullptr;
            for (QGraphicsItem* it : p->items_tagged(PanelWidget::kTagImage)) picture = it;
            ASSERT_NE(picture, nullptr);
            const QRectF letter = p->label_item()->sceneBoundingRect();
            const QRectF shown = picture->sceneBoundingRect();
            // The glyph's own box, inside the item's line box.
            const QRectF glyph = QFontMetricsF(p->label_item()->font())
                                     .tightBoundingRect(p->label_item()->text())
                                     .translated(letter.left(), letter.top() + QFontMetricsF(p->label_item()->font()).ascent());
            EXPECT_FALSE(glyph.intersects(shown)) << p->panel_index();
            // As tall beside the picture as in the file, within a canvas pixel or two.
            const double scale = shown.width() / static_cast<double>(box.w);
            EXPECT_NEAR(glyph.height(), ink.h * scale, 3.0) << p->panel_index();
        }
    }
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
