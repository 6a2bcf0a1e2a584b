// "Preview…": a window with the composed figure, the same one the export writes, that follows
// every change of the figure and writes nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QScreen>
#include <QTest>

#include "app/app_fixture.h"
#include "velkaro/app/dialogs/figure_preview_window.h"
#include "velkaro/app/dialogs/placement.h"
#include "velkaro/app/common/qt_image.h"
#include "velkaro/figure/compositor.h"
#include "velkaro/figure/figure_preview.h"

namespace velkaro {
namespace {

using namespace test;
using test::change_settings;
using test::export_request;
using test::panel_of;

QImage figure_as_qimage(const RgbImage& fig) { return qimage_of(fig); }

// The figure of the window's panels and settings drawn to fit `size`.
QImage drawn_to_fit(const VelkaroApp& app, QSize size) {
    const Figure f = app.exporter()->figure_to_export();
    return qimage_of(compose_figure_preview(figure_request_of(f, app.exporter()->grid_to_export()),
                                            panel_regions(f), size.width(), size.height())
                         .image);
}

TEST_F(AppTest, PreviewWindowShowsTheExportedFigureAndFollowsEveryChange) {
    PanelWidget* a = panel_of(*app, 0);
    a->_set_image_from_path(write_png("a.png", 300, 200, QColor(10, 200, 30)));
    flush_idle();
    const QStringList files_before = QDir(dir.path()).entryList(QDir::Files);

    QTest::mouseClick(app->toolbar()->preview_button(), Qt::LeftButton);
    FigurePreviewWindow* w = app->figure_preview();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isWindow());
    EXPECT_FALSE(w->isModal());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->shown_count() >= 1; }, 20000));
    EXPECT_EQ(w->figure_size(), QSize(800, 800));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Figure preview \u2014 800 \u00d7 800 px"));
    // Drawn at the window's size, never larger than the figure.
    EXPECT_EQ(w->shown_image(), drawn_to_fit(*app, w->compose_size()));
    EXPECT_LE(w->shown_image().width(), w->compose_size().width());

    // With room for the whole figure, it is the figure itself: what the export composes.
    const int before_resize = w->shown_count();
    w->resize(1000, 1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->shown_count() > before_resize; }, 20000));
    EXPECT_EQ(w->shown_image(), figure_as_qimage(_compose_figure(export_request(*app))));

    struct Step {
        const char* name;
        std::function<void()> change;
        QSize size;
        QPoint probe;  // a pixel of the figure and its colour after the change
        QColor color;
    };
    const Step steps[] = {
        {"background colour",
         [&] { change_settings(*app, [](FigureSettings& f) { f.background_color = background_colour_setting("#ff0000"); }); },
         {800, 800}, {600, 600}, QColor(255, 0, 0)},
        {"image in another panel",
         [&] { panel_of(*app, 3)->_set_image_from_path(write_png("d.png", 1000, 500)); },
         {2000, 2000}, {1500, 1500}, QColor(200, 40, 40)},
        {"crop", [&] { app->model()->crop(3, CropRect{0, 0, 500, 500}); },
         {1000, 1000}, {750, 750}, QColor(200, 40, 40)},
        {"scale bar shown", [&] { app->toolbar()->scale_bar_show_check()->click(); }, {1000, 1000}, {}, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const int shown = w->shown_count();
        s.change();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->shown_count() > shown; }, 20000));
        EXPECT_EQ(w->figure_size(), s.size);
        EXPECT_EQ(w->shown_image(), drawn_to_fit(*app, w->compose_size()));
        if (s.color.isValid()) {
            // The probe, scaled as the figure is drawn.
            const double k = static_cast<double>(w->shown_image().width()) / s.size.width();
            EXPECT_EQ(w->shown_image().pixelColor(s.probe * k), s.color);
        }
    }
    // Nothing unchanged is composed again.
    const int settled = w->shown_count();
    w->check_for_change();
    EXPECT_FALSE(w->composing());
    EXPECT_EQ(w->shown_count(), settled);

    // It wrote nothing: only the test's own pictures are in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), files_before + QStringList{"d.png"});

    // Closed and opened again: the same window, showing the figure at once.
    w->close();
    QTest::mouseClick(app->toolbar()->preview_button(), Qt::LeftButton);
    EXPECT_EQ(app->figure_preview(), w);
    EXPECT_TRUE(w->isVisible());
}

// The preview opens whole on the screen, wherever the window stands, beside it where there is
// room.
TEST_F(AppTest, PreviewWindowOpensWholeOnTheScreen) {
    const QRect screen = app->screen()->availableGeometry();
    app->resize(std::min(700, screen.width() - 40), std::min(500, screen.height() - 40));
    app->move(screen.left() + 20, screen.bottom() - app->frameGeometry().height() - 10);
    flush_idle();
    panel_of(*app, 0)->_set_image_from_path(write_png("a.png", 300, 200, QColor(10, 200, 30)));
    flush_idle();
    QTest::mouseClick(app->toolbar()->preview_button(), Qt::LeftButton);
    FigurePreviewWindow* w = app->figure_preview();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_TRUE(screen.contains(w->frameGeometry()))
        << w->frameGeometry().x() << "," << w->frameGeometry().y() << " " << w->frameGeometry().width() << "x"
        << w->frameGeometry().height() << " on " << screen.width() << "x" << screen.height();
    EXPECT_GE(w->width(), 200);
    // Where the placement rule puts it: below the middle of the screen, the window leaves no
    // room beside it, so the preview stands beside the panels, moved up onto the screen.
    const QWidget* panels = app->grid()->panel_container();
    const QRect expected = placement_beside(w->frameGeometry().size(), app->frameGeometry(),
                                            QRect(panels->mapToGlobal(QPoint(0, 0)), panels->size()), screen);
    EXPECT_EQ(w->frameGeometry(), expected);
}

TEST_F(AppTest, PreviewWindowWithoutImagesSaysWhatIsMissing) {
    app->_show_figure_preview();
    FigurePreviewWindow* w = app->figure_preview();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->shown_count() >= 1; }, 20000));
    EXPECT_TRUE(w->shown_image().isNull());
    EXPECT_FALSE(w->message().isEmpty());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Figure preview"));
}

}  // namespace
}  // namespace velkaro
