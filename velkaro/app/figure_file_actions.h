// The window's menu bar and its figure file commands: Open figure…, Open Recent, Save figure,
// Save figure as…, Export figure…, Quit, Undo and Redo; the window title with the figure's name and "*"
// for unsaved changes; and the "Save changes to the figure?" question.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;

namespace velkaro {

class FigureHistory;
class RecentFiguresMenu;
class VelkaroApp;

class FigureFileActions : public QObject {
    Q_OBJECT
public:
    // Builds the menu bar; the commands work once attach has given them the history.
    explicit FigureFileActions(VelkaroApp* app);
    void attach(FigureHistory* history);

    // The file the figure was last opened from or saved to; empty for none.
    const QString& file_path() const { return file_path_; }
    // True when the figure may be replaced or the window closed: no image, nothing unsaved,
    // or the user saved or chose Discard. False for Cancel or a failed save.
    bool may_discard_figure();

    // The commands of the menu.
    void open_figure();
    bool save_figure();
    bool save_figure_as();
    // Opens the figure at path; false when the file could not be read (the box was shown).
    // also_report, when not empty, is added to the one box that the opening shows, or shown
    // alone when it shows none.
    bool open_figure_file(const QString& path, const QString& also_report = {});
    // Writes the figure to path; false when it failed (the box was shown).
    bool save_figure_to(const QString& path);

    QAction* open_action = nullptr;
    QAction* save_action = nullptr;
    QAction* save_as_action = nullptr;
    QAction* export_action = nullptr;
    QAction* quit_action = nullptr;
    QAction* undo_action = nullptr;
    QAction* redo_action = nullptr;
    // File → Open Recent.
    RecentFiguresMenu* recent_figures = nullptr;

    void update_title();

    // Emitted with the absolute path of a figure file that was opened or saved.
    Q_SIGNAL void figure_file_used(const QString& path);

private:
    VelkaroApp* app_;
    FigureHistory* history_ = nullptr;
    QString file_path_;
};

}  // namespace velkaro
