#include "velkaro/app/dialogs/crop_dialog.h"

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace velkaro {
namespace {

std::shared_ptr<const RgbImage> image_of(int w, int h) {
    return std::make_shared<const RgbImage>(w, h, Rgb{40, 80, 120});
}

QPushButton* button(QWidget* dialog, const QString& text) {
    for (auto* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == text) return b;
    }
    return nullptr;
}

// Canvas pixels to widget positions: the grey ring sits outside the drawing area.
QPoint at(int x, int y) { return QPoint(x + 1, y + 1); }

TEST(CropDisplayGeometry, ShrinksTheLongerSideToAtMost700) {
    const struct {
        int w, h;
        CropDisplayGeometry g;
    } cases[] = {
        {600, 400, {600, 400, 1.0}},           {700, 700, {700, 700, 1.0}},
        {1400, 1000, {700, 500, 0.5}},         {900, 600, {700, 466, 700.0 / 900}},
        {4032, 3024, {700, 525, 700.0 / 4032}}, {1161, 800, {699, 482, 700.0 / 1161}},
        {8000, 10, {700, 1, 0.0875}},          {10, 8000, {1, 700, 0.0875}},
        {701, 1, {700, 1, 700.0 / 701}},
    };
    for (const auto& c : cases) EXPECT_EQ(crop_display_geometry(c.w, c.h), c.g) << c.w << "x" << c.h;
}

TEST(DisplayToImageRect, ClampsOrdersAndKeepsAtLeastOnePixel) {
    const struct {
        int img_w, img_h;
        std::array<int, 4> corners;
        CropRect expected;
    } cases[] = {
        {600, 400, {100, 50, 300, 200}, {100, 50, 200, 150}},
        {1400, 1000, {50, 25, 200, 125}, {100, 50, 300, 200}},
        {900, 600, {0, 0, 700, 466}, {0, 0, 900, 599}},
        {4032, 3024, {0, 0, 700, 525}, {0, 0, 4032, 3024}},
        {1161, 800, {0, 0, 699, 482}, {0, 0, 1159, 799}},
        {8000, 10, {0, 0, 700, 1}, {0, 0, 8000, 10}},
        {1400, 1000, {-20, -30, 900, 600}, {0, 0, 1400, 1000}},
        // Collapsed beyond the right or bottom edge: one column or row starting at the edge.
        {500, 400, {600, 10, 650, 100}, {500, 10, 1, 90}},
        {500, 400, {10, 450, 100, 420}, {10, 400, 90, 1}},
        // Reversed corners are put in order; a point becomes one pixel.
        {600, 400, {300, 200, 100, 50}, {100, 50, 200, 150}},
        {600, 400, {30, 40, 30, 40}, {30, 40, 1, 1}},
        {600, 400, {-5, -5, -1, -1}, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        const CropDisplayGeometry g = crop_display_geometry(c.img_w, c.img_h);
        const auto& [x1, y1, x2, y2] = c.corners;
        EXPECT_EQ(_display_to_image_rect(x1, y1, x2, y2, g.width, g.height, c.img_w, c.img_h,
                                         g.scale),
                  c.expected)
            << c.img_w << "x" << c.img_h << " (" << x1 << "," << y1 << ")-(" << x2 << "," << y2
            << ")";
    }
}

TEST(CropDialog, ShowsTheCurrentCropOnTheReducedDisplay) {
    CropDialog dialog(nullptr, image_of(1400, 1000), CropRect{101, 51, 300, 200});
    EXPECT_EQ(dialog.windowTitle(), "Crop selection");
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog.display(), (CropDisplayGeometry{700, 500, 0.5}));
    EXPECT_EQ(dialog.rect_display(), (std::array<int, 4>{50, 25, 200, 125}));
    EXPECT_EQ(dialog.canvas()->size(), QSize(702, 502));  // 700 x 500 inside a 1 px ring
    EXPECT_EQ(dialog.result(), std::nullopt);
    dialog._ok();  // unchanged selection, converted all the same
    EXPECT_EQ(dialog.result(), (CropRect{100, 50, 300, 200}));
}

TEST(CropDialog, WithoutACropSelectsTheWholeImage) {
    CropDialog dialog(nullptr, image_of(500, 400), std::nullopt);
    EXPECT_EQ(dialog.current_crop(), (CropRect{0, 0, 500, 400}));
    EXPECT_EQ(dialog.rect_display(), (std::array<int, 4>{0, 0, 500, 400}));
}

TEST(CropDialog, RepeatedOkShrinksAReducedCropByTruncation) {
    const auto img = image_of(900, 600);
    std::optional<CropRect> crop;
    {
        CropDialog first(nullptr, img, std::nullopt);
        first._on_press(10, 10);
        first._on_drag(20, 20);
        first._reset();
        first._ok();
        crop = first.result();
    }
    EXPECT_EQ(crop, (CropRect{0, 0, 900, 599}));
    for (int height : {597, 596, 595}) {
        CropDialog again(nullptr, img, crop);
        again._ok();
        crop = again.result();
        EXPECT_EQ(crop, (CropRect{0, 0, 900, height}));
    }
}

TEST(CropDialog, ResetThenOkOnExtremeShapes) {
    const struct {
        int w, h;
        CropRect expected;
    } cases[] = {{1161, 800, {0, 0, 1159, 799}}, {8000, 10, {0, 0, 8000, 10}},
                 {10, 8000, {0, 0, 10, 8000}}};
    for (const auto& c : cases) {
        CropDialog dialog(nullptr, image_of(c.w, c.h), CropRect{5, 5, 1, 1});
        dialog._reset();
        dialog._ok();
        EXPECT_EQ(dialog.result(), c.expected) << c.w << "x" << c.h;
    }
}

TEST(CropDialog, DragsReplaceTheSelectionAndAreNotClamped) {
    CropDialog dialog(nullptr, image_of(600, 400), std::nullopt);
    dialog.show();
    QWidget* canvas = dialog.canvas();

    // Motion without a press does nothing.
    QTest::mouseMove(canvas, at(10, 10));
    dialog._on_drag(10, 10);
    EXPECT_EQ(dialog.rect_display(), (std::array<int, 4>{0, 0, 600, 400}));

    QTest::mousePress(canvas, Qt::LeftButton, {}, at(300, 200));
    QTest::mouseMove(canvas, at(100, 50));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, at(100, 50));
    EXPECT_EQ(dialog.rect_display(), (std::array<int, 4>{100, 50, 300, 200}));

    // After the release, motion is ignored; a click without motion keeps the selection.
    dialog._on_drag(5, 5);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at(400, 300));
    EXPECT_EQ(dialog.rect_display(), (std::array<int, 4>{100, 50, 300, 200}));

    // A new drag starts from its own press point, beyond the edges if the pointer goes there.
    dialog._on_press(550, 350);
    dialog._on_drag(700, -40);
    EXPECT_EQ(dialog.rect_display(), (std::array<int, 4>{550, -40, 700, 350}));
    dialog._on_release(700, -40);
    dialog._ok();
    EXPECT_EQ(dialog.result(), (CropRect{550, 0, 50, 350}));
}

TEST(CropDialog, MouseDragThenOkButton) {
    CropDialog dialog(nullptr, image_of(600, 400), std::nullopt);
    dialog.show();
    QTest::mousePress(dialog.canvas(), Qt::LeftButton, {}, at(300, 200));
    QTest::mouseMove(dialog.canvas(), at(100, 50));
    QTest::mouseRelease(dialog.canvas(), Qt::LeftButton, {}, at(100, 50));
    QTest::mouseClick(button(&dialog, "OK"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), (CropRect{100, 50, 200, 150}));
}

TEST(CropDialog, CancelCloseAndEscapeGiveNoResult) {
    const std::function<void(CropDialog&)> endings[] = {
        [](CropDialog& d) { QTest::mouseClick(button(&d, "Cancel"), Qt::LeftButton); },
        [](CropDialog& d) { d.close(); },
        [](CropDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
    };
    for (const auto& end : endings) {
        CropDialog dialog(nullptr, image_of(600, 400), CropRect{1, 2, 3, 4});
        dialog.show();
        dialog._on_press(0, 0);
        dialog._on_drag(50, 50);
        end(dialog);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), std::nullopt);
    }
}

TEST(CropDialog, HasTheHintAndTheButtonsInOrder) {
    CropDialog dialog(nullptr, image_of(60, 40), std::nullopt);
    const auto labels = dialog.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(),
              "Drag to adjust crop region. Red dashed rectangle is the selected area.");
    EXPECT_EQ(labels[0]->font().family(), "Segoe UI");
    EXPECT_EQ(labels[0]->font().pointSize(), 9);
    dialog.show();
    QPushButton* reset = button(&dialog, "Reset (full image)");
    QPushButton* cancel = button(&dialog, "Cancel");
    QPushButton* ok = button(&dialog, "OK");
    ASSERT_TRUE(reset && cancel && ok);
    EXPECT_LT(reset->x(), cancel->x());
    EXPECT_LT(cancel->x(), ok->x());
    EXPECT_GT(reset->y(), labels[0]->geometry().bottom());
}

// Drives the modal dialog from a timer while run_crop_dialog waits in its event loop.
std::optional<CropRect> run_with(QWidget* parent, std::shared_ptr<const RgbImage> img,
                                 std::optional<CropRect> crop,
                                 std::function<void(CropDialog&)> user) {
    auto* driver = new QTimer;
    driver->setInterval(5);
    QObject::connect(driver, &QTimer::timeout, [driver, user] {
        auto* dialog = qobject_cast<CropDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        driver->stop();
        user(*dialog);
    });
    driver->start();
    auto result = run_crop_dialog(parent, std::move(img), crop);
    delete driver;
    return result;
}

TEST(RunCropDialog, ReturnsTheChosenRectangleAndOpensBesideTheContent) {
    QMainWindow main;
    auto* central = new QWidget;
    main.setCentralWidget(central);
    main.move(120, 80);
    main.resize(500, 400);
    main.show();

    QWidget* panel_button = new QPushButton("Crop", central);
    QPoint dialog_pos;
    QWidget* dialog_parent = nullptr;
    const auto result = run_with(panel_button, image_of(600, 400), std::nullopt, [&](CropDialog& d) {
        dialog_pos = d.pos();
        dialog_parent = d.parentWidget();
        QTest::mousePress(d.canvas(), Qt::LeftButton, {}, at(300, 200));
        QTest::mouseMove(d.canvas(), at(100, 50));
        QTest::mouseRelease(d.canvas(), Qt::LeftButton, {}, at(100, 50));
        QTest::mouseClick(button(&d, "OK"), Qt::LeftButton);
    });
    EXPECT_EQ(result, (CropRect{100, 50, 200, 150}));
    EXPECT_EQ(dialog_parent, &main);
    EXPECT_EQ(dialog_pos, central->mapToGlobal(QPoint(0, 0)) + QPoint(50, 50));

    EXPECT_EQ(run_with(&main, image_of(600, 400), CropRect{1, 2, 3, 4},
                       [](CropDialog& d) { d.close(); }),
              std::nullopt);
    EXPECT_EQ(run_with(&main, image_of(600, 400), CropRect{1, 2, 3, 4},
                       [](CropDialog& d) { QTest::mouseClick(button(&d, "Cancel"), Qt::LeftButton); }),
              std::nullopt);
    EXPECT_TRUE(main.findChildren<CropDialog*>().isEmpty());  // each dialog is gone afterwards
}

TEST(RunCropDialog, NoImageOpensNothing) {
    EXPECT_EQ(run_crop_dialog(nullptr, nullptr, std::nullopt), std::nullopt);
    EXPECT_EQ(run_crop_dialog(nullptr, std::make_shared<const RgbImage>(), std::nullopt),
              std::nullopt);
}

}  // namespace
}  // namespace velkaro
