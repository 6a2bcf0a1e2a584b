#include "velkaro/app/dialogs/headers_dialog.h"

#include <algorithm>
#include <functional>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "velkaro/app/dialogs/dialogs.h"
#include "velkaro/app/toolbar/color_swatch.h"

namespace velkaro {

namespace {

const QString kTitle = QStringLiteral("Headers");

QString qstr(const std::string& s) { return QString::fromStdString(s); }

void add_row(QTableWidget* table, const HeaderRow& row) {
    const int r = table->rowCount();
    table->insertRow(r);
    table->setItem(r, 0, new QTableWidgetItem(qstr(row.span)));
    table->setItem(r, 1, new QTableWidgetItem(qstr(row.text)));
}

// The next column (row) after the table's last span, as a new row's span.
std::string next_span(const QTableWidget* table) {
    int last = 0;
    for (const HeaderRow& r : header_rows_in(table)) {
        if (const auto span = parse_grid_span(r.span)) last = std::max(last, span->last + 1);
    }
    return std::to_string(last + 1);
}

}  // namespace

std::vector<HeaderRow> header_rows_in(const QTableWidget* table) {
    std::vector<HeaderRow> rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        const auto cell = [&](int c) {
            const QTableWidgetItem* item = table->item(r, c);
            return item ? item->text().toStdString() : std::string();
        };
        rows.push_back({cell(0), cell(1)});
    }
    return rows;
}

HeadersDialog::HeadersDialog(QWidget* parent, Dialogs& dialogs, const HeaderSettings& initial, GridSize grid)
    : QDialog(parent), dialogs_(dialogs), grid_(grid), color_(initial.header_color) {
    setWindowTitle(kTitle);
    setModal(true);
    auto* outer = new QVBoxLayout(this);

    auto* tables = new QHBoxLayout();
    const auto group = [&](const QString& title, QTableWidget* table, QPushButton*& add) {
        auto* box = new QGroupBox(title, this);
        auto* l = new QVBoxLayout(box);
        l->addWidget(table);
        auto* buttons = new QHBoxLayout();
        add = new QPushButton(QStringLiteral("Add"), box);
        auto* remove = new QPushButton(QStringLiteral("Remove"), box);
        remove->setToolTip(QStringLiteral("Remove the selected headers"));
        buttons->addWidget(add);
        buttons->addWidget(remove);
        buttons->addStretch(1);
        l->addLayout(buttons);
        connect(add, &QPushButton::clicked, table, [table] {
            add_row(table, {next_span(table), {}});
            table->setCurrentCell(table->rowCount() - 1, 1);
            table->editItem(table->item(table->rowCount() - 1, 1));
        });
        connect(remove, &QPushButton::clicked, table, [table] {
            // From the bottom, so that the rows still to go keep their numbers.
            QList<int> doomed;
            for (const QModelIndex& i : table->selectionModel()->selectedRows()) doomed << i.row();
            if (doomed.isEmpty() && table->currentRow() >= 0) doomed << table->currentRow();
            std::sort(doomed.begin(), doomed.end(), std::greater<>());
            for (const int r : doomed) table->removeRow(r);
        });
        tables->addWidget(box, 1);
        return l;
    };
    columns_ = make_table(header_rows_of(initial.column_headers, grid.cols), QStringLiteral("Columns"));
    group(QStringLiteral("Over the columns"), columns_, add_column_);
    rows_ = make_table(header_rows_of(initial.row_headers, grid.rows), QStringLiteral("Rows"));
    QVBoxLayout* row_box = group(QStringLiteral("Beside the rows"), rows_, add_row_);
    turned_ = new QRadioButton(QStringLiteral("Turned, reading upwards"), this);
    level_ = new QRadioButton(QStringLiteral("Level"), this);
    (initial.row_headers_turned ? turned_ : level_)->setChecked(true);
    auto* direction = new QHBoxLayout();
    direction->addWidget(turned_);
    direction->addWidget(level_);
    direction->addStretch(1);
    row_box->addLayout(direction);
    outer->addLayout(tables, 1);

    auto* note = new QLabel(QStringLiteral("A header stands over one column (2) or a run of them (2-3), which gets a "
                                           "thin rule. Headers without text are left out."),
                            this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: gray;"));
    outer->addWidget(note);

    auto* look = new QHBoxLayout();
    auto* size_caption = new QLabel(QStringLiteral("Size:"), this);
    size_ = new QLineEdit(initial.header_size ? qstr(text_size_text(*initial.header_size)) : QString(), this);
    size_->setPlaceholderText(QStringLiteral("as the letters"));
    size_->setToolTip(QStringLiteral("In pt (8pt) or px (40px); empty: the letters' size"));
    // Wide enough for the placeholder that says what an empty field means.
    size_->setMinimumWidth(size_->fontMetrics().horizontalAdvance(size_->placeholderText()) + 16);
    size_->setMaximumWidth(std::max(110, size_->minimumWidth()));
    size_caption->setBuddy(size_);
    auto* colour_caption = new QLabel(QStringLiteral("Colour:"), this);
    swatch_ = _make_color_swatch(this, qstr(color_));
    swatch_->setFocusPolicy(Qt::StrongFocus);
    swatch_->setToolTip(QStringLiteral("Colour of the headers and their rules. Click, or press Space, to choose it."));
    colour_caption->setBuddy(swatch_);
    bold_ = new QCheckBox(QStringLiteral("Bold"), this);
    bold_->setChecked(initial.header_bold);
    look->addWidget(size_caption);
    look->addWidget(size_);
    look->addSpacing(12);
    look->addWidget(colour_caption);
    look->addWidget(swatch_);
    look->addSpacing(12);
    look->addWidget(bold_);
    look->addStretch(1);
    outer->addLayout(look);
    connect(swatch_, &ColorSwatch::clicked, this, &HeadersDialog::pick_colour);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &HeadersDialog::take);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);
    // Return in a table cell ends the edit; only the OK button takes the dialog's Return.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        if (b != ok_) b->setAutoDefault(false);
    }
    resize(sizeHint().expandedTo(QSize(620, 360)));
}

QTableWidget* HeadersDialog::make_table(const std::vector<HeaderRow>& rows, const QString& first_caption) {
    auto* table = new QTableWidget(0, 2, this);
    table->setHorizontalHeaderLabels({first_caption, QStringLiteral("Text")});
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    for (const HeaderRow& r : rows) add_row(table, r);
    return table;
}

void HeadersDialog::pick_colour() {
    const QPointer<HeadersDialog> self(this);
    const auto c = dialogs_.choose_color(this, qstr(color_), QStringLiteral("Header colour"));
    if (!self || !c) return;
    color_ = c->toStdString();
    swatch_->set_color(*c);
}

void HeadersDialog::take() {
    const HeaderRowsRead columns = read_header_rows(header_rows_in(columns_), grid_.cols, true);
    const HeaderRowsRead rows = read_header_rows(header_rows_in(rows_), grid_.rows, false);
    const TextSizeRead size = read_text_size_field(size_->text().toStdString(), "the letters' size");
    for (const std::string* error : {&columns.error, &rows.error, &size.error}) {
        if (error->empty()) continue;
        dialogs_.error(this, kTitle, qstr(*error));
        if (error == &size.error) size_->setFocus();
        return;
    }
    result_ = HeaderSettings{columns.headers, rows.headers, turned_->isChecked(), size.size, color_, bold_->isChecked()};
    accept();
}

std::optional<HeaderSettings> run_headers_dialog(QWidget* parent, Dialogs& dialogs, const HeaderSettings& initial,
                                                 GridSize grid) {
    QPointer<HeadersDialog> dialog = new HeadersDialog(parent ? parent->window() : nullptr, dialogs, initial, grid);
    dialog->exec();
    if (!dialog) return std::nullopt;  // destroyed with its parent during the wait
    std::optional<HeaderSettings> result = dialog->result();
    delete dialog.data();
    return result;
}

}  // namespace velkaro
