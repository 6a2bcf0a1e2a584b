#include "velkaro/app/panels/panel_grid.h"

#include "velkaro/app/panels/mark_overlay.h"
#include "velkaro/app/panels/mark_tools.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <QGuiApplication>
#include <QLayout>
#include <QMenu>
#include <QMainWindow>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStringList>
#include <QStyle>

#include "velkaro/app/common/canvas_fonts.h"
#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/common/idle.h"
#include "velkaro/app/panels/panel_canvas.h"
#include "velkaro/app/common/qt_text.h"
#include "velkaro/image/panel_source.h"
#include "velkaro/app/panels/panel_grid_layout.h"
#include "velkaro/app/panels/panel_widget.h"
#include "velkaro/app/window/status_messages.h"
#include "velkaro/app/toolbar/toolbar.h"
#include "velkaro/app/window/window_persistence.h"
#include "velkaro/figure/annotation.h"
#include "velkaro/figure/figure_plan.h"
#include "velkaro/files/geometry.h"

namespace velkaro {

namespace {

constexpr int kMaxGrid = 12;

// The left button on a canvas that nothing else takes: a drag from it across other canvases
// selects the cells between, a Shift+click selects up to it, a plain click clears the selection.
class CellSelectTool final : public CanvasTool {
public:
    CellSelectTool(PanelGrid* grid, PanelCanvas* canvas, int panel) : grid_(grid), canvas_(canvas), panel_(panel) {}

    bool press(const QPointF&) override {
        shift_ = (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) != 0;
        moved_ = false;
        if (grid_) grid_->press_panel(panel_, shift_);
        return true;
    }
    void move(const QPointF& pos) override {
        if (!grid_ || !canvas_ || shift_) return;
        const QPoint global = canvas_->mapToGlobal(canvas_->mapFromScene(pos));
        const int at = grid_->panel_at_global(global);
        if (at < 0 || (at == panel_ && !moved_)) return;
        moved_ = true;
        grid_->select_cells(panel_, at);
    }
    void release() override {
        if (grid_ && !moved_ && !shift_) grid_->clear_selection();
    }

private:
    QPointer<PanelGrid> grid_;
    QPointer<PanelCanvas> canvas_;
    int panel_;
    bool shift_ = false;
    bool moved_ = false;
};

QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

QSize window_size_for_layout(int cols, int rows, int chrome, int screen_w, int screen_h) {
    constexpr int kPanelW = 208;  // canvas 200 + grid allowance 8
    constexpr int kPanelH = 238;  // canvas 200 + button row 30 + grid allowance 8
    constexpr int kContainer = 20;
    int width = cols * kPanelW + kContainer;
    int height = rows * kPanelH + chrome + kContainer;
    width = std::max(600, width);
    height = std::max(400, height);
    width = std::min(width, screen_w - 50);
    height = std::min(height, screen_h - 80);
    return {width, height};
}

CellLook cell_look_of(const Figure& f, GridSize grid) {
    if (f.settings.cells.is_default()) return {};
    const FigurePlan plan = grid_plan(figure_request_of(f, grid), panel_sizes(f));
    const double w = static_cast<double>(std::max(1LL, plan.cell_w));
    return {static_cast<double>(plan.cell_h) / w, static_cast<double>(plan.gap) / w,
            static_cast<double>(plan.margin) / w};
}

std::optional<GridFit> fit_grid_geometry(int W, int H, int cols, int rows, const CellLook& look) {
    if (W <= 1 || H <= 1 || cols < 1 || rows < 1) return std::nullopt;
    constexpr int kCell = 12;
    constexpr int kButtons = 30;
    constexpr int kContainer = 16;
    const double aspect = look.aspect > 0 ? look.aspect : 1.0;
    // A canvas side_w wide takes side_w (1 + gap) + 12 across, side_w (aspect + gap) + 42 down,
    // and the margin twice around the grid: the widest side that fits both ways. Whole pixels:
    // the grid shares the container out in whole pixels, so a fractional side would leave the
    // canvases a pixel off their shape.
    const double side_w = (static_cast<double>(W - kContainer) - cols * kCell) / (cols * (1 + look.gap) + 2 * look.margin);
    const double side_h =
        (static_cast<double>(H - kContainer) - rows * (kCell + kButtons)) / (rows * (aspect + look.gap) + 2 * look.margin);
    int side = std::max(kMinPanelSide, static_cast<int>(std::floor(std::min(side_w, side_h))));
    GridFit fit;
    for (;; --side) {
        fit.side_w = side;
        fit.side_h = std::max(1, static_cast<int>(std::lround(side * aspect)));
        fit.gap = 2 * static_cast<int>(std::lround(side * look.gap / 2));
        fit.margin = static_cast<int>(std::lround(side * look.margin));
        // Never squeezed below the smallest side: the panel area scrolls instead.
        const int frame_w = cols * (fit.side_w + kCell + fit.gap) + kContainer + 2 * fit.margin;
        const int frame_h = rows * (fit.side_h + kCell + kButtons + fit.gap) + kContainer + 2 * fit.margin;
        fit.container = QRect(std::max(0, (W - frame_w) / 2), std::max(0, (H - frame_h) / 2), frame_w, frame_h);
        // Whole pixels of gap and margin may take a pixel more than the side allowed for.
        if (side <= kMinPanelSide || (frame_w <= W && frame_h <= H)) break;
    }
    return fit;
}

std::optional<QRect> fit_square_geometry(int W, int H, int cols, int rows) {
    const auto fit = fit_grid_geometry(W, H, cols, rows, CellLook{});
    if (!fit) return std::nullopt;
    return fit->container;
}

PanelGrid::PanelGrid(QWidget* parent, QMainWindow* window, FigureModel* model, Toolbar* toolbar,
                     std::shared_ptr<Dialogs> dialogs, const AppConfig& config)
    : QFrame(parent), window_(window), model_(model), toolbar_(toolbar), dialogs_(std::move(dialogs)),
      config_(config) {
    // The panel area has no layout: _fit_square_panels places the container in it. The
    // container sits on a sheet in a scroll area that fills the panel area; the sheet is the
    // area's size unless the grid needs more (panels at their smallest), and then it scrolls.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Room for one row of the smallest panels: a shorter window scrolls the whole column.
    setMinimumSize(1, kMinPanelSide + 12 + 30 + 16);
    scroller_ = new QScrollArea(this);
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setWidgetResizable(false);
    scroller_->setFocusPolicy(Qt::NoFocus);
    scroller_->setGeometry(rect());
    sheet_ = new QWidget();
    scroller_->setWidget(sheet_);
    // The header bands lie under the panels: they paint around them and let every event through.
    header_view_ = new HeaderBandsView(sheet_);
    fonts_ = std::make_unique<CanvasFonts>();
    panel_container_ = new QWidget(sheet_);
    // The geometry _fit_square_panels assumes: the container keeps 8 px on each side (16 in
    // all), and each panel 2 px on each side of its cell (4 of the 12 per cell; its own margin
    // and the canvas's ring take the other 8).
    grid_ = new PanelGridLayout(panel_container_, 2);
    grid_->setContentsMargins(8, 8, 8, 8);
    connect(model_, &FigureModel::changed, this, &PanelGrid::on_figure_changed);
    mark_tools_ = new MarkTools(this, model_);
    connect(mark_tools_, &MarkTools::changed, this, [this] {
        for (PanelWidget* p : panels_)
            if (p->mark_overlay() != nullptr) p->mark_overlay()->redraw();
    });
}

PanelGrid::~PanelGrid() = default;

PanelWidget* PanelGrid::panel(int index) const {
    if (index < 0 || index >= static_cast<int>(panels_.size())) return nullptr;
    return panels_[static_cast<std::size_t>(index)];
}

void PanelGrid::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    scroller_->setGeometry(rect());
    after_idle(this, [this] { _fit_square_panels(); });
}

// ---------------------------------------------------------------------------- layout

void PanelGrid::_apply_layout(bool resize_window) {
    // Cols and Rows not taken as typed are said before the fields show what was used.
    QStringList said = toolbar_->layout_corrections();
    const auto [cols, rows] = toolbar_->_get_layout_dims();
    FigureSettings s = toolbar_->edited_settings();
    s.cols = cols;
    s.rows = rows;
    // Named for the new grid when there is one ("Change cols to 3"); the same grid is built
    // anew, emptied ("Update grid").
    FigureSettings grid_only = model_->figure().settings;
    grid_only.cols = cols;
    grid_only.rows = rows;
    const std::string changed = describe_settings_change(model_->figure().settings, grid_only);
    const QString name = changed.empty() ? QStringLiteral("Update grid") : QString::fromStdString(changed);
    const int held = reference_count(model_->figure());
    const QPointer<PanelGrid> self(this);
    apply_layout_settings(std::move(s), resize_window, name);
    if (!self) return;
    // Emptied panels are easy to miss; Undo brings them back.
    const QString removed = grid_rebuilt_message(held - reference_count(model_->figure()));
    if (!removed.isEmpty()) said << removed;
    if (!said.isEmpty()) show_status_message(this, said.join(QStringLiteral("  ")));
}

void PanelGrid::apply_layout_settings(FigureSettings settings, bool resize_window, const QString& name) {
    const QPointer<PanelGrid> self(this);
    toolbar_->cols_var()->set_text(QString::number(settings.cols));
    toolbar_->rows_var()->set_text(QString::number(settings.rows));
    if (resize_window) _resize_window_for_layout(settings.cols, settings.rows);
    if (!self) return;
    // The repair passes' rules are part of the layout: the Update step holds their result.
    model_->apply_layout(normalized_settings(std::move(settings)), name);
    if (!self) return;
    toolbar_->_push_toolbar_widgets_from_vars();
}

void PanelGrid::rebuild() {
    const Figure& f = model_->figure();
    const int cols = f.settings.cols;
    const int rows = f.settings.rows;

    // Every layout starts from new panels; their timers and idle work die with them.
    for (QWidget* child : panel_container_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
    panels_.clear();

    const QString corner_key = qstr(velkaro::corner_key(f.settings.label_corner));
    const QString background = QString::fromStdString(f.settings.background_color.text);
    const QString boundary = QString::fromStdString(f.settings.boundary_color.text);

    for (int k = 0; k < kMaxGrid; ++k) {
        grid_->setRowStretch(k, 0);
        grid_->setRowMinimumHeight(k, 0);
        grid_->setColumnStretch(k, 0);
        grid_->setColumnMinimumWidth(k, 0);
    }
    for (int i = 0; i < rows; ++i) grid_->setRowStretch(i, 1);
    for (int j = 0; j < cols; ++j) grid_->setColumnStretch(j, 1);

    shown_cells_ = f.settings.cells;
    selection_.reset();
    anchor_ = -1;
    // One panel a cell, one over all the cells of a span, in panel order.
    const std::vector<CellSpan> cells = grid_panels(cols, rows, f.settings.cells.spans);
    for (std::size_t k = 0; k < cells.size(); ++k) {
        const CellSpan& c = cells[k];
        {
            PanelOptions opts;
            opts.panel_index = static_cast<int>(k);
            opts.boundary_color = boundary;
            opts.background_color = background;
            opts.label_corner = corner_key;
            opts.on_resize = [this] {
                _update_scale_bar_previews();
                _update_mark_previews();
            };
            opts.mark_tools = mark_tools_;
            opts.label_visible_provider = [model = model_] { return model->figure().settings.labels_visible; };
            opts.dialogs = dialogs_;
            opts.image_open_types = config_.image_open_types;
            opts.debug_drop = config_.debug_drop;
            opts.dnd_available = config_.dnd_available;
            opts.add_grid_actions = [this, k](QMenu* menu) { add_grid_actions(menu, static_cast<int>(k)); };
            auto* panel = new PanelWidget(panel_container_, model_, std::move(opts));
            panel->get_export_cell_size = [this, k] { return panel_cell_size(static_cast<int>(k)); };
            panel->get_cell_ratio = [this, k] { return panel_cell_ratio(static_cast<int>(k)); };
            panel->canvas()->add_tool(std::make_unique<CellSelectTool>(this, panel->canvas(), static_cast<int>(k)));
            grid_->addWidget(panel, c.row, c.col, c.rows, c.cols);
            panels_.push_back(panel);
        }
    }

    toolbar_->_update_scale_bar_panel_options();
    _update_scale_bar_previews();
    const QPointer<PanelGrid> self(this);
    flush_idle();
    if (!self) return;

    // A grid that an undo brings back brings its pictures: they show at once.
    std::vector<QPointer<PanelWidget>> current(panels_.begin(), panels_.end());
    for (const auto& p : current) {
        if (!p) continue;
        p->_update_label_position();
        if (p->content().has_reference()) p->show_content();
        p->after_idle_refresh();
    }
    _fit_square_panels();
    after_idle(this, [this] { _fit_square_panels(); });
}

void PanelGrid::_resize_window_for_layout(int cols, int rows) {
    flush_idle();
    const QRect avail = usable_screen_area(window_, config_);
    // The width does not depend on the chrome; the toolbar's height depends on the width,
    // because its rows wrap when the window is narrow.
    // As wide as the toolbar's rows are long, where the screen allows, so that they do not
    // wrap into a tall stack above a narrow grid.
    const int new_width = std::max(window_size_for_layout(cols, rows, 0, avail.width(), avail.height()).width(),
                                   std::min(toolbar_->sizeHint().width(), avail.width() - 50));
    // Before the window is shown its layouts have not run: the chrome is what the toolbar and
    // separator ask for at the new width. A shown window measures it, corrected by what the
    // toolbar gains or loses at the new width.
    int chrome = window_->isVisible() ? window_->height() - height() + _chrome_from_size_hints(new_width) -
                                            _chrome_from_size_hints(window_->width())
                                      : _chrome_from_size_hints(new_width);
    if (chrome < 50) chrome = 120;
    if (chrome_for_test_) chrome = *chrome_for_test_;
    QSize size = window_size_for_layout(cols, rows, chrome, avail.width(), avail.height());
    size.setWidth(new_width);
    const std::string geom = geometry_with_size(size.width(), size.height(),
                                                Value(current_geometry_string(window_).toStdString()));
    apply_geometry_string(window_, QString::fromStdString(geom));
}

int PanelGrid::_chrome_from_size_hints(int window_width) const {
    // The column that holds the toolbar and this area.
    const QWidget* central = parentWidget();
    if (central == nullptr || central->layout() == nullptr) return 0;
    int h = 0;
    QLayout* column = central->layout();
    // The menu bar and the status bar, when the window carries them, are part of the height
    // around the panels.
    if (const QWidget* menu = window_->menuWidget();
        menu != nullptr && !menu->isHidden() && menu->parentWidget() == window_) {
        h += menu->hasHeightForWidth() ? menu->heightForWidth(window_width) : menu->sizeHint().height();
    }
    if (const auto* status = window_->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
        status != nullptr && !status->isHidden()) {
        h += status->sizeHint().height();
    }
    const QMargins m = column->contentsMargins();
    const int inner_width = window_width - m.left() - m.right();
    for (int i = 0; i < column->count(); ++i) {
        QLayoutItem* item = column->itemAt(i);
        if (item->widget() == this) continue;
        h += item->hasHeightForWidth() ? item->heightForWidth(inner_width) : item->sizeHint().height();
    }
    return h;
}

void PanelGrid::_fit_square_panels() {
    flush_idle();
    if (!panel_container_) return;
    const auto [cols, rows] = toolbar_->_get_layout_dims();
    const CellLook look = cell_look_of(model_->figure(), toolbar_->typed_grid());
    const auto fitted = [&](int w, int h) -> std::optional<QRect> {
        const auto fit = fit_grid_geometry(w, h, cols, rows, look);
        if (!fit) return std::nullopt;
        // The figure's gap between the canvases, half on each side of a cell, and its margin.
        grid_->set_cell_padding(2 + fit->gap / 2);
        grid_->setContentsMargins(8 + fit->margin, 8 + fit->margin, 8 + fit->margin, 8 + fit->margin);
        return fit->container;
    };
    // The header bands take their room above and left of the grid, which is centred with them.
    const QSize room = header_room(width(), height(), cols, rows, look);
    auto rect = fitted(width() - room.width(), height() - room.height());
    if (!rect) return;
    // Scroll bars take their room from the view only when the grid needs them.
    int view_w = width();
    int view_h = height();
    const int bar = scroller_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller_);
    const bool tall = rect->height() + room.height() > view_h;
    if (tall) view_w -= bar;
    if (rect->width() + room.width() > view_w) {
        view_h -= bar;
        if (!tall && rect->height() + room.height() > view_h) view_w -= bar;
    }
    if (view_w != width() || view_h != height()) {
        rect = fitted(std::max(2, view_w - room.width()), std::max(2, view_h - room.height()));
        if (!rect) return;
    }
    sheet_->resize(std::max(rect->width() + room.width(), view_w), std::max(rect->height() + room.height(), view_h));
    rect->translate(room.width(), room.height());
    panel_container_->setGeometry(*rect);
    header_view_->setGeometry(sheet_->rect());
    header_view_->lower();
    grid_->invalidate();
    // A panel over several cells keeps the shape of its cells in the figure: its canvas also
    // spans the button rows and allowances between them, which the figure does not have.
    const Figure& f = model_->figure();
    const std::vector<CellSpan> cells = grid_panels(f.settings.cols, f.settings.rows, f.settings.cells.spans);
    for (std::size_t i = 0; i < panels_.size() && i < cells.size(); ++i) {
        std::optional<double> aspect;
        if (cells[i].cols > 1 || cells[i].rows > 1) {
            const auto [w, h] = panel_cell_size(static_cast<int>(i));
            aspect = static_cast<double>(h) / std::max(1, w);
        }
        panels_[i]->set_canvas_aspect(aspect);
    }
}

std::pair<int, int> PanelGrid::_get_export_cell_size() const {
    const int cell = reference_cell_size(model_->figure());
    return {cell, cell};
}

std::pair<long long, long long> PanelGrid::panel_cell_ratio(int i) const {
    const Figure& f = model_->figure();
    const std::vector<CellSpan> cells = grid_panels(f.settings.cols, f.settings.rows, f.settings.cells.spans);
    const bool one_cell = i < 0 || static_cast<std::size_t>(i) >= cells.size() ||
                          (cells[static_cast<std::size_t>(i)].cols == 1 && cells[static_cast<std::size_t>(i)].rows == 1);
    if (one_cell) {
        // The shape asked for, not the whole pixels that hold it.
        std::optional<std::pair<int, int>> first;
        for (const auto& s : panel_sizes(f)) {
            if (s && !first) first = std::make_pair(s->width, s->height);
        }
        return cell_ratio(f.settings.cells.shape, first);
    }
    const auto [w, h] = panel_cell_size(i);
    const long long g = std::gcd(static_cast<long long>(w), static_cast<long long>(h));
    return {w / g, h / g};
}

std::pair<int, int> PanelGrid::panel_cell_size(int i) const {
    const Figure& f = model_->figure();
    if (f.settings.cells.is_default()) return _get_export_cell_size();
    const FigurePlan plan = grid_plan(figure_request_of(f, toolbar_->typed_grid()), panel_sizes(f));
    if (i < 0 || static_cast<std::size_t>(i) >= plan.panels.size()) return _get_export_cell_size();
    const RectL& c = plan.panels[static_cast<std::size_t>(i)].cell;
    const auto to_int = [](long long v) { return static_cast<int>(std::clamp<long long>(v, 1, 1 << 30)); };
    return {to_int(c.w), to_int(c.h)};
}

void PanelGrid::_on_panel_update() {
    for (PanelWidget* p : panels_) p->after_idle_refresh();
    // A new image or crop anywhere can change the cells, and with them the bar.
    after_idle(this, [this] { _update_scale_bar_previews(); });
}

// ---------------------------------------------------------------------------- the figure changed

void PanelGrid::on_figure_changed(const FigureChange& change) {
    if (stopped_) return;
    if (change.grid) {
        rebuild();
        return;
    }
    if (change.settings) {
        const FigureSettings& s = model_->figure().settings;
        if (s.cells != shown_cells_) {
            // Other cells: other canvases, and every preview fitted into its cells anew.
            shown_cells_ = s.cells;
            _fit_square_panels();
            for (PanelWidget* p : panels_) p->after_idle_refresh();
        }
        const QString key = qstr(corner_key(s.label_corner));
        for (PanelWidget* p : panels_) {
            p->update_boundary_color(QString::fromStdString(s.boundary_color.text));
            p->update_background_color(QString::fromStdString(s.background_color.text));
            p->update_label_color(QString::fromStdString(s.label_color.text));
            p->update_label_corner(key);
        }
        _sync_panel_labels_from_var();
    }
    for (const int i : change.panels) {
        if (PanelWidget* p = panel(i)) p->show_content();
    }
    // An open display dialog says which panels it is linked with and which are compared under
    // other windows: both may change with any panel, or with the links alone.
    for (PanelWidget* p : panels_) p->update_display_group();
    if (!change.panels.empty()) _on_panel_update();
    if (change.settings || change.scale_bar_position || !change.panels.empty()) {
        _update_scale_bar_previews();
        _update_mark_previews();
    }
    _follow_nan_backgrounds();
}

void PanelGrid::_follow_nan_backgrounds() {
    // A picture whose NaN shows the background is mapped again when the background changes
    // (or a figure file is opened): the program's own write, no step of its own.
    const Figure& f = model_->figure();
    const Rgb background = f.settings.background_color.rgb;
    for (std::size_t i = 0; i < f.panels.size(); ++i) {
        const PanelContent& p = f.panels[i];
        if (!p.image || !p.display || !p.display->nan_background || p.display->background == background) continue;
        if (inset_linked(f, static_cast<int>(i))) continue;  // follows its source
        DisplaySettings d = *p.display;
        d.background = background;
        try {
            ShownFile shown = load_shown_file(native_file_name(QString::fromStdString(p.path)), d);
            Figure g = f;
            g.panels[i].image = std::make_shared<const RgbImage>(std::move(shown.picture));
            g.panels[i].display = d;
            g.panels[i].shown_display = shown.display;
            model_->amend(std::move(g));
        } catch (const std::exception&) {
            // Unreadable now: the picture stays as it was mapped.
        }
        return;  // amend calls back for the next one
    }
}

void PanelGrid::_update_mark_previews() {
    if (stopped_) return;
    const Figure& f = model_->figure();
    const bool any = std::any_of(f.panels.begin(), f.panels.end(), [](const PanelContent& p) {
        return !p.marks.empty() || p.inset || p.colour_bar;
    });
    // Planned as the export plans it; each panel maps its part onto its canvas.
    const FigurePlan plan = any ? figure_plan_of(f, toolbar_->typed_grid(), font_text_measurer()) : FigurePlan{};
    for (PanelWidget* p : panels_)
        if (p->mark_overlay() != nullptr) p->mark_overlay()->show(plan);
}

void PanelGrid::_sync_panel_labels_from_var() {
    for (PanelWidget* p : panels_) p->update_labels_visible();
}

// ---------------------------------------------------------------------------- merging cells

int PanelGrid::panel_at_global(const QPoint& global) const {
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        const PanelWidget* p = panels_[i];
        if (p->rect().contains(p->mapFromGlobal(global))) return static_cast<int>(i);
    }
    return -1;
}

void PanelGrid::press_panel(int i, bool shift) {
    if (i < 0 || static_cast<std::size_t>(i) >= panels_.size()) return;
    if (shift && anchor_ >= 0) {
        select_cells(anchor_, i);
        return;
    }
    if (shift) {
        select_cells(i, i);
        return;
    }
    anchor_ = i;
}

void PanelGrid::select_cells(int from_panel, int to_panel) {
    const int n = static_cast<int>(panels_.size());
    if (from_panel < 0 || to_panel < 0 || from_panel >= n || to_panel >= n) return;
    anchor_ = from_panel;
    selection_ = cells_spanning(model_->figure().settings, from_panel, to_panel);
    show_selection();
    if (selection_->cols > 1 || selection_->rows > 1) {
        show_status_message(this, QStringLiteral("%1 × %2 cells selected: Merge cells is in the panel's menu.")
                                      .arg(selection_->cols)
                                      .arg(selection_->rows));
    }
}

void PanelGrid::clear_selection() {
    if (!selection_) return;
    selection_.reset();
    show_selection();
}

void PanelGrid::show_selection() {
    const Figure& f = model_->figure();
    const std::vector<CellSpan> cells = grid_panels(f.settings.cols, f.settings.rows, f.settings.cells.spans);
    for (std::size_t i = 0; i < panels_.size() && i < cells.size(); ++i) {
        const CellSpan& c = cells[i];
        const bool inside = selection_ && c.col >= selection_->col && c.row >= selection_->row &&
                            c.col + c.cols <= selection_->col + selection_->cols &&
                            c.row + c.rows <= selection_->row + selection_->rows;
        panels_[i]->set_selected(inside);
    }
}

void PanelGrid::add_grid_actions(QMenu* menu, int panel) {
    const Figure& f = model_->figure();
    // Both rebuild the panels, the menu's own among them: they run once the menu is done.
    QAction* merge = menu->addAction(QStringLiteral("Merge cells"), this,
                                     [this] { after_idle(this, [this] { merge_selected_cells(); }); });
    merge->setEnabled(selection_ && with_cells_merged(f, *selection_).has_value());
    merge->setToolTip(QStringLiteral("Make the selected cells one panel: drag across the canvases or Shift+click to "
                                     "select them."));
    QAction* split = menu->addAction(QStringLiteral("Split cell"), this,
                                     [this, panel] { after_idle(this, [this, panel] { split_cell(panel); }); });
    split->setEnabled(with_cell_split(f, panel).has_value());
}

void PanelGrid::merge_selected_cells() {
    if (!selection_) return;
    const Figure& f = model_->figure();
    const std::optional<Figure> merged = with_cells_merged(f, *selection_);
    if (!merged) return;
    const std::vector<int> lost = panels_lost_by_merge(f, *selection_);
    clear_selection();
    const QPointer<PanelGrid> self(this);
    model_->change_figure(*merged, QStringLiteral("Merge cells"));
    if (!self || lost.empty()) return;
    QStringList letters;
    for (const int i : lost) letters << QString::fromStdString(_panel_label(i));
    const QString last = letters.takeLast();
    const QString named = letters.isEmpty() ? last : letters.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    show_status_message(this, QStringLiteral("Merged cells: the picture%1 of %2 left the figure; Undo brings %3 back.")
                                  .arg(lost.size() > 1 ? QStringLiteral("s") : QString(), named,
                                       lost.size() > 1 ? QStringLiteral("them") : QStringLiteral("it")));
}

void PanelGrid::split_cell(int i) {
    const std::optional<Figure> split = with_cell_split(model_->figure(), i);
    if (!split) return;
    clear_selection();
    model_->change_figure(*split, QStringLiteral("Split cell"));
}

// ---------------------------------------------------------------------------- scale bar

void PanelGrid::_update_scale_bar_previews() {
    if (stopped_) return;
    // The bars are planned exactly as the export plans them, from the same figure; each panel
    // only maps the plan onto its canvas.
    const Figure& f = model_->figure();
    // The letters and the words too: each panel shows them where the plan puts them.
    std::optional<FigurePlan> plan;
    const bool words = !f.settings.column_headers.empty() || !f.settings.row_headers.empty() ||
                       std::any_of(f.panels.begin(), f.panels.end(), [](const PanelContent& p) { return !p.texts.empty(); });
    if (f.settings.scale_bar_enabled || f.settings.labels_visible || words) {
        plan = figure_plan_of(f, toolbar_->typed_grid(), font_text_measurer());
    }
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        std::optional<PanelWidget::PlannedLetter> letter;
        if (plan && i < plan->letters.size() && i < plan->panels.size()) {
            letter = PanelWidget::PlannedLetter{plan->letters[i], plan->letter_font_size, plan->panels[i].box,
                                                letter_face(*plan)};
        }
        panels_[i]->set_planned_letter(std::move(letter));
    }
    show_words(plan);
    const QPointer<PanelGrid> self(this);
    const auto on_drag = [self](double fx, double fy) {
        if (self) self->_on_scale_bar_drag(fx, fy);
    };
    const auto on_drag_end = [self] {
        if (self) self->model_->end_merge();
    };
    // Every panel gets the call, so one that carried a bar before loses it. With bars on several
    // panels each shows its own, and dragging any moves them all.
    std::vector<const ScaleBarPlan*> bars;
    if (plan && f.settings.scale_bar_enabled) bars = scale_bars(*plan);
    const std::vector<QPointer<PanelWidget>> current(panels_.begin(), panels_.end());
    for (std::size_t i = 0; i < current.size(); ++i) {
        if (!current[i]) continue;
        const auto bar = std::find_if(bars.begin(), bars.end(),
                                      [i](const ScaleBarPlan* b) { return b->panel == static_cast<int>(i); });
        std::optional<ScaleBarPlan> mine;
        if (bar != bars.end()) mine = **bar;
        current[i]->update_scale_bar(mine.has_value(), mine, on_drag, on_drag_end);
    }
}

void PanelGrid::_sync_checkbox_glyphs_and_panels() {
    if (stopped_) return;
    _update_scale_bar_previews();
}

void PanelGrid::_on_scale_bar_drag(double x_frac, double y_frac) {
    Figure f = model_->figure();
    f.scale_bar_pos_frac = std::make_pair(clamp_scale_bar_fraction(x_frac), clamp_scale_bar_fraction(y_frac));
    // The motions of one drag make one step.
    model_->change_figure(std::move(f), {}, FigureModel::Merge::Drag);
}

}  // namespace velkaro
