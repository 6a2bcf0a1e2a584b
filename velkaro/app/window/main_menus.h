// The window's menu bar: File (New figure, Open figure…, Open image…, Open Recent, Save figure,
// Save figure as…, Export figure…, Check figure…, Quit), Edit (Undo and Redo, named for the step they take
// back or do again, and Adjust display with one item per panel that holds a picture), Figure
// (Headers…, figure_menu.h) and Help (About Velkaro, Keyboard shortcuts).
#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>

#include "velkaro/app/dialogs/dialogs.h"

class QAction;
class QMainWindow;
class QMenu;

namespace velkaro {

class FigureFileActions;
class FigureMenu;
class FigureModel;
class PanelGrid;
class RecentFiguresMenu;
class Toolbar;

class MainMenus : public QObject {
    Q_OBJECT
public:
    explicit MainMenus(QMainWindow* window);
    // Connects the items to their commands; until then they are disabled. Open Recent keeps
    // its list in the file `recent_figures_file`.
    void attach(FigureModel* model, Toolbar* toolbar, FigureFileActions* files, std::function<void()> export_figure,
                std::function<void()> open_image, std::shared_ptr<Dialogs> dialogs,
                const QString& recent_figures_file, std::function<void()> check_figure = {});

    QAction* new_action() const { return new_; }
    QAction* open_action() const { return open_; }
    QAction* open_image_action() const { return open_image_; }
    QAction* save_action() const { return save_; }
    QAction* save_as_action() const { return save_as_; }
    QAction* export_action() const { return export_; }
    QAction* check_action() const { return check_; }
    QAction* quit_action() const { return quit_; }
    QAction* undo_action() const { return undo_; }
    QAction* redo_action() const { return redo_; }
    QAction* about_action() const { return about_; }
    QAction* shortcuts_action() const { return shortcuts_; }
    // Edit → Adjust display: "A: cells.tif…" for each panel of `grid` that holds a picture,
    // listed afresh each time the menu opens (fill_display_menu).
    void attach_panels(PanelGrid* grid);
    QMenu* display_menu() const { return display_; }
    void fill_display_menu();
    FigureMenu* figure_menu() const { return figure_; }
    // File → Open Recent, once attached.
    RecentFiguresMenu* recent_figures() const { return recent_; }

private:
    QMainWindow* window_;
    QMenu* file_ = nullptr;
    RecentFiguresMenu* recent_ = nullptr;
    QAction* new_ = nullptr;
    QAction* open_ = nullptr;
    QAction* open_image_ = nullptr;
    QAction* save_ = nullptr;
    QAction* save_as_ = nullptr;
    QAction* export_ = nullptr;
    QAction* check_ = nullptr;
    QAction* quit_ = nullptr;
    QAction* undo_ = nullptr;
    QAction* redo_ = nullptr;
    QAction* about_ = nullptr;
    QAction* shortcuts_ = nullptr;
    QMenu* display_ = nullptr;
    FigureMenu* figure_ = nullptr;
    QPointer<PanelGrid> grid_;
};

}  // namespace velkaro
