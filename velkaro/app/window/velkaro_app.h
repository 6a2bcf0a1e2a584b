// The main window: it builds the figure model and its views (the toolbar, the panel grid, the
// menus, the preview window) and the commands around them (layout and figure files, export,
// the window's persistence), and wires them together.
#pragma once

#include <memory>
#include <vector>

#include <QMainWindow>
#include <QPixmap>
#include <QPointer>

#include "velkaro/app/dialogs/dialogs.h"
#include "velkaro/app/window/startup.h"

namespace velkaro {

class ExportCommand;
class FigureFileActions;
class FigureModel;
class CheckDialog;
class FigurePreviewWindow;
class LayoutFiles;
class MainMenus;
class PanelGrid;
class Toolbar;
class WindowPersistence;

class VelkaroApp : public QMainWindow {
    Q_OBJECT
public:
    VelkaroApp(AppConfig config, std::shared_ptr<Dialogs> dialogs, QWidget* parent = nullptr);
    ~VelkaroApp() override;

    const AppConfig& config() const { return config_; }

    // Runs the start-up pass that tidies the fields now, if its timer has not run it yet; it
    // runs once either way.
    void finish_startup();
    Dialogs& dialogs() { return *dialogs_; }

    // The figure and the parts of the window.
    FigureModel* model() const { return model_; }
    Toolbar* toolbar() const { return toolbar_; }
    PanelGrid* grid() const { return grid_; }
    MainMenus* menus() const { return menus_; }
    FigureFileActions* figure_files() const { return figure_files_; }
    LayoutFiles* layouts() const { return layouts_; }
    ExportCommand* exporter() const { return exporter_; }
    WindowPersistence* persistence() const { return persistence_.get(); }
    // The preview window, once "Preview…" has opened it.
    FigurePreviewWindow* figure_preview() const;

    // "Preview…": opens (or brings up) the window that shows the composed figure.
    void _show_figure_preview();
    // "Check figure…": opens (or brings up and checks again) the list of findings.
    void check_figure();
    CheckDialog* check_dialog() const;

    // Closing: records the geometry, saves the settings and says the window may go.
    void _on_close();
    // Emitted once, when _on_close has saved everything: whoever runs the event loop ends it
    // and then destroys the window.
    Q_SIGNAL void closed();
    // macOS: delivers queued native drops, then schedules itself again after 50 ms.
    void _poll_mac_path_drop_queue();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _build_ui();
    void _load_window_icons();
    // The journal presets into the size control; what was wrong in a table is said.
    void load_journals();
    // Sets the Tab order to the screen order when idle.
    void schedule_tab_order();

    AppConfig config_;
    std::shared_ptr<Dialogs> dialogs_;
    FigureModel* model_ = nullptr;
    MainMenus* menus_ = nullptr;
    Toolbar* toolbar_ = nullptr;
    PanelGrid* grid_ = nullptr;
    LayoutFiles* layouts_ = nullptr;
    FigureFileActions* figure_files_ = nullptr;
    ExportCommand* exporter_ = nullptr;
    QPointer<FigurePreviewWindow> figure_preview_;
    QPointer<CheckDialog> check_dialog_;
    std::vector<QPixmap> icon_photos_;
    bool closed_ = false;
    bool tab_order_pending_ = false;
    bool startup_pass_done_ = false;
    // Watches the window's geometry; goes before the widgets do.
    std::unique_ptr<WindowPersistence> persistence_;
};

}  // namespace velkaro
