// The panel area below the toolbar: the grid of panel views, kept square and centred, built
// anew whenever the figure gets a new grid; the window's size for a grid; the reference cell the
// previews scale against; and the scale bar preview with its dragging.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QFrame>
#include <QPointer>
#include <QRect>
#include <QSize>

#include "velkaro/app/dialogs/dialogs.h"
#include "velkaro/app/panels/header_bands.h"
#include "velkaro/app/window/startup.h"
#include "velkaro/state/figure.h"

class QMainWindow;
class QMenu;
class QScrollArea;

namespace velkaro {

class CanvasFonts;
class FigureModel;
struct FigureChange;
class HeaderBandsView;
class PanelGridLayout;
class MarkTools;
class PanelWidget;
class Toolbar;

// Window size for a new grid: nominal panels of 208 x 238 px, the chrome above the panel
// area, the window's limits and the screen.
QSize window_size_for_layout(int cols, int rows, int chrome, int screen_w, int screen_h);

// The smallest canvas side; below it the panel area scrolls rather than squeeze the panels.
constexpr int kMinPanelSide = 50;

// How the figure's cells look, for the canvases: height over width of a cell, and the gap and
// margin as fractions of the cell's width. Square cells touching each other by default.
struct CellLook {
    double aspect = 1.0;
    double gap = 0.0;
    double margin = 0.0;
    friend bool operator==(const CellLook&, const CellLook&) = default;
};
// The look of a figure's cells in its grid (sizes from its plan, nothing measured).
CellLook cell_look_of(const Figure& f, GridSize grid);

// Where the grid goes inside a panel area of W x H: the container, the canvas of one cell
// (side_w x side_h, whole pixels, of the cells' shape), and the space shown for the figure's gap
// (between two cells) and margin, in pixels. A grid whose canvases would be narrower than
// kMinPanelSide gets a container larger than the area, which the area scrolls. None while the
// area is not laid out.
struct GridFit {
    QRect container;
    int side_w = 0;
    int side_h = 0;
    int gap = 0;     // even: half on each side of a cell
    int margin = 0;
};
std::optional<GridFit> fit_grid_geometry(int W, int H, int cols, int rows, const CellLook& look);

// Where the grid's container goes inside a panel area of W x H, so that the canvases come out
// square (a whole number of pixels) and the grid centred: fit_grid_geometry of square cells.
std::optional<QRect> fit_square_geometry(int W, int H, int cols, int rows);

class PanelGrid : public QFrame {
    Q_OBJECT
public:
    PanelGrid(QWidget* parent, QMainWindow* window, FigureModel* model, Toolbar* toolbar,
              std::shared_ptr<Dialogs> dialogs, const AppConfig& config);
    ~PanelGrid() override;

    // The panels, in panel order.
    const std::vector<PanelWidget*>& panels() const { return panels_; }
    PanelWidget* panel(int index) const;
    QWidget* panel_container() const { return panel_container_; }
    // The header bands around the panels (words_on_canvas.cpp).
    HeaderBandsView* header_bands() const { return header_view_; }

    // "Update", or Return in Cols or Rows: the grid the fields say, every panel empty.
    void _apply_layout(bool resize_window = true);
    // A grid with these settings (a layout document applied), every panel empty.
    void apply_layout_settings(FigureSettings settings, bool resize_window, const QString& name);
    void _resize_window_for_layout(int cols, int rows);
    void _fit_square_panels();
    std::pair<int, int> _get_export_cell_size() const;
    // What panel i's preview fits its picture into, as the export fits it: the reference cell,
    // or with cells of another shape, gaps or spans, the panel's cells in the figure.
    std::pair<int, int> panel_cell_size(int i) const;
    // The shape of panel i's cells, width:height in lowest terms: the cells' shape for a panel
    // of one cell, the shape of all its cells for a panel over several.
    std::pair<long long, long long> panel_cell_ratio(int i) const;
    void _on_panel_update();
    // Height above the panel area at a window width, from the size hints: the toolbar's rows
    // wrap, so it depends on the width.
    int _chrome_from_size_hints(int window_width) const;
    // Tests fix the height above the panel area; none measures it.
    void set_chrome_for_test(std::optional<int> chrome) { chrome_for_test_ = chrome; }

    // Letters.
    void _sync_panel_labels_from_var();

    // The scale bar preview.
    void _update_scale_bar_previews();
    // Every panel's marks drawn from the figure's plan (mark_overlay.h).
    void _update_mark_previews();
    // Pictures whose NaN shows the background mapped again over the figure's background.
    void _follow_nan_backgrounds();
    MarkTools* mark_tools() const { return mark_tools_; }
    void _sync_checkbox_glyphs_and_panels();
    void _on_scale_bar_drag(double x_frac, double y_frac);
    // Stops redrawing once the window closes.
    void stop() { stopped_ = true; }

    // Cells selected for merging, by dragging from one canvas across others or by Shift+click:
    // the rectangle that holds the panels from the first to the last (cells_spanning).
    const std::optional<CellSpan>& selected_cells() const { return selection_; }
    // A press on panel i's canvas (its left button): the panel a drag or a Shift+click starts
    // from; a Shift+click selects up to i from the panel pressed before.
    void press_panel(int i, bool shift);
    void select_cells(int from_panel, int to_panel);
    void clear_selection();
    // "Merge cells": the selection becomes one panel, one step; the pictures of the other panels
    // in it are dropped (and said so in the status bar).
    void merge_selected_cells();
    // "Split cell": panel i over several cells becomes a panel of its first cell and empty ones.
    void split_cell(int i);
    // The panel under a point of the screen, or -1.
    int panel_at_global(const QPoint& global) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void on_figure_changed(const FigureChange& change);
    // The plan's words shown: each panel's texts, the headers around the grid, and room for
    // their bands (none: no plan, nothing shown).
    void show_words(const std::optional<FigurePlan>& plan);
    // The room the header bands take above and left of the grid in a panel area of W x H.
    QSize header_room(int W, int H, int cols, int rows, const CellLook& look) const;
    // Steps of a layout application after the figure has its new grid: every panel view is
    // destroyed and built anew.
    void rebuild();

    QMainWindow* window_;
    FigureModel* model_;
    Toolbar* toolbar_;
    std::shared_ptr<Dialogs> dialogs_;
    AppConfig config_;
    QScrollArea* scroller_ = nullptr;
    QWidget* sheet_ = nullptr;
    QPointer<QWidget> panel_container_;
    PanelGridLayout* grid_ = nullptr;
    std::vector<PanelWidget*> panels_;
    MarkTools* mark_tools_ = nullptr;
    std::optional<int> chrome_for_test_;
    bool stopped_ = false;
    // Under the panels, over the whole sheet.
    HeaderBandsView* header_view_ = nullptr;
    BandShares band_shares_;
    std::unique_ptr<CanvasFonts> fonts_;
    // The cells the canvases are laid out for.
    CellLayout shown_cells_;
    // The selection for merging, and the panel it started from.
    std::optional<CellSpan> selection_;
    int anchor_ = -1;
    void show_selection();
    void add_grid_actions(QMenu* menu, int panel);
};

}  // namespace velkaro
