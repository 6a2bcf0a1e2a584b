#include "velkaro/app/pack_row.h"

#include <algorithm>

#include <QWidget>
#include <QWidgetItem>

namespace velkaro {

PackRowLayout::PackRowLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

PackRowLayout::~PackRowLayout() {
    for (Entry& e : entries_) delete e.item;
}

void PackRowLayout::add(QWidget* w, Side side, int space_before, int space_after, bool expand) {
    addChildWidget(w);
    entries_.push_back({new QWidgetItem(w), side, space_before, space_after, expand});
    invalidate();
}

void PackRowLayout::addItem(QLayoutItem* item) {
    entries_.push_back({item, Side::Left, 0, 0, false});
}

int PackRowLayout::count() const { return static_cast<int>(entries_.size()); }

QLayoutItem* PackRowLayout::itemAt(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return entries_[static_cast<std::size_t>(index)].item;
}

QLayoutItem* PackRowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = entries_[static_cast<std::size_t>(index)].item;
    entries_.erase(entries_.begin() + index);
    return item;
}

QSize PackRowLayout::sizeHint() const {
    int w = 0;
    int h = 0;
    for (const Entry& e : entries_) {
        if (e.item->isEmpty()) continue;
        const QSize s = e.item->sizeHint();
        w += s.width() + e.before + e.after;
        h = std::max(h, s.height());
    }
    const QMargins m = contentsMargins();
    return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

QSize PackRowLayout::minimumSize() const {
    // Squeezing is the row's job: only the height must be kept.
    const QMargins m = contentsMargins();
    return {m.left() + m.right(), sizeHint().height()};
}

void PackRowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect cavity = rect.marginsRemoved(contentsMargins());
    int left = cavity.left();
    int right = cavity.left() + cavity.width();
    for (const Entry& e : entries_) {
        if (e.item->isEmpty()) continue;
        const QSize hint = e.item->sizeHint();
        const int room = std::max(0, right - left - e.before - e.after);
        const int w = e.expand ? room : std::min(hint.width(), room);
        const int h = std::min(hint.height(), cavity.height());
        const int y = cavity.top() + (cavity.height() - h) / 2;
        if (e.side == Side::Left) {
            e.item->setGeometry(QRect(left + e.before, y, w, h));
            left += e.before + w + e.after;
        } else {
            e.item->setGeometry(QRect(right - e.after - w, y, w, h));
            right -= e.before + w + e.after;
        }
        left = std::min(left, right);
    }
}

}  // namespace velkaro
