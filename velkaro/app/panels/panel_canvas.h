// A panel's canvas: the view that previews the panel, and the tools that the left button works
// with on it (moving the scale bar; drawing tools beside it). The items it shows are kept by
// PanelScene (panel_scene.h).
#pragma once

#include <memory>
#include <vector>

#include <QGraphicsView>

class QGraphicsScene;

namespace velkaro {

// Something the left button does on a canvas, besides the canvas's own handling. Points are
// canvas pixels (scene coordinates). The first tool that takes a press has the motion and the
// release that follow; a press that no tool takes goes on to the canvas.
class CanvasTool {
public:
    virtual ~CanvasTool() = default;
    // A left press or double click; true when the tool takes it.
    virtual bool press(const QPointF& pos) = 0;
    virtual void move(const QPointF& pos) = 0;
    virtual void release() = 0;
};

// The preview area. Scene coordinates are the canvas's own pixels: (0, 0) is its top-left
// corner and the scene is exactly as large as the visible area, without scrolling.
class PanelCanvas : public QGraphicsView {
    Q_OBJECT
public:
    explicit PanelCanvas(QWidget* parent);
    ~PanelCanvas() override;
    QSize sizeHint() const override { return {200, 200}; }
    QGraphicsScene* scene_() const { return scene_ptr_; }

    // Tools are asked in the order added.
    CanvasTool* add_tool(std::unique_ptr<CanvasTool> tool);
    // The tool that has the button now, or none.
    CanvasTool* active_tool() const { return active_tool_; }

Q_SIGNALS:
    void resized();
    void right_pressed(const QPoint& global_pos);
    // The Menu key or Shift+F10 while the canvas has the focus.
    void menu_requested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;

private:
    class ToolFilter;
    // The left button's presses, motions and releases on the viewport, for the tools; true
    // when a tool took the event.
    bool tool_event(QEvent* event);

    QGraphicsScene* scene_ptr_;
    std::vector<std::unique_ptr<CanvasTool>> tools_;
    CanvasTool* active_tool_ = nullptr;
    QObject* tool_filter_ = nullptr;
};

}  // namespace velkaro
