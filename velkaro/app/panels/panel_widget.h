// One cell of the grid: a canvas previewing the panel's picture, its letter, and a row of
// small controls under it. The canvas's items are kept by PanelScene (panel_scene.h), the
// preview's state by PanelPreview (panel_preview.h); the panel holds what they show to the
// figure's panel and sends its commands to the figure.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include "velkaro/app/dialogs/crop_dialog.h"
#include "velkaro/app/dialogs/dialogs.h"
#include "velkaro/app/panels/drop_paths.h"
#include "velkaro/app/panels/panel_canvas.h"
#include "velkaro/app/panels/panel_preview.h"
#include "velkaro/app/panels/panel_scene.h"
#include "velkaro/app/panels/scale_bar_drag.h"
#include "velkaro/state/figure.h"
#include "velkaro/figure/annotation.h"
#include "velkaro/figure/scale_bar_geometry.h"
#include "macos_file_drop/canvas_drop.h"

class QGraphicsItem;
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

class FigureModel;
class MarkOverlay;
class MarkTools;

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
    // Adds the grid's own items (merging and splitting cells) to the panel's menu.
    std::function<void(QMenu*)> add_grid_actions;
    // The mark tools shared by every panel; without them the canvas shows no marks.
    MarkTools* mark_tools = nullptr;
};

// One panel of the figure as the window shows it: a view of the figure's panel at its index,
// whose controls (Load, Crop, the right-click menu, drops) send commands to the figure.
class PanelWidget : public QFrame {
    Q_OBJECT
public:
    // Canvas item tags (panel_scene.h).
    static constexpr int kTagKey = PanelScene::kTagKey;
    static inline const QString& kTagImage = PanelScene::kTagImage;
    static inline const QString& kTagScalebar = PanelScene::kTagScalebar;
    static inline const QString& kTagScalebarNote = PanelScene::kTagScalebarNote;

    PanelWidget(QWidget* parent, FigureModel* model, PanelOptions options);
    ~PanelWidget() override;

    int panel_index() const { return panel_index_; }
    // What the figure holds in this panel.
    const PanelContent& content() const;

    // The reference cell size; without it the panel uses (400, 400).
    std::function<std::pair<int, int>()> get_export_cell_size;
    // The figure's family and weight at a pixel size, for the letter and the texts; without it
    // the window's font.
    std::function<QFont(const FontFace&, double pixel_size)> canvas_font;
    // The shape of the panel's cells, width:height, for the crop dialog's lock; without it the
    // shape of the reference cell.
    std::function<std::pair<long long, long long>()> get_cell_ratio;

    // The controls and canvas items.
    QPushButton* load_button() const { return load_btn_; }
    QPushButton* crop_button() const { return crop_btn_; }
    ElidingLabel* dims_label() const { return dims_label_; }
    ElidingLabel* scale_bar_hint() const { return scale_bar_hint_; }
    PanelCanvas* canvas() const { return canvas_; }
    QGraphicsTextItem* placeholder_item() const { return items_->hint(); }
    // Shown instead of the picture while the panel's file cannot be opened: its name, greyed.
    QGraphicsTextItem* missing_item() const { return items_->missing_note(); }
    QGraphicsSimpleTextItem* label_item() const { return items_->letter(); }
    // The preview shown now; the only preview image the panel keeps.
    const QPixmap& photo() const { return items_->photo(); }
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
    // The crop command: the rectangle and what it changes besides (a crop of data counts its
    // automatic windows over the crop; a slide's region is read again).
    void apply_crop(const CropRect& rect);
    // The crop dialog's options for this panel: its cells' shape, the picture's size, and the
    // other panels of its file.
    CropOptions crop_options() const;
    // The other panels that show this panel's file (the same picture of it), in index order.
    std::vector<int> other_panels_of_file() const;
    // The panel's content with the crop; the file is read again where the picture depends on
    // the crop. None (and the reason shown) when that fails.
    std::optional<PanelContent> cropped(const PanelContent& c, const CropRect& rect, int panel);
    // "Use this crop for every panel of this file": this panel and the others of its file, one
    // step.
    void crop_every_panel_of_file(const CropRect& rect);
    // The reference given its picture read again from its file under its view; none (the
    // reason shown) when the file does not open.
    std::optional<PanelContent> read_anew(PanelContent p);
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
    // "Split channels into panels": each channel the panel shows into a panel of its own, this
    // one and those after it in its row or the next empty ones, in its colour or in grey, then
    // the merge; the same crop and display (linked), one step. Only for a picture of several
    // channels.
    bool can_split_channels() const;
    void _split_channels(bool grey);
    // The open dialog's linked group, pooled histograms and warnings, from the figure.
    void update_display_group();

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
    // The letter as the figure plans it (its place and size in the panel box `box`, as
    // figure_plan_of gives them), which the canvas then shows scaled; none: the corner rule.
    struct PlannedLetter {
        LetterPlan letter;
        int font_size = 0;
        RectL box;
        FontFace face;
        friend bool operator==(const PlannedLetter&, const PlannedLetter&) = default;
    };
    void set_planned_letter(std::optional<PlannedLetter> planned);

    // The panel's texts as the figure plans them (this panel's of plan.panel_texts, placed against
    // its panel box `box`), which the canvas shows scaled like the letter (words_on_canvas.cpp).
    struct PlannedTexts {
        std::vector<TextPlan> texts;
        RectL box;
    };
    void set_planned_texts(PlannedTexts planned);
    // The canvas's items of the texts, outlines included, lowest first.
    QList<QGraphicsItem*> text_items() const { return items_->items_tagged(PanelScene::kTagText); }
    // "Add text…", "Edit text…" and "Remove text" of the panel's menu: each one step.
    void _add_text();
    void _edit_text(std::size_t k);
    void _remove_text(std::size_t k);

    // Scale bar preview and dragging (scale_bar.cpp).
    using ScaleBarDragCallback = ScaleBarDrag::OnDrag;
    using ScaleBarDragEnd = ScaleBarDrag::OnDragEnd;
    // Draws the figure's bar (its plan, see plan_figure) mapped onto this canvas, or removes it.
    void update_scale_bar(bool show, const std::optional<ScaleBarPlan>& bar,
                          ScaleBarDragCallback on_drag, ScaleBarDragEnd on_drag_end = {});
    // The rectangle of the canvas that stands for this panel's box in the figure.
    RectI preview_box() const;
    bool scale_bar_drag_active() const { return scale_bar_drag_->dragging(); }
    // The marks on the canvas and the mark tools' work on it; none without mark tools.
    MarkOverlay* mark_overlay() const { return mark_overlay_; }

    // Shows the panel among the cells selected for merging: the ring in the selection colour.
    void set_selected(bool selected);
    bool is_selected() const { return selected_; }

    // The canvas kept at this height over width inside the panel, centred, or free to take all
    // the room (none): a panel over several cells keeps the shape of its cells in the figure.
    void set_canvas_aspect(std::optional<double> height_over_width);

    // True while the panel is too narrow for the buttons' words and they show icons.
    bool compact_buttons() const;

    // The canvas's items, for the items of other features.
    PanelScene& canvas_items() const { return *items_; }
    QGraphicsScene* scene() const { return items_->scene(); }
    QList<QGraphicsItem*> items_tagged(const QString& tag) const { return items_->items_tagged(tag); }
    void delete_tagged(const QString& tag) { items_->delete_tagged(tag); }
    void raise_item(QGraphicsItem* item) { items_->raise(item); }
    // Canvas size in pixels as the preview uses it (0 reported as 200).
    std::pair<int, int> canvas_size() const { return items_->canvas_size(); }
    // The size the last preview resampled to, or none.
    std::optional<std::pair<int, int>> preview_size() const;
    int preview_resample_count() const { return preview_.resample_count(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Where the picture goes on the canvas, as the preview places it; none without a picture.
    std::optional<RectI> picture_place() const;
    // The open display dialog keeps to what the panel now holds (panel_display.cpp).
    void follow_display_dialog();
    void open_display_dialog(const QRect* geometry);
    void close_display_dialog();
    void preview_display(const DisplaySettings& settings);
    void commit_display(const DisplaySettings& settings);
    // "Use this display for…", "Unlink" and another picture of the file.
    void share_display();
    void unlink_display();
    void choose_series(int series);
    // The source's planes are those of the display's z and t (read from the file if not).
    bool source_at_plane_of(const DisplaySettings& settings);

    void _register_drops();
    // The ring around the canvas at the canvas's aspect, when it has one.
    void fit_ring();
    // Words or icons on the buttons for the panel's width, and the empty canvas's hint.
    void fit_controls_to_width();
    void update_canvas_tooltip();
    void _show_missing();
    QString label_color_text() const;
    // The bars' colour: their own, else the letters'.
    QString scale_bar_color_text() const;
    void show_planned_texts();
    // The texts' entries in the panel's menu.
    void add_text_actions(QMenu* menu);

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
    std::unique_ptr<PanelScene> items_;
    PanelPreview preview_;
    // Owned by the canvas.
    ScaleBarDrag* scale_bar_drag_ = nullptr;
    MarkOverlay* mark_overlay_ = nullptr;
    std::unique_ptr<macos_file_drop::MacCanvasDrop> _mac_file_drop;

    QFrame* ring_ = nullptr;
    std::optional<double> canvas_aspect_;
    bool selected_ = false;
    std::function<void(QMenu*)> add_grid_actions_;
    QTimer* _resize_after_id = nullptr;
    std::optional<PlannedLetter> planned_letter_;
    PlannedTexts planned_texts_;
    QColor ring_color_;
    QColor background_qcolor_;

    // The display dialog, and the file's data it works on while it is open.
    QPointer<DisplayDialog> display_dialog_;
    std::shared_ptr<const PanelSource> display_source_;
    std::string display_path_;  // the panel's file that the source was read from
    int display_series_ = 0;    // and which of its pictures
    // What the pooled histograms of the panel's linked group were counted for, and they.
    std::string group_key_;
    std::vector<Histogram> group_pooled_;
};

}  // namespace velkaro
