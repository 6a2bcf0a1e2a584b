#include "velkaro/app/toolbar/pack_row.h"

#include <algorithm>
#include <utility>

#include <QWidget>
#include <QWidgetItem>

namespace velkaro {

namespace {

// Height of an item at the given width: wrapping widgets answer for that width.
int height_at(const QLayoutItem* item, int width) {
    if (item->hasHeightForWidth()) return item->heightForWidth(width);
    return item->sizeHint().height();
}

}  // namespace

// ---------------------------------------------------------------- PackRowLayout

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

std::vector<std::pair<int, int>> PackRowLayout::spans(int cavity_width) const {
    std::vector<std::pair<int, int>> out(entries_.size(), {0, 0});
    int left = 0;
    int right = cavity_width;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.item->isEmpty()) continue;
        const int room = std::max(0, right - left - e.before - e.after);
        const int w = e.expand ? room : std::min(e.item->sizeHint().width(), room);
        if (e.side == Side::Left) {
            out[i] = {left + e.before, w};
            left += e.before + w + e.after;
        } else {
            out[i] = {right - e.after - w, w};
            right -= e.before + w + e.after;
        }
        left = std::min(left, right);
    }
    return out;
}

bool PackRowLayout::hasHeightForWidth() const {
    return std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) {
        return !e.item->isEmpty() && e.item->hasHeightForWidth();
    });
}

int PackRowLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const auto s = spans(std::max(0, width - m.left() - m.right()));
    int h = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].item->isEmpty()) continue;
        h = std::max(h, height_at(entries_[i].item, s[i].second));
    }
    return h + m.top() + m.bottom();
}

void PackRowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect cavity = rect.marginsRemoved(contentsMargins());
    const auto s = spans(cavity.width());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        if (e.item->isEmpty()) continue;
        const int w = s[i].second;
        const int h = std::min(height_at(e.item, w), cavity.height());
        const int y = cavity.top() + (cavity.height() - h) / 2;
        e.item->setGeometry(QRect(cavity.left() + s[i].first, y, w, h));
    }
}

// ---------------------------------------------------------------- FlowRowLayout

FlowRowLayout::FlowRowLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

FlowRowLayout::~FlowRowLayout() {
    for (Entry& e : entries_) delete e.item;
}

void FlowRowLayout::add(QWidget* w, Side side, Place place) {
    addChildWidget(w);
    if (side == Side::Right) {
        place.expand = false;
        place.keep_with_previous = false;
    }
    entries_.push_back({new QWidgetItem(w), side, place});
    invalidate();
}

void FlowRowLayout::set_line_spacing(int px) {
    line_spacing_ = std::max(0, px);
    invalidate();
}

void FlowRowLayout::addItem(QLayoutItem* item) { entries_.push_back({item, Side::Left, {}}); }

int FlowRowLayout::count() const { return static_cast<int>(entries_.size()); }

QLayoutItem* FlowRowLayout::itemAt(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return entries_[static_cast<std::size_t>(index)].item;
}

QLayoutItem* FlowRowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = entries_[static_cast<std::size_t>(index)].item;
    entries_.erase(entries_.begin() + index);
    invalidate();
    return item;
}

void FlowRowLayout::invalidate() {
    cached_width_ = -1;
    QLayout::invalidate();
}

int FlowRowLayout::arrange(int W, std::vector<QRect>* rects, int* lines) const {
    struct Placed {
        std::size_t index;
        int x;
        int w;
        int h;
    };
    std::vector<Placed> line;
    int top = 0;
    int line_total = 0;
    if (rects) rects->assign(entries_.size(), QRect());

    auto close_line = [&] {
        if (line.empty()) return;  // never an empty line
        int lh = 0;
        for (const Placed& p : line) lh = std::max(lh, p.h);
        if (line_total > 0) top += line_spacing_;
        if (rects) {
            for (const Placed& p : line) (*rects)[p.index] = QRect(p.x, top + (lh - p.h) / 2, p.w, p.h);
        }
        top += lh;
        ++line_total;
        line.clear();
    };
    // Natural width, shrunk to the room left but never below the item's own minimum; an
    // expanding entry takes all the room.
    auto width_in = [&](const Entry& e, int room) {
        const int hint = e.item->sizeHint().width();
        const int w = e.place.expand ? room : std::min(hint, room);
        return std::max(w, e.item->minimumSize().width());
    };
    auto outer = [](const Entry& e) {
        return e.place.before + e.item->sizeHint().width() + e.place.after;
    };

    // Left entries, in units that do not break.
    int x = 0;
    std::size_t i = 0;
    while (i < entries_.size()) {
        if (entries_[i].side != Side::Left || entries_[i].item->isEmpty()) {
            ++i;
            continue;
        }
        std::vector<std::size_t> unit{i};
        std::size_t j = i + 1;
        for (; j < entries_.size(); ++j) {
            const Entry& n = entries_[j];
            if (n.side != Side::Left) continue;
            if (n.item->isEmpty()) continue;
            if (!n.place.keep_with_previous) break;
            unit.push_back(j);
        }
        int unit_w = 0;
        for (std::size_t k : unit) unit_w += outer(entries_[k]);
        const int trailing = entries_[unit.back()].place.after;
        if (!line.empty() && x + unit_w - trailing > W) {
            close_line();
            x = 0;
        }
        for (std::size_t k : unit) {
            const Entry& e = entries_[k];
            const int w = width_in(e, W - x - e.place.before - e.place.after);
            line.push_back({k, x + e.place.before, w, height_at(e.item, w)});
            x += e.place.before + w + e.place.after;
        }
        i = j;
    }

    // The right-end cluster, from the right end leftwards.
    std::vector<std::size_t> cluster;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        if (entries_[k].side == Side::Right && !entries_[k].item->isEmpty()) cluster.push_back(k);
    }
    if (!cluster.empty()) {
        int cluster_w = 0;
        for (std::size_t k : cluster) cluster_w += outer(entries_[k]);
        // Lines of the cluster, the one at the right end's bottom first.
        std::vector<std::vector<std::size_t>> groups;
        if (x + cluster_w <= W) {
            groups.push_back(cluster);
        } else {
            close_line();
            int used = 0;
            for (std::size_t k : cluster) {
                const Entry& e = entries_[k];
                const int need = e.item->sizeHint().width() + e.place.after;
                if (groups.empty() || (used > 0 && used + need > W)) {
                    groups.emplace_back();
                    used = 0;
                }
                groups.back().push_back(k);
                used += e.place.before + need;
            }
        }
        for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
            int right = W;
            for (std::size_t k : *g) {
                const Entry& e = entries_[k];
                const int w = width_in(e, right - e.place.before - e.place.after);
                right -= e.place.after + w;
                line.push_back({k, right, w, height_at(e.item, w)});
                right -= e.place.before;
            }
            if (g + 1 != groups.rend()) close_line();
        }
    }
    close_line();
    if (lines) *lines = line_total;
    return top;
}

QSize FlowRowLayout::sizeHint() const {
    // Everything on one line.
    int w = 0;
    for (const Entry& e : entries_) {
        if (e.item->isEmpty()) continue;
        w += e.place.before + e.item->sizeHint().width() + e.place.after;
    }
    const QMargins m = contentsMargins();
    return {w + m.left() + m.right(), arrange(w, nullptr, nullptr) + m.top() + m.bottom()};
}

QSize FlowRowLayout::minimumSize() const {
    // The widest piece that cannot wrap; the height is the one-line height, the real one
    // comes from heightForWidth.
    int w = 0;
    int run = 0;
    for (const Entry& e : entries_) {
        if (e.item->isEmpty()) continue;
        const int own = e.item->minimumSize().width();
        if (e.side == Side::Right || !e.place.keep_with_previous) run = 0;
        run += e.place.before + own;
        w = std::max(w, run);
        run += e.place.after;
    }
    const QMargins m = contentsMargins();
    return {w + m.left() + m.right(), sizeHint().height()};
}

int FlowRowLayout::heightForWidth(int width) const {
    if (width == cached_width_) return cached_height_;
    const QMargins m = contentsMargins();
    const int h = arrange(std::max(0, width - m.left() - m.right()), nullptr, nullptr);
    cached_width_ = width;
    cached_height_ = h + m.top() + m.bottom();
    return cached_height_;
}

void FlowRowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect cavity = rect.marginsRemoved(contentsMargins());
    std::vector<QRect> rects;
    const int used = arrange(cavity.width(), &rects, &lines_);
    // A row given more height than it needs keeps its lines centred, as a single line is.
    const int dy = std::max(0, (cavity.height() - used) / 2);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].item->isEmpty()) continue;
        entries_[i].item->setGeometry(rects[i].translated(cavity.left(), cavity.top() + dy));
    }
}

}  // namespace velkaro
