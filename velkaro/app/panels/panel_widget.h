// One cell of the grid: a canvas previewing the panel's picture, its letter, and a row of
// small controls under it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QFrame>
#include <QGraphicsView>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include "velkaro/app/dialogs/dialogs.h"
#include "velkaro/app/panels/drop_paths.h"
#include "velkaro/state/figure.h"
#include "velkaro/figure/annotation.h"
#include "velkaro/figure/scale_bar_geometry.h"
#include "macos_file_drop/canvas_drop.h"

class QGraphicsItem;
class QGraphicsPixmapItem;
class QGraphicsScene;
class QGraphicsSimpleTextItem;
class QGraphicsTextItem;
class QMenu;
class QPushButton;
class QTimer;

namespace velkaro {

class DisplayDialog;
struct PanelSource;

// A one-line label that shows as much of its text as its width allows, ending in an ellipsis
// when cut, and asks for no minimum width, so a row can give it less than its full text.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;
    // Sets the text, and the tooltip that shows it whole.
    void set_text(const QString& text);
    // True when the text does not fit and is shown cut.
    bool is_elided() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The preview area. Scene coordinates are the canvas's own pixels: (0, 0) is its top-left
// corner and the scene is exactly as large as the visible area, without scrolling.
class PanelCanvas : public QGraphicsView {
    Q_OBJECT
public:
    explicit PanelCanvas(QWidget* parent);
    QSize sizeHint() const override { return {200, 200}; }
    QGraphicsScene* scene_() const { return scene_ptr_; }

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
    QGraphicsScene* scene_ptr_;
};

class FigureModel;

struct PanelOptions {
    int panel_index = 0;
    QString boundary_color = QStringLiteral("#000000");
    QString background_color = QStringLiteral("#ffffff");
    QString label_corner = QStringLiteral("tl");
    std::function<void()> on_resize;
    // Asked whenever the letter is painted; without one, letters are shown.
    std::function<bool()> label_visible_provider;
    // Modal windows (open dialog, error box) and the open dialog's filter list.
    std::shared_ptr<Dialogs> dialogs;
    FileFilters image_open_types;
    bool debug_drop = true;
    // The toolkit's drag-and-drop; unused while the native macOS drop is active.
    bool dnd_available = true;
};

// One panel of the figure as the window shows it: a view of the figure's panel at its index,
// whose controls (Load, Crop, the right-click menu, drops) send commands to the figure.
class PanelWidget : public QFrame {
    Q_OBJECT
public:
    // Canvas item tags, kept in the item's data under this key.
    static constexpr int kTagKey = 0;
    static inline const QString kTagImage = QStringLiteral("image");
    static inline const QString kTagScalebar = QStringLiteral("scalebar");
    // "not calibrated" beside a bar whose length is a guess; not part of the bar itself.
    static inline const QString kTagScalebarNote = QStringLiteral("scalebar_note");

    PanelWidget(QWidget* parent, FigureModel* model, PanelOptions options);
    ~PanelWidget() override;

    int panel_index() const { return panel_index_; }
    // What the figure holds in this panel.
    const PanelContent& content() const;

    // The reference cell size; without it the panel uses (400, 400).
    std::function<std::pair<int, int>()> get_export_cell_size;

    // The controls and canvas items.
    QPushButton* load_button() const { return load_btn_; }
    QPushButton* crop_button() const { return crop_btn_; }
    ElidingLabel* dims_label() const { return dims_label_; }
    ElidingLabel* scale_bar_hint() const { return scale_bar_hint_; }
    PanelCanvas* canvas() const { return canvas_; }
    QGraphicsTextItem* placeholder_item() const { return placeholder_id_; }
    // Shown instead of the picture while the panel's file cannot be opened: its name, greyed.
    QGraphicsTextItem* missing_item() const { return missing_id_; }
    QGraphicsSimpleTextItem* label_item() const { return label_id_; }
    // The preview shown now; the only preview image the panel keeps.
    const QPixmap& photo() const { return photo_ref_; }
    // The border, background and letter corner as shown.
    QColor border_shown() const { return ring_color_; }
    QColor background_shown() const { return background_qcolor_; }
    const QString& label_corner_key() const { return label_corner_; }

    // Loading and preview.
    std::optional<RgbImage> get_content_for_export() const;
    // Width and height of the display region, without copying it.
    std::optional<std::pair<int, int>> display_size() const;
    void after_idle_refresh();
    void _refresh_display();
    void _update_dims_label();
    // Shows what the figure now holds in this panel: preview, size, Crop.
    void show_content();
    void _set_image_from_path(const QString& path);
    void _load_image();
    void _crop();
    // "Pixel size…": type or clear the pixel size (pixel_size_dialog.h).
    void _ask_pixel_size();
    // "Locate…" of a missing picture: points it to the file, then looks for the other missing
    // pictures in the same folder.
    void _locate_image();

    // Dropped files (panel_crop_drop.cpp).
    // What a drop on the canvas carried, copied out of the drag (see drop_paths.h).
    void _on_drop(const DropData& data);
    // Safe to call for a destroyed panel: only the trace line is written then.
    static void _on_mac_paths_dropped(const QPointer<PanelWidget>& panel, int panel_index,
                                      const std::vector<std::string>& paths);
    // The native macOS overlay over the canvas, or none.
    const macos_file_drop::MacCanvasDrop* mac_file_drop() const { return _mac_file_drop.get(); }

    // "Adjust display…": the panel's non-modal display dialog, opened, or raised when it is
    // open already (panel_display.cpp). Dragging previews on the canvas; each release is a step.
    void _adjust_display();
    DisplayDialog* display_dialog() const;

    QMenu* _build_context_menu();
    void _on_right_click(const QPoint& global_pos);
    void _on_canvas_configure();
    void _do_resize_refresh();
    bool resize_refresh_pending() const;

    // Letter, border and background.
    void update_boundary_color(const QString& color);
    void update_background_color(const QString& color);
    bool _labels_are_visible() const;
    void update_labels_visible();
    void _reapply_label_visibility_after_draw();
    void _paint_label_for_flag(bool vis);
    void update_label_color(const QString& color);
    void update_label_corner(const QString& corner);
    void _update_label_position();

    // Scale bar preview and dragging (scale_bar.cpp).
    using ScaleBarDragCallback = std::function<void(double, double)>;
    // Called when the button is released: the drag is one step.
    using ScaleBarDragEnd = std::function<void()>;
    // Draws the figure's bar (its plan, see plan_figure) mapped onto this canvas, or removes it.
    void update_scale_bar(bool show, const std::optional<ScaleBarPlan>& bar,
                          ScaleBarDragCallback on_drag, ScaleBarDragEnd on_drag_end = {});
    // The rectangle of the canvas that stands for this panel's box in the figure.
    RectI preview_box() const;
    // A left press at a canvas point; true when it landed on the bar and started a drag.
    bool _drag_start(const QPointF& pos);
    void _drag_move(const QPointF& pos);
    void _drag_end();
    bool scale_bar_drag_active() const { return scale_bar_drag_.has_value(); }

    // True while the panel is too narrow for the buttons' words and they show icons.
    bool compact_buttons() const;

    // Canvas helpers for the items of other features.
    QGraphicsScene* scene() const;
    QList<QGraphicsItem*> items_tagged(const QString& tag) const;
    void delete_tagged(const QString& tag);
    void raise_item(QGraphicsItem* item);
    // Canvas size in pixels as the preview uses it (0 reported as 200).
    std::pair<int, int> canvas_size() const;
    // The size the last preview resampled to, or none.
    std::optional<std::pair<int, int>> preview_size() const;
    int preview_resample_count() const { return resample_count_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Where the picture goes on the canvas, as the preview places it; none without a picture.
    std::optional<RectI> picture_place() const;
    void show_pixmap(const QPixmap& pix, const RectI& place);
    // The open display dialog keeps to what the panel now holds (panel_display.cpp).
    void follow_display_dialog();
    void open_display_dialog(const QRect* geometry);
    void close_display_dialog();
    void preview_display(const DisplaySettings& settings);
    void commit_display(const DisplaySettings& settings);
    // The source's planes are those of the display's z and t (read from the file if not).
    bool source_at_plane_of(const DisplaySettings& settings);

    void _register_drops();
    // Words or icons on the buttons for the panel's width, and the empty canvas's hint.
    void fit_controls_to_width();
    void _place_placeholder();
    void update_canvas_tooltip();
    void _show_missing();
    void _place_label_item();
    QString label_color_text() const;

    FigureModel* model_;
    int panel_index_ = 0;
    std::function<void()> on_resize_;
    std::function<bool()> label_visible_provider_;
    QString label_corner_;
    std::shared_ptr<Dialogs> dialogs_;
    FileFilters image_open_types_;
    bool debug_drop_ = true;
    bool dnd_available_ = true;

    QPushButton* load_btn_ = nullptr;
    QPushButton* crop_btn_ = nullptr;
    ElidingLabel* dims_label_ = nullptr;
    ElidingLabel* scale_bar_hint_ = nullptr;
    PanelCanvas* canvas_ = nullptr;
    QGraphicsTextItem* placeholder_id_ = nullptr;
    QGraphicsTextItem* missing_id_ = nullptr;
    QGraphicsSimpleTextItem* label_id_ = nullptr;
    QPixmap photo_ref_;
    std::unique_ptr<macos_file_drop::MacCanvasDrop> _mac_file_drop;

    QFrame* ring_ = nullptr;
    QTimer* _resize_after_id = nullptr;
    QGraphicsPixmapItem* image_item_ = nullptr;
    qreal top_z_ = 0;
    LabelPlacement label_place_{12, 12, Anchor::NorthWest};
    QColor ring_color_;
    QColor background_qcolor_;
    QColor label_qcolor_;

    // What the preview shows now, so a redraw with the same inputs redoes nothing.
    struct Shown {
        std::weak_ptr<const RgbImage> image;
        std::optional<CropRect> crop;
        std::pair<int, int> cell;
        int sw = 0, sh = 0, cw = 0, ch = 0;
    };
    std::optional<Shown> shown_;
    int resample_count_ = 0;

    // The latest drawing of the bar, as a press on it sees it; none while no bar is drawn or
    // it is not draggable.
    struct ScaleBarDrawn {
        int x = 0;
        int y = 0;
        ScaleBarPlan plan;
        RectI shown;
        ScaleBarDragCallback on_drag;
        ScaleBarDragEnd on_drag_end;
    };
    std::optional<ScaleBarDrawn> scale_bar_drawn_;
    // The drawing that started the running drag; none between drags.
    std::optional<ScaleBarDrawn> scale_bar_drag_;
    // The press point's offset from the bar's top-left corner, in canvas pixels.
    int _scale_bar_drag_start_x = 0;
    int _scale_bar_drag_start_y = 0;
    ScaleBarDragCallback _scale_bar_on_drag;
    QObject* scale_bar_mouse_ = nullptr;

    // The display dialog, and the file's data it works on while it is open.
    QPointer<DisplayDialog> display_dialog_;
    std::shared_ptr<const PanelSource> display_source_;
    std::string display_path_;  // the panel's file that the source was read from
};

}  // namespace velkaro
