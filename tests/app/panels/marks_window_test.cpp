// The mark tools on the panels' canvases: drawing, choosing, moving, resizing and deleting marks,
// an inset drawn as a box, the bar's colour and width, each one named step.
#include <cmath>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

#include "app/app_fixture.h"
#include "velkaro/app/panels/mark_overlay.h"
#include "velkaro/app/panels/mark_tools.h"

namespace velkaro {
namespace {

class MarkWindowTest : public test::AppTest {
protected:
    void SetUp() override {
        test::AppTest::SetUp();
        RgbImage img(300, 300);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x)
                img.set_pixel(x, y, Rgb{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 90});
        test::give_picture(*app, 0, std::move(img), "a.png");
    }

    MarkTools* tools() const { return app->grid()->mark_tools(); }
    PanelWidget* a() const { return test::panel_of(*app, 0); }
    MarkOverlay* overlay() const { return a()->mark_overlay(); }
    QString undo_text() const { return app->model()->undo_stack()->undoText(); }

    void drag(PanelWidget* p, QPoint from, QPoint to) {
        QWidget* vp = p->canvas()->viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, from);
        QTest::mouseMove(vp, (from + to) / 2);
        QTest::mouseMove(vp, to);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
        flush_idle();
    }
    // A point of the picture as the canvas shows it.
    QPoint at(double x, double y) const { return overlay()->to_canvas(x, y).toPoint(); }
};

TEST_F(MarkWindowTest, DrawingChoosingMovingAndDeletingAreOneNamedStepEach) {
    ASSERT_NE(overlay(), nullptr);
    tools()->set_tool(MarkTool::arrow);
    drag(a(), at(30, 40), at(200, 150));
    ASSERT_EQ(test::content_of(*app, 0).marks.size(), 1u);
    const Mark drawn = test::content_of(*app, 0).marks[0];
    EXPECT_EQ(drawn.kind, MarkKind::arrow);
    // Within a canvas pixel of where the button went, in picture pixels.
    const double per_canvas_pixel = 300.0 / a()->preview_box().w;
    EXPECT_NEAR(drawn.x1, 30, 1.5 * per_canvas_pixel);
    EXPECT_NEAR(drawn.y2, 150, 1.5 * per_canvas_pixel);
    EXPECT_EQ(undo_text(), QStringLiteral("Add arrow to A"));
    EXPECT_FALSE(a()->items_tagged(MarkOverlay::kTagMarks).isEmpty());
    // The new mark is chosen: its two ends have handles.
    EXPECT_EQ(a()->items_tagged(MarkOverlay::kTagHandles).size(), 2);

    // A click draws nothing.
    drag(a(), at(100, 100), at(100, 100));
    EXPECT_EQ(test::content_of(*app, 0).marks.size(), 1u);

    tools()->set_tool(MarkTool::select);
    drag(a(), at(115, 95), at(135, 105));
    const Mark moved = test::content_of(*app, 0).marks[0];
    EXPECT_EQ(undo_text(), QStringLiteral("Move arrow on A"));
    EXPECT_NEAR(moved.x1 - drawn.x1, 20, 2 * per_canvas_pixel);
    EXPECT_NEAR(moved.x2 - moved.x1, drawn.x2 - drawn.x1, 1e-9);

    drag(a(), at(moved.x2, moved.y2), at(250, 250));
    EXPECT_EQ(undo_text(), QStringLiteral("Resize arrow on A"));
    EXPECT_NEAR(test::content_of(*app, 0).marks[0].x2, 250, 1.5 * per_canvas_pixel);
    EXPECT_NEAR(test::content_of(*app, 0).marks[0].x1, moved.x1, 1e-9);

    app->model()->undo_stack()->undo();
    flush_idle();
    EXPECT_EQ(test::content_of(*app, 0).marks[0], moved);

    // Delete removes the chosen mark.
    ASSERT_TRUE(tools()->selection().has_value());
    a()->canvas()->setFocus();
    QTest::keyClick(a()->canvas(), Qt::Key_Delete);
    flush_idle();
    EXPECT_TRUE(test::content_of(*app, 0).marks.empty());
    EXPECT_EQ(undo_text(), QStringLiteral("Delete arrow from A"));
    EXPECT_FALSE(tools()->selection().has_value());
}

TEST_F(MarkWindowTest, TheBarSetsTheChosenMarksColourWidthAndFillElseTheFiguresOwn) {
    tools()->set_tool(MarkTool::rect);
    drag(a(), at(50, 50), at(150, 120));
    ASSERT_EQ(test::content_of(*app, 0).marks.size(), 1u);
    MarkBar* bar = app->findChild<MarkBar*>();
    ASSERT_NE(bar, nullptr);
    dialogs->color_answers.push_back(QStringLiteral("#ff0000"));
    bar->choose_colour();
    flush_idle();
    EXPECT_EQ(test::content_of(*app, 0).marks[0].color, (Rgb{255, 0, 0}));
    EXPECT_EQ(undo_text(), QStringLiteral("Change colour of rectangle on A"));
    bar->width_entry()->setText(QStringLiteral("2pt"));
    bar->apply_width();
    flush_idle();
    EXPECT_EQ(test::content_of(*app, 0).marks[0].width, (MarkWidth{2, MarkWidth::Unit::pt}));
    EXPECT_TRUE(bar->fill_box()->isEnabled());
    QTest::mouseClick(bar->fill_box(), Qt::LeftButton);
    flush_idle();
    EXPECT_EQ(test::content_of(*app, 0).marks[0].fill, (Rgb{255, 0, 0}));

    // A width that does not read changes nothing and is put back.
    bar->width_entry()->setText(QStringLiteral("wide"));
    bar->apply_width();
    EXPECT_EQ(bar->width_entry()->text(), QStringLiteral("2pt"));

    // With nothing chosen the bar sets the figure's colour for marks of no colour of their own.
    tools()->select(std::nullopt);
    dialogs->color_answers.push_back(QStringLiteral("#00ff00"));
    bar->choose_colour();
    flush_idle();
    EXPECT_EQ(test::settings_of(*app).mark_color, (Rgb{0, 255, 0}));
    EXPECT_EQ(undo_text(), QStringLiteral("Change mark colour"));
    EXPECT_EQ(test::content_of(*app, 0).marks[0].color, (Rgb{255, 0, 0}));
}

TEST_F(MarkWindowTest, AnInsetBoxFillsTheFirstEmptyPanelAndMovingItRecropsTheInset) {
    tools()->set_tool(MarkTool::inset);
    drag(a(), at(100, 100), at(160, 150));
    const PanelContent& b = test::content_of(*app, 1);
    ASSERT_TRUE(b.inset.has_value());
    EXPECT_EQ(b.inset->source, 0);
    EXPECT_EQ(b.image, test::content_of(*app, 0).image);
    ASSERT_TRUE(b.crop.has_value());
    const CropRect first = *b.crop;
    EXPECT_NEAR(first.width, 60, 3);
    EXPECT_EQ(undo_text(), QStringLiteral("Make B an inset of A"));

    tools()->set_tool(MarkTool::select);
    drag(a(), at(first.x, first.y + first.height / 2.0), at(first.x + 30, first.y + first.height / 2.0 + 20));
    ASSERT_TRUE(test::content_of(*app, 1).crop.has_value());
    const CropRect now = *test::content_of(*app, 1).crop;
    EXPECT_EQ(undo_text(), QStringLiteral("Move box of inset B"));
    EXPECT_NEAR(now.x - first.x, 30, 3);
    EXPECT_EQ(now.width, first.width);
    // B's canvas shows the region: its preview is of its crop.
    EXPECT_EQ(test::panel_of(*app, 1)->display_size(), (std::make_optional(std::make_pair(now.width, now.height))));

    // With no empty panel left, the box asks for one and changes nothing.
    for (std::size_t i = 2; i < test::panel_count(*app); ++i) test::give_picture(*app, i, RgbImage(10, 10), "x.png");
    tools()->set_tool(MarkTool::inset);
    const Figure before = test::figure_of(*app);
    drag(a(), at(10, 10), at(60, 60));
    EXPECT_EQ(test::figure_of(*app), before);
    ASSERT_FALSE(dialogs->calls.empty());
    EXPECT_EQ(dialogs->calls.back().title, QStringLiteral("Inset"));
}

}  // namespace
}  // namespace velkaro
