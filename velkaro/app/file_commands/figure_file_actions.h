// Figure files in the window: Open figure…, Save figure, Save figure as…, the "Save changes to
// the figure?" question, and the window title with the figure's name and "*" for unsaved
// changes.
#pragma once

#include <memory>

#include <QObject>
#include <QString>

#include "velkaro/app/dialogs/dialogs.h"
#include "velkaro/app/window/startup.h"

class QWidget;

namespace velkaro {

class FigureModel;
class LayoutFiles;
class Toolbar;

class FigureFileActions : public QObject {
    Q_OBJECT
public:
    FigureFileActions(QWidget* window, FigureModel* model, Toolbar* toolbar, LayoutFiles* layouts,
                      std::shared_ptr<Dialogs> dialogs, const AppConfig& config);

    // The file the figure was last opened from or saved to; empty for none.
    const QString& file_path() const { return file_path_; }
    // True when the figure may be replaced or the window closed: no image, nothing unsaved,
    // or the user saved or chose Discard. False for Cancel or a failed save.
    bool may_discard_figure();

    // "New figure": after the same question as closing, an empty figure with the default
    // settings, no file and no history.
    void new_figure();
    void open_figure();
    bool save_figure();
    bool save_figure_as();
    // Opens the figure at path; false when the file could not be read (the box was shown).
    // also_report, when not empty, is added to the one box that the opening shows, or shown
    // alone when it shows none.
    bool open_figure_file(const QString& path, const QString& also_report = {});
    // Writes the figure to path; false when it failed (the box was shown).
    bool save_figure_to(const QString& path);

    // The window title: "Velkaro", the figure file's name, "*" while changes are unsaved.
    void update_title();

    // Emitted with the absolute path of a figure file that was opened or saved.
    Q_SIGNAL void figure_file_used(const QString& path);

private:
    QWidget* window_;
    FigureModel* model_;
    Toolbar* toolbar_;
    LayoutFiles* layouts_;
    std::shared_ptr<Dialogs> dialogs_;
    AppConfig config_;
    QString file_path_;
};

}  // namespace velkaro
