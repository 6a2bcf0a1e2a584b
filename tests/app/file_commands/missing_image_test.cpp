// A figure whose pictures were moved: the panels keep their references (file, crop, pixel
// size), show them greyed, write them back unchanged, ask before an export leaves them out, and
// "Locate…" points them to the new place, the others found in the same folder, as one step.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QUndoStack>

#include "app/app_fixture.h"
#include "support/calibrated_tiff.h"
#include "velkaro/app/file_commands/figure_file_actions.h"
#include "velkaro/files/figure_document.h"

namespace velkaro::test {
namespace {

class MissingDialogs : public FakeDialogs {
public:
    std::deque<QString> save_answers;
    std::deque<bool> yes_no;
    std::optional<QString> save_file(QWidget*, const QString& title, const FileFilters&,
                                     const QString&, const QString&, const QString&) override {
        calls.push_back({"save", title, {}});
        if (save_answers.empty()) return std::nullopt;
        const QString v = save_answers.front();
        save_answers.pop_front();
        return v;
    }
    bool ask_yes_no(QWidget*, const QString& title, const QString& text) override {
        calls.push_back({"ask", title, text});
        if (yes_no.empty()) return false;
        const bool v = yes_no.front();
        yes_no.pop_front();
        return v;
    }
    std::vector<Call> of(const std::string& kind) const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.kind == kind) out.push_back(c);
        return out;
    }
};

std::string slurp(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

// The line of the figure file that holds panel `letter`'s entry (panels are one per line).
std::string panel_line(const std::string& text, const std::string& image_name) {
    const std::size_t at = text.find(image_name);
    if (at == std::string::npos) return {};
    const std::size_t begin = text.rfind('\n', at) + 1;
    return text.substr(begin, text.find('\n', at) - begin);
}

QStringList menu_texts(PanelWidget* p) {
    QMenu* menu = p->_build_context_menu();
    QStringList out;
    for (QAction* a : menu->actions()) out << a->text();
    delete menu;
    return out;
}

class MissingImageTest : public WindowTest<MissingDialogs> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("fig/imgs"));
        QDir(dir.path()).mkpath(QStringLiteral("moved"));
        a_path = write_png(QStringLiteral("fig/imgs/a.png"), 120, 90);
        // B: a calibrated micrograph, 0.5 um per pixel as its file states.
        b_path = dir.filePath(QStringLiteral("fig/imgs/b.tif"));
        velkaro::testing::write_tiff_file(b_path.toStdString(), velkaro::testing::imagej_tiff(200, 160, 0.5));
        c_path = write_png(QStringLiteral("fig/imgs/c.png"), 60, 80, QColor(20, 200, 40));
        WindowTest::SetUp();
    }
    // A new window with new dialogs, past its start-up pass.
    void start() {
        open_window();
        app->finish_startup();
    }
    PanelWidget* panel(int i) const { return panel_of(*app, static_cast<std::size_t>(i)); }
    FigureFileActions* files() const { return app->figure_files(); }
    MainMenus* menus() const { return app->menus(); }
    QUndoStack* stack() const { return app->model()->undo_stack(); }

    // A: a, B: b cropped with its file's pixel size, C: c with a typed pixel size, saved.
    QString save_figure() {
        for (auto [i, path] : {std::pair{0, a_path}, std::pair{1, b_path}, std::pair{3, c_path}}) {
            dialogs->open_answers = {path};
            panel(i)->_load_image();
        }
        app->model()->crop(1, CropRect{10, 20, 100, 80});
        app->model()->set_pixel_size(3, 2.0);
        flush_idle();
        const QString file = dir.filePath(QStringLiteral("fig/fig.velkaro"));
        dialogs->save_answers = {file};
        EXPECT_TRUE(files()->save_figure());
        return file;
    }
    // B and C moved away together.
    void move_pictures() {
        ASSERT_TRUE(QFile::rename(b_path, dir.filePath(QStringLiteral("moved/b.tif"))));
        ASSERT_TRUE(QFile::rename(c_path, dir.filePath(QStringLiteral("moved/c.png"))));
    }
    void expect_missing_references() {
        const PanelContent& b = panel(1)->content();
        EXPECT_TRUE(b.missing());
        EXPECT_EQ(b.path, b_path.toStdString());
        EXPECT_EQ(b.crop, (CropRect{10, 20, 100, 80}));
        EXPECT_EQ(b.pixel_size_um, 0.5);
        EXPECT_TRUE(panel(3)->content().missing());
        EXPECT_EQ(panel(3)->content().pixel_size_um, 2.0);
        EXPECT_FALSE(panel(0)->content().missing());
    }

    QString a_path, b_path, c_path;
};

TEST_F(MissingImageTest, MissingPicturesSurviveOpenSaveAndReopenWithTheirReferences) {
    const QString file = save_figure();
    const std::string saved = slurp(file);
    EXPECT_NE(panel_line(saved, "imgs/b.tif").find("\"crop\": [10, 20, 100, 80], \"pixel_size_um\": 0.5}"),
              std::string::npos) << saved;
    move_pictures();

    app.reset();
    start();
    ASSERT_TRUE(files()->open_figure_file(file));
    const auto errors = dialogs->of("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].text.contains(QStringLiteral("B: ") + b_path)) << errors[0].text.toStdString();
    EXPECT_TRUE(errors[0].text.contains(QStringLiteral("Locate\u2026")));
    expect_missing_references();

    // Shown as missing: the file's name greyed where the picture would be, no crop.
    PanelWidget* b = panel(1);
    EXPECT_TRUE(b->missing_item()->isVisible());
    EXPECT_TRUE(b->missing_item()->toPlainText().startsWith(QStringLiteral("b.tif\nnot found")));
    EXPECT_FALSE(b->placeholder_item()->isVisible());
    EXPECT_FALSE(b->crop_button()->isEnabled());
    EXPECT_EQ(b->dims_label()->text(), QStringLiteral("missing"));
    EXPECT_TRUE(menu_texts(b).contains(QStringLiteral("Locate\u2026")));
    EXPECT_FALSE(menu_texts(panel(0)).contains(QStringLiteral("Locate\u2026")));
    EXPECT_FALSE(panel(2)->missing_item()->isVisible());
    EXPECT_TRUE(panel(2)->placeholder_item()->isVisible());

    // Saved again, every entry is written back unchanged; reopened, the references are there.
    menus()->save_action()->trigger();
    EXPECT_EQ(slurp(file), saved);
    app.reset();
    start();
    ASSERT_TRUE(files()->open_figure_file(file));
    expect_missing_references();
}

TEST_F(MissingImageTest, ExportAsksBeforeLeavingMissingPicturesOut) {
    const QString file = save_figure();
    move_pictures();
    ASSERT_TRUE(files()->open_figure_file(file));
    const QString out = dir.filePath(QStringLiteral("out.png"));

    dialogs->calls.clear();
    dialogs->save_answers = {out};
    export_and_wait(*app);
    const auto asked = dialogs->of("ask");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, QStringLiteral("Export"));
    EXPECT_TRUE(asked[0].text.contains(QStringLiteral("B: ") + b_path));
    EXPECT_TRUE(asked[0].text.contains(QStringLiteral("D: ")));
    EXPECT_TRUE(dialogs->of("save").empty());
    EXPECT_FALSE(QFile::exists(out));

    // Yes: the figure is exported with those panels empty.
    dialogs->yes_no = {true};
    export_and_wait(*app);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(out); }, 30000));
}

TEST_F(MissingImageTest, LocateFindsThePictureAndItsNeighboursAsOneUndoStep) {
    const QString file = save_figure();
    move_pictures();
    ASSERT_TRUE(files()->open_figure_file(file));
    ASSERT_EQ(stack()->count(), 0);

    const QString moved_b = dir.filePath(QStringLiteral("moved/b.tif"));
    dialogs->open_answers = {moved_b};
    panel(1)->_locate_image();
    // B from the chosen file, with its crop and pixel size; D found beside it.
    const PanelContent& b = panel(1)->content();
    ASSERT_TRUE(b.image);
    EXPECT_EQ(b.path, moved_b.toStdString());
    EXPECT_EQ(b.crop, (CropRect{10, 20, 100, 80}));
    EXPECT_EQ(b.pixel_size_um, 0.5);
    EXPECT_TRUE(panel(1)->crop_button()->isEnabled());
    EXPECT_FALSE(panel(1)->missing_item()->isVisible());
    ASSERT_TRUE(panel(3)->content().image);
    EXPECT_EQ(panel(3)->content().path, dir.filePath(QStringLiteral("moved/c.png")).toStdString());
    EXPECT_EQ(panel(3)->content().pixel_size_um, 2.0);

    ASSERT_EQ(stack()->count(), 1);
    EXPECT_EQ(menus()->undo_action()->text(), QStringLiteral("Undo Locate B"));
    menus()->undo_action()->trigger();
    flush_idle();
    EXPECT_TRUE(panel(1)->content().missing());
    EXPECT_EQ(panel(1)->content().path, b_path.toStdString());
    EXPECT_TRUE(panel(3)->content().missing());
    EXPECT_TRUE(panel(1)->missing_item()->isVisible());
    menus()->redo_action()->trigger();
    flush_idle();
    EXPECT_TRUE(panel(1)->content().image);
    EXPECT_TRUE(panel(3)->content().image);

    // A file that does not decode leaves the panel as it was and says why.
    menus()->undo_action()->trigger();
    flush_idle();
    const QString junk = dir.filePath(QStringLiteral("moved/junk.png"));
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    dialogs->calls.clear();
    dialogs->open_answers = {junk};
    panel(1)->_locate_image();
    EXPECT_TRUE(panel(1)->content().missing());
    ASSERT_EQ(dialogs->of("error").size(), 1u);
    EXPECT_TRUE(dialogs->of("error")[0].text.startsWith(QStringLiteral("Could not open image:")));
}

TEST_F(MissingImageTest, AFigureWithoutPixelSizesTakesWhatTheFilesState) {
    // null means what the file states; false means none, and is written back as it was.
    const QString file = dir.filePath(QStringLiteral("fig/hand.velkaro"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"version": 1, "cols": 2, "rows": 1, "panels": [
            {"path": "imgs/b.tif", "crop": null, "pixel_size_um": null},
            {"path": "imgs/b.tif", "crop": null, "pixel_size_um": false}]})");
    }
    ASSERT_TRUE(files()->open_figure_file(file));
    EXPECT_EQ(panel(0)->content().pixel_size_um, 0.5);
    EXPECT_EQ(panel(1)->content().pixel_size_um, std::nullopt);
    menus()->save_action()->trigger();
    const std::string text = slurp(file);
    EXPECT_NE(text.find("\"pixel_size_um\": 0.5}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"pixel_size_um\": false}"), std::string::npos) << text;
}

}  // namespace
}  // namespace velkaro::test
