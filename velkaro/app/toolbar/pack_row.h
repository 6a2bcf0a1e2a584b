// Toolbar layouts.
//
// PackRowLayout: one line that places widgets against its left and right ends in the order
// they were added, each at its natural width while room lasts: when the row is too narrow,
// the widgets added last are squeezed first, and the ones added first keep their size.
//
// FlowRowLayout: a row that wraps instead of squeezing. Left entries run from the left end
// and start a new line when the next one does not fit; the right-end entries stay together
// at the right end of the last line when they fit there, and otherwise get their own
// right-aligned line(s) below. Nothing is ever hidden by a narrow window.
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
    // A wrapping child makes the row's height depend on the width it gets.
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

private:
    struct Entry {
        QLayoutItem* item;
        Side side;
        int before;
        int after;
        bool expand;
    };
    // Each entry's x and width inside a cavity of the given width (x relative to its left).
    std::vector<std::pair<int, int>> spans(int cavity_width) const;
    std::vector<Entry> entries_;
};

// How one widget sits in a FlowRowLayout.
struct FlowPlace {
    int before = 0;  // space to the left of the widget
    int after = 0;   // space to its right; not counted when the widget ends a line
    // Left entries only: the widget takes the rest of its line.
    bool expand = false;
    // Left entries only: never start a line with this widget; it stays with the one added
    // before it (a field with its caption).
    bool keep_with_previous = false;
};

class FlowRowLayout : public QLayout {
public:
    enum class Side { Left, Right };

    using Place = FlowPlace;

    explicit FlowRowLayout(QWidget* parent = nullptr);
    ~FlowRowLayout() override;

    // Left entries are read from left to right in the order added; right entries are added
    // from the right end leftwards.
    void add(QWidget* w, Side side, Place place = {});
    // Space between wrapped lines.
    void set_line_spacing(int px);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void invalidate() override;

    // Lines the last setGeometry produced (tests and diagnostics).
    int line_count() const { return lines_; }

private:
    struct Entry {
        QLayoutItem* item;
        Side side;
        Place place;
    };
    // Places the entries in a cavity of the given width; returns the height used. With
    // rects, fills one rectangle per entry (relative to the cavity's top-left corner; empty
    // for hidden entries) and the number of lines.
    int arrange(int cavity_width, std::vector<QRect>* rects, int* lines) const;

    std::vector<Entry> entries_;
    int line_spacing_ = 0;
    int lines_ = 0;
    mutable int cached_width_ = -1;
    mutable int cached_height_ = 0;
};

}  // namespace velkaro
