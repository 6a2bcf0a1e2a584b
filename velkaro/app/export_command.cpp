// "Export figure…": compose the figure from the window's state, ask for a file name, write it
// in the format its suffix names and report the outcome.
#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "velkaro/app/export_job.h"
#include "velkaro/app/qt_text.h"
#include "velkaro/app/velkaro_app.h"
#include "velkaro/figure/annotation.h"
#include "velkaro/figure/compositor.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/figure/print_density.h"
#include "velkaro/figure/streamed_export.h"

namespace velkaro {
namespace {

const QString kExportTitle = QStringLiteral("Export");
const QString kExportErrorTitle = QStringLiteral("Export error");

std::string std_text(const QString& s) { return s.toStdString(); }

std::string normalized_format(const StoredValue* var) {
    return _export_format_normalized(var ? Value(std_text(var->text())) : Value());
}

// Each call copies, so the compositor may resample the copies freely.
std::vector<std::optional<RgbImage>> panel_contents(const VelkaroApp& app) {
    std::vector<std::optional<RgbImage>> contents;
    contents.reserve(app.panels.size());
    for (const PanelWidget* panel : app.panels) contents.push_back(panel->get_content_for_export());
    return contents;
}

// The panels' pictures as they are now, shared rather than copied (a new load replaces a
// panel's picture whole): what each panel shows is read in place as its grid row is written.
FigureSource panel_source(const VelkaroApp& app) {
    FigureSource source;
    for (const PanelWidget* panel : app.panels) source.regions.push_back(panel_region(panel->state));
    source.sizes = region_sizes(source.regions);
    return source;
}

// The file each panel's picture came from, for messages.
std::vector<std::string> panel_names(const VelkaroApp& app) {
    std::vector<std::string> names;
    names.reserve(app.panels.size());
    for (const PanelWidget* panel : app.panels) names.push_back(panel->state.filepath.value_or(""));
    return names;
}

// Everything of the request but the contents.
void fill_settings(const VelkaroApp& app, FigureRequest& r) {
    const auto [cols, rows] = app._get_layout_dims();
    r.cols = cols;
    r.rows = rows;
    r.background_color = std_text(app.background_color_var->text());
    r.boundary_color = std_text(app.boundary_color);
    r.boundary_width_text =
        std_text(_read_entry_or_var(app._boundary_width_entry, app.boundary_width_var));
    r.label_color = std_text(app.label_color);
    r.labels_shown = app.panel_labels_shown();
    r.label_corner = _corner_key_from_label(std_text(app.label_corner_var->text()));
    r.scale_bar_shown = app.panel_scale_bar_shown();
    r.scale_bar_panel = std_text(app.scale_bar_panel_var->text());
    r.scale_bar_length_text =
        std_text(_read_entry_or_var(app._scale_bar_length_entry, app.scale_bar_length_var));
    r.scale_bar_height_text =
        std_text(_read_entry_or_var(app._scale_bar_height_entry, app.scale_bar_height_var));
    r.scale_bar_label =
        std_text(_read_entry_or_var(app._scale_bar_label_entry, app.scale_bar_label_var));
    r.scale_bar_corner = _corner_key_from_label(std_text(app.scale_bar_corner_var->text()));
    r.scale_bar_pos_frac = app.scale_bar_pos_frac;
    r.print = app.print_settings;
    r.dpi = export_dpi_from_text(
        std_text(_read_entry_or_var(app._export_dpi_entry, app.export_dpi_var)));
    r.pixel_sizes_um.clear();
    for (const PanelWidget* panel : app.panels) {
        r.pixel_sizes_um.push_back(panel->display_size() ? panel->state.pixel_size_um : std::nullopt);
    }
}

// "1200 × 800 px, 10.16 × 6.77 cm at 300 DPI".
QString print_size_text(long long width, long long height, int dpi) {
    const auto cm = [dpi](long long px) { return QString::number(px * 2.54 / dpi, 'f', 2); };
    return QStringLiteral("%1 \u00d7 %2 px, %3 \u00d7 %4 cm at %5 DPI")
        .arg(width)
        .arg(height)
        .arg(cm(width), cm(height))
        .arg(dpi);
}

bool is_folder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

// "B: /x/b.png" for every panel whose picture is missing, in panel order.
QStringList missing_pictures(const VelkaroApp& app) {
    QStringList out;
    for (std::size_t i = 0; i < app.panels.size(); ++i) {
        const PanelState& st = app.panels[i]->state;
        if (st.missing()) out << letter_of_panel(i) + QStringLiteral(": ") + QString::fromStdString(*st.filepath);
    }
    return out;
}

}  // namespace

FileFilters VelkaroApp::_export_filetypes_for_dialog() const {
    const auto [name, patterns] = export_filter_for_format(normalized_format(export_format_var));
    return {FileFilter{QString::fromStdString(name), QString::fromStdString(patterns)}};
}

QString VelkaroApp::_export_default_extension() const {
    return QString::fromStdString(export_default_extension(normalized_format(export_format_var)));
}

FigureRequest VelkaroApp::_figure_request_for_export() const {
    FigureRequest request;
    request.contents = panel_contents(*this);
    fill_settings(*this, request);
    request.content_names = panel_names(*this);
    return request;
}

FigureRequest VelkaroApp::_figure_request_settings() const {
    FigureRequest request;
    fill_settings(*this, request);
    return request;
}

QString VelkaroApp::_export_initial_dir() const {
    if (_last_export_dir && is_folder(*_last_export_dir)) return *_last_export_dir;
    // The home folder as the environment names it, at the moment of asking.
    const QDir home(QDir::homePath());
    for (const char* name : {"Documents", "Desktop"}) {
        const QString candidate = home.filePath(QString::fromLatin1(name));
        if (is_folder(candidate)) return candidate;
    }
    return QDir::homePath();
}

void VelkaroApp::_export() {
    // A picture that cannot be opened is never left out without the user's word.
    const QStringList missing = missing_pictures(*this);
    if (!missing.isEmpty()) {
        const bool one = missing.size() == 1;
        const QString question =
            (one ? QStringLiteral("This picture is missing:\n\n") : QStringLiteral("These pictures are missing:\n\n")) +
            missing.join(QStringLiteral("\n")) +
            (one ? QStringLiteral("\n\nExport the figure with that panel empty?")
                 : QStringLiteral("\n\nExport the figure with those panels empty?"));
        if (!dialogs().ask_yes_no(this, kExportTitle, question)) return;
    }

    if (_export_job && _export_job->running()) return;

    // Plan first, on the panels' pictures as they are now, so the file shows the figure as it
    // was when the button was pressed; the pixels are made band by band as the file is written.
    std::shared_ptr<StreamedFigure> figure;
    std::optional<QString> compose_failure;
    try {
        FigureSource source = panel_source(*this);
        if (std::any_of(source.sizes.begin(), source.sizes.end(),
                        [](const std::optional<SizeI>& s) { return s.has_value(); })) {
            fill_settings(*this, source.settings);
            source.settings.content_names = panel_names(*this);
            figure = std::make_shared<StreamedFigure>(std::move(source), _export_compose_limits);
        }
    } catch (const std::bad_alloc&) {
        compose_failure = QStringLiteral("There is not enough memory to compose the figure.");
    } catch (const std::exception& e) {
        compose_failure = QString::fromStdString(e.what());
    }
    if (compose_failure) {
        dialogs().error(this, kExportErrorTitle, *compose_failure);
        return;
    }
    if (!figure) {
        dialogs().information(this, kExportTitle,
                              QStringLiteral("Add at least one image to a panel to export."));
        return;
    }

    const std::optional<QString> chosen =
        dialogs().save_file(this, QStringLiteral("Export figure"), _export_filetypes_for_dialog(),
                            _export_initial_dir(), QString(), _export_default_extension());
    if (!chosen || chosen->isEmpty()) return;

    const QString path = QString::fromStdString(
        apply_export_suffix(std_text(*chosen), normalized_format(export_format_var)));
    // The dialog asked about the name as chosen; a name the suffix rule made is asked here.
    // A folder of that name cannot be replaced: the write below reports it.
    const QFileInfo renamed(path);
    if (path != *chosen && renamed.exists() && !renamed.isDir()) {
        const QString question =
            QStringLiteral(
                "A file named \u201c%1\u201d already exists.\nDo you want to replace it?")
                .arg(renamed.fileName());
        if (!dialogs().ask_yes_no(this, kExportTitle, question)) return;
    }

    const int dpi = export_dpi_from_text(
        std_text(_read_entry_or_var(_export_dpi_entry, export_dpi_var)));
    try {
        // A format that cannot hold the figure is said before anything runs.
        figure->check_format(std_text(path));
    } catch (const std::exception& e) {
        dialogs().error(this, kExportErrorTitle, QString::fromStdString(e.what()));
        return;
    }
    const QString size_line = print_size_text(figure->plan().width, figure->plan().height, dpi);
    // Written on a worker; the window stays responsive, behind the progress dialog.
    const QPointer<VelkaroApp> self(this);
    _export_job = new ExportJob(this, std::move(figure), path, dpi,
                                [self, path, size_line](const ExportJob::Outcome& outcome) {
        if (!self) return;
        if (self->_export_job) self->_export_job->deleteLater();
        if (outcome.cancelled) return;
        if (!outcome.error.isEmpty()) {
            self->dialogs().error(self, kExportErrorTitle, outcome.error);
            return;
        }
        const QFileInfo written(path);
        self->_last_export_dir = written.absolutePath();
        self->dialogs().information(
            self, kExportTitle,
            QStringLiteral("Saved to:\n") + QDir::toNativeSeparators(written.absoluteFilePath()) +
                QStringLiteral("\n") + size_line);
    });
}

bool VelkaroApp::export_running() const { return _export_job && _export_job->running(); }

}  // namespace velkaro
