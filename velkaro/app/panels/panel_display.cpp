// "Adjust display…" of a panel: the dialog over the panel's file data, the canvas preview that
// follows a dragged setting, and the step each release makes.
#include <algorithm>
#include <exception>

#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include "velkaro/app/dialogs/display_dialog.h"
#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/panels/panel_widget.h"
#include "velkaro/app/common/qt_image.h"
#include "velkaro/app/common/qt_text.h"
#include "velkaro/app/window/startup.h"
#include "velkaro/figure/annotation.h"
#include "velkaro/image/panel_source.h"
#include "velkaro/image/resample.h"

namespace velkaro {

namespace {

DisplayDialogData dialog_data_of(const PanelSource& source) {
    DisplayDialogData d;
    d.type = source.info.picture ? SampleType::u8 : source.info.type;
    d.width = source.info.width;
    d.height = source.info.height;
    d.slices = std::max(1, source.info.layout.slices);
    d.frames = std::max(1, source.info.layout.frames);
    d.significant_bits = source.info.layout.significant_bits;
    d.linked = source.info.rgb;
    for (const ChannelHints& h : source.info.layout.hints) d.channel_names.push_back(h.name);
    d.histograms = source.planes ? source.planes->histograms : std::vector<Histogram>{};
    return d;
}

// Beside the main window where the screen has room for it, else over it.
void place_beside(QWidget* dialog, const QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect avail = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    const QSize size = dialog->sizeHint().expandedTo(QSize(640, 560));
    int x = frame.right() + 8;
    if (x + size.width() > avail.right()) x = frame.left() - 8 - size.width();
    if (x < avail.left()) x = std::max(avail.left(), avail.right() - size.width());
    const int y = std::clamp(frame.top(), avail.top(), std::max(avail.top(), avail.bottom() - size.height()));
    dialog->resize(size);
    dialog->move(x, y);
}

}  // namespace

DisplayDialog* PanelWidget::display_dialog() const { return display_dialog_.data(); }

void PanelWidget::_adjust_display() {
    if (display_dialog_) {
        display_dialog_->show();
        display_dialog_->raise();
        display_dialog_->activateWindow();
        return;
    }
    if (!content().has_image()) return;
    open_display_dialog(nullptr);
}

void PanelWidget::open_display_dialog(const QRect* geometry) {
    const PanelContent& c = content();
    // The file's data as it is stored: the planes of the display's z and t with their reduced
    // copy for previews (a picture's channels are made planes).
    try {
        PanelSource source = load_panel_source(native_file_name(QString::fromStdString(c.path)), c.display);
        display_source_ = std::make_shared<const PanelSource>(with_picture_planes(std::move(source)));
        display_path_ = c.path;
    } catch (const std::exception& e) {
        display_source_.reset();
        if (dialogs_) {
            dialogs_->error(window(), QStringLiteral("Error"),
                            QStringLiteral("Could not open image:\n") + QString::fromStdString(e.what()));
        }
        return;
    }
    const DisplaySettings shown = shown_display(*display_source_, c.display);
    auto* dialog = new DisplayDialog(this, shown, dialog_data_of(*display_source_));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Adjust display of %1 \u2014 %2")
                               .arg(QString::fromStdString(_panel_label(panel_index_)),
                                    QFileInfo(QString::fromStdString(c.path)).fileName()));
    display_dialog_ = dialog;
    connect(dialog, &DisplayDialog::previewing, this, &PanelWidget::preview_display);
    connect(dialog, &DisplayDialog::committed, this, &PanelWidget::commit_display);
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (display_dialog_ != dialog) return;
        display_dialog_ = nullptr;
        display_source_.reset();
        // A preview left by an unfinished drag gives way to what the figure holds.
        preview_.forget();
        _refresh_display();
    });
    if (geometry) {
        dialog->setGeometry(*geometry);
    } else {
        place_beside(dialog, window());
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void PanelWidget::close_display_dialog() {
    QPointer<DisplayDialog> dialog = display_dialog_;
    display_dialog_ = nullptr;
    display_source_.reset();
    if (dialog) {
        dialog->disconnect(this);
        dialog->close();
    }
}

void PanelWidget::follow_display_dialog() {
    if (!display_dialog_ || !display_source_) return;
    const PanelContent& c = content();
    if (!c.has_image()) {
        close_display_dialog();
        return;
    }
    if (c.path != display_path_) {
        // Another picture: the dialog opens anew where it stood, on the new data.
        const QRect geometry = display_dialog_->geometry();
        close_display_dialog();
        open_display_dialog(&geometry);
        return;
    }
    // The same file under other settings (an undo or redo): the dialog shows them.
    const ImageInfo& info = display_source_->info;
    const DisplaySettings plane = c.display ? fit_display(*c.display, info)
                                            : DisplaySettings{default_slice(info.layout.slices), 0, {}};
    if (!source_at_plane_of(plane)) return;
    const DisplaySettings shown = shown_display(*display_source_, c.display);
    if (!(shown == display_dialog_->settings())) display_dialog_->set_settings(shown);
}

bool PanelWidget::source_at_plane_of(const DisplaySettings& settings) {
    if (!display_source_) return false;
    const PanelSource& s = *display_source_;
    if (s.info.picture || (s.planes && s.planes->z == settings.z && s.planes->t == settings.t)) return true;
    try {
        const std::string path = native_file_name(QString::fromStdString(content().path));
        display_source_ = std::make_shared<const PanelSource>(with_plane(s, path, settings.z, settings.t));
    } catch (const std::exception& e) {
        if (dialogs_) {
            dialogs_->error(window(), QStringLiteral("Error"),
                            QStringLiteral("Could not open image:\n") + QString::fromStdString(e.what()));
        }
        return false;
    }
    if (display_dialog_) display_dialog_->set_histograms(display_source_->planes->histograms);
    return true;
}

void PanelWidget::preview_display(const DisplaySettings& settings) {
    if (!display_source_ || !content().has_image()) return;
    const PanelSource& s = *display_source_;
    // Another plane is read on release only; previews map the planes at hand.
    if (s.planes && (s.planes->z != settings.z || s.planes->t != settings.t)) return;
    const auto place = picture_place();
    if (!place || place->w <= 0 || place->h <= 0) return;
    const PanelContent& c = content();
    const CropRect r = c.crop.value_or(CropRect{0, 0, s.info.width, s.info.height});
    try {
        // The reduced copy of the data, mapped and fitted to the canvas.
        const RgbImage mapped = preview_region(s, settings, r.x, r.y, r.width, r.height);
        const RgbImage fitted = resample_lanczos(mapped, place->w, place->h);
        items_->show_picture(pixmap_of(fitted), *place);
    } catch (const std::exception& e) {
        trace_line(std::string("[DROP] preview failed: ") + e.what());
        return;
    }
    // What the canvas shows is no longer the figure's picture.
    preview_.forget();
    items_->raise_tagged(kTagScalebar);
    if (_labels_are_visible()) raise_item(items_->letter());
}

void PanelWidget::commit_display(const DisplaySettings& settings) {
    if (!display_source_ || !content().has_image()) return;
    if (!source_at_plane_of(settings)) return;
    const PanelSource& s = *display_source_;
    const PanelContent& c = content();
    if (settings == shown_display(s, c.display)) {
        // Released where it started: the canvas shows the figure's picture again.
        preview_.forget();
        _refresh_display();
        return;
    }
    std::optional<DisplaySettings> kept = settings;
    // NaN shows the figure's background as it is now.
    kept->background = model_->figure().settings.background_color.rgb;
    std::shared_ptr<const RgbImage> picture;
    try {
        if (s.picture && is_picture_identity(s.info, settings)) {
            // A picture shown as it is: its own pixels, and no settings to save.
            kept.reset();
            picture = s.picture;
        } else {
            picture = std::make_shared<const RgbImage>(display_region(s, *kept, 0, 0, s.info.width, s.info.height));
        }
    } catch (const std::exception& e) {
        if (dialogs_) {
            dialogs_->error(window(), QStringLiteral("Error"),
                            QStringLiteral("Could not show the picture:\n") + QString::fromStdString(e.what()));
        }
        return;
    }
    model_->set_display(panel_index_, std::move(kept), std::move(picture));
}

}  // namespace velkaro
