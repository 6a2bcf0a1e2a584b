// The panel's crop command and its dropped files: the dialog and the drop rules live in
// crop_dialog and drop_paths; this file connects them to the panel and its canvas.
#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <memory>
#include <numeric>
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
#include "velkaro/image/panel_source.h"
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

namespace {

// A rectangle in the pixels of a picture of `from` size, in those of one of `to` size.
CropRect scaled_rect(const CropRect& r, SizeI from, SizeI to) {
    const double sx = static_cast<double>(to.width) / std::max(from.width, 1);
    const double sy = static_cast<double>(to.height) / std::max(from.height, 1);
    const auto at = [](double v) { return static_cast<int>(std::clamp(std::floor(v + 0.5), -1e9, 1e9)); };
    const int x0 = at(r.x * sx), y0 = at(r.y * sy);
    const int x1 = at((static_cast<double>(r.x) + r.width) * sx), y1 = at((static_cast<double>(r.y) + r.height) * sy);
    return {x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)};
}

}  // namespace

void PanelWidget::_crop() {
    if (!content().has_image()) return;
    const QPointer<PanelWidget> self(this);
    // The dialog measures on this image; a drop that replaces it during the wait makes the
    // answer meaningless for the new one.
    const std::shared_ptr<const RgbImage> opened_on = content().image;
    std::shared_ptr<const RgbImage> shown_in_dialog = opened_on;
    std::optional<CropRect> current = content().crop;
    const std::optional<SizeI> large = content().large_size;
    std::optional<CropRect> r;
    bool every_panel = false;
    try {
        if (large) {
            // A slide: the dialog shows a level that fits the screen, the crop is read at full
            // resolution (as far as the panel holds it) when it is committed.
            PanelView whole = view_of(content());
            whole.crop.reset();
            shown_in_dialog = std::make_shared<const RgbImage>(load_level_picture(
                native_file_name(QString::fromStdString(content().path)), whole, SizeI{CROP_DISPLAY_LIMIT, CROP_DISPLAY_LIMIT}));
            const SizeI level{shown_in_dialog->width(), shown_in_dialog->height()};
            if (current) current = scaled_rect(*current, *large, level);
        }
        r = run_crop_dialog(this, shown_in_dialog, current, crop_options(), &every_panel);
        if (r && large) r = scaled_rect(*r, {shown_in_dialog->width(), shown_in_dialog->height()}, *large);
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
    if (every_panel) {
        crop_every_panel_of_file(*r);
        return;
    }
    apply_crop(*r);
}

std::vector<int> PanelWidget::other_panels_of_file() const {
    std::vector<int> out;
    const Figure& f = model_->figure();
    const PanelContent& mine = content();
    for (std::size_t i = 0; i < f.panels.size(); ++i) {
        const PanelContent& p = f.panels[i];
        if (static_cast<int>(i) != panel_index_ && p.has_image() && p.path == mine.path && p.series == mine.series) {
            out.push_back(static_cast<int>(i));
        }
    }
    return out;
}

CropOptions PanelWidget::crop_options() const {
    CropOptions o;
    if (get_cell_ratio) {
        o.cell_ratio = get_cell_ratio();
    } else if (get_export_cell_size) {
        const auto [w, h] = get_export_cell_size();
        if (w > 0 && h > 0) {
            const long long g = std::gcd(static_cast<long long>(w), static_cast<long long>(h));
            o.cell_ratio = CropRatio{w / g, h / g};
        }
    }
    o.source_size = content().large_size;
    o.other_panels_of_file = static_cast<int>(other_panels_of_file().size());
    return o;
}

std::optional<PanelContent> PanelWidget::cropped(const PanelContent& c, const CropRect& rect, int panel) {
    if (!c.has_image()) return std::nullopt;
    const SizeI size = c.large_size.value_or(SizeI{c.image->width(), c.image->height()});
    const bool whole = rect == CropRect{0, 0, size.width, size.height};
    PanelContent p = c;
    p.crop = rect;
    // Data cropped from now on counts its automatic windows over the crop; an inset in step
    // with its source shows the source's display, as the figure file and the renderer have it.
    if (p.file_data && !whole && !inset_linked(model_->figure(), panel)) p.window_from_crop = true;
    if (!p.large_size && !(p.file_data && p.window_from_crop)) return p;
    // The picture depends on the crop: the file is read again.
    return read_anew(std::move(p));
}

void PanelWidget::apply_crop(const CropRect& rect) {
    const PanelContent& c = content();
    if (!c.has_image()) return;
    const SizeI size = c.large_size.value_or(SizeI{c.image->width(), c.image->height()});
    const bool whole = rect == CropRect{0, 0, size.width, size.height};
    if (!c.large_size && !(c.file_data && (c.window_from_crop || !whole))) {
        model_->crop(panel_index_, rect);
        return;
    }
    if (auto p = cropped(c, rect, panel_index_)) model_->crop_panel(panel_index_, std::move(*p));
}

void PanelWidget::crop_every_panel_of_file(const CropRect& rect) {
    Figure f = model_->figure();
    std::vector<int> panels = other_panels_of_file();
    panels.push_back(panel_index_);
    std::sort(panels.begin(), panels.end());
    QStringList letters;
    for (const int i : panels) {
        auto p = cropped(f.panels[static_cast<std::size_t>(i)], rect, i);
        if (!p) return;  // the file could not be read again: said, and nothing changes
        f.panels[static_cast<std::size_t>(i)] = std::move(*p);
        letters << letter_of_panel(static_cast<std::size_t>(i));
    }
    const QString last = letters.takeLast();
    const QString named = letters.isEmpty() ? last : letters.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    model_->change_figure(std::move(f), QStringLiteral("Crop ") + named);
}

std::optional<PanelContent> PanelWidget::read_anew(PanelContent p) {
    try {
        ShownFile shown = load_shown_file(native_file_name(QString::fromStdString(p.path)), view_of(p));
        const std::string path = p.path;
        return with_shown_file(std::move(p), path, std::move(shown));
    } catch (const std::exception& e) {
        if (dialogs_) {
            dialogs_->error(window(), QStringLiteral("Error"),
                            QStringLiteral("Could not open image:\n") + QString::fromStdString(e.what()));
        }
        return std::nullopt;
    }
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
