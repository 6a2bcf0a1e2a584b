#include "macos_file_drop/canvas_drop.h"

#include <utility>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWheelEvent>

#include "macos_file_drop/view_search.h"

namespace velkaro::macos_file_drop {
namespace {

ViewInfo describe_view(QWidget* widget) {
    ViewInfo info;
    info.class_name = widget->metaObject()->className();
    info.handle = widget;
    for (QObject* child : widget->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow() || qobject_cast<CanvasDropView*>(w)) continue;
        info.children.push_back(describe_view(w));
    }
    return info;
}

bool is_document_window(const QWidget* w) {
    switch (w->windowType()) {
        case Qt::Popup:
        case Qt::ToolTip:
        case Qt::SplashScreen:
        case Qt::Desktop:
            return false;
        default:
            return true;
    }
}

}  // namespace

std::vector<std::string> local_file_paths(const QMimeData* mime) {
    std::vector<std::string> paths;
    if (!mime || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (!path.isEmpty()) paths.push_back(path.toStdString());
    }
    return paths;
}

QWidget* find_window_for_canvas(const QWidget* canvas) {
    if (!canvas) return nullptr;
    std::vector<WindowInfo> infos;
    std::vector<QWidget*> windows;
    std::optional<std::size_t> main_window;
    std::optional<std::size_t> key_window;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!is_document_window(w)) continue;
        const std::size_t index = windows.size();
        infos.push_back({w->isVisible(), true, w->windowTitle().toStdString()});
        windows.push_back(w);
        if (!main_window && w->isVisible() && qobject_cast<QMainWindow*>(w)) main_window = index;
        if (w == QApplication::activeWindow()) key_window = index;
    }
    const auto found = _find_ns_window_for_toplevel(canvas->window()->windowTitle().toStdString(),
                                                    infos, main_window, key_window);
    return found ? windows[*found] : nullptr;
}

QWidget* host_view_of_window(QWidget* window) {
    if (!window) return nullptr;
    const ViewInfo content = describe_view(window);
    const ViewInfo* host = _tk_host_nsview(&content);
    return host ? static_cast<QWidget*>(const_cast<void*>(host->handle)) : nullptr;
}

// ---------------------------------------------------------------------------------------------

CanvasDropView::CanvasDropView(QWidget* host, QWidget* canvas) : QWidget(host), canvas_(canvas) {
    // A child widget that paints nothing is see-through; only input lands here.
    setAcceptDrops(true);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("velkaro_drop_overlay"));
}

bool CanvasDropView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {  // the canvas's tooltips, too
        auto* help = static_cast<QHelpEvent*>(event);
        if (QPointer<QWidget> target = target_at(QPointF(help->globalPos()))) {
            QHelpEvent copy(QEvent::ToolTip, target->mapFromGlobal(help->globalPos()),
                            help->globalPos());
            QApplication::sendEvent(target, &copy);
        }
        return true;
    }
    return QWidget::event(event);
}

void CanvasDropView::dragEnterEvent(QDragEnterEvent* event) {
    if (local_file_paths(event->mimeData()).empty()) {
        event->ignore();  // no drop operation for text and other content
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CanvasDropView::dragMoveEvent(QDragMoveEvent* event) {
    if (local_file_paths(event->mimeData()).empty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void CanvasDropView::dropEvent(QDropEvent* event) {
    // Only queue: the panel is reached later from the GUI loop's poll.
    const std::vector<std::string> paths = local_file_paths(event->mimeData());
    if (!paths.empty() && on_paths_) queue_paths(on_paths_, paths);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

QWidget* CanvasDropView::target_at(const QPointF& global) const {
    if (!canvas_) return nullptr;
    QWidget* child = canvas_->childAt(canvas_->mapFromGlobal(global).toPoint());
    return child ? child : canvas_.data();
}

void CanvasDropView::forward_mouse(QMouseEvent* event) {
    event->accept();  // never let a click fall through to the window behind the canvas
    const bool press = event->type() == QEvent::MouseButtonPress ||
                       event->type() == QEvent::MouseButtonDblClick;
    if (press && !press_target_) press_target_ = target_at(event->globalPosition());
    QPointer<QWidget> target = press_target_ ? press_target_ : QPointer<QWidget>(
                                                                   target_at(event->globalPosition()));
    if (event->type() == QEvent::MouseButtonRelease && event->buttons() == Qt::NoButton) {
        press_target_ = nullptr;
    }
    if (!target) return;
    const QPointF global = event->globalPosition();
    QMouseEvent copy(event->type(), target->mapFromGlobal(global),
                     target->window()->mapFromGlobal(global), global, event->button(),
                     event->buttons(), event->modifiers(), event->pointingDevice());
    QApplication::sendEvent(target, &copy);
    // The canvas may change its cursor over an item (the scale bar); show the same here.
    if (target && event->type() == QEvent::MouseMove) setCursor(target->cursor());
}

void CanvasDropView::mousePressEvent(QMouseEvent* event) { forward_mouse(event); }
void CanvasDropView::mouseReleaseEvent(QMouseEvent* event) { forward_mouse(event); }
void CanvasDropView::mouseDoubleClickEvent(QMouseEvent* event) { forward_mouse(event); }
void CanvasDropView::mouseMoveEvent(QMouseEvent* event) { forward_mouse(event); }

void CanvasDropView::wheelEvent(QWheelEvent* event) {
    event->accept();
    QPointer<QWidget> target = target_at(event->globalPosition());
    if (!target) return;
    const QPointF global = event->globalPosition();
    QWheelEvent copy(target->mapFromGlobal(global), global, event->pixelDelta(),
                     event->angleDelta(), event->buttons(), event->modifiers(), event->phase(),
                     event->inverted(), event->source(), event->pointingDevice());
    QApplication::sendEvent(target, &copy);
}

void CanvasDropView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    QPointer<QWidget> target = target_at(QPointF(event->globalPos()));
    if (!target) return;
    QContextMenuEvent copy(event->reason(), target->mapFromGlobal(event->globalPos()),
                           event->globalPos(), event->modifiers());
    QApplication::sendEvent(target, &copy);
}

// ---------------------------------------------------------------------------------------------

MacCanvasDrop::MacCanvasDrop(QWidget* canvas, PathsCallback on_paths, AttachTiming timing)
    : canvas_(canvas), on_paths_(std::move(on_paths)), timing_(timing) {
    retry_timer_.setSingleShot(true);
    sync_timer_.setSingleShot(true);
    connect(&retry_timer_, &QTimer::timeout, this, &MacCanvasDrop::_try_attach_loop);
    connect(&sync_timer_, &QTimer::timeout, this, &MacCanvasDrop::_sync_frame);
    QTimer::singleShot(0, this, &MacCanvasDrop::_try_attach_loop);
}

MacCanvasDrop::~MacCanvasDrop() { detach(); }

void MacCanvasDrop::_try_attach_loop() {
    if (state_ != State::Installed && state_ != State::Attaching) return;
    if (!canvas_) {  // rebuilt before the overlay could attach
        state_ = State::GivenUp;
        return;
    }
    if (_attach()) {
        state_ = State::Attached;
        watch_canvas_and_ancestors();
        connect(canvas_.data(), &QObject::destroyed, this, [this] { detach(); });
        _schedule_sync();
        return;
    }
    ++retries_;
    if (retries_ < timing_.max_attempts) {
        state_ = State::Attaching;
        retry_timer_.start(timing_.retry_interval_ms);
    } else {
        state_ = State::GivenUp;
    }
}

bool MacCanvasDrop::_attach() {
    if (view_) return true;
    // Pending layouts first, so the canvas's position and size are current.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (!canvas_) return false;
    QWidget* window = find_window_for_canvas(canvas_);
    // A window found by the fallbacks that does not hold the canvas is no place for its overlay.
    if (!window || !window->isAncestorOf(canvas_)) return false;
    QWidget* host = host_view_of_window(window);
    if (!host || !host->isAncestorOf(canvas_)) host = window;

    auto* view = new CanvasDropView(host, canvas_);
    view->set_paths_callback(on_paths_);
    view_ = view;
    place_overlay();
    return true;
}

void MacCanvasDrop::place_overlay() {
    if (!view_ || !canvas_) return;
    QWidget* host = view_->parentWidget();
    const QPoint offset = canvas_->mapTo(host, QPoint(0, 0));
    const OverlayRect r =
        _rect_in_host_view(HostView{static_cast<double>(host->height()), true}, offset.x(),
                           offset.y(), canvas_->width(), canvas_->height());
    view_->setGeometry(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                       static_cast<int>(r.height));
    // A hidden canvas must not leave an invisible sheet catching clicks.
    view_->setVisible(canvas_->isVisibleTo(host));
    view_->raise();
}

void MacCanvasDrop::watch_canvas_and_ancestors() {
    // The canvas's own moves and sizes, and those of the frames around it: the grid re-centres
    // panels without resizing their canvases.
    for (QWidget* w = canvas_; w && !w->isWindow(); w = w->parentWidget()) {
        w->installEventFilter(this);
        watched_.append(w);
    }
}

bool MacCanvasDrop::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            if (view_) _schedule_sync();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void MacCanvasDrop::_schedule_sync() { sync_timer_.start(timing_.sync_debounce_ms); }

void MacCanvasDrop::_sync_frame() {
    if (!view_ || !canvas_) return;
    if (!find_window_for_canvas(canvas_)) return;
    place_overlay();
}

void MacCanvasDrop::detach() {
    retry_timer_.stop();
    sync_timer_.stop();
    for (const QPointer<QWidget>& w : watched_) {
        if (w) w->removeEventFilter(this);
    }
    watched_.clear();
    state_ = State::Detached;
    CanvasDropView* view = view_;
    view_ = nullptr;
    if (view) {
        // Later, not now: detach may run inside one of the overlay's own event handlers.
        view->hide();
        view->deleteLater();
    }
}

}  // namespace velkaro::macos_file_drop
