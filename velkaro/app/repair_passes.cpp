// The two passes that keep every toolbar field valid and showing its value: the push pass
// writes each normalised value into its stored value and its widget, so the two agree even
// where the toolkit's link did not repaint; the defaults pass first refills blanks and checks
// colours and corners.
#include <QLineEdit>

#include "velkaro/app/toolbar_values.h"
#include "velkaro/app/velkaro_app.h"
#include "velkaro/figure/annotation.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/settings/coerce.h"
#include "velkaro/settings/settings_document.h"

namespace velkaro {

namespace {

QString qstr(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString corner_or(const StoredValue* var, std::string_view default_label) {
    return QString::fromStdString(
        _corner_from_settings(value_of(var->text()), std::string(default_label)));
}

}  // namespace

void VelkaroApp::_push_toolbar_widgets_from_vars() {
    // Cols and Rows: the texts are normalised; the grid keeps its size until the next layout.
    const QString cols = QString::number(
        _parse_layout_dim(value_of(_read_entry_or_var(_cols_entry, cols_var)), kDefaultCols));
    const QString rows = QString::number(
        _parse_layout_dim(value_of(_read_entry_or_var(_rows_entry, rows_var)), kDefaultRows));
    cols_var->set_text(cols);
    rows_var->set_text(rows);
    _poke_entry_text(_cols_entry, cols);
    _poke_entry_text(_rows_entry, rows);

    const QString width = nonempty_qstr(
        _read_entry_or_var(_boundary_width_entry, boundary_width_var), qstr(kDefaultBoundaryWidth));
    boundary_width_var->set_text(width);
    _poke_entry_text(_boundary_width_entry, width);

    const QString length =
        nonempty_qstr(_read_entry_or_var(_scale_bar_length_entry, scale_bar_length_var),
                      qstr(kDefaultScaleBarLength));
    const QString height =
        nonempty_qstr(_read_entry_or_var(_scale_bar_height_entry, scale_bar_height_var),
                      qstr(kDefaultScaleBarHeight));
    const QString label =
        nonempty_qstr(_read_entry_or_var(_scale_bar_label_entry, scale_bar_label_var),
                      qstr(kDefaultScaleBarLabel));
    scale_bar_length_var->set_text(length);
    scale_bar_height_var->set_text(height);
    scale_bar_label_var->set_text(label);
    _poke_entry_text(_scale_bar_length_entry, length);
    _poke_entry_text(_scale_bar_height_entry, height);
    _poke_entry_text(_scale_bar_label_entry, label);

    // Each corner gets its own default before the list is re-driven; the list alone would
    // fall back to its first item.
    const QStringList corners = corner_labels();
    label_corner_var->set_text(corner_or(label_corner_var, kDefaultLabelCorner));
    _sync_readonly_combo(_label_corner_combo, corners, label_corner_var);
    scale_bar_corner_var->set_text(corner_or(scale_bar_corner_var, kDefaultScaleBarCorner));
    _sync_readonly_combo(_scale_bar_corner_combo, corners, scale_bar_corner_var);

    if (!panels.empty()) {
        QStringList letters;
        for (std::size_t i = 0; i < panels.size(); ++i) {
            letters << QString::fromStdString(_panel_label(static_cast<int>(i)));
        }
        QString v = nonempty_qstr(scale_bar_panel_var->text(), letters.front());
        if (!letters.contains(v)) v = letters.front();
        scale_bar_panel_var->set_text(v);
        _sync_readonly_combo(scale_bar_panel_combo, letters, scale_bar_panel_var);
    }

    export_format_var->set_text(
        QString::fromStdString(_export_format_normalized(value_of(export_format_var->text()))));
    _sync_readonly_combo(_export_format_combo, export_format_items(), export_format_var);

    _sync_checkbox_glyphs_and_panels();
}

void VelkaroApp::_ensure_toolbar_defaults_visible() {
    const auto [cols, rows] = _get_layout_dims();
    cols_var->set_text(QString::number(cols));
    rows_var->set_text(QString::number(rows));

    if (_read_entry_or_var(_boundary_width_entry, boundary_width_var).trimmed().isEmpty()) {
        boundary_width_var->set_text(qstr(kDefaultBoundaryWidth));
    }

    const QString boundary = QString::fromStdString(
        _color_hex(value_of(boundary_color_var->text()), std::string(kDefaultBoundaryColor)));
    boundary_color = boundary;
    boundary_color_var->set_text(boundary);
    paint_swatch(boundary_swatch, boundary, qstr(kDefaultBoundaryColor));

    const QString background = QString::fromStdString(
        _color_hex(value_of(background_color_var->text()), std::string(kDefaultBackgroundColor)));
    background_color_var->set_text(background);
    paint_swatch(background_swatch, background, qstr(kDefaultBackgroundColor));

    if (_read_entry_or_var(_scale_bar_length_entry, scale_bar_length_var).trimmed().isEmpty()) {
        scale_bar_length_var->set_text(qstr(kDefaultScaleBarLength));
    }
    if (_read_entry_or_var(_scale_bar_height_entry, scale_bar_height_var).trimmed().isEmpty()) {
        scale_bar_height_var->set_text(qstr(kDefaultScaleBarHeight));
    }
    if (_read_entry_or_var(_scale_bar_label_entry, scale_bar_label_var).trimmed().isEmpty()) {
        scale_bar_label_var->set_text(qstr(kDefaultScaleBarLabel));
    }

    // Exactly one of the labels, untrimmed.
    const QStringList corners = corner_labels();
    if (!corners.contains(label_corner_var->text())) {
        label_corner_var->set_text(qstr(kDefaultLabelCorner));
    }
    if (!corners.contains(scale_bar_corner_var->text())) {
        scale_bar_corner_var->set_text(qstr(kDefaultScaleBarCorner));
    }

    _update_scale_bar_panel_options();
    _push_toolbar_widgets_from_vars();
}

}  // namespace velkaro
