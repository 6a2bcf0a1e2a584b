// The fitted grid in a real window: square canvases, and a button row that leaves room for
// the image's size.
#include <gtest/gtest.h>

#include <QString>

#include "app/app_fixture.h"

namespace velkaro {
namespace {

using namespace test;

TEST_F(AppTest, FittedCanvasesAreExactlySquare) {
    struct Case {
        int cols, rows, win_w, win_h;
    };
    const Case cases[] = {
        {1, 1, 600, 500},  {1, 1, 1111, 777}, {2, 2, 600, 616},  {2, 2, 900, 700},
        {2, 2, 1001, 1003}, {3, 2, 644, 616}, {3, 2, 1237, 811}, {3, 2, 700, 900},
        {4, 4, 900, 1000}, {4, 4, 1279, 1021}, {4, 4, 833, 757},
    };
    for (const Case& c : cases) {
        const QString where = QStringLiteral("%1x%2 in %3x%4")
                                  .arg(c.cols).arg(c.rows).arg(c.win_w).arg(c.win_h);
        app->toolbar()->cols_entry()->setText(QString::number(c.cols));
        app->toolbar()->rows_entry()->setText(QString::number(c.rows));
        app->grid()->_apply_layout(false);
        app->resize(c.win_w, c.win_h);
        flush_idle();
        app->grid()->_fit_square_panels();
        flush_idle();
        ASSERT_EQ(panel_count(*app), static_cast<size_t>(c.cols * c.rows));

        // The side the fit aims at; below 50 the canvases may not be square by design.
        const QSize area = app->grid()->size();
        const double side_w = (area.width() - 16.0) / c.cols - 12;
        const double side_h = (area.height() - 16.0) / c.rows - 42;
        ASSERT_GE(std::min(side_w, side_h), 50.0) << where.toStdString();
        const int side = static_cast<int>(std::min(side_w, side_h));

        for (const PanelWidget* p : app->grid()->panels()) {
            const QSize vs = p->canvas()->viewport()->size();
            EXPECT_EQ(vs.width(), vs.height())
                << where.toStdString() << " panel " << p->panel_index();
            EXPECT_EQ(vs.width(), side) << where.toStdString() << " panel " << p->panel_index();
            EXPECT_EQ(p->canvas_size(), std::make_pair(vs.width(), vs.height()));
        }
    }
}

TEST_F(AppTest, ButtonRowShowsTheImageSizeInFullAtTheDefaultGrid) {
    // The size the window takes for a new 2 x 2 grid on an ordinary screen; the toolbar
    // wraps at that width, and the window's height allows for it.
    app->resize(window_size_for_layout(2, 2, app->grid()->_chrome_from_size_hints(600), 1920, 1080));
    flush_idle();
    app->grid()->_fit_square_panels();
    flush_idle();
    PanelWidget* p = panel_of(*app, 0);
    ASSERT_LE(p->width(), 250);

    p->_set_image_from_path(write_png("wide.png", 1200, 800));
    flush_idle();
    ASSERT_EQ(p->dims_label()->text(), QStringLiteral("1200 \u00d7 800 px"));
    EXPECT_FALSE(p->dims_label()->is_elided()) << p->dims_label()->width();
    EXPECT_TRUE(p->load_button()->isVisible());
    EXPECT_TRUE(p->crop_button()->isVisible());
    EXPECT_LE(p->dims_label()->geometry().right(), p->scale_bar_hint()->geometry().left());

    // The hint gives way before the size does.
    p->scale_bar_hint()->setText(QStringLiteral("\u2190 drag to move"));
    flush_idle();
    EXPECT_FALSE(p->dims_label()->is_elided()) << p->dims_label()->width();

    // Short of room, the size is cut rather than pushing the row out of the panel.
    app->resize(600, 500);
    app->toolbar()->cols_entry()->setText("4");
    app->grid()->_apply_layout(false);
    flush_idle();
    app->grid()->_fit_square_panels();
    flush_idle();
    PanelWidget* narrow = panel_of(*app, 0);
    narrow->_set_image_from_path(write_png("wide.png", 1200, 800));
    flush_idle();
    const QWidget* row = narrow->dims_label()->parentWidget();
    EXPECT_LE(narrow->dims_label()->geometry().right(), row->width() - 1);
    EXPECT_EQ(row->height(), 30);
}

}  // namespace
}  // namespace velkaro
