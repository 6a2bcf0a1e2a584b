#include "velkaro/app/file_commands/export_command.h"

#include <algorithm>
#include <exception>
#include <new>
#include <memory>
#include <string>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "velkaro/app/file_commands/export_job.h"
#include "velkaro/app/toolbar/print_size_control.h"
#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/dialogs/pixel_size_dialog.h"
#include "velkaro/app/common/qt_text.h"
#include "velkaro/app/toolbar/toolbar.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/figure/print_size.h"
#include "velkaro/figure/scale_bar_calibration.h"
#include "velkaro/figure/streamed_export.h"
#include "velkaro/state/provenance.h"

namespace velkaro {
namespace {

const QString kExportTitle = QStringLiteral("Export");
const QString kExportErrorTitle = QStringLiteral("Export error");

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
QStringList missing_pictures(const Figure& f) {
    QStringList out;
    for (std::size_t i = 0; i < f.panels.size(); ++i) {
        const PanelContent& p = f.panels[i];
        if (p.missing()) out << letter_of_panel(i) + QStringLiteral(": ") + QString::fromStdString(p.path);
    }
    return out;
}

// The reason, then the file it is about (unless the reason names it already).
QString with_file_named(const QString& reason, const QString& path) {
    const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (reason.contains(shown) || reason.contains(QFileInfo(path).fileName())) return reason;
    return reason + QStringLiteral("\n\nFile: ") + shown;
}

}  // namespace

ExportCommand::ExportCommand(QWidget* window, FigureModel* model, Toolbar* toolbar, std::shared_ptr<Dialogs> dialogs)
    : QObject(window), window_(window), model_(model), toolbar_(toolbar), dialogs_(std::move(dialogs)) {}

Figure ExportCommand::figure_to_export() const {
    Figure f = model_->figure();
    f.settings = toolbar_->edited_settings();
    return f;
}

GridSize ExportCommand::grid_to_export() const { return toolbar_->typed_grid(); }

FileFilters ExportCommand::_export_filetypes_for_dialog() const {
    const auto [name, patterns] = export_filter_for_format(model_->figure().settings.export_format);
    return {FileFilter{QString::fromStdString(name), QString::fromStdString(patterns)}};
}

QString ExportCommand::_export_default_extension() const {
    return QString::fromStdString(export_default_extension(model_->figure().settings.export_format));
}

QString ExportCommand::_export_initial_dir() const {
    if (last_export_dir_ && is_folder(*last_export_dir_)) return *last_export_dir_;
    // Before the first export: where the pictures are, which is where a figure usually goes.
    for (const PanelContent& p : model_->figure().panels) {
        const QFileInfo picture(QString::fromStdString(p.path));
        if (!p.path.empty() && picture.isAbsolute() && is_folder(picture.absolutePath())) return picture.absolutePath();
    }
    // The home folder as the environment names it, at the moment of asking.
    const QDir home(QDir::homePath());
    for (const char* name : {"Documents", "Desktop"}) {
        const QString candidate = home.filePath(QString::fromLatin1(name));
        if (is_folder(candidate)) return candidate;
    }
    return QDir::homePath();
}

std::optional<int> ExportCommand::guessed_scale_bar() const {
    for (const UncalibratedPanel& p : uncalibrated_scale_bars())
        if (p.guessed) return p.panel;
    return std::nullopt;
}

std::vector<UncalibratedPanel> ExportCommand::uncalibrated_scale_bars() const {
    const Figure f = figure_to_export();
    if (!f.settings.scale_bar_enabled) return {};
    // Whether a bar is calibrated does not depend on text sizes.
    return uncalibrated_panels(figure_plan_of(f, grid_to_export(), [](int, std::string_view) { return TextBox{}; }));
}

std::vector<Finding> ExportCommand::findings(std::optional<std::uint64_t> file_bytes) const {
    const Figure f = figure_to_export();
    const FigurePlan plan = figure_plan_of(f, grid_to_export(), font_text_measurer());
    return check_figure(CheckInput{f, plan, toolbar_->print_size_control()->journals(), file_bytes});
}

QString ExportCommand::check_basis() const {
    return QString::fromStdString(check_basis_text(figure_to_export(), toolbar_->print_size_control()->journals()));
}

bool ExportCommand::ask_about_findings() {
    std::vector<Finding> found;
    try {
        // A bar left out for being longer than its panel's picture has no question of its own.
        std::vector<std::string> overlong;
        if (figure_to_export().settings.scale_bar_enabled) {
            const FigurePlan plan = figure_plan_of(figure_to_export(), grid_to_export(), font_text_measurer());
            for (const FigurePlan::OverlongBar& b : plan.overlong_bars) overlong.push_back(b.message);
        }
        for (Finding& f : findings()) {
            const bool asked_apart = f.rule == kRuleMissingPicture ||
                                     (f.rule == kRuleScaleBar && std::none_of(overlong.begin(), overlong.end(), [&](const std::string& m) {
                                          return f.text.starts_with(m);
                                      }));
            // Asked about already, each with a question of its own.
            if (asked_apart) continue;
            found.push_back(std::move(f));
        }
    } catch (const std::exception&) {
        return true;  // a figure that cannot be planned is said by the export itself
    }
    if (found.empty()) return true;
    const Figure f = figure_to_export();
    const JournalPreset* journal =
        find_journal(toolbar_->print_size_control()->journals(), f.settings.print.journal);
    QString text = found.size() == 1 ? QStringLiteral("The figure has 1 finding") : QStringLiteral("The figure has %1 findings").arg(found.size());
    text += journal ? QStringLiteral(" for ") + QString::fromStdString(journal_choice_text(*journal)) : QStringLiteral(" for print");
    text += QStringLiteral(":\n");
    for (const Finding& x : found) text += QStringLiteral("\n\u2022 ") + QString::fromStdString(finding_line(x));
    text += QStringLiteral("\n\nLook at them before exporting?");
    const QPointer<ExportCommand> self(this);
    const CheckChoice choice = dialogs_->ask_check_findings(window_, kExportTitle, text);
    if (!self) return false;
    if (choice == CheckChoice::ShowFindings && show_check_) show_check_();
    return choice == CheckChoice::ExportAnyway;
}

bool ExportCommand::ask_about_guessed_scale_bar() {
    std::vector<UncalibratedPanel> named = uncalibrated_scale_bars();
    const std::size_t n = model_->figure().panels.size();
    std::erase_if(named, [n](const UncalibratedPanel& p) { return static_cast<std::size_t>(p.panel) >= n; });
    if (named.empty()) return true;
    QStringList said;
    for (const UncalibratedPanel& p : named) said << QString::fromStdString(p.message);
    const QPointer<ExportCommand> self(this);
    const GuessedScaleBarChoice choice = dialogs_->ask_guessed_scale_bar(window_, kExportTitle, said.join(QStringLiteral("\n")));
    if (!self) return false;
    switch (choice) {
        case GuessedScaleBarChoice::ExportAnyway:
            return true;
        case GuessedScaleBarChoice::Cancel:
            return false;
        case GuessedScaleBarChoice::SetPixelSize:
            break;
    }
    // Each panel's own "Pixel size…" in turn; the export goes on with the sizes set, and stops
    // when a dialog is cancelled.
    for (const UncalibratedPanel& p : named) {
        const auto index = static_cast<std::size_t>(p.panel);
        if (index >= model_->figure().panels.size()) return false;
        const std::shared_ptr<const RgbImage> asked_for = model_->figure().panels[index].image;
        const auto size = ask_pixel_size(*dialogs_, window_, letter_of_panel(index), model_->figure().panels[index].pixel_size_um);
        if (!self || !size || index >= model_->figure().panels.size() || model_->figure().panels[index].image != asked_for)
            return false;
        model_->set_pixel_size(p.panel, size->pixel_size_um);
    }
    return true;
}

void ExportCommand::_export() {
    // A bar that claims a length nobody measured is not exported without the user's word.
    if (!ask_about_guessed_scale_bar()) return;
    const Figure f = figure_to_export();
    // A picture that cannot be opened is never left out without the user's word.
    const QStringList missing = missing_pictures(f);
    if (!missing.isEmpty()) {
        const bool one = missing.size() == 1;
        const QString question =
            (one ? QStringLiteral("This picture is missing:\n\n") : QStringLiteral("These pictures are missing:\n\n")) +
            missing.join(QStringLiteral("\n")) +
            (one ? QStringLiteral("\n\nExport the figure with that panel empty?")
                 : QStringLiteral("\n\nExport the figure with those panels empty?"));
        if (!dialogs_->ask_yes_no(window_, kExportTitle, question)) return;
    }
    // What else a journal would object to is offered for a look first.
    if (!ask_about_findings()) return;

    if (export_running()) return;

    // Plan first, on the panels' pictures as they are now, so the file shows the figure as it
    // was when the button was pressed; the pixels are made band by band as the file is written.
    std::shared_ptr<StreamedFigure> figure;
    std::optional<QString> compose_failure;
    try {
        if (has_any_image(f)) figure = std::make_shared<StreamedFigure>(figure_source_of(f, grid_to_export(), [](const std::string& path) { return native_file_name(QString::fromStdString(path)); }), limits_);
    } catch (const std::bad_alloc&) {
        compose_failure = QStringLiteral("There is not enough memory to compose the figure.");
    } catch (const std::exception& e) {
        compose_failure = QString::fromStdString(e.what());
    }
    if (compose_failure) {
        dialogs_->error(window_, kExportErrorTitle, *compose_failure);
        return;
    }
    if (!figure) {
        dialogs_->information(window_, kExportTitle, QStringLiteral("Add at least one image to a panel to export."));
        return;
    }

    const std::string format = f.settings.export_format;
    const std::optional<QString> chosen =
        dialogs_->save_file(window_, QStringLiteral("Export figure"), _export_filetypes_for_dialog(),
                            _export_initial_dir(), QString(), _export_default_extension());
    if (!chosen || chosen->isEmpty()) return;

    const QString path = QString::fromStdString(apply_export_suffix(chosen->toStdString(), format));
    // The dialog asked about the name as chosen; a name the suffix rule made is asked here.
    // A folder of that name cannot be replaced: the write below reports it.
    const QFileInfo renamed(path);
    if (path != *chosen && renamed.exists() && !renamed.isDir()) {
        const QString question =
            QStringLiteral("A file named \u201c%1\u201d already exists.\nDo you want to replace it?").arg(renamed.fileName());
        if (!dialogs_->ask_yes_no(window_, kExportTitle, question)) return;
    }

    const int dpi = static_cast<int>(f.settings.export_dpi.value);
    try {
        // A format that cannot hold the figure is said before anything runs.
        figure->check_format(path.toStdString());
    } catch (const std::exception& e) {
        dialogs_->error(window_, kExportErrorTitle, with_file_named(QString::fromStdString(e.what()), path));
        return;
    }
    // The file names the figure it was made from: its document, each picture's hash, how each
    // was placed (read from the files on the writing thread).
    figure->set_figure_metadata([doc = exported_figure_document(f, grid_to_export()),
                                 target = path.toStdString()](const FigurePlan& p) {
        const FigureDocument drawn = with_drawn_windows(doc);
        return provenance_text(drawn, p, source_files(drawn), target);
    });
    const FigurePlan& plan = figure->plan();
    // At a print width the size reads as the window shows it, millimetres first.
    QString size_line = plan.print_size ? QString::fromStdString(figure_size_text(plan.width, plan.height, dpi))
                                        : print_size_text(plan.width, plan.height, dpi);
    // What a journal would object to is said with the confirmation; the file is written all the same.
    const std::vector<std::string> warnings = print_warnings(plan);
    if (!warnings.empty()) {
        size_line += QStringLiteral("\n\nFor print:");
        for (const std::string& w : warnings) size_line += QStringLiteral("\n\u2022 ") + QString::fromStdString(w);
    }
    // Written on a worker; the window stays responsive, behind the progress dialog.
    const QPointer<ExportCommand> self(this);
    job_ = new ExportJob(window_, std::move(figure), path, dpi, [self, path, size_line](const ExportJob::Outcome& outcome) {
        if (!self) return;
        if (self->job_) self->job_->deleteLater();
        if (outcome.cancelled) return;
        if (!outcome.error.isEmpty()) {
            self->dialogs_->error(self->window_, kExportErrorTitle, with_file_named(outcome.error, path));
            return;
        }
        const QFileInfo written(path);
        self->last_export_dir_ = written.absolutePath();
        // The file's size is known only now.
        QString too_large;
        try {
            for (const Finding& f : self->findings(static_cast<std::uint64_t>(written.size())))
                if (f.rule == kRuleFileSize) too_large += QStringLiteral("\n\n") + QString::fromStdString(finding_line(f));
        } catch (const std::exception&) {
        }
        self->dialogs_->information(self->window_, kExportTitle,
                                    QStringLiteral("Saved to:\n") + QDir::toNativeSeparators(written.absoluteFilePath()) +
                                        QStringLiteral("\n") + size_line + too_large);
    });
}

bool ExportCommand::export_running() const { return job_ && job_->running(); }

ExportJob* ExportCommand::job() const { return job_; }

void ExportCommand::stop() { delete job_.data(); }

}  // namespace velkaro
