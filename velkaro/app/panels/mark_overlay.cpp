#include "velkaro/app/panels/mark_overlay.h"

#include <algorithm>
#include <cmath>

#include <QBrush>
#include <QFont>
#include <QGraphicsPathItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPen>

#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/panels/panel_widget.h"

namespace velkaro {
namespace {

QColor qcolor(Rgb c) { return {c.r, c.g, c.b}; }

QPainterPath qpath(const Path& p) {
    QPainterPath out;
    for (const PathCommand& c : p.commands()) {
        switch (c.kind) {
            case PathCommand::Kind::move: out.moveTo(c.p[0].x, c.p[0].y); break;
            case PathCommand::Kind::line: out.lineTo(c.p[0].x, c.p[0].y); break;
            case PathCommand::Kind::cubic: out.cubicTo(c.p[0].x, c.p[0].y, c.p[1].x, c.p[1].y, c.p[2].x, c.p[2].y); break;
            case PathCommand::Kind::close: out.closeSubpath(); break;
        }
    }
    return out;
}

PointD pd(const QPointF& p) { return {p.x(), p.y()}; }

// A box mark's corners in order: top-left, top-right, bottom-right, bottom-left.
std::array<QPointF, 4> corners(const QPointF& a, const QPointF& b) {
    const double x0 = std::min(a.x(), b.x()), x1 = std::max(a.x(), b.x());
    const double y0 = std::min(a.y(), b.y()), y1 = std::max(a.y(), b.y());
    return {QPointF(x0, y0), QPointF(x1, y0), QPointF(x1, y1), QPointF(x0, y1)};
}

Mark normalised(Mark m) {
    if (is_box_mark(m.kind)) {
        const double x0 = std::min(m.x1, m.x2), x1 = std::max(m.x1, m.x2);
        const double y0 = std::min(m.y1, m.y2), y1 = std::max(m.y1, m.y2);
        m.x1 = x0, m.x2 = x1, m.y1 = y0, m.y2 = y1;
    }
    return m;
}

// The region a box stands for, in whole picture pixels, at least one across.
CropRect region_of(const Mark& m) {
    const Mark n = normalised(m);
    const int x = static_cast<int>(std::lround(n.x1)), y = static_cast<int>(std::lround(n.y1));
    return {x, y, std::max(1, static_cast<int>(std::lround(n.x2)) - x), std::max(1, static_cast<int>(std::lround(n.y2)) - y)};
}

}  // namespace

MarkOverlay::MarkOverlay(PanelWidget& panel, MarkTools* tools, std::shared_ptr<Dialogs> dialogs)
    : panel_(panel), tools_(tools), dialogs_(std::move(dialogs)) {}

QPointF MarkOverlay::to_picture(const QPointF& canvas) const {
    const PanelContent& c = panel_.content();
    if (!c.image) return canvas;
    const CropRect r = c.crop.value_or(CropRect{0, 0, c.image->width(), c.image->height()});
    const RectI shown = panel_.preview_box();
    return {r.x + (canvas.x() - shown.x) * r.width / std::max(1, shown.w),
            r.y + (canvas.y() - shown.y) * r.height / std::max(1, shown.h)};
}

QPointF MarkOverlay::to_canvas(double x, double y) const {
    const PanelContent& c = panel_.content();
    if (!c.image) return {x, y};
    const CropRect r = c.crop.value_or(CropRect{0, 0, c.image->width(), c.image->height()});
    const RectI shown = panel_.preview_box();
    return {shown.x + (x - r.x) * shown.w / std::max(1, r.width), shown.y + (y - r.y) * shown.h / std::max(1, r.height)};
}

void MarkOverlay::show(const FigurePlan& plan) {
    drawn_.clear();
    texts_.clear();
    bar_.reset();
    const int i = panel_.panel_index();
    if (i < 0 || static_cast<std::size_t>(i) >= plan.panels.size() || !plan.panels[static_cast<std::size_t>(i)].has_image) {
        redraw();
        return;
    }
    box_ = plan.panels[static_cast<std::size_t>(i)].box;
    const RectI shown = panel_.preview_box();
    const double sx = static_cast<double>(shown.w) / static_cast<double>(std::max(1LL, box_.w));
    const double sy = static_cast<double>(shown.h) / static_cast<double>(std::max(1LL, box_.h));
    const auto on_canvas = [&](PointD p) {
        return QPointF(shown.x + (p.x - static_cast<double>(box_.x)) * sx, shown.y + (p.y - static_cast<double>(box_.y)) * sy);
    };
    for (const MarkPlan& m : plan.marks) {
        if (m.panel != i) continue;
        Drawn d;
        d.ref = MarkRef{i, m.inset_box, m.index};
        d.kind = m.kind;
        d.a = on_canvas(m.a);
        d.b = on_canvas(m.b);
        d.width = std::max(1.0, m.width * sx);
        d.color = qcolor(m.color);
        if (m.fill) d.fill = qcolor(*m.fill);
        drawn_.push_back(d);
    }
    for (const TextPlan& t : plan.mark_texts) {
        if (t.panel != i) continue;
        TextPlan c = t;
        const QPointF at = on_canvas({static_cast<double>(t.ink.x), static_cast<double>(t.ink.y)});
        c.ink = {static_cast<long long>(at.x()), static_cast<long long>(at.y()), static_cast<long long>(t.ink.w * sx),
                 static_cast<long long>(t.ink.h * sy)};
        c.font_size = std::max(6, static_cast<int>(std::lround(t.font_size * sx)));
        texts_.push_back(c);
    }
    for (const ColourBarPlan& c : plan.colour_bars) {
        if (c.panel != i) continue;
        ColourBarPlan b = c;
        const QPointF a = on_canvas({c.bar.x, c.bar.y}), e = on_canvas({c.bar.x + c.bar.w, c.bar.y + c.bar.h});
        b.bar = {a.x(), a.y(), e.x() - a.x(), e.y() - a.y()};
        for (auto& t : b.ticks) {
            const QPointF ta = on_canvas({t.exact.x, t.exact.y}), te = on_canvas({t.exact.x + t.exact.w, t.exact.y + t.exact.h});
            t.exact = {ta.x(), ta.y(), std::max(1.0, te.x() - ta.x()), std::max(1.0, te.y() - ta.y())};
        }
        bar_ = b;
    }
    const FigureSettings& s = tools_->model()->figure().settings;
    const double natural = plan.print_size ? mark_width_pixels(MarkWidth{kDefaultMarkPt, MarkWidth::Unit::pt}, plan.dpi)
                                           : kDefaultNaturalMarkPx;
    default_width_ = std::max(1.0, (s.mark_width ? mark_width_pixels(*s.mark_width, plan.dpi) : natural) * sx);
    redraw();
}

std::optional<Mark> MarkOverlay::mark_for(const MarkRef& ref) const {
    const Figure& f = tools_->model()->figure();
    if (!names_something(f, ref)) return std::nullopt;
    if (!ref.inset_box) return *mark_of(f, ref);
    const auto& crop = f.panels[static_cast<std::size_t>(ref.index)].crop;
    if (!crop) return std::nullopt;
    return box_mark(MarkKind::rect, crop->x, crop->y, crop->width, crop->height);
}

void MarkOverlay::redraw() {
    PanelScene& items = panel_.canvas_items();
    items.delete_tagged(kTagMarks);
    items.delete_tagged(kTagHandles);
    if (!panel_.content().has_image()) return;
    const RectI shown = panel_.preview_box();
    // Everything is clipped to the picture, as in the figure.
    auto* clip = new QGraphicsRectItem(shown.x, shown.y, shown.w, shown.h);
    clip->setPen(Qt::NoPen);
    clip->setBrush(Qt::NoBrush);
    clip->setFlag(QGraphicsItem::ItemClipsChildrenToShape);
    // Only the clip carries the tag: its children go with it.
    clip->setData(PanelScene::kTagKey, kTagMarks);
    items.scene()->addItem(clip);
    // Over the picture, under the letter and the scale bar, as in the figure; the bar's drag
    // sees the bar above the marks.
    clip->setZValue(items.picture_z() + 0.25);

    std::vector<Drawn> shapes = drawn_;
    if (drag_) {
        const QPointF a = to_canvas(drag_->now.x1, drag_->now.y1), b = to_canvas(drag_->now.x2, drag_->now.y2);
        auto it = std::find_if(shapes.begin(), shapes.end(), [&](const Drawn& d) { return d.ref == drag_->ref; });
        if (it != shapes.end()) {
            it->a = a;
            it->b = b;
        } else {
            const Rgb c = tools_->model()->figure().settings.mark_color;
            shapes.push_back({drag_->ref, drag_->now.kind, a, b, default_width_, qcolor(c), std::nullopt});
        }
    }
    for (const Drawn& d : shapes) {
        QPen pen(d.color, d.width, Qt::SolidLine, Qt::FlatCap, d.kind == MarkKind::rect ? Qt::MiterJoin : Qt::RoundJoin);
        auto* item = new QGraphicsPathItem(qpath(mark_path(d.kind, pd(d.a), pd(d.b), d.width)), clip);
        item->setPen(pen);
        item->setBrush(d.fill ? QBrush(*d.fill) : QBrush(Qt::NoBrush));
        if (d.kind == MarkKind::arrow || d.kind == MarkKind::double_arrow) {
            for (const auto& h : arrow_shape(pd(d.a), pd(d.b), d.width, d.kind == MarkKind::double_arrow).heads) {
                QPainterPath head;
                head.moveTo(h[0].x, h[0].y);
                head.lineTo(h[1].x, h[1].y);
                head.lineTo(h[2].x, h[2].y);
                head.closeSubpath();
                auto* hi = new QGraphicsPathItem(head, clip);
                hi->setPen(Qt::NoPen);
                hi->setBrush(d.color);
                    }
        }
    }
    if (bar_) {
        const bool right = bar_->side == ColourBarSide::right;
        const RectD& r = bar_->bar;
        QLinearGradient ramp(right ? QPointF(0, r.y + r.h) : QPointF(r.x, 0), right ? QPointF(0, r.y) : QPointF(r.x + r.w, 0));
        for (int k = 0; k <= 32; ++k) ramp.setColorAt(k / 32.0, qcolor(colour_bar_colour(bar_->channel, k / 32.0)));
        auto* rect = new QGraphicsRectItem(r.x, r.y, r.w, r.h, clip);
        rect->setPen(Qt::NoPen);
        rect->setBrush(ramp);
        for (const auto& t : bar_->ticks) {
            auto* tick = new QGraphicsRectItem(t.exact.x, t.exact.y, t.exact.w, t.exact.h, clip);
            tick->setPen(Qt::NoPen);
            tick->setBrush(qcolor(bar_->tick_color));
            }
    }
    for (const TextPlan& t : texts_) {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(t.font_size);
        // The outline is a halo under the glyphs: stroked over them, it would cover the small
        // letters' fill.
        const auto add = [&](bool halo) {
            auto* text = new QGraphicsSimpleTextItem(QString::fromStdString(t.text), clip);
            text->setFont(f);
            text->setBrush(qcolor(halo ? t.outline : t.fill));
            if (halo) text->setPen(QPen(qcolor(t.outline), 1.6));
            const QRectF br = text->boundingRect();
            // Centred on where the figure's ink is.
            text->setPos(t.ink.x + (t.ink.w - br.width()) / 2, t.ink.y + (t.ink.h - br.height()) / 2);
        };
        if (t.outline_width > 0) add(true);
        add(false);
    }

    // The chosen mark's handles, outside the clip so that they show at the picture's edge.
    const auto& sel = tools_->selection();
    if (!sel || sel->panel != panel_.panel_index()) return;
    auto it = std::find_if(shapes.begin(), shapes.end(), [&](const Drawn& d) { return d.ref == *sel; });
    if (it == shapes.end()) return;
    std::vector<QPointF> at;
    if (is_box_mark(it->kind)) {
        for (const QPointF& c : corners(it->a, it->b)) at.push_back(c);
    } else {
        at = {it->a, it->b};
    }
    for (const QPointF& p : at) {
        auto* h = new QGraphicsRectItem(p.x() - kHandle / 2, p.y() - kHandle / 2, kHandle, kHandle);
        h->setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
        h->setBrush(QColor(255, 255, 255));
        h->setData(PanelScene::kTagKey, kTagHandles);
        items.scene()->addItem(h);
        h->setZValue(items.picture_z() + 0.5);
    }
}

std::optional<std::pair<MarkOverlay::Grab, int>> MarkOverlay::handle_at(const QPointF& pos) const {
    const auto& sel = tools_->selection();
    if (!sel || sel->panel != panel_.panel_index()) return std::nullopt;
    for (const Drawn& d : drawn_) {
        if (!(d.ref == *sel)) continue;
        const auto near = [&](const QPointF& p) {
            return std::abs(p.x() - pos.x()) <= kHandle && std::abs(p.y() - pos.y()) <= kHandle;
        };
        if (is_box_mark(d.kind)) {
            const auto c = corners(d.a, d.b);
            for (int k = 0; k < 4; ++k)
                if (near(c[static_cast<std::size_t>(k)])) return std::make_pair(Grab::corner, k);
        } else {
            if (near(d.b)) return std::make_pair(Grab::end_b, 0);
            if (near(d.a)) return std::make_pair(Grab::end_a, 0);
        }
    }
    return std::nullopt;
}

std::optional<MarkOverlay::Drawn> MarkOverlay::hit(const QPointF& pos) const {
    // The topmost first: marks are drawn in order.
    for (auto it = drawn_.rbegin(); it != drawn_.rend(); ++it) {
        const QPainterPath path = qpath(mark_path(it->kind, pd(it->a), pd(it->b), it->width));
        QPainterPathStroker stroker;
        stroker.setWidth(std::max(it->width, 2 * kReach));
        if (stroker.createStroke(path).contains(pos)) return *it;
        if (it->kind == MarkKind::arrow || it->kind == MarkKind::double_arrow) {
            QPainterPath line;
            line.moveTo(it->a);
            line.lineTo(it->b);
            if (stroker.createStroke(line).contains(pos)) return *it;
        }
        if (it->fill && path.contains(pos)) return *it;
    }
    return std::nullopt;
}

bool MarkOverlay::press(const QPointF& pos) {
    const PanelContent& c = panel_.content();
    if (!c.has_image()) return false;
    const RectI shown = panel_.preview_box();
    const bool on_picture = pos.x() >= shown.x && pos.y() >= shown.y && pos.x() < shown.x + shown.w &&
                            pos.y() < shown.y + shown.h;
    const QPointF p = to_picture(pos);
    const int i = panel_.panel_index();
    if (tools_->tool() == MarkTool::select) {
        if (const auto grab = handle_at(pos)) {
            if (const auto m = mark_for(*tools_->selection())) {
                drag_ = Drag{*tools_->selection(), false, grab->first, grab->second, p, normalised(*m), normalised(*m)};
                return true;
            }
        }
        if (const auto d = hit(pos)) {
            tools_->select(d->ref);
            if (const auto m = mark_for(d->ref)) drag_ = Drag{d->ref, false, Grab::body, 0, p, normalised(*m), normalised(*m)};
            redraw();
            return true;
        }
        if (tools_->selection() && tools_->selection()->panel == i) tools_->select(std::nullopt);
        return false;
    }
    if (!on_picture) return false;
    Mark m;
    m.kind = tools_->drawn_kind().value_or(MarkKind::rect);
    m.x1 = m.x2 = p.x();
    m.y1 = m.y2 = p.y();
    const bool inset = tools_->tool() == MarkTool::inset;
    const MarkRef ref{i, inset, inset ? -1 : static_cast<int>(c.marks.size())};
    drag_ = Drag{ref, true, Grab::end_b, 0, p, m, m};
    redraw();
    return true;
}

void MarkOverlay::move(const QPointF& pos) {
    if (!drag_) return;
    const QPointF p = to_picture(pos);
    Mark& m = drag_->now;
    const Mark& o = drag_->original;
    switch (drag_->grab) {
        case Grab::body: {
            const double dx = p.x() - drag_->start.x(), dy = p.y() - drag_->start.y();
            m.x1 = o.x1 + dx, m.x2 = o.x2 + dx, m.y1 = o.y1 + dy, m.y2 = o.y2 + dy;
            break;
        }
        case Grab::end_a: m.x1 = p.x(), m.y1 = p.y(); break;
        case Grab::end_b: m.x2 = p.x(), m.y2 = p.y(); break;
        case Grab::corner: {
            const int k = drag_->corner;
            (k == 0 || k == 3 ? m.x1 : m.x2) = p.x();
            (k == 0 || k == 1 ? m.y1 : m.y2) = p.y();
            break;
        }
        case Grab::none: break;
    }
    redraw();
}

void MarkOverlay::release() {
    if (!drag_) return;
    commit();
    drag_.reset();
    redraw();
}

void MarkOverlay::commit() {
    const Drag d = *drag_;
    FigureModel* model = tools_->model();
    Figure f = model->figure();
    const int i = panel_.panel_index();
    if (i < 0 || static_cast<std::size_t>(i) >= f.panels.size()) return;
    const QPointF a = to_canvas(d.now.x1, d.now.y1), b = to_canvas(d.now.x2, d.now.y2);
    const double span = std::max(std::abs(a.x() - b.x()), std::abs(a.y() - b.y()));
    if (d.creating) {
        // A click draws nothing.
        if (span < 3) return;
        if (d.ref.inset_box) {
            int empty = -1;
            for (std::size_t k = 0; k < f.panels.size() && empty < 0; ++k) {
                if (!f.panels[k].has_reference() && !f.panels[k].inset) empty = static_cast<int>(k);
            }
            if (empty < 0) {
                if (dialogs_) {
                    dialogs_->error(panel_.window(), QStringLiteral("Inset"),
                                    QStringLiteral("No panel is empty for the inset.\nEmpty a panel, or add a column or "
                                                   "a row, and draw the box again."));
                }
                return;
            }
            model->change_figure(with_inset(std::move(f), empty, i, region_of(d.now)));
            tools_->select(MarkRef{i, true, empty});
            return;
        }
        Mark m = normalised(d.now);
        f.panels[static_cast<std::size_t>(i)].marks.push_back(m);
        model->change_figure(std::move(f));
        tools_->select(d.ref);
        return;
    }
    if (d.now == d.original) return;
    if (d.ref.inset_box) {
        PanelContent& inset = f.panels[static_cast<std::size_t>(d.ref.index)];
        const CropRect r = region_of(d.now);
        if (inset.crop == r) return;
        inset.crop = r;
        model->change_figure(std::move(f));
        return;
    }
    auto& marks = f.panels[static_cast<std::size_t>(i)].marks;
    if (d.ref.index < 0 || static_cast<std::size_t>(d.ref.index) >= marks.size()) return;
    Mark m = normalised(d.now);
    // Colour, width and fill stay as they are; only the place changes.
    const Mark& was = marks[static_cast<std::size_t>(d.ref.index)];
    m.color = was.color;
    m.width = was.width;
    m.fill = was.fill;
    marks[static_cast<std::size_t>(d.ref.index)] = m;
    model->change_figure(std::move(f));
}

}  // namespace velkaro
