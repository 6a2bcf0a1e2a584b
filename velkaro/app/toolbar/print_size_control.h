// The figure's print size in the toolbar: "Natural size", the journal column widths or a width
// typed with its unit, and beside it the size the figure comes out at ("183 × 122 mm, 2160 ×
// 1440 px at 300 DPI"). A view of the figure: the choice is handed to the toolbar, which makes
// it one step of the figure model; the size text follows the figure, the grid the Cols and
// Rows fields read and the DPI.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "velkaro/files/journal_presets.h"
#include "velkaro/state/figure.h"

class QComboBox;
class QLabel;

namespace velkaro {

class FigureModel;

class PrintSizeControl : public QWidget {
    Q_OBJECT
public:
    // `grid` gives the grid the Cols and Rows fields read now.
    PrintSizeControl(QWidget* parent, FigureModel* model, std::function<GridSize()> grid);

    QComboBox* size_combo() const { return combo_; }
    QLabel* size_text_label() const { return size_text_; }
    // "3 × 2 typed, not applied" while Cols and Rows hold a grid not yet applied; hidden otherwise.
    QLabel* pending_grid_label() const { return pending_; }

    // The width as the field reads now, what is typed and not yet entered included; `current`
    // when the text says nothing usable.
    std::optional<double> edited_width(std::optional<double> current) const;
    // Shows the figure's size setting, dropping whatever was typed; a journal's column as its
    // entry while the figure has that journal's width.
    void show_print_size(const PrintSettings& print);
    // The journals' columns listed after the plain widths ("Nature — 2 columns, 183 mm").
    void set_journals(std::vector<JournalPreset> journals);
    const std::vector<JournalPreset>& journals() const { return journals_; }
    // The figure's size as the export would write it now.
    void update_size_text();

    // The text beside the control for a figure: "183 × 122 mm, 2160 × 1440 px at 300 DPI" at a
    // print width, "8064 × 8064 px, 683 × 683 mm at 300 DPI" at natural size; empty at natural
    // size without pictures, whose size is not known yet.
    static QString size_text_of(const Figure& figure, GridSize grid);
    static QString pending_grid_text(GridSize typed);

Q_SIGNALS:
    // A choice from the list, or a width typed and entered (Return or leaving the field): the
    // width asked for, none for the natural size.
    void width_entered(std::optional<double> width_mm);
    // A journal's column chosen from the list.
    void journal_chosen(const JournalPreset& journal);

private:
    void enter_typed();
    // The list's entry of the figure's journal, or -1.
    int journal_index(const PrintSettings& print) const;

    FigureModel* model_;
    std::function<GridSize()> grid_;
    QPointer<QComboBox> combo_;
    QPointer<QLabel> size_text_;
    QPointer<QLabel> pending_;
    std::vector<JournalPreset> journals_;
};

}  // namespace velkaro
