// A row that places widgets against its left and right ends in the order they were added,
// each at its natural width while room lasts: when the row is too narrow, the widgets added
// last are squeezed first, and the ones added first keep their size.
#pragma once

#include <vector>

#include <QLayout>

namespace velkaro {

class PackRowLayout : public QLayout {
public:
    enum class Side { Left, Right };

    explicit PackRowLayout(QWidget* parent = nullptr);
    ~PackRowLayout() override;

    // Space before and after are counted from the row's end the widget is placed against
    // ("before" is the left side for both). An expanding widget takes all remaining width.
    void add(QWidget* w, Side side, int space_before = 0, int space_after = 0, bool expand = false);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

private:
    struct Entry {
        QLayoutItem* item;
        Side side;
        int before;
        int after;
        bool expand;
    };
    std::vector<Entry> entries_;
};

}  // namespace velkaro
