// Files handed to the window from outside: in the running window (images filling the panels,
// the grid growing, one message for what could not be opened, a figure file), and the real
// program started with arguments.
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUndoStack>

#include "app/app_fixture.h"
#include "velkaro/app/file_commands/figure_file_actions.h"
#include "velkaro/app/file_commands/open_from_outside.h"
#include "velkaro/app/common/qt_text.h"

namespace velkaro::test {
namespace {

class OpenFromOutsideTest : public AppTest {
  protected:
    std::string native(const QString& path) const { return native_file_name(path); }

    std::vector<std::string> write_images(int n) {
        std::vector<std::string> paths;
        for (int i = 0; i < n; ++i) {
            // Sizes differ, so each panel shows which image it holds.
            paths.push_back(native(write_png(QStringLiteral("img%1.png").arg(i), 20 + i, 30,
                                             QColor(40 * i % 256, 90, 200))));
        }
        return paths;
    }
    // A fresh window, as at a new start.
    void restart() {
        open_window(false);
        dialogs->calls.clear();
    }
    int errors() const {
        int n = 0;
        for (const auto& c : dialogs->calls) n += c.kind == "error" ? 1 : 0;
        return n;
    }
};

TEST_F(OpenFromOutsideTest, ImagesFillThePanelsInOrderAndTheGridGrowsAsOneUndoableStep) {
    const std::vector<std::string> paths = write_images(5);
    open_command_line_files(*app, paths);
    flush_idle();

    EXPECT_EQ(grid_of(figure_of(*app)), (GridSize{3, 2}));
    EXPECT_EQ(app->toolbar()->cols_var()->text(), QStringLiteral("3"));
    EXPECT_EQ(app->toolbar()->cols_entry()->text(), QStringLiteral("3"));
    ASSERT_EQ(panel_count(*app), 6u);
    for (std::size_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(content_of(*app, i).image) << i;
        EXPECT_EQ(content_of(*app, i).image->width(), static_cast<int>(20 + i));
        // Stored absolute, so a figure saved later finds it from anywhere.
        EXPECT_EQ(content_of(*app, i).path,
                  QFileInfo(QString::fromStdString(paths[i])).absoluteFilePath().toStdString());
    }
    EXPECT_FALSE(content_of(*app, 5).image);
    EXPECT_EQ(errors(), 0);

    QUndoStack* stack = app->model()->undo_stack();
    ASSERT_EQ(stack->count(), 1);
    EXPECT_EQ(stack->undoText(), QStringLiteral("Open 5 images"));
    EXPECT_EQ(app->windowTitle(), QStringLiteral("Velkaro*"));
    stack->undo();
    flush_idle();
    EXPECT_EQ(grid_of(figure_of(*app)), (GridSize{2, 2}));
    for (const PanelContent& p : figure_of(*app).panels) EXPECT_FALSE(p.image);
}

TEST_F(OpenFromOutsideTest, MergedCellsTooFewForTheImagesGiveWayAndNoImageIsLeftOut) {
    // A 3 x 2 grid with A over 2 x 2 holds three panels; four images need four.
    change_settings(*app, [](FigureSettings& s) {
        s.cols = 3;
        s.rows = 2;
    });
    app->model()->change_figure(*with_cells_merged(figure_of(*app), {0, 0, 2, 2}), QStringLiteral("Merge cells"));
    flush_idle();
    ASSERT_EQ(panel_count(*app), 3u);
    open_command_line_files(*app, write_images(4));
    flush_idle();
    EXPECT_TRUE(figure_of(*app).settings.cells.spans.empty());
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(content_of(*app, i).image) << i;
    // Three fit as they are.
    app->model()->undo_stack()->undo();
    flush_idle();
    open_command_line_files(*app, write_images(3));
    flush_idle();
    EXPECT_EQ(figure_of(*app).settings.cells.spans, (std::vector<CellSpan>{{0, 0, 2, 2}}));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(content_of(*app, i).image) << i;
}

TEST_F(OpenFromOutsideTest, WhatCannotBeOpenedIsNamedInOneMessageAndTheRestStillOpens) {
    const std::vector<std::string> good = write_images(2);
    QFile text(dir.filePath(QStringLiteral("notes.png")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    QDir(dir.path()).mkdir(QStringLiteral("folder.png"));
    const std::string missing = native(dir.filePath(QStringLiteral("missing.tif")));
    const std::string folder = native(dir.filePath(QStringLiteral("folder.png")));
    const std::string notes = native(text.fileName());

    open_command_line_files(*app, {missing, good[0], folder, notes, good[1]});
    flush_idle();

    // The readable ones take A and B, without gaps; the grid did not need to grow.
    EXPECT_EQ(grid_of(figure_of(*app)), (GridSize{2, 2}));
    ASSERT_TRUE(content_of(*app, 0).image);
    ASSERT_TRUE(content_of(*app, 1).image);
    EXPECT_EQ(content_of(*app, 1).image->width(), 21);
    EXPECT_FALSE(content_of(*app, 2).image);

    ASSERT_EQ(errors(), 1);
    const QString msg = dialogs->calls.back().text;
    EXPECT_TRUE(msg.startsWith(QStringLiteral("These files could not be opened:")))
        << msg.toStdString();
    for (const std::string& p : {missing, folder, notes}) {
        EXPECT_TRUE(msg.contains(QString::fromStdString(p))) << p;
    }
    EXPECT_TRUE(msg.contains(QStringLiteral("no such file")));
    EXPECT_TRUE(msg.contains(QStringLiteral("a folder, not a file")));
    EXPECT_FALSE(msg.contains(QString::fromStdString(good[0])));
}

TEST_F(OpenFromOutsideTest, AFigureFileOpensAndOtherArgumentsAreNamedInItsMessage) {
    const std::vector<std::string> images = write_images(2);
    open_command_line_files(*app, {images[0]});
    flush_idle();
    const QString figure = dir.filePath(QStringLiteral("fig.velkaro"));
    ASSERT_TRUE(app->figure_files()->save_figure_to(figure));

    restart();
    open_command_line_files(*app, {native(figure)});
    flush_idle();
    EXPECT_EQ(errors(), 0);
    ASSERT_TRUE(content_of(*app, 0).image);
    EXPECT_EQ(app->windowTitle(), QStringLiteral("fig.velkaro \u2014 Velkaro"));

    restart();
    open_command_line_files(*app, {images[1], native(figure), native(figure) + "2.velkaro"});
    flush_idle();
    ASSERT_TRUE(content_of(*app, 0).image);
    EXPECT_EQ(content_of(*app, 0).image->width(), 20);
    ASSERT_EQ(errors(), 1);
    const QString msg = dialogs->calls.back().text;
    EXPECT_TRUE(msg.startsWith(QStringLiteral("These files were not opened:")))
        << msg.toStdString();
    EXPECT_TRUE(msg.contains(QString::fromStdString(images[1])));
    EXPECT_TRUE(msg.contains(QStringLiteral("fig.velkaro2.velkaro")));

    // Renamed, it is still known as a figure by its content.
    const QString renamed = dir.filePath(QStringLiteral("figure copy"));
    ASSERT_TRUE(QFile::copy(figure, renamed));
    restart();
    open_command_line_files(*app, {native(renamed)});
    EXPECT_EQ(errors(), 0);
    EXPECT_EQ(app->windowTitle(), QStringLiteral("figure copy \u2014 Velkaro"));

    // A figure file that cannot be read: its own message, which names the other arguments too.
    dialogs->calls.clear();
    open_command_line_files(*app,
                            {native(dir.filePath(QStringLiteral("gone.velkaro"))), images[0]});
    ASSERT_EQ(errors(), 1);
    EXPECT_TRUE(dialogs->calls.back().text.startsWith(
        QStringLiteral("Could not read a figure from that file.")));
    EXPECT_TRUE(dialogs->calls.back().text.contains(QString::fromStdString(images[0])));
}

// The program itself, started as a user starts it.
class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QProcessEnvironment env(bool display) const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        if (display) {
            e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            for (const char* v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                e.remove(QString::fromLatin1(v));
        }
        return e;
    }

    void start(const QStringList& args, bool display = true) {
        program.setProcessEnvironment(env(display));
        program.setWorkingDirectory(dir.path());
        program.start(QStringLiteral(VELKARO_GUI_EXE), args);
        ASSERT_TRUE(program.waitForStarted(30000));
    }

    // Reads the output until every text has appeared in it (or the program ended, or a minute
    // passed); the program keeps running.
    bool wait_for(QByteArray* seen, QProcess::ProcessChannel channel, const QStringList& texts) {
        program.setReadChannel(channel);
        QElapsedTimer t;
        t.start();
        auto all_there = [&] {
            for (const QString& s : texts)
                if (!seen->contains(s.toUtf8())) return false;
            return true;
        };
        while (!all_there() && t.elapsed() < 60000) {
            if (program.state() == QProcess::NotRunning) {
                *seen += program.readAll();
                break;
            }
            program.waitForReadyRead(200);
            *seen += program.readAll();
        }
        return all_there();
    }

    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(30000);
        }
    }

    QTemporaryDir dir;
    QProcess program;
};

TEST_F(ProgramTest, HelpAndVersionPrintWithoutADisplayAndBadOptionsAreUsageErrors) {
    for (const QString& option : {QStringLiteral("--help"), QStringLiteral("--version")}) {
        start({option}, /*display=*/false);
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        const QByteArray out = program.readAllStandardOutput();
        EXPECT_TRUE(
            out.startsWith(option == QStringLiteral("--help") ? "Usage: velkaro" : "velkaro "))
            << out.toStdString();
    }
    // With a display and without one, where the toolkit could not start.
    for (const bool display : {true, false}) {
        start({QStringLiteral("--no-such-option"), QStringLiteral("a.png")}, display);
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << display;
        EXPECT_EQ(program.exitCode(), 2) << display;
        EXPECT_EQ(program.readAllStandardError().toStdString(),
                  "velkaro: unknown option '--no-such-option'\nTry 'velkaro --help' for more information.\n")
            << display;
    }
    // An option of the toolkit's own is still the toolkit's.
    start({QStringLiteral("-reverse"), QStringLiteral("--no-such-option")}, /*display=*/false);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 2);
}

TEST_F(ProgramTest, OpensImagesAFigureAndReportsABadPath) {
    const QString a = write_solid_png(dir, QStringLiteral("a.png"), 30, 20);
    const QString b = write_solid_png(dir, QStringLiteral("-b.png"), 20, 30);
    QByteArray out, err;
    // A name that begins with a dash is a file after "--"; Qt's own option stays Qt's.
    start({QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("--"), a, b,
           QStringLiteral("missing.png")});
    EXPECT_TRUE(wait_for(&out, QProcess::StandardOutput,
                         {QStringLiteral("[DROP] loaded panel 0: '%1' -> 30 x 20 px").arg(a),
                          QStringLiteral("[DROP] loaded panel 1: '%1' -> 20 x 30 px").arg(b)}))
        << out.toStdString();
    EXPECT_TRUE(wait_for(&err, QProcess::StandardError,
                         {QStringLiteral("velkaro: not opened: 'missing.png': no such file")}))
        << err.toStdString();
    program.kill();
    program.waitForFinished(30000);

    // The figure those two images make, saved by the renderer, opened by name.
    const QString figure = dir.filePath(QStringLiteral("two.velkaro"));
    QProcess render;
    render.start(QStringLiteral(VELKARO_RENDER_EXE),
                 {QStringLiteral("--save-figure"), figure, QStringLiteral("--"), a, b});
    ASSERT_TRUE(render.waitForFinished(60000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    out.clear();
    start({QStringLiteral("two.velkaro")});
    EXPECT_TRUE(wait_for(&out, QProcess::StandardOutput,
                         {QStringLiteral("[DROP] loaded panel 0: '%1'").arg(a),
                          QStringLiteral("[DROP] loaded panel 1: '%1'").arg(b)}))
        << out.toStdString();
}

}  // namespace
}  // namespace velkaro::test
