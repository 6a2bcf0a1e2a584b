#include "velkaro/app/toolbar/cell_layout_control.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/toolbar/stored_value.h"

namespace velkaro {
namespace {

QString qstr(const std::string& s) { return QString::fromStdString(s); }

QString length_text(const FigureLength& l) { return qstr(figure_length_text(l)); }

}  // namespace

QString refused_cells_text(const QString& field, const QString& typed) {
    if (field == QStringLiteral("Shape")) {
        return QStringLiteral("Shape: %1 is not a shape of cells; choose one or type a ratio such as 5:4.")
            .arg(typed.trimmed());
    }
    return QStringLiteral("%1: %2 is not a length; type 20 (pixels), 2mm or 6pt, at most 100 mm.")
        .arg(field, typed.trimmed());
}

CellLayoutControl::CellLayoutControl(QWidget* parent, FigureModel* model) : QWidget(parent), model_(model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const auto field = [&](const QString& caption, QWidget* w) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(w);
        row->addWidget(label);
        row->addSpacing(2);
        row->addWidget(w);
        row->addSpacing(6);
    };

    shape_ = new QComboBox(this);
    shape_->setEditable(true);
    shape_->setInsertPolicy(QComboBox::NoInsert);
    shape_->setCompleter(nullptr);
    for (const auto& [text, shape] : cell_shape_choices()) shape_->addItem(qstr(text));
    shape_->lineEdit()->setStyleSheet(_toolbar_entry_style());
    // "as the first picture" whole.
    set_width_in_chars(shape_, 20);
    shape_->setObjectName(QStringLiteral("cell_shape_combo"));
    shape_->setToolTip(QStringLiteral(
        "Shape of every cell: Square, 4:3, 3:4, 16:9, as the first picture, or a ratio typed as W:H. At natural "
        "size the cells are the smallest of the shape that hold every picture at its size."));
    field(QStringLiteral("Shape:"), shape_);

    gap_ = new QLineEdit(this);
    gap_->setStyleSheet(_toolbar_entry_style());
    set_width_in_chars(gap_, 5);
    gap_->setObjectName(QStringLiteral("cell_gap_entry"));
    gap_->setToolTip(QStringLiteral("Space between the cells, in the background colour: pixels (20), millimetres "
                                    "(2mm) or points (6pt) at the DPI."));
    field(QStringLiteral("Gap:"), gap_);

    margin_ = new QLineEdit(this);
    margin_->setStyleSheet(_toolbar_entry_style());
    set_width_in_chars(margin_, 5);
    margin_->setObjectName(QStringLiteral("cell_margin_entry"));
    margin_->setToolTip(QStringLiteral("Space around the grid, in the background colour, as for the gap."));
    field(QStringLiteral("Margin:"), margin_);

    lines_ = new QCheckBox(QStringLiteral("Lines"), this);
    lines_->setObjectName(QStringLiteral("cell_lines_check"));
    lines_->setToolTip(QStringLiteral("Boundary lines around each cell, in the boundary colour and width."));
    row->addWidget(lines_);

    connect(shape_, &QComboBox::activated, this, [this](int) {
        shape_->lineEdit()->setModified(true);
        enter(shape_->lineEdit());
    });
    connect(shape_->lineEdit(), &QLineEdit::editingFinished, this, [this] { enter(shape_->lineEdit()); });
    connect(gap_, &QLineEdit::editingFinished, this, [this] { enter(gap_); });
    connect(margin_, &QLineEdit::editingFinished, this, [this] { enter(margin_); });
    connect(lines_, &QCheckBox::toggled, this, [this](bool) {
        CellLayout c = model_->figure().settings.cells;
        c.lines = lines_->isChecked() ? CellLines::Around : CellLines::None;
        Q_EMIT cells_entered(c);
    });
    connect(model_, &FigureModel::changed, this, [this] { show_cells(model_->figure().settings.cells); });
    show_cells(model_->figure().settings.cells);
}

CellLayout CellLayoutControl::edited_cells() const {
    CellLayout c = model_->figure().settings.cells;
    if (shape_) {
        if (const auto shape = parse_cell_shape(shape_->currentText().toStdString())) c.shape = *shape;
    }
    if (gap_) {
        if (const auto gap = parse_figure_length(gap_->text().toStdString())) c.gap = *gap;
    }
    if (margin_) {
        if (const auto margin = parse_figure_length(margin_->text().toStdString())) c.margin = *margin;
    }
    if (lines_) c.lines = lines_->isChecked() ? CellLines::Around : CellLines::None;
    return c;
}

void CellLayoutControl::enter(QLineEdit* entry) {
    if (!entry->isModified()) return;
    entry->setModified(false);
    const QString typed = entry->text();
    const CellLayout current = model_->figure().settings.cells;
    CellLayout c = current;
    bool usable = true;
    if (shape_ && entry == shape_->lineEdit()) {
        const auto shape = parse_cell_shape(typed.toStdString());
        usable = shape.has_value();
        if (shape) c.shape = *shape;
    } else {
        const auto length = parse_figure_length(typed.trimmed().isEmpty() ? "0" : typed.toStdString());
        usable = length.has_value();
        if (length) (entry == gap_ ? c.gap : c.margin) = *length;
    }
    if (!usable) {
        const QString name = entry == gap_ ? QStringLiteral("Gap") : entry == margin_ ? QStringLiteral("Margin")
                                                                                       : QStringLiteral("Shape");
        show_cells(current);
        Q_EMIT refused(refused_cells_text(name, typed));
        return;
    }
    // The field shows what it reads as ("8:6" as 4:3), also when nothing changes.
    show_cells(c);
    if (!(c == current)) Q_EMIT cells_entered(c);
}

void CellLayoutControl::show_cells(const CellLayout& cells) {
    if (shape_) {
        const QString text = qstr(cell_shape_choice_text(cells.shape));
        const int index = shape_->findText(text);
        if (!shape_->lineEdit()->isModified() || !shape_->lineEdit()->hasFocus()) {
            if (shape_->currentIndex() != index) shape_->setCurrentIndex(index);
            if (shape_->currentText() != text) shape_->setEditText(text);
            shape_->lineEdit()->setModified(false);
        }
    }
    for (auto [entry, length] : {std::pair{gap_.data(), cells.gap}, std::pair{margin_.data(), cells.margin}}) {
        if (entry == nullptr || (entry->isModified() && entry->hasFocus())) continue;
        if (entry->text() != length_text(length)) entry->setText(length_text(length));
        entry->setModified(false);
    }
    if (lines_ && lines_->isChecked() != (cells.lines == CellLines::Around)) {
        const QSignalBlocker block(lines_);
        lines_->setChecked(cells.lines == CellLines::Around);
    }
}

}  // namespace velkaro
