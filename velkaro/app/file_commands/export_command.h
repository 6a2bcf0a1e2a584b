// "Export figure…": the figure as it stands when the command starts (the fields as they read,
// a grid typed but not applied included) planned and written band by band into a file of the
// format its suffix names, and the outcome reported.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "velkaro/app/dialogs/dialogs.h"
#include "velkaro/state/figure.h"
#include "velkaro/figure/compositor.h"
#include "velkaro/figure/scale_bar_calibration.h"
#include "velkaro/state/figure_check.h"

class QWidget;

namespace velkaro {

class ExportJob;
class FigureModel;
class Toolbar;

class ExportCommand : public QObject {
    Q_OBJECT
public:
    ExportCommand(QWidget* window, FigureModel* model, Toolbar* toolbar, std::shared_ptr<Dialogs> dialogs);

    // Plans the figure, asks for the file, then writes it off the GUI thread (export_job.h).
    void _export();
    // True while a write runs.
    bool export_running() const;
    // The write still running, if any (for tests: its progress dialog and Cancel).
    ExportJob* job() const;
    // Stops a write still running, leaving no file behind.
    void stop();
    FileFilters _export_filetypes_for_dialog() const;
    QString _export_default_extension() const;
    // The folder the save dialog opens in: the last export's, else the first picture's, else
    // Documents, Desktop or the home folder.
    QString _export_initial_dir() const;
    // The folder of the last file written, for the rest of the run.
    const std::optional<QString>& _last_export_dir() const { return last_export_dir_; }

    // The panel whose scale bar length is a guess in the figure the export writes (a length
    // label on a panel without a pixel size); none when there is none.
    std::optional<int> guessed_scale_bar() const;
    // Every such panel, and with bars on all panels those left without one for want of a pixel
    // size, in panel order.
    std::vector<UncalibratedPanel> uncalibrated_scale_bars() const;

    // What the check finds in the figure the export would write now, and what it checks
    // against ("Checked against Nature — 2 columns, 183 mm"); the file's size counts once
    // written (file_bytes).
    std::vector<Finding> findings(std::optional<std::uint64_t> file_bytes = std::nullopt) const;
    QString check_basis() const;
    // Called when the user asks to see the findings instead of exporting.
    void set_show_check(std::function<void()> show) { show_check_ = std::move(show); }

    // The figure the export writes: the figure with the fields as they read now.
    Figure figure_to_export() const;
    GridSize grid_to_export() const;

    // Size limit of the composed figure; tests lower it.
    const ComposeLimits& compose_limits() const { return limits_; }
    void set_compose_limits(const ComposeLimits& limits) { limits_ = limits; }

private:
    // "Panel C has no pixel size: …" (a line for each such panel) with Set pixel size… / Export
    // anyway / Cancel; true when the export goes on. Set pixel size… asks each panel's in turn.
    bool ask_about_guessed_scale_bar();
    // "The figure has 2 findings for …" with Check figure… / Export anyway / Cancel, when the
    // check finds what was not asked about already; true when the export goes on.
    bool ask_about_findings();

    QWidget* window_;
    FigureModel* model_;
    Toolbar* toolbar_;
    std::shared_ptr<Dialogs> dialogs_;
    std::optional<QString> last_export_dir_;
    ComposeLimits limits_;
    QPointer<ExportJob> job_;
    std::function<void()> show_check_;
};

}  // namespace velkaro
