// The scale bar: the Scale Bar group's reactions in the main window, and the bar's preview on
// the chosen panel with dragging.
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

#include "velkaro/app/color_swatch.h"
#include "velkaro/app/panel_widget.h"
#include "velkaro/app/velkaro_app.h"
#include "velkaro/figure/annotation.h"
#include "velkaro/figure/figure_plan.h"
#include "velkaro/figure/scale_bar_geometry.h"

namespace velkaro {

namespace {

const QString kDragHint = QStringLiteral("\u2190 drag to move");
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

// ------------------------------------------------------------------ main window

bool VelkaroApp::panel_scale_bar_shown() const {
    const auto v = scale_bar_var ? scale_bar_var->to_int() : std::nullopt;
    return v.has_value() && *v != 0;
}

void VelkaroApp::_update_scale_bar_panel_options() {
    QStringList letters;
    for (std::size_t i = 0; i < panels.size(); ++i) {
        letters << QString::fromStdString(_panel_label(static_cast<int>(i)));
    }
    if (letters.isEmpty()) return;
    QString v = nonempty_qstr(scale_bar_panel_var->text(), letters.front());
    if (!letters.contains(v)) v = letters.front();
    scale_bar_panel_var->set_text(v);
    _sync_readonly_combo(scale_bar_panel_combo, letters, scale_bar_panel_var);
}

void VelkaroApp::_set_scale_bar_length_default() {
    if (!panel_scale_bar_shown()) return;
    const int chosen = scale_bar_panel_index(scale_bar_panel_var->text().toStdString(),
                                             static_cast<int>(panels.size()));
    if (chosen >= static_cast<int>(panels.size())) return;
    const auto size = panels[static_cast<std::size_t>(chosen)]->display_size();
    if (!size) return;
    write_field(_scale_bar_length_entry, scale_bar_length_var,
                QString::number(scale_bar_default_length(size->first)));
}

void VelkaroApp::_update_scale_bar_previews() {
    // The bar is planned exactly as the export plans it, from the same request and the
    // panels' sizes; each panel only maps the plan onto its canvas.
    std::optional<ScaleBarPlan> bar;
    if (panel_scale_bar_shown()) {
        FigureRequest request = _figure_request_settings();
        request.scale_bar_shown = true;
        std::vector<std::optional<SizeI>> sizes;
        sizes.reserve(panels.size());
        for (const PanelWidget* p : panels) {
            const auto s = p->display_size();
            sizes.push_back(s ? std::optional<SizeI>(SizeI{s->first, s->second}) : std::nullopt);
        }
        bar = plan_figure(request, sizes, font_text_measurer()).scale_bar;
    }
    const int chosen = bar ? bar->panel : -1;

    const QPointer<VelkaroApp> self(this);
    const auto on_drag = [self](double fx, double fy) {
        if (self) self->_on_scale_bar_drag(fx, fy);
    };
    // Every panel gets the call, so the one that carried the bar before loses it.
    const std::vector<QPointer<PanelWidget>> current(panels.begin(), panels.end());
    for (std::size_t i = 0; i < current.size(); ++i) {
        if (!current[i]) continue;
        current[i]->update_scale_bar(static_cast<int>(i) == chosen, bar, on_drag);
    }
}

void VelkaroApp::_sync_checkbox_glyphs_and_panels() {
    if (closed_) return;
    _update_scale_bar_previews();
}

void VelkaroApp::_on_scale_bar_toggle() {
    _update_scale_bar_panel_options();
    _set_scale_bar_length_default();
    _update_scale_bar_previews();
}

void VelkaroApp::_on_scale_bar_panel_change() {
    scale_bar_pos_frac.reset();
    _set_scale_bar_length_default();
    _update_scale_bar_previews();
}

void VelkaroApp::_on_scale_bar_corner_change() {
    scale_bar_pos_frac.reset();
    _update_scale_bar_previews();
}

void VelkaroApp::_on_scale_bar_drag(double x_frac, double y_frac) {
    scale_bar_pos_frac = std::make_pair(clamp_scale_bar_fraction(x_frac),
                                        clamp_scale_bar_fraction(y_frac));
    _update_scale_bar_previews();
}

// ------------------------------------------------------------------ panel

RectI PanelWidget::preview_box() const {
    const auto [cw, ch] = canvas_size();
    std::pair<int, int> cell{400, 400};
    if (get_export_cell_size) cell = get_export_cell_size();
    return preview_box_rect(display_size(), cell.first, cell.second, cw, ch);
}

void PanelWidget::update_scale_bar(bool show, const std::optional<ScaleBarPlan>& plan,
                                   ScaleBarDragCallback on_drag) {
    delete_tagged(kTagScalebar);
    // A press uses the latest drawing only; without a bar there is nothing to press.
    scale_bar_drawn_.reset();
    show = show && plan.has_value();
    scale_bar_hint->setText(show ? kDragHint : QString());
    if (!show) return;

    const RectI shown = preview_box();
    const ScaleBarOnCanvas g = scale_bar_on_canvas(*plan, shown);
    const QColor color = color_or(label_color, QColor(0, 0, 0));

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

    // Above the picture; the letter, when shown, stays above the bar as after every redraw.
    raise_item(bar);
    raise_item(text);
    if (_labels_are_visible()) raise_item(label_id);

    if (on_drag) {
        // The pointer tells that the bar can be moved.
        bar->setCursor(Qt::SizeAllCursor);
        text->setCursor(Qt::SizeAllCursor);
        scale_bar_drawn_ = ScaleBarDrawn{g.bar.x, g.bar.y, *plan, shown, std::move(on_drag)};
        if (scale_bar_mouse_ == nullptr) {
            scale_bar_mouse_ = new ScaleBarMouse(this);
            canvas->viewport()->installEventFilter(scale_bar_mouse_);
        }
    }
}

bool PanelWidget::_drag_start(const QPointF& pos) {
    if (!scale_bar_drawn_) return false;
    const QPointF sp = canvas->mapToScene(pos.toPoint());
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
    const QPoint p = canvas->mapToScene(pos.toPoint()).toPoint();
    const auto [fx, fy] = scale_bar_drag_fractions(p.x() - _scale_bar_drag_start_x,
                                                   p.y() - _scale_bar_drag_start_y, d.plan,
                                                   d.shown);
    // The callback redraws every panel, this one included; keep it alive while it runs.
    const ScaleBarDragCallback cb = _scale_bar_on_drag;
    if (cb) cb(fx, fy);
}

void PanelWidget::_drag_end() { scale_bar_drag_.reset(); }

}  // namespace velkaro
