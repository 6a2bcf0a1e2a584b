// One panel: loading, the error path, the preview sizes, trace lines and the context menu.
#include <memory>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGraphicsPixmapItem>
#include <QMenu>
#include <QTest>

#include "app/app_fixture.h"
#include "velkaro/app/panels/panel_widget.h"

namespace velkaro {
namespace {

using namespace test;
using test::FakeDialogs;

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
    PanelWidget* p = panel_of(*app, 1);
    const QString path = write_png("it's.png", 300, 200);
    dialogs->open_answers.push_back(path);
    testing::internal::CaptureStdout();
    QTest::mouseClick(p->load_button(), Qt::LeftButton);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].title, "Select image");
    EXPECT_EQ(dialogs->last_filters, app->config().image_open_types);
    EXPECT_EQ(out, "[DROP] loaded panel 1: '" + dir.filePath("it\\'s.png").toStdString() +
                       "' -> 300 x 200 px (aspect 1.50)\n");
    EXPECT_EQ(p->dims_label()->text(), QStringLiteral("300 \u00d7 200 px"));
    EXPECT_TRUE(p->crop_button()->isEnabled());
    EXPECT_FALSE(p->placeholder_item()->isVisible());
    EXPECT_EQ(p->items_tagged(PanelWidget::kTagImage).size(), 1);
    EXPECT_EQ(p->content().crop, (CropRect{0, 0, 300, 200}));
    EXPECT_EQ(p->content().path, path.toStdString());
}

TEST_F(AppTest, CancelledOpenDialogChangesNothing) {
    PanelWidget* p = panel_of(*app, 0);
    dialogs->open_answers.push_back(QString());
    p->_load_image();
    EXPECT_FALSE(p->content().image);
    EXPECT_TRUE(p->placeholder_item()->isVisible());
}

TEST_F(AppTest, FailedLoadKeepsTheOldPictureAndShowsTheError) {
    PanelWidget* p = panel_of(*app, 0);
    p->_set_image_from_path(write_png("good.png", 120, 90));
    app->model()->crop(0, CropRect{10, 10, 50, 40});
    const auto image_before = p->content().image;
    const qint64 pixmap_before = p->photo().cacheKey();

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
    EXPECT_EQ(p->content().image, image_before);
    EXPECT_EQ(p->content().crop, (CropRect{10, 10, 50, 40}));
    EXPECT_EQ(p->photo().cacheKey(), pixmap_before);
    EXPECT_TRUE(p->crop_button()->isEnabled());
    EXPECT_EQ(p->dims_label()->text(), QStringLiteral("50 \u00d7 40 px"));

    // Reloading a cropped panel shows the new image whole.
    p->_set_image_from_path(write_png("other.png", 64, 48));
    EXPECT_EQ(p->content().crop, (CropRect{0, 0, 64, 48}));
    EXPECT_EQ(p->dims_label()->text(), QStringLiteral("64 \u00d7 48 px"));
}

// A panel on its own, the view of the one panel of a 1 x 1 figure.
class LonePanel : public ::testing::Test {
protected:
    void SetUp() override {
        FigureSettings one;
        one.cols = 1;
        one.rows = 1;
        model.reset(figure_with_empty_grid(one, std::nullopt), true);
        PanelOptions opts;
        opts.dialogs = dialogs;
        opts.on_resize = [this] { ++resized; };
        panel = std::make_unique<PanelWidget>(nullptr, &model, opts);
        panel->canvas()->setFixedSize(250, 250);
        panel->show();
        flush_idle();
    }
    void load(int w, int h) { model.load_image(0, loaded_panel("x.png", RgbImage(w, h, Rgb{10, 200, 30}), std::nullopt)); }
    FigureModel model;
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    std::unique_ptr<PanelWidget> panel;
    int resized = 0;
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
    EXPECT_EQ(panel->photo().size(), QSize(250, 1));
}

TEST_F(LonePanel, StageOneFixesProportionsAgainstTheCell) {
    // 8 x 5 in a 400 cell: 400 x 250, then into 250 x 250: 250 x 156 (truncated).
    load(8, 5);
    panel->_refresh_display();
    EXPECT_EQ(panel->preview_size(), std::make_pair(250, 156));
    // A 1 x 1 image as the only image: the cell is 1, the preview fills the canvas.
    load(1, 1);
    panel->get_export_cell_size = [] { return std::make_pair(1, 1); };
    panel->_refresh_display();
    EXPECT_EQ(panel->preview_size(), std::make_pair(250, 250));
}

TEST_F(LonePanel, UnchangedInputsRedoNothingAndPlaceholderStaysCentred) {
    const QPointF placeholder_pos = panel->placeholder_item()->pos();
    load(640, 480);
    panel->_refresh_display();
    const int made = panel->preview_resample_count();
    panel->_refresh_display();
    panel->_refresh_display();
    EXPECT_EQ(panel->preview_resample_count(), made);
    model.crop(0, CropRect{0, 0, 320, 480});
    panel->_refresh_display();
    EXPECT_EQ(panel->preview_resample_count(), made + 1);
    EXPECT_EQ(panel->placeholder_item()->pos(), placeholder_pos);
    // The hint names the button as it reads, and sits in the middle of the canvas at any size;
    // on a canvas too small for it, it shrinks to fit.
    EXPECT_EQ(panel->load_button()->text(), QStringLiteral("Load"));
    EXPECT_EQ(panel->placeholder_item()->toPlainText(), QStringLiteral("Click\n\"Load\"\nor drop file"));
    for (const int side : {250, 130, 60}) {
        panel->canvas()->setFixedSize(side, side);
        flush_idle();
        const QRectF br = panel->placeholder_item()->sceneBoundingRect();
        EXPECT_NEAR(br.center().x(), side / 2.0, 1) << side;
        EXPECT_NEAR(br.center().y(), side / 2.0, 1) << side;
        EXPECT_LE(br.width(), side) << side;
    }
}

TEST_F(LonePanel, ResizeBurstGivesOneDebouncedRedraw) {
    load(300, 300);
    panel->_refresh_display();
    panel->canvas()->setFixedSize(200, 200);
    flush_idle();
    QElapsedTimer since_resize;
    since_resize.start();
    panel->canvas()->setFixedSize(180, 180);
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
        EXPECT_EQ(actions.size(), 12);
        EXPECT_EQ(actions[0]->text(), "Load image");
        EXPECT_EQ(actions[1]->text(), "Crop");
        EXPECT_EQ(actions[2]->text(), "Pixel size\u2026");
        EXPECT_EQ(actions[2]->isEnabled(), actions[1]->isEnabled());
        EXPECT_EQ(actions[3]->text(), "Adjust display\u2026");
        EXPECT_EQ(actions[3]->isEnabled(), actions[1]->isEnabled());
        // One panel has nothing to swap with.
        EXPECT_EQ(actions[4]->text(), "Swap with");
        EXPECT_FALSE(actions[4]->isEnabled());
        // After a separator, what the picture itself does, only with a picture.
        EXPECT_TRUE(actions[5]->isSeparator());
        EXPECT_EQ(actions[6]->text(), "Enlarge without smoothing");
        EXPECT_EQ(actions[6]->isEnabled(), actions[1]->isEnabled());
        EXPECT_EQ(actions[7]->text(), "Colour bar");
        EXPECT_EQ(actions[7]->isEnabled(), actions[1]->isEnabled());
        // Texts go on any panel; without texts there is none to edit or remove.
        EXPECT_TRUE(actions[8]->isSeparator());
        EXPECT_EQ(actions[9]->text(), "Add text\u2026");
        EXPECT_TRUE(actions[9]->isEnabled());
        EXPECT_EQ(actions[10]->text(), "Edit text");
        EXPECT_FALSE(actions[10]->isEnabled());
        EXPECT_EQ(actions[11]->text(), "Remove text");
        EXPECT_FALSE(actions[11]->isEnabled());
        return actions[1]->isEnabled();
    };
    EXPECT_FALSE(crop_enabled());
    load(10, 10);
    EXPECT_TRUE(crop_enabled());
}

TEST_F(LonePanel, UnshowableColourStringsNeverStopThePanel) {
    FigureSettings s = model.figure().settings;
    s.label_color = ink_colour_setting("#zzzzzz");
    model.change_settings(s);
    PanelOptions opts;
    opts.boundary_color = "#abcd";
    opts.background_color = "#12";
    PanelWidget odd(nullptr, &model, opts);
    EXPECT_EQ(odd.label_item()->text(), "A");
    EXPECT_EQ(odd.label_item()->brush().color(), QColor(Qt::black));
    EXPECT_EQ(odd.canvas()->backgroundBrush().color(), QColor(Qt::white));
    odd.update_background_color("#336699");
    odd.update_background_color("#abcd");  // keeps the previous colour
    EXPECT_EQ(odd.canvas()->backgroundBrush().color(), QColor("#336699"));
}

}  // namespace
}  // namespace velkaro
