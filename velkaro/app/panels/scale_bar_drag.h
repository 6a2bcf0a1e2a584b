// Moving the scale bar with the mouse, as a tool of the panel's canvas: a press on the bar
// (the topmost shown item under the pointer) starts a drag, each motion gives the bar's new
// place as the fractions of its panel's box that the figure stores, and the release ends the
// drag as one step.
#pragma once

#include <functional>
#include <optional>

#include "velkaro/app/panels/panel_canvas.h"
#include "velkaro/figure/scale_bar_geometry.h"

namespace velkaro {

class PanelScene;

class ScaleBarDrag : public CanvasTool {
public:
    using OnDrag = std::function<void(double, double)>;
    // Called when the button is released: the drag is one step.
    using OnDragEnd = std::function<void()>;

    // The latest drawing of the bar, as a press on it sees it.
    struct Drawn {
        int x = 0;
        int y = 0;
        ScaleBarPlan plan;
        RectI shown;
        OnDrag on_drag;
        OnDragEnd on_drag_end;
    };

    explicit ScaleBarDrag(const PanelScene& items) : items_(items) {}

    // Every drawing of the bar replaces the one before; none while no bar is drawn or it is
    // not movable. A running drag goes on over the new drawings.
    void set_drawn(std::optional<Drawn> drawn) { drawn_ = std::move(drawn); }
    bool dragging() const { return drag_.has_value(); }

    bool press(const QPointF& pos) override;
    void move(const QPointF& pos) override;
    void release() override;

private:
    const PanelScene& items_;
    std::optional<Drawn> drawn_;
    // The drawing that started the running drag; none between drags.
    std::optional<Drawn> drag_;
    // The press point's offset from the bar's top-left corner, in canvas pixels.
    int start_x_ = 0;
    int start_y_ = 0;
};

}  // namespace velkaro
