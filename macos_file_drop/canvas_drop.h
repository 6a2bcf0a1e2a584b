// The overlay over one panel canvas: a transparent child of the canvas's window that takes
// file drops (queueing their paths, nothing more) and hands every mouse and wheel event to the
// canvas underneath, so its right-click menu and the scale bar dragging keep working.
#pragma once

#include <string>
#include <vector>

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "macos_file_drop/drop_queue.h"

class QMimeData;

namespace velkaro::macos_file_drop {

// The local files a drag carries, in its order; empty when it carries none.
std::vector<std::string> local_file_paths(const QMimeData* mime);

class CanvasDropView : public QWidget {
    Q_OBJECT

public:
    CanvasDropView(QWidget* host, QWidget* canvas);

    // Empty until the manager sets it; drops before that queue nothing.
    void set_paths_callback(PathsCallback callback) { on_paths_ = std::move(callback); }

protected:
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QWidget* target_at(const QPointF& global) const;
    void forward_mouse(QMouseEvent* event);

    QPointer<QWidget> canvas_;
    QPointer<QWidget> press_target_;  // receives the rest of a press, like an implicit grab
    PathsCallback on_paths_;
};

struct AttachTiming {
    int retry_interval_ms = 150;
    int max_attempts = 40;
    int sync_debounce_ms = 32;
};

// Manages the overlay of one canvas: attaches it when idle (retrying while the window is not
// there yet), keeps it over the canvas, removes it when the canvas goes. The panel owns it.
class MacCanvasDrop : public QObject {
    Q_OBJECT

public:
    enum class State { Installed, Attaching, GivenUp, Attached, Detached };

    MacCanvasDrop(QWidget* canvas, PathsCallback on_paths, AttachTiming timing = {});
    ~MacCanvasDrop() override;

    // Removes the overlay; the manager is inert afterwards.
    void detach();

    State state() const { return state_; }
    int retries() const { return retries_; }
    QWidget* overlay() const { return view_; }
    bool sync_pending() const { return sync_timer_.isActive(); }

    void _try_attach_loop();
    bool _attach();
    void _schedule_sync();
    void _sync_frame();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch_canvas_and_ancestors();
    void place_overlay();

    QPointer<QWidget> canvas_;
    PathsCallback on_paths_;
    AttachTiming timing_;
    QPointer<CanvasDropView> view_;
    QTimer retry_timer_;
    QTimer sync_timer_;
    QList<QPointer<QWidget>> watched_;
    int retries_ = 0;
    State state_ = State::Installed;
};

// The window and drawing view of a canvas through the search rules, over the application's
// top-level widgets; none when no window qualifies.
QWidget* find_window_for_canvas(const QWidget* canvas);
QWidget* host_view_of_window(QWidget* window);

}  // namespace velkaro::macos_file_drop
