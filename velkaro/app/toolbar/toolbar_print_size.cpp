// The toolbar's part of the print size: the size control, and the fields whose unit follows it.
#include <utility>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/toolbar/print_size_control.h"
#include "velkaro/app/toolbar/stored_value.h"
#include "velkaro/app/toolbar/toolbar.h"
#include "velkaro/figure/print_size.h"

namespace velkaro {
namespace {

QString qstr(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// A field in pt at a print width: the size it edits, its default and the edit it merges as.
struct Toolbar::PointField {
    QLineEdit* entry;
    double PrintSettings::*pt;
    double fallback;
    FigureModel::Merge merge;
};

std::vector<Toolbar::PointField> Toolbar::point_fields() const {
    using M = FigureModel::Merge;
    return {{boundary_width_entry_, &PrintSettings::line_width_pt, kDefaultLineWidthPt, M::BoundaryWidth},
            {scale_bar_height_entry_, &PrintSettings::bar_thickness_pt, kDefaultBarThicknessPt, M::ScaleBarHeight},
            {letter_size_entry_, &PrintSettings::letter_pt, kDefaultLetterPt, M::LetterSize},
            {label_size_entry_, &PrintSettings::label_pt, kDefaultLabelPt, M::LabelSize}};
}

void Toolbar::connect_print_size() {
    connect(print_size_, &PrintSizeControl::width_entered, this,
            [this](std::optional<double> mm) { on_width_entered(mm); });
    connect(print_size_, &PrintSizeControl::journal_chosen, this,
            [this](const JournalPreset& journal) { on_journal_chosen(journal); });
    connect(cols_var_, &StoredValue::written, print_size_, &PrintSizeControl::update_size_text);
    connect(rows_var_, &StoredValue::written, print_size_, &PrintSizeControl::update_size_text);
}

QString Toolbar::size_field_text(const QLineEdit* entry, const FigureSettings& s) const {
    if (entry == nullptr) return {};
    const bool points = !s.print.natural();
    if (!points && entry == boundary_width_entry_) return qstr(s.boundary_width.text);
    if (!points && entry == scale_bar_height_entry_) return qstr(s.scale_bar_height.text);
    for (const PointField& f : point_fields()) {
        if (f.entry == entry) return qstr(points_text(s.print.*f.pt));
    }
    return {};
}

void Toolbar::read_point_fields(FigureSettings& s) const {
    for (const PointField& f : point_fields()) {
        if (f.entry == nullptr) continue;
        // A size shown as it stands in the figure keeps its full precision.
        const auto shown = shown_.find(f.entry);
        if (shown != shown_.end() && shown->second == f.entry->text()) continue;
        const QString text = _read_entry_or_var(f.entry, qstr(points_text(s.print.*f.pt)));
        s.print.*f.pt = entered_points(text.toStdString(), f.fallback);
    }
}

bool Toolbar::typed_points(QLineEdit* entry, FigureSettings& s, FigureModel::Merge& merge) {
    if (s.print.natural()) return false;
    for (const PointField& f : point_fields()) {
        if (f.entry != entry) continue;
        s.print.*f.pt = entered_points(entry->text().toStdString(), f.fallback);
        merge = f.merge;
        // The field keeps what is typed until it is left; then it shows the size used.
        shown_[entry] = qstr(points_text(s.print.*f.pt));
        return true;
    }
    return false;
}

void Toolbar::show_points_entered(QLineEdit* entry) {
    const FigureSettings& s = model_->figure().settings;
    if (s.print.natural() || entry == nullptr) return;
    for (const PointField& f : point_fields()) {
        if (f.entry != entry) continue;
        const QString text = size_field_text(entry, s);
        shown_[entry] = text;
        if (entry->text() != text) _poke_entry_text(entry, text);
        entry->setModified(false);
    }
}

void Toolbar::show_size_fields(const FigureSettings& s) {
    const bool points = !s.print.natural();
    const QString unit = points ? QStringLiteral("pt") : QStringLiteral("px");
    const QString unit_tip = points ? QStringLiteral("Points (1/72 inch) at the figure's print width")
                                    : QStringLiteral("Pixels of the exported figure");
    for (QLabel* label : {boundary_width_unit_.data(), scale_bar_height_unit_.data()}) {
        if (label == nullptr) continue;
        label->setText(unit);
        label->setToolTip(unit_tip);
    }
    for (QWidget* field : {letter_size_field_.data(), label_size_field_.data()}) {
        if (field != nullptr && field->isHidden() == points) field->setVisible(points);
    }
    for (QLineEdit* entry : {letter_size_entry_.data(), label_size_entry_.data()}) {
        if (entry != nullptr) entry->setFocusPolicy(points ? Qt::StrongFocus : Qt::NoFocus);
    }
    for (const PointField& f : point_fields()) show_entry(f.entry, size_field_text(f.entry, s));
    // A width being typed stays until it is entered.
    const QComboBox* combo = print_size_ ? print_size_->size_combo() : nullptr;
    if (combo && combo->lineEdit() && !combo->lineEdit()->isModified()) print_size_->show_print_size(s.print);
}

void Toolbar::on_width_entered(std::optional<double> width_mm) {
    FigureSettings s = edited_settings();
    s.print.width_mm = width_mm;
    // A width of one's own is no journal's column.
    s.print.journal.clear();
    model_->change_settings(std::move(s));
    model_->end_merge();
    // Also when nothing changed: the field shows the size used, not what was typed.
    if (print_size_) print_size_->show_print_size(model_->figure().settings.print);
}

void Toolbar::on_journal_chosen(const JournalPreset& journal) {
    FigureSettings s = edited_settings();
    s.print.width_mm = journal.width_mm;
    s.print.journal = journal.name;
    if (journal.photo_dpi) s.export_dpi = export_dpi_setting(std::to_string(*journal.photo_dpi));
    model_->change_settings(std::move(s));
    model_->end_merge();
    if (print_size_) print_size_->show_print_size(model_->figure().settings.print);
}

}  // namespace velkaro
