// The panel's crop command and its dropped files: the dialog and the drop rules live in
// crop_dialog and drop_paths; this file connects them to the panel and its canvas.
#include <exception>
#include <iostream>
#include <memory>
#include <ostream>
#include <utility>

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include "macos_file_drop/macos_file_drop.h"
#include "velkaro/app/dialogs/crop_dialog.h"
#include "velkaro/app/panels/drop_paths.h"
#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/panels/panel_widget.h"
#include "velkaro/app/common/qt_text.h"

namespace velkaro {
namespace {

// Where the drop trace lines go when the panel keeps quiet: nowhere.
std::ostream& silent_stream() {
    static std::ostream out(nullptr);
    return out;
}

// The toolkit's drags on the canvas's viewport: only drags that carry local files are taken.
class CanvasDropFilter : public QObject {
public:
    explicit CanvasDropFilter(PanelWidget* panel) : QObject(panel), panel_(panel) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* drag = static_cast<QDragMoveEvent*>(event);
                if (drag->mimeData() && drag_carries_local_files(*drag->mimeData())) {
                    drag->setDropAction(Qt::CopyAction);
                    drag->accept();
                } else {
                    drag->ignore();
                }
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
                if (!panel_ || !drop->mimeData()) return true;
                // Handled once the drop has returned: the program that the file came from
                // waits until then, and a failed load shows a modal box.
                DropData data = drop_data_from_mime(*drop->mimeData());
                QTimer::singleShot(0, panel_.data(), [panel = panel_, data = std::move(data)] {
                    if (panel) panel->_on_drop(data);
                });
                return true;
            }
            default:
                return QObject::eventFilter(watched, event);
        }
    }

private:
    QPointer<PanelWidget> panel_;
};

}  // namespace

void PanelWidget::_crop() {
    if (!content().has_image()) return;
    const QPointer<PanelWidget> self(this);
    // The dialog measures on this image; a drop that replaces it during the wait makes the
    // answer meaningless for the new one.
    const std::shared_ptr<const RgbImage> opened_on = content().image;
    std::optional<CropRect> r;
    try {
        r = run_crop_dialog(this, opened_on, content().crop);
    } catch (const std::exception& e) {
        // No memory for the dialog's reduced copy: say so, and the panel stays as it was.
        if (self && dialogs_) {
            dialogs_->error(window(), QStringLiteral("Error"),
                            QString::fromStdString(e.what()) + QStringLiteral("\n\n") +
                                letter_of_panel(static_cast<std::size_t>(panel_index_)) + QStringLiteral(": ") +
                                QString::fromStdString(content().path));
        }
        return;
    }
    if (!self || !r) return;
    if (content().image != opened_on) return;
    model_->crop(panel_index_, *r);
}

void PanelWidget::_register_drops() {
    // The native overlay takes every drop while it is active; the toolkit's drops then stay
    // off, so a drop is never handled twice.
    if (macos_file_drop::is_active()) {
        try {
            _mac_file_drop = macos_file_drop::install_on_canvas(
                canvas_, [self = QPointer<PanelWidget>(this),
                          index = panel_index_](const std::vector<std::string>& paths) {
                    _on_mac_paths_dropped(self, index, paths);
                });
        } catch (const std::exception&) {
            _mac_file_drop.reset();  // this panel takes no drops; loading still works
        }
        return;
    }
    if (!dnd_available_) return;
    canvas_->viewport()->setAcceptDrops(true);
    canvas_->viewport()->installEventFilter(new CanvasDropFilter(this));
}

void PanelWidget::_on_drop(const DropData& data) {
    std::ostream& out = debug_drop_ ? std::cout : silent_stream();
    if (const auto path = apply_toolkit_drop(data, panel_index_, out)) {
        _set_image_from_path(QString::fromStdString(*path));
    }
}

void PanelWidget::_on_mac_paths_dropped(const QPointer<PanelWidget>& panel, int panel_index,
                                        const std::vector<std::string>& paths) {
    std::ostream& out = !panel || panel->debug_drop_ ? std::cout : silent_stream();
    if (const auto path = apply_mac_paths(paths, !panel.isNull(), panel_index, out)) {
        if (panel) panel->_set_image_from_path(QString::fromStdString(*path));
    }
}

}  // namespace velkaro
