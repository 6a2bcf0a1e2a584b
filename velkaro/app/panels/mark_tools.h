// The mark tools that the left button works with on every panel's canvas (select, arrow, line,
// rectangle, ellipse, inset box), the mark chosen, and the bar under the toolbar that picks the
// tool and shows the chosen mark's colour and width (or the figure's, with none chosen).
// Edits go to the figure as one named step each.
#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QWidget>

#include "velkaro/app/dialogs/dialogs.h"
#include "velkaro/figure/marks.h"
#include "velkaro/state/figure.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace velkaro {

class ColorSwatch;
class FigureModel;

enum class MarkTool { select, arrow, double_arrow, line, rect, ellipse, inset };

// A mark of a panel: one of its marks, or the box of one of its insets (`index` is then the
// inset panel's).
struct MarkRef {
    int panel = 0;
    bool inset_box = false;
    int index = 0;
    friend bool operator==(const MarkRef&, const MarkRef&) = default;
};

// The mark a reference names in the figure, none when it names nothing (any more).
const Mark* mark_of(const Figure& f, const MarkRef& ref);
bool names_something(const Figure& f, const MarkRef& ref);
// The figure without the mark (an inset's box: the inset panel emptied); the figure as it is
// when the reference names nothing.
Figure without_mark(Figure f, const MarkRef& ref);

class MarkTools : public QObject {
    Q_OBJECT
public:
    MarkTools(QObject* parent, FigureModel* model);

    MarkTool tool() const { return tool_; }
    void set_tool(MarkTool tool);
    // The kind a drawing tool draws; none for select and inset.
    std::optional<MarkKind> drawn_kind() const;

    const std::optional<MarkRef>& selection() const { return selection_; }
    void select(std::optional<MarkRef> ref);

    FigureModel* model() const { return model_; }

    // Delete: the chosen mark removed, one step; nothing without one.
    void delete_selection();
    // The chosen mark's colour and width (or, with none chosen, the figure's) set, one step.
    void set_colour(Rgb colour);
    void set_width(const MarkWidth& width);
    // A chosen rectangle or ellipse filled in its colour, or not.
    void set_filled(bool filled);

    // What the bar shows: the chosen mark's colour, width and fill, else the figure's.
    Rgb shown_colour() const;
    std::optional<MarkWidth> shown_width() const;
    std::optional<bool> shown_fill() const;  // none: not a box mark

Q_SIGNALS:
    void changed();

private:
    void on_figure_changed();

    FigureModel* model_;
    MarkTool tool_ = MarkTool::select;
    std::optional<MarkRef> selection_;
};

// The bar: the tools as buttons, the colour swatch, the width entry, Fill and Delete.
class MarkBar : public QWidget {
    Q_OBJECT
public:
    MarkBar(QWidget* parent, MarkTools* tools, std::shared_ptr<Dialogs> dialogs);

    QToolButton* tool_button(MarkTool tool) const;
    ColorSwatch* colour_swatch() const { return swatch_; }
    QLineEdit* width_entry() const { return width_; }
    QCheckBox* fill_box() const { return fill_; }
    QPushButton* delete_button() const { return delete_; }

    // The colour chooser of the swatch, through the dialogs.
    void choose_colour();
    // The width entry's text applied (Return or leaving it); a text that does not read is put
    // back.
    void apply_width();

private:
    void refresh();

    MarkTools* tools_;
    std::shared_ptr<Dialogs> dialogs_;
    QButtonGroup* group_ = nullptr;
    ColorSwatch* swatch_ = nullptr;
    QLineEdit* width_ = nullptr;
    QCheckBox* fill_ = nullptr;
    QPushButton* delete_ = nullptr;
};

}  // namespace velkaro
