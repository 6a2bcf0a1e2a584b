#include "velkaro/app/toolbar/print_size_control.h"

#include <algorithm>
#include <exception>
#include <string>

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/toolbar/stored_value.h"
#include "velkaro/figure/print_size.h"

namespace velkaro {
namespace {

QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The list's entry for a width, when it is one of the presets.
int preset_index(double mm) {
    for (std::size_t i = 0; i < kPrintWidthPresetsMm.size(); ++i)
        if (kPrintWidthPresetsMm[i] == mm) return static_cast<int>(i) + 1;
    return -1;
}

}  // namespace

PrintSizeControl::PrintSizeControl(QWidget* parent, FigureModel* model, std::function<GridSize()> grid)
    : QWidget(parent), model_(model), grid_(std::move(grid)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new QLabel(QStringLiteral("Size:"), this));
    row->addSpacing(2);

    combo_ = new QComboBox(this);
    combo_->setEditable(true);
    combo_->setInsertPolicy(QComboBox::NoInsert);
    // A completion would turn "18" into the 183 mm preset as it is typed.
    combo_->setCompleter(nullptr);
    combo_->addItem(qstr(kNaturalSizeChoice));
    for (const std::string_view choice : kPrintWidthPresetChoices) combo_->addItem(qstr(choice));
    combo_->lineEdit()->setStyleSheet(_toolbar_entry_style());
    set_width_in_chars(combo_, 19);
    combo_->setToolTip(
        QStringLiteral("Figure width in print: Natural size (the cells follow the largest picture, sizes in "
                       "pixels) or a width in mm, from 20 to 500 mm (type 183, 183 mm, 18.3 cm or 7.2 in). "
                       "With a width, letters, label, bar and lines are set in pt."));
    combo_->setObjectName(QStringLiteral("print_size_combo"));
    row->addWidget(combo_);
    row->addSpacing(6);

    size_text_ = new QLabel(this);
    size_text_->setToolTip(QStringLiteral("Size of the exported figure: millimetres in print and pixels at the DPI"));
    size_text_->setObjectName(QStringLiteral("print_size_text"));
    row->addWidget(size_text_);
    pending_ = new QLabel(this);
    pending_->setStyleSheet(QStringLiteral("color: #b35900;"));
    pending_->setToolTip(QStringLiteral("Cols and Rows hold a grid that the panels do not show yet. The size, "
                                        "Preview\u2026, Export and Save figure use it; Update builds it."));
    pending_->setObjectName(QStringLiteral("pending_grid_text"));
    pending_->setVisible(false);
    row->addSpacing(6);
    row->addWidget(pending_);

    connect(combo_, &QComboBox::activated, this, [this](int index) {
        // After the plain widths, a separator, then the journals.
        const int journal = index - 2 - static_cast<int>(kPrintWidthPresetsMm.size());
        if (journal >= 0 && journal < static_cast<int>(journals_.size())) {
            Q_EMIT journal_chosen(journals_[static_cast<std::size_t>(journal)]);
        } else if (index == 0) {
            Q_EMIT width_entered(std::nullopt);
        } else if (index > 0 && index <= static_cast<int>(kPrintWidthPresetsMm.size())) {
            Q_EMIT width_entered(kPrintWidthPresetsMm[static_cast<std::size_t>(index - 1)]);
        }
    });
    connect(combo_->lineEdit(), &QLineEdit::editingFinished, this, [this] { enter_typed(); });
    // What the text shows follows the figure, the typed grid and the DPI.
    connect(model_, &FigureModel::changed, this, [this] { update_size_text(); });
    show_print_size(model_->figure().settings.print);
    update_size_text();
}

std::optional<double> PrintSizeControl::edited_width(std::optional<double> current) const {
    if (!combo_) return current;
    return entered_print_width_mm(combo_->currentText().toStdString(), current);
}

void PrintSizeControl::enter_typed() {
    if (!combo_ || !combo_->lineEdit()->isModified()) return;
    combo_->lineEdit()->setModified(false);
    Q_EMIT width_entered(edited_width(model_->figure().settings.print.width_mm));
}

void PrintSizeControl::set_journals(std::vector<JournalPreset> journals) {
    if (!combo_) return;
    journals_ = std::move(journals);
    const int first = 1 + static_cast<int>(kPrintWidthPresetsMm.size());
    while (combo_->count() > first) combo_->removeItem(first);
    if (!journals_.empty()) combo_->insertSeparator(first);
    int longest = 19;
    for (const JournalPreset& j : journals_) {
        const QString text = QString::fromStdString(journal_choice_text(j));
        combo_->addItem(text);
        longest = std::max(longest, static_cast<int>(text.size()) + 1);
    }
    // Wide enough for the journal the figure is set for; the list is as wide as its entries.
    set_width_in_chars(combo_, std::min(longest, 30));
    combo_->view()->setMinimumWidth(combo_->view()->sizeHintForColumn(0) + 24);
    show_print_size(model_->figure().settings.print);
}

int PrintSizeControl::journal_index(const PrintSettings& print) const {
    for (std::size_t i = 0; i < journals_.size(); ++i) {
        if (journals_[i].name == print.journal && print.width_mm == journals_[i].width_mm)
            return 2 + static_cast<int>(kPrintWidthPresetsMm.size() + i);
    }
    return -1;
}

void PrintSizeControl::show_print_size(const PrintSettings& print) {
    if (!combo_) return;
    int index = print.width_mm ? preset_index(*print.width_mm) : 0;
    if (const int journal = journal_index(print); journal >= 0) index = journal;
    const QString text = index >= 0 ? combo_->itemText(index) : qstr(print_width_text(*print.width_mm));
    if (combo_->currentIndex() != index) combo_->setCurrentIndex(index);
    if (combo_->currentText() != text) combo_->setEditText(text);
    combo_->lineEdit()->setModified(false);
}

QString PrintSizeControl::size_text_of(const Figure& f, GridSize grid) {
    if (f.settings.print.natural() && !has_any_image(f)) return {};
    try {
        // Sizes only: the letters' shapes do not change them.
        const FigurePlan plan = figure_plan_of(f, grid, [](int, std::string_view) { return TextBox{}; });
        const std::string text = plan.print_size ? figure_size_text(plan.width, plan.height, plan.dpi)
                                                 : natural_size_text(plan.width, plan.height, plan.dpi);
        return QString::fromStdString(text);
    } catch (const std::exception&) {
        return {};
    }
}

QString PrintSizeControl::pending_grid_text(GridSize typed) {
    return QStringLiteral("%1 \u00d7 %2 typed, not applied").arg(typed.cols).arg(typed.rows);
}

void PrintSizeControl::update_size_text() {
    const GridSize typed = grid_();
    if (size_text_) size_text_->setText(size_text_of(model_->figure(), typed));
    // The size is that of the typed grid, which the panels do not show yet.
    if (pending_) {
        const bool pending = typed != grid_of(model_->figure());
        pending_->setText(pending ? pending_grid_text(typed) : QString());
        pending_->setVisible(pending);
    }
}

}  // namespace velkaro
