// A panel's marks on its canvas: the figure's plan of them mapped onto the preview (shapes,
// inset boxes with their letters, the colour bar), the chosen mark's handles, and the left
// button's drawing, moving and resizing of marks with the current mark tool. Each press, drag
// and release is one named step of the figure.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QPointF>

#include "velkaro/app/dialogs/dialogs.h"
#include "velkaro/app/panels/mark_tools.h"
#include "velkaro/app/panels/panel_canvas.h"
#include "velkaro/figure/figure_plan.h"
#include "velkaro/figure/scale_bar_geometry.h"

namespace velkaro {

class PanelWidget;

class MarkOverlay : public CanvasTool {
public:
    static inline const QString kTagMarks = QStringLiteral("marks");
    static inline const QString kTagHandles = QStringLiteral("mark_handles");
    static constexpr double kHandle = 7;  // a handle's side on the canvas
    static constexpr double kReach = 5;   // how far from a thin mark a press still takes it

    MarkOverlay(PanelWidget& panel, MarkTools* tools, std::shared_ptr<Dialogs> dialogs);

    // The marks of the plan on this panel, mapped onto the canvas; with none, only the handles
    // of a drag in progress.
    void show(const FigurePlan& plan);
    // Redraws from the last plan (the selection or a drag changed).
    void redraw();

    bool press(const QPointF& pos) override;
    void move(const QPointF& pos) override;
    void release() override;

    // Where a mark of this panel lies on the canvas, as drawn now: its ends or corners.
    struct Drawn {
        MarkRef ref;
        MarkKind kind = MarkKind::rect;
        QPointF a;
        QPointF b;
        double width = 1;  // canvas pixels
        QColor color;
        std::optional<QColor> fill;
    };
    const std::vector<Drawn>& drawn() const { return drawn_; }
    // Canvas pixels to the picture's pixels and back, for the picture as previewed now.
    QPointF to_picture(const QPointF& canvas) const;
    QPointF to_canvas(double x, double y) const;

private:
    enum class Grab { none, body, end_a, end_b, corner };
    struct Drag {
        MarkRef ref;
        bool creating = false;
        Grab grab = Grab::none;
        int corner = 0;         // 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left
        QPointF start;          // picture pixels at the press
        Mark original;          // the mark as it was (or the inset's region as a rectangle)
        Mark now;
    };

    std::optional<Mark> mark_for(const MarkRef& ref) const;
    std::optional<Drawn> hit(const QPointF& pos) const;
    std::optional<std::pair<Grab, int>> handle_at(const QPointF& pos) const;
    void commit();

    PanelWidget& panel_;
    MarkTools* tools_;
    std::shared_ptr<Dialogs> dialogs_;
    std::vector<Drawn> drawn_;
    std::optional<ColourBarPlan> bar_;
    double bar_scale_ = 1;
    std::vector<TextPlan> texts_;
    RectL box_;              // the panel's box in the figure
    double default_width_ = 1;  // canvas pixels of a new mark
    std::optional<Drag> drag_;
};

}  // namespace velkaro
