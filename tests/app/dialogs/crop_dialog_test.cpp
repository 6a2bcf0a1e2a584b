#include "velkaro/app/dialogs/crop_dialog.h"

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSpinBox>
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
    // The hint under the canvas; beside the canvas, the captions of the numbers.
    QLabel* hint = nullptr;
    for (QLabel* l : dialog.findChildren<QLabel*>()) {
        if (l->text() == "Drag to adjust crop region. Red dashed rectangle is the selected area.") hint = l;
    }
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->font().family(), "Segoe UI");
    EXPECT_EQ(hint->font().pointSize(), 9);
    dialog.show();
    QPushButton* reset = button(&dialog, "Reset (full image)");
    QPushButton* cancel = button(&dialog, "Cancel");
    QPushButton* ok = button(&dialog, "OK");
    ASSERT_TRUE(reset && cancel && ok);
    EXPECT_LT(reset->x(), cancel->x());
    EXPECT_LT(cancel->x(), ok->x());
    EXPECT_GT(reset->y(), hint->geometry().bottom());
    EXPECT_GT(hint->y(), dialog.canvas()->geometry().bottom());
    // The numbers stand to the right of the canvas.
    EXPECT_GT(dialog.x_field()->mapTo(&dialog, QPoint(0, 0)).x(), dialog.canvas()->geometry().right());
}

TEST(LockedCrop, KeepsTheRatioInsideThePicture) {
    using R = std::optional<CropRatio>;
    struct Case {
        const char* name;
        CropRect asked;
        R ratio;
        CropSide keep;
        CropRect expected;
    };
    const Case cases[] = {
        {"free: cut to the picture", {-5, 10, 5000, 50}, std::nullopt, CropSide::Width, {0, 10, 4032, 50}},
        {"square from the width", {100, 100, 1006, 987}, R{{1, 1}}, CropSide::Width, {100, 100, 1006, 1006}},
        {"square from the height", {100, 100, 1006, 987}, R{{1, 1}}, CropSide::Height, {100, 100, 987, 987}},
        {"4:3 in whole multiples", {0, 0, 1006, 10}, R{{4, 3}}, CropSide::Width, {0, 0, 1008, 756}},
        {"4:3 from the height", {0, 0, 10, 755}, R{{4, 3}}, CropSide::Height, {0, 0, 1008, 756}},
        {"what does not fit shrinks", {3000, 2500, 2000, 1000}, R{{1, 1}}, CropSide::Width, {3000, 2500, 524, 524}},
        {"a wide ratio near the bottom", {0, 3000, 4032, 20}, R{{16, 9}}, CropSide::Width, {0, 3000, 32, 18}},
        {"terms too large to snap round", {0, 0, 1000, 1}, R{{4001, 2999}}, CropSide::Width, {0, 0, 1000, 750}},
        {"never below one pixel", {4031, 3023, 0, 0}, R{{3, 1}}, CropSide::Width, {4031, 3023, 1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(locked_crop(c.asked, c.ratio, 4032, 3024, c.keep), c.expected) << c.name;
    }
}

TEST(CropDialog, NumbersTypedAreTheCropExactly) {
    CropDialog dialog(nullptr, image_of(4032, 3024), CropRect{100, 200, 1006, 987});
    // The numbers say what OK gives: the crop as the reduced display holds it.
    EXPECT_EQ(dialog.x_field()->value(), dialog.selection().x);
    EXPECT_EQ(dialog.h_field()->value(), dialog.selection().height);
    EXPECT_NEAR(dialog.x_field()->value(), 100, 6);
    // Typed, they are the crop to the pixel.
    const struct {
        QSpinBox* field;
        int value;
    } typed[] = {{dialog.x_field(), 12}, {dialog.y_field(), 200}, {dialog.w_field(), 1000}, {dialog.h_field(), 987}};
    for (const auto& t : typed) t.field->setValue(t.value);
    EXPECT_EQ(dialog.selection(), (CropRect{12, 200, 1000, 987}));
    EXPECT_EQ(dialog.size_label()->text(), QString::fromUtf8("Size: 1000 \u00d7 987 px"));
    // Past the picture's edge: what the picture holds.
    dialog.x_field()->setValue(3500);
    EXPECT_EQ(dialog.selection(), (CropRect{3500, 200, 532, 987}));
    EXPECT_EQ(dialog.w_field()->value(), 532);
    dialog._ok();
    EXPECT_EQ(dialog.result(), (CropRect{3500, 200, 532, 987}));
    // A drag after typing is the drawn selection again.
    CropDialog again(nullptr, image_of(600, 400), std::nullopt);
    again.w_field()->setValue(100);
    again._on_press(300, 200);
    again._on_drag(100, 50);
    again._ok();
    EXPECT_EQ(again.result(), (CropRect{100, 50, 200, 150}));
}

TEST(CropDialog, TheLockKeepsTypedAndDraggedCropsAtItsShape) {
    CropOptions options;
    options.cell_ratio = CropRatio{4, 3};
    CropDialog dialog(nullptr, image_of(4032, 3024), std::nullopt, options);
    for (const auto& [field, value] : {std::pair{dialog.x_field(), 100}, std::pair{dialog.y_field(), 100},
                                       std::pair{dialog.w_field(), 1006}, std::pair{dialog.h_field(), 987}}) {
        field->setValue(value);
    }
    ASSERT_EQ(dialog.lock_combo()->count(), 4);
    EXPECT_EQ(dialog.lock_combo()->itemText(1), "The cell's shape (4:3)");
    // Square: the typed crop becomes square at once and stays so.
    dialog.lock_combo()->setCurrentText("Square");
    EXPECT_EQ(dialog.selection(), (CropRect{100, 100, 1006, 1006}));
    dialog.h_field()->setValue(800);
    EXPECT_EQ(dialog.selection(), (CropRect{100, 100, 800, 800}));
    // The cell's shape, in whole multiples of it.
    dialog.lock_combo()->setCurrentIndex(1);
    EXPECT_EQ(dialog.selection(), (CropRect{100, 100, 800, 600}));
    // A drag keeps it too: the side dragged further leads.
    dialog._on_press(10, 10);
    dialog._on_drag(210, 30);
    dialog._on_release(210, 30);
    const CropRect dragged = dialog.selection();
    EXPECT_EQ(dragged.width * 3, dragged.height * 4) << dragged.width << "x" << dragged.height;
    EXPECT_NEAR(dragged.width, 200 / dialog.display().scale, 8.0);
    // A typed ratio; text that is none leaves the crop free.
    dialog.lock_combo()->setCurrentText("Ratio");
    EXPECT_TRUE(dialog.ratio_entry()->isEnabled());
    dialog.ratio_entry()->setText("2:1");
    Q_EMIT dialog.ratio_entry()->editingFinished();
    EXPECT_EQ(dialog.lock_ratio(), (CropRatio{2, 1}));
    EXPECT_EQ(dialog.selection().width, 2 * dialog.selection().height);
    dialog.ratio_entry()->setText("wide");
    Q_EMIT dialog.ratio_entry()->editingFinished();
    EXPECT_EQ(dialog.lock_ratio(), std::nullopt);
    dialog._ok();
    EXPECT_EQ(dialog.result()->width, 2 * dialog.result()->height);
}

TEST(CropDialog, EveryPanelOfTheFileIsOfferedOnlyWhenThereAreOthers) {
    CropDialog alone(nullptr, image_of(600, 400), std::nullopt);
    EXPECT_FALSE(alone.every_panel_check()->isVisibleTo(&alone));
    CropOptions options;
    options.other_panels_of_file = 2;
    CropDialog shared(nullptr, image_of(600, 400), std::nullopt, options);
    shared.show();
    ASSERT_TRUE(shared.every_panel_check()->isVisible());
    EXPECT_EQ(shared.every_panel_check()->text(), "Use this crop for every panel of this file");
    shared.every_panel_check()->setChecked(true);
    shared._ok();
    EXPECT_TRUE(shared.for_every_panel());
    // A slide's reduced copy: the numbers count the picture's own pixels.
    CropOptions slide;
    slide.source_size = SizeI{60000, 40000};
    CropDialog large(nullptr, image_of(600, 400), CropRect{10, 20, 300, 200}, slide);
    EXPECT_EQ(large.x_field()->value(), 1000);
    EXPECT_EQ(large.w_field()->value(), 30000);
    large.w_field()->setValue(12000);
    EXPECT_EQ(large.selection().width, 120);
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
