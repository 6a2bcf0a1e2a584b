// The window's Figure menu: what concerns the figure as a whole beyond the toolbar's fields,
// "Headers…" (the texts over the columns and beside the rows).
#pragma once

#include <memory>

#include <QObject>

class QAction;
class QMainWindow;
class QMenu;

namespace velkaro {

class Dialogs;
class FigureModel;
class Toolbar;

class FigureMenu : public QObject {
    Q_OBJECT
public:
    // The menu, after `before` in the window's menu bar (at its end when none).
    FigureMenu(QMainWindow* window, QAction* before);
    // Connects the items to their commands; until then they are disabled.
    void attach(FigureModel* model, Toolbar* toolbar, std::shared_ptr<Dialogs> dialogs);

    QMenu* menu() const { return menu_; }
    QAction* headers_action() const { return headers_; }

    // "Headers…": asks for the headers and puts them into the figure as one step.
    void edit_headers();

private:
    QMainWindow* window_;
    QMenu* menu_ = nullptr;
    QAction* headers_ = nullptr;
    FigureModel* model_ = nullptr;
    Toolbar* toolbar_ = nullptr;
    std::shared_ptr<Dialogs> dialogs_;
};

}  // namespace velkaro
