// File → Open Recent: the figure files opened or saved last (the list and its file are the
// core's RecentFigures). The list is read anew whenever the menu opens, so that a figure saved
// in another window shows up; files that are gone are dropped then, with a note in the menu.
#pragma once

#include <memory>

#include <QObject>
#include <QString>
#include <QStringList>

#include "velkaro/app/dialogs/dialogs.h"

class QAction;
class QMenu;

namespace velkaro {

class FigureFileActions;

class RecentFiguresMenu : public QObject {
    Q_OBJECT
  public:
    // Puts "Open Recent" into file_menu before `before`; remembers every figure file that
    // `files` opens or saves, in the list file `store`.
    RecentFiguresMenu(QWidget* window, FigureFileActions* files, std::shared_ptr<Dialogs> dialogs,
                      const QString& store, QMenu* file_menu, QAction* before);

    QMenu* menu() const { return menu_; }
    // The paths the menu shows, most recent first.
    QStringList paths() const { return paths_; }
    // The file names dropped because they were missing, at the last refresh.
    QStringList dropped() const { return dropped_; }

    // Reads the list, drops (and forgets) the files that are gone and rebuilds the entries.
    void refresh();
    // Puts path at the top of the list.
    void remember(const QString& path);
    // Opens an entry: asks about unsaved changes first, like Open figure…; a file that is gone
    // by now is dropped from the list with a message.
    void open_recent(const QString& path);
    void clear();

  private:
    QWidget* window_;
    FigureFileActions* files_;
    std::shared_ptr<Dialogs> dialogs_;
    QMenu* menu_;
    QString store_;
    QStringList paths_;
    QStringList dropped_;
};

}  // namespace velkaro
