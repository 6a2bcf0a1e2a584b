// Figure → "Headers…": the texts over the grid's columns and beside its rows, each over one
// column (row) or a run of them ("2-3"), with their size, colour and weight, and whether the row
// headers read upwards or level. It only returns the headers; the command applies them as one
// step.
#pragma once

#include <optional>

#include <QDialog>

#include "velkaro/app/dialogs/words_edits.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace velkaro {

class ColorSwatch;
class Dialogs;

class HeadersDialog : public QDialog {
    Q_OBJECT
public:
    // The tables start with every header and a row for each column and row no header covers.
    // The colour chooser and the reasons for what does not read go through `dialogs`.
    HeadersDialog(QWidget* parent, Dialogs& dialogs, const HeaderSettings& initial, GridSize grid);

    // None until OK has taken what was entered.
    const std::optional<HeaderSettings>& result() const { return result_; }

    QTableWidget* column_table() const { return columns_; }
    QTableWidget* row_table() const { return rows_; }
    QPushButton* add_column_button() const { return add_column_; }
    QPushButton* add_row_button() const { return add_row_; }
    QRadioButton* turned_button() const { return turned_; }
    QRadioButton* level_button() const { return level_; }
    QLineEdit* size_field() const { return size_; }
    ColorSwatch* color_swatch() const { return swatch_; }
    QCheckBox* bold_box() const { return bold_; }
    QPushButton* ok_button() const { return ok_; }

    // OK: reads the tables and fields; with something that does not read, says why, marks the
    // place and stays open.
    void take();

private:
    QTableWidget* make_table(const std::vector<HeaderRow>& rows, const QString& first_caption);
    void pick_colour();

    Dialogs& dialogs_;
    GridSize grid_;
    std::string color_;
    std::optional<HeaderSettings> result_;
    QTableWidget* columns_ = nullptr;
    QTableWidget* rows_ = nullptr;
    QPushButton* add_column_ = nullptr;
    QPushButton* add_row_ = nullptr;
    QRadioButton* turned_ = nullptr;
    QRadioButton* level_ = nullptr;
    QLineEdit* size_ = nullptr;
    ColorSwatch* swatch_ = nullptr;
    QCheckBox* bold_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// Runs the dialog modally; the headers entered, or none when cancelled.
std::optional<HeaderSettings> run_headers_dialog(QWidget* parent, Dialogs& dialogs, const HeaderSettings& initial,
                                                 GridSize grid);

// The rows of a headers table as typed.
std::vector<HeaderRow> header_rows_in(const QTableWidget* table);

}  // namespace velkaro
