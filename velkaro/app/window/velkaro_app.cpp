#include "velkaro/app/window/velkaro_app.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QIcon>
#include <QScrollArea>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "macos_file_drop/macos_file_drop.h"
#include "velkaro/app/file_commands/export_command.h"
#include "velkaro/app/file_commands/figure_file_actions.h"
#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/dialogs/check_dialog.h"
#include "velkaro/app/dialogs/figure_preview_window.h"
#include "velkaro/app/dialogs/placement.h"
#include "velkaro/app/common/idle.h"
#include "velkaro/app/file_commands/layout_files.h"
#include "velkaro/app/panels/mark_tools.h"
#include "velkaro/app/window/main_menus.h"
#include "velkaro/app/file_commands/open_image.h"
#include "velkaro/app/panels/panel_grid.h"
#include "velkaro/app/common/qt_image.h"
#include "velkaro/app/common/qt_text.h"
#include "velkaro/app/window/tab_order.h"
#include "velkaro/app/toolbar/print_size_control.h"
#include "velkaro/app/window/status_messages.h"
#include "velkaro/app/toolbar/toolbar.h"
#include "velkaro/app/window/window_persistence.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/resample.h"
#include "velkaro/files/journal_presets.h"

namespace velkaro {

namespace {

constexpr int kPushPassDelayMs = 150;
constexpr int kDropPollMs = 50;
constexpr int kMinimumWidth = 600;
constexpr int kMinimumHeight = 500;
// What the window leaves of the screen, as the size for a new grid does.
constexpr int kScreenMarginW = 50;
constexpr int kScreenMarginH = 80;

}  // namespace

VelkaroApp::VelkaroApp(AppConfig config, std::shared_ptr<Dialogs> dialogs, QWidget* parent)
    : QMainWindow(parent), config_(std::move(config)), dialogs_(std::move(dialogs)) {
    setWindowTitle(QStringLiteral("Velkaro"));
    // The usual minimum, unless the screen is smaller (a small screen, or a large scale).
    const QRect screen_area = usable_screen_area(this, config_);
    setMinimumSize(std::clamp(screen_area.width() - kScreenMarginW, 1, kMinimumWidth),
                   std::clamp(screen_area.height() - kScreenMarginH, 1, kMinimumHeight));

    persistence_ = std::make_unique<WindowPersistence>(this, config_);
    persistence_->apply_startup_geometry();
    _load_window_icons();

    model_ = new FigureModel(this);
    // The menu bar first, so that the first grid's window size counts it.
    menus_ = new MainMenus(this);
    // The status bar too: it says what a command did that the window does not show.
    statusBar()->setSizeGripEnabled(false);
    _build_ui();
    load_journals();
    layouts_ = new LayoutFiles(this, model_, toolbar_, grid_, persistence_.get(), dialogs_, config_);
    persistence_->set_layout_files(layouts_);
    figure_files_ = new FigureFileActions(this, model_, toolbar_, layouts_, dialogs_, config_);
    exporter_ = new ExportCommand(this, model_, toolbar_, dialogs_);
    menus_->attach(model_, toolbar_, figure_files_, [this] { exporter_->_export(); }, [this] { open_image(*this); },
                   dialogs_, config_.recent_figures_file, [this] { check_figure(); });
    exporter_->set_show_check([this] { check_figure(); });
    menus_->attach_panels(grid_);

    // Tab follows the screen: the order is read again whenever the controls may have moved (the
    // toolbar's rows flow with the width; a new grid brings new panels; a print width shows
    // fields in pt).
    connect(model_, &FigureModel::changed, this, [this](const FigureChange& change) {
        if (change.grid || change.settings) schedule_tab_order();
    });
    schedule_tab_order();

    connect(toolbar_, &Toolbar::apply_layout_requested, grid_, [this] { grid_->_apply_layout(true); });
    connect(toolbar_, &Toolbar::save_layout_requested, layouts_, [this] { layouts_->_save_layout_to_file(); });
    connect(toolbar_, &Toolbar::load_layout_requested, layouts_, [this] { layouts_->_load_layout_from_file(); });
    connect(toolbar_, &Toolbar::export_requested, exporter_, [this] { exporter_->_export(); });
    connect(toolbar_, &Toolbar::preview_requested, this, [this] { _show_figure_preview(); });
    connect(toolbar_, &Toolbar::scale_bar_previews_requested, grid_, [this] { grid_->_sync_checkbox_glyphs_and_panels(); });

    persistence_->_load_last_settings();
    // The figure the window starts with is where the history starts.
    model_->reset(model_->figure(), false);
    persistence_->start_snapshots();

    after_idle(this, [this] { toolbar_->_update_scale_bar_panel_options(); });
    after_idle(this, [this] { toolbar_->_ensure_toolbar_defaults_visible(); });
    // The pass repairs the settings the window started with. A figure opened before it runs (a
    // file given on the command line) is kept exactly as its file has it.
    QTimer::singleShot(kPushPassDelayMs, this, [this] { finish_startup(); });
    after_idle(this, [this] { grid_->_sync_checkbox_glyphs_and_panels(); });
    if (const auto& g = persistence_->_startup_geometry(); g && !g->isEmpty()) {
        const QString geom = *g;
        after_idle(this, [this, geom] { persistence_->_restore_window_geometry(geom); });
    }
    // The native drop queue (macOS, or switched on by tests) is emptied by its own poll. On
    // macOS the application menu's Quit closes every window, so it runs _on_close like the
    // close button does.
    if (macos_file_drop::is_active()) {
        QTimer::singleShot(kDropPollMs, this, [this] { _poll_mac_path_drop_queue(); });
    }
}

VelkaroApp::~VelkaroApp() = default;

FigurePreviewWindow* VelkaroApp::figure_preview() const { return figure_preview_; }

void VelkaroApp::_build_ui() {
    // The toolbar and the panel area in one column that scrolls only when the window is too
    // short for both (a small screen, a large scale): every control stays within reach.
    auto* page = new QScrollArea(this);
    page->setFrameShape(QFrame::NoFrame);
    page->setWidgetResizable(true);
    page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page->setFocusPolicy(Qt::NoFocus);
    setCentralWidget(page);
    auto* central = new QWidget(page);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    toolbar_ = new Toolbar(central, model_, dialogs_);
    column->addWidget(toolbar_);

    column->addSpacing(2);
    auto* separator = new QFrame(central);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    column->addWidget(separator);
    column->addSpacing(2);

    grid_ = new PanelGrid(central, this, model_, toolbar_, dialogs_, config_);
    // The mark tools under the toolbar, above the separator.
    column->insertWidget(1, new MarkBar(central, grid_->mark_tools(), dialogs_));
    column->addWidget(grid_, 1);
    page->setWidget(central);

    grid_->_apply_layout(true);
}

void VelkaroApp::load_journals() {
    JournalTable table = program_journal_table(config_.config_dir.toStdString());
    if (!table.problems.empty()) {
        // A table of one's own with a mistake still gives its good entries; the rest is said.
        for (const std::string& p : table.problems) std::fprintf(stderr, "velkaro: %s\n", p.c_str());
        QString text = QString::fromStdString(table.problems.front());
        if (table.problems.size() > 1) text += QStringLiteral(" (and %1 more)").arg(table.problems.size() - 1);
        show_status_message(this, text);
    }
    toolbar_->print_size_control()->set_journals(std::move(table.presets));
}

void VelkaroApp::finish_startup() {
    if (startup_pass_done_) return;
    startup_pass_done_ = true;
    if (figure_files_->file_path().isEmpty()) toolbar_->_push_toolbar_widgets_from_vars();
}

void VelkaroApp::_load_window_icons() {
    try {
        const QString path = program_file(QStringLiteral("Velkaro logo.png"));
        if (path.isEmpty()) return;
        const RgbImage logo = decode_image(native_file_name(path));
        std::vector<QPixmap> photos;
        QIcon icon;
        for (const int size : {256, 128, 64, 48, 32, 16}) {
            QPixmap pm = pixmap_of(resample_lanczos(logo, size, size));
            icon.addPixmap(pm);
            photos.push_back(pm);
        }
        icon_photos_ = std::move(photos);
        setWindowIcon(icon);
        // The default icon of every window the program opens later.
        QApplication::setWindowIcon(icon);
    } catch (const std::exception&) {
        // No logo: the toolkit's own icon stays.
    }
}

void VelkaroApp::_show_figure_preview() {
    const bool created = !figure_preview_;
    if (created) figure_preview_ = new FigurePreviewWindow(this, model_, toolbar_, exporter_->compose_limits());
    figure_preview_->set_compose_limits(exporter_->compose_limits());
    figure_preview_->show();
    if (created) {
        // Whole on the screen, beside the window where there is room.
        const QWidget* panels = grid_->panel_container();
        place_beside_window(figure_preview_, figure_preview_->size(), this,
                            panels ? QRect(panels->mapToGlobal(QPoint(0, 0)), panels->size()) : QRect());
    }
    figure_preview_->raise();
    figure_preview_->activateWindow();
}

CheckDialog* VelkaroApp::check_dialog() const { return check_dialog_; }

void VelkaroApp::check_figure() {
    if (!check_dialog_) {
        check_dialog_ = new CheckDialog(this, [this] {
            std::vector<Finding> found;
            try {
                found = exporter_->findings();
            } catch (const std::exception& e) {
                found.push_back({"Figure", e.what(), "plan"});
            }
            return std::pair{exporter_->check_basis(), std::move(found)};
        });
    } else {
        check_dialog_->check_again();
    }
    check_dialog_->show();
    check_dialog_->raise();
    check_dialog_->activateWindow();
}

void VelkaroApp::_poll_mac_path_drop_queue() {
    const QPointer<VelkaroApp> self(this);
    try {
        macos_file_drop::drain_path_drop_queue();
    } catch (...) {
        // A failed delivery must not stop the polling.
    }
    // The timer dies with the window: no poll runs after it is gone.
    if (!self) return;
    QTimer::singleShot(kDropPollMs, this, [this] { _poll_mac_path_drop_queue(); });
}

void VelkaroApp::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (toolbar_) toolbar_->fit_to_window_height(height());
    schedule_tab_order();
}

void VelkaroApp::schedule_tab_order() {
    // One pass for a burst of changes, once the layouts have placed the controls.
    if (tab_order_pending_) return;
    tab_order_pending_ = true;
    after_idle(this, [this] {
        tab_order_pending_ = false;
        set_tab_order_by_screen(centralWidget());
    });
}

void VelkaroApp::closeEvent(QCloseEvent* event) {
    // Unsaved images: "Save changes to the figure?"; Cancel keeps the window open.
    if (!closed_ && figure_files_ && !figure_files_->may_discard_figure()) {
        event->ignore();
        return;
    }
    // An export still running is stopped, leaving no file behind.
    exporter_->stop();
    _on_close();
    event->accept();
}

void VelkaroApp::_on_close() {
    if (closed_) return;
    closed_ = true;
    persistence_->record_current_geometry();
    persistence_->_save_last_settings();
    grid_->stop();
    Q_EMIT closed();
}

}  // namespace velkaro
