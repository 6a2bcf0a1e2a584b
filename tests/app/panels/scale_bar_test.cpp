// The scale bar preview: which panel carries it, its size and place on the canvas, the
// fields that redraw it, the default length, and dragging it with the mouse.
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFocusEvent>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QElapsedTimer>
#include <QTest>
#include <QUndoStack>

#include "app/app_fixture.h"
#include "velkaro/app/panels/panel_widget.h"
#include "velkaro/figure/figure_plan.h"
#include "velkaro/figure/scale_bar_geometry.h"

namespace velkaro {
namespace {

const QString kHint = QStringLiteral("\u2190 drag to move");

struct Bar {
    QGraphicsRectItem* rect = nullptr;
    QGraphicsSimpleTextItem* text = nullptr;
};

using test::export_request;
using test::figure_of;
using test::panel_of;

class ScaleBarTest : public test::AppTest {
protected:
    // The bar's two items on a panel; both null when it has none.
    static Bar bar_of(const PanelWidget* p) {
        Bar b;
        for (QGraphicsItem* it : p->items_tagged(PanelWidget::kTagScalebar)) {
            if (auto* r = qgraphicsitem_cast<QGraphicsRectItem*>(it)) b.rect = r;
            if (auto* t = qgraphicsitem_cast<QGraphicsSimpleTextItem*>(it)) b.text = t;
        }
        return b;
    }
    static QRectF bar_rect(const PanelWidget* p) {
        const Bar b = bar_of(p);
        return b.rect ? b.rect->sceneBoundingRect() : QRectF();
    }
    // A 200 x 200 canvas: with no image anywhere the reference cell is 400, the scale 0.5.
    void fix_canvas(PanelWidget* p, int w = 200, int h = 200) {
        p->canvas()->setFixedSize(w, h);
        flush_idle();
        ASSERT_EQ(p->canvas_size(), std::make_pair(w, h));
    }
    void click_show() {
        QCheckBox* cb = app->toolbar()->scale_bar_show_check();
        QTest::mouseClick(cb, Qt::LeftButton, {}, cb->rect().center());
    }
    void choose(QComboBox* combo, int index) {
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
    }
    // Where the export puts the bar, mapped onto panel p's picture: what the canvas must show.
    QRectF file_bar_on(const PanelWidget* p) {
        const FigurePlan plan =
            plan_figure(export_request(*app), font_text_measurer());
        if (!plan.scale_bar) return {};
        const ScaleBarOnCanvas g = scale_bar_on_canvas(*plan.scale_bar, p->preview_box());
        return QRectF(g.bar.x, g.bar.y, g.bar.w, g.bar.h);
    }
    void give_image(PanelWidget* p, int w, int h) {
        test::give_picture(*app, static_cast<std::size_t>(p->panel_index()), RgbImage(w, h, Rgb{20, 120, 220}));
    }
    void set_length(const char* text) {
        test::change_settings(*app, [&](FigureSettings& s) { s.scale_bar_length = scale_bar_length_setting(text); });
    }
    std::string length_setting() const { return test::settings_of(*app).scale_bar_length.text; }
};

TEST_F(ScaleBarTest, OnlyTheChosenPanelCarriesTheBarAboveItsPictureAndUnderItsLetter) {
    choose(app->toolbar()->scale_bar_panel_combo(), 2);
    PanelWidget* c = panel_of(*app, 2);
    fix_canvas(c);
    click_show();
    ASSERT_TRUE(app->toolbar()->panel_scale_bar_shown());

    for (PanelWidget* p : app->grid()->panels()) {
        const bool chosen = p == c;
        EXPECT_EQ(p->items_tagged(PanelWidget::kTagScalebar).size(), chosen ? 2u : 0u);
        EXPECT_EQ(p->scale_bar_hint()->text(), chosen ? kHint : QString());
    }
    const Bar b = bar_of(c);
    ASSERT_TRUE(b.rect && b.text);
    // The file's bar in an empty cell of 400: 51 x 13 pixels at (338, 353), the label's
    // strip (23 px at this size) under it; the canvas shows half of it.
    EXPECT_EQ(b.rect->sceneBoundingRect(), QRectF(169, 176, 25, 7));
    EXPECT_EQ(b.rect->sceneBoundingRect(), file_bar_on(c));
    EXPECT_EQ(b.rect->pen().style(), Qt::NoPen);
    EXPECT_EQ(b.rect->brush().color(), QColor(0, 0, 0));
    EXPECT_EQ(b.text->sceneBoundingRect().topLeft(), QPointF(169, 184));
    EXPECT_EQ(b.text->text(), QStringLiteral("10 \u00b5m"));
    EXPECT_EQ(b.text->font().family(), QStringLiteral("Segoe UI"));
    EXPECT_EQ(b.text->font().pixelSize(), 8);  // the file's 16 px, halved
    EXPECT_EQ(b.rect->cursor().shape(), Qt::SizeAllCursor);

    // A 400 x 400 picture keeps the reference cell at 400: same bar, now over the picture
    // and still under the letter, also after the picture is redrawn.
    give_image(c, 400, 400);
    app->grid()->_update_scale_bar_previews();
    EXPECT_EQ(bar_rect(c), QRectF(169, 176, 25, 7));
    for (int round = 0; round < 2; ++round) {
        const Bar now = bar_of(c);
        const auto images = c->items_tagged(PanelWidget::kTagImage);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_LT(images.front()->zValue(), now.rect->zValue());
        EXPECT_LT(images.front()->zValue(), now.text->zValue());
        EXPECT_LT(now.rect->zValue(), c->label_item()->zValue());
        EXPECT_LT(now.text->zValue(), c->label_item()->zValue());
        c->_refresh_display();
    }

    // Show off: no panel has items or a hint.
    click_show();
    EXPECT_FALSE(app->toolbar()->panel_scale_bar_shown());
    for (PanelWidget* p : app->grid()->panels()) {
        EXPECT_TRUE(p->items_tagged(PanelWidget::kTagScalebar).isEmpty());
        EXPECT_TRUE(p->scale_bar_hint()->text().isEmpty());
    }
}

TEST_F(ScaleBarTest, BarTakesANewLabelColourAtOnceWithTheLetters) {
    PanelWidget* a = panel_of(*app, 0);
    fix_canvas(a);
    click_show();
    ASSERT_TRUE(bar_of(a).rect);
    for (const bool letters_shown : {true, false}) {
        SCOPED_TRACE(letters_shown);
        app->toolbar()->_set_panel_labels_visible(letters_shown);
        const QString colour = letters_shown ? QStringLiteral("#ff8000") : QStringLiteral("#0080ff");
        dialogs->color_answers = {colour};
        app->toolbar()->_pick_label_color();
        // No other edit, no idle time: the bar and its label already show the new colour.
        const Bar b = bar_of(a);
        ASSERT_TRUE(b.rect && b.text);
        EXPECT_EQ(b.rect->brush().color(), QColor(colour));
        EXPECT_EQ(b.text->brush().color(), QColor(colour));
    }
}

TEST_F(ScaleBarTest, DraggedPositionIsLimitedAndCornerOrPanelChoiceClearsIt) {
    PanelWidget* a = panel_of(*app, 0);
    fix_canvas(a);
    click_show();

    app->grid()->_on_scale_bar_drag(0.5, 0.9);
    ASSERT_TRUE(figure_of(*app).scale_bar_pos_frac);
    EXPECT_EQ(*figure_of(*app).scale_bar_pos_frac, std::make_pair(0.5, 0.9));
    // In the file y is limited to 400 - 12 - 23 (the label's real strip): 365, then 360.
    EXPECT_EQ(bar_rect(a), QRectF(100, 180, 25, 6));
    EXPECT_EQ(bar_rect(a), file_bar_on(a));

    app->grid()->_on_scale_bar_drag(3.0, -1.0);
    EXPECT_EQ(*figure_of(*app).scale_bar_pos_frac, std::make_pair(1.0, 0.0));
    EXPECT_EQ(bar_rect(a), QRectF(175, 0, 25, 6));  // flush with the right edge

    // Show toggled and the grid rebuilt: the position stays.
    click_show();
    click_show();
    app->grid()->_apply_layout(false);
    ASSERT_TRUE(figure_of(*app).scale_bar_pos_frac);
    a = panel_of(*app, 0);
    fix_canvas(a);
    app->grid()->_update_scale_bar_previews();
    EXPECT_EQ(bar_rect(a), QRectF(175, 0, 25, 6));

    // Choosing a corner, even the same one, moves the bar back to a corner.
    choose(app->toolbar()->scale_bar_corner_combo(), 0);
    EXPECT_FALSE(figure_of(*app).scale_bar_pos_frac);
    EXPECT_EQ(bar_rect(a), QRectF(6, 6, 25, 6));  // the file's 12 px margin, halved

    app->grid()->_on_scale_bar_drag(0.5, 0.5);
    choose(app->toolbar()->scale_bar_panel_combo(), 0);
    EXPECT_FALSE(figure_of(*app).scale_bar_pos_frac);
    EXPECT_EQ(bar_rect(a), QRectF(6, 6, 25, 6));
}

TEST_F(ScaleBarTest, ResizedCanvasRedrawsTheBarAtTheSameFractions) {
    PanelWidget* a = panel_of(*app, 0);
    fix_canvas(a);
    click_show();
    app->grid()->_on_scale_bar_drag(0.5, 0.5);
    ASSERT_EQ(bar_rect(a), QRectF(100, 100, 25, 6));
    QElapsedTimer since_resize;
    since_resize.start();
    a->canvas()->setFixedSize(300, 300);
    flush_idle();
    // The resize redraws after its 100 ms debounce (other redraws, such as the start-up
    // pass, may come sooner and follow the new size too); a slow machine may be past it.
    if (since_resize.elapsed() < 90) {
        EXPECT_TRUE(a->resize_refresh_pending());
    }
    const QRectF want(150, 150, 38, 9);  // 300 / 400 of 51 x 13 file pixels, at the middle
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar_rect(a) == want; }, 2000)) << bar_rect(a).x();
}

TEST_F(ScaleBarTest, LengthAndHeightRedrawOnEveryWriteAndLabelOnFocusOut) {
    PanelWidget* a = panel_of(*app, 0);
    fix_canvas(a);
    click_show();
    QLineEdit* length = app->toolbar()->scale_bar_length_entry();
    QLineEdit* height = app->toolbar()->scale_bar_height_entry();

    struct Case {
        const char* length;
        const char* height;
        QSizeF size;
    };
    // The file's bar covers length + 1 by height + 1 pixels; the canvas shows half.
    const Case cases[] = {
        {"1000", "12", {200, 7}},  // limited to the box: 400
        {"4", "12", {3, 7}},       // at least 5
        {"12.5", "3", {25, 2}},    // not a whole number: 50
        {"abc", "x", {25, 7}},
        {" 80 ", "1", {40, 2}},    // height at least 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Typed keystroke by keystroke: each one redraws.
        length->selectAll();
        QTest::keyClicks(length, QString::fromLatin1(c.length));
        height->selectAll();
        QTest::keyClicks(height, QString::fromLatin1(c.height));
        EXPECT_EQ(bar_rect(a).size(), c.size);
        EXPECT_EQ(bar_rect(a), file_bar_on(a));
        EXPECT_EQ(length->text(), QString::fromLatin1(c.length));  // the text stays as typed
    }
    // A change from elsewhere (an undo, a document) redraws too.
    set_length("50");
    EXPECT_EQ(length->text(), QStringLiteral("50"));
    EXPECT_EQ(bar_rect(a).width(), 25);

    QLineEdit* label = app->toolbar()->scale_bar_label_entry();
    label->selectAll();
    QTest::keyClicks(label, QStringLiteral("1 mm"));
    EXPECT_EQ(bar_of(a).text->text(), QStringLiteral("10 \u00b5m"));  // typing alone draws nothing
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(label, &out);
    EXPECT_EQ(bar_of(a).text->text(), QStringLiteral("1 mm"));
}

TEST_F(ScaleBarTest, ShowOnTakesTheLengthFromTheChosenPanelsImage) {
    PanelWidget* a = panel_of(*app, 0);
    give_image(a, 800, 30);
    click_show();
    EXPECT_EQ(app->toolbar()->scale_bar_length_entry()->text(), "80");
    EXPECT_EQ(length_setting(), "80");
    click_show();  // off: the length stays
    EXPECT_EQ(length_setting(), "80");

    // The width of the displayed region counts, after its crop.
    app->model()->crop(0, CropRect{0, 0, 90, 30});
    click_show();
    EXPECT_EQ(length_setting(), "10");

    // An empty chosen panel leaves the length alone, on Show and on choosing it.
    choose(app->toolbar()->scale_bar_panel_combo(), 1);
    set_length("33");
    click_show();
    click_show();
    EXPECT_EQ(length_setting(), "33");
    // Choosing a panel with an image takes its default.
    choose(app->toolbar()->scale_bar_panel_combo(), 0);
    EXPECT_EQ(app->toolbar()->scale_bar_length_entry()->text(), "10");
}

TEST_F(ScaleBarTest, ShrinkingTheGridBringsThePanelChoiceBackToA) {
    app->toolbar()->cols_var()->set_text("3");
    app->toolbar()->rows_var()->set_text("3");
    app->grid()->_apply_layout(false);
    QComboBox* combo = app->toolbar()->scale_bar_panel_combo();
    // Nine letters, All and Several….
    ASSERT_EQ(combo->count(), 11);
    choose(combo, 4);
    EXPECT_EQ(test::settings_of(*app).scale_bar_panel, 4);

    app->toolbar()->cols_var()->set_text("2");
    app->toolbar()->rows_var()->set_text("1");
    app->grid()->_apply_layout(false);
    ASSERT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->itemText(0), "A");
    EXPECT_EQ(combo->itemText(1), "B");
    EXPECT_EQ(combo->itemText(2), "All");
    EXPECT_EQ(combo->itemText(3), "Several\u2026");
    EXPECT_EQ(combo->currentText(), "A");
    EXPECT_EQ(test::settings_of(*app).scale_bar_panel, 0);

    // A document's letter that names no panel draws on panel A.
    app->layouts()->_apply_settings_dict(
        nlohmann::json::object({{"cols", 2}, {"rows", 1}, {"scale_bar_panel", "Z"}, {"scale_bar_enabled", true}}));
    flush_idle();
    EXPECT_EQ(combo->currentText(), "A");
    EXPECT_NE(bar_of(panel_of(*app, 0)).rect, nullptr);
    EXPECT_EQ(bar_of(panel_of(*app, 1)).rect, nullptr);
}

TEST_F(ScaleBarTest, MouseDragMovesTheBarAndStoresFractions) {
    PanelWidget* a = panel_of(*app, 0);
    fix_canvas(a);
    click_show();
    give_image(a, 400, 400);  // the bar is dragged over a picture
    app->grid()->_update_scale_bar_previews();
    ASSERT_EQ(bar_rect(a), QRectF(169, 176, 25, 7));
    QWidget* vp = a->canvas()->viewport();

    // A press beside the bar starts nothing.
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(60, 100));
    QTest::mouseMove(vp, QPoint(90, 120));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(90, 120));
    EXPECT_FALSE(figure_of(*app).scale_bar_pos_frac);

    // Pressed 7 px right of and 3 px below the bar's corner; the corner follows the pointer.
    // The fractions are those of the picture's box in the file, at the middle of the file
    // pixel that the canvas pixel stands for.
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(176, 179));
    EXPECT_TRUE(a->scale_bar_drag_active());
    QTest::mouseMove(vp, QPoint(107, 53));
    ASSERT_TRUE(figure_of(*app).scale_bar_pos_frac);
    EXPECT_EQ(*figure_of(*app).scale_bar_pos_frac, std::make_pair(200.5 / 400, 100.5 / 400));
    EXPECT_EQ(bar_rect(a), QRectF(100, 50, 25, 6));
    // Beyond the canvas the bar stays inside the picture.
    QTest::mouseMove(vp, QPoint(400, -50));
    EXPECT_EQ(*figure_of(*app).scale_bar_pos_frac, std::make_pair(350.5 / 400, 0.5 / 400));
    EXPECT_EQ(bar_rect(a), QRectF(175, 0, 25, 6));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(400, -50));
    EXPECT_FALSE(a->scale_bar_drag_active());

    // After the release, motion moves nothing.
    QTest::mouseMove(vp, QPoint(50, 50));
    EXPECT_EQ(*figure_of(*app).scale_bar_pos_frac, std::make_pair(350.5 / 400, 0.5 / 400));
}

// With a picture that fills its cell, the file shows the bar where the screen shows it.
TEST_F(ScaleBarTest, DraggedBarLandsAtTheSamePlaceInTheExport) {
    choose(app->toolbar()->scale_bar_panel_combo(), 2);
    PanelWidget* c = panel_of(*app, 2);
    fix_canvas(c);
    give_image(c, 400, 400);  // reference and export cell 400: the file is twice the canvas
    click_show();
    set_length("50");
    ASSERT_EQ(bar_rect(c), QRectF(169, 176, 25, 7));

    QWidget* vp = c->canvas()->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(176, 179));
    QTest::mouseMove(vp, QPoint(57, 53));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(57, 53));
    ASSERT_EQ(bar_rect(c), QRectF(50, 50, 25, 6));

    const FigurePlan plan =
        plan_figure(export_request(*app), font_text_measurer());
    ASSERT_TRUE(plan.scale_bar.has_value());
    EXPECT_EQ(plan.scale_bar->panel, 2);
    // Panel C's cell starts at (0, 400).
    EXPECT_EQ(plan.scale_bar->rect.x, 0 + 2 * 50);
    EXPECT_EQ(plan.scale_bar->rect.y, 400 + 2 * 50);
    EXPECT_EQ(plan.scale_bar->length, 50);
    EXPECT_EQ(plan.scale_bar->height, 12);
    EXPECT_EQ(plan.scale_bar->label, "10 \u00b5m");
}

// What the bar depends on besides its fields: images and crops on any panel change the cells,
// and the bar follows without a field being touched.
TEST_F(ScaleBarTest, LoadsAndCropsRedrawTheBarWithoutTouchingAField) {
    PanelWidget* a = panel_of(*app, 0);
    PanelWidget* b = panel_of(*app, 1);
    fix_canvas(a);
    fix_canvas(b);
    click_show();
    set_length("200");
    ASSERT_EQ(bar_rect(a).width(), 100);  // 201 file pixels in a cell of 400, halved

    struct Step {
        const char* name;
        std::function<void()> act;
        QRectF picture;  // where panel A shows its picture
    };
    const Step steps[] = {
        // A 2000 x 1000 picture in the bar's panel: cell 2000, the bar a tenth as long.
        {"load into the bar's panel",
         [&] { a->_set_image_from_path(write_png("wide.png", 2000, 1000)); }, {0, 50, 200, 100}},
        // A taller picture elsewhere makes every cell larger; A keeps its picture.
        {"load into another panel",
         [&] { b->_set_image_from_path(write_png("tall.png", 1000, 2500)); }, {0, 50, 200, 100}},
        // A crop of the other panel brings the cell back to 2000.
        {"crop on another panel",
         [&] { app->model()->crop(1, CropRect{0, 0, 1000, 1000}); },
         {0, 50, 200, 100}},
        // A crop of the bar's panel: a 1000 x 1000 region in a cell of 2000... of 1000 now.
        {"crop on the bar's panel",
         [&] { app->model()->crop(0, CropRect{500, 0, 1000, 1000}); },
         {0, 0, 200, 200}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const QRectF before = bar_rect(a);
        step.act();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar_rect(a) != before; }, 5000));
        flush_idle();
        const QRectF now = bar_rect(a);
        EXPECT_EQ(now, file_bar_on(a));
        const RectI box = a->preview_box();
        EXPECT_EQ(QRectF(box.x, box.y, box.w, box.h), step.picture);
        // Inside the picture, 12 file pixels in from its right edge.
        EXPECT_GE(now.top(), step.picture.top());
        EXPECT_LE(now.bottom(), step.picture.bottom());
        EXPECT_LE(now.right(), step.picture.right());
    }
    // Cell 1000 on a 200 canvas: 201 file pixels are 40 on the canvas.
    EXPECT_EQ(bar_rect(a).width(), 40);
}

// The "not calibrated" note on the panel is whole inside it, clear of its ring, in every corner
// and on panels too narrow for it at its usual size.
TEST_F(ScaleBarTest, NotCalibratedNoteStaysWholeInsideThePanel) {
    PanelWidget* p = panel_of(*app, 0);
    give_image(p, 500, 400);
    test::change_settings(*app, [](FigureSettings& s) {
        s.scale_bar_enabled = true;
        s.scale_bar_label = "10 \u00b5m";
    });
    for (const int side : {200, 120, 70}) {
        fix_canvas(p, side, side);
        for (int corner = 0; corner < 4; ++corner) {
            SCOPED_TRACE(std::to_string(side) + " px, corner " + std::to_string(corner));
            test::change_settings(*app, [corner](FigureSettings& s) { s.scale_bar_corner = static_cast<Corner>(corner); });
            const QList<QGraphicsItem*> notes = p->items_tagged(PanelWidget::kTagScalebarNote);
            ASSERT_EQ(notes.size(), 1);
            const QRectF box = notes.front()->sceneBoundingRect();
            EXPECT_TRUE(QRectF(3, 3, side - 6, side - 6).contains(box))
                << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
        }
    }
}

// "All" puts a bar on every calibrated panel, each as long as its own pixel size says and where
// the export puts it; "Several…" takes the ticked panels. The bars take a colour of their own.
TEST_F(ScaleBarTest, AllOrSeveralPanelsCarryTheirOwnBarsInTheBarsColour) {
    // A and B calibrated at two pixel sizes, C a picture without one, D empty.
    const double um_per_px[] = {0.5, 0.25};
    for (int i = 0; i < 3; ++i) {
        PanelWidget* p = panel_of(*app, static_cast<std::size_t>(i));
        fix_canvas(p);
        give_image(p, 400, 400);
        if (i < 2) test::change_panel(*app, static_cast<std::size_t>(i), [&](PanelContent& c) { c.pixel_size_um = um_per_px[i]; });
    }
    fix_canvas(panel_of(*app, 3));
    click_show();
    test::change_settings(*app, [](FigureSettings& s) { s.scale_bar_label = "20 \u00b5m"; });
    QUndoStack* stack = app->model()->undo_stack();
    QComboBox* combo = app->toolbar()->scale_bar_panel_combo();
    choose(combo, combo->findText("All"));
    flush_idle();
    EXPECT_EQ(stack->undoText(), QStringLiteral("Show scale bars on all panels"));
    ASSERT_TRUE(test::settings_of(*app).scale_bar_panels.all);

    const FigurePlan plan = plan_figure(export_request(*app), font_text_measurer());
    const std::vector<const ScaleBarPlan*> planned = scale_bars(plan);
    ASSERT_EQ(planned.size(), 2u);
    for (const ScaleBarPlan* b : planned) {
        SCOPED_TRACE(b->panel);
        const PanelWidget* p = panel_of(*app, static_cast<std::size_t>(b->panel));
        const ScaleBarOnCanvas g = scale_bar_on_canvas(*b, p->preview_box());
        EXPECT_EQ(bar_rect(p), QRectF(g.bar.x, g.bar.y, g.bar.w, g.bar.h));
        // 20 µm: 40 and 80 pixels of the picture, the second twice the first.
        EXPECT_EQ(b->length, std::lround(20 / um_per_px[b->panel]));
    }
    EXPECT_NEAR(bar_rect(panel_of(*app, 1)).width(), 2 * bar_rect(panel_of(*app, 0)).width(), 1.0);
    // No pixel size, no bar; an empty panel neither.
    EXPECT_FALSE(bar_of(panel_of(*app, 2)).rect);
    EXPECT_FALSE(bar_of(panel_of(*app, 3)).rect);

    // A colour of the bars' own: every bar and label takes it, the letters keep theirs.
    dialogs->color_answers = {QStringLiteral("#ffffff")};
    app->toolbar()->_pick_scale_bar_color();
    for (int i = 0; i < 2; ++i) {
        const Bar b = bar_of(panel_of(*app, i));
        ASSERT_TRUE(b.rect && b.text);
        EXPECT_EQ(b.rect->brush().color(), QColor(255, 255, 255));
        EXPECT_EQ(b.text->brush().color(), QColor(255, 255, 255));
    }
    EXPECT_EQ(panel_of(*app, 0)->label_item()->brush().color(), QColor(0, 0, 0));

    // Several…: the dialog starts with every panel ticked; B alone of the answer keeps a bar.
    dialogs->tick_answers.push_back({1, 2});
    choose(combo, combo->findText(QStringLiteral("Several\u2026")));
    flush_idle();
    ASSERT_EQ(dialogs->ticked_asked.size(), 1u);
    EXPECT_EQ(dialogs->ticked_asked[0], (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(test::settings_of(*app).scale_bar_panels.listed, (std::vector<int>{1, 2}));
    EXPECT_EQ(combo->currentText(), QStringLiteral("B,C"));
    EXPECT_FALSE(bar_of(panel_of(*app, 0)).rect);
    EXPECT_TRUE(bar_of(panel_of(*app, 1)).rect);

    // A cancelled Several… changes nothing and shows the list again.
    const int steps = stack->count();
    choose(combo, combo->findText(QStringLiteral("Several\u2026")));
    flush_idle();
    EXPECT_EQ(stack->count(), steps);
    EXPECT_EQ(combo->currentText(), QStringLiteral("B,C"));

    // Undo goes back to All, bars and all.
    stack->undo();
    flush_idle();
    EXPECT_EQ(combo->currentText(), QStringLiteral("All"));
    EXPECT_TRUE(bar_of(panel_of(*app, 0)).rect);
}

TEST_F(ScaleBarTest, NothingIsDrawnOnceTheWindowHasClosed) {
    app->_on_close();
    test::change_settings(*app, [](FigureSettings& s) { s.scale_bar_enabled = true; });
    app->grid()->_sync_checkbox_glyphs_and_panels();
    for (PanelWidget* p : app->grid()->panels()) {
        EXPECT_TRUE(p->items_tagged(PanelWidget::kTagScalebar).isEmpty());
    }
}

}  // namespace
}  // namespace velkaro
