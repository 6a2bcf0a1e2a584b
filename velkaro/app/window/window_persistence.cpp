#include "velkaro/app/window/window_persistence.h"

#include <algorithm>
#include <exception>
#include <string>

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "velkaro/app/common/idle.h"
#include "velkaro/app/file_commands/layout_files.h"
#include "velkaro/app/common/qt_text.h"
#include "velkaro/files/geometry.h"

namespace velkaro {

namespace {

constexpr int kSnapshotDebounceMs = 80;
constexpr int kRestoreFirstDelayMs = 200;
constexpr int kRestoreSecondDelayMs = 500;
const QString kFallbackGeometry = QStringLiteral("900x650");

// Watches every widget of the application, because some systems report the main window's own
// moves and resizes on other widgets; only the main window and the widgets inside it count.
class GeometryWatcher : public QObject {
public:
    GeometryWatcher(QWidget* window, WindowPersistence* persistence) : window_(window), persistence_(persistence) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type t = event->type();
        if ((t == QEvent::Move || t == QEvent::Resize) && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w == window_ || window_->isAncestorOf(w)) persistence_->_schedule_geometry_snapshot();
        }
        return false;
    }

private:
    QWidget* window_;
    WindowPersistence* persistence_;
};

}  // namespace

bool apply_geometry_string(QWidget* window, const QString& geom) {
    const auto g = parse_geometry(geom.toStdString());
    if (!g || window == nullptr || g->width < 1 || g->height < 1) return false;
    // What the window manager adds around the client area, known once the window is shown.
    const QSize decoration = window->frameGeometry().size() - window->geometry().size();
    window->resize(g->width, g->height);
    if (g->position) {
        const GeometryPosition& p = *g->position;
        // "+" offsets are desktop coordinates of the frame, exactly as current_geometry_string
        // reports them, so a stored geometry comes back where it was. "-" offsets count from
        // the far edge of the screen's usable area to the frame's far edge.
        const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
        const QSize frame = window->size() + decoration.expandedTo(QSize(0, 0));
        const long long x = p.x_from_right
                                ? static_cast<long long>(avail.x()) + avail.width() - p.x - frame.width()
                                : p.x;
        const long long y = p.y_from_right
                                ? static_cast<long long>(avail.y()) + avail.height() - p.y - frame.height()
                                : p.y;
        constexpr long long kLimit = 1 << 24;  // far beyond any desktop, far from overflow
        window->move(static_cast<int>(std::clamp(x, -kLimit, kLimit)),
                     static_cast<int>(std::clamp(y, -kLimit, kLimit)));
    }
    return true;
}

QString current_geometry_string(const QWidget* window) {
    Geometry g;
    g.width = window->width();
    g.height = window->height();
    // A window that was never placed has no position yet: the window manager decides it.
    if (window->isVisible() || window->testAttribute(Qt::WA_Moved)) {
        // A frame left of or above the desktop origin is "+-N", not "-N" (which would count
        // from the right edge).
        const QPoint p = window->pos();
        g.position = GeometryPosition{false, p.x(), false, p.y()};
    }
    return QString::fromStdString(format_geometry(g));
}

QRect usable_screen_area(const QWidget* window, const AppConfig& config) {
    if (config.screen_area) return *config.screen_area;
    const QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
}

QString geometry_on_screen(const QWidget* window, const QString& geom, const QRect& area) {
    const auto g = parse_geometry(geom.toStdString());
    if (!g) return geom;
    // Before the window is shown the decoration is unknown: a title bar's worth is kept free.
    constexpr int kDecorationGuess = 30;
    QSize decoration = window->frameGeometry().size() - window->geometry().size();
    if (!window->isVisible()) decoration = QSize(0, kDecorationGuess);
    const Geometry fitted = geometry_within(*g, ScreenArea{area.x(), area.y(), area.width(), area.height()},
                                            std::max(0, decoration.width()), std::max(0, decoration.height()));
    return fitted == *g ? geom : QString::fromStdString(format_geometry(fitted));
}

WindowPersistence::WindowPersistence(QWidget* window, const AppConfig& config)
    : window_(window), config_(config) {}

WindowPersistence::~WindowPersistence() {
    if (watcher_) QCoreApplication::instance()->removeEventFilter(watcher_.get());
}

void WindowPersistence::apply_startup_geometry() {
    geometry_user_placed_.reset();
    startup_geometry_ = _read_window_geometry_file();
    if (startup_geometry_ && !startup_geometry_->isEmpty()) {
        // A geometry from a larger screen, or from one that is gone, is brought onto this one.
        if (apply_geometry_string(window_, geometry_on_screen(window_, *startup_geometry_,
                                                              usable_screen_area(window_, config_)))) {
            geometry_user_placed_ = *startup_geometry_;
        } else {
            apply_geometry_string(window_, geometry_on_screen(window_, kFallbackGeometry, usable_screen_area(window_, config_)));
        }
    } else {
        apply_geometry_string(window_, geometry_on_screen(window_, kFallbackGeometry, usable_screen_area(window_, config_)));
    }
}

void WindowPersistence::start_snapshots() {
    if (watcher_) return;
    watcher_ = std::make_unique<GeometryWatcher>(window_, this);
    QCoreApplication::instance()->installEventFilter(watcher_.get());
}

std::optional<QString> WindowPersistence::_read_window_geometry_file() const {
    const auto g = velkaro::_read_window_geometry_file(native_file_name(config_.window_geom_file));
    if (!g) return std::nullopt;
    return QString::fromStdString(*g);
}

void WindowPersistence::_write_window_geometry_file(const QString& geom) const {
    velkaro::_write_window_geometry_file(native_file_name(config_.window_geom_file), geom.toStdString());
}

void WindowPersistence::_schedule_geometry_snapshot() {
    if (!geom_snap_after_id_) {
        geom_snap_after_id_ = new QTimer(this);
        geom_snap_after_id_->setSingleShot(true);
        geom_snap_after_id_->setInterval(kSnapshotDebounceMs);
        connect(geom_snap_after_id_, &QTimer::timeout, this, [this] { _snapshot_geometry(); });
    }
    // Restarting drops the pending snapshot: a burst of changes ends in one.
    geom_snap_after_id_->start();
}

void WindowPersistence::_snapshot_geometry() {
    if (geom_snap_after_id_) geom_snap_after_id_->stop();
    const QString geom = current_geometry_string(window_);
    geometry_user_placed_ = geom;
    _write_window_geometry_file(geom);
}

void WindowPersistence::_restore_window_geometry(const QString& geom) {
    const QString g = geom.trimmed();
    const QPointer<WindowPersistence> self(this);
    // One application: the window may have gone, and a flush may take it with it.
    const auto apply = [self, g] {
        if (!self) return;
        flush_idle();
        if (!self) return;
        const QString fitted = geometry_on_screen(self->window_, g, usable_screen_area(self->window_, self->config_));
        if (apply_geometry_string(self->window_, fitted)) self->geometry_user_placed_ = fitted;
    };
    apply();
    if (!self) return;
    // The grid layout and the window manager may still move or resize the window; the later
    // applications put it back. They are not tracked and cannot be cancelled.
    after_idle(this, apply);
    QTimer::singleShot(kRestoreFirstDelayMs, this, apply);
    QTimer::singleShot(kRestoreSecondDelayMs, this, apply);
}

QString WindowPersistence::recorded_or_current_geometry() const {
    return geometry_user_placed_ && !geometry_user_placed_->isEmpty() ? *geometry_user_placed_
                                                                        : current_geometry_string(window_);
}

void WindowPersistence::record_current_geometry() {
    flush_idle();
    const QString geom = current_geometry_string(window_);
    geometry_user_placed_ = geom;
    _write_window_geometry_file(geom);
}

void WindowPersistence::_save_last_settings() {
    flush_idle();
    _write_window_geometry_file(recorded_or_current_geometry());
    if (layouts_ == nullptr) return;
    try {
        layouts_->_save_settings_to_file(config_.config_file);
    } catch (const std::exception&) {
        // An unwritable settings folder only means the next start opens with the defaults.
    }
}

void WindowPersistence::_load_last_settings() {
    if (layouts_ != nullptr && QFileInfo::exists(config_.config_file)) {
        layouts_->_load_settings_from_file(config_.config_file);
    }
}

}  // namespace velkaro
