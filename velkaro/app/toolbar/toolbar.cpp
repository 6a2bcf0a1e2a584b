#include "velkaro/app/toolbar/toolbar.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/toolbar/toolbar_layout.h"
#include "velkaro/app/common/qt_image.h"
#include "velkaro/app/common/qt_text.h"
#include "velkaro/app/window/startup.h"
#include "velkaro/app/window/status_messages.h"
#include "velkaro/app/toolbar/toolbar_values.h"
#include "velkaro/figure/annotation.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/figure/print_density.h"
#include "velkaro/figure/scale_bar_calibration.h"
#include "velkaro/image/text.h"
#include "velkaro/figure/scale_bar_geometry.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/resample.h"
#include "velkaro/files/coerce.h"

namespace velkaro {

namespace {

QString qstr(const std::string& s) { return QString::fromStdString(s); }
QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QStringList panel_letters(std::size_t n) {
    QStringList letters;
    for (std::size_t i = 0; i < n; ++i) letters << letter_of_panel(i);
    return letters;
}

QString corner_text(Corner c) { return qstr(corner_label(c)); }

// The scale bar's Corner box while the bar has a dragged position.
const QString kDraggedText = QStringLiteral("Dragged");

Corner corner_of_combo(const QComboBox* combo, Corner fallback) {
    return combo ? corner_of_label(combo->currentText().toStdString()).value_or(fallback) : fallback;
}

}  // namespace

Toolbar::Toolbar(QWidget* parent, FigureModel* model, std::shared_ptr<Dialogs> dialogs)
    : QFrame(parent), model_(model), dialogs_(std::move(dialogs)) {
    cols_var_ = new StoredValue(QString::number(model_->figure().settings.cols), this);
    rows_var_ = new StoredValue(QString::number(model_->figure().settings.rows), this);
    build();
    connect(model_, &FigureModel::changed, this, &Toolbar::on_figure_changed);
    // The fields read their text first: a text put there without typing counts too.
    for (QLineEdit* entry : {cols_entry_.data(), rows_entry_.data()}) {
        connect(entry, &QLineEdit::textChanged, this, [this] {
            show_pending_grid();
            if (print_size_) print_size_->update_size_text();
        });
    }
    for (StoredValue* var : {cols_var_, rows_var_}) connect(var, &StoredValue::written, this, &Toolbar::show_pending_grid);
    show_settings(model_->figure().settings);
    show_pending_grid();
}

Toolbar::~Toolbar() = default;

void Toolbar::build() {
    ToolbarControls& controls = *this;
    layout_ = std::make_unique<ToolbarLayout>(this, controls, model_, [this] { return typed_grid(); });
    connect_print_size();
    link_entry(cols_entry_, cols_var_);
    link_entry(rows_entry_, rows_var_);
    connect(update_btn_, &QPushButton::clicked, this, [this] { Q_EMIT apply_layout_requested(); });
    connect(cols_entry_, &QLineEdit::returnPressed, this, [this] { Q_EMIT apply_layout_requested(); });
    connect(rows_entry_, &QLineEdit::returnPressed, this, [this] { Q_EMIT apply_layout_requested(); });
    connect(boundary_swatch_, &ColorSwatch::clicked, this, [this] { _pick_boundary_color(); });
    connect(background_swatch_, &ColorSwatch::clicked, this, [this] { _pick_background_color(); });
    connect(save_layout_btn_, &QPushButton::clicked, this, [this] { Q_EMIT save_layout_requested(); });
    connect(load_layout_btn_, &QPushButton::clicked, this, [this] { Q_EMIT load_layout_requested(); });
    connect(export_btn_, &QPushButton::clicked, this, [this] { Q_EMIT export_requested(); });
    connect(preview_btn_, &QPushButton::clicked, this, [this] { Q_EMIT preview_requested(); });
    // The toggle is ours: one click or one space key, one toggle.
    labels_show_cb_->installEventFilter(this);
    connect(label_corner_combo_, &QComboBox::activated, this, [this] { _on_label_corner_change(); });
    connect(label_swatch_, &ColorSwatch::clicked, this, [this] { _pick_label_color(); });
    connect(scale_bar_show_cb_, &QCheckBox::clicked, this, [this] { _on_scale_bar_toggle(); });
    connect(scale_bar_panel_combo_, &QComboBox::activated, this, [this] { _on_scale_bar_panel_change(); });
    connect(scale_bar_corner_combo_, &QComboBox::activated, this, [this] { _on_scale_bar_corner_change(); });
    connect(scale_bar_swatch_, &ColorSwatch::clicked, this, [this] { _pick_scale_bar_color(); });
    connect(letter_style_combo_, &QComboBox::activated, this, [this] { _on_letter_style_change(); });
    connect(bold_letters_cb_, &QCheckBox::clicked, this, [this] { _on_bold_letters_toggle(); });
    connect(font_combo_, &QComboBox::activated, this, [this] { _on_font_change(); });
    // Typing into L while the calibration sets it is answered in the status bar.
    scale_bar_length_entry_->installEventFilter(this);
    for (QLineEdit* e : {boundary_width_entry_.data(), scale_bar_length_entry_.data(),
                         scale_bar_height_entry_.data(), scale_bar_label_entry_.data(),
                         export_dpi_entry_.data(), letter_size_entry_.data(), label_size_entry_.data()}) {
        connect(e, &QLineEdit::textEdited, this, [this, e] { typed(e); });
        connect(e, &QLineEdit::editingFinished, this, [this, e] { field_done(e); });
    }
    connect(cells_, &CellLayoutControl::cells_entered, this, [this](const CellLayout& cells) {
        FigureSettings s = edited_settings();
        s.cells = cells;
        model_->change_settings(std::move(s));
        model_->end_merge();
    });
    connect(cells_, &CellLayoutControl::refused, this, [this](const QString& text) { show_status_message(this, text); });
    connect(export_format_combo_, &QComboBox::activated, this, [this] {
        FigureSettings s = edited_settings();
        s.export_format = _export_format_normalized(Value(export_format_combo_->currentText().toStdString()));
        model_->change_settings(std::move(s));
    });
    set_tooltips();
}

void Toolbar::set_tooltips() {
    const auto tip = [](QWidget* w, const QString& text) {
        if (w) w->setToolTip(text);
    };
    tip(cols_entry_, QStringLiteral("Panel columns of the grid, a whole number from 1 to 12. "
                                    "Update (or Return) builds the grid."));
    tip(rows_entry_, QStringLiteral("Panel rows of the grid, a whole number from 1 to 12. "
                                    "Update (or Return) builds the grid."));
    tip(update_btn_, update_tooltip());
    tip(boundary_swatch_, QStringLiteral("Colour of the lines around and between the panels. "
                                         "Click, or press Space, to choose it."));
    tip(boundary_width_entry_, QStringLiteral("Width of the boundary lines: px of the exported figure "
                                              "(a whole number from 1 to 100), or pt at a print width."));
    tip(background_swatch_, QStringLiteral("Colour of the blank space around pictures that do not "
                                           "fill their panel. Click, or press Space, to choose it."));
    tip(export_format_combo_, QStringLiteral("File type of the exported figure: PNG, JPEG, TIFF, PDF or SVG."));
    tip(export_dpi_entry_, QStringLiteral("Print resolution recorded in the exported file, in DPI "
                                          "(dots per inch), a whole number from 1 to 10000. The "
                                          "pixels stay the same."));
    tip(save_layout_btn_, QStringLiteral("Save the grid and every setting, without the images, as "
                                         "a JSON layout file."));
    tip(load_layout_btn_, QStringLiteral("Apply a saved JSON layout: its grid and settings. Every "
                                         "panel starts empty; Undo (Ctrl+Z) brings the images back."));
    tip(preview_btn_, QStringLiteral("Show the whole figure as it will be exported."));
    tip(export_btn_, QStringLiteral("Write the figure as one PNG, JPEG, TIFF, PDF or SVG file."));
    tip(labels_show_cb_, QStringLiteral("Show each panel's letter (A, B, C\u2026) in its corner."));
    tip(label_corner_combo_, QStringLiteral("Corner of every panel that holds its letter."));
    tip(label_swatch_, QStringLiteral("Colour of the panel letters, and of the scale bar and the panels' texts "
                                      "unless they have their own. Click, or press Space, to choose it."));
    tip(letter_style_combo_, QStringLiteral("How the letters are written: A, a, (a) or A., as the journal asks."));
    tip(bold_letters_cb_, QStringLiteral("Set the panel letters in bold."));
    tip(font_combo_, QStringLiteral("Family of every text of the figure: DejaVu Sans, or Liberation Sans, which "
                                    "has the widths of Arial and Helvetica."));
    tip(scale_bar_show_cb_, QStringLiteral("Draw the scale bar on the chosen panel, or on every one chosen."));
    tip(scale_bar_panel_combo_, QStringLiteral("Panel that carries the scale bar; All: every panel with a pixel size, "
                                               "each bar as long as its own calibration says; Several\u2026: the "
                                               "panels ticked in a list."));
    tip(scale_bar_swatch_, QStringLiteral("Colour of the scale bars and their labels (the letters' colour until one "
                                          "is chosen). Click, or press Space, to choose it."));
    tip(scale_bar_length_entry_, length_tooltip());
    tip(scale_bar_height_entry_, QStringLiteral("Thickness of the scale bar: px of the exported "
                                                "figure (a whole number of at least 2), or pt at a "
                                                "print width."));
    tip(scale_bar_label_entry_, QStringLiteral("Text under the scale bar, such as 10 \u00b5m; may be "
                                               "empty. With a unit (nm, \u00b5m, mm) and a panel pixel "
                                               "size, the bar's length follows from it."));
    tip(scale_bar_corner_combo_, QStringLiteral("Corner of the chosen panel that holds the scale bar. "
                                                "Dragging the bar on the panel places it freely "
                                                "(\u201cDragged\u201d); picking a corner puts it back."));
    // A caption explains its field as the field does.
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label->buddy() != nullptr && label->toolTip().isEmpty()) label->setToolTip(label->buddy()->toolTip());
    }
}

QString Toolbar::length_tooltip() {
    return QStringLiteral("Length of the scale bar in px of the exported figure, a whole number. "
                          "When the panel has a pixel size (right-click, Pixel size\u2026) and the "
                          "label a unit, the length follows from them.");
}

// ------------------------------------------------------------------------------ field rules

std::pair<int, int> Toolbar::_get_layout_dims() const {
    const QString c = _read_entry_or_var(cols_entry_, cols_var_);
    const QString r = _read_entry_or_var(rows_entry_, rows_var_);
    return {_parse_layout_dim(value_of(c), kDefaultCols), _parse_layout_dim(value_of(r), kDefaultRows)};
}

GridSize Toolbar::typed_grid() const {
    const auto [cols, rows] = _get_layout_dims();
    return {cols, rows};
}

FigureSettings Toolbar::edited_settings() const {
    FigureSettings s = model_->figure().settings;
    const auto read = [](QLineEdit* entry, const std::string& stored) {
        return _read_entry_or_var(entry, qstr(stored)).toStdString();
    };
    // At a print width W and H edit points; the pixel settings stay as they are.
    if (s.print.natural()) {
        s.boundary_width = boundary_width_setting(read(boundary_width_entry_, s.boundary_width.text));
        s.scale_bar_height = scale_bar_height_setting(read(scale_bar_height_entry_, s.scale_bar_height.text));
    } else {
        read_point_fields(s);
    }
    // A calibrated length is shown, not typed: the figure keeps the typed one.
    if (scale_bar_length_entry_ && !scale_bar_length_entry_->isReadOnly()) {
        s.scale_bar_length = scale_bar_length_setting(read(scale_bar_length_entry_, s.scale_bar_length.text));
    }
    // The label takes effect when the field is left. What the user typed counts as typed, also
    // when it is empty; a text put there otherwise falls back by the read rule when blank.
    if (scale_bar_label_entry_) {
        s.scale_bar_label = scale_bar_label_entry_->isModified()
                                ? scale_bar_label_entry_->text().toStdString()
                                : read(scale_bar_label_entry_, s.scale_bar_label);
    }
    s.export_dpi = export_dpi_setting(read(export_dpi_entry_, s.export_dpi.text));
    if (print_size_) {
        const std::optional<double> width = s.print.width_mm;
        s.print.width_mm = print_size_->edited_width(width);
        if (s.print.width_mm != width) s.print.journal.clear();
    }
    if (cells_) s.cells = cells_->edited_cells();
    return s;
}

void Toolbar::commit_edits() {
    const FigureSettings s = edited_settings();
    if (!(s == model_->figure().settings)) model_->change_settings(s);
    model_->end_merge();
    if (scale_bar_label_entry_) {
        shown_[scale_bar_label_entry_] = scale_bar_label_entry_->text();
        scale_bar_label_entry_->setModified(false);
    }
}

bool Toolbar::grid_pending() const { return typed_grid() != grid_of(model_->figure()); }

void Toolbar::commit_typed_grid() {
    if (!grid_pending()) return;
    const Figure& f = model_->figure();
    const int held = reference_count(f);
    Figure laid = figure_in_grid(f, typed_grid());
    const QString name = QString::fromStdString(describe_settings_change(f.settings, laid.settings));
    model_->change_figure(std::move(laid), name);
    // Panels beyond the typed grid are not in the export either; Undo brings them back.
    const QString removed = grid_rebuilt_message(held - reference_count(model_->figure()));
    if (!removed.isEmpty()) show_status_message(this, removed);
}

void Toolbar::show_pending_grid() {
    if (!update_btn_) return;
    const bool pending = grid_pending();
    QFont font = update_btn_->font();
    if (font.bold() != pending) {
        font.setBold(pending);
        update_btn_->setFont(font);
    }
    update_btn_->setStyleSheet(pending ? QStringLiteral("QPushButton { color: #b35900; }") : QString());
    const GridSize typed = typed_grid();
    update_btn_->setToolTip(
        pending ? QStringLiteral("The panels are %1 \u00d7 %2; Cols and Rows hold %3 \u00d7 %4, which the export, "
                                 "Preview\u2026 and Save figure use. Update builds that grid with empty panels.")
                      .arg(model_->figure().settings.cols)
                      .arg(model_->figure().settings.rows)
                      .arg(typed.cols)
                      .arg(typed.rows)
                : update_tooltip());
}

QString Toolbar::update_tooltip() {
    return QStringLiteral("Build a new grid of Cols \u00d7 Rows panels. Every panel starts "
                          "empty; Undo (Ctrl+Z) brings the images back.");
}

void Toolbar::typed(QLineEdit* entry) {
    if (entry == scale_bar_label_entry_ || entry->isReadOnly()) return;
    if (entry == scale_bar_length_entry_) length_typed_ = true;
    FigureSettings s = model_->figure().settings;
    const std::string text = entry->text().toStdString();
    FigureModel::Merge merge = FigureModel::Merge::None;
    if (typed_points(entry, s, merge)) {
        model_->change_settings(std::move(s), merge);
        return;
    }
    if (entry == boundary_width_entry_) {
        s.boundary_width = boundary_width_setting(text);
        merge = FigureModel::Merge::BoundaryWidth;
    } else if (entry == scale_bar_length_entry_) {
        s.scale_bar_length = scale_bar_length_setting(text);
        merge = FigureModel::Merge::ScaleBarLength;
    } else if (entry == scale_bar_height_entry_) {
        s.scale_bar_height = scale_bar_height_setting(text);
        merge = FigureModel::Merge::ScaleBarHeight;
    } else if (entry == export_dpi_entry_) {
        s.export_dpi = export_dpi_setting(text);
        merge = FigureModel::Merge::ExportDpi;
    }
    shown_[entry] = entry->text();
    model_->change_settings(std::move(s), merge);
}

void Toolbar::field_done(QLineEdit* entry) {
    commit_edits();
    show_points_entered(entry);
    report_correction(entry);
    if (entry == scale_bar_label_entry_) {
        // A label that names no length leaves a measured panel's bar unmeasured: said once here,
        // and beside L for as long as it lasts.
        if (const auto panel = unmeasured_scale_bar()) {
            show_status_message(this, qstr(unmeasured_scale_bar_message(_panel_label(*panel),
                                                                        model_->figure().settings.scale_bar_label)));
        }
    }
}

std::optional<int> Toolbar::unmeasured_scale_bar() const {
    const Figure& f = model_->figure();
    if (!f.settings.scale_bar_enabled) return std::nullopt;
    return unmeasured_scale_bar_panel(figure_plan_of(f, typed_grid(), [](int, std::string_view) { return TextBox{}; }));
}

QString Toolbar::calibrated_length_text() const {
    const Figure& f = model_->figure();
    const int chosen = f.settings.scale_bar_panel;
    const QString letter = letter_of_panel(static_cast<std::size_t>(chosen));
    const QString length = scale_bar_length_entry_ ? scale_bar_length_entry_->text() : QString();
    return QStringLiteral("L is set by the calibration: panel %1 has a pixel size, so the bar is as long as "
                          "its label says, %2 (%3 px).")
        .arg(letter, qstr(f.settings.scale_bar_label).trimmed(), length);
}

void Toolbar::report_correction(QLineEdit* entry) {
    if (entry == nullptr || entry->isReadOnly()) return;
    const FigureSettings& s = model_->figure().settings;
    // At a print width W and H take pt, which their own rules show on leaving the field.
    if (!s.print.natural() && (entry == boundary_width_entry_ || entry == scale_bar_height_entry_)) return;
    constexpr long long kAny = std::numeric_limits<long long>::max();
    std::optional<QString> message;
    if (entry == boundary_width_entry_) {
        message = field_correction_message(QStringLiteral("W"), entry->text(), s.boundary_width.value,
                                           kMinLineWidth, kMaxLineWidth);
    } else if (entry == scale_bar_length_entry_) {
        message = field_correction_message(QStringLiteral("L"), entry->text(), s.scale_bar_length.value, -kAny, kAny);
    } else if (entry == scale_bar_height_entry_) {
        message = field_correction_message(QStringLiteral("H"), entry->text(), s.scale_bar_height.value,
                                           kMinScaleBarHeight, kAny);
    } else if (entry == export_dpi_entry_) {
        message = field_correction_message(QStringLiteral("DPI"), entry->text(), s.export_dpi.value,
                                           kMinExportDpi, kMaxExportDpi);
    }
    if (message) show_status_message(this, *message);
}

QStringList Toolbar::layout_corrections() const {
    const auto [cols, rows] = _get_layout_dims();
    QStringList messages;
    const auto check = [&](const QString& caption, QLineEdit* entry, const StoredValue* var, int used) {
        if (auto m = field_correction_message(caption, _read_entry_or_var(entry, var), used, kMinGridSide, kMaxGridSide)) {
            messages << *m;
        }
    };
    check(QStringLiteral("Cols"), cols_entry_, cols_var_, cols);
    check(QStringLiteral("Rows"), rows_entry_, rows_var_, rows);
    return messages;
}

void Toolbar::show_entry(QLineEdit* entry, const QString& text) {
    if (entry == nullptr) return;
    const auto it = shown_.find(entry);
    if (it != shown_.end() && it->second == text) return;
    shown_[entry] = text;
    _poke_entry_text(entry, text);
    entry->setModified(false);
}

void Toolbar::show_settings(const FigureSettings& s) {
    shown_.clear();
    show_size_fields(s);
    show_entry(scale_bar_label_entry_, qstr(s.scale_bar_label));
    show_entry(export_dpi_entry_, qstr(s.export_dpi.text));
    if (scale_bar_length_entry_ && !scale_bar_length_entry_->isReadOnly()) {
        show_entry(scale_bar_length_entry_, qstr(s.scale_bar_length.text));
    }
    paint_swatch(boundary_swatch_, qstr(s.boundary_color.text), qstr(kDefaultBoundaryColor));
    paint_swatch(background_swatch_, qstr(s.background_color.text), qstr(kDefaultBackgroundColor));
    paint_swatch(label_swatch_, qstr(s.label_color.text), qstr(kDefaultLabelColor));
    show_lettering(s);
    if (labels_show_cb_) {
        const QSignalBlocker block(labels_show_cb_);
        labels_show_cb_->setChecked(s.labels_visible);
    }
    if (scale_bar_show_cb_) {
        const QSignalBlocker block(scale_bar_show_cb_);
        scale_bar_show_cb_->setChecked(s.scale_bar_enabled);
    }
    _sync_readonly_combo(label_corner_combo_, corner_labels(), corner_text(s.label_corner));
    show_scale_bar_corner();
    _sync_readonly_combo(export_format_combo_, export_format_items(), qstr(s.export_format));
    _update_scale_bar_panel_options();
    show_calibrated_length();
}

void Toolbar::on_figure_changed(const FigureChange& change) {
    if (change.scale_bar_position) show_scale_bar_corner();
    if (!change.settings && !change.grid && change.panels.empty()) return;
    const FigureSettings& s = model_->figure().settings;
    if (change.grid) {
        // The grid as built; typed values the layout did not take are gone.
        cols_var_->set_text(QString::number(s.cols));
        rows_var_->set_text(QString::number(s.rows));
    }
    show_size_fields(s);
    show_entry(scale_bar_label_entry_, qstr(s.scale_bar_label));
    show_entry(export_dpi_entry_, qstr(s.export_dpi.text));
    paint_swatch(boundary_swatch_, qstr(s.boundary_color.text), qstr(kDefaultBoundaryColor));
    paint_swatch(background_swatch_, qstr(s.background_color.text), qstr(kDefaultBackgroundColor));
    paint_swatch(label_swatch_, qstr(s.label_color.text), qstr(kDefaultLabelColor));
    show_lettering(s);
    if (labels_show_cb_ && labels_show_cb_->isChecked() != s.labels_visible) {
        const QSignalBlocker block(labels_show_cb_);
        labels_show_cb_->setChecked(s.labels_visible);
    }
    if (scale_bar_show_cb_ && scale_bar_show_cb_->isChecked() != s.scale_bar_enabled) {
        const QSignalBlocker block(scale_bar_show_cb_);
        scale_bar_show_cb_->setChecked(s.scale_bar_enabled);
    }
    if (label_corner_combo_ && label_corner_combo_->currentText() != corner_text(s.label_corner))
        _sync_readonly_combo(label_corner_combo_, corner_labels(), corner_text(s.label_corner));
    show_scale_bar_corner();
    if (export_format_combo_ && export_format_combo_->currentText() != qstr(s.export_format))
        _sync_readonly_combo(export_format_combo_, export_format_items(), qstr(s.export_format));
    _update_scale_bar_panel_options();
    show_calibrated_length();
    show_pending_grid();
}

void Toolbar::show_scale_bar_guess() {
    QLabel* note = scale_bar_guess_label_;
    if (note == nullptr) return;
    std::vector<UncalibratedPanel> named;
    const Figure& f = model_->figure();
    if (f.settings.scale_bar_enabled) {
        // Whether a bar is calibrated does not depend on text sizes.
        named = uncalibrated_panels(figure_plan_of(f, typed_grid(), [](int, std::string_view) { return TextBox{}; }));
    }
    if (named.empty()) {
        if (const auto unmeasured = unmeasured_scale_bar()) {
            note->setContentsMargins(4, 0, 0, 0);
            note->setText(QStringLiteral("\u26a0 label is no length"));
            note->setToolTip(qstr(unmeasured_scale_bar_message(_panel_label(*unmeasured), f.settings.scale_bar_label)) +
                             QStringLiteral(" Write the length with its unit, such as 10 \u00b5m, 0.5 mm or 500 nm."));
            return;
        }
        note->clear();
        note->setContentsMargins(0, 0, 0, 0);
        note->setToolTip(QString());
        return;
    }
    QStringList letters;
    QStringList said;
    bool guessed = false;
    for (const UncalibratedPanel& p : named) {
        letters << letter_of_panel(static_cast<std::size_t>(p.panel));
        said << qstr(p.message);
        guessed = guessed || p.guessed;
    }
    note->setContentsMargins(4, 0, 0, 0);
    note->setText(QStringLiteral("\u26a0 %1 not calibrated").arg(letters.join(QStringLiteral(", "))));
    const QString advice =
        letters.size() == 1
            ? QStringLiteral("Right-click panel %1 and choose Pixel size\u2026 to measure it.").arg(letters.front())
            : QStringLiteral("Right-click each panel and choose Pixel size\u2026 to measure it.");
    note->setToolTip(said.join(QStringLiteral("\n")) +
                     (guessed ? QStringLiteral(" The bar is as long as L says, whatever its label claims.") : QString()) +
                     QStringLiteral(" ") + advice);
}

void Toolbar::show_calibrated_length() {
    show_scale_bar_guess();
    QLineEdit* entry = scale_bar_length_entry_;
    if (entry == nullptr) return;
    const Figure& f = model_->figure();
    std::optional<long long> length;
    int chosen = f.settings.scale_bar_panel;
    bool several = false;
    if (std::any_of(f.panels.begin(), f.panels.end(),
                    [](const PanelContent& p) { return p.has_image() && p.pixel_size_um; })) {
        Figure bar_only = f;
        bar_only.settings.labels_visible = false;
        bar_only.settings.scale_bar_enabled = true;
        const FigurePlan plan = figure_plan_of(bar_only, typed_grid(), [](int, std::string_view) { return TextBox{}; });
        if (plan.scale_bar && plan.scale_bar->calibrated) {
            length = plan.scale_bar->length;
            // With bars on several panels L shows the first one's length.
            chosen = plan.scale_bar->panel;
            several = !plan.more_scale_bars.empty();
        }
    }
    if (!length) {
        if (entry->isReadOnly()) {
            // Back to the user, with the length they typed.
            entry->setReadOnly(false);
            entry->setStyleSheet(_toolbar_entry_style());
            entry->setToolTip(length_tooltip());
            shown_.erase(entry);
        }
        show_entry(entry, qstr(f.settings.scale_bar_length.text));
        return;
    }
    const PanelContent& panel = f.panels[static_cast<std::size_t>(chosen)];
    // A length the user typed gives way to the calibration: said, not dropped silently (it
    // comes back when the bar is no longer measured).
    const bool overridden = !entry->isReadOnly() && length_typed_ && f.settings.scale_bar_length.value != *length;
    length_typed_ = false;
    entry->setReadOnly(true);
    // Greyed, as a value the figure derives rather than one to type.
    entry->setStyleSheet(_toolbar_entry_style() +
                         QStringLiteral(" QLineEdit { background: #ececec; color: #505050; }"));
    entry->setToolTip(
        QStringLiteral("Set by the calibration: the label \u201c%1\u201d at panel %2's pixel size "
                       "of %3 is %4 pixels in the exported figure. Clear the panel's pixel size "
                       "(right-click, Pixel size\u2026) or use a label without a unit to type a "
                       "length.")
            .arg(qstr(f.settings.scale_bar_label).trimmed(), letter_of_panel(static_cast<std::size_t>(chosen)),
                 qstr(pixel_size_text(panel.pixel_size_um.value_or(0))), QString::number(*length)) +
        (several ? QStringLiteral(" Every other bar is as long as its own panel's pixel size says.") : QString()));
    shown_.erase(entry);
    _poke_entry_text(entry, QString::number(*length));
    if (overridden) {
        const std::string said = overridden_length_message(f.settings.scale_bar_length.text,
                                                           _panel_label(chosen), f.settings.scale_bar_label, *length);
        show_status_message(this, QStringLiteral("L: ") + qstr(said));
    }
}

// ------------------------------------------------------------------------------ repair passes

void Toolbar::_push_toolbar_widgets_from_vars() {
    // Cols and Rows: the texts are normalised; the grid keeps its size until the next layout.
    const auto [cols, rows] = _get_layout_dims();
    cols_var_->set_text(QString::number(cols));
    rows_var_->set_text(QString::number(rows));
    _poke_entry_text(cols_entry_, QString::number(cols));
    _poke_entry_text(rows_entry_, QString::number(rows));

    // Boundary width, Length, Height and Label: blank is the default, blanks around go.
    const FigureSettings s = normalized_settings(edited_settings());
    // A repair is the program's own write, no step of its own: it joins the figure as it is.
    if (!(s == model_->figure().settings)) {
        Figure f = model_->figure();
        f.settings = s;
        model_->amend(std::move(f));
    }
    shown_.clear();
    _poke_entry_text(boundary_width_entry_, size_field_text(boundary_width_entry_, s));
    if (scale_bar_length_entry_ && !scale_bar_length_entry_->isReadOnly())
        _poke_entry_text(scale_bar_length_entry_, qstr(s.scale_bar_length.text));
    _poke_entry_text(scale_bar_height_entry_, size_field_text(scale_bar_height_entry_, s));
    _poke_entry_text(scale_bar_label_entry_, qstr(s.scale_bar_label));
    show_settings(s);

    Q_EMIT scale_bar_previews_requested();
}

void Toolbar::_ensure_toolbar_defaults_visible() {
    const auto [cols, rows] = _get_layout_dims();
    cols_var_->set_text(QString::number(cols));
    rows_var_->set_text(QString::number(rows));
    // Blank fields and the colours: blank fields read as their defaults in the push pass; the
    // figure's colours are colour strings since they entered.
    _update_scale_bar_panel_options();
    _push_toolbar_widgets_from_vars();
}

// ------------------------------------------------------------------------------ letters

bool Toolbar::panel_labels_shown() const { return model_->figure().settings.labels_visible; }

void Toolbar::_set_panel_labels_visible(bool visible) {
    FigureSettings s = edited_settings();
    s.labels_visible = visible;
    if (labels_show_cb_) {
        const QSignalBlocker block(labels_show_cb_);
        labels_show_cb_->setChecked(visible);
    }
    model_->change_settings(std::move(s));
}

void Toolbar::_toggle_panel_labels_checkbox_from_mouse() { _set_panel_labels_visible(!panel_labels_shown()); }

void Toolbar::_toggle_panel_labels_checkbox_from_keyboard() { _set_panel_labels_visible(!panel_labels_shown()); }

void Toolbar::_on_label_corner_change() {
    FigureSettings s = edited_settings();
    s.label_corner = corner_of_combo(label_corner_combo_, s.label_corner);
    model_->change_settings(std::move(s));
}

void Toolbar::pick_colour(ColourSetting FigureSettings::*member, ColourSetting (*enters)(std::string),
                          const QString& title) {
    const QPointer<Toolbar> self(this);
    const auto c = dialogs_->choose_color(window(), qstr((model_->figure().settings.*member).text), title);
    if (!self || !c) return;
    FigureSettings s = edited_settings();
    s.*member = enters(c->toStdString());
    model_->change_settings(std::move(s));
}

void Toolbar::_pick_boundary_color() {
    pick_colour(&FigureSettings::boundary_color, ink_colour_setting, QStringLiteral("Boundary color"));
}

void Toolbar::_pick_background_color() {
    pick_colour(&FigureSettings::background_color, background_colour_setting,
                QStringLiteral("Background (blank space) color"));
}

void Toolbar::_pick_label_color() {
    pick_colour(&FigureSettings::label_color, ink_colour_setting, QStringLiteral("Panel label color"));
}

void Toolbar::_on_letter_style_change() {
    FigureSettings s = edited_settings();
    const int index = letter_style_combo_ ? letter_style_combo_->currentIndex() : 0;
    if (index < 0 || index >= static_cast<int>(kLetterStyles.size())) return;
    s.letter_style = kLetterStyles[static_cast<std::size_t>(index)];
    model_->change_settings(std::move(s));
}

void Toolbar::_on_bold_letters_toggle() {
    FigureSettings s = edited_settings();
    s.bold_letters = bold_letters_cb_ && bold_letters_cb_->isChecked();
    model_->change_settings(std::move(s));
}

void Toolbar::_on_font_change() {
    FigureSettings s = edited_settings();
    const std::optional<FontFamily> family =
        font_combo_ ? font_family_of(font_combo_->currentText().toStdString()) : std::nullopt;
    if (!family) return;
    s.font = *family;
    model_->change_settings(std::move(s));
}

void Toolbar::show_lettering(const FigureSettings& s) {
    _sync_readonly_combo(letter_style_combo_, letter_style_items(), qstr(letter_style_name(s.letter_style)));
    _sync_readonly_combo(font_combo_, font_family_items(), qstr(font_family_name(s.font)));
    if (bold_letters_cb_ && bold_letters_cb_->isChecked() != s.bold_letters) {
        const QSignalBlocker block(bold_letters_cb_);
        bold_letters_cb_->setChecked(s.bold_letters);
    }
    // Without a colour of their own the bars take the letters'.
    paint_swatch(scale_bar_swatch_, qstr(s.scale_bar_color ? s.scale_bar_color->text : s.label_color.text),
                 qstr(kDefaultLabelColor));
}

void Toolbar::fit_to_window_height(int window_height) { layout_->fit_to_window_height(window_height); }

bool Toolbar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == labels_show_cb_ && labels_show_cb_) {
        switch (event->type()) {
            case QEvent::MouseButtonRelease: {
                auto* me = static_cast<QMouseEvent*>(event);
                if (me->button() != Qt::LeftButton) return false;
                const bool inside = labels_show_cb_->rect().contains(me->position().toPoint());
                labels_show_cb_->setDown(false);
                if (inside) _toggle_panel_labels_checkbox_from_mouse();
                return true;  // the check button's own toggle must not run as well
            }
            case QEvent::KeyPress: {
                auto* ke = static_cast<QKeyEvent*>(event);
                if (ke->key() != Qt::Key_Space) return false;
                if (!ke->isAutoRepeat()) _toggle_panel_labels_checkbox_from_keyboard();
                return true;
            }
            case QEvent::KeyRelease: {
                auto* ke = static_cast<QKeyEvent*>(event);
                return ke->key() == Qt::Key_Space;
            }
            default:
                return false;
        }
    }
    if (watched == scale_bar_length_entry_ && scale_bar_length_entry_ && scale_bar_length_entry_->isReadOnly() &&
        event->type() == QEvent::KeyPress) {
        const auto* ke = static_cast<QKeyEvent*>(event);
        const bool edit = ke->key() == Qt::Key_Backspace || ke->key() == Qt::Key_Delete ||
                          (!ke->text().isEmpty() && ke->text().at(0).isPrint());
        if (edit && !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            show_status_message(this, calibrated_length_text() +
                                          QStringLiteral(" To type a length, clear the panel's pixel size "
                                                         "(right-click, Pixel size\u2026) or use a label without a unit."));
        }
        return false;
    }
    return QFrame::eventFilter(watched, event);
}

// ------------------------------------------------------------------------------ scale bar

bool Toolbar::panel_scale_bar_shown() const { return model_->figure().settings.scale_bar_enabled; }

void Toolbar::_update_scale_bar_panel_options() {
    const Figure& f = model_->figure();
    QStringList items = panel_letters(f.panels.size());
    if (items.isEmpty()) return;
    items << kAllPanelsText << kSeveralPanelsText;
    const ScaleBarPanels& bars = f.settings.scale_bar_panels;
    const QString listed = qstr(scale_bar_panels_text(bars));
    const QString v = bars.single() ? letter_of_panel(static_cast<std::size_t>(f.settings.scale_bar_panel)) : listed;
    QComboBox* combo = scale_bar_panel_combo_;
    const int count = static_cast<int>(items.size()) + (bars.listed.empty() ? 0 : 1);
    if (combo && combo->count() == count && combo->currentText() == v) return;
    _sync_readonly_combo(combo, items, bars.all ? kAllPanelsText : (bars.single() ? v : items.front()));
    if (!combo || bars.listed.empty()) return;
    // A list is shown, not offered: its item is greyed, and Several… changes it.
    const QSignalBlocker block(combo);
    combo->addItem(listed);
    if (auto* model = qobject_cast<QStandardItemModel*>(combo->model())) model->item(combo->count() - 1)->setEnabled(false);
    combo->setCurrentIndex(combo->count() - 1);
}

FigureSettings Toolbar::_set_scale_bar_length_default(FigureSettings s) const {
    if (!s.scale_bar_enabled) return s;
    const Figure& f = model_->figure();
    const auto chosen = static_cast<std::size_t>(s.scale_bar_panel);
    if (chosen >= f.panels.size()) return s;
    const auto size = f.panels[chosen].display_size();
    if (!size) return s;
    s.scale_bar_length = scale_bar_length_setting(std::to_string(scale_bar_default_length(size->width)));
    return s;
}

void Toolbar::_on_scale_bar_toggle() {
    FigureSettings s = edited_settings();
    s.scale_bar_enabled = scale_bar_show_cb_ && scale_bar_show_cb_->isChecked();
    _update_scale_bar_panel_options();
    // The length that comes with showing the bar is part of the same step and its name.
    Figure f = model_->figure();
    f.settings = _set_scale_bar_length_default(std::move(s));
    const bool shown = f.settings.scale_bar_enabled;
    model_->change_figure(std::move(f), shown ? QStringLiteral("Show scale bar") : QStringLiteral("Hide scale bar"));
}

void Toolbar::_on_scale_bar_panel_change() {
    const int n = static_cast<int>(model_->figure().panels.size());
    const int index = scale_bar_panel_combo_ ? scale_bar_panel_combo_->currentIndex() : 0;
    if (index == n + 1) {
        choose_scale_bar_panels();
        return;
    }
    // The list's own item is where the bars are already.
    if (index > n + 1) return;
    Figure f = model_->figure();
    f.settings = edited_settings();
    // A panel chosen again (even the same one) puts the bar back in its corner.
    f.scale_bar_pos_frac.reset();
    if (index == n) {
        f.settings.scale_bar_panels = ScaleBarPanels{true, {}};
        model_->change_figure(std::move(f));
        return;
    }
    f.settings.scale_bar_panels = {};
    f.settings.scale_bar_panel = std::clamp(index, 0, n - 1);
    f.settings = _set_scale_bar_length_default(std::move(f.settings));
    // The length that comes with the panel belongs to the move.
    const QString name = QStringLiteral("Move scale bar to ") + letter_of_panel(static_cast<std::size_t>(f.settings.scale_bar_panel));
    model_->change_figure(std::move(f), name);
}

void Toolbar::choose_scale_bar_panels() {
    const QPointer<Toolbar> self(this);
    const Figure& f = model_->figure();
    const ScaleBarPanels& bars = f.settings.scale_bar_panels;
    std::vector<int> ticked = bars.listed;
    if (bars.single()) ticked = {f.settings.scale_bar_panel};
    if (bars.all) {
        ticked.clear();
        for (int i = 0; i < static_cast<int>(f.panels.size()); ++i) ticked.push_back(i);
    }
    QStringList panels;
    for (std::size_t i = 0; i < f.panels.size(); ++i) {
        const QString file = QFileInfo(qstr(f.panels[i].path)).fileName();
        panels << (file.isEmpty() ? letter_of_panel(i) : letter_of_panel(i) + QStringLiteral("  ") + file);
    }
    const auto chosen = dialogs_->tick_panels(window(), QStringLiteral("Scale bars"),
                                              QStringLiteral("Panels that carry a scale bar:"), panels, ticked);
    if (!self) return;
    if (!chosen) {
        // The list shows the bars' panels again.
        _update_scale_bar_panel_options();
        return;
    }
    Figure next = model_->figure();
    next.settings = edited_settings();
    next.scale_bar_pos_frac.reset();
    if (chosen->size() == 1) {
        next.settings.scale_bar_panels = {};
        next.settings.scale_bar_panel = chosen->front();
    } else {
        next.settings.scale_bar_panels = ScaleBarPanels{false, *chosen};
    }
    model_->change_figure(std::move(next));
    _update_scale_bar_panel_options();
}

void Toolbar::_pick_scale_bar_color() {
    const QPointer<Toolbar> self(this);
    const FigureSettings& now = model_->figure().settings;
    const std::string& initial = now.scale_bar_color ? now.scale_bar_color->text : now.label_color.text;
    const auto c = dialogs_->choose_color(window(), qstr(initial), QStringLiteral("Scale bar color"));
    if (!self || !c) return;
    FigureSettings s = edited_settings();
    s.scale_bar_color = ink_colour_setting(c->toStdString());
    model_->change_settings(std::move(s));
}

void Toolbar::show_scale_bar_corner() {
    QComboBox* combo = scale_bar_corner_combo_;
    if (combo == nullptr) return;
    const Figure& f = model_->figure();
    const QStringList corners = corner_labels();
    const QString corner = corner_text(f.settings.scale_bar_corner);
    const bool dragged = f.scale_bar_pos_frac.has_value();
    const int count = static_cast<int>(corners.size()) + (dragged ? 1 : 0);
    if (combo->count() == count && combo->currentText() == (dragged ? kDraggedText : corner)) return;
    _sync_readonly_combo(combo, corners, corner);
    if (!dragged) return;
    // The dragged position is shown, not offered: the item is greyed in the list, and only a
    // corner picked from it moves the bar.
    const QSignalBlocker block(combo);
    combo->addItem(kDraggedText);
    if (auto* items = qobject_cast<QStandardItemModel*>(combo->model())) {
        items->item(combo->count() - 1)->setEnabled(false);
    }
    combo->setCurrentIndex(combo->count() - 1);
}

void Toolbar::_on_scale_bar_corner_change() {
    // "Dragged" is where the bar is already.
    if (scale_bar_corner_combo_ && scale_bar_corner_combo_->currentText() == kDraggedText) return;
    Figure f = model_->figure();
    f.settings = edited_settings();
    f.settings.scale_bar_corner = corner_of_combo(scale_bar_corner_combo_, f.settings.scale_bar_corner);
    f.scale_bar_pos_frac.reset();
    model_->change_figure(std::move(f));
}

}  // namespace velkaro
