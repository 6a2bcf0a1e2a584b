// Figure files and the undo history in the running window: save, reopen and export the same
// pixels; undo and redo of every kind of change; the "Save changes to the figure?" question.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTest>
#include <QUndoStack>

#include "app/app_fixture.h"
#include "support/stack_tiff.h"
#include "velkaro/app/file_commands/figure_file_actions.h"
#include "velkaro/figure/compositor.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/panel_source.h"
#include "velkaro/files/figure_document.h"

namespace velkaro::test {
namespace {

// Also answers save dialogs.
class FigureDialogs : public FakeDialogs {
public:
    std::deque<QString> save_answers;
    std::optional<QString> save_file(QWidget*, const QString& title, const FileFilters&,
                                     const QString&, const QString&, const QString&) override {
        calls.push_back({"save", title, {}});
        if (save_answers.empty()) return std::nullopt;
        const QString v = save_answers.front();
        save_answers.pop_front();
        return v;
    }
    std::deque<QString> text_answers;  // none left cancels
    std::optional<QString> ask_text(QWidget*, const QString& title, const QString&, const QString& initial) override {
        calls.push_back({"text", title, initial});
        if (text_answers.empty()) return std::nullopt;
        const QString v = text_answers.front();
        text_answers.pop_front();
        return v;
    }
    QString last_text(const std::string& kind) const {
        QString t;
        for (const Call& c : calls)
            if (c.kind == kind) t = c.text;
        return t;
    }
    int count(const std::string& kind) const {
        int n = 0;
        for (const Call& c : calls) n += c.kind == kind ? 1 : 0;
        return n;
    }
};

std::string file_text(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

// A camera-like picture: a smooth gradient with some texture, so resampling shows in pixels.
QString write_photo(const QString& path, int w, int h, int seed) {
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, y, QColor((x * 255 / w + seed * 40) % 256, (y * 255 / h) % 256,
                                           ((x ^ y) * 7 + seed * 13) % 256));
    EXPECT_TRUE(img.save(path, "PNG"));
    return path;
}

class FigureWindowTest : public WindowTest<FigureDialogs> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("figure/imgs"));
        a_path = write_photo(dir.filePath(QStringLiteral("figure/imgs/a.png")), 160, 120, 1);
        b_path = write_photo(dir.filePath(QStringLiteral("figure/imgs/b.png")), 90, 140, 2);
        WindowTest::SetUp();
    }
    // Restarted windows keep their start-up timer, as a figure opened right after start needs.
    void restart() { open_window(); }

    QUndoStack* stack() const { return app->model()->undo_stack(); }
    FigureFileActions* files() const { return app->figure_files(); }
    MainMenus* menus() const { return app->menus(); }

    void load(int panel, const QString& path) {
        dialogs->open_answers.push_back(path);
        panel_of(*app, static_cast<std::size_t>(panel))->_load_image();
        flush_idle();
    }
    void crop(int panel, CropRect r) {
        app->model()->crop(panel, r);
        flush_idle();
    }
    RgbImage exported() const { return _compose_figure(export_request(*app)); }

    // Two images, a crop, the bar shown and dragged, a colour and a corner.
    void build_figure() {
        load(0, a_path);
        load(3, b_path);
        crop(0, {20, 10, 100, 80});
        app->toolbar()->scale_bar_show_check()->click();
        app->toolbar()->scale_bar_panel_combo()->setCurrentIndex(3);
        Q_EMIT app->toolbar()->scale_bar_panel_combo()->activated(3);
        drag_scale_bar_to(*app, 0.3, 0.55);
        app->toolbar()->boundary_width_entry()->setText(QStringLiteral("5"));
        QTest::keyClick(app->toolbar()->boundary_width_entry(), Qt::Key_Return);
        flush_idle();
    }

    QString a_path, b_path;
};

TEST_F(FigureWindowTest, SavedFigureReopensAfterRestartWithTheSameExportAndRendersAlike) {
    EXPECT_EQ(app->windowTitle(), QStringLiteral("Velkaro"));
    build_figure();
    EXPECT_EQ(app->windowTitle(), QStringLiteral("Velkaro*"));
    const RgbImage before = exported();

    const QString file = dir.filePath(QStringLiteral("figure/fig.velkaro"));
    dialogs->save_answers.push_back(file);
    menus()->save_action()->trigger();
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(app->windowTitle(), QStringLiteral("fig.velkaro \u2014 Velkaro"));

    // Quit without a question (everything saved), start again, open the figure.
    EXPECT_TRUE(app->close());
    EXPECT_EQ(dialogs->count("save_changes"), 0);
    restart();
    ASSERT_TRUE(files()->open_figure_file(file));
    EXPECT_EQ(dialogs->count("error"), 0);
    EXPECT_EQ(app->windowTitle(), QStringLiteral("fig.velkaro \u2014 Velkaro"));
    EXPECT_EQ(stack()->count(), 0);
    ASSERT_TRUE(content_of(*app, 0).crop);
    EXPECT_EQ(*content_of(*app, 0).crop, (CropRect{20, 10, 100, 80}));
    EXPECT_EQ(figure_of(*app).scale_bar_pos_frac, std::make_pair(0.3, 0.55));
    EXPECT_TRUE(exported() == before);

    // The command line renders the saved figure to the very same pixels.
    const QString out = dir.filePath(QStringLiteral("cli.png"));
    QProcess render;
    render.start(QStringLiteral(VELKARO_RENDER_EXE), {QStringLiteral("--figure"), file, QStringLiteral("-o"), out});
    ASSERT_TRUE(render.waitForFinished(60000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    EXPECT_TRUE(decode_image(QFile::encodeName(out).toStdString()) == before);
}

// A figure file's display settings are what the window shows, exports and saves back: the
// same pixels as the renderer draws from that file.
TEST_F(FigureWindowTest, DisplaySettingsOfAFigureFileAreWhatTheWindowShowsAndExports) {
    const int w = 200, h = 160;
    testing::StackTiff t;
    t.pages.push_back(testing::page_of_values(w, h, testing::Samples::u16, testing::nuclei_values(w, h, 21)));
    const QString cam = dir.filePath(QStringLiteral("figure/imgs/cam.tif"));
    testing::write_file(QFile::encodeName(cam).toStdString(), testing::write_stack_tiff(t));
    const QString file = dir.filePath(QStringLiteral("figure/display.velkaro"));
    const QString out = dir.filePath(QStringLiteral("cli.png"));
    const auto render = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(VELKARO_RENDER_EXE), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    };
    render({QStringLiteral("--cols"), QStringLiteral("1"), QStringLiteral("--rows"), QStringLiteral("1"),
            QStringLiteral("--display"), QStringLiteral("A=150,900,0.7"), QStringLiteral("--lut"),
            QStringLiteral("A=green"), QStringLiteral("--save-figure"), file, cam});
    render({QStringLiteral("--figure"), file, QStringLiteral("-o"), out});
    const RgbImage drawn = decode_image(QFile::encodeName(out).toStdString());

    ASSERT_TRUE(files()->open_figure_file(file));
    EXPECT_EQ(dialogs->count("error"), 0);
    ASSERT_TRUE(content_of(*app, 0).display);
    EXPECT_TRUE(exported() == drawn);

    // Saved back and reopened, still the same.
    const QString again = dir.filePath(QStringLiteral("figure/again.velkaro"));
    dialogs->save_answers.push_back(again);
    menus()->save_as_action()->trigger();
    ASSERT_TRUE(QFile::exists(again));
    restart();
    ASSERT_TRUE(files()->open_figure_file(again));
    EXPECT_TRUE(exported() == drawn);
}

TEST_F(FigureWindowTest, FigureFilesWrittenBeforeKeepRedAndGreenNewOnesMergeInMagentaAndGreen) {
    const int w = 120, h = 100;
    testing::StackTiff t;
    t.description = testing::imagej_description(2, 1, 1);
    t.pages.push_back(testing::page_of_values(w, h, testing::Samples::u16, testing::nuclei_values(w, h, 5)));
    t.pages.push_back(testing::page_of_values(w, h, testing::Samples::u16, testing::nuclei_values(w, h, 6, 300, 2500)));
    const QString cells = dir.filePath(QStringLiteral("figure/imgs/cells.tif"));
    const std::string native = QFile::encodeName(cells).toStdString();
    testing::write_file(native, testing::write_stack_tiff(t));
    PanelView before;
    before.merge_colours = MergeColours::red_green;
    const RgbImage red_green = load_panel_picture(native, before);
    const RgbImage magenta_green = load_panel_picture(native, std::nullopt, std::nullopt);
    ASSERT_FALSE(red_green == magenta_green);

    // A figure file as the program wrote it before: no display, no merge colours.
    const QString old_file = dir.filePath(QStringLiteral("figure/old.velkaro"));
    FigureDocument old_doc;
    old_doc.panels = {FigurePanel{native, std::nullopt, std::nullopt}, std::nullopt, std::nullopt, std::nullopt};
    const std::string old_text = figure_document_text(old_doc, QFile::encodeName(old_file).toStdString());
    ASSERT_EQ(old_text.find("merge_colors"), std::string::npos);
    testing::write_file(QFile::encodeName(old_file).toStdString(), std::vector<std::uint8_t>(old_text.begin(), old_text.end()));
    ASSERT_TRUE(files()->open_figure_file(old_file));
    ASSERT_TRUE(content_of(*app, 0).image);
    EXPECT_TRUE(*content_of(*app, 0).image == red_green);
    // Saved again, its panels are what they were (the window adds its geometry).
    dialogs->save_answers.push_back(old_file);
    menus()->save_as_action()->trigger();
    const auto panels = [](const std::string& text) { return text.substr(text.find("  \"panels\"")); };
    EXPECT_EQ(panels(file_text(old_file)), panels(old_text));

    // The same picture loaded now merges in magenta and green, and its figure file says so.
    restart();
    load(0, cells);
    EXPECT_TRUE(*content_of(*app, 0).image == magenta_green);
    const QString new_file = dir.filePath(QStringLiteral("figure/new.velkaro"));
    dialogs->save_answers.push_back(new_file);
    menus()->save_as_action()->trigger();
    const std::string new_text = file_text(new_file);
    EXPECT_NE(new_text.find("\"pixel_size_um\": null, \"merge_colors\": \"magenta-green\"}"), std::string::npos) << new_text;
    restart();
    ASSERT_TRUE(files()->open_figure_file(new_file));
    EXPECT_TRUE(*content_of(*app, 0).image == magenta_green);
}

// A figure opened at once after start (as from the command line) is not touched by the
// start-up pass that tidies the fields: a label with blanks around it stays as it was saved.
TEST_F(FigureWindowTest, FigureOpenedRightAfterStartKeepsItsSettingsExactly) {
    QTest::qWait(400);  // past the start-up pass of this first window
    load(0, a_path);
    FigureSettings s = figure_of(*app).settings;
    s.scale_bar_label = "  x  ";
    app->model()->change_settings(s);
    const QString file = dir.filePath(QStringLiteral("figure/blanks.velkaro"));
    dialogs->save_answers.push_back(file);
    menus()->save_as_action()->trigger();
    ASSERT_TRUE(QFile::exists(file));

    restart();
    ASSERT_TRUE(files()->open_figure_file(file));
    QTest::qWait(400);  // the new window's start-up pass has had its turn
    EXPECT_EQ(figure_of(*app).settings.scale_bar_label, "  x  ");
    EXPECT_EQ(app->windowTitle(), QStringLiteral("blanks.velkaro \u2014 Velkaro"));
}

// The colour and width of marks without their own are the file's, whatever the window had.
TEST_F(FigureWindowTest, OpeningAFigureTakesItsMarkColourAndWidth) {
    load(0, a_path);
    FigureSettings s = figure_of(*app).settings;
    s.mark_color = Rgb{255, 0, 0};
    s.mark_width = MarkWidth{2, MarkWidth::Unit::pt};
    app->model()->change_settings(s);
    const QString marked = dir.filePath(QStringLiteral("figure/marked.velkaro"));
    dialogs->save_answers.push_back(marked);
    menus()->save_as_action()->trigger();
    s.mark_color = kDefaultMarkColor;
    s.mark_width.reset();
    app->model()->change_settings(s);
    const QString plain = dir.filePath(QStringLiteral("figure/plain.velkaro"));
    dialogs->save_answers.push_back(plain);
    menus()->save_as_action()->trigger();

    restart();
    ASSERT_TRUE(files()->open_figure_file(marked));
    EXPECT_EQ(figure_of(*app).settings.mark_color, (Rgb{255, 0, 0}));
    EXPECT_EQ(figure_of(*app).settings.mark_width, (MarkWidth{2, MarkWidth::Unit::pt}));
    ASSERT_TRUE(files()->open_figure_file(plain));
    EXPECT_EQ(figure_of(*app).settings.mark_color, kDefaultMarkColor);
    EXPECT_FALSE(figure_of(*app).settings.mark_width.has_value());
}

TEST_F(FigureWindowTest, UndoOfUpdateBringsBackTheGridWithImagesAndCrops) {
    load(0, a_path);
    load(1, b_path);
    crop(0, {5, 5, 50, 40});
    const auto image_a = content_of(*app, 0).image;
    const auto image_b = content_of(*app, 1).image;

    app->toolbar()->cols_entry()->setText(QStringLiteral("3"));
    app->toolbar()->update_button()->click();
    flush_idle();
    ASSERT_EQ(panel_count(*app), 6u);
    EXPECT_FALSE(content_of(*app, 0).image);
    EXPECT_EQ(menus()->undo_action()->text(), QStringLiteral("Undo Change cols to 3"));

    menus()->undo_action()->trigger();
    flush_idle();
    ASSERT_EQ(panel_count(*app), 4u);
    EXPECT_EQ(app->toolbar()->cols_var()->text(), QStringLiteral("2"));
    // The very same images, shared rather than copied, with their crop.
    EXPECT_EQ(content_of(*app, 0).image, image_a);
    EXPECT_EQ(content_of(*app, 1).image, image_b);
    EXPECT_EQ(content_of(*app, 0).crop, (CropRect{5, 5, 50, 40}));
    EXPECT_TRUE(panel_of(*app, 0)->crop_button()->isEnabled());
    EXPECT_EQ(panel_of(*app, 0)->dims_label()->text(), QStringLiteral("50 \u00d7 40 px"));

    menus()->redo_action()->trigger();
    flush_idle();
    EXPECT_EQ(panel_count(*app), 6u);
    EXPECT_FALSE(content_of(*app, 0).image);
}

// Cols typed and left with Tab: the panels stay, the export lays them into the typed grid, and
// the toolbar says so. A save writes that very figure (the command line renders the file to
// the export's bytes) as a step that Undo takes back; Undo alone takes back the typed grid.
TEST_F(FigureWindowTest, AGridTypedButNotAppliedIsWhatTheSaveWritesAndUndoTakesBack) {
    load(0, a_path);
    load(3, b_path);
    // The export leaves the typed grid's new cells without letters; the figure file gives
    // them empty panels, which have letters.
    change_settings(*app, [](FigureSettings& s) { s.labels_visible = false; });
    const auto image_a = content_of(*app, 0).image;
    const auto image_b = content_of(*app, 3).image;
    QLineEdit* cols = app->toolbar()->cols_entry();
    QLabel* size = app->toolbar()->print_size_control()->size_text_label();
    QLabel* pending = app->toolbar()->print_size_control()->pending_grid_label();
    const QString typed_note = QStringLiteral("3 \u00d7 2 typed, not applied");
    const auto type_cols = [&] {
        cols->setFocus();
        cols->selectAll();
        QTest::keyClicks(cols, QStringLiteral("3"));
        QTest::keyClick(cols, Qt::Key_Tab);
        flush_idle();
    };
    EXPECT_FALSE(app->toolbar()->update_button()->font().bold());
    EXPECT_FALSE(pending->isVisible());

    for (const bool save : {true, false}) {
        SCOPED_TRACE(save ? "saved" : "undone");
        type_cols();
        ASSERT_EQ(panel_count(*app), 4u);
        EXPECT_TRUE(app->toolbar()->update_button()->font().bold());
        EXPECT_TRUE(size->text().startsWith(QStringLiteral("1200 \u00d7 800 px"))) << size->text().toStdString();
        EXPECT_TRUE(pending->isVisible());
        EXPECT_EQ(pending->text(), typed_note);
        const int at = stack()->index();
        if (save) {
            const QString window_png = export_to(QStringLiteral("typed.png"));
            const QString file = dir.filePath(QStringLiteral("figure/typed.velkaro"));
            dialogs->save_answers.push_back(file);
            menus()->save_as_action()->trigger();
            ASSERT_TRUE(QFile::exists(file));
            // The window now holds the figure it saved, as one step, and says it is saved.
            ASSERT_EQ(panel_count(*app), 6u);
            EXPECT_EQ(content_of(*app, 0).image, image_a);
            EXPECT_EQ(content_of(*app, 3).image, image_b);
            EXPECT_EQ(stack()->index(), at + 1);
            EXPECT_EQ(menus()->undo_action()->text(), QStringLiteral("Undo Change cols to 3"));
            EXPECT_EQ(app->windowTitle(), QStringLiteral("typed.velkaro \u2014 Velkaro"));
            EXPECT_FALSE(app->toolbar()->update_button()->font().bold());
            EXPECT_FALSE(pending->isVisible());

            const QString cli_png = dir.filePath(QStringLiteral("typed_cli.png"));
            QProcess render;
            render.start(QStringLiteral(VELKARO_RENDER_EXE), {QStringLiteral("--figure"), file, QStringLiteral("-o"), cli_png});
            ASSERT_TRUE(render.waitForFinished(60000));
            ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
            QFile a(window_png), b(cli_png);
            ASSERT_TRUE(a.open(QIODevice::ReadOnly));
            ASSERT_TRUE(b.open(QIODevice::ReadOnly));
            EXPECT_TRUE(a.readAll() == b.readAll());
        }
        // Undo takes back the grid: the panels and the fields are 2 x 2 again.
        menus()->undo_action()->trigger();
        flush_idle();
        ASSERT_EQ(panel_count(*app), 4u);
        EXPECT_EQ(app->toolbar()->typed_grid(), (GridSize{2, 2}));
        EXPECT_EQ(cols->text(), QStringLiteral("2"));
        EXPECT_EQ(content_of(*app, 0).image, image_a);
        EXPECT_EQ(content_of(*app, 3).image, image_b);
        EXPECT_EQ(stack()->index(), at);
        EXPECT_FALSE(app->toolbar()->update_button()->font().bold());
        if (save) {
            EXPECT_EQ(app->windowTitle(), QStringLiteral("typed.velkaro* \u2014 Velkaro"));
        }
    }
}

TEST_F(FigureWindowTest, EveryKindOfChangeIsOneStepThatUndoesAndRedoes) {
    // A layout file for "Load layout…".
    const QString layout = dir.filePath(QStringLiteral("l.json"));
    {
        QFile f(layout);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"cols": 1, "rows": 2, "label_corner": "Top-right"})");
    }
    struct Case {
        const char* name;
        std::function<void()> act;
        QString undo_text;
    };
    const std::vector<Case> cases = {
        {"load", [&] { load(2, a_path); }, QStringLiteral("Undo Load image into C")},
        {"drop-like load over an image", [&] { load(2, b_path); }, QStringLiteral("Undo Load image into C")},
        {"crop", [&] { crop(2, {1, 2, 30, 40}); }, QStringLiteral("Undo Crop C")},
        {"swap", [&] { app->model()->swap_panels(2, 0); }, QStringLiteral("Undo Swap A and C")},
        {"show the bar",
         [&] {
             app->toolbar()->scale_bar_show_check()->click();
             flush_idle();
         },
         QStringLiteral("Undo Show scale bar")},
        {"drag", [&] { drag_scale_bar_to(*app, 0.1, 0.2); }, QStringLiteral("Undo Move scale bar")},
        {"entry",
         [&] {
             app->toolbar()->scale_bar_length_entry()->setText(QStringLiteral("77"));
             QTest::keyClick(app->toolbar()->scale_bar_length_entry(), Qt::Key_Return);
             flush_idle();
         },
         QStringLiteral("Undo Change scale bar length to 77 px")},
        {"DPI entry",
         [&] {
             app->toolbar()->export_dpi_entry()->setText(QStringLiteral("600"));
             QTest::keyClick(app->toolbar()->export_dpi_entry(), Qt::Key_Return);
             flush_idle();
         },
         QStringLiteral("Undo Change DPI to 600")},
        {"corner list",
         [&] {
             app->toolbar()->label_corner_combo()->setCurrentIndex(3);
             Q_EMIT app->toolbar()->label_corner_combo()->activated(3);
             flush_idle();
         },
         QStringLiteral("Undo Move letters to bottom-right")},
        {"letter colour",
         [&] {
             dialogs->color_answers.push_back(QStringLiteral("#ff0000"));
             app->toolbar()->_pick_label_color();
         },
         QStringLiteral("Undo Change letter colour")},
        {"background colour",
         [&] {
             dialogs->color_answers.push_back(QStringLiteral("#202020"));
             app->toolbar()->_pick_background_color();
         },
         QStringLiteral("Undo Change background colour")},
        {"boundary colour",
         [&] {
             dialogs->color_answers.push_back(QStringLiteral("#00ff00"));
             app->toolbar()->_pick_boundary_color();
         },
         QStringLiteral("Undo Change boundary colour")},
        {"boundary width",
         [&] {
             app->toolbar()->boundary_width_entry()->setText(QStringLiteral("4"));
             QTest::keyClick(app->toolbar()->boundary_width_entry(), Qt::Key_Return);
         },
         QStringLiteral("Undo Change boundary width to 4 px")},
        {"letters hidden", [&] { app->toolbar()->_set_panel_labels_visible(false); }, QStringLiteral("Undo Hide letters")},
        {"bar label as a length",
         [&] {
             app->toolbar()->scale_bar_label_entry()->setText(QStringLiteral("20 \u00b5m"));
             QTest::keyClick(app->toolbar()->scale_bar_label_entry(), Qt::Key_Return);
         },
         QStringLiteral("Undo Change scale bar length to 20 \u00b5m")},
        {"bar corner",
         [&] {
             app->toolbar()->scale_bar_corner_combo()->setCurrentIndex(0);
             Q_EMIT app->toolbar()->scale_bar_corner_combo()->activated(0);
         },
         QStringLiteral("Undo Move scale bar to top-left")},
        {"bar panel",
         [&] {
             app->toolbar()->scale_bar_panel_combo()->setCurrentIndex(1);
             Q_EMIT app->toolbar()->scale_bar_panel_combo()->activated(1);
         },
         QStringLiteral("Undo Move scale bar to B")},
        {"export format",
         [&] {
             app->toolbar()->export_format_combo()->setCurrentIndex(2);
             Q_EMIT app->toolbar()->export_format_combo()->activated(2);
         },
         QStringLiteral("Undo Change export format to TIFF")},
        {"pixel size",
         [&] {
             dialogs->text_answers.push_back(QStringLiteral("0.5"));
             panel_of(*app, 0)->_ask_pixel_size();
         },
         QStringLiteral("Undo Set pixel size of A")},
        {"cols by Update",
         [&] {
             app->toolbar()->cols_entry()->setText(QStringLiteral("3"));
             app->toolbar()->update_button()->click();
         },
         QStringLiteral("Undo Change cols to 3")},
        {"load layout",
         [&] {
             dialogs->open_answers.push_back(layout);
             app->toolbar()->load_layout_button()->click();
             flush_idle();
         },
         QStringLiteral("Undo Load layout")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Figure before = figure_of(*app);
        const int steps = stack()->count();
        c.act();
        const Figure after = figure_of(*app);
        ASSERT_FALSE(before == after);
        EXPECT_EQ(stack()->count(), steps + 1);
        EXPECT_EQ(menus()->undo_action()->text(), c.undo_text);
        menus()->undo_action()->trigger();
        flush_idle();
        EXPECT_TRUE(figure_of(*app) == before);
        menus()->redo_action()->trigger();
        flush_idle();
        EXPECT_TRUE(figure_of(*app) == after);
        // Undo and redo record nothing themselves.
        EXPECT_EQ(stack()->count(), steps + 1);
    }
}

TEST_F(FigureWindowTest, ProgramWritesAreNoStepsAndTheHistoryHoldsFiftySteps) {
    // The start-up passes, including the delayed push pass, leave nothing to undo.
    QTest::qWait(250);
    flush_idle();
    EXPECT_EQ(stack()->count(), 0);
    EXPECT_FALSE(menus()->undo_action()->isEnabled());

    // Typing alone is no step; each committed value is one.
    for (int i = 1; i <= 55; ++i) {
        app->toolbar()->boundary_width_entry()->setText(QString::number(i));
        QTest::keyClick(app->toolbar()->boundary_width_entry(), Qt::Key_Return);
        flush_idle();
    }
    EXPECT_EQ(stack()->count(), 55);
    for (int i = 0; i < 55; ++i) menus()->undo_action()->trigger();
    flush_idle();
    EXPECT_EQ(settings_of(*app).boundary_width.text, "2");
    EXPECT_EQ(app->toolbar()->boundary_width_entry()->text(), QStringLiteral("2"));
    EXPECT_FALSE(menus()->undo_action()->isEnabled());
}

TEST_F(FigureWindowTest, SaveChangesQuestionOnlyWithUnsavedImages) {
    // No images: the window closes exactly as before, without a question.
    app->toolbar()->boundary_width_entry()->setText(QStringLiteral("4"));
    QTest::keyClick(app->toolbar()->boundary_width_entry(), Qt::Key_Return);
    flush_idle();
    EXPECT_TRUE(app->close());
    EXPECT_EQ(dialogs->count("save_changes"), 0);

    struct Case {
        SaveChoice answer;
        QString save_to;  // the save dialog's answer for Save; null cancels it
        bool closes;
    };
    const QString saved = dir.filePath(QStringLiteral("q.velkaro"));
    const Case cases[] = {{SaveChoice::Cancel, {}, false},
                          {SaveChoice::Save, {}, false},
                          {SaveChoice::Discard, {}, true},
                          {SaveChoice::Save, saved, true}};
    for (const Case& c : cases) {
        restart();
        load(1, a_path);
        dialogs->save_choices.push_back(c.answer);
        if (!c.save_to.isNull()) dialogs->save_answers.push_back(c.save_to);
        EXPECT_EQ(app->close(), c.closes);
        EXPECT_EQ(dialogs->count("save_changes"), 1);
        EXPECT_EQ(dialogs->last_text("save_changes"), QStringLiteral("Save changes to the figure?"));
        if (!c.closes) {
            EXPECT_TRUE(content_of(*app, 1).image);
        }
    }
    EXPECT_TRUE(QFile::exists(saved));

    // Panels emptied by "Update" can still come back with Undo: quitting asks as well.
    restart();
    load(0, a_path);
    app->toolbar()->update_button()->click();
    flush_idle();
    ASSERT_FALSE(content_of(*app, 0).image);
    dialogs->save_choices.push_back(SaveChoice::Cancel);
    EXPECT_FALSE(app->close());
    EXPECT_EQ(dialogs->count("save_changes"), 1);

    // Opening another figure asks as well; Cancel keeps the panels.
    restart();
    load(0, b_path);
    dialogs->save_choices.push_back(SaveChoice::Cancel);
    menus()->open_action()->trigger();
    EXPECT_EQ(dialogs->count("save_changes"), 1);
    EXPECT_EQ(dialogs->count("open"), 1);  // only the load's own dialog
    EXPECT_TRUE(content_of(*app, 0).image);
}

TEST_F(FigureWindowTest, OpeningListsTheImagesThatCouldNotBeOpenedInOneBox) {
    const QString file = dir.filePath(QStringLiteral("figure/partial.velkaro"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"version": 1, "cols": 2, "rows": 2,
            "panels": [{"path": "imgs/gone.png"}, {"path": "imgs/b.png", "crop": [0, 0, 30, 30]},
                       {"path": "imgs/a.png", "pixel_size_um": "x"}, {"path": "/nowhere/d.png"}],
            "scale_bar_pos_frac": [0.5, 0.5]})");
    }
    ASSERT_TRUE(files()->open_figure_file(file));
    ASSERT_EQ(dialogs->count("error"), 1);
    const QString text = dialogs->last_text("error");
    EXPECT_TRUE(text.contains(QStringLiteral("A: ") + dir.filePath(QStringLiteral("figure/imgs/gone.png")))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("D: /nowhere/d.png"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Panel C: \u201cpixel_size_um\u201d"))) << text.toStdString();
    // The rest has loaded.
    EXPECT_FALSE(content_of(*app, 0).image);
    EXPECT_TRUE(content_of(*app, 1).image);
    EXPECT_EQ(content_of(*app, 1).crop, (CropRect{0, 0, 30, 30}));
    EXPECT_TRUE(content_of(*app, 2).image);
    EXPECT_EQ(figure_of(*app).scale_bar_pos_frac, std::make_pair(0.5, 0.5));

    // A file that is no figure at all changes nothing.
    dialogs->calls.clear();
    QFile bad(dir.filePath(QStringLiteral("bad.velkaro")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("[1, 2]");
    bad.close();
    EXPECT_FALSE(files()->open_figure_file(bad.fileName()));
    ASSERT_EQ(dialogs->count("error"), 1);
    EXPECT_TRUE(dialogs->last_text("error").startsWith(QStringLiteral("Could not read a figure from that file.")));
    EXPECT_TRUE(content_of(*app, 1).image);
}

TEST_F(FigureWindowTest, MenusCarryTheCommandsWithTheirShortcutsAndPanelsOfferSwaps) {
    struct Case {
        QAction* action;
        const char* text;
        const char* keys;
    };
    const Case cases[] = {{menus()->new_action(), "New figure", "Ctrl+N"},
                          {menus()->open_action(), "Open figure\u2026", "Ctrl+O"},
                          {menus()->open_image_action(), "Open image\u2026", "Ctrl+Shift+O"},
                          {menus()->save_action(), "Save figure", "Ctrl+S"},
                          {menus()->save_as_action(), "Save figure as\u2026", "Ctrl+Shift+S"},
                          {menus()->export_action(), "Export figure\u2026", "Ctrl+E"},
                          {menus()->quit_action(), "Quit", "Ctrl+Q"},
                          {menus()->undo_action(), "Undo", "Ctrl+Z"},
                          {menus()->redo_action(), "Redo", "Ctrl+Shift+Z"}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.action->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(c.action->shortcut(), QKeySequence(QString::fromUtf8(c.keys)));
    }
    QMenu* menu = panel_of(*app, 1)->_build_context_menu();
    QMenu* swap = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Swap with")) swap = a->menu();
    ASSERT_NE(swap, nullptr);
    QStringList letters;
    for (QAction* a : swap->actions()) letters << a->text();
    EXPECT_EQ(letters, (QStringList{"A", "C", "D"}));
    load(1, a_path);
    swap->actions()[2]->trigger();  // B with D
    flush_idle();
    EXPECT_FALSE(content_of(*app, 1).image);
    EXPECT_TRUE(content_of(*app, 3).image);
    delete menu;
}

}  // namespace
}  // namespace velkaro::test
