#include "velkaro/app/window/tab_order.h"

#include <algorithm>

#include <QScrollBar>
#include <QWidget>

namespace velkaro {

namespace {

bool takes_tab(const QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus; }

// The visible children of w in lines: a child whose middle lies above the bottom of the line
// being read belongs to it (a flowing row centres its pieces on their line).
std::vector<QWidget*> children_in_reading_order(const QWidget* w) {
    std::vector<QWidget*> kids;
    for (QObject* o : w->children()) {
        auto* c = qobject_cast<QWidget*>(o);
        if (c == nullptr || c->isWindow() || c->isHidden() || qobject_cast<QScrollBar*>(c)) continue;
        kids.push_back(c);
    }
    std::stable_sort(kids.begin(), kids.end(), [](const QWidget* a, const QWidget* b) {
        return a->geometry().top() < b->geometry().top();
    });
    std::vector<QWidget*> out;
    std::size_t i = 0;
    while (i < kids.size()) {
        std::size_t j = i + 1;
        int bottom = kids[i]->geometry().bottom();
        while (j < kids.size() && kids[j]->geometry().center().y() <= bottom) {
            bottom = std::max(bottom, kids[j]->geometry().bottom());
            ++j;
        }
        std::stable_sort(kids.begin() + static_cast<std::ptrdiff_t>(i), kids.begin() + static_cast<std::ptrdiff_t>(j),
                         [](const QWidget* a, const QWidget* b) { return a->geometry().left() < b->geometry().left(); });
        out.insert(out.end(), kids.begin() + static_cast<std::ptrdiff_t>(i), kids.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
    }
    return out;
}

void collect(const QWidget* w, std::vector<QWidget*>& out) {
    for (QWidget* c : children_in_reading_order(w)) {
        if (takes_tab(c)) {
            out.push_back(c);
        } else {
            collect(c, out);
        }
    }
}

}  // namespace

std::vector<QWidget*> reading_order(QWidget* root) {
    std::vector<QWidget*> out;
    if (root != nullptr) collect(root, out);
    return out;
}

void set_tab_order_by_screen(QWidget* root) {
    const std::vector<QWidget*> order = reading_order(root);
    for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

}  // namespace velkaro
