#include "velkaro/app/window/recent_figures_menu.h"

#include <algorithm>
#include <exception>
#include <string>

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QPointer>
#include <QScreen>

#include "velkaro/app/file_commands/figure_file_actions.h"
#include "velkaro/app/common/qt_text.h"
#include "velkaro/files/recent_figures.h"

namespace velkaro {
namespace {

QString from_native(const std::string& path) { return QFile::decodeName(path.c_str()); }

bool is_file(const std::string& path) { return QFileInfo(from_native(path)).isFile(); }

// Widths, in average characters and at most half the screen, beyond which names and paths are
// shortened in their middle: a path without spaces cannot wrap, and a long one made menus and
// messages as wide as the screen, showing neither its start nor its file name.
constexpr int kNameChars = 60;
constexpr int kPathChars = 90;

QString shortened(const QString& text, const QFont& font, int chars) {
    const QFontMetrics fm(font);
    int width = fm.averageCharWidth() * chars;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        width = std::min(width, screen->availableGeometry().width() / 2);
    return fm.elidedText(text, Qt::ElideMiddle, width);
}

// The list is a convenience: a folder that cannot be written only means it is not kept.
void store(const QString& file, const RecentFigures& list) {
    try {
        save_recent_figures_file(native_file_name(file), list);
    } catch (const std::exception&) {
    }
}

}  // namespace

RecentFiguresMenu::RecentFiguresMenu(QWidget* window, FigureFileActions* files,
                                     std::shared_ptr<Dialogs> dialogs, const QString& store,
                                     QMenu* file_menu, QAction* before)
    : QObject(files), window_(window), files_(files), dialogs_(std::move(dialogs)), store_(store) {
    menu_ = new QMenu(QStringLiteral("Open &Recent"), file_menu);
    menu_->setToolTipsVisible(true);
    file_menu->insertMenu(before, menu_);
    connect(menu_, &QMenu::aboutToShow, this, [this] { refresh(); });
    connect(files_, &FigureFileActions::figure_file_used, this,
            [this](const QString& p) { remember(p); });
    // Filled when it opens; missing files found then are noted in it.
    menu_->addAction(QStringLiteral("No recent figures"))->setEnabled(false);
}

void RecentFiguresMenu::refresh() {
    const std::string file = native_file_name(store_);
    const RecentFigures stored = load_recent_figures_file(file);
    const RecentPruned pruned = without_missing(stored, is_file);
    if (!pruned.missing.empty()) store(store_, pruned.kept);

    paths_.clear();
    dropped_.clear();
    for (const std::string& p : pruned.kept.paths) paths_ << from_native(p);
    for (const std::string& p : pruned.missing) dropped_ << QFileInfo(from_native(p)).fileName();

    menu_->clear();
    for (qsizetype i = 0; i < paths_.size(); ++i) {
        const QString path = paths_[i];
        // &1 … &9, then 1&0: every entry has its own key.
        const QString number = i < 9 ? QStringLiteral("&%1").arg(i + 1) : QStringLiteral("1&0");
        const QFont font = menu_->font();
        QAction* a = menu_->addAction(number + QStringLiteral(" ") + shortened(QFileInfo(path).fileName(), font, kNameChars),
                                      this, [this, path] { open_recent(path); });
        a->setToolTip(shortened(path, font, kPathChars));
        a->setStatusTip(shortened(path, font, kPathChars));
    }
    if (paths_.isEmpty()) menu_->addAction(QStringLiteral("No recent figures"))->setEnabled(false);
    if (!dropped_.isEmpty()) {
        menu_->addSeparator();
        QAction* note = menu_->addAction(
            shortened(QStringLiteral("Removed, no longer found: ") + dropped_.join(QStringLiteral(", ")),
                      menu_->font(), kPathChars));
        note->setEnabled(false);
    }
    menu_->addSeparator();
    QAction* clear_action =
        menu_->addAction(QStringLiteral("Clear list"), this, [this] { clear(); });
    clear_action->setEnabled(!paths_.isEmpty());
}

void RecentFiguresMenu::remember(const QString& path) {
    const std::string file = native_file_name(store_);
    store(store_, with_recent(load_recent_figures_file(file), native_file_name(path)));
}

void RecentFiguresMenu::open_recent(const QString& path) {
    if (!QFileInfo(path).isFile()) {
        const std::string file = native_file_name(store_);
        store(store_, without_recent(load_recent_figures_file(file), native_file_name(path)));
        dialogs_->error(
            window_, QStringLiteral("Open figure"),
            QStringLiteral("The figure file\n%1\nis no longer there. It was removed "
                           "from Open Recent.")
                .arg(shortened(path, QApplication::font(), kPathChars)));
        return;
    }
    const QPointer<FigureFileActions> files(files_);
    if (!files_->may_discard_figure() || !files) return;
    files_->open_figure_file(path);
}

void RecentFiguresMenu::clear() { store(store_, RecentFigures{}); }

}  // namespace velkaro
