#pragma once

#include <QGridLayout>

namespace velkaro {

// The grid of panels. Every row is equally high and every column equally wide, to the pixel:
// the cell pitch is the whole-pixel share of the space inside the margins, and the pixels that
// do not divide evenly are left around the grid, split between both ends. Each item keeps
// `cell_padding` px of space on each side of its cell.
//
// With the container's margins and the padding the container reserves 2 * margin around the
// grid and each panel 2 * cell_padding around it; _fit_square_panels counts on exactly that.
class PanelGridLayout : public QGridLayout {
public:
    explicit PanelGridLayout(QWidget* parent, int cell_padding);

    void setGeometry(const QRect& rect) override;

    int cell_padding() const { return padding_; }
    // Space on each side of every cell, the figure's gap shown included.
    void set_cell_padding(int padding) { padding_ = padding; }

private:
    int padding_;
};

}  // namespace velkaro
