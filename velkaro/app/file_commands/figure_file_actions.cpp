#include "velkaro/app/file_commands/figure_file_actions.h"

#include <exception>
#include <optional>
#include <string>

#include <QFileInfo>
#include <QPointer>
#include <QStringList>
#include <QUndoStack>
#include <QWidget>

#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/file_commands/layout_files.h"
#include "velkaro/app/common/qt_text.h"
#include "velkaro/app/toolbar/toolbar.h"
#include "velkaro/state/figure.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/panel_source.h"
#include "velkaro/files/figure_document.h"

namespace velkaro {
namespace {

const QString kOpenTitle = QStringLiteral("Open figure");
const QString kSaveTitle = QStringLiteral("Save figure");

FileFilters figure_filters() {
    return {{QStringLiteral("Velkaro figure"), QStringLiteral("*.velkaro")},
            {QStringLiteral("All files"), QStringLiteral("*.*")}};
}

}  // namespace

FigureFileActions::FigureFileActions(QWidget* window, FigureModel* model, Toolbar* toolbar, LayoutFiles* layouts,
                                     std::shared_ptr<Dialogs> dialogs, const AppConfig& config)
    : QObject(window), window_(window), model_(model), toolbar_(toolbar), layouts_(layouts),
      dialogs_(std::move(dialogs)), config_(config) {
    QUndoStack* stack = model_->undo_stack();
    connect(stack, &QUndoStack::indexChanged, this, &FigureFileActions::update_title);
    connect(stack, &QUndoStack::cleanChanged, this, &FigureFileActions::update_title);
}

void FigureFileActions::update_title() {
    const bool modified = !model_->undo_stack()->isClean();
    if (file_path_.isEmpty()) {
        // A window without a figure file keeps its plain title until there is something to save.
        const bool unsaved = modified && model_->images_at_stake();
        window_->setWindowTitle(unsaved ? QStringLiteral("Velkaro*") : QStringLiteral("Velkaro"));
        return;
    }
    window_->setWindowTitle(QFileInfo(file_path_).fileName() + (modified ? QStringLiteral("*") : QString()) +
                            QStringLiteral(" \u2014 Velkaro"));
}

bool FigureFileActions::may_discard_figure() {
    toolbar_->commit_edits();
    if (!model_->images_at_stake() || model_->undo_stack()->isClean()) return true;
    const QPointer<QWidget> window(window_);
    const SaveChoice choice =
        dialogs_->ask_save_changes(window_, QStringLiteral("Velkaro"), QStringLiteral("Save changes to the figure?"));
    if (!window) return false;
    switch (choice) {
        case SaveChoice::Save:
            return save_figure();
        case SaveChoice::Discard:
            return true;
        case SaveChoice::Cancel:
            break;
    }
    return false;
}

void FigureFileActions::new_figure() {
    if (!may_discard_figure()) return;
    const QPointer<QWidget> window(window_);
    // The default settings exactly as "Load layout…" applies a document; the grid is rebuilt empty.
    layouts_->_apply_settings_dict(layout_settings_to_value(LayoutSettings{}), QStringLiteral("New figure"));
    if (!window) return;
    Figure f = model_->figure();
    f.scale_bar_pos_frac.reset();
    // A new figure has no history to undo into.
    model_->reset(std::move(f), false);
    file_path_.clear();
    update_title();
}

void FigureFileActions::open_figure() {
    if (!may_discard_figure()) return;
    const QPointer<QWidget> window(window_);
    const auto path = dialogs_->open_file(window_, kOpenTitle, figure_filters());
    if (!window || !path || path->isEmpty()) return;
    open_figure_file(*path);
}

bool FigureFileActions::open_figure_file(const QString& path, const QString& also_report) {
    const auto with_report = [&also_report](QString text) {
        if (also_report.isEmpty()) return text;
        return text.isEmpty() ? also_report : text + QStringLiteral("\n\n") + also_report;
    };
    std::string reason;
    const std::optional<FigureReadResult> read = load_figure_file(native_file_name(path), &reason);
    if (!read) {
        dialogs_->error(window_, kOpenTitle,
                        with_report(QStringLiteral("Could not read a figure from that file.\n\n") +
                                    file_problem_text(path, reason)));
        return false;
    }
    const QPointer<QWidget> window(window_);
    // The settings exactly as "Load layout…" applies them; the grid is rebuilt empty.
    layouts_->_apply_settings_dict(layout_settings_to_value(read->doc.layout));
    if (!window) return false;

    Figure f = figure_of_document(read->doc);
    // The marks' colour and width are no layout settings: they come from the file, not the window.
    const Rgb mark_color = f.settings.mark_color;
    const std::optional<MarkWidth> mark_width = f.settings.mark_width;
    f.settings = model_->figure().settings;
    f.settings.mark_color = mark_color;
    f.settings.mark_width = mark_width;
    f.settings.scale_bar_label = drawn_scale_bar_label(read->doc);
    QStringList failed;
    // What the file asks for that its pictures cannot give, after what the file itself holds.
    QStringList problems;
    for (const std::string& p : read->problems) problems << QString::fromStdString(p);
    const bool trace = config_.debug_drop;
    for (std::size_t i = 0; i < f.panels.size(); ++i) {
        PanelContent& p = f.panels[i];
        if (p.path.empty()) continue;
        // A picture that cannot be opened keeps its reference: the panel shows it as missing,
        // and a save writes it back unchanged.
        try {
            ShownFile shown = load_shown_file(native_file_name(QString::fromStdString(p.path)), view_of(p));
            if (trace) trace_loaded(static_cast<int>(i), p.path, shown.picture.width(), shown.picture.height());
            const std::string file = p.path;
            const std::string note = shown.plane_note;
            p = with_shown_file(std::move(p), file, std::move(shown));
            if (!note.empty()) {
                problems << QStringLiteral("Panel ") + letter_of_panel(i) + QStringLiteral(": ") + QString::fromStdString(note);
            }
        } catch (const std::exception& e) {
            if (trace) trace_line(std::string("[DROP] open failed: ") + e.what());
            failed << letter_of_panel(i) + QStringLiteral(": ") + QString::fromStdString(p.path) +
                          QStringLiteral("\n    ") + QString::fromStdString(e.what());
        }
    }
    // The opened figure is where its history starts.
    model_->reset(std::move(f), false);
    file_path_ = QFileInfo(path).absoluteFilePath();
    update_title();
    Q_EMIT figure_file_used(file_path_);

    // One box after everything else has loaded.
    QString text;
    if (!failed.isEmpty()) {
        text = QStringLiteral("These images could not be opened:\n\n") + failed.join(QStringLiteral("\n")) +
               QStringLiteral("\n\nTheir panels keep them: right-click a panel and choose Locate\u2026 "
                              "to show where the file is now.");
    }
    if (!problems.isEmpty()) {
        if (!text.isEmpty()) text += QStringLiteral("\n\n");
        text += QStringLiteral("Parts of the figure file %1 could not be used:\n").arg(QFileInfo(path).fileName());
        for (const QString& p : problems) text += QStringLiteral("\n") + p;
    }
    text = with_report(text);
    if (!text.isEmpty() && window) dialogs_->error(window_, kOpenTitle, text);
    return true;
}

bool FigureFileActions::save_figure() {
    if (file_path_.isEmpty()) return save_figure_as();
    return save_figure_to(file_path_);
}

bool FigureFileActions::save_figure_as() {
    const QPointer<QWidget> window(window_);
    const QFileInfo current(file_path_);
    const auto path = dialogs_->save_file(window_, kSaveTitle, figure_filters(),
                                          file_path_.isEmpty() ? QString() : current.absolutePath(),
                                          file_path_.isEmpty() ? QString() : current.fileName(),
                                          QStringLiteral(".velkaro"));
    if (!window || !path || path->isEmpty()) return false;
    return save_figure_to(*path);
}

bool FigureFileActions::save_figure_to(const QString& path) {
    // The file holds what the export writes now: a grid typed in Cols and Rows included.
    toolbar_->commit_typed_grid();
    toolbar_->commit_edits();
    const FigureDocument doc =
        figure_document_of(model_->figure(), layouts_->_get_settings_dict().window_geometry.get<std::string>());
    try {
        save_figure_file(native_file_name(path), doc);
    } catch (const std::exception& e) {
        dialogs_->error(window_, kSaveTitle,
                        QStringLiteral("Could not save the figure to that file.\n\n") + file_problem_text(path, e.what()));
        return false;
    }
    file_path_ = QFileInfo(path).absoluteFilePath();
    model_->undo_stack()->setClean();
    update_title();
    Q_EMIT figure_file_used(file_path_);
    return true;
}

}  // namespace velkaro
