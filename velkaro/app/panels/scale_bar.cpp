// The scale bar's preview on the chosen panel, and dragging it.
#include <utility>

#include <QGraphicsItem>
#include <QGraphicsScene>

#include "velkaro/app/toolbar/color_swatch.h"
#include "velkaro/app/panels/panel_widget.h"
#include "velkaro/app/panels/scale_bar_drag.h"
#include "velkaro/figure/annotation.h"
#include "velkaro/figure/figure_plan.h"
#include "velkaro/figure/scale_bar_calibration.h"
#include "velkaro/figure/scale_bar_geometry.h"

namespace velkaro {

namespace {

const QString kDragHint = QStringLiteral("\u2190 drag to move");
const QString kGuessHint = QStringLiteral("\u26a0 not calibrated");
const QString kGuessHintOnTwoLines = QStringLiteral("\u26a0 not\ncalibrated");

}  // namespace

// ------------------------------------------------------------------ panel

RectI PanelWidget::preview_box() const {
    const auto [cw, ch] = canvas_size();
    std::pair<int, int> cell{400, 400};
    if (get_export_cell_size) cell = get_export_cell_size();
    return preview_box_rect(display_size(), cell.first, cell.second, cw, ch);
}

void PanelWidget::update_scale_bar(bool show, const std::optional<ScaleBarPlan>& plan,
                                   ScaleBarDragCallback on_drag, ScaleBarDragEnd on_drag_end) {
    items_->remove_scale_bar();
    // A press uses the latest drawing only; without a bar there is nothing to press.
    scale_bar_drag_->set_drawn(std::nullopt);
    show = show && plan.has_value();
    // A length label on a picture without a pixel size: the bar's length is a guess.
    const bool guessed = show && !plan->calibrated && content().has_image() && scale_bar_label_um(plan->label);
    scale_bar_hint_->set_text(show ? kDragHint : QString());
    if (!show) return;

    const RectI shown = preview_box();
    const ScaleBarOnCanvas g = scale_bar_on_canvas(*plan, shown);
    std::optional<PanelScene::ScaleBarNote> note;
    if (guessed) {
        note = PanelScene::ScaleBarNote{kGuessHint,
                                        QString::fromStdString(guessed_scale_bar_message(_panel_label(panel_index_))),
                                        kGuessHintOnTwoLines};
    }
    items_->show_scale_bar(g, shown, QString::fromStdString(plan->label), color_or(scale_bar_color_text(), QColor(0, 0, 0)),
                           static_cast<bool>(on_drag), note);
    // The letter, when shown, stays above the bar as after every redraw.
    if (_labels_are_visible()) raise_item(items_->letter());
    if (on_drag) {
        scale_bar_drag_->set_drawn(
            ScaleBarDrag::Drawn{g.bar.x, g.bar.y, *plan, shown, std::move(on_drag), std::move(on_drag_end)});
    }
}

// ------------------------------------------------------------------ dragging

bool ScaleBarDrag::press(const QPointF& pos) {
    if (!drawn_) return false;
    // Only the topmost shown item under the pointer takes the press, as on any canvas.
    QGraphicsItem* top = nullptr;
    for (QGraphicsItem* it : items_.scene()->items(pos, Qt::IntersectsItemShape, Qt::DescendingOrder)) {
        if (it->isVisible()) {
            top = it;
            break;
        }
    }
    if (top == nullptr || top->data(PanelScene::kTagKey).toString() != PanelScene::kTagScalebar) return false;
    const QPoint p = pos.toPoint();
    start_x_ = p.x() - drawn_->x;
    start_y_ = p.y() - drawn_->y;
    drag_ = drawn_;
    return true;
}

void ScaleBarDrag::move(const QPointF& pos) {
    if (!drag_) return;
    // Every step redraws the bar; the latest drawing knows the current canvas and cell.
    const Drawn& d = drawn_ ? *drawn_ : *drag_;
    const QPoint p = pos.toPoint();
    const auto [fx, fy] = scale_bar_drag_fractions(p.x() - start_x_, p.y() - start_y_, d.plan, d.shown);
    // The callback redraws every panel, this one included; keep it alive while it runs.
    const OnDrag cb = drag_->on_drag;
    if (cb) cb(fx, fy);
}

void ScaleBarDrag::release() {
    if (!drag_) return;
    const OnDragEnd done = drag_->on_drag_end;
    drag_.reset();
    if (done) done();
}

}  // namespace velkaro
