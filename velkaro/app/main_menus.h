// The window's menu bar: File (Open figure…, Open Recent, Save figure, Save figure as…,
// Export figure…, Quit) and Edit (Undo and Redo, named for the step they take back or do again).
#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>

#include "velkaro/app/dialogs.h"

class QAction;
class QMainWindow;
class QMenu;

namespace velkaro {

class FigureFileActions;
class FigureModel;
class RecentFiguresMenu;
class Toolbar;

class MainMenus : public QObject {
    Q_OBJECT
public:
    explicit MainMenus(QMainWindow* window);
    // Connects the items to their commands; until then they are disabled. Open Recent keeps
    // its list in the file `recent_figures_file`.
    void attach(FigureModel* model, Toolbar* toolbar, FigureFileActions* files, std::function<void()> export_figure,
                std::shared_ptr<Dialogs> dialogs, const QString& recent_figures_file);

    QAction* open_action() const { return open_; }
    QAction* save_action() const { return save_; }
    QAction* save_as_action() const { return save_as_; }
    QAction* export_action() const { return export_; }
    QAction* quit_action() const { return quit_; }
    QAction* undo_action() const { return undo_; }
    QAction* redo_action() const { return redo_; }
    // File → Open Recent, once attached.
    RecentFiguresMenu* recent_figures() const { return recent_; }

private:
    QMainWindow* window_;
    QMenu* file_ = nullptr;
    RecentFiguresMenu* recent_ = nullptr;
    QAction* open_ = nullptr;
    QAction* save_ = nullptr;
    QAction* save_as_ = nullptr;
    QAction* export_ = nullptr;
    QAction* quit_ = nullptr;
    QAction* undo_ = nullptr;
    QAction* redo_ = nullptr;
};

}  // namespace velkaro
