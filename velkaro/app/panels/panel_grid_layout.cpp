#include "velkaro/app/panels/panel_grid_layout.h"

#include <algorithm>

namespace velkaro {

PanelGridLayout::PanelGridLayout(QWidget* parent, int cell_padding)
    : QGridLayout(parent), padding_(cell_padding) {
    // The padding stands in for the spacing; the grid's own spacing would only add to it.
    setSpacing(0);
}

void PanelGridLayout::setGeometry(const QRect& rect) {
    // The base grid would share the space with rounding that differs from cell to cell.
    QLayout::setGeometry(rect);
    int cols = 0;
    int rows = 0;
    for (int k = 0; k < count(); ++k) {
        int row = 0, col = 0, row_span = 0, col_span = 0;
        getItemPosition(k, &row, &col, &row_span, &col_span);
        rows = std::max(rows, row + std::max(1, row_span));
        cols = std::max(cols, col + std::max(1, col_span));
    }
    if (rows == 0 || cols == 0) return;

    const QRect inner = rect.marginsRemoved(contentsMargins());
    const int cell_w = std::max(0, inner.width() / cols);
    const int cell_h = std::max(0, inner.height() / rows);
    const int x0 = inner.x() + std::max(0, inner.width() - cols * cell_w) / 2;
    const int y0 = inner.y() + std::max(0, inner.height() - rows * cell_h) / 2;
    for (int k = 0; k < count(); ++k) {
        int row = 0, col = 0, row_span = 0, col_span = 0;
        getItemPosition(k, &row, &col, &row_span, &col_span);
        QLayoutItem* item = itemAt(k);
        if (item == nullptr) continue;
        const int w = std::max(0, std::max(1, col_span) * cell_w - 2 * padding_);
        const int h = std::max(0, std::max(1, row_span) * cell_h - 2 * padding_);
        item->setGeometry(
            QRect(x0 + col * cell_w + padding_, y0 + row * cell_h + padding_, w, h));
    }
}

}  // namespace velkaro
