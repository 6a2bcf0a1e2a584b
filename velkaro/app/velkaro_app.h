// The main window: toolbar, panel grid and the application-wide state behind them.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include "velkaro/app/color_swatch.h"
#include "velkaro/app/dialogs.h"
#include "velkaro/app/panel_widget.h"
#include "velkaro/app/startup.h"
#include "velkaro/app/stored_value.h"
#include "velkaro/figure/compositor.h"

class QCheckBox;
class QFrame;
class QGridLayout;
class QPushButton;
class QTimer;
class QWidget;

namespace velkaro {

class ExportJob;
class FigurePreviewWindow;
class PackRowLayout;
class FigureFileActions;
class FigureHistory;
struct LayoutSettings;

// Window size for a new grid: nominal panels of 208 x 238 px, the chrome above the panel
// area, the window's limits and the screen.
QSize window_size_for_layout(int cols, int rows, int chrome, int screen_w, int screen_h);

// Where the grid's container goes inside a panel area of W x H, so that the canvases come out
// square and the grid centred. None while the area is not laid out.
std::optional<QRect> fit_square_geometry(int W, int H, int cols, int rows);

// Applies "WxH" with an optional "+X+Y" (negative offsets count from the screen's right and
// bottom edges). False when the string is not a geometry.
bool apply_geometry_string(QWidget* window, const QString& geom);
// The window's current geometry string "WxH+X+Y".
QString current_geometry_string(const QWidget* window);

class VelkaroApp;
// From now on every size or position change of the window or a widget inside it schedules a
// geometry snapshot.
void start_geometry_snapshots(VelkaroApp* app);

class VelkaroApp : public QMainWindow {
    Q_OBJECT
public:
    VelkaroApp(AppConfig config, std::shared_ptr<Dialogs> dialogs, QWidget* parent = nullptr);
    ~VelkaroApp() override;

    const AppConfig& config() const { return config_; }
    Dialogs& dialogs() { return *dialogs_; }

    // Application state.
    std::vector<PanelWidget*> panels;
    // Columns and rows of the grid as last built.
    std::pair<int, int> _grid_dims{2, 2};
    QPointer<QFrame> panel_area;
    QPointer<QWidget> panel_container;
    QString boundary_color = QStringLiteral("#000000");
    QString label_color = QStringLiteral("#000000");
    std::optional<std::pair<double, double>> scale_bar_pos_frac;
    std::optional<QString> _last_export_dir;
    std::optional<QString> _startup_geometry;
    std::optional<QString> _geometry_user_placed;
    std::vector<QPixmap> _icon_photos;
    QPointer<QLabel> _logo_label;
    QPixmap _logo_photo;

    // Toolbar fields: stored values and their widgets.
    StoredValue* cols_var = nullptr;
    StoredValue* rows_var = nullptr;
    StoredValue* boundary_color_var = nullptr;
    StoredValue* boundary_width_var = nullptr;
    StoredValue* background_color_var = nullptr;
    StoredValue* export_format_var = nullptr;
    StoredValue* export_dpi_var = nullptr;
    StoredValue* labels_visible_var = nullptr;
    StoredValue* label_corner_var = nullptr;
    StoredValue* scale_bar_var = nullptr;
    StoredValue* scale_bar_panel_var = nullptr;
    StoredValue* scale_bar_length_var = nullptr;
    StoredValue* scale_bar_height_var = nullptr;
    StoredValue* scale_bar_label_var = nullptr;
    StoredValue* scale_bar_corner_var = nullptr;
    // The print size as the last layout or figure file gave it; it has no toolbar control yet,
    // so it is carried from the file to the export and to the next saved file.
    PrintSettings print_settings;

    QPointer<QLineEdit> _cols_entry;
    QPointer<QLineEdit> _rows_entry;
    QPointer<QPushButton> _update_btn;
    QPointer<ColorSwatch> boundary_swatch;
    QPointer<QLineEdit> _boundary_width_entry;
    QPointer<ColorSwatch> background_swatch;
    QPointer<QComboBox> _export_format_combo;
    QPointer<QLineEdit> _export_dpi_entry;
    QPointer<QPushButton> _save_layout_btn;
    QPointer<QPushButton> _load_layout_btn;
    QPointer<QPushButton> _export_btn;
    QPointer<QPushButton> _preview_btn;
    QPointer<QCheckBox> _labels_show_cb;
    QPointer<QComboBox> _label_corner_combo;
    QPointer<ColorSwatch> label_swatch;
    QPointer<QCheckBox> _scale_bar_show_cb;
    QPointer<QComboBox> scale_bar_panel_combo;
    QPointer<QLineEdit> _scale_bar_length_entry;
    QPointer<QLineEdit> _scale_bar_height_entry;
    QPointer<QLineEdit> _scale_bar_label_entry;
    QPointer<QComboBox> _scale_bar_corner_combo;

    // Panel grid.
    std::pair<int, int> _get_layout_dims() const;
    void _apply_layout(bool resize_window = true);
    void _resize_window_for_layout(int cols, int rows);
    void _fit_square_panels();
    std::pair<int, int> _get_export_cell_size() const;
    void _on_panel_update();
    // Tests fix the height above the panel area; none measures it.
    std::optional<int> chrome_for_test;
    // Height above the panel area at a window width, from the size hints: the toolbar's
    // rows wrap, so it depends on the width.
    int _chrome_from_size_hints(int window_width) const;

    // Letters and appearance.
    bool panel_labels_shown() const;
    void _set_panel_labels_visible(bool visible);
    void _toggle_panel_labels_checkbox_from_mouse();
    void _toggle_panel_labels_checkbox_from_keyboard();
    void _on_panel_labels_var_trace();
    void _sync_panel_labels_from_var();
    void _on_label_corner_change();
    void _pick_label_color();
    void _pick_boundary_color();
    void _pick_background_color();

    // Closing.
    void _on_close();
    // Emitted once, when _on_close has saved everything: whoever runs the event loop ends it
    // and then destroys the window.
    Q_SIGNAL void closed();
    // macOS: delivers queued native drops, then schedules itself again after 50 ms.
    void _poll_mac_path_drop_queue();

    // Filled in by the scale bar, repair, persistence and export work.
    bool panel_scale_bar_shown() const;
    void _update_scale_bar_panel_options();
    void _update_scale_bar_previews();
    void _sync_checkbox_glyphs_and_panels();
    void _on_scale_bar_toggle();
    void _on_scale_bar_panel_change();
    void _on_scale_bar_corner_change();
    void _on_scale_bar_drag(double x_frac, double y_frac);
    void _set_scale_bar_length_default();
    void _ensure_toolbar_defaults_visible();
    void _push_toolbar_widgets_from_vars();
    std::optional<QString> _read_window_geometry_file();
    void _write_window_geometry_file(const QString& geom);
    void _schedule_geometry_snapshot();
    void _restore_window_geometry(const QString& geom);
    void _load_last_settings();
    void _save_last_settings();
    void _save_layout_to_file();
    void _load_layout_from_file();

    // Export command.
    void _export();
    FileFilters _export_filetypes_for_dialog() const;
    QString _export_default_extension() const;
    // The request _export composes: every panel's content, then the toolbar's settings.
    FigureRequest _figure_request_for_export() const;
    // The same request without the contents: everything the toolbar and window decide.
    FigureRequest _figure_request_settings() const;
    // The folder the save dialog opens in.
    QString _export_initial_dir() const;
    // Size limit of the composed figure; tests lower it.
    ComposeLimits _export_compose_limits;
    // The export being written, while it runs (export_job.h).
    QPointer<ExportJob> _export_job;
    bool export_running() const;
    // "Preview…": opens (or brings up) the window that shows the composed figure.
    void _show_figure_preview();
    QPointer<FigurePreviewWindow> _figure_preview;

    // "Locate…" of a panel whose picture is missing: asks for the file, then looks in its folder
    // for the other missing pictures; one step of the undo history (locate_image.cpp).
    void _locate_image(int panel_index);

    // Figure files, the menu bar and the undo history (figure_file_actions, figure_commands).
    FigureFileActions* figure_files = nullptr;
    FigureHistory* figure_history = nullptr;

    // Window geometry and settings documents.
    void _snapshot_geometry();
    LayoutSettings _get_settings_dict();
    void _apply_settings_dict(const nlohmann::json& doc);
    // Throws WriteError when the file cannot be written.
    void _save_settings_to_file(const QString& path);
    bool _load_settings_from_file(const QString& path);
    // The debounced snapshot; pending while active.
    QPointer<QTimer> _geom_snap_after_id;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _build_ui();
    QWidget* _build_toolbar(QWidget* parent);
    void _load_window_icons();
    void _load_toolbar_logo(QWidget* toolbar, PackRowLayout* layout);
    QLineEdit* _make_entry(QWidget* parent, StoredValue* var, int chars);
    QCheckBox* _make_check_button(QWidget* parent, const QString& text, StoredValue* var);
    QComboBox* _make_readonly_combo(QWidget* parent, const QStringList& items, StoredValue* var,
                                    int chars);

    AppConfig config_;
    std::shared_ptr<Dialogs> dialogs_;
    QGridLayout* grid_ = nullptr;
    bool closed_ = false;
    // Feeds size and position changes of the window and its widgets to the snapshot; goes
    // before the widgets do.
    std::unique_ptr<QObject> geometry_watcher_;
    friend void start_geometry_snapshots(VelkaroApp* app);
};

}  // namespace velkaro
