// What the window tells its user: a scale bar whose length is a guess, the status message after a
// grid is rebuilt, New figure and Open image…, About and the shortcut list, and error boxes
// that name the file and the place of a JSON error.
#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QUndoStack>

#include "app/app_fixture.h"
#include "velkaro/app/file_commands/open_image.h"

namespace velkaro::test {
namespace {

// Scripted answers for every question these tests meet.
class MessageDialogs : public FakeDialogs {
public:
    std::deque<QString> save_answers;                // none left cancels
    std::deque<bool> ask_answers;                    // none left answers no
    std::deque<QString> text_answers;                // none left cancels
    std::deque<GuessedScaleBarChoice> guess_answers;  // none left cancels

    std::optional<QString> save_file(QWidget*, const QString& title, const FileFilters&, const QString&,
                                     const QString&, const QString&) override {
        calls.push_back({"save", title, {}});
        return take(save_answers);
    }
    bool ask_yes_no(QWidget*, const QString& title, const QString& text) override {
        calls.push_back({"ask", title, text});
        if (ask_answers.empty()) return false;
        const bool v = ask_answers.front();
        ask_answers.pop_front();
        return v;
    }
    std::optional<QString> ask_text(QWidget*, const QString& title, const QString&, const QString& initial) override {
        calls.push_back({"text", title, initial});
        return take(text_answers);
    }
    GuessedScaleBarChoice ask_guessed_scale_bar(QWidget*, const QString& title, const QString& text) override {
        calls.push_back({"guess", title, text});
        if (guess_answers.empty()) return GuessedScaleBarChoice::Cancel;
        const GuessedScaleBarChoice c = guess_answers.front();
        guess_answers.pop_front();
        return c;
    }

    std::vector<std::string> kinds() const {
        std::vector<std::string> k;
        for (const Call& c : calls) k.push_back(c.kind);
        return k;
    }
    QString last_text(const std::string& kind) const {
        QString t;
        for (const Call& c : calls)
            if (c.kind == kind) t = c.text;
        return t;
    }

private:
    static std::optional<QString> take(std::deque<QString>& q) {
        if (q.empty()) return std::nullopt;
        const QString v = q.front();
        q.pop_front();
        return v;
    }
};

// A microscopy-like picture: a dark, noisy background with a few bright spots.
RgbImage micrograph(int w, int h, unsigned seed) {
    RgbImage img(w, h);
    unsigned state = seed * 2654435761u + 1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            state = state * 1103515245u + 12345u;
            const int noise = static_cast<int>((state >> 16) % 24);
            const int dx = x % 40 - 20, dy = y % 40 - 20;
            const int spot = dx * dx + dy * dy < 30 ? 180 : 0;
            const auto v = static_cast<std::uint8_t>(std::min(255, 8 + noise + spot));
            img.set_pixel(x, y, Rgb{static_cast<std::uint8_t>(v / 3), v, static_cast<std::uint8_t>(v / 2)});
        }
    }
    return img;
}

class WindowMessages : public WindowTest<MessageDialogs> {
protected:
    QUndoStack* stack() const { return app->model()->undo_stack(); }
    QString status() const { return app->statusBar()->currentMessage(); }

    // The bar shown on panel `panel` with the label as it is (a length: "10 µm").
    void show_bar_on(int panel) {
        app->toolbar()->scale_bar_show_check()->click();
        app->toolbar()->scale_bar_panel_combo()->setCurrentIndex(panel);
        Q_EMIT app->toolbar()->scale_bar_panel_combo()->activated(panel);
        flush_idle();
    }
    void type_label(const QString& text) {
        app->toolbar()->scale_bar_label_entry()->setText(text);
        QTest::keyClick(app->toolbar()->scale_bar_label_entry(), Qt::Key_Return);
        flush_idle();
    }
    void update_grid(int cols, int rows) {
        app->toolbar()->cols_entry()->setText(QString::number(cols));
        app->toolbar()->rows_entry()->setText(QString::number(rows));
        app->toolbar()->update_button()->click();
        flush_idle();
    }
    bool note_on_canvas(std::size_t panel) const {
        for (QGraphicsItem* it : panel_of(*app, panel)->scene()->items())
            if (it->data(PanelWidget::kTagKey).toString() == PanelWidget::kTagScalebarNote) return true;
        return false;
    }
};

// ------------------------------------------------------------------ the guessed scale bar

TEST_F(WindowMessages, LFieldAndPreviewSayNotCalibratedNamingThePanelWhileTheLengthIsAGuess) {
    give_picture(*app, 1, micrograph(300, 200, 1));
    QLabel* note = app->toolbar()->scale_bar_guess_label();
    EXPECT_TRUE(note->text().isEmpty());  // no bar, no claim
    show_bar_on(1);

    struct Case {
        const char* name;
        std::function<void()> act;
        bool guessed;
    };
    const std::vector<Case> cases = {
        {"\u00b5m label, no pixel size", [] {}, true},
        {"pixel size set", [&] { app->model()->set_pixel_size(1, 0.25); }, false},
        {"pixel size cleared", [&] { app->model()->set_pixel_size(1, std::nullopt); }, true},
        {"label without a unit", [&] { type_label(QStringLiteral("scale")); }, false},
        {"another unit", [&] { type_label(QStringLiteral("0.5 mm")); }, true},
        {"bar on an empty panel", [&] { show_bar_on(0); }, false},
        {"back on the picture", [&] { show_bar_on(1); }, true},
        {"bar hidden", [&] { app->toolbar()->scale_bar_show_check()->click(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        flush_idle();
        EXPECT_EQ(!note->text().isEmpty(), c.guessed);
        EXPECT_TRUE(note->isVisibleTo(app.get()));
        EXPECT_EQ(note_on_canvas(1), c.guessed);
        if (c.guessed) {
            EXPECT_EQ(note->text(), QStringLiteral("\u26a0 B not calibrated"));
            EXPECT_TRUE(note->toolTip().startsWith(
                QStringLiteral("Panel B has no pixel size: its scale bar length is a guess.")));
        }
    }
}

TEST_F(WindowMessages, ExportAsksAboutAGuessedBarAndEachAnswerDoesWhatItSays) {
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    give_picture(*app, 0, micrograph(200, 200, 2));
    give_picture(*app, 2, micrograph(120, 160, 3));
    show_bar_on(2);
    const QString question = QStringLiteral("Panel C has no pixel size: its scale bar length is a guess.");

    struct Case {
        const char* name;
        GuessedScaleBarChoice answer;
        std::optional<QString> pixel_size;  // typed into the pixel size dialog; none cancels it
        bool written;
        std::vector<std::string> asked;
    };
    const std::vector<Case> cases = {
        {"cancel", GuessedScaleBarChoice::Cancel, std::nullopt, false, {"guess"}},
        {"pixel size dialog cancelled", GuessedScaleBarChoice::SetPixelSize, std::nullopt, false, {"guess", "text"}},
        {"export anyway", GuessedScaleBarChoice::ExportAnyway, std::nullopt, true, {"guess", "save", "info"}},
        {"set pixel size", GuessedScaleBarChoice::SetPixelSize, QStringLiteral("0.5"), true,
         {"guess", "text", "save", "info"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = out.filePath(QStringLiteral("f%1.png").arg(++n));
        dialogs->calls.clear();
        dialogs->guess_answers = {c.answer};
        dialogs->text_answers.clear();
        if (c.pixel_size) dialogs->text_answers.push_back(*c.pixel_size);
        dialogs->save_answers = {file};
        export_and_wait(*app);
        EXPECT_EQ(dialogs->kinds(), c.asked);
        EXPECT_EQ(dialogs->calls.front().text, question);
        EXPECT_EQ(dialogs->calls.front().title, QStringLiteral("Export"));
        EXPECT_EQ(QFileInfo::exists(file), c.written);
    }
    // The size typed is the panel's, one step, and the bar is measured now: no more question.
    EXPECT_EQ(content_of(*app, 2).pixel_size_um, 0.5);
    EXPECT_EQ(stack()->undoText(), QStringLiteral("Set pixel size of C"));
    EXPECT_FALSE(app->exporter()->guessed_scale_bar());
    EXPECT_TRUE(app->toolbar()->scale_bar_length_entry()->isReadOnly());
    dialogs->calls.clear();
    dialogs->save_answers = {out.filePath(QStringLiteral("measured.png"))};
    export_and_wait(*app);
    EXPECT_EQ(dialogs->kinds(), (std::vector<std::string>{"save", "info"}));
}

// ------------------------------------------------------------------ status messages

TEST_F(WindowMessages, RebuildingTheGridSaysHowManyImagesWentAndUndoBringsThemBack) {
    const QString layout = dir.filePath(QStringLiteral("l.json"));
    {
        QFile f(layout);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"cols": 2, "rows": 2})");
    }
    struct Case {
        const char* name;
        int pictures;
        std::function<void()> rebuild;
        QString message;
    };
    const std::vector<Case> cases = {
        {"Update, three", 3, [&] { update_grid(2, 2); },
         QStringLiteral("Grid rebuilt \u2014 3 images removed. Undo (Ctrl+Z) brings them back.")},
        {"Update to a new grid, one", 1, [&] { update_grid(3, 1); },
         QStringLiteral("Grid rebuilt \u2014 1 image removed. Undo (Ctrl+Z) brings it back.")},
        {"Update, none", 0, [&] { update_grid(2, 2); }, QString()},
        {"Load layout, two", 2,
         [&] {
             dialogs->open_answers.push_back(layout);
             app->toolbar()->load_layout_button()->click();
             flush_idle();
         },
         QStringLiteral("Grid rebuilt \u2014 2 images removed. Undo (Ctrl+Z) brings them back.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        update_grid(2, 2);
        for (int i = 0; i < c.pictures; ++i) give_picture(*app, static_cast<std::size_t>(i), micrograph(64, 48, i + 1));
        app->statusBar()->clearMessage();
        c.rebuild();
        EXPECT_EQ(status(), c.message);
        EXPECT_EQ(reference_count(figure_of(*app)), 0);
        if (c.pictures > 0) {
            stack()->undo();
            flush_idle();
            EXPECT_EQ(reference_count(figure_of(*app)), c.pictures);
        }
    }
}

// ------------------------------------------------------------------ File menu

TEST_F(WindowMessages, NewFigureAsksToSaveThenStartsEmptyWithDefaultsAndNoHistory) {
    give_picture(*app, 1, micrograph(80, 60, 4));
    update_grid(3, 1);
    give_picture(*app, 2, micrograph(80, 60, 5));
    app->toolbar()->export_dpi_entry()->setText(QStringLiteral("600"));
    QTest::keyClick(app->toolbar()->export_dpi_entry(), Qt::Key_Return);
    drag_scale_bar_to(*app, 0.2, 0.3);
    flush_idle();
    const Figure before = figure_of(*app);

    // Cancel keeps everything.
    dialogs->save_choices = {SaveChoice::Cancel};
    app->menus()->new_action()->trigger();
    flush_idle();
    EXPECT_EQ(dialogs->kinds().back(), "save_changes");
    EXPECT_TRUE(figure_of(*app) == before);

    dialogs->save_choices = {SaveChoice::Discard};
    app->menus()->new_action()->trigger();
    flush_idle();
    const Figure& now = figure_of(*app);
    const FigureSettings defaults = normalized_settings(FigureSettings{});
    EXPECT_EQ(now.settings.cols, defaults.cols);
    EXPECT_EQ(now.settings.rows, defaults.rows);
    EXPECT_EQ(now.settings.export_dpi.value, defaults.export_dpi.value);
    EXPECT_EQ(app->toolbar()->export_dpi_entry()->text(), QString::fromStdString(defaults.export_dpi.text));
    EXPECT_EQ(app->toolbar()->cols_entry()->text(), QString::number(defaults.cols));
    EXPECT_EQ(panel_count(*app), static_cast<std::size_t>(defaults.cols * defaults.rows));
    EXPECT_FALSE(has_any_reference(now));
    EXPECT_FALSE(now.scale_bar_pos_frac);
    EXPECT_EQ(stack()->count(), 0);
    EXPECT_FALSE(app->menus()->undo_action()->isEnabled());
    EXPECT_EQ(app->windowTitle(), QStringLiteral("Velkaro"));

    // Nothing to lose: no question.
    dialogs->calls.clear();
    app->menus()->new_action()->trigger();
    flush_idle();
    EXPECT_TRUE(dialogs->calls.empty());
}

TEST_F(WindowMessages, OpenImageFillsTheFirstEmptyPanelThenAsksToGrowTheGridByARow) {
    const QString path = write_png(QStringLiteral("cells.png"), 90, 70);
    give_picture(*app, 0, micrograph(50, 50, 6));
    give_picture(*app, 2, micrograph(50, 50, 7));
    const auto open = [&](std::optional<bool> grow) {
        dialogs->calls.clear();
        if (grow) dialogs->ask_answers = {*grow};
        dialogs->open_answers = {path};
        app->menus()->open_image_action()->trigger();
        flush_idle();
    };
    open(std::nullopt);
    EXPECT_EQ(content_of(*app, 1).path, path.toStdString());
    EXPECT_EQ(stack()->undoText(), QStringLiteral("Load image into B"));
    open(std::nullopt);
    EXPECT_EQ(content_of(*app, 3).path, path.toStdString());
    EXPECT_EQ(dialogs->kinds(), (std::vector<std::string>{"open"}));

    // Every panel is taken: asked first; No changes nothing.
    const Figure full = figure_of(*app);
    open(false);
    EXPECT_EQ(dialogs->kinds(), (std::vector<std::string>{"ask"}));
    EXPECT_TRUE(figure_of(*app) == full);

    // Yes: a new row; the pictures keep their panels and letters; one step.
    open(true);
    EXPECT_EQ(dialogs->kinds(), (std::vector<std::string>{"ask", "open"}));
    EXPECT_EQ(settings_of(*app).rows, 3);
    EXPECT_EQ(panel_count(*app), 6u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(content_of(*app, i).image, full.panels[i].image);
    EXPECT_EQ(content_of(*app, 4).path, path.toStdString());
    EXPECT_EQ(app->menus()->undo_action()->text(), QStringLiteral("Undo Load image into E"));
    stack()->undo();
    flush_idle();
    EXPECT_TRUE(figure_of(*app) == full);
    EXPECT_EQ(panel_count(*app), 4u);

    // A file that is no picture: the box names it, nothing changes.
    QFile notes(dir.filePath(QStringLiteral("notes.png")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("just text");
    notes.close();
    update_grid(2, 2);
    const Figure empty = figure_of(*app);
    dialogs->calls.clear();
    dialogs->open_answers = {notes.fileName()};
    app->menus()->open_image_action()->trigger();
    flush_idle();
    ASSERT_EQ(dialogs->kinds(), (std::vector<std::string>{"open", "error"}));
    EXPECT_TRUE(dialogs->calls.back().text.startsWith(QStringLiteral("Could not open image:\n")));
    EXPECT_TRUE(dialogs->calls.back().text.contains(QStringLiteral("notes.png"))) << dialogs->calls.back().text.toStdString();
    EXPECT_TRUE(figure_of(*app) == empty);
}

// ------------------------------------------------------------------ Help menu

TEST_F(WindowMessages, AboutNamesTheVersionsAndTheShortcutListFollowsTheMenus) {
    app->menus()->about_action()->trigger();
    ASSERT_EQ(dialogs->kinds(), (std::vector<std::string>{"info"}));
    EXPECT_EQ(dialogs->calls[0].title, QStringLiteral("About Velkaro"));
    const QString about = dialogs->calls[0].text;
    EXPECT_TRUE(about.startsWith(QStringLiteral("Velkaro 0."))) << about.toStdString();
    for (const QString& part : {QStringLiteral("Qt ") + QString::fromLatin1(qVersion()), QStringLiteral("libvips 8."),
                                QStringLiteral("FreeType 2."), QStringLiteral("zlib 1."), QStringLiteral("libpng 1."),
                                QStringLiteral("libtiff 4."), QStringLiteral("libjpeg")}) {
        EXPECT_TRUE(about.contains(part)) << part.toStdString() << "\n" << about.toStdString();
    }

    dialogs->calls.clear();
    app->menus()->shortcuts_action()->trigger();
    ASSERT_EQ(dialogs->kinds(), (std::vector<std::string>{"info"}));
    const QString list = dialogs->calls[0].text;
    // Every menu item with a key is listed with it, including one added after the list was written.
    QAction* extra = app->menuBar()->actions().front()->menu()->addAction(QStringLiteral("Extra"));
    extra->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+X")));
    dialogs->calls.clear();
    app->menus()->shortcuts_action()->trigger();
    const QString again = dialogs->calls[0].text;
    for (QAction* a : {app->menus()->new_action(), app->menus()->open_image_action(), app->menus()->undo_action(),
                       app->menus()->export_action(), extra}) {
        const QString row = QStringLiteral("<tr><td>%1</td><td>%2</td></tr>")
                                .arg(a->shortcut().toString(QKeySequence::NativeText).toHtmlEscaped(),
                                     a->text().toHtmlEscaped());
        EXPECT_TRUE(again.contains(row)) << row.toStdString();
    }
    EXPECT_FALSE(list.contains(QStringLiteral("Extra")));
}

// ------------------------------------------------------------------ error boxes

TEST_F(WindowMessages, FilesThatAreNotValidJsonAreNamedWithTheLineAndColumn) {
    const auto write = [&](const QString& name, const QByteArray& text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    const QString figure = write(QStringLiteral("figure.velkaro"), "{\n  \"cols\": 2,\n  \"rows\" 2\n}\n");
    const QString layout = write(QStringLiteral("layout.json"), "{\"cols\": 2,\n\"label_color\": \"\u00e9\", }");
    give_picture(*app, 0, micrograph(40, 40, 8));
    const Figure before = figure_of(*app);

    EXPECT_FALSE(app->figure_files()->open_figure_file(figure));
    ASSERT_EQ(dialogs->kinds(), (std::vector<std::string>{"error"}));
    EXPECT_EQ(dialogs->calls[0].title, QStringLiteral("Open figure"));
    EXPECT_TRUE(dialogs->calls[0].text.startsWith(QStringLiteral(
        "Could not read a figure from that file.\n\nfigure.velkaro is not valid JSON: line 3, column 10: ")))
        << dialogs->calls[0].text.toStdString();

    dialogs->calls.clear();
    dialogs->open_answers = {layout};
    app->toolbar()->load_layout_button()->click();
    flush_idle();
    ASSERT_EQ(dialogs->kinds(), (std::vector<std::string>{"open", "error"}));
    EXPECT_EQ(dialogs->calls[1].title, QStringLiteral("Load layout"));
    // Columns count characters: the "é" is one.
    EXPECT_TRUE(dialogs->calls[1].text.startsWith(QStringLiteral(
        "Could not read layout from that file.\n\nlayout.json is not valid JSON: line 2, column 21: ")))
        << dialogs->calls[1].text.toStdString();

    // A file that is not there is named too.
    dialogs->calls.clear();
    EXPECT_FALSE(app->figure_files()->open_figure_file(dir.filePath(QStringLiteral("gone.velkaro"))));
    EXPECT_TRUE(dialogs->last_text("error").contains(QStringLiteral("gone.velkaro: "))) << dialogs->last_text("error").toStdString();
    EXPECT_TRUE(figure_of(*app) == before);
}

}  // namespace
}  // namespace velkaro::test
