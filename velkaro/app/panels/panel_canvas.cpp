#include "velkaro/app/panels/panel_canvas.h"

#include <algorithm>

#include <QContextMenuEvent>
#include <QEvent>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QWheelEvent>

namespace velkaro {

// Left-button presses, motions and releases on the canvas's viewport. Presses go to the tools;
// while one has the button, motion and release anywhere over the canvas (and, with the mouse
// grab, beyond it) belong to it.
class PanelCanvas::ToolFilter : public QObject {
public:
    explicit ToolFilter(PanelCanvas* canvas) : QObject(canvas), canvas_(canvas) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        return canvas_->tool_event(event) || QObject::eventFilter(watched, event);
    }

private:
    PanelCanvas* canvas_;
};

PanelCanvas::PanelCanvas(QWidget* parent) : QGraphicsView(parent) {
    scene_ptr_ = new QGraphicsScene(this);
    setScene(scene_ptr_);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setMinimumSize(1, 1);
    setSceneRect(0, 0, 200, 200);
    tool_filter_ = new ToolFilter(this);
    viewport()->installEventFilter(tool_filter_);
}

PanelCanvas::~PanelCanvas() {
    // The tools go before the viewport: nothing may reach them on the way.
    viewport()->removeEventFilter(tool_filter_);
}

CanvasTool* PanelCanvas::add_tool(std::unique_ptr<CanvasTool> tool) {
    tools_.push_back(std::move(tool));
    return tools_.back().get();
}

bool PanelCanvas::tool_event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() != Qt::LeftButton) return false;
            const QPointF pos = mapToScene(me->position().toPoint());
            for (const auto& tool : tools_) {
                if (tool->press(pos)) {
                    active_tool_ = tool.get();
                    return true;
                }
            }
            return false;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (active_tool_ == nullptr || !(me->buttons() & Qt::LeftButton)) return false;
            active_tool_->move(mapToScene(me->position().toPoint()));
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() != Qt::LeftButton || active_tool_ == nullptr) return false;
            CanvasTool* done = active_tool_;
            active_tool_ = nullptr;
            done->release();
            return true;
        }
        default:
            return false;
    }
}

void PanelCanvas::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    const QSize vs = viewport()->size();
    setSceneRect(0, 0, std::max(1, vs.width()), std::max(1, vs.height()));
    Q_EMIT resized();
}

void PanelCanvas::keyPressEvent(QKeyEvent* event) {
    const bool menu_key = event->key() == Qt::Key_Menu ||
                          (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menu_key) {
        event->accept();
        Q_EMIT menu_requested();
        return;
    }
    QGraphicsView::keyPressEvent(event);
}

void PanelCanvas::contextMenuEvent(QContextMenuEvent* event) {
    // The right button is handled at the press; the keyboard's menu request arrives here.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        event->accept();
        Q_EMIT menu_requested();
        return;
    }
    event->ignore();
}

void PanelCanvas::wheelEvent(QWheelEvent* event) {
    // The canvas never scrolls: the wheel scrolls the panel area around it.
    event->ignore();
}

void PanelCanvas::focusInEvent(QFocusEvent* event) {
    QGraphicsView::focusInEvent(event);
    viewport()->update();
}

void PanelCanvas::focusOutEvent(QFocusEvent* event) {
    QGraphicsView::focusOutEvent(event);
    viewport()->update();
}

void PanelCanvas::drawForeground(QPainter* painter, const QRectF& rect) {
    QGraphicsView::drawForeground(painter, rect);
    if (!hasFocus()) return;
    // The focus frame, inside the panel's own ring so that it never hides the boundary colour.
    painter->save();
    painter->resetTransform();
    const QRect r = viewport()->rect().adjusted(1, 1, -2, -2);
    painter->setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter->drawRect(r);
    painter->setPen(QPen(Qt::white, 1, Qt::DotLine));
    painter->drawRect(r.adjusted(2, 2, -2, -2));
    painter->restore();
}

void PanelCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();
        Q_EMIT right_pressed(event->globalPosition().toPoint());
        return;
    }
    QGraphicsView::mousePressEvent(event);
}

}  // namespace velkaro
