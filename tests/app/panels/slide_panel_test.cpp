// A slide-sized picture in the window: the panel holds only its region, the crop reads it anew,
// and the export reads the level each cell needs from the file, the same pixels as the
// renderer draws from the saved figure.
#include <QFile>
#include <QProcess>
#include <QUndoStack>

#include "app/app_fixture.h"
#include "support/tiled_tiff.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/panel_source.h"

namespace velkaro::test {
namespace {

using SlidePanelTest = AppTest;

TEST_F(SlidePanelTest, ASlideHoldsItsRegionAndExportsLikeTheRenderer) {
    // 40000 x 30000 at 0.25 um per pixel, with levels of a quarter and a sixteenth.
    const QString slide = dir.filePath(QStringLiteral("slide.tif"));
    {
        testing::TiledTiffWriter w(QFile::encodeName(slide).toStdString(), true);
        testing::TiledPage full = testing::block_level(40000, 30000, 1);
        full.pixels_per_cm = 1e4 / 0.25;
        full.subifds = {testing::block_level(10000, 7500, 4), testing::block_level(2500, 1875, 16)};
        w.add(full);
        w.close();
    }
    dialogs->open_answers.push_back(slide);
    panel_of(*app, 0)->_load_image();
    flush_idle();
    for (const auto& call : dialogs->calls) ASSERT_NE(call.kind, "error") << call.text.toStdString();
    const PanelContent& loaded = content_of(*app, 0);
    ASSERT_TRUE(loaded.large_size);
    EXPECT_EQ(*loaded.large_size, (SizeI{40000, 30000}));
    EXPECT_LE(static_cast<std::uint64_t>(loaded.image->width()) * static_cast<std::uint64_t>(loaded.image->height()), kHeldRegionPixels);
    EXPECT_EQ(loaded.pixel_size_um, 0.25);
    EXPECT_TRUE(panel_of(*app, 0)->dims_label()->text().startsWith(QStringLiteral("40000 \u00d7 30000 px")));
    EXPECT_FALSE(panel_of(*app, 0)->photo().isNull());

    // A crop reads its region again, at full resolution as far as the window holds it.
    panel_of(*app, 0)->apply_crop(CropRect{8192, 4096, 1600, 1200});
    flush_idle();
    EXPECT_EQ(app->model()->undo_stack()->undoText(), QStringLiteral("Crop A"));
    const PanelContent& cropped = content_of(*app, 0);
    EXPECT_EQ(cropped.image->width(), 1600);
    const auto c = testing::block_rgb(8192 + 700, 4096 + 500);
    EXPECT_EQ(cropped.image->pixel(700, 500), (Rgb{c[0], c[1], c[2]}));

    // At print size with a calibrated bar: the window's export is the renderer's.
    change_settings(*app, [](FigureSettings& s) {
        s.print.width_mm = 120.0;
        s.scale_bar_enabled = true;
        s.scale_bar_label = "100 \u00b5m";
    });
    const QString exported = export_to(QStringLiteral("window.png"));
    ASSERT_TRUE(QFile::exists(exported));
    const QString file = dir.filePath(QStringLiteral("slide.velkaro"));
    dialogs->save_answers.push_back(file);
    app->menus()->save_as_action()->trigger();
    ASSERT_TRUE(QFile::exists(file));
    const QString out = dir.filePath(QStringLiteral("cli.png"));
    QProcess render;
    render.start(QStringLiteral(VELKARO_RENDER_EXE), {QStringLiteral("--figure"), file, QStringLiteral("-o"), out});
    ASSERT_TRUE(render.waitForFinished(60000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    EXPECT_TRUE(decode_image(QFile::encodeName(out).toStdString()) == decode_image(QFile::encodeName(exported).toStdString()));

    // Reopened, the panel reads its region again.
    open_window();
    ASSERT_TRUE(app->figure_files()->open_figure_file(file));
    EXPECT_EQ(content_of(*app, 0).crop, (CropRect{8192, 4096, 1600, 1200}));
    EXPECT_EQ(content_of(*app, 0).image->width(), 1600);
}

}  // namespace
}  // namespace velkaro::test
