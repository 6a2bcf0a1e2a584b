// The scale bar's preview on the chosen panel, and dragging it.
#include <algorithm>
#include <cmath>
#include <vector>

#include <QCursor>
#include <QEvent>
#include <QFont>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QMouseEvent>
#include <QPen>
#include <QPointer>

#include "velkaro/app/toolbar/color_swatch.h"
#include "velkaro/app/panels/panel_widget.h"
#include "velkaro/figure/annotation.h"
#include "velkaro/figure/figure_plan.h"
#include "velkaro/figure/scale_bar_calibration.h"
#include "velkaro/figure/scale_bar_geometry.h"

namespace velkaro {

namespace {

const QString kDragHint = QStringLiteral("\u2190 drag to move");
const QString kGuessHint = QStringLiteral("\u26a0 not calibrated");
constexpr int kMinLabelPixels = 6;

// Left-button presses, motions and releases on a panel canvas's viewport. Presses start a
// drag only on the bar; while a drag runs, motion and release anywhere over the canvas (and,
// with the mouse grab, beyond it) belong to the drag.
class ScaleBarMouse : public QObject {
public:
    explicit ScaleBarMouse(PanelWidget* panel) : QObject(panel), panel_(panel) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick: {
                auto* me = static_cast<QMouseEvent*>(event);
                if (me->button() != Qt::LeftButton) return false;
                return panel_->_drag_start(me->position());
            }
            case QEvent::MouseMove: {
                auto* me = static_cast<QMouseEvent*>(event);
                if (!panel_->scale_bar_drag_active() || !(me->buttons() & Qt::LeftButton)) {
                    return false;
                }
                panel_->_drag_move(me->position());
                return true;
            }
            case QEvent::MouseButtonRelease: {
                auto* me = static_cast<QMouseEvent*>(event);
                if (me->button() != Qt::LeftButton || !panel_->scale_bar_drag_active()) {
                    return false;
                }
                panel_->_drag_end();
                return true;
            }
            default:
                return QObject::eventFilter(watched, event);
        }
    }

private:
    PanelWidget* panel_;
};

// The label at its size in the figure, scaled like the picture; never so small that it
// cannot be read at all.
QFont scale_bar_font(double pixel_size) {
    QFont f(QStringLiteral("Segoe UI"));
    f.setPixelSize(std::max(kMinLabelPixels, static_cast<int>(std::lround(pixel_size))));
    return f;
}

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
    delete_tagged(kTagScalebar);
    delete_tagged(kTagScalebarNote);
    // A press uses the latest drawing only; without a bar there is nothing to press.
    scale_bar_drawn_.reset();
    show = show && plan.has_value();
    // A length label on a picture without a pixel size: the bar's length is a guess.
    const bool guessed = show && !plan->calibrated && content().has_image() && scale_bar_label_um(plan->label);
    const QString guess_text = guessed ? QString::fromStdString(guessed_scale_bar_message(_panel_label(panel_index_))) : QString();
    scale_bar_hint_->set_text(show ? kDragHint : QString());
    if (!show) return;

    const RectI shown = preview_box();
    const ScaleBarOnCanvas g = scale_bar_on_canvas(*plan, shown);
    const QColor color = color_or(label_color_text(), QColor(0, 0, 0));

    auto* bar = new QGraphicsRectItem(0, 0, g.bar.w, g.bar.h);
    bar->setPos(g.bar.x, g.bar.y);
    bar->setBrush(color);
    bar->setPen(Qt::NoPen);
    bar->setData(kTagKey, kTagScalebar);
    scene()->addItem(bar);

    auto* text = new QGraphicsSimpleTextItem(QString::fromStdString(plan->label));
    text->setFont(scale_bar_font(g.font_px));
    text->setBrush(color);
    text->setPen(Qt::NoPen);
    // The item's box starts at the top of its line, as the figure's layout origin does.
    text->setPos(g.text_x, g.text_y);
    text->setData(kTagKey, kTagScalebar);
    scene()->addItem(text);

    if (guessed) {
        // Said on the picture too, beside the bar, so that nobody takes the bar for measured.
        auto* note = new QGraphicsSimpleTextItem(kGuessHint);
        QFont f(QStringLiteral("Segoe UI"));
        f.setPixelSize(11);
        f.setBold(true);
        note->setFont(f);
        note->setBrush(QColor(0xb3, 0x59, 0x00));
        note->setPen(QPen(QColor(255, 255, 255), 0.6));
        note->setToolTip(guess_text);
        const QRectF nb = note->boundingRect();
        const auto [cw, ch] = canvas_size();
        // Above the bar when there is room, else below its label.
        qreal ny = g.bar.y - nb.height() - 2;
        if (ny < shown.y) ny = std::max(g.bar.y + g.bar.h, g.label ? g.label->y + g.label->h : 0) + 2;
        const qreal nx = std::clamp<qreal>(g.bar.x, 0, std::max<qreal>(0, cw - nb.width()));
        note->setPos(nx, std::clamp<qreal>(ny, 0, std::max<qreal>(0, ch - nb.height())));
        note->setData(kTagKey, kTagScalebarNote);
        scene()->addItem(note);
        raise_item(note);
    }

    // Above the picture; the letter, when shown, stays above the bar as after every redraw.
    raise_item(bar);
    raise_item(text);
    if (_labels_are_visible()) raise_item(label_id_);

    if (on_drag) {
        // The pointer tells that the bar can be moved.
        bar->setCursor(Qt::SizeAllCursor);
        text->setCursor(Qt::SizeAllCursor);
        scale_bar_drawn_ = ScaleBarDrawn{g.bar.x, g.bar.y, *plan, shown, std::move(on_drag), std::move(on_drag_end)};
        if (scale_bar_mouse_ == nullptr) {
            scale_bar_mouse_ = new ScaleBarMouse(this);
            canvas_->viewport()->installEventFilter(scale_bar_mouse_);
        }
    }
}

bool PanelWidget::_drag_start(const QPointF& pos) {
    if (!scale_bar_drawn_) return false;
    const QPointF sp = canvas_->mapToScene(pos.toPoint());
    // Only the topmost shown item under the pointer takes the press, as on any canvas.
    QGraphicsItem* top = nullptr;
    for (QGraphicsItem* it : scene()->items(sp, Qt::IntersectsItemShape, Qt::DescendingOrder)) {
        if (it->isVisible()) {
            top = it;
            break;
        }
    }
    if (top == nullptr || top->data(kTagKey).toString() != kTagScalebar) return false;
    const QPoint p = sp.toPoint();
    _scale_bar_drag_start_x = p.x() - scale_bar_drawn_->x;
    _scale_bar_drag_start_y = p.y() - scale_bar_drawn_->y;
    _scale_bar_on_drag = scale_bar_drawn_->on_drag;
    scale_bar_drag_ = scale_bar_drawn_;
    return true;
}

void PanelWidget::_drag_move(const QPointF& pos) {
    if (!scale_bar_drag_) return;
    // Every step redraws the bar; the latest drawing knows the current canvas and cell.
    const ScaleBarDrawn& d = scale_bar_drawn_ ? *scale_bar_drawn_ : *scale_bar_drag_;
    const QPoint p = canvas_->mapToScene(pos.toPoint()).toPoint();
    const auto [fx, fy] = scale_bar_drag_fractions(p.x() - _scale_bar_drag_start_x,
                                                   p.y() - _scale_bar_drag_start_y, d.plan,
                                                   d.shown);
    // The callback redraws every panel, this one included; keep it alive while it runs.
    const ScaleBarDragCallback cb = _scale_bar_on_drag;
    if (cb) cb(fx, fy);
}

void PanelWidget::_drag_end() {
    if (!scale_bar_drag_) return;
    const ScaleBarDragEnd done = scale_bar_drag_->on_drag_end;
    scale_bar_drag_.reset();
    if (done) done();
}

}  // namespace velkaro
