// The cells in the toolbar, beside the grid size: their shape (Square, 4:3, 3:4, 16:9, "as the
// first picture" or a typed W:H), the gap between them and the margin around the grid (20 px,
// 2mm, 6pt) and whether boundary lines frame them. A view of the figure: what is entered is
// handed on as the figure's cells, which the toolbar makes one step; the fields follow the
// figure.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "velkaro/state/figure.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace velkaro {

class FigureModel;

class CellLayoutControl : public QWidget {
    Q_OBJECT
public:
    CellLayoutControl(QWidget* parent, FigureModel* model);

    QComboBox* shape_combo() const { return shape_; }
    QLineEdit* gap_entry() const { return gap_; }
    QLineEdit* margin_entry() const { return margin_; }
    QCheckBox* lines_check() const { return lines_; }

    // The cells as the fields read now, what is typed and not yet entered included; the
    // figure's value where a field says nothing usable.
    CellLayout edited_cells() const;
    // Shows the figure's cells, dropping whatever was typed.
    void show_cells(const CellLayout& cells);

Q_SIGNALS:
    // A shape chosen or typed, a gap or margin typed (Return or leaving the field), or the
    // lines switched: the figure's cells with it.
    void cells_entered(const velkaro::CellLayout& cells);
    // What was typed cannot be used: the sentence that says so; the field shows the figure's
    // value again.
    void refused(const QString& message);

private:
    void enter(QLineEdit* entry);

    FigureModel* model_;
    QPointer<QComboBox> shape_;
    QPointer<QLineEdit> gap_;
    QPointer<QLineEdit> margin_;
    QPointer<QCheckBox> lines_;
};

// The sentence for a field (Shape, Gap or Margin) that could not be read: "Gap: 2 furlongs is
// not a length; type 20 (pixels), 2mm or 6pt, at most 100 mm."
QString refused_cells_text(const QString& field, const QString& typed);

}  // namespace velkaro
