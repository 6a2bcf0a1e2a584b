// The window reopens as it was left: its geometry in a one-line file (recorded shortly after
// every change of the window, applied at start-up and when a layout is applied), and the
// previous run's settings in last_layout.json (written at close, applied at start-up).
#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include "velkaro/app/window/startup.h"

class QTimer;
class QWidget;

namespace velkaro {

class LayoutFiles;

// Applies "WxH" with an optional "+X+Y" (negative offsets count from the screen's right and
// bottom edges). False when the string is not a geometry.
bool apply_geometry_string(QWidget* window, const QString& geom);
// The window's current geometry string "WxH+X+Y".
QString current_geometry_string(const QWidget* window);
// The usable part of the window's screen (config.screen_area when set).
QRect usable_screen_area(const QWidget* window, const AppConfig& config);
// The geometry string made to fit on the area, decorations included (see geometry_within);
// a string that is not a geometry is returned unchanged.
QString geometry_on_screen(const QWidget* window, const QString& geom, const QRect& area);

class WindowPersistence : public QObject {
    Q_OBJECT
public:
    WindowPersistence(QWidget* window, const AppConfig& config);
    ~WindowPersistence() override;

    // The settings documents of the last run go through these.
    void set_layout_files(LayoutFiles* layouts) { layouts_ = layouts; }

    // Start-up: reads the geometry file and sets the window to it (or to 900x650).
    void apply_startup_geometry();
    // From now on every size or position change of the window or a widget inside it schedules
    // a snapshot.
    void start_snapshots();

    std::optional<QString> _read_window_geometry_file() const;
    void _write_window_geometry_file(const QString& geom) const;
    void _schedule_geometry_snapshot();
    void _snapshot_geometry();
    void _restore_window_geometry(const QString& geom);
    // The recorded geometry, or the window's current one when none is recorded.
    QString recorded_or_current_geometry() const;
    // Flushes, reads the window's geometry, records it and writes the file (closing).
    void record_current_geometry();

    const std::optional<QString>& _geometry_user_placed() const { return geometry_user_placed_; }
    const std::optional<QString>& _startup_geometry() const { return startup_geometry_; }
    // The pending snapshot, while one is pending.
    QTimer* _geom_snap_after_id() const { return geom_snap_after_id_; }

    void _save_last_settings();
    void _load_last_settings();

private:
    QWidget* window_;
    AppConfig config_;
    LayoutFiles* layouts_ = nullptr;
    std::optional<QString> startup_geometry_;
    std::optional<QString> geometry_user_placed_;
    QPointer<QTimer> geom_snap_after_id_;
    // Feeds size and position changes of the window and its widgets to the snapshot.
    std::unique_ptr<QObject> watcher_;
};

}  // namespace velkaro
