#include "velkaro/app/file_commands/layout_files.h"

#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/common/idle.h"
#include "velkaro/app/panels/panel_grid.h"
#include "velkaro/app/common/qt_text.h"
#include "velkaro/app/window/status_messages.h"
#include "velkaro/app/toolbar/toolbar.h"
#include "velkaro/app/window/window_persistence.h"
#include "velkaro/state/figure.h"
#include "velkaro/files/geometry.h"

namespace velkaro {

namespace {

const QString kLoadLayoutTitle = QStringLiteral("Load layout");
const QString kSaveLayoutTitle = QStringLiteral("Save layout");
const QString kLoadLayoutError = QStringLiteral("Could not read layout from that file.");

FileFilters layout_filters() {
    return {{QStringLiteral("JSON"), QStringLiteral("*.json")}, {QStringLiteral("All files"), QStringLiteral("*.*")}};
}

}  // namespace

LayoutFiles::LayoutFiles(QWidget* window, FigureModel* model, Toolbar* toolbar, PanelGrid* grid,
                         WindowPersistence* persistence, std::shared_ptr<Dialogs> dialogs, const AppConfig& config)
    : QObject(window), window_(window), model_(model), toolbar_(toolbar), grid_(grid),
      persistence_(persistence), dialogs_(std::move(dialogs)), config_(config) {}

LayoutSettings LayoutFiles::_get_settings_dict() {
    flush_idle();
    return layout_settings_of(toolbar_->edited_settings(), toolbar_->typed_grid(),
                              persistence_->recorded_or_current_geometry().toStdString());
}

void LayoutFiles::_apply_settings_dict(const nlohmann::json& doc, const QString& name) {
    // Every key is coerced before anything changes, so no value can stop the document half way.
    const LayoutSettings s = read_layout_settings(doc);
    const FigureSettings settings = figure_settings_of(s);
    // The fields show the document's values; what was typed into them is gone.
    toolbar_->show_settings(settings);

    // The geometry file, which follows the window, wins over the document's geometry.
    const std::optional<std::string> saved = saved_geometry(
        velkaro::_read_window_geometry_file(native_file_name(config_.window_geom_file)), s.window_geometry);

    const QPointer<LayoutFiles> self(this);
    grid_->apply_layout_settings(settings, /*resize_window=*/!saved.has_value(), name);
    if (!self) return;
    toolbar_->_update_scale_bar_panel_options();
    grid_->_sync_checkbox_glyphs_and_panels();
    if (saved) persistence_->_restore_window_geometry(QString::fromStdString(*saved));
    after_idle(grid_, [grid = grid_] { grid->_sync_panel_labels_from_var(); });
}

void LayoutFiles::_save_settings_to_file(const QString& path) {
    save_settings_file(native_file_name(path), _get_settings_dict());
}

bool LayoutFiles::_load_settings_from_file(const QString& path, std::string* reason) {
    try {
        const std::optional<Value> doc = load_settings_file(native_file_name(path), reason);
        if (!doc) return false;
        _apply_settings_dict(*doc);
        return true;
    } catch (const std::exception& e) {
        std::cerr << "velkaro: applying the layout " << path.toStdString() << " failed: " << e.what() << '\n';
        if (reason != nullptr) *reason = e.what();
        return false;
    }
}

void LayoutFiles::_save_layout_to_file() {
    const QPointer<LayoutFiles> self(this);
    const auto path =
        dialogs_->save_file(window_, kSaveLayoutTitle, layout_filters(), QString(), QString(), QStringLiteral(".json"));
    if (!self || !path || path->isEmpty()) return;
    try {
        _save_settings_to_file(*path);
    } catch (const std::exception& e) {
        // The user asked for this file: a save that did not happen must not look like one.
        std::cerr << "velkaro: could not save the layout to " << path->toStdString() << ": " << e.what() << '\n';
        dialogs_->error(window_, kSaveLayoutTitle,
                        QStringLiteral("Could not save layout to that file.\n\n%1")
                            .arg(file_problem_text(*path, e.what())));
    }
}

void LayoutFiles::_load_layout_from_file() {
    const QPointer<LayoutFiles> self(this);
    const auto path = dialogs_->open_file(window_, kLoadLayoutTitle, layout_filters());
    if (!self || !path || path->isEmpty()) return;
    // A field being edited counts first, as its own step.
    toolbar_->commit_edits();
    const int held = reference_count(model_->figure());
    std::string reason;
    if (!_load_settings_from_file(*path, &reason)) {
        if (self) dialogs_->error(window_, kLoadLayoutTitle, kLoadLayoutError + QStringLiteral("\n\n") + file_problem_text(*path, reason));
        return;
    }
    if (!self) return;
    // Emptied panels are easy to miss; Undo brings them back.
    const QString removed = grid_rebuilt_message(held - reference_count(model_->figure()));
    if (!removed.isEmpty()) show_status_message(window_, removed);
}

}  // namespace velkaro
