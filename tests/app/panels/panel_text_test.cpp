// A panel's texts from its menu: "Add text…", "Edit text" and "Remove text" are each one named
// step, and the canvas shows every text where the plan puts it, as large as in the file, with
// its placeholders filled.
#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetricsF>
#include <QGraphicsSimpleTextItem>
#include <QMenu>
#include <QTest>
#include <QUndoStack>

#include "app/app_fixture.h"
#include "velkaro/figure/scale_bar_geometry.h"

namespace velkaro::test {
namespace {

QAction* action_in(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

class PanelTextTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        give_picture(*app, 0, RgbImage(300, 200, Rgb{30, 30, 30}), dir.filePath("cells_01.png").toStdString());
        app->resize(900, 760);
        flush_idle();
        QTest::qWait(250);  // past the canvases' resize debounce
        flush_idle();
    }
    PanelWidget* a() const { return panel_of(*app, 0); }
    QUndoStack* stack() const { return app->model()->undo_stack(); }

    // Panel A's menu item `text`, or the k-th item of its submenu `text`, triggered.
    void choose(const QString& text, int k = -1) {
        std::unique_ptr<QMenu> menu(a()->_build_context_menu());
        QAction* item = action_in(menu.get(), text);
        ASSERT_NE(item, nullptr) << text.toStdString();
        ASSERT_TRUE(item->isEnabled());
        if (k >= 0) {
            ASSERT_NE(item->menu(), nullptr);
            ASSERT_GT(item->menu()->actions().size(), k);
            item = item->menu()->actions()[k];
        }
        item->trigger();
        flush_idle();
    }
    // The fill items of panel A's texts, in the plan's order (place by place; outlines lie under
    // them).
    std::vector<QGraphicsSimpleTextItem*> fills() const {
        std::vector<QGraphicsSimpleTextItem*> out;
        for (QGraphicsItem* it : a()->text_items()) {
            auto* t = static_cast<QGraphicsSimpleTextItem*>(it);
            if (t->pen().style() == Qt::NoPen) out.push_back(t);
        }
        std::sort(out.begin(), out.end(), [](auto* x, auto* y) { return x->zValue() < y->zValue(); });
        return out;
    }
    QGraphicsSimpleTextItem* fill_with(const QString& text) const {
        for (QGraphicsSimpleTextItem* t : fills())
            if (t->text() == text) return t;
        ADD_FAILURE() << "no text " << text.toStdString();
        return nullptr;
    }
};

TEST_F(PanelTextTest, AddEditAndRemoveAreEachOneNamedStepOnTheCanvasWhereThePlanPutsThem) {
    dialogs->panel_text_answers.push_back(panel_text_setting(TextPlace::BottomLeft, "{file}, 10 min"));
    choose(QStringLiteral("Add text\u2026"));
    // The dialog fills placeholders as the panel does, and starts in the letters' colour.
    ASSERT_EQ(dialogs->text_contexts.size(), 1u);
    EXPECT_EQ(dialogs->text_contexts[0].filled("{file}"), "cells_01");
    EXPECT_EQ(dialogs->text_contexts[0].letter_color, settings_of(*app).label_color.text);
    EXPECT_EQ(dialogs->calls.back().title, QStringLiteral("Add text to A"));
    ASSERT_EQ(content_of(*app, 0).texts.size(), 1u);
    EXPECT_EQ(stack()->undoText(), QStringLiteral("Add text to A"));

    // A second text, at the top right, in its own colour with the outline.
    PanelText second = panel_text_setting(TextPlace::TopRight, "GFP");
    second.color = ink_colour_setting("#00cc00");
    second.outline = true;
    dialogs->panel_text_answers.push_back(second);
    choose(QStringLiteral("Add text\u2026"));
    // A new text starts where the last one went.
    EXPECT_EQ(dialogs->texts_asked.back().place, TextPlace::BottomLeft);

    const FigurePlan plan = figure_plan_of(figure_of(*app), grid_of(figure_of(*app)), font_text_measurer());
    ASSERT_EQ(plan.panel_texts.size(), 2u);
    const std::vector<QGraphicsSimpleTextItem*> shown = fills();
    ASSERT_EQ(shown.size(), 2u);
    // One outline, under its text.
    ASSERT_EQ(a()->text_items().size(), 3u);
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const TextPlan& t = plan.panel_texts[k];
        const LetterOnCanvas at =
            letter_on_canvas(LetterPlan{t.text, t.x, t.y, t.ink}, t.font_size, plan.panels[0].box, a()->preview_box());
        EXPECT_EQ(shown[k]->text().toStdString(), t.text);
        EXPECT_EQ(shown[k]->font().pixelSize(), static_cast<int>(std::lround(at.font_px)));
        // The letters cover on the canvas what they cover in the export: the plan's ink, less
        // the outline, mapped as the picture is.
        const RectL& box = plan.panels[0].box;
        const RectI onto = a()->preview_box();
        const double sx = onto.w / static_cast<double>(box.w), sy = onto.h / static_cast<double>(box.h);
        const double o = t.outline_width;
        const QRectF planned(onto.x + (t.ink.x - box.x + o) * sx, onto.y + (t.ink.y - box.y + o) * sy,
                             (t.ink.w - 2 * o) * sx, (t.ink.h - 2 * o) * sy);
        const QFontMetricsF m(shown[k]->font());
        const QRectF ink = shown[k]->sceneTransform().mapRect(
            m.tightBoundingRect(shown[k]->text()).translated(0, m.ascent()));
        EXPECT_NEAR(ink.left(), planned.left(), 0.01);
        EXPECT_NEAR(ink.right(), planned.right(), 0.01);
        EXPECT_NEAR(ink.center().y(), planned.center().y(), 0.01);
        // Hinting makes the screen's letters no more than a pixel taller or shorter.
        EXPECT_NEAR(ink.height(), planned.height(), 1.0);
        EXPECT_EQ(shown[k]->brush().color(), QColor(t.fill.r, t.fill.g, t.fill.b));
    }
    QGraphicsSimpleTextItem* low = fill_with(QStringLiteral("cells_01, 10 min"));
    QGraphicsSimpleTextItem* high = fill_with(QStringLiteral("GFP"));
    ASSERT_TRUE(low && high);
    EXPECT_EQ(high->brush().color(), QColor(0, 0xcc, 0));
    // The bottom-left text stands low on the left, the other high on the right.
    EXPECT_LT(low->pos().x(), high->pos().x());
    EXPECT_GT(low->pos().y(), high->pos().y());
    // Above the picture, under the letter.
    for (QGraphicsItem* it : a()->items_tagged(PanelWidget::kTagImage)) {
        for (QGraphicsItem* t : a()->text_items()) EXPECT_LT(it->zValue(), t->zValue());
    }
    for (QGraphicsItem* t : a()->text_items()) EXPECT_GT(a()->label_item()->zValue(), t->zValue());

    // Edit the first: the dialog gets it as it is.
    const PanelText first = content_of(*app, 0).texts[0];
    PanelText changed = first;
    changed.text = "20 min";
    dialogs->panel_text_answers.push_back(changed);
    choose(QStringLiteral("Edit text"), 0);
    EXPECT_EQ(dialogs->texts_asked.back(), first);
    EXPECT_EQ(content_of(*app, 0).texts[0].text, "20 min");
    EXPECT_EQ(stack()->undoText(), QStringLiteral("Change text of A"));
    EXPECT_NE(fill_with(QStringLiteral("20 min")), nullptr);

    // Remove the second: its outline goes with it.
    choose(QStringLiteral("Remove text"), 1);
    EXPECT_EQ(content_of(*app, 0).texts[0].text, "20 min");
    ASSERT_EQ(content_of(*app, 0).texts.size(), 1u);
    EXPECT_EQ(stack()->undoText(), QStringLiteral("Remove text from A"));
    EXPECT_EQ(a()->text_items().size(), 1u);

    // Undo brings it back on the canvas.
    stack()->undo();
    flush_idle();
    EXPECT_EQ(a()->text_items().size(), 3u);
}

TEST_F(PanelTextTest, TheMenuListsThePanelsTextsAndACancelChangesNothing) {
    std::unique_ptr<QMenu> before(a()->_build_context_menu());
    EXPECT_FALSE(action_in(before.get(), QStringLiteral("Edit text"))->isEnabled());
    change_panel(*app, 0, [](PanelContent& p) {
        p.texts = {panel_text_setting(TextPlace::Top, "Control"), panel_text_setting(TextPlace::Centre, "x")};
    });
    std::unique_ptr<QMenu> menu(a()->_build_context_menu());
    for (const QString& sub : {QStringLiteral("Edit text"), QStringLiteral("Remove text")}) {
        QAction* item = action_in(menu.get(), sub);
        ASSERT_TRUE(item && item->menu());
        ASSERT_EQ(item->menu()->actions().size(), 2);
        EXPECT_TRUE(item->menu()->actions()[0]->text().startsWith(QStringLiteral("Top: Control")));
        EXPECT_TRUE(item->menu()->actions()[1]->text().startsWith(QStringLiteral("Centre: x")));
    }
    const int steps = stack()->count();
    choose(QStringLiteral("Add text\u2026"));    // no answer: cancelled
    choose(QStringLiteral("Edit text"), 1);       // no answer: cancelled
    EXPECT_EQ(stack()->count(), steps);
    EXPECT_EQ(content_of(*app, 0).texts.size(), 2u);
}

}  // namespace
}  // namespace velkaro::test
