#include "velkaro/app/window/main_menus.h"

#include <QAction>
#include <QFileInfo>
#include <QPointer>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QUndoStack>

#include "velkaro/app/common/qt_text.h"
#include "velkaro/app/file_commands/figure_file_actions.h"
#include "velkaro/app/panels/panel_grid.h"
#include "velkaro/app/panels/panel_widget.h"
#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/window/figure_menu.h"
#include "velkaro/app/window/help_texts.h"
#include "velkaro/app/window/recent_figures_menu.h"
#include "velkaro/app/toolbar/toolbar.h"

namespace velkaro {

MainMenus::MainMenus(QMainWindow* window) : QObject(window), window_(window) {
    QMenuBar* bar = window_->menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file_ = file;
    new_ = file->addAction(QStringLiteral("New figure"));
    new_->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    open_ = file->addAction(QStringLiteral("Open figure\u2026"));
    open_->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    // Ctrl+O opens figures; a picture is the same key with Shift.
    open_image_ = file->addAction(QStringLiteral("Open image\u2026"));
    open_image_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    save_ = file->addAction(QStringLiteral("Save figure"));
    save_->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    save_as_ = file->addAction(QStringLiteral("Save figure as\u2026"));
    save_as_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    file->addSeparator();
    export_ = file->addAction(QStringLiteral("Export figure\u2026"));
    export_->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
    check_ = file->addAction(QStringLiteral("Check figure\u2026"));
    file->addSeparator();
    quit_ = file->addAction(QStringLiteral("Quit"), window_, [this] { window_->close(); });
    quit_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    quit_->setMenuRole(QAction::QuitRole);

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    undo_ = edit->addAction(QStringLiteral("Undo"));
    undo_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
    redo_ = edit->addAction(QStringLiteral("Redo"));
    redo_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    edit->addSeparator();
    // The panels' own menus have it too; here a newcomer finds it.
    display_ = edit->addMenu(QStringLiteral("Adjust display"));
    display_->setToolTipsVisible(true);
    display_->setEnabled(false);

    // Figure: the words around the grid.
    figure_ = new FigureMenu(window_, nullptr);

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    about_ = help->addAction(QStringLiteral("About Velkaro"));
    about_->setMenuRole(QAction::AboutRole);
    shortcuts_ = help->addAction(QStringLiteral("Keyboard shortcuts"));
    for (QAction* a : {new_, open_, open_image_, save_, save_as_, export_, check_, undo_, redo_, about_, shortcuts_})
        a->setEnabled(false);
}

void MainMenus::attach(FigureModel* model, Toolbar* toolbar, FigureFileActions* files,
                       std::function<void()> export_figure, std::function<void()> open_image,
                       std::shared_ptr<Dialogs> dialogs, const QString& recent_figures_file,
                       std::function<void()> check_figure) {
    recent_ = new RecentFiguresMenu(window_, files, dialogs, recent_figures_file, file_, save_);
    figure_->attach(model, toolbar, dialogs);
    connect(new_, &QAction::triggered, files, [files] { files->new_figure(); });
    connect(open_, &QAction::triggered, files, [files] { files->open_figure(); });
    connect(open_image_, &QAction::triggered, this, [fn = std::move(open_image)] { fn(); });
    connect(save_, &QAction::triggered, files, [files] { files->save_figure(); });
    connect(save_as_, &QAction::triggered, files, [files] { files->save_figure_as(); });
    connect(export_, &QAction::triggered, this, [fn = std::move(export_figure)] { fn(); });
    if (check_figure) {
        connect(check_, &QAction::triggered, this, [fn = std::move(check_figure)] { fn(); });
        check_->setEnabled(true);
    }
    connect(about_, &QAction::triggered, this,
            [this, dialogs] { dialogs->information(window_, QStringLiteral("About Velkaro"), about_text()); });
    connect(shortcuts_, &QAction::triggered, this, [this, dialogs] {
        dialogs->information(window_, QStringLiteral("Keyboard shortcuts"), keyboard_shortcuts_text(window_));
    });
    for (QAction* a : {new_, open_, open_image_, save_, save_as_, export_, about_, shortcuts_}) a->setEnabled(true);

    QUndoStack* stack = model->undo_stack();
    const auto sync = [this, stack] {
        undo_->setEnabled(stack->canUndo());
        undo_->setText(stack->canUndo() ? QStringLiteral("Undo ") + stack->undoText() : QStringLiteral("Undo"));
        redo_->setEnabled(stack->canRedo());
        redo_->setText(stack->canRedo() ? QStringLiteral("Redo ") + stack->redoText() : QStringLiteral("Redo"));
    };
    // A field being edited counts first, so Undo takes back that edit.
    connect(undo_, &QAction::triggered, stack, [toolbar, stack] {
        toolbar->commit_edits();
        toolbar->commit_typed_grid();
        stack->undo();
    });
    connect(redo_, &QAction::triggered, stack, [toolbar, stack] {
        toolbar->commit_edits();
        stack->redo();
    });
    connect(stack, &QUndoStack::indexChanged, this, sync);
    connect(stack, &QUndoStack::cleanChanged, this, sync);
    connect(stack, &QUndoStack::undoTextChanged, this, sync);
    sync();
}

void MainMenus::attach_panels(PanelGrid* grid) {
    grid_ = grid;
    display_->setEnabled(true);
    connect(display_, &QMenu::aboutToShow, this, &MainMenus::fill_display_menu);
    fill_display_menu();
}

void MainMenus::fill_display_menu() {
    display_->clear();
    if (!grid_) return;
    for (PanelWidget* p : grid_->panels()) {
        if (!p->content().has_image()) continue;
        const QString name = QFileInfo(QString::fromStdString(p->content().path)).fileName();
        QAction* a = display_->addAction(letter_of_panel(static_cast<std::size_t>(p->panel_index())) +
                                         QStringLiteral(": ") + name + QStringLiteral("\u2026"));
        const QPointer<PanelWidget> panel(p);
        connect(a, &QAction::triggered, this, [panel] {
            if (panel) panel->_adjust_display();
        });
    }
    if (display_->isEmpty()) {
        QAction* none = display_->addAction(QStringLiteral("No panel holds a picture yet"));
        none->setEnabled(false);
    }
}

}  // namespace velkaro
