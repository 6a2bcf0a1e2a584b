// One panel: loading, the error path, the preview sizes, trace lines and the context menu.
#include <memory>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGraphicsPixmapItem>
#include <QMenu>
#include <QTest>

#include "app_fixture.h"
#include "velkaro/app/panel_widget.h"

namespace velkaro {
namespace {

using test::AppTest;
using test::FakeDialogs;

// HEIF support changes the list in two places: the combined entry at the front gains the two HEIF
// patterns at its end, and a separate HEIC entry goes in at index 1. That moves TIFF from index 1
// to 2 and takes the count from 7 to 8.
TEST(ImageOpenTypes, OrderAndHeifVariant) {
    const FileFilters plain = _image_open_types(false);
    ASSERT_EQ(plain.size(), 7u);
    EXPECT_EQ(plain.front(), (FileFilter{"All supported", "*.tif *.tiff *.jpg *.jpeg *.png *.bmp *.gif"}));
    EXPECT_EQ(plain[1].name, "TIFF");
    EXPECT_EQ(plain.back(), (FileFilter{"All files", "*.*"}));
    const FileFilters heif = _image_open_types(true);
    ASSERT_EQ(heif.size(), 8u);
    EXPECT_EQ(heif[0].patterns, "*.tif *.tiff *.jpg *.jpeg *.png *.bmp *.gif *.heic *.heif");
    EXPECT_EQ(heif[1], (FileFilter{"HEIC", "*.heic *.heif"}));
    EXPECT_EQ(heif[2].name, "TIFF");
}

TEST_F(AppTest, LoadShowsPictureDimsAndTraceLine) {
    PanelWidget* p = app->panels[1];
    const QString path = write_png("it's.png", 300, 200);
    dialogs->open_answers.push_back(path);
    testing::internal::CaptureStdout();
    QTest::mouseClick(p->load_btn, Qt::LeftButton);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].title, "Select image");
    EXPECT_EQ(dialogs->last_filters, app->config().image_open_types);
    EXPECT_EQ(out, "[DROP] loaded panel 1: '" + dir.filePath("it\\'s.png").toStdString() +
                       "' -> 300 x 200 px (aspect 1.50)\n");
    EXPECT_EQ(p->dims_label->text(), QStringLiteral("300 \u00d7 200 px"));
    EXPECT_TRUE(p->crop_btn->isEnabled());
    EXPECT_FALSE(p->placeholder_id->isVisible());
    EXPECT_EQ(p->items_tagged(PanelWidget::kTagImage).size(), 1);
    EXPECT_EQ(p->state.crop_rect, (CropRect{0, 0, 300, 200}));
    EXPECT_EQ(p->state.filepath, path.toStdString());
}

TEST_F(AppTest, CancelledOpenDialogChangesNothing) {
    PanelWidget* p = app->panels[0];
    dialogs->open_answers.push_back(QString());
    p->_load_image();
    EXPECT_FALSE(p->state.image);
    EXPECT_TRUE(p->placeholder_id->isVisible());
}

TEST_F(AppTest, FailedLoadKeepsTheOldPictureAndShowsTheError) {
    PanelWidget* p = app->panels[0];
    p->_set_image_from_path(write_png("good.png", 120, 90));
    p->state.crop_rect = CropRect{10, 10, 50, 40};
    p->_refresh_display();
    p->_update_dims_label();
    const auto image_before = p->state.image;
    const qint64 pixmap_before = p->photo_ref.cacheKey();

    QFile bad(dir.filePath("bad.png"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not an image at all");
    bad.close();
    testing::internal::CaptureStdout();
    p->_set_image_from_path(bad.fileName());
    const std::string out = testing::internal::GetCapturedStdout();

    ASSERT_FALSE(dialogs->calls.empty());
    const auto& call = dialogs->calls.back();
    EXPECT_EQ(call.kind, "error");
    EXPECT_EQ(call.title, "Error");
    EXPECT_TRUE(call.text.startsWith("Could not open image:\n")) << call.text.toStdString();
    EXPECT_GT(call.text.size(), QString("Could not open image:\n").size());
    EXPECT_EQ(out.rfind("[DROP] open failed: ", 0), 0u) << out;
    EXPECT_EQ(p->state.image, image_before);
    EXPECT_EQ(p->state.crop_rect, (CropRect{10, 10, 50, 40}));
    EXPECT_EQ(p->photo_ref.cacheKey(), pixmap_before);
    EXPECT_TRUE(p->crop_btn->isEnabled());
    EXPECT_EQ(p->dims_label->text(), QStringLiteral("50 \u00d7 40 px"));

    // Reloading a cropped panel shows the new image whole.
    p->_set_image_from_path(write_png("other.png", 64, 48));
    EXPECT_EQ(p->state.crop_rect, (CropRect{0, 0, 64, 48}));
    EXPECT_EQ(p->dims_label->text(), QStringLiteral("64 \u00d7 48 px"));
}

class LonePanel : public ::testing::Test {
protected:
    void SetUp() override {
        PanelOptions opts;
        opts.dialogs = dialogs;
        panel = std::make_unique<PanelWidget>(nullptr, [] {}, opts);
        panel->canvas->setFixedSize(250, 250);
        panel->show();
        flush_idle();
    }
    void load(int w, int h) {
        RgbImage img(w, h, Rgb{10, 200, 30});
        panel->state.image = std::make_shared<const RgbImage>(std::move(img));
        panel->state.set_full_crop();
    }
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    std::unique_ptr<PanelWidget> panel;
};

TEST_F(LonePanel, ThinImageIsRaisedToOnePixelAndCentred) {
    ASSERT_EQ(panel->canvas_size(), std::make_pair(250, 250));
    load(1000, 3);
    panel->get_export_cell_size = [] { return std::make_pair(1000, 1000); };
    panel->_refresh_display();
    EXPECT_EQ(panel->preview_size(), std::make_pair(250, 1));
    const auto items = panel->items_tagged(PanelWidget::kTagImage);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->pos(), QPointF(0, 125));
    EXPECT_EQ(panel->photo_ref.size(), QSize(250, 1));
}

TEST_F(LonePanel, StageOneFixesProportionsAgainstTheCell) {
    // 8 x 5 in a 400 cell: 400 x 250, then into 250 x 250: 250 x 156 (truncated).
    load(8, 5);
    panel->_refresh_display();
    // 250 × 250/400 is 156.25, and the fraction is dropped.
    EXPECT_EQ(panel->preview_size(), std::make_pair(250, 156));
    // A 1 x 1 image as the only image: the cell is 1, the preview fills the canvas.
    load(1, 1);
    panel->get_export_cell_size = [] { return std::make_pair(1, 1); };
    panel->_refresh_display();
    EXPECT_EQ(panel->preview_size(), std::make_pair(250, 250));
}

TEST_F(LonePanel, UnchangedInputsRedoNothingAndPlaceholderStaysPut) {
    const QPointF placeholder_pos = panel->placeholder_id->pos();
    load(640, 480);
    panel->_refresh_display();
    const int made = panel->preview_resample_count();
    panel->_refresh_display();
    panel->_refresh_display();
    EXPECT_EQ(panel->preview_resample_count(), made);
    panel->state.crop_rect = CropRect{0, 0, 320, 480};
    panel->_refresh_display();
    EXPECT_EQ(panel->preview_resample_count(), made + 1);
    EXPECT_EQ(panel->placeholder_id->pos(), placeholder_pos);
    const QRectF br = panel->placeholder_id->sceneBoundingRect();
    EXPECT_NEAR(br.center().x(), 100, 1);
    EXPECT_NEAR(br.center().y(), 100, 1);
}

TEST_F(LonePanel, ResizeBurstGivesOneDebouncedRedraw) {
    int resized = 0;
    panel->on_resize = [&] { ++resized; };
    load(300, 300);
    panel->_refresh_display();
    panel->canvas->setFixedSize(200, 200);
    flush_idle();
    QElapsedTimer since_resize;
    since_resize.start();
    panel->canvas->setFixedSize(180, 180);
    flush_idle();
    // Not before the 100 ms debounce; a slow machine may already be past it.
    if (since_resize.elapsed() < 90) {
        EXPECT_TRUE(panel->resize_refresh_pending());
        EXPECT_EQ(resized, 0);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return resized >= 1; }, 3000));
    QTest::qWait(150);
    EXPECT_EQ(resized, 1);
    EXPECT_EQ(panel->preview_size(), std::make_pair(180, 180));
}

TEST_F(LonePanel, ContextMenuOffersCropOnlyWithAnImage) {
    auto crop_enabled = [&] {
        std::unique_ptr<QMenu> menu(panel->_build_context_menu());
        const auto actions = menu->actions();
        EXPECT_EQ(actions.size(), 3);
        EXPECT_EQ(actions[0]->text(), "Load image");
        EXPECT_EQ(actions[1]->text(), "Crop");
        EXPECT_EQ(actions[2]->text(), "Pixel size\u2026");
        EXPECT_EQ(actions[2]->isEnabled(), actions[1]->isEnabled());
        return actions[1]->isEnabled();
    };
    EXPECT_FALSE(crop_enabled());
    load(10, 10);
    EXPECT_TRUE(crop_enabled());
}

TEST_F(LonePanel, UnshowableColourStringsNeverStopThePanel) {
    PanelOptions opts;
    opts.boundary_color = "#abcd";
    opts.background_color = "#12";
    opts.label_color = "#zzzzzz";
    PanelWidget odd(nullptr, [] {}, opts);
    EXPECT_EQ(odd.label_id->text(), "A");
    EXPECT_EQ(odd.label_id->brush().color(), QColor(Qt::black));
    EXPECT_EQ(odd.canvas->backgroundBrush().color(), QColor(Qt::white));
    odd.update_background_color("#336699");
    odd.update_background_color("#abcd");  // keeps the previous colour
    EXPECT_EQ(odd.canvas->backgroundBrush().color(), QColor("#336699"));
}

}  // namespace
}  // namespace velkaro
