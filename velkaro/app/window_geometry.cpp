// The window reopens where it was left: the geometry file, the debounced snapshot that follows
// every change of the window, and the restore that applies a stored geometry repeatedly while
// the grid layout and the window manager settle.
#include <memory>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "velkaro/app/qt_text.h"
#include "velkaro/app/idle.h"
#include "velkaro/app/velkaro_app.h"
#include "velkaro/settings/geometry.h"

namespace velkaro {

namespace {

constexpr int kSnapshotDebounceMs = 80;
constexpr int kRestoreFirstDelayMs = 200;
constexpr int kRestoreSecondDelayMs = 500;

// Watches every widget of the application, because some systems report the main window's own
// moves and resizes on other widgets; only the main window and the widgets inside it count.
class GeometryWatcher : public QObject {
  public:
    explicit GeometryWatcher(VelkaroApp* app) : app_(app) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type t = event->type();
        if ((t == QEvent::Move || t == QEvent::Resize) && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w == app_ || app_->isAncestorOf(w)) app_->_schedule_geometry_snapshot();
        }
        return false;
    }

  private:
    VelkaroApp* app_;
};

// One application of a restore: the window may have gone, and a flush may take it with it.
void apply_restored_geometry(const QPointer<VelkaroApp>& app, const QString& geom) {
    if (!app) return;
    flush_idle();
    if (!app) return;
    if (apply_geometry_string(app, geom)) app->_geometry_user_placed = geom;
}

}  // namespace

void start_geometry_snapshots(VelkaroApp* app) {
    if (app == nullptr || app->geometry_watcher_) return;
    auto watcher = std::make_unique<GeometryWatcher>(app);
    QCoreApplication::instance()->installEventFilter(watcher.get());
    app->geometry_watcher_ = std::move(watcher);
}

std::optional<QString> VelkaroApp::_read_window_geometry_file() {
    const auto g = velkaro::_read_window_geometry_file(native_file_name(config_.window_geom_file));
    if (!g) return std::nullopt;
    return QString::fromStdString(*g);
}

void VelkaroApp::_write_window_geometry_file(const QString& geom) {
    velkaro::_write_window_geometry_file(native_file_name(config_.window_geom_file), geom.toStdString());
}

void VelkaroApp::_schedule_geometry_snapshot() {
    if (!_geom_snap_after_id) {
        _geom_snap_after_id = new QTimer(this);
        _geom_snap_after_id->setSingleShot(true);
        _geom_snap_after_id->setInterval(kSnapshotDebounceMs);
        connect(_geom_snap_after_id, &QTimer::timeout, this, [this] { _snapshot_geometry(); });
    }
    // Restarting drops the pending snapshot: a burst of changes ends in one.
    _geom_snap_after_id->start();
}

void VelkaroApp::_snapshot_geometry() {
    if (_geom_snap_after_id) _geom_snap_after_id->stop();
    const QString geom = current_geometry_string(this);
    _geometry_user_placed = geom;
    _write_window_geometry_file(geom);
}

void VelkaroApp::_restore_window_geometry(const QString& geom) {
    const QString g = geom.trimmed();
    const QPointer<VelkaroApp> self(this);
    apply_restored_geometry(self, g);
    if (!self) return;
    // The grid layout and the window manager may still move or resize the window; the later
    // applications put it back. They are not tracked and cannot be cancelled.
    after_idle(this, [self, g] { apply_restored_geometry(self, g); });
    QTimer::singleShot(kRestoreFirstDelayMs, this, [self, g] { apply_restored_geometry(self, g); });
    QTimer::singleShot(kRestoreSecondDelayMs, this,
                       [self, g] { apply_restored_geometry(self, g); });
}

}  // namespace velkaro
