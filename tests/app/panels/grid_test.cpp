// The panel grid: rebuilding, fitting the container, sizing the window, the reference cell.
#include <gtest/gtest.h>

#include <QTest>

#include "app/app_fixture.h"
#include "velkaro/figure/annotation.h"

namespace velkaro {
namespace {

using namespace test;

TEST(FitSquare, ScarcerDirectionFillsAndTheOtherCentres) {
    struct Case {
        int W, H, cols, rows;
        QRect expected;
    };
    const Case cases[] = {
        {800, 600, 2, 2, QRect(130, 0, 540, 600)},
        {600, 800, 2, 2, QRect(0, 70, 600, 660)},
        {1, 600, 2, 2, QRect()},                     // not laid out yet
        // The side stays 50: the container is larger than the area, which scrolls.
        {100, 100, 3, 3, QRect(0, 0, 3 * 62 + 16, 3 * 92 + 16)},
        // Whole-pixel sides: 2 x 1 in 817 x 600 gives side_w 388.5, so 388.
        {817, 600, 2, 1, QRect(0, 77, 2 * 400 + 16, 1 * 430 + 16)},
    };
    for (const Case& c : cases) {
        const auto r = fit_square_geometry(c.W, c.H, c.cols, c.rows);
        if (c.expected.isNull()) {
            EXPECT_FALSE(r.has_value());
            continue;
        }
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, c.expected) << c.W << "x" << c.H;
    }
}

TEST(WindowSize, NominalPanelsChromeAndLimits) {
    EXPECT_EQ(window_size_for_layout(2, 2, 120, 1920, 1080), QSize(600, 616));
    EXPECT_EQ(window_size_for_layout(3, 3, 120, 1920, 1080), QSize(644, 854));
    EXPECT_EQ(window_size_for_layout(1, 1, 120, 1920, 1080), QSize(600, 400));
    // The screen limits win: 12 x 12 on 1280 x 1024.
    EXPECT_EQ(window_size_for_layout(12, 12, 120, 1280, 1024), QSize(1230, 944));
}

TEST_F(AppTest, ResizeForLayoutUsesChromeAndKeepsPosition) {
    app->grid()->set_chrome_for_test(120);
    app->move(40, 60);
    flush_idle();
    const QPoint before = app->pos();
    app->grid()->_resize_window_for_layout(2, 2);
    flush_idle();
    // As wide as the toolbar's rows where the screen has room, else the nominal grid width.
    EXPECT_EQ(app->size(), window_for_grid(*app, 2, 2, 120, app->screen()->availableGeometry()));
    EXPECT_EQ(app->height(), 616);
    EXPECT_EQ(app->pos(), before);
}

TEST_F(AppTest, TwelveByTwelveGivesAllPanelsAndLetters) {
    app->toolbar()->cols_entry()->setText("12");
    app->toolbar()->rows_entry()->setText("12");
    app->grid()->_apply_layout(false);
    ASSERT_EQ(panel_count(*app), 144u);
    EXPECT_EQ(app->grid()->panels().back()->panel_index(), 143);
    flush_idle();
    EXPECT_EQ(app->grid()->panels().back()->label_item()->text(), "EN");
    EXPECT_EQ(app->toolbar()->cols_var()->text(), "12");
}

TEST_F(AppTest, ColsAndRowsAreCoercedAndWrittenBack) {
    struct Case {
        const char* typed;
        int cols;
        const char* shown;
    };
    for (const Case& c : {Case{"0", 1, "1"}, Case{"13", 12, "12"}, Case{"abc", 2, "2"},
                          Case{" 3x ", 3, "3"}}) {
        app->toolbar()->cols_entry()->setText(c.typed);
        app->toolbar()->rows_entry()->setText("1");
        app->grid()->_apply_layout(false);
        EXPECT_EQ(panel_count(*app), static_cast<std::size_t>(c.cols)) << c.typed;
        EXPECT_EQ(app->toolbar()->cols_var()->text(), c.shown) << c.typed;
        EXPECT_EQ(app->toolbar()->cols_entry()->text(), c.shown) << c.typed;
    }
}

TEST_F(AppTest, ShrinkingTheGridLeavesNoStaleRows) {
    app->resize(1000, 900);
    app->toolbar()->cols_entry()->setText("4");
    app->toolbar()->rows_entry()->setText("4");
    app->grid()->_apply_layout(false);
    flush_idle();
    app->toolbar()->cols_entry()->setText("2");
    app->toolbar()->rows_entry()->setText("2");
    app->grid()->_apply_layout(false);
    flush_idle();
    ASSERT_EQ(panel_count(*app), 4u);
    const QSize box = app->grid()->panel_container()->size();
    // Two rows and two columns share the container: 8 px margins, 2 px around every panel,
    // every cell of the same whole-pixel size.
    const int cell_w = (box.width() - 16) / 2;
    const int cell_h = (box.height() - 16) / 2;
    for (PanelWidget* p : app->grid()->panels()) {
        EXPECT_EQ(p->width(), cell_w - 4) << p->panel_index();
        EXPECT_EQ(p->height(), cell_h - 4) << p->panel_index();
    }
    const int left = 8 + (box.width() - 16 - 2 * cell_w) / 2;
    const int top = 8 + (box.height() - 16 - 2 * cell_h) / 2;
    EXPECT_EQ(panel_of(*app, 3)->geometry().right(), left + 2 * cell_w - 3);
    EXPECT_EQ(panel_of(*app, 3)->geometry().bottom(), top + 2 * cell_h - 3);
}

TEST_F(AppTest, ContainerIsFittedIntoThePanelArea) {
    app->resize(900, 700);
    flush_idle();
    app->grid()->_fit_square_panels();
    const QSize area = app->grid()->size();
    const auto expected = fit_square_geometry(area.width(), area.height(), 2, 2);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(app->grid()->panel_container()->geometry(), *expected);
    // Typed but not applied: the container is fitted for the typed columns.
    app->toolbar()->cols_entry()->setText("3");
    app->grid()->_fit_square_panels();
    EXPECT_EQ(app->grid()->panel_container()->geometry(),
              *fit_square_geometry(area.width(), area.height(), 3, 2));
    EXPECT_EQ(panel_count(*app), 4u);
}

TEST_F(AppTest, UpdateEmptiesLoadedPanelsAndReferenceCellFollowsImages) {
    EXPECT_EQ(app->grid()->_get_export_cell_size(), std::make_pair(400, 400));
    panel_of(*app, 0)->_set_image_from_path(write_png("a.png", 900, 600));
    EXPECT_EQ(app->grid()->_get_export_cell_size(), std::make_pair(900, 900));
    panel_of(*app, 1)->_set_image_from_path(write_png("b.png", 100, 80));
    EXPECT_EQ(app->grid()->_get_export_cell_size(), std::make_pair(900, 900));

    QTest::mouseClick(app->toolbar()->update_button(), Qt::LeftButton);
    ASSERT_EQ(panel_count(*app), 4u);
    for (PanelWidget* p : app->grid()->panels()) {
        EXPECT_FALSE(p->content().image);
        EXPECT_TRUE(p->content().path.empty());
        EXPECT_FALSE(p->crop_button()->isEnabled());
    }
    EXPECT_EQ(app->grid()->_get_export_cell_size(), std::make_pair(400, 400));

    panel_of(*app, 2)->_set_image_from_path(write_png("c.png", 100, 80));
    EXPECT_EQ(app->grid()->_get_export_cell_size(), std::make_pair(100, 100));
}

TEST_F(AppTest, LoadRedrawsEveryPanelWhenIdleAndOldPanelsDoNothing) {
    panel_of(*app, 0)->_set_image_from_path(write_png("a.png", 400, 300));
    flush_idle();
    panel_of(*app, 1)->_set_image_from_path(write_png("b.png", 800, 200));
    // Panel A's preview follows the new reference cell (800) once idle work has run.
    flush_idle();
    const auto [cw, ch] = panel_of(*app, 0)->canvas_size();
    const double r1 = 800.0 / 400;
    const int dw = static_cast<int>(400 * r1), dh = static_cast<int>(300 * r1);
    const double r2 = std::min(double(cw) / dw, double(ch) / dh);
    EXPECT_EQ(panel_of(*app, 0)->preview_size(),
              std::make_pair(static_cast<int>(dw * r2), static_cast<int>(dh * r2)));

    // Scheduled redraws of panels destroyed by a new layout never run.
    for (PanelWidget* p : app->grid()->panels()) p->after_idle_refresh();
    app->grid()->_apply_layout(false);
    flush_idle();
    EXPECT_EQ(panel_count(*app), 4u);
}

}  // namespace
}  // namespace velkaro
