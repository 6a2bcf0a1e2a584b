// File → Open Recent in the running window: figures opened and saved are listed, newest first,
// missing ones are dropped with a note, and an entry opens its figure.
#include <memory>
#include <string>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QMenu>
#include <QScreen>

#include "app/app_fixture.h"
#include "velkaro/app/file_commands/figure_file_actions.h"
#include "velkaro/app/common/qt_text.h"
#include "velkaro/app/window/recent_figures_menu.h"
#include "velkaro/files/recent_figures.h"

namespace velkaro::test {
namespace {

class RecentFiguresMenuTest : public AppTest {
  protected:
    RecentFiguresMenu* recent() const { return app->menus()->recent_figures(); }

    // The menu's entries as the user sees them when it opens.
    QStringList shown() {
        Q_EMIT recent()->menu()->aboutToShow();
        QStringList texts;
        for (QAction* a : recent()->menu()->actions()) {
            if (!a->isSeparator())
                texts << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
        }
        return texts;
    }

    QString save_figure(const QString& name) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(app->figure_files()->save_figure_to(path));
        return path;
    }

    RecentFigures stored() const {
        return load_recent_figures_file(native_file_name(app->config().recent_figures_file));
    }
};

TEST_F(RecentFiguresMenuTest, SavedAndOpenedFiguresAreListedNewestFirstAndKeptInTheSettingsFolder) {
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("No recent figures (off)"),
                                    QStringLiteral("Clear list (off)")}));
    dialogs->open_answers.push_back(write_png(QStringLiteral("a.png"), 20, 20));
    panel_of(*app, 0)->_load_image();
    flush_idle();
    const QString one = save_figure(QStringLiteral("one.velkaro"));
    const QString two = save_figure(QStringLiteral("two.velkaro"));
    ASSERT_TRUE(app->figure_files()->open_figure_file(one));

    EXPECT_EQ(shown(),
              (QStringList{QStringLiteral("&1 one.velkaro"), QStringLiteral("&2 two.velkaro"),
                           QStringLiteral("Clear list")}));
    EXPECT_EQ(recent()->menu()->actions()[0]->toolTip(), one);
    EXPECT_EQ(app->config().recent_figures_file,
              dir.filePath(QStringLiteral(".velkaro/recent_figures.json")));
    EXPECT_EQ(stored().paths,
              (std::vector<std::string>{native_file_name(one), native_file_name(two)}));

    // The entry opens its figure.
    recent()->menu()->actions()[1]->trigger();
    EXPECT_EQ(app->windowTitle(), QStringLiteral("two.velkaro \u2014 Velkaro"));
    EXPECT_EQ(shown()[0], QStringLiteral("&1 two.velkaro"));

    // A figure that another window saved shows up at the next opening of the menu.
    const QString three = dir.filePath(QStringLiteral("three.velkaro"));
    ASSERT_TRUE(QFile::copy(one, three));
    save_recent_figures_file(native_file_name(app->config().recent_figures_file),
                             with_recent(stored(), native_file_name(three)));
    EXPECT_EQ(shown(),
              (QStringList{QStringLiteral("&1 three.velkaro"), QStringLiteral("&2 two.velkaro"),
                           QStringLiteral("&3 one.velkaro"), QStringLiteral("Clear list")}));

    recent()->clear();
    EXPECT_EQ(shown()[0], QStringLiteral("No recent figures (off)"));
}

TEST_F(RecentFiguresMenuTest, MissingFiguresAreDroppedWithANote) {
    const QString kept = save_figure(QStringLiteral("kept.velkaro"));
    const QString gone = save_figure(QStringLiteral("gone.velkaro"));
    ASSERT_TRUE(QFile::remove(gone));

    EXPECT_EQ(shown(), (QStringList{QStringLiteral("&1 kept.velkaro"),
                                    QStringLiteral("Removed, no longer found: gone.velkaro (off)"),
                                    QStringLiteral("Clear list")}));
    EXPECT_EQ(stored().paths, std::vector<std::string>{native_file_name(kept)});

    // A file that goes while the menu is open: choosing it says so and drops it.
    ASSERT_TRUE(QFile::remove(kept));
    recent()->menu()->actions()[0]->trigger();
    ASSERT_FALSE(dialogs->calls.empty());
    EXPECT_EQ(dialogs->calls.back().kind, "error");
    EXPECT_TRUE(dialogs->calls.back().text.contains(kept));
    EXPECT_TRUE(stored().paths.empty());
    EXPECT_EQ(app->windowTitle(), QStringLiteral("gone.velkaro \u2014 Velkaro"));
}

TEST_F(RecentFiguresMenuTest, ALongPathIsShortenedInItsMiddleNotShownAsWideAsTheScreen) {
    // A figure 4000 characters deep, under folders of 199 characters each.
    QString folder = dir.path();
    while (folder.size() < 3700) folder += QStringLiteral("/") + QString(199, QLatin1Char('f'));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString name = QString(200, QLatin1Char('n')) + QStringLiteral(".velkaro");
    const QString path = save_figure(QDir(folder).filePath(name).mid(dir.path().size() + 1));
    ASSERT_GT(path.size(), 3900);

    const int screen = QGuiApplication::primaryScreen()->availableGeometry().width();
    const QFontMetrics menu_font(recent()->menu()->font());
    shown();
    QAction* entry = recent()->menu()->actions()[0];
    for (const QString& text : {entry->text(), entry->toolTip(), entry->statusTip()}) {
        EXPECT_LE(menu_font.horizontalAdvance(text), screen / 2) << text.toStdString();
        // Both ends stay: where it starts and the file's own name.
        EXPECT_TRUE(text.endsWith(QStringLiteral("nnn.velkaro"))) << text.toStdString();
    }
    EXPECT_TRUE(entry->toolTip().startsWith(dir.path())) << entry->toolTip().toStdString();

    // Gone when chosen: the message names it, shortened as well.
    ASSERT_TRUE(QFile::remove(path));
    entry->trigger();
    ASSERT_FALSE(dialogs->calls.empty());
    const QStringList lines = dialogs->calls.back().text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    for (const QString& line : lines)
        EXPECT_LE(QFontMetrics(QApplication::font()).horizontalAdvance(line), screen / 2) << line.toStdString();
    EXPECT_TRUE(lines[1].startsWith(dir.path()));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("nnn.velkaro")));
}

}  // namespace
}  // namespace velkaro::test
