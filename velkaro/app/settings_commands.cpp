// Settings documents in the window: collecting the fields into a document, applying a document
// to the running program, the "Save layout…" and "Load layout…" commands, and the automatic
// save at close and load at start.
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include "velkaro/app/qt_text.h"
#include "velkaro/app/idle.h"
#include "velkaro/app/toolbar_values.h"
#include "velkaro/app/velkaro_app.h"
#include "velkaro/image/atomic_file.h"
#include "velkaro/settings/geometry.h"
#include "velkaro/settings/settings_document.h"

namespace velkaro {

namespace {

const QString kLoadLayoutTitle = QStringLiteral("Load layout");
const QString kSaveLayoutTitle = QStringLiteral("Save layout");
const QString kLoadLayoutError = QStringLiteral("Could not read layout from that file.");

FileFilters layout_filters() {
    return {{QStringLiteral("JSON"), QStringLiteral("*.json")},
            {QStringLiteral("All files"), QStringLiteral("*.*")}};
}

QString qstr(const std::string& s) { return QString::fromStdString(s); }

QString qstr(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

LayoutSettings VelkaroApp::_get_settings_dict() {
    flush_idle();
    LayoutFieldValues f;
    f.window_geometry =
        (_geometry_user_placed && !_geometry_user_placed->isEmpty() ? *_geometry_user_placed
                                                                    : current_geometry_string(this))
            .toStdString();
    f.cols = value_of(_read_entry_or_var(_cols_entry, cols_var));
    f.rows = value_of(_read_entry_or_var(_rows_entry, rows_var));
    f.boundary_color = boundary_color.toStdString();
    f.boundary_width = value_of(_read_entry_or_var(_boundary_width_entry, boundary_width_var));
    f.background_color = value_of(background_color_var->text());
    f.labels_visible = panel_labels_shown();
    f.label_color = label_color.toStdString();
    f.label_corner = value_of(label_corner_var->text());
    f.scale_bar_enabled = panel_scale_bar_shown();
    f.scale_bar_panel = value_of(scale_bar_panel_var->text());
    // A calibrated length is shown, not typed: the document keeps the typed one.
    const bool calibrated = _scale_bar_length_entry && _scale_bar_length_entry->isReadOnly();
    f.scale_bar_length = value_of(calibrated ? scale_bar_length_var->text()
                                             : _read_entry_or_var(_scale_bar_length_entry,
                                                                  scale_bar_length_var));
    f.scale_bar_height =
        value_of(_read_entry_or_var(_scale_bar_height_entry, scale_bar_height_var));
    f.scale_bar_label = value_of(_read_entry_or_var(_scale_bar_label_entry, scale_bar_label_var));
    f.scale_bar_corner = value_of(scale_bar_corner_var->text());
    f.export_format = value_of(export_format_var->text());
    f.export_dpi = value_of(_read_entry_or_var(_export_dpi_entry, export_dpi_var));
    f.print = print_settings;
    return layout_settings_from_fields(f);
}

void VelkaroApp::_apply_settings_dict(const nlohmann::json& doc) {
    // Every key is coerced before anything changes, so no value can stop the document half way.
    const LayoutSettings s = read_layout_settings(doc);

    // Stored values and application fields; the widgets follow through their links and the
    // push pass at the end of the layout writes every field in full.
    cols_var->set_text(QString::number(s.cols));
    rows_var->set_text(QString::number(s.rows));
    boundary_color = qstr(s.boundary_color);
    boundary_color_var->set_text(boundary_color);
    paint_swatch(boundary_swatch, boundary_color, qstr(kDefaultBoundaryColor));
    boundary_width_var->set_text(qstr(s.boundary_width));
    background_color_var->set_text(qstr(s.background_color));
    paint_swatch(background_swatch, background_color_var->text(), qstr(kDefaultBackgroundColor));
    labels_visible_var->set_int(s.labels_visible ? 1 : 0);
    label_color = qstr(s.label_color);
    paint_swatch(label_swatch, label_color, qstr(kDefaultLabelColor));
    label_corner_var->set_text(qstr(s.label_corner));
    // Only the stored value: the check button's command would replace the length.
    scale_bar_var->set_int(s.scale_bar_enabled ? 1 : 0);
    scale_bar_length_var->set_text(qstr(s.scale_bar_length));
    scale_bar_height_var->set_text(qstr(s.scale_bar_height));
    scale_bar_label_var->set_text(qstr(s.scale_bar_label));
    scale_bar_corner_var->set_text(qstr(s.scale_bar_corner));
    export_format_var->set_text(qstr(s.export_format));
    export_dpi_var->set_text(QString::number(s.export_dpi));
    print_settings = s.print;

    // The geometry file, which follows the window, wins over the document's geometry.
    const std::optional<std::string> saved =
        saved_geometry(velkaro::_read_window_geometry_file(native_file_name(config_.window_geom_file)),
                       s.window_geometry);

    const QPointer<VelkaroApp> self(this);
    _apply_layout(/*resize_window=*/!saved.has_value());
    if (!self) return;

    // Tested against the letters of the new grid, so set only now.
    scale_bar_panel_var->set_text(qstr(s.scale_bar_panel));
    _update_scale_bar_panel_options();
    _sync_checkbox_glyphs_and_panels();
    if (saved) _restore_window_geometry(qstr(*saved));
    after_idle(this, [this] { _sync_panel_labels_from_var(); });
}

void VelkaroApp::_save_settings_to_file(const QString& path) {
    save_settings_file(native_file_name(path), _get_settings_dict());
}

bool VelkaroApp::_load_settings_from_file(const QString& path) {
    try {
        const std::optional<Value> doc = load_settings_file(native_file_name(path));
        if (!doc) return false;
        _apply_settings_dict(*doc);
        return true;
    } catch (const std::exception& e) {
        std::cerr << "velkaro: applying the layout " << path.toStdString()
                  << " failed: " << e.what() << '\n';
        return false;
    }
}

void VelkaroApp::_save_layout_to_file() {
    const QPointer<VelkaroApp> self(this);
    const auto path = dialogs_->save_file(this, kSaveLayoutTitle, layout_filters(), QString(),
                                          QString(), QStringLiteral(".json"));
    if (!self || !path || path->isEmpty()) return;
    try {
        _save_settings_to_file(*path);
    } catch (const std::exception& e) {
        // The user asked for this file: a save that did not happen must not look like one.
        std::cerr << "velkaro: could not save the layout to " << path->toStdString() << ": "
                  << e.what() << '\n';
        dialogs_->error(this, kSaveLayoutTitle,
                        QStringLiteral("Could not save layout to that file.\n\n%1")
                            .arg(QString::fromUtf8(e.what())));
    }
}

void VelkaroApp::_load_layout_from_file() {
    const QPointer<VelkaroApp> self(this);
    const auto path = dialogs_->open_file(this, kLoadLayoutTitle, layout_filters());
    if (!self || !path || path->isEmpty()) return;
    if (!_load_settings_from_file(*path) && self) {
        dialogs_->error(this, kLoadLayoutTitle, kLoadLayoutError);
    }
}

void VelkaroApp::_save_last_settings() {
    flush_idle();
    const QString geom = _geometry_user_placed && !_geometry_user_placed->isEmpty()
                             ? *_geometry_user_placed
                             : current_geometry_string(this);
    _write_window_geometry_file(geom);
    try {
        _save_settings_to_file(config_.config_file);
    } catch (const std::exception&) {
        // An unwritable settings folder only means the next start opens with the defaults.
    }
}

void VelkaroApp::_load_last_settings() {
    if (QFileInfo::exists(config_.config_file)) _load_settings_from_file(config_.config_file);
}

}  // namespace velkaro
